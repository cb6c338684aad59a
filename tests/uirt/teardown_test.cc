// The exit teardown, seen from a helper process that exits with a panel left open.
#include <gtest/gtest.h>

#include "process.h"

namespace {

TEST(Teardown, DiscardsPanelsLeftOpenAfterLaterCleanUpsThenDetaches) {
    const test_support::RunResult run = test_support::Run({TEARDOWN_HELPER});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "clean-up detached=0\n"
                       "discard 1 detached=0\n"
                       "discard 2 detached=0\n");
}

}  // namespace
