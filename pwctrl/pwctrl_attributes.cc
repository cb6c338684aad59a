// The password control's attributes and the masked display of its field.

#include <cstdarg>
#include <cstring>

#include "pwctrl.h"
#include "pwctrl_record.h"
#include "toolbox.h"
#include "userint.h"

namespace {

constexpr int MAX_PASSWORD_LENGTH = 255;  // one byte of the 256 stays for the terminator
constexpr char DEFAULT_MASK_CHARACTER = '*';

int FindRecord(int panel, int control, PasswordCtrlData **record)
{
    void *data = nullptr;
    int result = GetChainedCallbackData(panel, control, PWCTRL_CHAIN_NAME, &data);
    if (result >= 0) {
        *record = static_cast<PasswordCtrlData *>(data);
    }
    return result;
}

}  // namespace

int UpdateMaskedDisplay(int panel, int ctrl)
{
    PasswordCtrlData *record = nullptr;
    char masked[256];
    size_t length = 0;
    int result = FindRecord(panel, ctrl, &record);

    if (result < 0) {
        goto out;
    }
    length = strnlen(record->password, MAX_PASSWORD_LENGTH);
    memset(masked, record->maskCharacter, length);
    masked[length] = '\0';
    result = SetCtrlVal(panel, ctrl, masked);
out:
    return result;
}

int PasswordCtrl_SetAttribute(int panel, int control, int attribute, ...)
{
    PasswordCtrlData *record = nullptr;
    va_list args;
    const char *text = nullptr;
    int number = 0;
    int result = PinPasswordCtrlData(panel, control, &record);

    if (result < 0) {
        goto out;
    }
    result = LockPasswordCtrlData(record);
    if (result < 0) {
        goto unpin;
    }
    va_start(args, attribute);
    switch (attribute) {
    case PWCTRL_ATTR_MAX_LENGTH:
        number = va_arg(args, int);
        record->maxPasswordLength =
            number < 0 ? 0 : (number > MAX_PASSWORD_LENGTH ? MAX_PASSWORD_LENGTH : number);
        record->password[record->maxPasswordLength] = '\0';
        // The new maximum is stored, so this empties the password and the field.
        PasswordCtrl_SetAttribute(panel, control, PWCTRL_ATTR_VALUE,
                                  static_cast<const char *>(nullptr));
        SetCtrlAttribute(panel, control, ATTR_MAX_ENTRY_LENGTH, record->maxPasswordLength);
        break;
    case PWCTRL_ATTR_VALUE:
        text = va_arg(args, const char *);
        // Copies at most the maximum and zeroes the rest below it; the byte at the
        // maximum is zero already and terminates a text that fills the allowance.
        strncpy(record->password, text ? text : "",
                static_cast<size_t>(record->maxPasswordLength));
        UpdateMaskedDisplay(panel, control);
        break;
    case PWCTRL_ATTR_MASK_CHARACTER:
        number = va_arg(args, int);
        record->maskCharacter = static_cast<char>(number & 0xFF);
        if (record->maskCharacter == '\0') {
            record->maskCharacter = DEFAULT_MASK_CHARACTER;
        }
        UpdateMaskedDisplay(panel, control);
        break;
    default:
        result = PWCTRL_ERR_UNKNOWN_ATTRIBUTE;
        break;
    }
    va_end(args);
    ReleaseThreadLock(record->lockHandle);
unpin:
    UnpinCtrl(panel, control);
out:
    return result;
}

int PasswordCtrl_GetAttribute(int panel, int control, int attribute, void *value)
{
    PasswordCtrlData *record = nullptr;
    int result = PWCTRL_ERR_NULL_POINTER;

    if (!value) {
        goto out;
    }
    result = PinPasswordCtrlData(panel, control, &record);
    if (result < 0) {
        goto out;
    }
    result = LockPasswordCtrlData(record);
    if (result < 0) {
        goto unpin;
    }
    switch (attribute) {
    case PWCTRL_ATTR_MAX_LENGTH:
        *static_cast<int *>(value) = record->maxPasswordLength;
        break;
    case PWCTRL_ATTR_VALUE:
        strcpy(static_cast<char *>(value), record->password);
        break;
    case PWCTRL_ATTR_MASK_CHARACTER:
        *static_cast<char *>(value) = record->maskCharacter;
        break;
    default:
        result = PWCTRL_ERR_UNKNOWN_ATTRIBUTE;
        break;
    }
    ReleaseThreadLock(record->lockHandle);
unpin:
    UnpinCtrl(panel, control);
out:
    return result;
}
