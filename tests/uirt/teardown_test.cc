// The exit teardown, seen from a helper process that exits with a panel left open.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string RunHelper(int *status) {
    std::FILE *pipe = popen(TEARDOWN_HELPER, "r");
    std::string output;
    char buffer[256];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    *status = pipe != nullptr ? pclose(pipe) : -1;
    return output;
}

TEST(Teardown, DiscardsPanelsLeftOpenAfterLaterCleanUpsThenDetaches) {
    int status = -1;
    const std::string output = RunHelper(&status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output,
              "clean-up detached=0\n"
              "discard 1 detached=0\n"
              "discard 2 detached=0\n");
}

}  // namespace
