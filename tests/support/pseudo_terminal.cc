/*
 * Connects a test to a program through openpty: a reader thread appends what comes out of the
 * master side to output_, and the test's calls search it under the same mutex. Fence writes a
 * numbered marker on the slave side and waits until it is collected, which gives Mark and
 * WrittenSince their positions in the output. Start hands the slave's path to Spawn, and
 * WaitForEnd or the destructor reaps the program.
 */
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "wait.h"

namespace test_support {

Pty::Pty(int rows, int cols, std::chrono::milliseconds patience) : patience_(patience) {
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    char name[128] = {};
    // On failure both descriptors end as -1, so ok() is false, no reader starts and HangUp returns
    // at once.
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0 || tcgetattr(slave_, &opened_) != 0) {
        for (int *fd : {&master_, &slave_}) {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
        return;
    }
    // Nobody started from here holds the terminal's side, which would keep it from hanging
    // up, nor a second copy of the program's.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    path_ = name;
    reader_ = std::thread([this] { Collect(); });
}

Pty::~Pty() {
    // WaitForEnd resets pid_ once it has reaped the program, so a pid the kernel may since have
    // given to another process is not killed here.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    HangUp();
    if (slave_ >= 0)
        close(slave_);
}

void Pty::HangUp() {
    if (master_ < 0)
        return;
    // The reader must be joined before the close, or it could poll a closed or reused descriptor.
    stop_ = true;
    reader_.join();
    close(master_);
    master_ = -1;
}

void Pty::Send(const std::string &bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void Pty::Resize(int rows, int cols) const {
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
}

size_t Pty::Mark() { return Fence().second; }

std::string Pty::OutputSince(size_t mark) {
    std::lock_guard guard(mutex_);
    return output_.substr(std::min(mark, output_.size()));
}

std::string Pty::WrittenSince(size_t mark) {
    // A mark made by Mark lies behind its own fence, and the cut ends where the new one starts, so
    // neither marker shows: mark 40 and a fence at 55 give the 15 bytes between.
    auto [start, end] = Fence();
    std::lock_guard guard(mutex_);
    return start >= mark ? output_.substr(mark, start - mark) : std::string();
}

bool Pty::WaitFor(size_t mark, const std::string &text) {
    std::unique_lock lock(mutex_);
    // The search covers what was collected before the call too, and text split over two reads is
    // found once both are in.
    return changed_.wait_for(lock, patience_, [&] {
        return output_.find(text, std::min(mark, output_.size())) != std::string::npos;
    });
}

int Pty::Pending() const {
    int pending = 0;
    return ioctl(slave_, FIONREAD, &pending) == 0 ? pending : -1;
}

std::string Pty::ModesChanged() const {
    struct termios now {};
    if (tcgetattr(slave_, &now) != 0)
        return "the modes cannot be read";
    std::string changed;
    if (now.c_iflag != opened_.c_iflag)
        changed += " input";
    if (now.c_oflag != opened_.c_oflag)
        changed += " output";
    if (now.c_lflag != opened_.c_lflag)
        changed += " local";
    if (std::memcmp(now.c_cc, opened_.c_cc, sizeof now.c_cc) != 0)
        changed += " control characters";
    return changed;
}

bool Pty::Start(const std::vector<std::string> &argv, const RunOptions &options, int outFd,
                int errFd) {
    if (!ok() || pid_ > 0)
        return false;
    RunOptions onTerminal = options;
    onTerminal.terminal = path_;
    // An errFd of -1 would leave the error output this process's, so the slave stands in; for
    // standard output Spawn itself falls back to the terminal.
    pid_ = Spawn(argv, onTerminal, outFd, errFd == -1 ? slave_ : errFd);
    return pid_ > 0;
}

void Pty::Signal(int signal) const {
    if (pid_ > 0)
        kill(pid_, signal);
}

int Pty::WaitForEnd() {
    int status = -1;
    if (pid_ <= 0 || !WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, patience_))
        return -1;
    pid_ = -1;
    return status;
}

// Writes a marker on the program's side, behind whatever was written there before it, and
// waits until the reader has collected it; its start and end in the output.
std::pair<size_t, size_t> Pty::Fence() {
    const std::string fence = "\x1b]fence " + std::to_string(++fences_) + "\x1b\\";
    size_t from;
    {
        // The end is noted before the write, so the fence cannot land ahead of the search; the
        // lock is dropped because the reader needs it to append.
        std::lock_guard guard(mutex_);
        from = output_.size();
    }
    EXPECT_EQ(write(slave_, fence.data(), fence.size()), static_cast<ssize_t>(fence.size()));
    std::unique_lock lock(mutex_);
    size_t at = std::string::npos;
    const bool seen = changed_.wait_for(lock, patience_, [&] {
        at = output_.find(fence, from);
        return at != std::string::npos;
    });
    EXPECT_TRUE(seen) << "what was written to the terminal never came out of it";
    if (!seen)
        return {output_.size(), output_.size()};
    return {at, at + fence.size()};
}

void Pty::Collect() {
    char buffer[4096];
    while (!stop_) {
        struct pollfd ready = {master_, POLLIN, 0};
        // The 20 ms timeout lets the loop look at stop_ even when nothing comes out.
        if (poll(&ready, 1, 20) <= 0)
            continue;
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        std::lock_guard guard(mutex_);
        output_.append(buffer, static_cast<size_t>(n));
        changed_.notify_all();
    }
}

}  // namespace test_support
