// A display that never answers: a TCP socket on the loopback at an X display's port that
// takes connections (the kernel completes them) and never replies, as a stale ssh -X
// forward does.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace test_support {

class SilentDisplay {
  public:
    SilentDisplay() {
        // X display n listens on TCP port 6000 + n; the first free number well above the
        // ones real servers take.
        for (int number = 200; number < 600 && socket_ < 0; ++number) {
            int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (s < 0) {
                return;
            }
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(6000 + number));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                listen(s, 16) == 0) {
                socket_ = s;
                display_ = "127.0.0.1:" + std::to_string(number);
            } else {
                close(s);
            }
        }
    }
    ~SilentDisplay() {
        if (socket_ >= 0) {
            close(socket_);
        }
    }
    SilentDisplay(const SilentDisplay &) = delete;
    SilentDisplay &operator=(const SilentDisplay &) = delete;

    // The DISPLAY that names it; empty when no port could be taken.
    const std::string &display() const { return display_; }

  private:
    int socket_ = -1;
    std::string display_;
};

}  // namespace test_support
