// The terminal front end's signal handlers and the little state they share with it: a
// window change and a continued stop wake the wait through the self-pipe, and a signal
// that ends the process first puts the terminal back as it was (and then as the program
// found it: see the core's terminal guard). Everything a handler touches lives here, so
// that what must stay async-signal-safe is in one place.

#include <errno.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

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

// Puts the terminal back as it was, then as the program found it, and dies of the signal
// (the handler was reset to the default on entry, SA_RESETHAND). Uses only
// async-signal-safe calls.
void OnFatalSignal(int signalNumber) {
    if (g_restoreInputFd >= 0)
        tcsetattr(g_restoreInputFd, TCSANOW, &g_savedModes);
    if (g_restoreOutputFd >= 0 && g_resetLength > 0) {
        if (write(g_restoreOutputFd, g_resetSequence, g_resetLength) < 0) {
            // Nothing more can be done for the terminal.
        }
    }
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
}

void TerminalFrontEnd::ReleaseStopsAndCrashes() {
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
