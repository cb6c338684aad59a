// How an event travels: input from a front end reaches its control, the control's callback
// runs with no lock held, the standard processing applies what the callback let through,
// and the events queued on the way are delivered once no callback runs.
#include <algorithm>

#include "core.h"

namespace uirt::core {
namespace {

thread_local int callbackDepth = 0;

}  // namespace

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
        if (Focusable(*controls[index])) {
            MoveFocus(rt, panel, controls[index]->id);
            return;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Standard processing
// ---------------------------------------------------------------------------

void ClampSelection(Control &control) {
    const int length = TextLength(control);
    control.selectionStart = std::clamp(control.selectionStart, 0, length);
    control.selectionLength = std::clamp(control.selectionLength, 0, length - control.selectionStart);
}

namespace {

// Removes the selected text; the caret stays where the selection began.
bool DeleteSelection(Control &control) {
    if (control.selectionLength == 0) {
        return false;
    }
    control.text.erase(control.selectionStart, control.selectionLength);
    control.selectionLength = 0;
    return true;
}

// The standard processing of a key that the callbacks let through. Returns true when
// the key was refused and the beep must sound. The caller holds the lock.
bool ProcessStringKey(Runtime &rt, Panel &panel, Control &control, int key) {
    ClampSelection(control);
    const int virtualKey = key & VAL_VKEY_MASK;
    const char character = static_cast<char>(key & VAL_ASCII_KEY_MASK);
    const bool commandModifier = (key & (VAL_CTRL_MODIFIER | VAL_ALT_MODIFIER)) != 0;
    const int length = TextLength(control);
    int &caret = control.selectionStart;
    bool changed = false;

    switch (virtualKey) {
    case 0:
        if (character == '\0' || commandModifier) {
            break;
        }
        if (control.maxEntryLength >= 0 &&
            length - control.selectionLength + 1 > control.maxEntryLength) {
            return true;
        }
        DeleteSelection(control);
        control.text.insert(control.text.begin() + caret, character);
        ++caret;
        changed = true;
        break;
    case VAL_BACKSPACE_VKEY:
        if (DeleteSelection(control)) {
            changed = true;
        } else if (caret > 0) {
            control.text.erase(caret - 1, 1);
            --caret;
            changed = true;
        }
        break;
    case VAL_FWD_DELETE_VKEY:
        if (DeleteSelection(control)) {
            changed = true;
        } else if (caret < length) {
            control.text.erase(caret, 1);
            changed = true;
        }
        break;
    case VAL_LEFT_ARROW_VKEY:
        caret = control.selectionLength > 0 ? caret : std::max(0, caret - 1);
        control.selectionLength = 0;
        break;
    case VAL_RIGHT_ARROW_VKEY:
        caret = control.selectionLength > 0 ? caret + control.selectionLength
                                            : std::min(length, caret + 1);
        control.selectionLength = 0;
        break;
    case VAL_HOME_VKEY:
        caret = 0;
        control.selectionLength = 0;
        break;
    case VAL_END_VKEY:
        caret = length;
        control.selectionLength = 0;
        break;
    case VAL_TAB_VKEY:
        TabFocus(rt, panel, (key & VAL_SHIFT_MODIFIER) != 0);
        break;
    case VAL_ENTER_VKEY:
        rt.pending.Push({panel.handle, control.id, EVENT_COMMIT, 0, 0});
        break;
    default:
        break;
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

// 0 when the control exists, else the code to give back.
int CheckControl(int panel, int control) {
    Runtime &rt = Rt();
    std::lock_guard guard(rt.mutex);
    Panel *p = FindPanel(rt, panel);
    if (FindControl(p, control) == nullptr) {
        return ReportError(p != nullptr ? UIE_INVALID_CONTROL : UIE_INVALID_PANEL);
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Calling a callback
// ---------------------------------------------------------------------------

// Calls the control's current callback with no lock held. A control being discarded
// gets nothing but EVENT_DISCARD. The control stays pinned while the callback runs, so
// that a discard or release asked for meanwhile waits until it returns.
int InvokeCallback(int panel, int control, int event, intptr_t eventData1, intptr_t eventData2) {
    Runtime &rt = Rt();
    CtrlCallbackPtr callback;
    void *callbackData;
    {
        std::lock_guard guard(rt.mutex);
        Panel *p = FindPanel(rt, panel);
        Control *c = FindControl(p, control);
        if (c == nullptr || (c->discarding && event != EVENT_DISCARD)) {
            return 0;
        }
        callback = c->callback;
        callbackData = c->callbackData;
        if (callback == nullptr) {
            return 0;
        }
        PinLocked(*p, *c);
    }
    ++callbackDepth;
    int result = callback(panel, control, event, callbackData, eventData1, eventData2);
    --callbackDepth;
    AfterUnpin after;
    {
        std::lock_guard guard(rt.mutex);
        Panel *p = FindPanel(rt, panel);
        UnpinLocked(rt, p, FindControl(p, control), after);
    }
    RunAfterUnpin(panel, control, after);
    return result;
}

// The last pin of a control runs what waited for it: the releases first, then a discard
// asked for while it was pinned.
void RunReleasesAndDiscards(int panel, int control, AfterUnpin &after) {
    for (const PinnedRelease &waiting : after.releases) {
        waiting.release(waiting.data);
    }
    if (after.discardControl) {
        DiscardCtrl(panel, control);
    }
    if (after.discardPanel) {
        DiscardPanel(panel);
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Queued events
// ---------------------------------------------------------------------------

void EventQueue::Push(const PendingEvent &event) {
    if (count_ == ring_.size()) {
        std::vector<PendingEvent> larger(ring_.size() * 2);
        for (size_t i = 0; i < count_; ++i) {
            larger[i] = ring_[(head_ + i) % ring_.size()];
        }
        ring_.swap(larger);
        head_ = 0;
    }
    ring_[(head_ + count_) % ring_.size()] = event;
    ++count_;
}

bool EventQueue::Pop(PendingEvent &event) {
    if (count_ == 0) {
        return false;
    }
    event = ring_[head_];
    head_ = (head_ + 1) % ring_.size();
    --count_;
    return true;
}

void DrainPendingEvents() {
    Runtime &rt = Rt();
    if (callbackDepth != 0 || rt.draining.exchange(true)) {
        return;
    }
    for (;;) {
        PendingEvent event;
        {
            std::lock_guard guard(rt.mutex);
            if (!rt.pending.Pop(event)) {
                break;
            }
        }
        InvokeCallback(event.panel, event.control, event.event, event.eventData1,
                       event.eventData2);
    }
    rt.draining = false;
}

// ---------------------------------------------------------------------------
// [SECTION] Keys, clicks and commits
// ---------------------------------------------------------------------------

int DeliverKey(int panel, int control, int keyCode) {
    Runtime &rt = Rt();
    if (const int missing = CheckControl(panel, control)) {
        return missing;
    }
    int key = keyCode;
    const int result = InvokeCallback(panel, control, EVENT_KEYPRESS, keyCode,
                                      reinterpret_cast<intptr_t>(&key));
    bool refused = false;
    if (result == 0) {
        std::lock_guard guard(rt.mutex);
        Panel *p = FindPanel(rt, panel);
        Control *c = FindControl(p, control);
        if (c != nullptr && !c->discarding) {
            if (c->style == CTRL_STRING) {
                refused = ProcessStringKey(rt, *p, *c, key);
            } else if (c->style == CTRL_COMMAND_BUTTON) {
                ProcessButtonKey(rt, *p, *c, key);
            }
        }
    }
    if (refused && rt.frontEnd != nullptr) {
        RefuseKey(*rt.frontEnd);
    }
    DrainPendingEvents();
    return result;
}

int DeliverClick(int panel, int control, int event, int position) {
    Runtime &rt = Rt();
    if (const int missing = CheckControl(panel, control)) {
        return missing;
    }
    const int result = InvokeCallback(panel, control, event, 0, position);
    if (result == 0 && event != EVENT_RIGHT_CLICK) {
        std::lock_guard guard(rt.mutex);
        Panel *p = FindPanel(rt, panel);
        Control *c = FindControl(p, control);
        if (c != nullptr && !c->discarding) {
            rt.activePanel = panel;
            if (Focusable(*c)) {
                MoveFocus(rt, *p, control);
            }
            if (c->style == CTRL_STRING) {
                if (event == EVENT_LEFT_DOUBLE_CLICK) {
                    c->selectionStart = 0;
                    c->selectionLength = TextLength(*c);
                } else {
                    c->selectionStart = std::clamp(position, 0, TextLength(*c));
                    c->selectionLength = 0;
                }
            } else if (c->style == CTRL_COMMAND_BUTTON && event == EVENT_LEFT_CLICK) {
                rt.pending.Push({panel, control, EVENT_COMMIT, 0, 0});
            }
            Touch(rt);
        }
    }
    DrainPendingEvents();
    return result;
}

int DeliverCommit(int panel, int control) {
    if (const int missing = CheckControl(panel, control)) {
        return missing;
    }
    const int result = InvokeCallback(panel, control, EVENT_COMMIT, 0, 0);
    DrainPendingEvents();
    return result;
}

// ---------------------------------------------------------------------------
// [SECTION] Input from a front end
// ---------------------------------------------------------------------------

void HandleInput(const InputEvent &input) {
    Runtime &rt = Rt();
    int panel = input.panel;
    int control = input.control;
    {
        std::lock_guard guard(rt.mutex);
        if (panel == 0) {
            panel = rt.activePanel;
        }
        Panel *p = FindPanel(rt, panel);
        if (p == nullptr || !p->visible) {
            return;
        }
        if (control == 0) {
            control = p->activeControl;
        }
        if (input.kind != InputKind::Close && FindControl(p, control) == nullptr) {
            return;
        }
    }
    switch (input.kind) {
    case InputKind::Key:
        DeliverKey(panel, control, input.keyCode);
        break;
    case InputKind::LeftClick:
        DeliverClick(panel, control, EVENT_LEFT_CLICK, input.position);
        break;
    case InputKind::DoubleClick:
        DeliverClick(panel, control, EVENT_LEFT_DOUBLE_CLICK, input.position);
        break;
    case InputKind::RightClick:
        DeliverClick(panel, control, EVENT_RIGHT_CLICK, input.position);
        break;
    case InputKind::Close:
        QuitUserInterface(0);
        break;
    }
}

}  // namespace uirt::core

namespace uirt {

// A refused key beeps, and nothing else happens to it.
void RefuseKey(FrontEnd &frontEnd) { frontEnd.Beep(); }

}  // namespace uirt
