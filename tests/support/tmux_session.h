// A tmux server of a test's own (its socket and configuration in the test's folder) with
// one session: started at a given size, keys sent, the pane read back or pictured, killed.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "process.h"

namespace test_support {

class TmuxSession {
  public:
    // The server will keep its socket and configuration in folder; the session is name.
    TmuxSession(const std::filesystem::path &folder, const std::string &name);
    // Kills the server, when one runs.
    ~TmuxSession();
    TmuxSession(const TmuxSession &) = delete;
    TmuxSession &operator=(const TmuxSession &) = delete;

    // True when tmux can be run.
    static bool Available();

    // Runs tmux with args against this server.
    RunResult Command(std::vector<std::string> args) const;

    // Starts the session detached, cols x rows, running command (an argv); false when
    // tmux refuses.
    bool Start(int cols, int rows, const std::vector<std::string> &command);
    // Starts a shell that notes the terminal's modes in folder/before, prints BEFORE and
    // waits for a line; after command (a shell command line) it prints EXIT=<status>,
    // notes the modes in folder/after, prints TTY_SAME or TTY_CHANGED and stays, as a
    // user's shell keeps the pane. Ctrl+C does not end it.
    bool StartInShell(int cols, int rows, const std::string &command);
    // Appends all the pane prints from now on, raw, to file.
    bool Record(const std::filesystem::path &file);
    // Lets the shell of StartInShell go on, the pane's output recorded to file; false when
    // the shell never said BEFORE within patience.
    bool RecordAndGo(const std::filesystem::path &file, std::chrono::milliseconds patience);

    // The pane's text as it is shown.
    std::string Screen() const;
    // A tmux format (#{...}) evaluated for the pane, without the line end.
    std::string Format(const std::string &format) const;
    // Waits up to patience until the screen shows every text of shown and none of gone.
    bool WaitForScreen(const std::vector<std::string> &shown, const std::vector<std::string> &gone,
                       std::chrono::milliseconds patience) const;

    // Saves the pane as a PNG file the way a terminal window shows it: an xterm on an X
    // server of its own, attached read-only at the pane's size. The session's status line
    // goes off for good, so that the window holds the pane alone. False, with *error, when
    // Xvfb, xterm, xdotool or import is missing or fails.
    bool Screenshot(const std::filesystem::path &file, std::string *error) const;

    // Keys by tmux name (Enter, Tab, BSpace, ...); false when tmux refuses.
    bool Keys(const std::vector<std::string> &keys) const;
    // Text typed literally; false when tmux refuses.
    bool Type(const std::string &text) const;

    // Ends the server and all that runs in it.
    void Kill();

  private:
    std::filesystem::path folder_;
    std::string name_;
};

}  // namespace test_support
