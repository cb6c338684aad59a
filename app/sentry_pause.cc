// The pause after repeated wrong passwords. From the third wrong password in a row, at a
// login or as the current password of a change, the command's answer comes only after a
// pause of 1 s, twice as long at each further one, at most 30 s; a right password typed
// since its field's last seal ends the row. The commands stay as they are: callbacks chained on the
// controls that carry them hold a commit back, and a timer of the run time calls the command once
// the pause is over. Meanwhile a notice counts the seconds down and the password fields take no key
// but Tab; everything else (moving on, Close, closing the window, signals) acts at once.
#include <climits>
#include <string>

#include "pwctrl.h"
#include "secret_memory.h"
#include "sentry.h"
#include "toolbox.h"

// "초 동안 기다려 주십시오." after the number of seconds: "seconds, please wait".
const char kSentryNoticeWait[] =
    "\xc3\xca \xb5\xbf\xbe\xc8 \xb1\xe2\xb4\xd9\xb7\xc1 \xc1\xd6\xbd\xca\xbd\xc3\xbf\xc0.";

namespace {

enum {
    kAnsweredAtOnce = 2,  // wrong passwords in a row answered without a pause
    kLongestPause = 30,   // seconds
    kSecond = 1000,       // milliseconds
    // Where the notice goes: the panel's bottom left, beside the close button.
    kNoticeLeft = 16,
    kNoticeAboveBottom = 50,
    kNoticeWidth = 300,
    kNoticeHeight = 24,
};

// A command a commit may run, the field whose password it checks first, the fields it reads
// (the checked one among them), and the field it fills when that check passes.
struct GuardedCommand {
    CtrlCallbackPtr command;
    int *checkedField;
    int *readFields[3];
    int *filledOnMatch;
};
GuardedCommand guardedCommands[] = {
    {cmd_Login, &passwordCtrlID0, {&passwordCtrlID0}, &passwordCtrlID1},
    {cmd_CPass, &passwordCtrlID1, {&passwordCtrlID1, &passwordCtrlID2, &passwordCtrlID3}, nullptr},
};

struct PauseState {
    int wrongInARow;
    int secondsLeft;          // > 0 while a pause runs
    int timer;                // the timer of the pause's current second, 0 when none
    CtrlCallbackPtr command;  // the command whose answer waits for the pause
    int notice;               // the notice's control id, 0 when there is none
};

PauseState state = {};

// Shows the seconds left, or hides the notice once the pause is over.
void ShowNotice(void) {
    std::string text;

    if (state.notice == 0)
        return;
    if (state.secondsLeft > 0) {
        text = std::to_string(state.secondsLeft) + kSentryNoticeWait;
        SetCtrlAttribute(mainPanelHandle, state.notice, ATTR_LABEL_TEXT, text.c_str());
    }
    SetCtrlAttribute(mainPanelHandle, state.notice, ATTR_VISIBLE, state.secondsLeft > 0 ? 1 : 0);
}

// The end of one second of the pause: the next one, or the command's answer.
void EndOfSecond(void *) {
    CtrlCallbackPtr command = state.command;

    state.timer = 0;
    if (--state.secondsLeft > 0) {
        state.timer = StartTimer(kSecond, EndOfSecond, nullptr);
        if (state.timer > 0) {
            ShowNotice();
            goto out;
        }
        // Without a timer for the next second the answer comes now.
        state.timer = 0;
        state.secondsLeft = 0;
    }
    state.command = nullptr;
    ShowNotice();
    command(mainPanelHandle, 0, EVENT_COMMIT, nullptr, 0, 0);

out:
    return;
}

// Starts the pause that the row of wrong passwords has earned; 0, or the run time's code
// when no timer can run it (the answer then comes at once).
int BeginPause(CtrlCallbackPtr command) {
    const int doublings = state.wrongInARow - kAnsweredAtOnce - 1;
    const int seconds = doublings < 5 ? 1 << doublings : kLongestPause;
    const int timer = StartTimer(kSecond, EndOfSecond, nullptr);

    if (timer < 0)
        return timer;
    state.timer = timer;
    state.secondsLeft = seconds;
    state.command = command;
    ShowNotice();
    return 0;
}

// The command reads its fields (and may fill one) once this commit gets through, now or
// after the pause: their entries are sealed.
void SealCommandEntries(const GuardedCommand *guarded, int differ) {
    for (int *field : guarded->readFields) {
        if (field != nullptr)
            SealEntry(*field);
    }
    if (!differ && guarded->filledOnMatch != nullptr)
        SealEntry(*guarded->filledOnMatch);
}

// Chained on each control that carries a command: counts the row of wrong passwords and
// holds back the commit that must wait. A commit during a pause is refused. Every wrong
// entry counts, however often it is checked; a right one ends the row only when it was
// typed since its field's last seal, so that pressing a button on an entry the program
// has read or filled cannot wipe out the wrong guesses before it.
int HoldCommit(int, int, int event, void *callbackData, intptr_t, intptr_t) {
    const GuardedCommand *guarded = static_cast<const GuardedCommand *>(callbackData);
    char *entry = nullptr;
    int typed = 0;
    int differ = 1;
    int result = 0;

    if (event != EVENT_COMMIT)
        goto out;
    if (state.secondsLeft > 0) {
        Beep();
        result = 1;
        goto out;
    }
    typed = EntryTypedSinceSeal(*guarded->checkedField);
    // Unreadable or unchecked, the entry is left to the command, which then answers without
    // a pause.
    entry = ReadPasswordEntry(*guarded->checkedField);
    if (entry != nullptr) {
        differ = CheckCurrentPassword(entry);
        SecretMemory_Free(entry, kSentryEntryCapacity);
    }
    SealCommandEntries(guarded, differ);
    if (entry == nullptr || differ < 0)
        goto out;
    KeepCheck(*guarded->checkedField, differ);
    if (!differ) {
        if (typed)
            state.wrongInARow = 0;
        goto out;
    }
    if (state.wrongInARow < INT_MAX)
        ++state.wrongInARow;
    if (state.wrongInARow > kAnsweredAtOnce && BeginPause(guarded->command) == 0)
        result = 1;

out:
    return result;
}

// Chained on top of each password field: during a pause the field takes no key but Tab;
// the others are refused as the run time refuses a key (Beep).
int HoldKey(int, int, int event, void *, intptr_t eventData1, intptr_t) {
    int result = 0;

    if (event == EVENT_KEYPRESS && state.secondsLeft > 0 &&
        (eventData1 & VAL_VKEY_MASK) != VAL_TAB_VKEY) {
        Beep();
        result = 1;
    }
    return result;
}

}  // namespace

