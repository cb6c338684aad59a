// Starting a program as a test's user would, and collecting what it did: its exit status
// (or the signal that ended it), its standard output and its standard error.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace test_support {

// The end of a run and what it printed.
struct RunResult {
    int status = -1;        // the exit status, or 128 + the signal; -1 when it could not start
    int signal = 0;         // the signal that ended it, 0 when it exited
    bool timedOut = false;  // it outlived its time limit and was killed
    std::string out;
    std::string err;
};

// How a program is started. Its environment is this process's without DISPLAY and
// WAYLAND_DISPLAY (no test reaches the user's display by chance), without the variables
// in unset, with env added over it.
struct RunOptions {
    std::map<std::string, std::string> env;
    std::vector<std::string> unset;
    std::string input;                   // standard input; empty is /dev/null
    std::chrono::milliseconds limit{0};  // killed after this long; 0 waits for ever
    // When set, the path of a terminal: the program runs in a session of its own with it as
    // its controlling terminal and its standard input (and output, unless given).
    std::string terminal;
};

// Options for a program run as a user would from a script: HOME is home, the user's
// configuration folder (XDG_CONFIG_HOME) is not set, and env goes over that.
RunOptions UserOptions(const std::string &home, const std::map<std::string, std::string> &env = {});

// An output given to Spawn as this is closed in the program.
inline constexpr int kClosedFd = -2;

// Starts argv (argv[0] searched on PATH when it holds no slash) with its standard output
// and error into outFd and errFd, and its input from inFd (/dev/null when inFd is -1);
// an output of -1 stays this process's (standard output: the terminal, when options name
// one). The pid, or -1.
pid_t Spawn(const std::vector<std::string> &argv, const RunOptions &options, int outFd, int errFd,
            int inFd = -1);

// Runs argv to its end. Output goes through unnamed files, not pipes: a daemon the
// program starts (a tmux server) may keep its copy open for as long as it lives.
RunResult Run(const std::vector<std::string> &argv, const RunOptions &options = {});

// A wait status as a shell gives it: the exit status, or 128 + the signal that ended it.
int ShellStatus(int waitStatus);

// The lines of text, without their line ends; a last line without one counts too.
std::vector<std::string> Lines(const std::string &text);

// True when the program is found on PATH.
bool HaveProgram(const std::string &name);

}  // namespace test_support
