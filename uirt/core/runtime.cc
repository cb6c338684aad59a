// The run time's life: creation at first use, start-up with a front end, the exit
// teardown, terminating signals, the event loop.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "core.h"
#include "runtime_text.h"
#include "terminal_guard.h"
#include "test_hooks.h"

namespace uirt::core {

// Overrides the choice passed to InitRunTimeEx, an explicit terminal or desktop included.
std::atomic<bool> forceHeadless{false};
std::atomic<bool> refuseFrontEnd{false};

namespace {

std::once_flag runtimeOnce;
ErrorText initError;
// Set when the front end did not come up after all; initError says why.
std::atomic<bool> frontEndFailed{false};

// The terminating signal that ended the loop; raised again after the teardown.
volatile std::sig_atomic_t terminationSignal = 0;
// The pointer itself is volatile because the signal handler reads it. It is null unless a front
// end that faces a user is running.
FrontEnd *volatile signalFrontEnd = nullptr;
const int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Runs in signal context, so it only notes the signal and wakes the loop; Wake must therefore be
// async-signal-safe in every front end used here. The first signal is kept and later ones do not
// replace it.
void OnTerminatingSignal(int signal) {
    if (terminationSignal == 0) {
        terminationSignal = signal;
    }
    FrontEnd *frontEnd = signalFrontEnd;
    if (frontEnd != nullptr) {
        frontEnd->Wake();
    }
}

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnTerminatingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read returns so that the loop sees the flag
    for (int signal : kTerminatingSignals) {
        sigaction(signal, &action, nullptr);
    }
}

// The handle of the oldest panel made after `after`, 0 when none.
int PanelAfter(Runtime &runtime, int after) {
    Held rt(runtime);
    for (const auto &panel : rt->panels) {
        if (panel->handle > after) {
            return panel->handle;
        }
    }
    return 0;
}

// Runs at process exit after every clean-up registered later: discards the panels
// left (in the order they were made, which is the order of their handles, with no list of
// them made), marks the run time detached, shuts the front end (terminal restored), writes
// the start-up lines still held, and puts back the terminal the program was started from.
void Teardown() {
    Runtime &rt = *madeRuntime.load(std::memory_order_acquire);
    for (int handle = PanelAfter(rt, 0); handle != 0; handle = PanelAfter(rt, handle)) {
        DiscardPanel(handle);
    }
    rt.detached = true;
    if (rt.frontEnd != nullptr) {
        signalFrontEnd = nullptr;
        rt.frontEnd->Shutdown();
    }
    ReleaseStartupLines();
    EndTerminalGuard();
    if (terminationSignal != 0) {
        int signal = terminationSignal;
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
}

// The front end asked for; *readsTerminal tells whether it is the terminal's.
FrontEnd *ChooseFrontEnd(int choice, char **argv, std::string *error, bool *readsTerminal) {
    *readsTerminal = false;
    if (forceHeadless || choice == FRONTEND_HEADLESS) {
        return CreateHeadlessFrontEnd(error);
    }
    switch (choice) {
    case FRONTEND_TERMINAL: *readsTerminal = true; return CreateTerminalFrontEnd(error);
    case FRONTEND_DESKTOP: return CreateDesktopFrontEnd(argv, false, error);
    case FRONTEND_AUTO: {
        const char *display = std::getenv("DISPLAY");
        const char *wayland = std::getenv("WAYLAND_DISPLAY");
        std::string desktopError;
        if ((display != nullptr && *display != '\0') || (wayland != nullptr && *wayland != '\0')) {
            if (FrontEnd *desktop = CreateDesktopFrontEnd(argv, true, &desktopError)) {
                return desktop;
            }
        }
        if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
            *readsTerminal = true;
            return CreateTerminalFrontEnd(error);
        }
        *error = desktopError.empty()
                     ? std::string(
                           RuntimeText("no display and standard input or output is not a terminal"))
                     : FilledText(RuntimeText("{reason}; and standard input or output is not a "
                                              "terminal"),
                                  {{"reason", desktopError}});
        return nullptr;
    }
    default:
        *error = FilledText(RuntimeText("unknown front end {number}"),
                            {{"number", std::to_string(choice)}});
        return nullptr;
    }
}

// A front end is used by one thread at a time: the one in RunUserInterface, or while no loop
// runs, the one that started it (the program's own, before its loop and after).
bool UsesFrontEnd(Runtime &runtime) {
    Held rt(runtime);
    const std::thread::id user = rt->loopDepth > 0 ? rt->loopThread : rt->startThread;
    return user == std::this_thread::get_id();
}

// The passes of one RunUserInterface until it ends; returns its result.
int RunLoop(Runtime &rt) {
    // Timers fired in the pass before: the next pass waits for input (which takes what has
    // come), so that timers that keep starting timers never starve it.
    bool timersFired = false;
    for (;;) {
        DrainPendingEvents();
        RunDeferredDiscards();
        if (rt.quitRequested) {
            return rt.quitValue;
        }
        if (TerminationRequestedNow()) {
            return 0;
        }
        // What a timer's callback did (a quit among it) is looked at before the next wait.
        if (!timersFired && FireDueTimers() > 0) {
            timersFired = true;
            continue;
        }
        timersFired = false;
        rt.frontEnd->Present();
        if (frontEndFailed) {
            return UIE_NO_FRONTEND;
        }
        uirt::InputEvent input;
        uirt::WaitResult wait = rt.frontEnd->NextInput(input, NextTimerDeadline());
        if (wait == uirt::WaitResult::Exhausted) {
            DrainPendingEvents();
            return UIE_INPUT_EXHAUSTED;
        }
        if (wait == uirt::WaitResult::Input) {
            HandleInput(input);
        }
    }
}

}  // namespace

