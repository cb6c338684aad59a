// A display that answers its first connections, through a real X server, and then holds
// each new one without a word: a server that stalls once it has been asked. The display
// probe's connection gets its answer and the window program's own does not.
#pragma once

#include <string>
#include <thread>
#include <vector>

namespace desktop_test {

class StallingDisplay {
  public:
    // Relays the first `answered` connections to the X server of xDisplay (":N", on its
    // Unix socket); holds the rest open and unread.
    StallingDisplay(const std::string &xDisplay, int answered);
    ~StallingDisplay();
    StallingDisplay(const StallingDisplay &) = delete;
    StallingDisplay &operator=(const StallingDisplay &) = delete;

    // The DISPLAY that names it ("127.0.0.1:N"); empty when no port could be taken.
    const std::string &display() const { return display_; }

  private:
    // A relayed connection: the client's side and the X server's.
    struct Relay {
        int client;
        int server;
    };

    void Serve();
    void Accept();
    // Passes what one side sent to the other; false once either side has gone.
    static bool Pass(int from, int to);

    std::string serverSocket_;
    int answered_;
    int listen_ = -1;
    int stop_[2] = {-1, -1};
    std::string display_;
    std::vector<Relay> relays_;
    std::vector<int> held_;
    std::thread thread_;
};

}  // namespace desktop_test
