/*
 * Stands between X clients and a real X server on a thread of its own. Serve polls the stop pipe,
 * the listening socket and both ends of every relayed connection, and leaves the work to Accept
 * and Pass. Once the allowance of answered connections is spent, Accept keeps later ones open and
 * unread, so their clients wait for a reply. The lists of descriptors need no lock, because the
 * thread alone uses them while it serves.
 */
#include "stalling_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "silent_display.h"

namespace desktop_test {

// A display of ":7" gives "/tmp/.X11-unix/X7". It must have no screen part, as ":7.0" would give a
// path ending in "X7.0".
StallingDisplay::StallingDisplay(const std::string &xDisplay, int answered)
    : serverSocket_("/tmp/.X11-unix/X" + xDisplay.substr(xDisplay.find(':') + 1)),
      answered_(answered) {
    listen_ = test_support::ListenAsADisplay(&display_);
    if (listen_ < 0 || pipe2(stop_, O_CLOEXEC) != 0) {
        display_.clear();
        return;
    }
    thread_ = std::thread([this] { Serve(); });
}

StallingDisplay::~StallingDisplay() {
    if (thread_.joinable()) {
        char byte = 1;
        // The byte wakes the thread from a poll without timeout. The join comes before the closes
        // below, since the thread works on those same descriptors.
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

void StallingDisplay::Serve() {
    for (;;) {
        // Slots 0 and 1 are fixed; relay i has slots 2 + 2i and 3 + 2i, so relay 1 has 4 and 5.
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
        // Goes backwards, so that erasing a relay shifts only those already handled and the rest
        // still match their slots.
        for (size_t i = relays_.size(); i-- > 0;) {
            const pollfd &client = ready[2 + 2 * i];
            const pollfd &server = ready[3 + 2 * i];
            bool open = (client.revents == 0 || Pass(client.fd, server.fd)) &&
                        (server.revents == 0 || Pass(server.fd, client.fd));
            if (!open) {
                close(relays_[i].client);
                close(relays_[i].server);
                relays_.erase(relays_.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        // Comes after the relays: one added earlier would have no slots in ready.
        if (ready[1].revents != 0) {
            Accept();
        }
    }
}

void StallingDisplay::Accept() {
    const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
        return;
    }
    if (answered_ <= 0) {
        held_.push_back(client);
        return;
    }
    // Spent before the connect, so a failed one counts too.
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
    relays_.push_back({client, server});
}

bool StallingDisplay::Pass(int from, int to) {
    char buffer[16384];
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got <= 0) {
        return false;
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

}  // namespace desktop_test
