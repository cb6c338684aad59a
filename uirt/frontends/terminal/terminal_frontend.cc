// The terminal front end: draws the core's panels with ncursesw and turns what the
// terminal sends into the run time's input events. This file holds its life cycle (start
// and shut-down), the calls of the FrontEnd interface that need no file of their own, and
// the factories; the rest lives beside it by idea (see terminal_frontend_impl.h).

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime_text.h"
#include "terminal_frontend_impl.h"
#include "terminal_terminfo.h"

namespace uirt {
namespace terminal {

bool TerminalFrontEnd::Start(const TerminalOptions &options, std::string *error) {
    inputFd_ = options.inputFd;
    outputFd_ = options.outputFd;
    if (!isatty(inputFd_) || !isatty(outputFd_)) {
        *error = RuntimeText("standard input and output are not both terminals");
        return false;
    }
    if (g_wakeFd.load() >= 0) {
        *error = RuntimeText("a terminal front end is running already");
        return false;
    }

    // ncursesw writes in the character type locale's character set: the terminal's own,
    // else C.UTF-8. The layout's widths are C.UTF-8's in either case.
    const char *currentLocale = std::setlocale(LC_CTYPE, nullptr);
    previousLocale_ = currentLocale != nullptr ? currentLocale : "C";
    if (!SetTerminalLocale("")) {
        *error = RuntimeText("no UTF-8 locale is available for the terminal");
        return false;
    }
    charset_.FollowLocale();

    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        *error = FilledText(RuntimeText("cannot create the wakeup pipe: {reason}"),
                            {{"reason", std::strerror(errno)}});
        goto restore_locale;
    }
    pipeRead_ = fds[0];
    pipeWrite_ = fds[1];

    if (inputFd_ == 0 && outputFd_ == 1) {
        input_ = stdin;
        output_ = stdout;
        std::fflush(stdout);
    } else {
        int in = dup(inputFd_);
        int out = dup(outputFd_);
        input_ = in >= 0 ? fdopen(in, "r") : nullptr;
        output_ = out >= 0 ? fdopen(out, "w") : nullptr;
        ownStreams_ = true;
        if (input_ == nullptr || output_ == nullptr) {
            if (input_ != nullptr)
                std::fclose(input_);
            else if (in >= 0)
                close(in);
            if (output_ != nullptr)
                std::fclose(output_);
            else if (out >= 0)
                close(out);
            input_ = output_ = nullptr;
            *error = RuntimeText("cannot open the terminal's streams");
            goto close_pipe;
        }
    }

    CatchWindowChanges();
    if (!CheckTerminalType(options.terminalType, outputFd_, error))
        goto restore_winch;
    if (options.terminalType != nullptr)
        terminalType_ = options.terminalType;
    running_ = true;
    g_wakeFd.store(pipeWrite_);
    return true;

restore_winch:
    ReleaseWindowChanges();
    if (ownStreams_) {
        std::fclose(input_);
        std::fclose(output_);
    }
    input_ = output_ = nullptr;
close_pipe:
    close(pipeRead_);
    close(pipeWrite_);
    pipeRead_ = pipeWrite_ = -1;
restore_locale:
    std::setlocale(LC_CTYPE, previousLocale_.c_str());
    return false;
}

void TerminalFrontEnd::Shutdown() {
    if (!running_.exchange(false))
        return;
    g_wakeFd.store(-1);
    LeaveScreen();
    ReleaseWindowChanges();
    if (ownStreams_) {
        std::fclose(input_);
        std::fclose(output_);
    }
    input_ = output_ = nullptr;
    close(pipeRead_);
    close(pipeWrite_);
    pipeRead_ = pipeWrite_ = -1;
    std::setlocale(LC_CTYPE, previousLocale_.c_str());
}

void TerminalFrontEnd::Wake() {
    wakeRequested_.store(true);
    PokePipe();
}

void TerminalFrontEnd::Beep() {
    // Written straight to the terminal: callable from any thread, with nothing of ncurses'
    // state touched.
    if (!running_)
        return;
    if (write(outputFd_, bell_.data(), bell_.size()) < 0) {
        // A bell that cannot be written is not worth more than the attempt.
    }
}

FrontEnd *CreateTerminalFrontEndOn(const TerminalOptions &options, std::string *error) {
    std::string ignored;
    std::string *why = error != nullptr ? error : &ignored;
    auto *frontEnd = new TerminalFrontEnd();
    if (!frontEnd->Start(options, why)) {
        delete frontEnd;
        return nullptr;
    }
    return frontEnd;
}

}  // namespace terminal

FrontEnd *CreateTerminalFrontEnd(std::string *error) {
    return terminal::CreateTerminalFrontEndOn(terminal::TerminalOptions{}, error);
}

}  // namespace uirt
