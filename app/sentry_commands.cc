// The application state and the commands behind the main panel's buttons.
#include <cstring>
#include <string.h>

#include "pwctrl.h"
#include "secret_memory.h"
#include "sentry.h"

int mainPanelHandle = 0;
int passwordCtrlID0 = 0;
int passwordCtrlID1 = 0;
int passwordCtrlID2 = 0;
int passwordCtrlID3 = 0;
// On a page of its own, so that start-up can lock that page and keep it out of core dumps.
alignas(4096) char PWord[kSentryPasswordMax + 1] = {};

const char kSentryTitleError[] = "error";
const char kSentryTitleLogin[] = "Login";

int SetUpMessageKinds(void) {
    int code = SetPopupKind(kSentryTitleError, POPUP_KIND_ERROR);
    if (code >= 0)
        code = SetPopupKind(kSentryTitleLogin, POPUP_KIND_INFORMATION);
    return code;
}
// "패스워드가 일치 하지 않습니다."
const char kSentryMessagePasswordMismatch[] =
    "\xc6\xd0\xbd\xba\xbf\xf6\xb5\xe5\xb0\xa1 \xc0\xcf\xc4\xa1 \xc7\xcf\xc1\xf6 "
    "\xbe\xca\xbd\xc0\xb4\xcf\xb4\xd9.";
// "패스워드가 일치 합니다."
const char kSentryMessagePasswordMatch[] =
    "\xc6\xd0\xbd\xba\xbf\xf6\xb5\xe5\xb0\xa1 \xc0\xcf\xc4\xa1 \xc7\xd5\xb4\xcf\xb4\xd9.";
// "새 패스워드가 일치 하지 않습니다."
const char kSentryMessageNewPasswordMismatch[] =
    "\xbb\xf5 \xc6\xd0\xbd\xba\xbf\xf6\xb5\xe5\xb0\xa1 \xc0\xcf\xc4\xa1 \xc7\xcf\xc1\xf6 "
    "\xbe\xca\xbd\xc0\xb4\xcf\xb4\xd9.";
// "패스워드를 입력 하십시오"
const char kSentryMessageEnterPassword[] =
    "\xc6\xd0\xbd\xba\xbf\xf6\xb5\xe5\xb8\xa6 \xc0\xd4\xb7\xc2 \xc7\xcf\xbd\xca\xbd\xc3\xbf\xc0";
// "패스워드가 변경되었습니다."
const char kSentryMessagePasswordChanged[] =
    "\xc6\xd0\xbd\xba\xbf\xf6\xb5\xe5\xb0\xa1 \xba\xaf\xb0\xe6\xb5\xc7\xbe\xfa\xbd\xc0"
    "\xb4\xcf\xb4\xd9.";

// Functions only: a resource can bind a callback to a command but never reach PWord.
const UirtSymbolEntry kSentrySymbolTable[] = {
    {"cmd_CPass", reinterpret_cast<void *>(&cmd_CPass), UIRT_SYMBOL_FUNCTION},
    {"cmd_Closed", reinterpret_cast<void *>(&cmd_Closed), UIRT_SYMBOL_FUNCTION},
    {"cmd_Login", reinterpret_cast<void *>(&cmd_Login), UIRT_SYMBOL_FUNCTION},
};
const int kSentrySymbolCount = sizeof kSentrySymbolTable / sizeof kSentrySymbolTable[0];

int PasswordsDiffer(const char *text, const char *other) {
    unsigned char differ = 0;
    // All ones from the byte after text's terminator on: what follows it never counts.
    unsigned char ended = 0;

    for (size_t i = 0; i < kSentryPasswordMax + 1; ++i) {
        const unsigned char a = static_cast<unsigned char>(text[i]);
        const unsigned char b = static_cast<unsigned char>(other[i]);
        differ |= static_cast<unsigned char>((a ^ b) & ~ended);
        // All ones when a is 0, without a branch: (0 - 1) >> 8 keeps ones in the low byte.
        ended |= static_cast<unsigned char>((static_cast<unsigned>(a) - 1) >> 8);
    }
    return differ != 0;
}

