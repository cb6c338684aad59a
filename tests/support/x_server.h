// An X server of a test's own (Xvfb). It picks a free display number itself and tells
// it through a descriptor (-displayfd), so servers started at the same time by other
// tests never ask for the same one.
#pragma once

#include <sys/types.h>

#include <string>

namespace test_support {

class XServer {
  public:
    XServer() = default;
    // Ends the server, when one runs.
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // Starts Xvfb with one screen of the geometry given ("800x600x24"), no TCP and no
    // reset when its last client leaves; returns once it has said which display it took.
    // False, with *error, when it cannot start or never says.
    bool Start(const std::string &geometry, std::string *error);
    // ":N"; empty before a start.
    const std::string &display() const { return display_; }
    // Kills the server at once, as when it crashes under the programs on it.
    void Kill();

  private:
    void End(int signal);

    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace test_support
