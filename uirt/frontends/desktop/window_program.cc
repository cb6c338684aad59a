/*
 * Finds the partner of the running executable by adding or removing a suffix on its path, and
 * replaces the process with the terminal one. BecomeTerminalProgram repeats none of the checks, so
 * CanBecomeTerminalProgram has to hold first.
 */
#include "window_program.h"

#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "resource_paths.h"

namespace uirt {

namespace {

constexpr std::string_view kWindowSuffix = "-desktop";

// The terminal program beside this window program; "" when this is none.
std::string TerminalProgramPath() {
    const std::string executable = ExecutablePath();
    if (!std::string_view(executable).ends_with(kWindowSuffix)) {
        return "";
    }
    // For example, /opt/app-desktop has 16 characters; less the suffix's 8, /opt/app is left.
    return executable.substr(0, executable.size() - kWindowSuffix.size());
}

}  // namespace

std::string WindowProgramPath() {
    const std::string executable = ExecutablePath();
    // An unknown path stays empty: the suffix alone would look like a relative file name.
    return executable.empty() ? executable : executable + std::string(kWindowSuffix);
}

bool CanBecomeTerminalProgram(char **argv) {
    const std::string program = TerminalProgramPath();
    return argv != nullptr && argv[0] != nullptr && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) &&
           !program.empty() && access(program.c_str(), X_OK) == 0;
}

void BecomeTerminalProgram(char **argv) {
    const std::string program = TerminalProgramPath();
    std::vector<char *> args;
    for (char **arg = argv; *arg != nullptr; ++arg) {
        args.push_back(*arg);
    }
    // The last --frontend given counts.
    char frontEnd[] = "--frontend";
    char terminal[] = "terminal";
    args.push_back(frontEnd);
    args.push_back(terminal);
    args.push_back(nullptr);
    // A successful execv discards what stdio still buffers, so pending output is written first.
    std::fflush(nullptr);
    execv(program.c_str(), args.data());
}

}  // namespace uirt
