// How an event travels: input from a front end reaches its control, the control's callback
// runs with no lock held, the standard processing applies what the callback let through,
// and the events queued on the way are delivered once no callback runs. An event looks its
// control up once, when it begins, and carries it to its end.
//
// Index of this file
// [SECTION] The event a thread delivers
// [SECTION] Focus and Tab
// [SECTION] Standard processing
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
// The thread delivers the queued events (rt.draining is its).
thread_local bool drainingHere = false;

}  // namespace

bool InsideCallback() { return callbackDepth > 0; }

constinit thread_local DeliveredEvent deliveredEvent;

// ---------------------------------------------------------------------------
// [SECTION] Focus and Tab
// ---------------------------------------------------------------------------

bool Focusable(const Control &control) {
    return control.visible &&
           (control.style == CTRL_STRING || control.style == CTRL_COMMAND_BUTTON);
}

void MoveFocus(Runtime &rt, Panel &panel, int control) {
    if (panel.activeControl == control) {
        return;
    }
    if (FindControl(&panel, panel.activeControl) != nullptr) {
        rt.pending.Push({panel.handle, panel.activeControl, EVENT_LOST_FOCUS, 0, 0});
    }
    panel.activeControl = control;
    if (control != 0) {
        rt.pending.Push({panel.handle, control, EVENT_GOT_FOCUS, 0, 0});
    }
    Touch(rt);
}

