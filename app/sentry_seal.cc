// Sealed entries: a password field's entry that the program has read, checked or filled,
// or that was already there when its field took the focus, is used whole or replaced
// whole. Left open, a panel would otherwise let anyone edit the last characters of an
// entry that holds the real password and watch the answers change, one character at a
// time. The entry stays exactly as it is until the next edit key: a character then starts
// a new entry, Backspace or Delete empties the field. A callback chained on each field,
// below the pause's key hold and above the password control (sentry_chains.cc), does the
// replacing.
#include "pwctrl.h"
#include "sentry.h"
#include "toolbox.h"

namespace {

// The seal of one password field.
struct Seal {
    int *field;
    int sealed;  // 1 from the seal until the next edit key
};
Seal seals[] = {
    {&passwordCtrlID0, 0},
    {&passwordCtrlID1, 0},
    {&passwordCtrlID2, 0},
    {&passwordCtrlID3, 0},
};

Seal *SealOf(int control) {
    for (Seal &seal : seals) {
        if (*seal.field == control)
            return &seal;
    }
    return nullptr;
}

// The mark beside the repeat field looks at the seals of the new entries.
void SetSealed(Seal *seal, int sealed) {
    seal->sealed = sealed;
    if (*seal->field == passwordCtrlID2 || *seal->field == passwordCtrlID3)
        ShowMatchMark();
}

// Chained on each password field. A field that takes the focus holding text seals it; the
// next character on a sealed entry goes on to an emptied field, and Backspace or Delete
// empties it and goes no further.
int ReplaceSealedEntry(int, int control, int event, void *callbackData, intptr_t eventData1,
                       intptr_t) {
    Seal *seal = static_cast<Seal *>(callbackData);
    const int virtualKey = static_cast<int>(eventData1) & VAL_VKEY_MASK;
    const int character = static_cast<int>(eventData1) & VAL_ASCII_KEY_MASK;
    int length = 0;
    int result = 0;

    if (event == EVENT_GOT_FOCUS) {
        if (GetCtrlAttribute(mainPanelHandle, control, ATTR_TEXT_LENGTH, &length) >= 0 &&
            length > 0 && !seal->sealed)
            SetSealed(seal, 1);
        goto out;
    }
    // A chord with Ctrl or Alt never edits an entry.
    if (event != EVENT_KEYPRESS || !seal->sealed ||
        (eventData1 & (VAL_CTRL_MODIFIER | VAL_ALT_MODIFIER)) != 0)
        goto out;
    if (virtualKey == 0 && character != 0) {
        PasswordCtrl_SetAttribute(mainPanelHandle, control, PWCTRL_ATTR_VALUE, "");
        SetSealed(seal, 0);
    } else if (virtualKey == VAL_BACKSPACE_VKEY || virtualKey == VAL_FWD_DELETE_VKEY) {
        PasswordCtrl_SetAttribute(mainPanelHandle, control, PWCTRL_ATTR_VALUE, "");
        SetSealed(seal, 0);
        result = 1;
    }

out:
    return result;
}

}  // namespace

void SealEntry(int control) {
    Seal *seal = SealOf(control);

    if (seal != nullptr && !seal->sealed)
        SetSealed(seal, 1);
}

int EntryTypedSinceSeal(int control) {
    const Seal *seal = SealOf(control);

    return seal != nullptr && !seal->sealed;
}

int ChainSealedEntry(int field, const char *name) {
    Seal *seal = SealOf(field);

    if (seal == nullptr)
        return UIE_INVALID_CONTROL;
    return ChainCtrlCallback(mainPanelHandle, field, ReplaceSealedEntry, seal, name);
}
