// The desktop front end's one factory. A program that carries the front end (its objects
// linked in: the window program, tests) opens it in its own process (desktop_frontend.h);
// any other hands its window over. The window then runs in a program of its own beside it,
// named after it with "-desktop" (sentry: sentry-desktop), which is the same program with
// the desktop front end inside. This process becomes that program (execv) with the same
// command line: it keeps its process id, so the caller sees the window program's exit
// status and signals as its own, and nothing the program has read passes on but through
// its own files. When the window is only one choice (auto), the display must answer first,
// so that the terminal is chosen before anything shows; when it is the only one, the
// window program reports its own failure.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop_frontend.h"
#include "display_probe.h"
#include "frontend.h"
#include "runtime_text.h"
#include "window_program.h"

namespace uirt {

namespace {

// Becomes the window program beside this one; returns only when it cannot.
FrontEnd *HandOverToWindowProgram(char **argv, bool probe, std::string *error) {
    const std::string program = WindowProgramPath();
    if (program.empty()) {
        *error = RuntimeText(
            "the desktop front end is not installed (the program's own path is unknown)");
        return nullptr;
    }
    if (access(program.c_str(), X_OK) != 0) {
        *error = FilledText(RuntimeText("the desktop front end is not installed ({program} is "
                                        "missing)"),
                            {{"program", program}});
        return nullptr;
    }
    if (probe && !desktop::DisplayAnswers(error)) {
        return nullptr;
    }
    if (argv == nullptr || argv[0] == nullptr) {
        *error = RuntimeText("the desktop front end needs the program's command line");
        return nullptr;
    }
    std::fflush(nullptr);
    execv(program.c_str(), argv);
    const std::string reason = std::strerror(errno);
    *error = FilledText(RuntimeText("cannot start {program}: {reason}"),
                        {{"program", program}, {"reason", reason}});
    return nullptr;
}

}  // namespace

FrontEnd *CreateDesktopFrontEnd(char **argv, bool probe, std::string *error) {
    if (desktop::CreateFrontEndHere != nullptr) {
        return desktop::CreateFrontEndHere(argv, probe, error);
    }
    return HandOverToWindowProgram(argv, probe, error);
}

}  // namespace uirt
