// The change form's own behaviour beside the commands, which stay as they are: Enter in the
// current and new password fields moves on to the next field, and a mark beside the repeat
// field says whether the two new entries agree. Both are callbacks chained on the fields
// above the password control and below the pause's guard (sentry_chains.cc), so that a
// pause holds Enter back too. The mark is worked out from the hidden entries, read into secret
// memory and wiped at once, and only ever shows one of its two words.
#include <string.h>

#include "pwctrl.h"
#include "secret_memory.h"
#include "sentry.h"
#include "sentry_panel.h"
#include "toolbox.h"

// "일치": the new entries agree.
const char kSentryMarkMatch[] = "\xc0\xcf\xc4\xa1";
// "불일치": they differ.
const char kSentryMarkMismatch[] = "\xba\xd2\xc0\xcf\xc4\xa1";

namespace {

// A field that Enter leaves, and the field it moves on to.
struct MoveOn {
    int *field;
    int *next;
};
MoveOn movesOn[] = {
    {&passwordCtrlID1, &passwordCtrlID2},
    {&passwordCtrlID2, &passwordCtrlID3},
};

}  // namespace

// Shows whether the new entries agree: nothing while both are empty, and nothing when
// there is no memory to read them, since then the program cannot tell. An entry PWord
// cannot hold counts as differing, as the change command refuses it. Only entries typed
// since their last seal are compared: one the program has read may be the password by
// now, and the mark would tell whoever edits the other what it holds.
void ShowMatchMark(void) {
    char *entry = nullptr;
    char *repeat = nullptr;
    const char *mark = "";

    if (!EntryTypedSinceSeal(passwordCtrlID2) || !EntryTypedSinceSeal(passwordCtrlID3))
        goto show;
    entry = ReadPasswordEntry(passwordCtrlID2);
    repeat = ReadPasswordEntry(passwordCtrlID3);
    if (entry != nullptr && repeat != nullptr) {
        if (PasswordsDiffer(entry, repeat) ||
            strnlen(entry, kSentryEntryCapacity) > kSentryPasswordMax)
            mark = kSentryMarkMismatch;
        else if (entry[0] != '\0')
            mark = kSentryMarkMatch;
    }
    SecretMemory_Free(repeat, kSentryEntryCapacity);
    SecretMemory_Free(entry, kSentryEntryCapacity);

show:
    SetCtrlAttribute(mainPanelHandle, PANEL_MATCH_MARK, ATTR_LABEL_TEXT, mark);
}

namespace {

// Chained on the current and new password fields: Enter without modifiers gives the focus
// to the next field and goes no further, where the field would commit to no command. As Tab
// does, it selects the next field's whole text, so that what is typed there replaces it.
int MoveOnWithEnter(int, int, int event, void *callbackData, intptr_t eventData1, intptr_t) {
    const MoveOn *move = static_cast<const MoveOn *>(callbackData);
    int length = 0;
    int result = 0;

    if (event == EVENT_KEYPRESS && eventData1 == VAL_ENTER_VKEY) {
        SetActiveCtrl(mainPanelHandle, *move->next);
        GetCtrlAttribute(mainPanelHandle, *move->next, ATTR_TEXT_LENGTH, &length);
        SetCtrlAttribute(mainPanelHandle, *move->next, ATTR_SELECTION_START, 0);
        SetCtrlAttribute(mainPanelHandle, *move->next, ATTR_SELECTION_LENGTH, length);
        result = 1;
    }
    return result;
}

// Chained on the new and repeat fields: the text changed, so the mark may have too. By then
// the password control has taken the key into the hidden entry.
int FollowEntries(int, int, int event, void *, intptr_t, intptr_t) {
    if (event == EVENT_VAL_CHANGED)
        ShowMatchMark();
    return 0;
}

}  // namespace

int ChainEnterMovesOn(int field, const char *name) {
    for (MoveOn &move : movesOn) {
        if (*move.field == field)
            return ChainCtrlCallback(mainPanelHandle, field, MoveOnWithEnter, &move, name);
    }
    return UIE_INVALID_CONTROL;
}

int ChainMatchMark(int field, const char *name) {
    return ChainCtrlCallback(mainPanelHandle, field, FollowEntries, nullptr, name);
}