char *ReadPasswordEntry(int control) {
    // Zeroed, so that a failed read counts as an empty entry.
    char *entry = static_cast<char *>(SecretMemory_Allocate(kSentryEntryCapacity));

    if (entry != nullptr)
        PasswordCtrl_GetAttribute(mainPanelHandle, control, PWCTRL_ATTR_VALUE, entry);
    return entry;
}

// A box may stay open for as long as the user leaves it: each entry is wiped and released
// before its box unless the command still needs it once the box is dismissed. Without
// memory for an entry a command stops without a box, as it cannot tell what was typed.

namespace {

// Checks the field's entry against the current password, taking the answer that the check
// of this press gave already, and wipes the entry before any box: 0 when it is right; -1
// when it is wrong, after the mismatch box, or when it cannot be checked.
int CheckEntryAgainstPWord(int control) {
    char *entry = nullptr;
    int verdict = 1;
    int result = -1;

    if (!TakeCheck(control, &verdict)) {
        entry = ReadPasswordEntry(control);
        if (entry == nullptr)
            goto out;
        verdict = CheckCurrentPassword(entry);
        SecretMemory_Free(entry, kSentryEntryCapacity);
    }
    if (verdict < 0)
        goto out;
    if (verdict != 0) {
        MessagePopup(kSentryTitleError, kSentryMessagePasswordMismatch);
        goto out;
    }
    result = 0;

out:
    return result;
}

}  // namespace

int cmd_Login(int, int, int event, void *, intptr_t, intptr_t) {
    if (event != EVENT_COMMIT)
        return 0;

    if (CheckEntryAgainstPWord(passwordCtrlID0) < 0)
        goto out;
    MessagePopup(kSentryTitleLogin, kSentryMessagePasswordMatch);
    PasswordCtrl_SetAttribute(mainPanelHandle, passwordCtrlID1, PWCTRL_ATTR_VALUE, PWord);

out:
    return 0;
}

int cmd_CPass(int, int, int event, void *, intptr_t, intptr_t) {
    // The current password first, then the new one, which a change still needs after its box.
    char *entry = nullptr;
    char *repeat = nullptr;
    const char *title = nullptr;
    const char *refusal = nullptr;
    size_t length = 0;

    if (event != EVENT_COMMIT)
        return 0;

    if (CheckEntryAgainstPWord(passwordCtrlID1) < 0)
        goto out;

    entry = ReadPasswordEntry(passwordCtrlID2);
    if (entry == nullptr)
        goto out;
    repeat = ReadPasswordEntry(passwordCtrlID3);
    if (repeat == nullptr)
        goto free_entry;
    length = strnlen(entry, kSentryEntryCapacity);
    // An entry PWord cannot hold is refused like two entries that differ.
    if (PasswordsDiffer(entry, repeat) || length > kSentryPasswordMax) {
        title = kSentryTitleError;
        refusal = kSentryMessageNewPasswordMismatch;
    } else if (length == 0) {
        title = kSentryTitleLogin;
        refusal = kSentryMessageEnterPassword;
    }
    SecretMemory_Free(repeat, kSentryEntryCapacity);
    if (refusal != nullptr) {
        SecretMemory_Free(entry, kSentryEntryCapacity);
        entry = nullptr;
        MessagePopup(title, refusal);
        goto out;
    }

    MessagePopup(kSentryTitleLogin, kSentryMessagePasswordChanged);
    explicit_bzero(PWord, sizeof PWord);
    std::memcpy(PWord, entry, length);

free_entry:
    SecretMemory_Free(entry, kSentryEntryCapacity);
out:
    return 0;
}

int cmd_Closed(int, int, int event, void *, intptr_t, intptr_t) {
    if (event == EVENT_COMMIT)
        QuitUserInterface(0);
    return 0;
}