int ChainCommitHold(int control, const char *name) {
    CtrlCallbackPtr callback = nullptr;
    int code =
        GetCtrlAttribute(mainPanelHandle, control, ATTR_CALLBACK_FUNCTION_POINTER, &callback);

    for (GuardedCommand &guarded : guardedCommands) {
        if (code >= 0 && callback == guarded.command)
            code = ChainCtrlCallback(mainPanelHandle, control, HoldCommit, &guarded, name);
    }
    return code < 0 ? code : 0;
}

int ChainKeyHold(int field, const char *name) {
    return ChainCtrlCallback(mainPanelHandle, field, HoldKey, nullptr, name);
}

int AddPauseNotice(void) {
    int height = 0;
    int code = GetPanelAttribute(mainPanelHandle, ATTR_PANEL_HEIGHT, &height);

    if (code < 0)
        goto out;
    code = NewCtrl(mainPanelHandle, CTRL_TEXT_MSG, "", height - kNoticeAboveBottom, kNoticeLeft);
    if (code < 0)
        goto out;
    state.notice = code;
    SetCtrlAttribute(mainPanelHandle, state.notice, ATTR_WIDTH, static_cast<int>(kNoticeWidth));
    SetCtrlAttribute(mainPanelHandle, state.notice, ATTR_HEIGHT, static_cast<int>(kNoticeHeight));
    SetCtrlAttribute(mainPanelHandle, state.notice, ATTR_VISIBLE, 0);
    code = 0;

out:
    return code;
}

void EndWrongPasswordPause(void) {
    int verdict = 0;

    if (state.timer > 0)
        StopTimer(state.timer);
    state = PauseState{};
    // The answer of a press whose command never ran goes with it.
    for (const GuardedCommand &guarded : guardedCommands)
        TakeCheck(*guarded.checkedField, &verdict);
}
