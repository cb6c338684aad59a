// How an event travels, and what it changes on its way: delivery to a control's callback,
// refusals, focus and selection, the standard processing, pins, and timers, each section
// naming the file that does it. Works on the model of model.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend.h"
#include "model.h"
#include "userint.h"

namespace uirt::core {

// ---------------------------------------------------------------------------
// [SECTION] Delivery (delivery.cc)
// ---------------------------------------------------------------------------

// The core calls a control's callback and knows nothing of chains: a chain's dispatcher is
// simply the callback that the control carries.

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
// Whether the calling thread runs a control's or a timer's callback now.
bool InsideCallback();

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

// ---------------------------------------------------------------------------
// [SECTION] Refusals and the hint (refusal.cc)
// ---------------------------------------------------------------------------

// What a secret-entry field says when it refused a typed character that is not ASCII
// (check the Hangul/English key), in the user's language and in code page 949 as the
// core's texts are: converted when the translation is new to the run time, so that a
// drawing only copies it.
const std::string &NotAsciiHint(const Held &rt);
// Takes the refused-character hint away, when one is showing. Inline: every key that is
// taken asks it.
inline void ClearHint(const Held &rt) {
    if (rt->hintControl != 0) {
        rt->hintPanel = 0;
        rt->hintControl = 0;
        Touch(rt);
    }
}
// The one refusal, which RefuseKey and Beep ask for: decides what the user hears and reads,
// and sounds it on frontEnd (none: nothing sounds). The caller holds no lock.
void Refuse(FrontEnd *frontEnd, Refusal why);

// ---------------------------------------------------------------------------
// [SECTION] Focus and selection (delivery.cc, standard_processing.cc)
// ---------------------------------------------------------------------------

// Whether the control can take the focus.
bool Focusable(const Control &control);
// Moves the focus within a panel and queues the focus events; false, nothing changed, when
// memory is too short to queue them.
bool MoveFocus(const Held &rt, Panel &panel, int control);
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
// Stores the selection brought inside the text.
void ClampSelection(const Held &, Control &control);

// ---------------------------------------------------------------------------
// [SECTION] Standard processing (standard_processing.cc)
// ---------------------------------------------------------------------------

// What a control does with what its callbacks let through.
// A string control's key: edits the text, moves the caret or the selection, commits on
// Enter, moves the focus on Tab; true when it is refused (a full field, or memory too short).
bool ProcessStringKey(const Held &rt, Panel &panel, Control &control, int key);
// A command button's key: Enter and Space commit, Tab moves the focus; true when it is
// refused (memory too short for its events).
bool ProcessButtonKey(const Held &rt, Panel &panel, Control &control, int key);
// A left or double click: its panel becomes the active one and the control takes the focus,
// a string control's caret goes to position (a double click selects the whole text), and a
// left click presses a button. Does nothing when memory is too short for its events.
void ProcessClick(const Held &rt, Panel &panel, Control &control, int event, int position);

// ---------------------------------------------------------------------------
// [SECTION] Pins (panels.cc, delivery.cc)
// ---------------------------------------------------------------------------

// What the last pin of a control lets go: filled under the lock, run after it.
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
// Pins a control.
inline void PinLocked(const Held &, Panel &panel, Control &control) {
    ++control.busy;
    ++panel.busy;
    NoteThreadPin();
}
// Gives back one pin of a control (either it or its panel may be gone); a control or panel
// whose discard waited for it goes now.
void UnpinLocked(const Held &rt, Panel *panel, Control *control, AfterUnpin &after);
// Runs the discards deferred to the loop's thread; called by it outside every callback.
void RunDeferredDiscards();
// Runs what UnpinLocked collected, with no lock held; most unpins let go of nothing.
void RunReleasesAndDiscards(int panel, int control, AfterUnpin &after);
inline void RunAfterUnpin(int panel, int control, AfterUnpin &after) {
    if (after.LetsGo()) {
        RunReleasesAndDiscards(panel, control, after);
    }
}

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

}  // namespace uirt::core
