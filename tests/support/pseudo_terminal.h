// A pseudo-terminal of a test's own. The test plays the terminal on one side: it types,
// resizes and hangs up, while a thread collects everything that comes out. The other side
// stays open, as the shell that waits for a program keeps it, for a front end in this
// process or for a program started on it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "process.h"

namespace test_support {

class Pty {
  public:
    // A terminal of rows x cols; patience is how long any step on it may take before the
    // test calls it hung (sanitizer builds are slow).
    explicit Pty(int rows = 24, int cols = 80,
                 std::chrono::milliseconds patience = std::chrono::seconds(10));
    // Kills a program started on it that has not been waited for, then closes both sides.
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool ok() const { return master_ >= 0; }
    // The program's side.
    int slave() const { return slave_; }
    // The path of the program's side.
    const std::string &path() const { return path_; }

    // Types bytes into the terminal.
    void Send(const std::string &bytes) const;
    // Gives the terminal a new size; the kernel tells the program on it with SIGWINCH.
    void Resize(int rows, int cols) const;
    // Closes the terminal's side, as a terminal emulator does when its window closes.
    void HangUp();

    // A position in the output after everything written to the terminal so far: bytes
    // written but not collected yet would otherwise land behind the mark and pass for the
    // next step's output.
    size_t Mark();
    // What has been collected since mark.
    std::string OutputSince(size_t mark);
    // Everything written to the terminal since mark, up to now; what is written later is
    // not in it.
    std::string WrittenSince(size_t mark);
    // Waits until the output since mark holds text; false when it does not within the
    // patience.
    bool WaitFor(size_t mark, const std::string &text);

    // Bytes typed that nobody has read yet; -1 when the terminal cannot tell.
    int Pending() const;
    // Which of the modes (input, output, local, control characters) differ from those the
    // terminal had when it was opened; empty when none does.
    std::string ModesChanged() const;

    // Starts argv as a program started from a shell here: in a session of its own with
    // this terminal as its controlling terminal and its standard input, output and error.
    // outFd or errFd, when given, is that output instead (kClosedFd: none). False when it
    // cannot start or one already runs.
    bool Start(const std::vector<std::string> &argv, const RunOptions &options = {}, int outFd = -1,
               int errFd = -1);
    pid_t pid() const { return pid_; }
    void Signal(int signal) const;
    // Waits for the program's end; its wait status, or -1 when it still runs after the
    // patience.
    int WaitForEnd();

  private:
    std::pair<size_t, size_t> Fence();
    void Collect();

    std::chrono::milliseconds patience_;
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    struct termios opened_ {};
    pid_t pid_ = -1;
    std::atomic<bool> stop_{false};
    int fences_ = 0;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
};

}  // namespace test_support