std::atomic<Runtime *> madeRuntime{nullptr};

// The run time lives in static storage, which no static destructor reaches, and making it
// allocates nothing: no operation can fail at its first use for want of memory.
Runtime &MakeRuntime() {
    std::call_once(runtimeOnce, [] {
        alignas(Runtime) static unsigned char storage[sizeof(Runtime)];
        madeRuntime.store(new (storage) Runtime, std::memory_order_release);
        std::atexit(Teardown);
    });
    return *madeRuntime.load(std::memory_order_acquire);
}

bool TerminationRequestedNow() { return terminationSignal != 0; }

Panel *FindPanel(const Held &rt, int panel) {
    for (const auto &candidate : rt->panels) {
        if (candidate->handle == panel) {
            return candidate.get();
        }
    }
    return nullptr;
}

Control *FindControl(const Held &, Panel *panel, int control) {
    if (panel == nullptr) {
        return nullptr;
    }
    for (const auto &candidate : panel->controls) {
        if (candidate->id == control) {
            return candidate.get();
        }
    }
    return nullptr;
}

}  // namespace uirt::core

// ---------------------------------------------------------------------------
// [SECTION] Public operations
// ---------------------------------------------------------------------------

using namespace uirt::core;

int InitRunTimeEx(void *, char **argv, int frontend) {
    Runtime &rt = Rt();
    if (refuseFrontEnd) {
        initError.Set({uirt::RuntimeText("no front end may start")});
        return 0;
    }
    if (rt.frontEnd != nullptr) {
        return 1;
    }
    bool readsTerminal = false;
    uirt::FrontEnd *chosen = nullptr;
    try {
        std::string error;
        chosen = ChooseFrontEnd(frontend, argv, &error, &readsTerminal);
        if (chosen == nullptr) {
            initError.Set({error});
            return 0;
        }
    } catch (const std::bad_alloc &) {
        initError.Set({GetUILErrorString(UIE_OUT_OF_MEMORY)});
        return 0;
    }
    if (!readsTerminal) {
        DropTerminalInput();
    }
    {
        Held held(rt);
        held->startThread = std::this_thread::get_id();
    }
    rt.frontEnd = chosen;
    if (chosen->FacesUser()) {
        signalFrontEnd = chosen;
        InstallSignalHandlers();
    }
    return 1;
}

