// Making a password control out of a string control, and taking it apart again.

#include <atomic>
#include <cstring>

#include "pwctrl.h"
#include "pwctrl_record.h"
#include "pwctrl_testing.h"
#include "toolbox.h"
#include "userint.h"

namespace {

std::atomic<PasswordCtrlConversionHook> conversionHook{nullptr};

}  // namespace

void PasswordCtrlTesting_SetConversionHook(PasswordCtrlConversionHook hook) {
    conversionHook.store(hook);
}

int PasswordCtrl_ConvertFromString(int panel, int control) {
    PasswordCtrlData *record = nullptr;
    int lockHeld = 0;
    char text[VAL_MAX_TEXT_LENGTH + 1] = "";
    PasswordCtrlConversionHook hook = nullptr;
    // Pinned, so that a removal on another thread cannot free the record under this call.
    int result = PinCtrl(panel, control);

    if (result < 0) {
        goto out;
    }
    result = AttachPasswordCtrlData(panel, control, &record, &lockHeld);
    if (result < 0) {
        goto wipe_text;
    }
    hook = conversionHook.load();
    if (hook) {
        hook(panel, control);
    }
    // Read before anything redraws the field: its text becomes the initial password.
    GetCtrlValBounded(panel, control, text, sizeof text);
    // The setter takes the lock again while this call holds it.
    PasswordCtrl_SetAttribute(panel, control, PWCTRL_ATTR_MASK_CHARACTER, '*');
    PasswordCtrl_SetAttribute(panel, control, PWCTRL_ATTR_MAX_LENGTH, VAL_MAX_TEXT_LENGTH);
    result = PasswordCtrl_SetAttribute(panel, control, PWCTRL_ATTR_VALUE,
                                       static_cast<const char *>(text));
    if (result < 0) {
        goto detach_record;
    }
    // Tells the front ends that this field takes a secret (a Caps Lock warning, a hint when
    // a typed character is refused), so that they know it without knowing this control.
    SetCtrlAttribute(panel, control, ATTR_SECRET_ENTRY, 1);
    if (lockHeld) {
        ReleaseThreadLock(record->lockHandle);
    }
    result = control;
    goto wipe_text;

detach_record:
    DetachPasswordCtrlData(record, &lockHeld);
wipe_text:
    explicit_bzero(text, sizeof text);
    UnpinCtrl(panel, control);
out:
    return result;
}

int PasswordCtrl_Create(int panel, const char *label, int top, int left) {
    int control = NewCtrl(panel, CTRL_STRING, label, top, left);
    int result = control;

    if (control < 0) {
        goto out;
    }
    result = PasswordCtrl_ConvertFromString(panel, control);
    if (result < 0) {
        goto discard_control;
    }
    goto out;

discard_control:
    DiscardCtrl(panel, control);
out:
    return result;
}

int PasswordCtrl_RevertToString(int panel, int control) {
    PasswordCtrlData *record = nullptr;
    int lockHeld = 0;
    // Not locked: the removal refuses the record before it waits for the lock, which a
    // conversion on another thread may hold.
    int result = PinPasswordCtrlData(panel, control, &record);

    if (result < 0) {
        goto out;
    }
    // Another revert or a discard may win the removal between the lookup and here.
    result = DetachPasswordCtrlData(record, &lockHeld);
    if (result == 0) {
        SetCtrlAttribute(panel, control, ATTR_SECRET_ENTRY, 0);
        result = control;
    }
    UnpinCtrl(panel, control);
out:
    return result;
}
