// A display in front of a real X server that passes its clients' connections on and reads
// the protocol as it goes: which requests the server answered with a reply, the ones a
// client waits for. It can also stall: answer its first connections and then hold each new
// one without a word.
#pragma once

#include <climits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class RelayedDisplay {
  public:
    // One request a client sent, or the one a reply of the server answered: the
    // connection's number (from 0, in the order they came), and the request's major opcode
    // and, for an extension's request, its minor one (0 for a core request).
    struct Request {
        int connection;
        int major;
        int minor;
    };

    // Relays the first `answered` connections to the X server of xDisplay (":N", on its
    // Unix socket); holds the rest open and unread.
    explicit RelayedDisplay(const std::string &xDisplay, int answered = INT_MAX);
    ~RelayedDisplay();
    RelayedDisplay(const RelayedDisplay &) = delete;
    RelayedDisplay &operator=(const RelayedDisplay &) = delete;

    // The DISPLAY that names it ("127.0.0.1:N"); empty when no port could be taken.
    const std::string &display() const { return display_; }

    // The requests passed on so far, in the order they came.
    std::vector<Request> Requests() const;
    // The requests whose replies have been passed on so far, in the order the replies came.
    std::vector<Request> Replies() const;
    // How many requests, and how many replies, have been passed on so far.
    size_t RequestCount() const;
    size_t ReplyCount() const;

  private:
    // What one direction of a connection is in the middle of.
    struct Reader {
        unsigned char header[32];
        size_t have = 0;     // bytes of the header read
        size_t skip = 0;     // bytes of the current message still to pass unread
        bool setUp = false;  // the connection's opening exchange is over
    };
    // A relayed connection: the client's side and the X server's, and their protocol.
    struct Relay {
        int client = -1;
        int server = -1;
        int number = 0;
        bool bigEndian = false;
        Reader requests;
        Reader answers;
        unsigned sequence = 0;                // of the client's last request
        std::vector<unsigned short> opcodes;  // major << 8 | minor, by sequence number mod 2^16
    };

    void Serve();
    void Accept();
    // Passes what one side sent to the other; false once either side has gone.
    bool Pass(Relay &relay, bool fromClient);
    void ReadRequests(Relay &relay, const unsigned char *data, size_t size);
    // Gathers each message's header whole (its size known from what came of it so far),
    // hands it to take, and passes over the rest of the message that take says is left.
    template <typename Need, typename Take>
    static void Feed(Reader &reader, const unsigned char *data, size_t size, Need need, Take take);
    void ReadAnswers(Relay &relay, const unsigned char *data, size_t size);

    std::string serverSocket_;
    int answered_;
    int listen_ = -1;
    int stop_[2] = {-1, -1};
    int connections_ = 0;
    std::string display_;
    std::vector<Relay> relays_;
    std::vector<int> held_;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;  // guarded by mutex_
    std::vector<Request> replies_;   // guarded by mutex_
    std::thread thread_;
};

}  // namespace test_support
