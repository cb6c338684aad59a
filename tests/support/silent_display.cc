/*
 * Finds a free X display port on the loopback and listens there; SilentDisplay keeps that socket
 * open and never accepts from it.
 */
#include "silent_display.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support {

int ListenAsADisplay(std::string *display) {
    for (int number = 200; number < 600; ++number) {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return -1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(6000 + number));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // When the port is taken, the socket is closed and the next number tried, from port 6200
        // up to 6599; *display is written only on success.
        if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            listen(s, 16) == 0) {
            *display = "127.0.0.1:" + std::to_string(number);
            return s;
        }
        close(s);
    }
    return -1;
}

SilentDisplay::SilentDisplay() { socket_ = ListenAsADisplay(&display_); }

SilentDisplay::~SilentDisplay() {
    if (socket_ >= 0)
        close(socket_);
}

}  // namespace test_support
