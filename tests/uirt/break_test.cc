// The break-on-library-errors switch: with a debugger attached, a failing call stops
// the process with SIGTRAP when the switch is on, and does not when it is off.
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <vector>

namespace {

// Runs the helper under ptrace and returns the signals it stopped with after exec,
// up to its SIGUSR1; then lets it run to its end untraced and gives its exit status.
std::vector<int> StopsUnderTracer(const char *mode, int *exitStatus) {
    const pid_t child = fork();
    if (child == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execl(BREAK_HELPER, BREAK_HELPER, mode, static_cast<char *>(nullptr));
        _exit(127);
    }
    std::vector<int> stops;
    int status = 0;
    waitpid(child, &status, 0);  // the stop at exec
    ptrace(PTRACE_CONT, child, nullptr, nullptr);
    while (waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
        stops.push_back(WSTOPSIG(status));
        if (WSTOPSIG(status) == SIGUSR1) {
            ptrace(PTRACE_DETACH, child, nullptr, nullptr);
            waitpid(child, &status, 0);
            break;
        }
        ptrace(PTRACE_CONT, child, nullptr, nullptr);
    }
    *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return stops;
}

TEST(BreakOnLibraryErrors, StopsAnAttachedDebuggerOnlyWhenOn) {
    int status = -1;
    EXPECT_EQ(StopsUnderTracer("on", &status), (std::vector<int>{SIGTRAP, SIGUSR1}));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(StopsUnderTracer("off", &status), std::vector<int>{SIGUSR1});
    EXPECT_EQ(status, 0);
}

}  // namespace
