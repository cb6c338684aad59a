// The terminal front end (ncursesw) on a chosen pair of descriptors, for tests that run it
// on a pseudo-terminal of their own. The run time uses CreateTerminalFrontEnd (frontend.h),
// which runs it on standard input and output.
#pragma once

#include <string>

#include "frontend.h"

namespace uirt::terminal {

struct TerminalOptions {
    int inputFd = 0;
    int outputFd = 1;
    const char *terminalType = nullptr;  // nullptr: $TERM
};

// Returns nullptr and sets *error when the descriptors are not terminals or the terminal
// cannot be set up. One terminal front end at a time per process.
FrontEnd *CreateTerminalFrontEndOn(const TerminalOptions &options, std::string *error);

}  // namespace uirt::terminal
