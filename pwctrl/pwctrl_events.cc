// The password control's event handler: keeps the hidden text in step with the
// keys while the field itself only ever receives mask characters.

#include <cstring>

#include "pwctrl.h"
#include "pwctrl_record.h"
#include "userint.h"

namespace {

// Edits the password for one keypress and rewrites the key the field will process;
// returns 1 to swallow the key. start and wholeSelected describe the field after the
// caret correction.
int HandleKey(PasswordCtrlData *record, int keyCode, int *keyToProcess, int start,
              int wholeSelected) {
    const int virtualKey = keyCode & VAL_VKEY_MASK;
    const int character = keyCode & VAL_ASCII_KEY_MASK;
    // Every write below stays inside the stored text, whatever the field reports.
    const int stored = static_cast<int>(strnlen(record->password, sizeof record->password - 1));
    int result = 0;

    if (keyCode & VAL_CTRL_MODIFIER) {
        result = 1;  // no clipboard or other shortcut reaches the field
    } else if (virtualKey == VAL_BACKSPACE_VKEY) {
        if (wholeSelected) {
            CutPassword(record, 0);
        } else if (start > 0 && start - 1 < stored) {
            CutPassword(record, static_cast<size_t>(start - 1));
        }
    } else if (virtualKey == VAL_FWD_DELETE_VKEY || virtualKey == VAL_UP_ARROW_VKEY ||
               virtualKey == VAL_DOWN_ARROW_VKEY || virtualKey == VAL_LEFT_ARROW_VKEY ||
               virtualKey == VAL_INSERT_VKEY || virtualKey == VAL_HOME_VKEY) {
        result = 1;
    } else if (virtualKey == VAL_RIGHT_ARROW_VKEY || virtualKey == VAL_END_VKEY) {
        // On a whole-text selection the field's own handling ends it with the caret at the end.
        result = wholeSelected ? 0 : 1;
    } else if (virtualKey != 0 || character == 0) {
        result = 0;
    } else if (start >= record->maxPasswordLength ||
               (!wholeSelected && stored >= record->maxPasswordLength)) {
        // The stored text bounds the password as well as the caret does: the field may
        // lag one mask behind a set from another thread. Refused through the run time,
        // and swallowed, so that the field's own maximum does not refuse it a second time.
        Beep();
        result = 1;
    } else {
        if (wholeSelected) {
            CutPassword(record, 0);
        }
        AppendChar(record->password, sizeof record->password, keyCode);
        if (keyToProcess) {
            *keyToProcess = static_cast<unsigned char>(record->maskCharacter);
        }
    }
    return result;
}

}  // namespace

int PasswordCtrl_Callback(int panel, int control, int event, void *callbackData,
                          intptr_t eventData1, intptr_t eventData2) {
    PasswordCtrlData *record = static_cast<PasswordCtrlData *>(callbackData);
    int result = 0;
    int lockHeld = 0;
    int start = 0;
    int selected = 0;
    int length = 0;
    int wholeSelected = 0;

    // A record whose removal has begun, here or on another thread, passes the event on untouched.
    if (LockPasswordCtrlData(record) < 0) {
        goto out;
    }
    lockHeld = 1;

    if (GetCtrlAttribute(panel, control, ATTR_SELECTION_START, &start) < 0 ||
        GetCtrlAttribute(panel, control, ATTR_SELECTION_LENGTH, &selected) < 0 ||
        GetCtrlAttribute(panel, control, ATTR_TEXT_LENGTH, &length) < 0) {
        // Without the field's state, act as if the caret stood behind the stored text.
        length = static_cast<int>(strnlen(record->password, sizeof record->password - 1));
        start = length;
        selected = 0;
    }
    wholeSelected = length > 0 && selected == length;
    if (start != length && !wholeSelected) {
        start = length;
        selected = 0;
        SetCtrlAttribute(panel, control, ATTR_SELECTION_START, length);
        SetCtrlAttribute(panel, control, ATTR_SELECTION_LENGTH, 0);
    }

    switch (event) {
    case EVENT_DISCARD: DetachPasswordCtrlData(record, &lockHeld); break;
    case EVENT_LEFT_CLICK:
    case EVENT_LEFT_DOUBLE_CLICK:
        SetActivePanel(panel);
        SetActiveCtrl(panel, control);
        result = 1;
        break;
    case EVENT_KEYPRESS:
        result = HandleKey(record, static_cast<int>(eventData1),
                           reinterpret_cast<int *>(eventData2), start, wholeSelected);
        break;
    default: break;
    }

    if (lockHeld) {
        ReleaseThreadLock(record->lockHandle);
    }
out:
    return result;
}
