/*
 * Relays X connections byte for byte while logging the opcodes that go by. One thread waits on the
 * stop pipe, the listening socket and both ends of each relayed connection; what arrives is
 * parsed, then sent on unchanged. Requests leave their opcodes in a table by sequence number,
 * where a later reply finds the request it answers. The connection lists belong to that thread
 * until the destructor has joined it, while the two logs are shared with callers under mutex_.
 */
#include "relayed_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "silent_display.h"

namespace test_support {

namespace {

// X11's framing: a client opens with 12 bytes, then sends requests of 4-byte units whose
// length stands in their first word (0 there: in the second, BIG-REQUESTS); the server
// opens with 8 bytes and a length, then sends events and errors of 32 bytes and replies
// (and generic events) of 32 bytes and a length. Each request counts one in the sequence
// that the server's answers carry.
constexpr size_t kClientOpening = 12, kServerOpening = 8, kAnswer = 32;
constexpr int kReply = 1, kGenericEvent = 35, kFirstExtension = 128;

// Rounds up to a multiple of 4, X11's padding: 18 becomes 20, 16 stays 16.
size_t Padded(size_t bytes) { return (bytes + 3) & ~size_t{3}; }

unsigned Word16(const unsigned char *at, bool bigEndian) {
    return bigEndian ? (at[0] << 8) | at[1] : at[0] | (at[1] << 8);
}

size_t Word32(const unsigned char *at, bool bigEndian) {
    return bigEndian ? (size_t{at[0]} << 24) | (size_t{at[1]} << 16) | (at[2] << 8) | at[3]
                     : at[0] | (at[1] << 8) | (size_t{at[2]} << 16) | (size_t{at[3]} << 24);
}

}  // namespace

RelayedDisplay::RelayedDisplay(const std::string &xDisplay, int answered)
    : serverSocket_("/tmp/.X11-unix/X" + xDisplay.substr(xDisplay.find(':') + 1)),
      answered_(answered) {
    listen_ = ListenAsADisplay(&display_);
    if (listen_ < 0 || pipe2(stop_, O_CLOEXEC) != 0) {
        display_.clear();
        return;
    }
    thread_ = std::thread([this] { Serve(); });
}

RelayedDisplay::~RelayedDisplay() {
    if (thread_.joinable()) {
        char byte = 1;
        // The byte is never read: its arrival alone makes Serve return. The join comes before the
        // closing below because Serve uses those descriptors until then.
        if (write(stop_[1], &byte, 1) == 1) {
            thread_.join();
        }
    }
    for (const Relay &relay : relays_) {
        close(relay.client);
        close(relay.server);
    }
    for (int fd : held_) {
        close(fd);
    }
    for (int fd : {listen_, stop_[0], stop_[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

std::vector<RelayedDisplay::Request> RelayedDisplay::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<RelayedDisplay::Request> RelayedDisplay::Replies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return replies_;
}

size_t RelayedDisplay::RequestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

size_t RelayedDisplay::ReplyCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return replies_.size();
}

void RelayedDisplay::Serve() {
    for (;;) {
        // Built anew each round because connections come and go: slot 0 is the stop pipe, 1 the
        // listener, and relay i has slots 2 + 2i (client) and 3 + 2i (server).
        std::vector<pollfd> ready = {{stop_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
        for (const Relay &relay : relays_) {
            ready.push_back({relay.client, POLLIN, 0});
            ready.push_back({relay.server, POLLIN, 0});
        }
        if (poll(ready.data(), ready.size(), -1) < 0) {
            continue;
        }
        if (ready[0].revents != 0) {
            return;
        }
        // Backwards, so that erasing relay i moves only relays already served and the slots of the
        // rest still match. Accept waits until after the loop, as a new relay has no slot in this
        // round.
        for (size_t i = relays_.size(); i-- > 0;) {
            const pollfd &client = ready[2 + 2 * i];
            const pollfd &server = ready[3 + 2 * i];
            bool open = (client.revents == 0 || Pass(relays_[i], true)) &&
                        (server.revents == 0 || Pass(relays_[i], false));
            if (!open) {
                close(relays_[i].client);
                close(relays_[i].server);
                relays_.erase(relays_.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        if (ready[1].revents != 0) {
            Accept();
        }
    }
}

void RelayedDisplay::Accept() {
    const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
        return;
    }
    // Held connections stay open, so their clients wait instead of seeing a close.
    if (answered_ <= 0) {
        held_.push_back(client);
        return;
    }
    // Counted before the connect below, so a connection that fails to reach the server uses one up
    // too.
    --answered_;
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, serverSocket_.c_str(), sizeof address.sun_path - 1);
    if (server < 0 ||
        connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(client);
        if (server >= 0) {
            close(server);
        }
        return;
    }
    Relay relay;
    relay.client = client;
    relay.server = server;
    relay.number = connections_++;
    relay.opcodes.assign(1 << 16, 0);
    relays_.push_back(std::move(relay));
}

bool RelayedDisplay::Pass(Relay &relay, bool fromClient) {
    unsigned char buffer[16384];
    const int from = fromClient ? relay.client : relay.server;
    const int to = fromClient ? relay.server : relay.client;
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got <= 0) {
        return false;
    }
    // Parsing comes before sending, so a request's opcode is in the table before the server can
    // answer it.
    if (fromClient) {
        ReadRequests(relay, buffer, static_cast<size_t>(got));
    } else {
        ReadAnswers(relay, buffer, static_cast<size_t>(got));
    }
    for (ssize_t sent = 0; sent < got;) {
        // A side that has gone must not end the test with SIGPIPE.
        const ssize_t put = send(to, buffer + sent, static_cast<size_t>(got - sent), MSG_NOSIGNAL);
        if (put <= 0) {
            return false;
        }
        sent += put;
    }
    return true;
}

template <typename Need, typename Take>
void RelayedDisplay::Feed(Reader &reader, const unsigned char *data, size_t size, Need need,
                          Take take) {
    // The reader keeps its place between calls, so a message may be split anywhere across reads.
    // need is asked again after the copy because the bytes just gathered can raise it: a request
    // whose length field is 0 goes from 4 to 8, and the loop collects 4 more before take runs.
    // take still sees the header's size in reader.have and sets skip for the body.
    while (size > 0) {
        if (reader.skip > 0) {
            const size_t passed = std::min(reader.skip, size);
            reader.skip -= passed;
            data += passed;
            size -= passed;
            continue;
        }
        const size_t copied = std::min(need() - reader.have, size);
        std::memcpy(reader.header + reader.have, data, copied);
        reader.have += copied;
        data += copied;
        size -= copied;
        if (reader.have == need()) {
            take();
            reader.have = 0;
        }
    }
}

void RelayedDisplay::ReadRequests(Relay &relay, const unsigned char *data, size_t size) {
    Reader &reader = relay.requests;
    const unsigned char *header = reader.header;
    auto need = [&]() -> size_t {
        if (!reader.setUp) {
            return kClientOpening;
        }
        return reader.have >= 4 && Word16(header + 2, relay.bigEndian) == 0 ? 8 : 4;
    };
    auto take = [&] {
        if (!reader.setUp) {
            reader.setUp = true;
            relay.bigEndian = header[0] == 'B';
            // Two padded strings end the client's opening, their lengths at bytes 6 and 8: 18 and
            // 16 leave 20 + 16 = 36 bytes to pass.
            reader.skip = Padded(Word16(header + 6, relay.bigEndian)) +
                          Padded(Word16(header + 8, relay.bigEndian));
            return;
        }
        const unsigned words = Word16(header + 2, relay.bigEndian);
        const size_t length =
            words != 0 ? words * size_t{4} : Word32(header + 4, relay.bigEndian) * 4;
        // The length covers the header too: 3 words are 12 bytes, so 8 remain after the first 4. A
        // length below what was read skips nothing rather than wrapping round to a huge count.
        reader.skip = length > reader.have ? length - reader.have : 0;
        const int major = header[0];
        const int minor = major >= kFirstExtension ? header[1] : 0;
        // The opening is not counted, so the first request is number 1. Slots are reused after
        // 65536 requests: number 65537 lands in slot 1 again. Major 130 with minor 5 is stored as
        // 0x8205.
        relay.opcodes[++relay.sequence & 0xffff] = static_cast<unsigned short>(major << 8 | minor);
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back({relay.number, major, minor});
    };
    Feed(reader, data, size, need, take);
}

void RelayedDisplay::ReadAnswers(Relay &relay, const unsigned char *data, size_t size) {
    Reader &reader = relay.answers;
    const unsigned char *header = reader.header;
    auto need = [&]() -> size_t { return reader.setUp ? kAnswer : kServerOpening; };
    auto take = [&] {
        if (!reader.setUp) {
            reader.setUp = true;
            // The server answers in the client's byte order, which ReadRequests learned from the
            // client's opening.
            reader.skip = Word16(header + 6, relay.bigEndian) * size_t{4};
            return;
        }
        // The top bit marks an event that a client sent through the server, and is no part of the
        // type.
        const int type = header[0] & 0x7f;
        if (type == kReply || type == kGenericEvent) {
            // Counts only what follows the 32 bytes, so 0 leaves nothing to pass and 3 leaves 12.
            reader.skip = Word32(header + 4, relay.bigEndian) * 4;
        }
        if (type == kReply) {
            const unsigned short opcode = relay.opcodes[Word16(header + 2, relay.bigEndian)];
            std::lock_guard<std::mutex> lock(mutex_);
            replies_.push_back({relay.number, opcode >> 8, opcode & 0xff});
        }
    };
    Feed(reader, data, size, need, take);
}

}  // namespace test_support