namespace {

// Tab and Shift+Tab: the next focusable control in panel order, wrapping around.
void TabFocus(Runtime &rt, Panel &panel, bool backwards) {
    const auto &controls = panel.controls;
    const int count = static_cast<int>(controls.size());
    int current = -1;
    for (int i = 0; i < count; ++i) {
        if (controls[i]->id == panel.activeControl) {
            current = i;
        }
    }
    for (int step = 1; step <= count; ++step) {
        int index = backwards ? (current - step + 2 * count) % count : (current + step) % count;
        if (current < 0 && !backwards) {
            index = step - 1;
        }
        Control &next = *controls[index];
        if (Focusable(next)) {
            MoveFocus(rt, panel, next.id);
            // As in most toolkits: the next key replaces what the field holds, and one
            // Backspace empties it.
            if (next.style == CTRL_STRING) {
                next.selectionStart = 0;
                next.selectionLength = TextLength(next);
            }
            return;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Standard processing
// ---------------------------------------------------------------------------

void ClampSelection(Control &control) {
    const Selection selection = ClampedSelection(control);
    control.selectionStart = selection.start;
    control.selectionLength = selection.length;
}

namespace {

// The standard processing of a key that the callbacks let through. Returns true when
// the key must be refused (a full field), which the caller then asks of the refusal. The
// caller holds the lock.
bool ProcessStringKey(Runtime &rt, Panel &panel, Control &control, int key) {
    const int virtualKey = key & VAL_VKEY_MASK;
    const char character = static_cast<char>(key & VAL_ASCII_KEY_MASK);
    const bool commandModifier = (key & (VAL_CTRL_MODIFIER | VAL_ALT_MODIFIER)) != 0;
    const int length = TextLength(control);
    const Selection clamped = ClampedSelection(control);
    int caret = clamped.start;
    int selected = clamped.length;
    // Takes out the selected text; the caret stays where the selection began.
    auto deleteSelection = [&] {
        if (selected == 0) {
            return false;
        }
        control.text.Erase(caret, selected);
        selected = 0;
        return true;
    };
    bool changed = false;

    switch (virtualKey) {
    case 0:
        if (character == '\0' || commandModifier) {
            break;
        }
        if (control.maxEntryLength >= 0 && length - selected + 1 > control.maxEntryLength) {
            return true;
        }
        deleteSelection();
        control.text.Insert(caret, character);
        ++caret;
        changed = true;
        break;
    case VAL_BACKSPACE_VKEY:
        if (deleteSelection()) {
            changed = true;
        } else if (caret > 0) {
            control.text.Erase(caret - 1, 1);
            --caret;
            changed = true;
        }
        break;
    case VAL_FWD_DELETE_VKEY:
        if (deleteSelection()) {
            changed = true;
        } else if (caret < length) {
            control.text.Erase(caret, 1);
            changed = true;
        }
        break;
    case VAL_LEFT_ARROW_VKEY:
        caret = selected > 0 ? caret : std::max(0, caret - 1);
        selected = 0;
        break;
    case VAL_RIGHT_ARROW_VKEY:
        caret = selected > 0 ? caret + selected : std::min(length, caret + 1);
        selected = 0;
        break;
    case VAL_HOME_VKEY:
        caret = 0;
        selected = 0;
        break;
    case VAL_END_VKEY:
        caret = length;
        selected = 0;
        break;
    case VAL_TAB_VKEY: TabFocus(rt, panel, (key & VAL_SHIFT_MODIFIER) != 0); break;
    case VAL_ENTER_VKEY: rt.pending.Push({panel.handle, control.id, EVENT_COMMIT, 0, 0}); break;
    default: break;
    }
    if (virtualKey != VAL_TAB_VKEY) {
        control.selectionStart = caret;
        control.selectionLength = selected;
    }
    if (changed) {
        rt.pending.Push({panel.handle, control.id, EVENT_VAL_CHANGED, 0, 0});
    }
    Touch(rt);
    return false;
}

void ProcessButtonKey(Runtime &rt, Panel &panel, Control &control, int key) {
    const int virtualKey = key & VAL_VKEY_MASK;
    const bool space = virtualKey == 0 && (key & VAL_ASCII_KEY_MASK) == ' ' &&
                       (key & (VAL_CTRL_MODIFIER | VAL_ALT_MODIFIER)) == 0;
    if (virtualKey == VAL_ENTER_VKEY || space) {
        rt.pending.Push({panel.handle, control.id, EVENT_COMMIT, 0, 0});
    } else if (virtualKey == VAL_TAB_VKEY) {
        TabFocus(rt, panel, (key & VAL_SHIFT_MODIFIER) != 0);
    }
}

}  // namespace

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

// Starts an event on a control of panel p (either may be missing), the caller holding the
// lock: 0, or the code of what is missing. A control being discarded gets nothing but
// EVENT_DISCARD.
int Begin(Panel *p, int panel, int control, int event, Delivery &d) {
    Control *c = FindControl(p, control);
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
        PinLocked(*p, *c);
    }
    return 0;
}

// Calls the callback, if any, with the lock released, and takes the lock back.
int Call(std::unique_lock<std::mutex> &lock, const Delivery &d, intptr_t eventData1,
         intptr_t eventData2) {
    if (d.callback == nullptr) {
        return 0;
    }
    lock.unlock();
    const DeliveredEvent outer = deliveredEvent;
    deliveredEvent = {d.panel, d.control, d.p, d.c, d.event};
    ++callbackDepth;
    const int result =
        d.callback(d.panel, d.control, d.event, d.callbackData, eventData1, eventData2);
    --callbackDepth;
    deliveredEvent = outer;
    lock.lock();
    return result;
}

// Whether the standard processing still applies once the callback has returned: not to a
// control whose discard has begun, nor to one whose discard, asked for meanwhile, starts
// as this event's pin goes.
bool StillTakesInput(const Delivery &d) {
    if (d.c->discarding) {
        return false;
    }
    const bool lastPin = d.callback != nullptr;
    return !(lastPin && d.c->busy == 1 && d.c->discardRequested) &&
           !(lastPin && d.p->busy == 1 && d.p->discardRequested);
}

// Gives back the event's pin, the caller holding the lock; what the last pin lets go
// goes to after.
void Unpin(Runtime &rt, const Delivery &d, AfterUnpin &after) {
    if (d.callback != nullptr) {
        UnpinLocked(rt, d.p, d.c, after);
    }
}

}  // namespace

int InvokeCallback(int panel, int control, int event, intptr_t eventData1, intptr_t eventData2) {
    Runtime &rt = Rt();
    std::unique_lock lock(rt.mutex);
    Delivery d;
    if (Begin(FindPanel(rt, panel), panel, control, event, d) != 0) {
        return 0;
    }
    const int result = Call(lock, d, eventData1, eventData2);
    AfterUnpin after;
    Unpin(rt, d, after);
    lock.unlock();
    RunAfterUnpin(panel, control, after);
    return result;
}

namespace {

// A discard deferred to the last pin belongs to the loop's thread, where events are
// delivered: handed to it, when it runs on another thread, with a wake-up. False when no
// loop runs elsewhere (or no memory is left to hand it on): the caller runs it itself.
bool HandToLoop(int panel, int control) {
    Runtime &rt = Rt();
    {
        std::lock_guard guard(rt.mutex);
        if (rt.loopDepth == 0 || rt.loopThread == std::this_thread::get_id()) {
            return false;
        }
        try {
            rt.deferredDiscards.push_back({panel, control});
        } catch (const std::bad_alloc &) {
            return false;
        }
    }
    if (rt.frontEnd != nullptr) {
        rt.frontEnd->Wake();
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
    Runtime &rt = Rt();
    std::vector<DeferredDiscard> due;
    {
        std::lock_guard guard(rt.mutex);
        if (rt.deferredDiscards.empty()) {
            return;
        }
        due.swap(rt.deferredDiscards);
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

// The ring's size is a power of two, so that a position wraps with a mask, not a division.
void EventQueue::Push(const PendingEvent &event) {
    if (count_ == ring_.size()) {
        std::vector<PendingEvent> larger(ring_.size() * 2);
        for (size_t i = 0; i < count_; ++i) {
            larger[i] = ring_[(head_ + i) & (ring_.size() - 1)];
        }
        ring_.swap(larger);
        head_ = 0;
    }
    ring_[(head_ + count_) & (ring_.size() - 1)] = event;
    ++count_;
}

bool EventQueue::Pop(PendingEvent &event) {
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
// or another thread delivers them. Called with the lock held; returns with it released.
void DrainLocked(std::unique_lock<std::mutex> &lock, Runtime &rt) {
    if (callbackDepth != 0 || rt.draining) {
        lock.unlock();
        return;
    }
    rt.draining = true;
    drainingHere = true;
    PendingEvent event;
    while (rt.pending.Pop(event)) {
        Delivery d;
        if (Begin(FindPanel(rt, event.panel), event.panel, event.control, event.event, d) != 0) {
            continue;
        }
        Call(lock, d, event.eventData1, event.eventData2);
        AfterUnpin after;
        Unpin(rt, d, after);
        if (after.LetsGo()) {
            lock.unlock();
            RunReleasesAndDiscards(d.panel, d.control, after);
            lock.lock();
        }
    }
    rt.draining = false;
    drainingHere = false;
    lock.unlock();
}

// Ends an event whose callback and standard processing are done, the caller holding the
// lock: gives back its pin, runs what that lets go, refuses the key that the standard
// processing refused, and delivers the events queued meanwhile. An input that nothing
// refused, the callback neither, is taken: it clears the hint. Returns with the lock released.
void End(std::unique_lock<std::mutex> &lock, Runtime &rt, const Delivery &d, bool refused) {
    if (!refused && beepsOnThisThread == d.refusalsBefore) {
        ClearHint(rt);
    }
    AfterUnpin after;
    Unpin(rt, d, after);
    if (after.LetsGo() || refused) {
        lock.unlock();
        RunAfterUnpin(d.panel, d.control, after);
        if (refused) {
            Refuse(rt.frontEnd, Refusal::Other);
        }
        lock.lock();
    }
    DrainLocked(lock, rt);
}

}  // namespace

void DrainPendingEvents() {
    Runtime &rt = Rt();
    std::unique_lock lock(rt.mutex);
    DrainLocked(lock, rt);
}

LoopScope::LoopScope() : outerDepth_(callbackDepth), outerDraining_(drainingHere) {
    Runtime &rt = Rt();
    std::lock_guard guard(rt.mutex);
    if (rt.loopDepth++ == 0) {
        rt.loopThread = std::this_thread::get_id();
    }
    if (outerDepth_ == 0) {
        return;
    }
    // A loop run from inside a callback delivers what its own input causes; what was
    // queued before it waits, as the re-entry rule says, until that callback returns.
    std::swap(held_, rt.pending);
    callbackDepth = 0;
    if (drainingHere) {
        rt.draining = false;
        drainingHere = false;
    }
}

LoopScope::~LoopScope() {
    Runtime &rt = Rt();
    std::lock_guard guard(rt.mutex);
    --rt.loopDepth;
    if (outerDepth_ == 0) {
        return;
    }
    // The held events go first, then whatever the loop's last callback queued.
    PendingEvent event;
    while (rt.pending.Pop(event)) {
        held_.Push(event);
    }
    std::swap(held_, rt.pending);
    callbackDepth = outerDepth_;
    if (outerDraining_) {
        rt.draining = true;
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
// callback returned.

int KeyTo(std::unique_lock<std::mutex> &lock, Runtime &rt, const Delivery &d, int keyCode) {
    int key = keyCode;
    const int result = Call(lock, d, keyCode, reinterpret_cast<intptr_t>(&key));
    bool refused = false;
    if (result == 0 && StillTakesInput(d)) {
        if (d.c->style == CTRL_STRING) {
            refused = ProcessStringKey(rt, *d.p, *d.c, key);
        } else if (d.c->style == CTRL_COMMAND_BUTTON) {
            ProcessButtonKey(rt, *d.p, *d.c, key);
        }
    }
    End(lock, rt, d, refused);
    return result;
}

int ClickTo(std::unique_lock<std::mutex> &lock, Runtime &rt, const Delivery &d, int position) {
    const int result = Call(lock, d, 0, position);
    if (result == 0 && d.event != EVENT_RIGHT_CLICK && StillTakesInput(d)) {
        Control &c = *d.c;
        rt.activePanel = d.panel;
        if (Focusable(c)) {
            MoveFocus(rt, *d.p, d.control);
        }
        if (c.style == CTRL_STRING) {
            const int length = TextLength(c);
            const bool all = d.event == EVENT_LEFT_DOUBLE_CLICK;
            c.selectionStart = all ? 0 : std::clamp(position, 0, length);
            c.selectionLength = all ? length : 0;
        } else if (c.style == CTRL_COMMAND_BUTTON && d.event == EVENT_LEFT_CLICK) {
            rt.pending.Push({d.panel, d.control, EVENT_COMMIT, 0, 0});
        }
        Touch(rt);
    }
    End(lock, rt, d, false);
    return result;
}

// Begins an event on a control given by its handles and hands it to deliver(lock, rt, d);
// the code of what is missing when it cannot begin.
template <typename Deliver>
int DeliverByHandles(int panel, int control, int event, Deliver deliver) {
    Runtime &rt = Rt();
    std::unique_lock lock(rt.mutex);
    Delivery d;
    const int missing = Begin(FindPanel(rt, panel), panel, control, event, d);
    if (missing != 0) {
        lock.unlock();
        return ReportError(missing);
    }
    return deliver(lock, rt, d);
}

}  // namespace

int DeliverKey(int panel, int control, int keyCode) {
    return DeliverByHandles(panel, control, EVENT_KEYPRESS,
                            [keyCode](std::unique_lock<std::mutex> &lock, Runtime &rt,
                                      Delivery &d) { return KeyTo(lock, rt, d, keyCode); });
}

int DeliverClick(int panel, int control, int event, int position) {
    return DeliverByHandles(panel, control, event,
                            [position](std::unique_lock<std::mutex> &lock, Runtime &rt,
                                       Delivery &d) { return ClickTo(lock, rt, d, position); });
}

int DeliverCommit(int panel, int control) {
    return DeliverByHandles(panel, control, EVENT_COMMIT,
                            [](std::unique_lock<std::mutex> &lock, Runtime &rt, Delivery &d) {
                                const int result = Call(lock, d, 0, 0);
                                End(lock, rt, d, false);
                                return result;
                            });
}

// ---------------------------------------------------------------------------
// [SECTION] Pastes
// ---------------------------------------------------------------------------

namespace {

// Why a control cannot take every byte of a paste as a typed key, if it cannot; the caller
// holds the lock.
std::optional<Refusal> PasteRefused(const Control &c, std::span<const char> bytes) {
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
    Runtime &rt = Rt();
    std::unique_lock lock(rt.mutex);
    const int panel = input.panel != 0 ? input.panel : rt.activePanel;
    Panel *p = FindPanel(rt, panel);
    if (p == nullptr || !p->visible || input.paste.empty()) {
        return;
    }
    const int control = input.control != 0 ? input.control : p->activeControl;
    const Control *c = FindControl(p, control);
    const std::optional<Refusal> refused =
        c != nullptr ? PasteRefused(*c, input.paste) : Refusal::Other;
    lock.unlock();
    if (refused) {
        Refuse(rt.frontEnd, *refused);
        return;
    }
    const unsigned beepsBefore = beepsOnThisThread;
    for (const char byte : input.paste) {
        lock.lock();
        Delivery d;
        if (Begin(FindPanel(rt, panel), panel, control, EVENT_KEYPRESS, d) != 0) {
            return;  // the control is gone
        }
        KeyTo(lock, rt, d, static_cast<unsigned char>(byte));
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
    Runtime &rt = Rt();
    std::unique_lock lock(rt.mutex);
    const int panel = input.panel != 0 ? input.panel : rt.activePanel;
    Panel *p = FindPanel(rt, panel);
    if (p == nullptr || !p->visible) {
        return;
    }
    if (input.kind == InputKind::Close) {
        lock.unlock();
        QuitUserInterface(0);
        return;
    }
    const int control = input.control != 0 ? input.control : p->activeControl;
    Delivery d;
    if (Begin(p, panel, control, EventOf(input.kind), d) != 0) {
        return;
    }
    if (input.kind == InputKind::Key) {
        KeyTo(lock, rt, d, input.keyCode);
    } else {
        ClickTo(lock, rt, d, input.position);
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
