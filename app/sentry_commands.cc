// The application state and the commands behind the main panel's buttons.
#include <cstring>
#include <string.h>

#include "pwctrl.h"
#include "sentry.h"

int mainPanelHandle = 0;
int passwordCtrlID0 = 0;
int passwordCtrlID1 = 0;
int passwordCtrlID2 = 0;
int passwordCtrlID3 = 0;
// On a page of its own, so that start-up can lock that page and keep it out of core dumps.
alignas(4096) char PWord[SENTRY_PASSWORD_MAX + 1] = {};

// A field's value is read unbounded, so each read goes into room for the longest
// password a field can ever hold (255), even though the fields are limited to 49.
enum { ENTRY_CAPACITY = 256 };

const char SENTRY_TITLE_ERROR[] = "error";
const char SENTRY_TITLE_LOGIN[] = "Login";
// "패스워드가 일치 하지 않습니다."
const char SENTRY_MSG_PASSWORD_MISMATCH[] =
    "\xc6\xd0\xbd\xba\xbf\xf6\xb5\xe5\xb0\xa1 \xc0\xcf\xc4\xa1 \xc7\xcf\xc1\xf6 "
    "\xbe\xca\xbd\xc0\xb4\xcf\xb4\xd9.";
// "패스워드가 일치 합니다."
const char SENTRY_MSG_PASSWORD_MATCH[] =
    "\xc6\xd0\xbd\xba\xbf\xf6\xb5\xe5\xb0\xa1 \xc0\xcf\xc4\xa1 \xc7\xd5\xb4\xcf\xb4\xd9.";
// "새 패스워드가 일치 하지 않습니다."
const char SENTRY_MSG_NEW_PASSWORD_MISMATCH[] =
    "\xbb\xf5 \xc6\xd0\xbd\xba\xbf\xf6\xb5\xe5\xb0\xa1 \xc0\xcf\xc4\xa1 \xc7\xcf\xc1\xf6 "
    "\xbe\xca\xbd\xc0\xb4\xcf\xb4\xd9.";
// "패스워드를 입력 하십시오"
const char SENTRY_MSG_ENTER_PASSWORD[] =
    "\xc6\xd0\xbd\xba\xbf\xf6\xb5\xe5\xb8\xa6 \xc0\xd4\xb7\xc2 \xc7\xcf\xbd\xca\xbd\xc3\xbf\xc0";
// "패스워드가 변경되었습니다."
const char SENTRY_MSG_PASSWORD_CHANGED[] =
    "\xc6\xd0\xbd\xba\xbf\xf6\xb5\xe5\xb0\xa1 \xba\xaf\xb0\xe6\xb5\xc7\xbe\xfa\xbd\xc0"
    "\xb4\xcf\xb4\xd9.";

// Functions only: a resource can bind a callback to a command but never reach PWord.
const UirtSymbolEntry sentrySymbolTable[] = {
    {"cmd_CPass", reinterpret_cast<void *>(&cmd_CPass), UIRT_SYMBOL_FUNCTION},
    {"cmd_Closed", reinterpret_cast<void *>(&cmd_Closed), UIRT_SYMBOL_FUNCTION},
    {"cmd_Login", reinterpret_cast<void *>(&cmd_Login), UIRT_SYMBOL_FUNCTION},
};
const int sentrySymbolCount = sizeof sentrySymbolTable / sizeof sentrySymbolTable[0];

int cmd_Login(int, int, int event, void *, intptr_t, intptr_t)
{
    // Zeroed, so that a failed read counts as an empty entry.
    char entry[ENTRY_CAPACITY] = {};

    if (event != EVENT_COMMIT)
        return 0;

    PasswordCtrl_GetAttribute(mainPanelHandle, passwordCtrlID0, PWCTRL_ATTR_VALUE, entry);
    if (std::strcmp(entry, PWord) != 0) {
        MessagePopup(SENTRY_TITLE_ERROR, SENTRY_MSG_PASSWORD_MISMATCH);
        goto wipe_entry;
    }
    MessagePopup(SENTRY_TITLE_LOGIN, SENTRY_MSG_PASSWORD_MATCH);
    PasswordCtrl_SetAttribute(mainPanelHandle, passwordCtrlID1, PWCTRL_ATTR_VALUE, PWord);

wipe_entry:
    explicit_bzero(entry, sizeof entry);
    return 0;
}

int cmd_CPass(int, int, int event, void *, intptr_t, intptr_t)
{
    // Zeroed, so that a failed read counts as an empty entry.
    char entry[ENTRY_CAPACITY] = {};
    char repeat[ENTRY_CAPACITY] = {};
    size_t length = 0;

    if (event != EVENT_COMMIT)
        return 0;

    PasswordCtrl_GetAttribute(mainPanelHandle, passwordCtrlID1, PWCTRL_ATTR_VALUE, entry);
    if (std::strcmp(entry, PWord) != 0) {
        MessagePopup(SENTRY_TITLE_ERROR, SENTRY_MSG_PASSWORD_MISMATCH);
        goto wipe_entries;
    }

    // A read that fails must leave an empty entry, not the current password.
    explicit_bzero(entry, sizeof entry);
    PasswordCtrl_GetAttribute(mainPanelHandle, passwordCtrlID2, PWCTRL_ATTR_VALUE, entry);
    PasswordCtrl_GetAttribute(mainPanelHandle, passwordCtrlID3, PWCTRL_ATTR_VALUE, repeat);
    length = std::strlen(entry);
    // An entry PWord cannot hold is refused like two entries that differ.
    if (std::strcmp(entry, repeat) != 0 || length > SENTRY_PASSWORD_MAX) {
        MessagePopup(SENTRY_TITLE_ERROR, SENTRY_MSG_NEW_PASSWORD_MISMATCH);
        goto wipe_entries;
    }
    if (length == 0) {
        MessagePopup(SENTRY_TITLE_LOGIN, SENTRY_MSG_ENTER_PASSWORD);
        goto wipe_entries;
    }

    MessagePopup(SENTRY_TITLE_LOGIN, SENTRY_MSG_PASSWORD_CHANGED);
    explicit_bzero(PWord, sizeof PWord);
    std::memcpy(PWord, entry, length);

wipe_entries:
    explicit_bzero(entry, sizeof entry);
    explicit_bzero(repeat, sizeof repeat);
    return 0;
}

int cmd_Closed(int, int, int event, void *, intptr_t, intptr_t)
{
    if (event == EVENT_COMMIT)
        QuitUserInterface(0);
    return 0;
}
