// The run time's core, as its own files and the headless front end and test driver
// see it. Includes no toolkit header.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "frontend.h"
#include "secure_alloc.h"
#include "userint.h"

namespace uirt::core {

// A release waiting for its control's last pin.
struct PinnedRelease {
    void (*release)(void *data);
    void *data;
};

// An int of a control that the control's own callback may read without the lock (see
// DeliveredTo), while other threads write it under the lock: every load and store is a
// relaxed atomic one, so a read sees a whole value, at worst one that is being replaced.
class SharedInt {
  public:
    SharedInt(int value = 0) : value_(value) {}
    operator int() const { return value_.load(std::memory_order_relaxed); }
    SharedInt &operator=(int value) {
        value_.store(value, std::memory_order_relaxed);
        return *this;
    }

  private:
    std::atomic<int> value_;
};

// A control's text, changed under the lock. It may have held typed text: freed memory is
// wiped, and so is the object itself. Its length is kept beside it as a SharedInt.
class ControlText {
  public:
    ControlText() { text_.reserve(kReserve); }
    ~ControlText() { text_.assign(text_.capacity(), '\0'); }
    ControlText(const ControlText &) = delete;
    ControlText &operator=(const ControlText &) = delete;

    std::string_view View() const { return {text_.data(), text_.size()}; }
    int Length() const { return length_; }
    void Assign(std::string_view text) {
        text_.assign(text.data(), text.size());
        length_ = static_cast<int>(text_.size());
    }
    void Insert(int at, char character) {
        text_.insert(text_.begin() + at, character);
        length_ = static_cast<int>(text_.size());
    }
    void Erase(int at, int count) {
        text_.erase(at, count);
        length_ = static_cast<int>(text_.size());
    }

  private:
    // Room kept for the text, so that typing into a field does not reallocate it.
    static constexpr size_t kReserve = 256;

    SecureString text_;
    SharedInt length_;
};

struct Control {
    int id = 0;
    int style = CTRL_STRING;  // never changes once the control is added
    std::string label;
    ControlText text;
    SharedInt selectionStart;
    SharedInt selectionLength;
    int maxEntryLength = -1;
    int top = 0, left = 0, width = 0, height = 0;
    bool visible = true;
    bool bold = false;
    bool secretEntry = false;
    CtrlCallbackPtr callback = nullptr;
    void *callbackData = nullptr;
    int busy = 0;                    // pins: callbacks of this control running now, PinCtrl holds
    bool discarding = false;         // EVENT_DISCARD is under way: no other event is delivered
    bool discardRequested = false;   // discarded while pinned: done when the last pin goes
    int discardWaiters = 0;          // threads waiting for the last pin to discard it themselves
    bool eraseWhenUnpinned = false;  // discarded, but another thread still pins it
    std::vector<PinnedRelease> releasesWhenUnpinned;
};

struct Panel {
    int handle = 0;
    std::string title;
    int top = 0, left = 0, width = 0, height = 0;
    bool visible = false;
    std::vector<std::unique_ptr<Control>> controls;  // panel order = Tab order
    int activeControl = 0;
    int nextControlId = 1;
    int busy = 0;  // pins on any of its controls
    bool discarding = false;
    bool discardRequested = false;
    int discardWaiters = 0;
    bool eraseWhenUnpinned = false;
};

// A discard asked for while others pinned its control or panel, which the loop's thread
// runs once the last pin has gone (control 0: the panel).
struct DeferredDiscard {
    int panel = 0;
    int control = 0;
};

struct PendingEvent {
    int panel = 0;
    int control = 0;
    int event = 0;
    intptr_t eventData1 = 0;
    intptr_t eventData2 = 0;
};

// Events waiting for delivery, first in first out. Its storage is kept between uses,
// so that queuing in the keystroke path allocates nothing once it has grown.
class EventQueue {
  public:
    EventQueue() : ring_(64) {}
    void Push(const PendingEvent &event);
    bool Pop(PendingEvent &event);

