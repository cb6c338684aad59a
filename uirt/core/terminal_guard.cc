// The guard of the terminal a program was started from: echo off for the whole run; once a
// front end that does not read the terminal is chosen, what is typed there read and dropped
// as it comes (a thread of its own does it, so that nothing waits in the terminal however
// long the program is busy); until then it waits unechoed, as typed ahead for a panel that
// may yet be drawn in the terminal; and at the end, however the program ends, what still
// waits dropped and the modes put back.
//
// A program that the run time starts in this process's place (execv: the window program,
// or the terminal program when the window cannot open) guards the terminal again from its
// own start. It finds the modes to put back at the end in the environment, as this process
// left them there: valid only for the same process (an execv keeps the process id) and the
// same terminal, so that a copy inherited by anything else is never taken.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>

#include "core.h"
#include "terminal_guard.h"

namespace uirt::core {

namespace {

// Where the modes to put back pass to the program started in this process's place.
constexpr char kCarriedModes[] = "UIRT_TERMINAL_MODES";

// The signals whose default action ends the process, and the real-time ones, which are
// no constants.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                                  SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                                  SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGIO,
                                  SIGPWR,  SIGSYS,  SIGVTALRM, SIGPROF};

std::once_flag guardOnce;
// Set while the modes are still to be put back; what the signal handlers read is set first.
std::atomic<bool> guarding{false};
pid_t guardingProcess = -1;
dev_t guardedTerminal = 0;
struct termios originalModes;
struct termios guardModes;
int wakePipe[2] = {-1, -1};

std::mutex readerMutex;
std::thread *reader = nullptr;  // never destroyed by a static destructor
std::atomic<bool> stopReading{false};

bool InForeground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

void Poke() {
    const int saved = errno;
    char byte = 1;
    if (write(wakePipe[1], &byte, 1) < 0) {
        // The pipe is full: the reader has been woken already.
    }
    errno = saved;
}

// A signal that ends the process: the terminal first (the handler was reset to the
// default on entry, SA_RESETHAND), then the signal again.
void OnEndingSignal(int signalNumber) {
    RestoreGuardedTerminal();
    raise(signalNumber);
}

// Back from a stop: the shell has put its own modes on the terminal meanwhile.
void OnContinue(int) { Poke(); }

constexpr char kHexDigits[] = "0123456789abcdef";

// The carried modes' text, "<process id>:<terminal's device>:<the modes' bytes in hex>",
// made in place: the guard needs no memory from the heap.
struct CarriedText {
    char text[64 + 2 * sizeof(struct termios)];
    size_t prefixLength;  // of "<process id>:<terminal's device>:"

