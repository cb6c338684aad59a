// The support library's process start, bounded wait and pseudo-terminal, as the tests that
// lean on them see them.
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <gtest/gtest.h>

#include "process.h"
#include "pseudo_terminal.h"
#include "wait.h"

namespace {

using namespace std::chrono_literals;

TEST(SupportRun, CollectsTheStatusTheOutputAndTheErrors) {
    const test_support::RunResult run =
        test_support::Run({"sh", "-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.out, "out\n");
    EXPECT_EQ(run.err, "err\n");
}

// The display is never passed on, even an empty one.
TEST(SupportRun, GivesTheInputAndTheEnvironmentWithoutADisplay) {
    test_support::RunOptions options;
    options.input = "typed\n";
    options.env = {{"SUPPORT_TEST_VALUE", "v"}};
    const test_support::RunResult run = test_support::Run(
        {"sh", "-c", "cat; echo \"$SUPPORT_TEST_VALUE ${DISPLAY-none}\""}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "typed\nv none\n");
}

TEST(SupportRun, KillsAProgramThatOutlivesItsLimit) {
    test_support::RunOptions options;
    options.limit = 100ms;
    const test_support::RunResult run = test_support::Run({"sleep", "30"}, options);
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.signal, SIGKILL);
    EXPECT_EQ(run.status, 128 + SIGKILL);
}

TEST(SupportWait, AsksUntilThePredicateHolds) {
    int asked = 0;
    EXPECT_TRUE(test_support::WaitUntil([&] { return ++asked == 3; }, 10s, 1ms));
    EXPECT_EQ(asked, 3);
}

TEST(SupportWait, GivesUpOnceItsPatienceIsOver) {
    int asked = 0;
    EXPECT_FALSE(test_support::WaitUntil(
        [&] {
            ++asked;
            return false;
        },
        30ms, 1ms));
    EXPECT_GT(asked, 1);
}

// The program's standard input, output and error are the terminal, which is its own: what
// is typed reaches it, and it gets the terminal's answers.
TEST(SupportPty, RunsAProgramWithTheTerminalAsItsOwn) {
    test_support::Pty pty;
    ASSERT_TRUE(pty.ok());
    const size_t mark = pty.Mark();
    ASSERT_TRUE(pty.Start({"sh", "-c",
                           "tty; echo on-error >&2; IFS= read -r line; echo \"got $line\"; "
                           "ps -o stat= -p $$; exit 4"}));
    ASSERT_TRUE(pty.WaitFor(mark, "on-error")) << pty.OutputSince(mark);
    EXPECT_NE(pty.OutputSince(mark).find(pty.path()), std::string::npos) << pty.OutputSince(mark);
    pty.Send("typed\r");
    ASSERT_TRUE(pty.WaitFor(mark, "got typed")) << pty.OutputSince(mark);
    const int status = pty.WaitForEnd();
    ASSERT_NE(status, -1) << "the program did not end";
    EXPECT_EQ(test_support::ShellStatus(status), 4);
    // A session leader ("s") in the terminal's foreground ("+").
    EXPECT_NE(pty.OutputSince(mark).find("s+"), std::string::npos) << pty.OutputSince(mark);
}

TEST(SupportPty, ClosesAnOutputWhenAsked) {
    test_support::Pty pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(
        pty.Start({"sh", "-c", "echo out || echo no-output >&2"}, {}, test_support::kClosedFd));
    ASSERT_TRUE(pty.WaitFor(0, "no-output")) << pty.OutputSince(0);
    EXPECT_EQ(pty.OutputSince(0).find("out\r"), std::string::npos) << pty.OutputSince(0);
    EXPECT_NE(pty.WaitForEnd(), -1);
}

// No program started there holds the terminal's side: closing it hangs the terminal up.
TEST(SupportPty, HangingUpEndsTheProgramOnIt) {
    test_support::Pty pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(pty.Start({"sh", "-c", "echo ready; read line"}));
    ASSERT_TRUE(pty.WaitFor(0, "ready"));
    pty.HangUp();
    EXPECT_NE(pty.WaitForEnd(), -1) << "the program outlived its terminal";
}

TEST(SupportPty, TellsWhichModesChanged) {
    test_support::Pty pty;
    ASSERT_TRUE(pty.ok());
    EXPECT_EQ(pty.ModesChanged(), "");
    struct termios modes {};
    ASSERT_EQ(tcgetattr(pty.slave(), &modes), 0);
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &modes), 0);
    EXPECT_EQ(pty.ModesChanged(), " local");
}

}  // namespace