  private:
    std::vector<PendingEvent> ring_;
    size_t head_ = 0;
    size_t count_ = 0;
};

// A timer that has not fired yet.
struct Timer {
    int handle = 0;
    Clock::time_point due;
    TimerCallbackPtr callback = nullptr;
    void *callbackData = nullptr;
};

// A fired timer whose callback runs now, and the thread it runs on.
struct RunningTimer {
    int handle = 0;
    std::thread::id thread;
};

// The whole state of the run time. Created at first use and never destroyed, so
// that exit clean-ups registered after it always find it alive.
struct Runtime {
    std::mutex mutex;  // guards everything below; never held while a callback runs
    std::vector<std::unique_ptr<Panel>> panels;  // creation order
    int activePanel = 0;
    int nextPanelHandle = 1;
    EventQueue pending;
    bool draining = false;  // a thread is delivering the queued events
    // Signalled when a control or panel that a discard waits for loses its last pin.
    std::condition_variable unpinned;
    std::vector<DeferredDiscard> deferredDiscards;  // for the loop's thread to run
    std::thread::id loopThread;                     // the thread in RunUserInterface, if any
    int loopDepth = 0;                              // RunUserInterface calls under way on it
    std::thread::id startThread;                    // the thread that started the front end
    std::vector<UirtSymbolEntry> symbols;
    std::vector<std::string> symbolNames;  // owns the names of `symbols`

    FrontEnd *frontEnd = nullptr;
    std::atomic<bool> quitRequested{false};
    int quitValue = 0;
    std::atomic<bool> popupOpen{false};
    std::atomic<uint64_t> generation{1};
    std::atomic<bool> detached{false};
    std::vector<Timer> timers;  // in the order they were started
    int nextTimerHandle = 1;
    std::vector<RunningTimer> runningTimers;
    std::condition_variable timerCallbackEnded;  // a running timer's callback has returned
    // The secret-entry field that refused a typed character which is not ASCII, until the
    // next key or click that something takes; 0 when none.
    int hintPanel = 0;
    int hintControl = 0;
};

// The run time, once made; and its making (with the exit teardown's registration).
extern std::atomic<Runtime *> madeRuntime;
Runtime &MakeRuntime();
// The run time, made on first use. Every operation begins here, so the made one costs one load.
inline Runtime &Rt() {
    Runtime *rt = madeRuntime.load(std::memory_order_acquire);
    return rt != nullptr ? *rt : MakeRuntime();
}

// Looks up a panel or control; the caller holds Rt().mutex.
Panel *FindPanel(Runtime &rt, int panel);
Control *FindControl(Panel *panel, int control);

// Records a failing result and, when asked to, stops an attached debugger; returns code.
int ReportError(int code);

// Marks the model changed, so front ends redraw.
inline void Touch(Runtime &rt) { rt.generation.fetch_add(1, std::memory_order_relaxed); }

// ---------------------------------------------------------------------------
// [SECTION] Delivery (delivery.cc)
// ---------------------------------------------------------------------------

// The core calls a control's callback and knows nothing of
// chains: a chain's dispatcher is simply the callback that the control carries.

// Each returns what the control's callback returned (0 when it has none), or a negative
// code; front ends and the test driver use them.
int DeliverKey(int panel, int control, int keyCode);
int DeliverClick(int panel, int control, int event, int position);
int DeliverCommit(int panel, int control);
// Routes one front-end input to its control and delivers it; wipes a paste's bytes after.
void HandleInput(const InputEvent &input);
// Refusals made on the calling thread so far (see Refuse): a paste ends at the first key
// that something refuses, and an input that something refused keeps the hint.
extern constinit thread_local unsigned beepsOnThisThread;
// Delivers queued events, when called outside every callback.
void DrainPendingEvents();
// The span of one RunUserInterface on the calling thread, which it makes the loop's thread.
// Run from inside a callback, the loop delivers the events its own input causes, while those
// queued before it are held until it ends.
class LoopScope {
  public:
    LoopScope();
    ~LoopScope();
    LoopScope(const LoopScope &) = delete;
    LoopScope &operator=(const LoopScope &) = delete;

