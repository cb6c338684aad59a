// The password control's attributes and the masked display of its field.

#include <cstdarg>
#include <cstring>

#include "pwctrl.h"
#include "pwctrl_record.h"
#include "toolbox.h"
#include "userint.h"

namespace {

constexpr int kMaxPasswordLength =
    VAL_MAX_TEXT_LENGTH;  // the record keeps one byte more for the terminator
constexpr char kDefaultMaskCharacter = '*';

}  // namespace

int UpdateMaskedDisplay(PasswordCtrlData *record) {
    char masked[kMaxPasswordLength + 1];
    size_t length = strnlen(record->password, kMaxPasswordLength);

    memset(masked, record->maskCharacter, length);
    masked[length] = '\0';
    return SetCtrlVal(record->panel, record->ctrl, masked);
}

int PasswordCtrl_SetAttribute(int panel, int control, int attribute, ...) {
    PasswordCtrlData *record = nullptr;
    va_list args;
    const char *text = nullptr;
    int number = 0;
    int result = OpenPasswordCtrlData(panel, control, &record);

    if (result < 0) {
        goto out;
    }
    va_start(args, attribute);
    switch (attribute) {
    case PWCTRL_ATTR_MAX_LENGTH:
        number = va_arg(args, int);
        record->maxPasswordLength =
            number < 0 ? 0 : (number > kMaxPasswordLength ? kMaxPasswordLength : number);
        CutPassword(record, static_cast<size_t>(record->maxPasswordLength));
        // The new maximum is stored, so this empties the password and the field.
        PasswordCtrl_SetAttribute(panel, control, PWCTRL_ATTR_VALUE,
                                  static_cast<const char *>(nullptr));
        SetCtrlAttribute(panel, control, ATTR_MAX_ENTRY_LENGTH, record->maxPasswordLength);
        break;
    case PWCTRL_ATTR_VALUE:
        text = va_arg(args, const char *);
        // Copies at most the maximum; the byte at the maximum is zero already and terminates a
        // text that fills the allowance. Nothing of the text it replaces stays behind it.
        strncpy(record->password, text ? text : "", static_cast<size_t>(record->maxPasswordLength));
        CutPassword(record, strnlen(record->password, sizeof record->password));
        UpdateMaskedDisplay(record);
        break;
    case PWCTRL_ATTR_MASK_CHARACTER:
        number = va_arg(args, int);
        record->maskCharacter = static_cast<char>(number & 0xFF);
        if (record->maskCharacter == '\0') {
            record->maskCharacter = kDefaultMaskCharacter;
        }
        UpdateMaskedDisplay(record);
        break;
    default: result = PWCTRL_ERR_UNKNOWN_ATTRIBUTE; break;
    }
    va_end(args);
    ReleaseThreadLock(record->lockHandle);
    UnpinCtrl(panel, control);
out:
    return result;
}

int PasswordCtrl_GetAttribute(int panel, int control, int attribute, void *value) {
    PasswordCtrlData *record = nullptr;
    int result = PWCTRL_ERR_NULL_POINTER;

    if (!value) {
        goto out;
    }
    result = OpenPasswordCtrlData(panel, control, &record);
    if (result < 0) {
        goto out;
    }
    switch (attribute) {
    case PWCTRL_ATTR_MAX_LENGTH: *static_cast<int *>(value) = record->maxPasswordLength; break;
    case PWCTRL_ATTR_VALUE: strcpy(static_cast<char *>(value), record->password); break;
    case PWCTRL_ATTR_MASK_CHARACTER: *static_cast<char *>(value) = record->maskCharacter; break;
    default: result = PWCTRL_ERR_UNKNOWN_ATTRIBUTE; break;
    }
    ReleaseThreadLock(record->lockHandle);
    UnpinCtrl(panel, control);
out:
    return result;
}