    explicit CarriedText(dev_t terminal) {
        const int length = std::snprintf(text, sizeof text, "%d:%ju:", static_cast<int>(getpid()),
                                         static_cast<uintmax_t>(terminal));
        prefixLength = length > 0 ? static_cast<size_t>(length) : 0;
    }
    CarriedText(dev_t terminal, const struct termios &modes) : CarriedText(terminal) {
        char *hex = text + prefixLength;
        for (size_t i = 0; i < sizeof modes; ++i) {
            const unsigned char byte = reinterpret_cast<const unsigned char *>(&modes)[i];
            *hex++ = kHexDigits[byte >> 4];
            *hex++ = kHexDigits[byte & 0xF];
        }
        *hex = '\0';
    }
};

// The modes that a program which ran before in this process left to put back on terminal;
// false when there are none for this process and terminal.
bool TakeCarriedModes(dev_t terminal, struct termios *modes) {
    const char *carried = std::getenv(kCarriedModes);
    const CarriedText prefix(terminal);
    if (carried == nullptr || std::strncmp(carried, prefix.text, prefix.prefixLength) != 0) {
        return false;
    }
    const char *hex = carried + prefix.prefixLength;
    unsigned char bytes[sizeof(struct termios)];
    if (std::strlen(hex) != 2 * sizeof bytes) {
        return false;
    }
    for (size_t i = 0; i < sizeof bytes; ++i) {
        const char *high = std::strchr(kHexDigits, hex[2 * i]);
        const char *low = std::strchr(kHexDigits, hex[2 * i + 1]);
        if (high == nullptr || low == nullptr) {
            return false;
        }
        bytes[i] = static_cast<unsigned char>((high - kHexDigits) << 4 | (low - kHexDigits));
    }
    std::memcpy(modes, bytes, sizeof bytes);
    return true;
}

// Echo off, and each byte readable as it comes (no line to wait for). The signal keys keep
// their meaning.
struct termios Guarded(struct termios modes) {
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    return modes;
}

// After a stop the shell's modes may be on the terminal: ours again.
void TakeModesBack() {
    struct termios now {};
    if (InForeground() && tcgetattr(STDIN_FILENO, &now) == 0 &&
        (now.c_lflag != guardModes.c_lflag || now.c_cc[VMIN] != guardModes.c_cc[VMIN] ||
         now.c_cc[VTIME] != guardModes.c_cc[VTIME])) {
        tcsetattr(STDIN_FILENO, TCSANOW, &guardModes);
    }
}

// Reads what is typed and drops it, while the program is in the terminal's foreground (in
// the background the terminal's input is the shell's; a job moved either way is continued,
// which wakes this).
void ReadAndDrop() {
    char buffer[256];
    bool readable = true;
    for (;;) {
        const bool foreground = InForeground();
        pollfd ready[2] = {
            {wakePipe[0], POLLIN, 0},
            {STDIN_FILENO, static_cast<short>(readable && foreground ? POLLIN : 0), 0},
        };
        if (poll(ready, std::size(ready), -1) < 0 && errno != EINTR) {
            return;
        }
        if (stopReading.load()) {
            return;
        }
        if ((ready[0].revents & POLLIN) != 0) {
            while (read(wakePipe[0], buffer, sizeof buffer) > 0) {
            }
            TakeModesBack();
        }
        if ((ready[1].revents & POLLIN) != 0 && InForeground()) {
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            // It may be a password typed in the wrong place.
            explicit_bzero(buffer, sizeof buffer);
            readable = got > 0 || (got < 0 && (errno == EINTR || errno == EAGAIN));
        } else if ((ready[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            readable = false;  // the terminal has gone
        }
    }
}

// The reader's thread; null without the memory or a thread for it: what is typed then waits
// unechoed, as it does before a front end is chosen.
std::thread *StartReader() noexcept {
    try {
        return new std::thread(ReadAndDrop);
    } catch (const std::bad_alloc &) {
        return nullptr;
    } catch (const std::system_error &) {
        return nullptr;
    }
}

void StopReader() {
    std::lock_guard lock(readerMutex);
    if (reader == nullptr) {
        return;
    }
    stopReading = true;
    Poke();
    reader->join();
    delete reader;
    reader = nullptr;
}

// The handlers go in where nothing else has one: a program's own, or a sanitizer's, stays.
void CatchSignals() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        struct sigaction current {};
        if (!EndsTheProcess(signalNumber) || sigaction(signalNumber, nullptr, &current) != 0 ||
            current.sa_handler != SIG_DFL) {
            continue;
        }
        action.sa_handler = OnEndingSignal;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(signalNumber, &action, nullptr);
    }
    struct sigaction current {};
    if (sigaction(SIGCONT, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        action.sa_handler = OnContinue;
        action.sa_flags = SA_RESTART;
        sigaction(SIGCONT, &action, nullptr);
    }
}

void StartGuard() {
    // The run time's exit teardown ends the guard.
    MakeRuntime();
    struct stat terminal {};
    struct termios now {};
    if (!isatty(STDIN_FILENO) || fstat(STDIN_FILENO, &terminal) != 0 ||
        tcgetattr(STDIN_FILENO, &now) != 0) {
        return;
    }
    if (!TakeCarriedModes(terminal.st_rdev, &originalModes)) {
        // Only a process in the terminal's foreground changes its modes (one in the
        // background that tries is stopped by SIGTTOU).
        if (!InForeground()) {
            return;
        }
        originalModes = now;
    }
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    setenv(kCarriedModes, CarriedText(terminal.st_rdev, originalModes).text, 1);
    guardedTerminal = terminal.st_rdev;
    guardingProcess = getpid();
    guardModes = Guarded(now);
    guarding = true;
    CatchSignals();
    if (InForeground()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &guardModes);
    }
}

}  // namespace

bool EndsTheProcess(int signalNumber) {
    return std::find(std::begin(kEndingSignals), std::end(kEndingSignals), signalNumber) !=
               std::end(kEndingSignals) ||
           (signalNumber >= SIGRTMIN && signalNumber <= SIGRTMAX);
}

bool IsGuardAction(const struct sigaction &action) { return action.sa_handler == OnEndingSignal; }

void DropTerminalInput() {
    std::lock_guard lock(readerMutex);
    if (!guarding.load() || reader != nullptr || stopReading.load()) {
        return;
    }
    // Typed ahead while the front end was chosen, it was kept for a panel in the terminal.
    if (InForeground()) {
        tcflush(STDIN_FILENO, TCIFLUSH);
    }
    // Signals go to the program's own threads, whose waits they must interrupt.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    reader = StartReader();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void StopDroppingInput(int fd) {
    struct stat terminal {};
    if (guarding.load() && fstat(fd, &terminal) == 0 && terminal.st_rdev == guardedTerminal) {
        StopReader();
    }
}

void RestoreGuardedTerminal() {
    // A child of this process (forked, never exec'd) leaves the terminal to it.
    if (getpid() != guardingProcess || !guarding.exchange(false)) {
        return;
    }
    if (InForeground()) {
        tcflush(STDIN_FILENO, TCIFLUSH);
        tcsetattr(STDIN_FILENO, TCSANOW, &originalModes);
    }
}

void EndTerminalGuard() {
    StopReader();
    RestoreGuardedTerminal();
}

}  // namespace uirt::core

void GuardTerminalInput(void) { std::call_once(uirt::core::guardOnce, uirt::core::StartGuard); }
