// The run time's data model: the records of panels and controls, the queued events and
// the timers, the run time that holds them all with its lock, and the steps every part of
// the core takes on them (finding, adding, marking changed, reporting a failure). How an
// event travels through them is delivery.h's. Includes no toolkit header.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "frontend.h"
#include "secure_alloc.h"
#include "userint.h"

namespace uirt::core {

// ---------------------------------------------------------------------------
// [SECTION] Controls and panels
// ---------------------------------------------------------------------------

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
    // Each is false, the text as it was, when the text needs more room than memory gives.
    [[nodiscard]] bool Assign(std::string_view text) noexcept {
        try {
            text_.assign(text.data(), text.size());
        } catch (const std::bad_alloc &) {
            return false;
        }
        length_ = static_cast<int>(text_.size());
        return true;
    }
    [[nodiscard]] bool Insert(int at, char character) noexcept {
        try {
            text_.insert(text_.begin() + at, character);
        } catch (const std::bad_alloc &) {
            return false;
        }
        length_ = static_cast<int>(text_.size());
        return true;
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

// A release waiting for its control's last pin.
struct PinnedRelease {
    void (*release)(void *data);
    void *data;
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

// ---------------------------------------------------------------------------
// [SECTION] Queued events
// ---------------------------------------------------------------------------

struct PendingEvent {
    int panel = 0;
    int control = 0;
    int event = 0;
    intptr_t eventData1 = 0;
    intptr_t eventData2 = 0;
};

// Events waiting for delivery, first in first out. Its storage is kept between uses,
// so that queuing in the keystroke path allocates nothing once it has grown; it is made
// empty, so that making the run time allocates nothing.
class EventQueue {
  public:
    // Makes room for more events to be pushed without allocating; false when memory is
    // short. An operation that queues events makes room for all of them before it changes
    // anything, so that it fails whole or not at all.
    bool Reserve(size_t more) noexcept {
        return count_ + more <= ring_.size() || Grow(count_ + more);
    }
    // Queues an event, in room made before when it must not be lost: false, the event not
    // queued, when there was none and memory is short. Inline: a typed key queues one.
    bool Push(const PendingEvent &event) noexcept {
        if (!Reserve(1)) {
            return false;
        }
        ring_[(head_ + count_) & (ring_.size() - 1)] = event;
        ++count_;
        return true;
    }
    bool Pop(PendingEvent &event) noexcept;
    size_t Count() const { return count_; }
    // Events that can be pushed without allocating.
    size_t Room() const { return ring_.size() - count_; }

  private:
    bool Grow(size_t needed) noexcept;

    std::vector<PendingEvent> ring_;
    size_t head_ = 0;
    size_t count_ = 0;
};

// ---------------------------------------------------------------------------
// [SECTION] Timers
// ---------------------------------------------------------------------------

// A timer that has not fired yet, or whose callback runs now. It stays listed until its
// callback has returned, so that firing it needs no memory.
struct Timer {
    int handle = 0;
    Clock::time_point due;
    TimerCallbackPtr callback = nullptr;
    void *callbackData = nullptr;
    std::thread::id runningOn;  // the thread its callback runs on, once fired
};

// ---------------------------------------------------------------------------
// [SECTION] The run time and its lock
// ---------------------------------------------------------------------------

class Held;

// The whole state of the run time. Created at first use and never destroyed, so
// that exit clean-ups registered after it always find it alive.
struct Runtime {
  private:
    friend class Held;
    std::mutex mutex_;  // guards everything below; never held while a callback runs

  public:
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
    std::condition_variable timerCallbackEnded;  // a running timer's callback has returned
    // The secret-entry field that refused a typed character which is not ASCII, until the
    // next key or click that something takes; 0 when none.
    int hintPanel = 0;
    int hintControl = 0;
    // The hint's text in code page 949 (NotAsciiHint), and the translation it was made from.
    std::string hintText;
    const char *hintSource = nullptr;
    // The POPUP_KIND_* of the message boxes by their titles (SetPopupKind).
    std::map<std::string, int, std::less<>> popupKinds;
};

// The run time, once made; and its making (with the exit teardown's registration).
extern std::atomic<Runtime *> madeRuntime;
Runtime &MakeRuntime();
// The run time, made on first use. Every operation begins here, so the made one costs one load.
inline Runtime &Rt() {
    Runtime *rt = madeRuntime.load(std::memory_order_acquire);
    return rt != nullptr ? *rt : MakeRuntime();
}

// True once a terminating signal has arrived.
bool TerminationRequestedNow();

// The run time's lock, held: what a function that must run under the lock takes, so that
// the compiler checks what a comment used to say. Only locking the run time's mutex makes
// one, and nothing else reaches that mutex. It reads as the run time (rt->panels). A
// function that takes it const keeps the lock throughout; one that takes it mutable may let
// the lock go for a while (a callback never runs under it), and takes it back unless it
// says otherwise.
class Held {
  public:
    explicit Held(Runtime &rt) : rt_(rt), lock_(rt.mutex_) {}
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

    Runtime *operator->() const { return &rt_; }
    Runtime &operator*() const { return rt_; }

    // Lets the lock go, and takes it back.
    void Release() { lock_.unlock(); }
    void Retake() { lock_.lock(); }
    // Waits on cv, the lock let go meanwhile, until done() is true.
    template <typename Done>
    void Wait(std::condition_variable &cv, Done done) {
        cv.wait(lock_, done);
    }

  private:
    Runtime &rt_;
    std::unique_lock<std::mutex> lock_;
};

// ---------------------------------------------------------------------------
// [SECTION] Steps on the model
// ---------------------------------------------------------------------------

// Looks up a panel or control.
Panel *FindPanel(const Held &rt, int panel);
Control *FindControl(const Held &, Panel *panel, int control);

// Marks the model changed, so front ends redraw.
inline void Touch(Runtime &rt) { rt.generation.fetch_add(1, std::memory_order_relaxed); }
inline void Touch(const Held &rt) { Touch(*rt); }

// Adds a control or a panel built in full. Return the id / handle, or UIE_OUT_OF_MEMORY
// with nothing added.
int AddControl(const Held &, Panel &panel, std::unique_ptr<Control> control);
int AddPanel(const Held &rt, std::unique_ptr<Panel> panel);

// Makes room in v for total elements, growing it as push_back would; false when memory is
// short. An operation makes room first, so that what it then adds cannot fail half-way.
template <typename T>
bool MakeRoom(std::vector<T> &v, size_t total) noexcept {
    if (total <= v.capacity()) {
        return true;
    }
    try {
        v.reserve(std::max(total, 2 * v.capacity()));
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Failures (errors.cc)
// ---------------------------------------------------------------------------

// Records a failing result and, when asked to, stops an attached debugger; returns code.
int ReportError(int code);

// An error text kept for a caller to read later. Setting it never fails: a text that memory
// cannot hold reads "out of memory".
class ErrorText {
  public:
    // The text becomes the parts, one after the other.
    void Set(std::initializer_list<std::string_view> parts) noexcept;
    void Clear() noexcept { Set({}); }
    const char *CStr() const noexcept;

  private:
    std::string text_;
    bool outOfMemory_ = false;
};

}  // namespace uirt::core
