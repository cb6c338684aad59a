// The password control's record and its private operations. Only the password
// control's own sources and its tests include this header.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "pwctrl.h"
#include "userint.h"

// One per password control; reachable only through the control's link "Password Control".
struct PasswordCtrlData {
    int panel;
    int ctrl;
    int32_t maxPasswordLength;  // 0 to VAL_MAX_TEXT_LENGTH once set; password[maxPasswordLength] is
                                // always 0
    char password[VAL_MAX_TEXT_LENGTH + 1];  // the hidden text, zero-terminated
    char maskCharacter;                      // shown once per password byte; never 0 once set
    std::atomic<int> valid;                  // 1 in service; 0 from the first step of removal on
    int lockHandle;                          // guards every field above except valid
};

// Creates the record, takes its lock and chains it onto the control. On success the
// caller holds the lock (*lockHeld 1); on failure nothing remains (*record null, *lockHeld 0).
int AttachPasswordCtrlData(int panel, int ctrl, PasswordCtrlData **record, int *lockHeld);
// Removes the record: refuses it from now on, wipes the password and releases and discards
// its lock (taking it first unless *lockHeld says the caller holds it), unchains its own link
// (never a newer record's), and frees it once no callback or call can be using it. Returns 0 when
// this call removed it, PWCTRL_ERR_RECORD_INVALID for a null record (the flag untouched) or one
// that another caller removes (whose lock the caller gives back here, when it held it).
int DetachPasswordCtrlData(PasswordCtrlData *record, int *lockHeld);

// The opening of a removal: pins the control, so that its record cannot be freed before
// UnpinCtrl, and finds the record in service. On failure nothing stays pinned:
// CHAIN_ERR_NAME for no password control, -13 for a record being removed, or the run
// time's code.
int PinPasswordCtrlData(int panel, int ctrl, PasswordCtrlData **record);
// The other entry points' opening: pins and finds the record as above, then takes its
// lock. On failure nothing stays pinned or locked.
int OpenPasswordCtrlData(int panel, int ctrl, PasswordCtrlData **record);
// Takes the record's lock; -13, with the lock not held, when its removal has begun.
int LockPasswordCtrlData(PasswordCtrlData *record);
// Ends the password after its first length bytes and wipes every byte behind them, so that
// no part of a longer text stays in the record; the caller holds the lock.
void CutPassword(PasswordCtrlData *record, size_t length);
// Redraws the field as one mask character per password byte; the caller holds the lock.
int UpdateMaskedDisplay(PasswordCtrlData *record);
