// The terminal front end's signal handlers and the little state they share with it: a
// window change and a continued stop wake the wait through the self-pipe, Ctrl+Z turns
// bracketed paste off around ncurses' own handling, and a signal that ends the process
// first puts the terminal back as it was (and then as the program found it: see the core's
// terminal guard). Everything a handler touches lives here, so
// that what must stay async-signal-safe is in one place.

#include <errno.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <string_view>

#include "terminal_frontend_impl.h"
#include "terminal_guard.h"

namespace uirt::terminal {

std::atomic<int> g_wakeFd{-1};
std::atomic<bool> g_resized{false};
std::atomic<bool> g_continued{false};

namespace {

// What the fatal-signal handler writes to put the terminal back: the modes saved before
// ncurses changed them, and the escape sequences that end ncurses' screen.
int g_restoreInputFd = -1;
int g_restoreOutputFd = -1;
struct termios g_savedModes;
char g_resetSequence[512];
size_t g_resetLength = 0;

// ncurses' handler of Ctrl+Z (SIGTSTP), which gives the terminal back, stops the process
// and takes the terminal again when it continues.
void (*g_cursesStop)(int) = nullptr;

void WriteToTerminal(std::string_view bytes) {
    if (g_restoreOutputFd >= 0 && write(g_restoreOutputFd, bytes.data(), bytes.size()) < 0) {
        // Nothing more can be done for the terminal.
    }
}

void OnWindowChange(int) {
    g_resized.store(true);
    PokePipe();
}

// Back from a stop that ncurses did not see (SIGSTOP): the shell has put its own modes on
// the terminal meanwhile, and the window may have changed too.
void OnContinue(int) {
    g_continued.store(true);
    g_resized.store(true);
    PokePipe();
}

// Around ncurses' handler of Ctrl+Z: while the process is stopped, a paste reaches the
// shell as the shell asks for it, not in the marks the shell may not know.
void OnStop(int signalNumber) {
    const int saved = errno;
    WriteToTerminal(kPasteModeOff);
    g_cursesStop(signalNumber);
    WriteToTerminal(kPasteModeOn);
    errno = saved;
}

// Puts the terminal back as it was, then as the program found it, and dies of the signal
// (the handler was reset to the default on entry, SA_RESETHAND). Uses only
// async-signal-safe calls.
void OnFatalSignal(int signalNumber) {
    if (g_restoreInputFd >= 0)
        tcsetattr(g_restoreInputFd, TCSANOW, &g_savedModes);
    WriteToTerminal({g_resetSequence, g_resetLength});
    core::RestoreGuardedTerminal();
    raise(signalNumber);
}

// Puts handler on the signal, keeping the action it replaces in *previous.
int Catch(int signalNumber, void (*handler)(int), int flags, struct sigaction *previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    return sigaction(signalNumber, &action, previous);
}

}  // namespace

void PokePipe() {
    int saved = errno;
    int fd = g_wakeFd.load();
    if (fd >= 0) {
        char byte = 1;
        if (write(fd, &byte, 1) < 0) {
            // The pipe is full: a wakeup is pending already.
        }
    }
    errno = saved;
}

// Our SIGWINCH handler goes in before ncurses starts, so that ncurses keeps its own out
// of the way.
void TerminalFrontEnd::CatchWindowChanges() {
    Catch(SIGWINCH, OnWindowChange, SA_RESTART, &previousWinch_);
}

void TerminalFrontEnd::ReleaseWindowChanges() { sigaction(SIGWINCH, &previousWinch_, nullptr); }

void TerminalFrontEnd::CatchStopsAndCrashes(const std::string &reset) {
    g_savedModes = savedModes_;
    g_resetLength = std::min(reset.size(), sizeof g_resetSequence);
    std::memcpy(g_resetSequence, reset.data(), g_resetLength);
    g_restoreInputFd = inputFd_;
    g_restoreOutputFd = outputFd_;
    // Nothing that ends the process may leave the terminal without echo; a handler of
    // someone else's (the core's, a sanitizer's) stays in place. The terminal guard's gives
    // way to this one, which does its work too.
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        struct sigaction current {};
        if (!core::EndsTheProcess(signalNumber) ||
            sigaction(signalNumber, nullptr, &current) != 0 ||
            (current.sa_handler != SIG_DFL && !core::IsGuardAction(current))) {
            continue;
        }
        fatalInstalled_[signalNumber] =
            Catch(signalNumber, OnFatalSignal, SA_RESETHAND | SA_NODEFER,
                  &previousFatal_[signalNumber]) == 0;
    }
    Catch(SIGCONT, OnContinue, SA_RESTART, &previousContinue_);
    // ncurses put its Ctrl+Z handler in place when it started, unless SIGTSTP had one. At a
    // later start it may put back a handler it saw while ours was in place: ours, which then
    // still goes round the one found before.
    struct sigaction stop {};
    if (sigaction(SIGTSTP, nullptr, &stop) == 0 && (stop.sa_flags & SA_SIGINFO) == 0 &&
        stop.sa_handler != SIG_DFL && stop.sa_handler != SIG_IGN && stop.sa_handler != OnStop) {
        g_cursesStop = stop.sa_handler;
        struct sigaction around = stop;
        around.sa_handler = OnStop;
        stopInstalled_ = sigaction(SIGTSTP, &around, &previousStop_) == 0;
    }
}

void TerminalFrontEnd::ReleaseStopsAndCrashes() {
    if (stopInstalled_)
        sigaction(SIGTSTP, &previousStop_, nullptr);
    stopInstalled_ = false;
    sigaction(SIGCONT, &previousContinue_, nullptr);
    g_continued.store(false);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (fatalInstalled_[signalNumber])
            sigaction(signalNumber, &previousFatal_[signalNumber], nullptr);
        fatalInstalled_[signalNumber] = false;
    }
    g_restoreInputFd = g_restoreOutputFd = -1;
}

}  // namespace uirt::terminal
