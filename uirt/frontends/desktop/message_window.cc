// A message of the program's start-up in a window too, for a user who reads no standard
// error (a program started from the desktop's menu). The program without the toolkit
// cannot draw one: the window program shows it, in a mode of its own (--show-message),
// run as a child that this process waits for. Its connection to the display has the time
// limits of the window's (display_probe.h, display_deadline.h); when it cannot show the
// window, nothing more is said.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop_frontend.h"
#include "resource_paths.h"
#include "userint.h"
#include "window_program.h"

extern char **environ;

namespace {

constexpr char kShowMessageOption[] = "--show-message";

// The program that shows the window: this one when it is the window program, else the
// one beside it.
std::string MessageProgramPath() {
    const std::string executable = uirt::ExecutablePath();
    if (std::string_view(executable).ends_with("-desktop")) {
        return executable;
    }
    return uirt::WindowProgramPath();
}

}  // namespace

int ShowStartupWindow(const char *title, const char *text) {
    const char *display = std::getenv("DISPLAY");
    if (isatty(STDERR_FILENO) || display == nullptr || display[0] == '\0') {
        return 0;
    }
    const std::string program = MessageProgramPath();
    if (program.empty() || access(program.c_str(), X_OK) != 0) {
        return -1;
    }
    std::string option = kShowMessageOption;
    std::string titleArg = title;
    std::string textArg = text;
    char *argv[] = {const_cast<char *>(program.c_str()), option.data(), titleArg.data(),
                    textArg.data(), nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

int RunMessageWindowMode(int argc, char **argv) {
    if (argc != 4 || std::string_view(argv[1]) != kShowMessageOption ||
        uirt::desktop::ShowMessageHere == nullptr) {
        return -1;
    }
    return uirt::desktop::ShowMessageHere(argv[2], argv[3]) == 0 ? 0 : 1;
}
