// The password control: a string control whose real text is kept in a hidden
// record while the field shows one mask character per character.
#pragma once

#include <cstdint>

#include "toolbox.h"

// Attribute identifiers of PasswordCtrl_SetAttribute and PasswordCtrl_GetAttribute.
enum {
    PWCTRL_ATTR_MAX_LENGTH = 1000,  // int, 0 to VAL_MAX_TEXT_LENGTH
    PWCTRL_ATTR_VALUE =
        1001,  // const char * to set; char buffer of VAL_MAX_TEXT_LENGTH + 1 bytes to get
    PWCTRL_ATTR_MASK_CHARACTER = 1002,  // int to set (low byte, 0 means '*'); char to get
};

// Name under which a password control's link hangs on its control's chain.
inline constexpr char PWCTRL_CHAIN_NAME[] = "Password Control";

// Result codes of the password control; a negative code of the run time passes on unchanged.
enum {
    PWCTRL_ERR_OUT_OF_MEMORY = -12,
    PWCTRL_ERR_RECORD_INVALID = -13,  // the control's record is being removed
    PWCTRL_ERR_NOT_PASSWORD_CTRL =
        CHAIN_ERR_NAME,  // no password control (or, converting, one already)
    PWCTRL_ERR_UNKNOWN_ATTRIBUTE = -46,
    PWCTRL_ERR_NULL_POINTER = -65,
};

// Creates a string control on the panel and converts it; returns its id.
int PasswordCtrl_Create(int panel, const char *label, int top, int left);
// Turns an existing string control into a password control; returns its id.
int PasswordCtrl_ConvertFromString(int panel, int control);
// Turns a password control back into a plain string control; returns its id.
int PasswordCtrl_RevertToString(int panel, int control);
// Any thread may set and read the attributes, revert, convert or discard while the user
// types; the field may then show one mask too many or too few until its next redraw. Of
// two removals only one succeeds, the other gets -13. A callback chained above "Password
// Control" may revert the control during any event, EVENT_DISCARD included; the handler
// then passes the event on untouched, and the record is freed once the event is done.

// Sets one attribute; the one further argument's type follows the attribute.
int PasswordCtrl_SetAttribute(int panel, int control, int attribute, ...);
// Reads one attribute into the caller's object.
int PasswordCtrl_GetAttribute(int panel, int control, int attribute, void *value);
// The event handler chained onto every password control.
int PasswordCtrl_Callback(int panel, int control, int event, void *callbackData,
                          intptr_t eventData1, intptr_t eventData2);
