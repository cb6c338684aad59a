// The support library's process start, as the tests that lean on it see it.
#include <signal.h>

#include <gtest/gtest.h>

#include "process.h"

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

}  // namespace