  private:
    int outerDepth_;
    bool outerDraining_;
    EventQueue held_;
};
// Calls a control's current callback with no lock held, the control pinned meanwhile; 0
// when it has none.
int InvokeCallback(int panel, int control, int event, intptr_t eventData1, intptr_t eventData2);

// The event that the calling thread's innermost running callback handles, its control
// pinned until the callback returns: what the callback does to that control needs no lookup.
struct DeliveredEvent {
    int panel = 0;
    int control = 0;
    Panel *p = nullptr;
    Control *c = nullptr;
    int event = 0;
};
extern constinit thread_local DeliveredEvent deliveredEvent;
// The calling callback's own control when (panel, control) names it, else null.
inline const DeliveredEvent *DeliveredTo(int panel, int control) {
    const DeliveredEvent &event = deliveredEvent;
    return event.c != nullptr && event.control == control && event.panel == panel ? &event
                                                                                  : nullptr;
}

// What a secret-entry field says when it refused a typed character that is not ASCII
// ("한/영 키를 확인하세요": check the Hangul/English key), in code page 949.
inline constexpr char kNotAsciiHint[] =
    "\xC7\xD1/\xBF\xB5 \xC5\xB0\xB8\xA6 \xC8\xAE\xC0\xCE\xC7\xCF\xBC\xBC\xBF\xE4";
// Takes the refused-character hint away, when one is showing; the caller holds Rt().mutex.
void ClearHint(Runtime &rt);
// The one refusal (refusal.cc), which RefuseKey and Beep ask for: decides what the user
// hears and reads, and sounds it on frontEnd (none: nothing sounds). The caller holds no lock.
void Refuse(FrontEnd *frontEnd, Refusal why);

// Whether the control can take the focus.
bool Focusable(const Control &control);
// Moves the focus within a panel and queues the focus events; the caller holds Rt().mutex.
void MoveFocus(Runtime &rt, Panel &panel, int control);
inline int TextLength(const Control &control) { return control.text.Length(); }
// A string control's selection, brought inside its text.
struct Selection {
    int start;
    int length;
};
inline Selection ClampedSelection(const Control &control) {
    const int length = TextLength(control);
    const int start = std::clamp<int>(control.selectionStart, 0, length);
    return {start, std::clamp<int>(control.selectionLength, 0, length - start)};
}
// Stores the selection brought inside the text; the caller holds Rt().mutex.
void ClampSelection(Control &control);

// What the last pin of a control lets go: filled under Rt().mutex, run after it.
struct AfterUnpin {
    std::vector<PinnedRelease> releases;
    bool discardControl = false;
    bool discardPanel = false;

    bool LetsGo() const { return !releases.empty() || discardControl || discardPanel; }
};
// Pins the calling thread holds, on any control. Pins given back by another thread than the
// one that took them leave it at most too high, which only makes the thread defer a discard
// that it could have waited for.
extern constinit thread_local int threadPins;
inline void NoteThreadPin() { ++threadPins; }
inline void NoteThreadUnpin() { threadPins -= threadPins > 0 ? 1 : 0; }
inline bool ThreadPinsAny() { return threadPins > 0; }
// Whether the calling thread runs a control's or a timer's callback now.
bool InsideCallback();
// Pins a control found under the lock.
inline void PinLocked(Panel &panel, Control &control) {
    ++control.busy;
    ++panel.busy;
    NoteThreadPin();
}
// Gives back one pin of a control found under the lock (either may be gone); a control or
// panel whose discard waited for it goes now.
void UnpinLocked(Runtime &rt, Panel *panel, Control *control, AfterUnpin &after);
// Runs the discards deferred to the loop's thread; called by it outside every callback.
void RunDeferredDiscards();
// Runs what UnpinLocked collected, with no lock held; most unpins let go of nothing.
void RunReleasesAndDiscards(int panel, int control, AfterUnpin &after);
inline void RunAfterUnpin(int panel, int control, AfterUnpin &after) {
    if (after.LetsGo()) {
        RunReleasesAndDiscards(panel, control, after);
    }
}
// True once a terminating signal has arrived.
bool TerminationRequestedNow();

// Adds a control or a panel built in full; the caller holds Rt().mutex. Return the id / handle.
int AddControl(Panel &panel, std::unique_ptr<Control> control);
int AddPanel(Runtime &rt, std::unique_ptr<Panel> panel);

// ---------------------------------------------------------------------------
// [SECTION] Timers (timers.cc)
// ---------------------------------------------------------------------------

// Fires, each once, the timers due now that were started before this call; those their
// callbacks start wait for the next call. Returns the number fired.
int FireDueTimers();
// The deadline of the timer due first, if any.
Deadline NextTimerDeadline();
// Calls a timer's callback as a control's callback is called: the events that operations
// queue meanwhile are delivered once it has returned (delivery.cc).
void CallTimer(TimerCallbackPtr callback, void *callbackData);

// The clock the test driver put in the place of the real one, if any: its time since the
// clock's epoch, moved only by the test driver and the headless front end.
extern std::atomic<bool> fakeClock;
extern std::atomic<Clock::rep> fakeClockTicks;
// Moves the fake clock forward to at (never back).
void AdvanceFakeClockTo(Clock::time_point at);

// The front end chosen by the test driver, if any; see testdriver.h.
extern std::atomic<bool> forceHeadless;
extern std::atomic<bool> refuseFrontEnd;

}  // namespace uirt::core
