// Runs toolbox_helper in a process of its own and collects what it printed.
#pragma once

#include <string>
#include <vector>

#include "process.h"

namespace helper_process {

struct Run {
    int status = -1;                 // the exit status, or 128 + the signal that ended it
    std::vector<std::string> lines;  // standard output, one entry a line
    std::string err;                 // standard error, for the failure messages
};

inline Run RunHelper(const std::string &mode) {
    const test_support::RunResult result = test_support::Run({TOOLBOX_HELPER_PATH, mode});
    return Run{result.status, test_support::Lines(result.out), result.err};
}

}  // namespace helper_process
