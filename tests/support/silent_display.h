// Displays that are no X server: a TCP socket on the loopback at an X display's port.
#pragma once

#include <string>

namespace test_support {

// A socket that listens at the port of X display n (TCP 6000 + n) for the first n from 200
// whose port is free, well above the ones real servers take, with *display naming it
// ("127.0.0.1:n"); -1 when no port is free.
int ListenAsADisplay(std::string *display);

// A display that never answers: it takes connections (the kernel completes them) and never
// replies, as a stale ssh -X forward does.
class SilentDisplay {
  public:
    SilentDisplay();
    ~SilentDisplay();
    SilentDisplay(const SilentDisplay &) = delete;
    SilentDisplay &operator=(const SilentDisplay &) = delete;

    // The DISPLAY that names it; empty when no port could be taken.
    const std::string &display() const { return display_; }

  private:
    int socket_ = -1;
    std::string display_;
};

}  // namespace test_support
