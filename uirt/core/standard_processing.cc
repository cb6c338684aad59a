// Standard processing: what a control does with the key or click that its callbacks let
// through, the key as they left it. It runs under the run time's lock once the callbacks
// have returned, on a control that still takes input (delivery.cc decides that and sounds a
// refusal). Each input makes room first for every event it may queue, so that it is taken
// whole or refused.
#include <algorithm>

#include "core.h"

namespace uirt::core {

namespace {

// Room for the events that one key's standard processing may queue: a commit, a change,
// or the two of a focus moved by Tab; a click's, the focus moved and a commit.
constexpr size_t kEventsOfAKey = 2;
constexpr size_t kEventsOfAClick = 3;

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Selection and focus
// ---------------------------------------------------------------------------

void ClampSelection(const Held &, Control &control) {
    const Selection selection = ClampedSelection(control);
    control.selectionStart = selection.start;
    control.selectionLength = selection.length;
}

namespace {

// Tab and Shift+Tab: the next focusable control in panel order, wrapping around. The
// caller has made room for the focus events.
void TabFocus(const Held &rt, Panel &panel, bool backwards) {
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
// [SECTION] Keys
// ---------------------------------------------------------------------------

bool ProcessStringKey(const Held &rt, Panel &panel, Control &control, int key) {
    if (!rt->pending.Reserve(kEventsOfAKey)) {
        return true;
    }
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
        // Only a key that lengthens the text can need more room, and such a key took nothing
        // out before.
        if (!control.text.Insert(caret, character)) {
            return true;
        }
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
    case VAL_ENTER_VKEY: rt->pending.Push({panel.handle, control.id, EVENT_COMMIT, 0, 0}); break;
    default: break;
    }
    if (virtualKey != VAL_TAB_VKEY) {
        control.selectionStart = caret;
        control.selectionLength = selected;
    }
    if (changed) {
        rt->pending.Push({panel.handle, control.id, EVENT_VAL_CHANGED, 0, 0});
    }
    Touch(rt);
    return false;
}

bool ProcessButtonKey(const Held &rt, Panel &panel, Control &control, int key) {
    if (!rt->pending.Reserve(kEventsOfAKey)) {
        return true;
    }
    const int virtualKey = key & VAL_VKEY_MASK;
    const bool space = virtualKey == 0 && (key & VAL_ASCII_KEY_MASK) == ' ' &&
                       (key & (VAL_CTRL_MODIFIER | VAL_ALT_MODIFIER)) == 0;
    if (virtualKey == VAL_ENTER_VKEY || space) {
        rt->pending.Push({panel.handle, control.id, EVENT_COMMIT, 0, 0});
    } else if (virtualKey == VAL_TAB_VKEY) {
        TabFocus(rt, panel, (key & VAL_SHIFT_MODIFIER) != 0);
    }
    return false;
}

// ---------------------------------------------------------------------------
// [SECTION] Clicks
// ---------------------------------------------------------------------------

void ProcessClick(const Held &rt, Panel &panel, Control &control, int event, int position) {
    if (!rt->pending.Reserve(kEventsOfAClick)) {
        return;
    }
    rt->activePanel = panel.handle;
    if (Focusable(control)) {
        MoveFocus(rt, panel, control.id);
    }
    if (control.style == CTRL_STRING) {
        const int length = TextLength(control);
        const bool all = event == EVENT_LEFT_DOUBLE_CLICK;
        control.selectionStart = all ? 0 : std::clamp(position, 0, length);
        control.selectionLength = all ? length : 0;
    } else if (control.style == CTRL_COMMAND_BUTTON && event == EVENT_LEFT_CLICK) {
        rt->pending.Push({panel.handle, control.id, EVENT_COMMIT, 0, 0});
    }
    Touch(rt);
}

}  // namespace uirt::core
