// How an event travels: input from a front end reaches its control, the control's callback
// runs with no lock held, the standard processing (standard_processing.cc) applies what the
// callback let through, and the events queued on the way are delivered once no callback
// runs. An event looks its control up once, when it begins, and carries it to its end.
//
// Index of this file
// [SECTION] The event a thread delivers
// [SECTION] Focus
// [SECTION] Calling a callback
// [SECTION] Queued events
// [SECTION] Keys, clicks and commits
// [SECTION] Pastes
// [SECTION] Input from a front end
#include <string.h>

#include <algorithm>
#include <optional>
#include <span>

#include "core.h"

namespace uirt::core {

// ---------------------------------------------------------------------------
// [SECTION] The event a thread delivers
// ---------------------------------------------------------------------------

namespace {

// How many callbacks the thread is inside of: queued events wait until it is none.
thread_local int callbackDepth = 0;
// The thread delivers the queued events (rt->draining is its).
thread_local bool drainingHere = false;

}  // namespace

bool InsideCallback() { return callbackDepth > 0; }

constinit thread_local DeliveredEvent deliveredEvent;

// ---------------------------------------------------------------------------
// [SECTION] Focus
// ---------------------------------------------------------------------------

bool Focusable(const Control &control) {
    return control.visible &&
           (control.style == CTRL_STRING || control.style == CTRL_COMMAND_BUTTON);
}

bool MoveFocus(const Held &rt, Panel &panel, int control) {
    if (panel.activeControl == control) {
        return true;
    }
    if (!rt->pending.Reserve(2)) {
        return false;
    }
    if (FindControl(rt, &panel, panel.activeControl) != nullptr) {
        rt->pending.Push({panel.handle, panel.activeControl, EVENT_LOST_FOCUS, 0, 0});
    }
    panel.activeControl = control;
    if (control != 0) {
        rt->pending.Push({panel.handle, control, EVENT_GOT_FOCUS, 0, 0});
    }
    Touch(rt);
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Calling a callback
// ---------------------------------------------------------------------------

namespace {

// One event on its way to a control, looked up once when the event begins. While the
// callback runs the control is pinned, so that the panel and control found stay valid
// without a second lookup; a control without a callback is never pinned: the lock is
// then held from the lookup to the end of its standard processing.
struct Delivery {
    int panel = 0;
    int control = 0;
    int event = 0;
    Panel *p = nullptr;
    Control *c = nullptr;
    CtrlCallbackPtr callback = nullptr;
    void *callbackData = nullptr;
    // The thread's refusals when the event began: a callback that refuses its key (Beep)
    // counts one more.
    unsigned refusalsBefore = 0;
};

// Starts an event on a control of panel p (either may be missing): 0, or the code of what is
// missing. A control being discarded gets nothing but EVENT_DISCARD.
int Begin(const Held &rt, Panel *p, int panel, int control, int event, Delivery &d) {
    Control *c = FindControl(rt, p, control);
    if (c == nullptr) {
        return p != nullptr ? UIE_INVALID_CONTROL : UIE_INVALID_PANEL;
    }
    d = Delivery{panel, control, event, p, c};
    d.refusalsBefore = beepsOnThisThread;
    if (!c->discarding || event == EVENT_DISCARD) {
        d.callback = c->callback;
        d.callbackData = c->callbackData;
    }
    if (d.callback != nullptr) {
        PinLocked(rt, *p, *c);
    }
    return 0;
}

// Calls the callback, if any, with the lock released, and takes the lock back.
int Call(Held &rt, const Delivery &d, intptr_t eventData1, intptr_t eventData2) {
    if (d.callback == nullptr) {
        return 0;
    }
    rt.Release();
    const DeliveredEvent outer = deliveredEvent;
    deliveredEvent = {d.panel, d.control, d.p, d.c, d.event};
    ++callbackDepth;
    const int result =
        d.callback(d.panel, d.control, d.event, d.callbackData, eventData1, eventData2);
    --callbackDepth;
    deliveredEvent = outer;
    rt.Retake();
    return result;
}

// Whether the standard processing still applies once the callback has returned: not to a
// control whose discard has begun, nor to one whose discard, asked for meanwhile, starts
// as this event's pin goes.
bool StillTakesInput(const Held &, const Delivery &d) {
    if (d.c->discarding) {
        return false;
    }
    const bool lastPin = d.callback != nullptr;
    return !(lastPin && d.c->busy == 1 && d.c->discardRequested) &&
           !(lastPin && d.p->busy == 1 && d.p->discardRequested);
}

// Gives back the event's pin; what the last pin lets go goes to after.
void Unpin(const Held &rt, const Delivery &d, AfterUnpin &after) {
    if (d.callback != nullptr) {
        UnpinLocked(rt, d.p, d.c, after);
    }
}

}  // namespace

int InvokeCallback(int panel, int control, int event, intptr_t eventData1, intptr_t eventData2) {
    Held rt(Rt());
    Delivery d;
    if (Begin(rt, FindPanel(rt, panel), panel, control, event, d) != 0) {
        return 0;
    }
    const int result = Call(rt, d, eventData1, eventData2);
    AfterUnpin after;
    Unpin(rt, d, after);
    rt.Release();
    RunAfterUnpin(panel, control, after);
    return result;
}

namespace {

// A discard deferred to the last pin belongs to the loop's thread, where events are
// delivered: handed to it, when it runs on another thread, with a wake-up. False when no
// loop runs elsewhere (or no memory is left to hand it on): the caller runs it itself.
bool HandToLoop(int panel, int control) {
    Runtime &runtime = Rt();
    {
        Held rt(runtime);
        if (rt->loopDepth == 0 || rt->loopThread == std::this_thread::get_id()) {
            return false;
        }
        try {
            rt->deferredDiscards.push_back({panel, control});
        } catch (const std::bad_alloc &) {
            return false;
        }
    }
    if (runtime.frontEnd != nullptr) {
        runtime.frontEnd->Wake();
    }
    return true;
}

}  // namespace

// The last pin of a control runs what waited for it: the releases first, then a discard
// asked for while it was pinned.
void RunReleasesAndDiscards(int panel, int control, AfterUnpin &after) {
    for (const PinnedRelease &waiting : after.releases) {
        waiting.release(waiting.data);
    }
    if (after.discardControl && !HandToLoop(panel, control)) {
        DiscardCtrl(panel, control);
    }
    if (after.discardPanel && !HandToLoop(panel, 0)) {
        DiscardPanel(panel);
    }
}

void RunDeferredDiscards() {
    std::vector<DeferredDiscard> due;
    {
        Held rt(Rt());
        if (rt->deferredDiscards.empty()) {
            return;
        }
        due.swap(rt->deferredDiscards);
    }
    for (const DeferredDiscard &discard : due) {
        if (discard.control != 0) {
            DiscardCtrl(discard.panel, discard.control);
        } else {
            DiscardPanel(discard.panel);
        }
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Queued events
// ---------------------------------------------------------------------------

// The ring's size stays a power of two, so that a position wraps with a mask (Push), not a
// division.
bool EventQueue::Grow(size_t needed) noexcept {
    size_t size = std::max<size_t>(ring_.size(), 64);
    while (size < needed) {
        size *= 2;
    }
    std::vector<PendingEvent> larger;
    try {
        larger.resize(size);
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (size_t i = 0; i < count_; ++i) {
        larger[i] = ring_[(head_ + i) & (ring_.size() - 1)];
    }
    ring_.swap(larger);
    head_ = 0;
    return true;
}

bool EventQueue::Pop(PendingEvent &event) noexcept {
    if (count_ == 0) {
        return false;
    }
    event = ring_[head_];
    head_ = (head_ + 1) & (ring_.size() - 1);
    --count_;
    return true;
}

namespace {

// Delivers the queued events, each looked up once, unless the thread is inside a callback
// or another thread delivers them. Returns with the lock released.
void DrainLocked(Held &rt) {
    if (callbackDepth != 0 || rt->draining) {
        rt.Release();
        return;
    }
    rt->draining = true;
    drainingHere = true;
    PendingEvent event;
    while (rt->pending.Pop(event)) {
        Delivery d;
        if (Begin(rt, FindPanel(rt, event.panel), event.panel, event.control, event.event, d) !=
            0) {
            continue;
        }
        Call(rt, d, event.eventData1, event.eventData2);
        AfterUnpin after;
        Unpin(rt, d, after);
        if (after.LetsGo()) {
            rt.Release();
            RunReleasesAndDiscards(d.panel, d.control, after);
            rt.Retake();
        }
    }
    rt->draining = false;
    drainingHere = false;
    rt.Release();
}

// Ends an event whose callback and standard processing are done: gives back its pin, runs what that
// lets go, refuses the key that the standard processing refused, and delivers the events queued
// meanwhile. An input that nothing refused, the callback neither, is taken: it clears the hint.
// Returns with the lock released.
void End(Held &rt, const Delivery &d, bool refused) {
    if (!refused && beepsOnThisThread == d.refusalsBefore) {
        ClearHint(rt);
    }
    AfterUnpin after;
    Unpin(rt, d, after);
    if (after.LetsGo() || refused) {
        FrontEnd *frontEnd = rt->frontEnd;
        rt.Release();
        RunAfterUnpin(d.panel, d.control, after);
        if (refused) {
            Refuse(frontEnd, Refusal::Other);
        }
        rt.Retake();
    }
    DrainLocked(rt);
}

}  // namespace

void DrainPendingEvents() {
    Held rt(Rt());
    DrainLocked(rt);
}

LoopScope::LoopScope() : outerDepth_(callbackDepth), outerDraining_(drainingHere) {
    Held rt(Rt());
    if (rt->loopDepth++ == 0) {
        rt->loopThread = std::this_thread::get_id();
    }
    if (outerDepth_ == 0) {
        return;
    }
    // A loop run from inside a callback delivers what its own input causes; what was
    // queued before it waits, as the re-entry rule says, until that callback returns.
    std::swap(held_, rt->pending);
    callbackDepth = 0;
    if (drainingHere) {
        rt->draining = false;
        drainingHere = false;
    }
}

LoopScope::~LoopScope() {
    Held rt(Rt());
    --rt->loopDepth;
    if (outerDepth_ == 0) {
        return;
    }
    // The held events go first, then whatever the loop's last callback queued; only when
    // memory is too short for both are those lost.
    PendingEvent event;
    while (rt->pending.Pop(event)) {
        held_.Push(event);
    }
    std::swap(held_, rt->pending);
    callbackDepth = outerDepth_;
    if (outerDraining_) {
        rt->draining = true;
        drainingHere = true;
    }
}

void CallTimer(TimerCallbackPtr callback, void *callbackData) {
    ++callbackDepth;
    callback(callbackData);
    --callbackDepth;
    DrainPendingEvents();
}

// ---------------------------------------------------------------------------
// [SECTION] Keys, clicks and commits
// ---------------------------------------------------------------------------

namespace {

// Each of these carries an event begun under the lock to its end, and returns what the
// callback returned, with the lock released.

int KeyTo(Held &rt, const Delivery &d, int keyCode) {
    int key = keyCode;
    const int result = Call(rt, d, keyCode, reinterpret_cast<intptr_t>(&key));
    bool refused = false;
    if (result == 0 && StillTakesInput(rt, d)) {
        if (d.c->style == CTRL_STRING) {
            refused = ProcessStringKey(rt, *d.p, *d.c, key);
        } else if (d.c->style == CTRL_COMMAND_BUTTON) {
            refused = ProcessButtonKey(rt, *d.p, *d.c, key);
        }
    }
    End(rt, d, refused);
    return result;
}

int ClickTo(Held &rt, const Delivery &d, int position) {
    const int result = Call(rt, d, 0, position);
    if (result == 0 && d.event != EVENT_RIGHT_CLICK && StillTakesInput(rt, d)) {
        ProcessClick(rt, *d.p, *d.c, d.event, position);
    }
    End(rt, d, false);
    return result;
}

// Begins an event on a control given by its handles and hands it to deliver(rt, d);
// the code of what is missing when it cannot begin.
template <typename Deliver>
int DeliverByHandles(int panel, int control, int event, Deliver deliver) {
    Held rt(Rt());
    Delivery d;
    const int missing = Begin(rt, FindPanel(rt, panel), panel, control, event, d);
    if (missing != 0) {
        rt.Release();
        return ReportError(missing);
    }
    return deliver(rt, d);
}

}  // namespace

int DeliverKey(int panel, int control, int keyCode) {
    return DeliverByHandles(panel, control, EVENT_KEYPRESS,
                            [keyCode](Held &rt, Delivery &d) { return KeyTo(rt, d, keyCode); });
}

int DeliverClick(int panel, int control, int event, int position) {
    return DeliverByHandles(panel, control, event,
                            [position](Held &rt, Delivery &d) { return ClickTo(rt, d, position); });
}

int DeliverCommit(int panel, int control) {
    return DeliverByHandles(panel, control, EVENT_COMMIT, [](Held &rt, Delivery &d) {
        const int result = Call(rt, d, 0, 0);
        End(rt, d, false);
        return result;
    });
}

// ---------------------------------------------------------------------------
// [SECTION] Pastes
// ---------------------------------------------------------------------------

namespace {

// Why a control cannot take every byte of a paste as a typed key, if it cannot.
std::optional<Refusal> PasteRefused(const Held &, const Control &c, std::span<const char> bytes) {
    bool beyondAscii = false;
    bool unprintable = false;
    for (const char byte : bytes) {
        const unsigned char b = static_cast<unsigned char>(byte);
        beyondAscii = beyondAscii || b >= 0x80;
        unprintable = unprintable || b < 0x20 || b > 0x7e;
    }
    if (beyondAscii) {
        return Refusal::NotAscii;
    }
    if (unprintable || c.style != CTRL_STRING) {
        return Refusal::Other;
    }
    // Only a selection of the whole text is sure to be replaced: a callback may move the
    // caret to the end of the text before it lets a key through (a password control does).
    const int length = TextLength(c);
    const int kept = length > 0 && ClampedSelection(c).length == length ? 0 : length;
    if (c.maxEntryLength >= 0 &&
        static_cast<size_t>(kept) + bytes.size() > static_cast<size_t>(c.maxEntryLength)) {
        return Refusal::Other;
    }
    return std::nullopt;
}

// A paste is typed whole or not at all. The check before its first byte is what makes it
// so: every byte printable ASCII, the control a string control, and room in it for all of
// them. Once it has passed, the bytes go one by one as keys through the control's callbacks
// and standard processing, exactly as typed keys, so that a callback that keeps a record of
// its own (a password control) stays in step with the field. A key that something refuses
// all the same (a callback that beeps) ends the paste there, so one paste beeps once at most.
void DeliverPaste(const InputEvent &input) {
    Held rt(Rt());
    const int panel = input.panel != 0 ? input.panel : rt->activePanel;
    Panel *p = FindPanel(rt, panel);
    if (p == nullptr || !p->visible || input.paste.empty()) {
        return;
    }
    const int control = input.control != 0 ? input.control : p->activeControl;
    const Control *c = FindControl(rt, p, control);
    const std::optional<Refusal> refused =
        c != nullptr ? PasteRefused(rt, *c, input.paste) : Refusal::Other;
    FrontEnd *frontEnd = rt->frontEnd;
    rt.Release();
    if (refused) {
        Refuse(frontEnd, *refused);
        return;
    }
    const unsigned beepsBefore = beepsOnThisThread;
    for (const char byte : input.paste) {
        rt.Retake();
        Delivery d;
        if (Begin(rt, FindPanel(rt, panel), panel, control, EVENT_KEYPRESS, d) != 0) {
            return;  // the control is gone
        }
        KeyTo(rt, d, static_cast<unsigned char>(byte));
        if (beepsOnThisThread != beepsBefore) {
            return;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Input from a front end
// ---------------------------------------------------------------------------

namespace {

int EventOf(InputKind kind) {
    switch (kind) {
    case InputKind::Key: return EVENT_KEYPRESS;
    case InputKind::LeftClick: return EVENT_LEFT_CLICK;
    case InputKind::DoubleClick: return EVENT_LEFT_DOUBLE_CLICK;
    case InputKind::RightClick: return EVENT_RIGHT_CLICK;
    case InputKind::Close:
    case InputKind::Paste: break;
    }
    return EVENT_NONE;
}

}  // namespace

// The input's control is looked up here once and carried through its delivery.
void HandleInput(const InputEvent &input) {
    if (input.kind == InputKind::Paste) {
        DeliverPaste(input);
        explicit_bzero(input.paste.data(), input.paste.size());
        return;
    }
    Held rt(Rt());
    const int panel = input.panel != 0 ? input.panel : rt->activePanel;
    Panel *p = FindPanel(rt, panel);
    if (p == nullptr || !p->visible) {
        return;
    }
    if (input.kind == InputKind::Close) {
        rt.Release();
        QuitUserInterface(0);
        return;
    }
    const int control = input.control != 0 ? input.control : p->activeControl;
    Delivery d;
    if (Begin(rt, p, panel, control, EventOf(input.kind), d) != 0) {
        return;
    }
    if (input.kind == InputKind::Key) {
        KeyTo(rt, d, input.keyCode);
    } else {
        ClickTo(rt, d, input.position);
    }
}

}  // namespace uirt::core

bool uirt::IsTypedOrClicked(InputKind kind) {
    switch (kind) {
    case InputKind::Key:
    case InputKind::LeftClick:
    case InputKind::DoubleClick:
    case InputKind::RightClick:
    case InputKind::Paste: return true;
    case InputKind::Close: break;
    }
    return false;
}
