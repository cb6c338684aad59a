#include "display_probe.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "runtime_text.h"

namespace uirt::desktop {

namespace {

// The signals that end a process by default and come while it starts: from the keyboard
// (INT, QUIT), or at the end of a session or a job (HUP, TERM).
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

volatile sig_atomic_t endingSignal = 0;

void OnEndingSignal(int signal) {
    if (endingSignal == 0) {
        endingSignal = signal;
    }
}

// Echo off for the probe's time: what is typed meanwhile is often the password. Only a
// process in the terminal's foreground changes its modes (a background job that tries is
// stopped by SIGTTOU). An ending signal meanwhile is held until the modes are back, then
// raised again, so that it still ends the process as it would have.
class QuietTerminal {
  public:
    QuietTerminal() {
        if (!isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp() ||
            tcgetattr(STDIN_FILENO, &saved_) != 0) {
            return;
        }
        endingSignal = 0;
        struct sigaction action {};
        action.sa_handler = OnEndingSignal;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
            sigaction(kEndingSignals[i], &action, &previous_[i]);
            // A signal the program ignores stays ignored.
            if (previous_[i].sa_handler == SIG_IGN) {
                sigaction(kEndingSignals[i], &previous_[i], nullptr);
            }
        }
        termios quiet = saved_;
        quiet.c_lflag &= ~(ECHO | ECHONL);
        quiet_ = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
        handling_ = true;
    }

    ~QuietTerminal() {
        if (quiet_) {
            tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
        }
        if (!handling_) {
            return;
        }
        for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
            sigaction(kEndingSignals[i], &previous_[i], nullptr);
        }
        if (endingSignal != 0) {
            raise(endingSignal);
        }
    }

    QuietTerminal(const QuietTerminal &) = delete;
    QuietTerminal &operator=(const QuietTerminal &) = delete;

  private:
    termios saved_{};
    struct sigaction previous_[std::size(kEndingSignals)]{};
    bool quiet_ = false;
    bool handling_ = false;
};

// In the child: opens the display, writes 1 when it opened, and ends. The X library is
// loaded only here, so that a program without the window never maps it.
[[noreturn]] void OpenInChild(int answer) {
    char opened = 0;
    if (void *x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL)) {
        using OpenDisplay = void *(*)(const char *);
        auto open = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
        opened = open != nullptr && open(nullptr) != nullptr ? 1 : 0;
    }
    ssize_t written = write(answer, &opened, 1);
    (void)written;
    _exit(0);
}

// Waits for the child's word: 1 when it opened the display, 0 when it could not, -1 when
// it has not answered in time (or an ending signal came first).
int AwaitAnswer(int answer) {
    const auto deadline = std::chrono::steady_clock::now() + kDisplayPatience;
    while (endingSignal == 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return -1;
        }
        pollfd ready{answer, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled > 0) {
            // A child that ended without a word could not open it.
            char opened = 0;
            return read(answer, &opened, 1) == 1 && opened == 1 ? 1 : 0;
        }
        if (polled == 0 || errno != EINTR) {
            return -1;
        }
    }
    return -1;
}

}  // namespace

bool DisplayAnswers(std::string *error) {
    const char *name = std::getenv("DISPLAY");
    const std::string display = name != nullptr ? name : "";
    // The X library would take an empty name for the default, and the user would read of a
    // display named ''.
    if (display.empty()) {
        *error = RuntimeText("no display: DISPLAY is not set");
        return false;
    }
    QuietTerminal quiet;
    const auto notAsked = [&display] {
        const std::string reason = std::strerror(errno);
        return FilledText(RuntimeText("cannot ask the display '{display}': {reason}"),
                          {{"display", display}, {"reason", reason}});
    };
    int answer[2];
    if (pipe2(answer, O_CLOEXEC) != 0) {
        *error = notAsked();
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        *error = notAsked();
        close(answer[0]);
        close(answer[1]);
        return false;
    }
    if (child == 0) {
        close(answer[0]);
        OpenInChild(answer[1]);
    }
    close(answer[1]);
    const int opened = AwaitAnswer(answer[0]);
    close(answer[0]);
    // Ended or not, the child goes now, and is reaped before the terminal's modes return.
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (opened == 1) {
        return true;
    }
    *error = opened == 0 ? NotOpenedText(display) : NoAnswerText(display);
    return false;
}

std::string NoAnswerText(const std::string &display) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kDisplayPatience);
    return FilledText(
        RuntimeText("the display '{display}' did not answer within {seconds} seconds"),
        {{"display", display}, {"seconds", std::to_string(seconds.count())}});
}

std::string NotOpenedText(const std::string &display) {
    return FilledText(RuntimeText("cannot open the display '{display}'"), {{"display", display}});
}

}  // namespace uirt::desktop