const char *GetRunTimeInitError(void) { return initError.CStr(); }

int RunUserInterface(void) {
    Runtime &rt = Rt();
    if (rt.frontEnd == nullptr) {
        return ReportError(UIE_NOT_STARTED);
    }
    rt.quitRequested = false;
    int result = 0;
    LoopScope scope;
    // The core takes each input whole or refuses it, and never throws; a front end that
    // cannot get the memory to draw or read ends the loop.
    try {
        result = RunLoop(rt);
    } catch (const std::bad_alloc &) {
        result = ReportError(UIE_OUT_OF_MEMORY);
    }
    // A discard handed over during the last pass is not left behind.
    RunDeferredDiscards();
    rt.quitRequested = false;
    return result;
}

// The value is stored before the flag, so that a loop seeing the flag finds the value in place.
// Wake ends a wait already under way.
int QuitUserInterface(int result) {
    Runtime &rt = Rt();
    rt.quitValue = result;
    rt.quitRequested = true;
    if (rt.frontEnd != nullptr) {
        rt.frontEnd->Wake();
    }
    return 0;
}

// The loop draws between inputs; a callback that goes on for long (a slow check) draws
// first, so that the user sees what it set. Another thread may not touch the front end: the
// loop, woken, draws on its next pass (at once when it waits, else once the callback returns).
int RefreshPanels(void) {
    Runtime &rt = Rt();
    if (rt.frontEnd == nullptr) {
        return ReportError(UIE_NOT_STARTED);
    }
    if (!UsesFrontEnd(rt)) {
        rt.frontEnd->Wake();
        return 0;
    }
    try {
        rt.frontEnd->Present();
    } catch (const std::bad_alloc &) {
        return ReportError(UIE_OUT_OF_MEMORY);
    }
    return 0;
}

// What the user typed or clicked while a callback kept the loop busy is dropped, never
// queued into a second press; a closed window, a quit request and a terminating signal
// still end the loop. Only the loop's own thread knows what it has not handed on yet:
// called from another, this drops nothing.
int DropPendingInput(void) {
    Runtime &rt = Rt();
    if (rt.frontEnd == nullptr) {
        return ReportError(UIE_NOT_STARTED);
    }
    if (UsesFrontEnd(rt)) {
        try {
            rt.frontEnd->DropInput();
        } catch (const std::bad_alloc &) {
            return ReportError(UIE_OUT_OF_MEMORY);
        }
    }
    return 0;
}

int RunTimeHasBeenDetached(void) { return Rt().detached ? 1 : 0; }

int AppendChar(char *text, size_t capacity, int keyCode) {
    if (text == nullptr) {
        return ReportError(UIE_NULL_POINTER);
    }
    // Bounded by capacity: a buffer without a terminator gives length == capacity and is refused
    // below.
    size_t length = strnlen(text, capacity);
    // Room is needed for the character and the NUL: with capacity 4, "ab" gives 2 + 2 = 4 and
    // fits, "abc" gives 5 and does not.
    if (length + 2 > capacity) {
        return ReportError(UIE_TEXT_TOO_LONG);
    }
    text[length] = static_cast<char>(keyCode & VAL_ASCII_KEY_MASK);
    text[length + 1] = '\0';
    return 0;
}

namespace uirt {

void ReportFrontEndFailure(const std::string &why) {
    core::initError.Set({why});
    core::frontEndFailed = true;
}

bool PopupShouldEnd() { return core::Rt().quitRequested || core::TerminationRequestedNow(); }
bool TerminationRequested() { return core::TerminationRequestedNow(); }
// Relaxed is enough to notice that the number changed, but it gives no ordering for other data.
uint64_t ModelGeneration() { return core::Rt().generation.load(std::memory_order_relaxed); }

}  // namespace uirt
