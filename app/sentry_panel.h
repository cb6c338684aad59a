// Constants of the panel resource Sentry.uir: the main panel, its four
// password fields and the mark beside the repeat field. The buttons are bound
// to their commands by name in the resource; no code refers to their ids.
#pragma once

enum {
    PANEL = 1,              // the main panel
    PANEL_CONFIRM_PW = 2,   // the new password, repeated
    PANEL_NEW_PW = 3,       // the new password
    PANEL_OLD_PW = 4,       // the current password of the change form
    PANEL_LOGIN_PW = 5,     // the login field
    PANEL_MATCH_MARK = 15,  // a label: whether the two new entries agree
};
