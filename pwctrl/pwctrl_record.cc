// The password control's record: allocation, attachment to a control and removal.

#include <atomic>
#include <cstring>
#include <new>

#include "pwctrl.h"
#include "pwctrl_record.h"
#include "pwctrl_testing.h"
#include "secret_memory.h"
#include "toolbox.h"
#include "userint.h"

namespace {

// Countdown to the allocation that a test wants refused; 0 refuses none.
std::atomic<int> allocationsUntilFailure{0};
std::atomic<int> liveRecords{0};

// Every record comes from here, zero-filled, so that a test can refuse any one of them.
// It lives in secret memory: locked where the system allows it, never in a core dump.
PasswordCtrlData *AllocateRecord() {
    int countdown = allocationsUntilFailure.load();
    while (countdown > 0 &&
           !allocationsUntilFailure.compare_exchange_weak(countdown, countdown - 1)) {
    }
    if (countdown == 1) {
        return nullptr;
    }
    void *block = SecretMemory_Allocate(sizeof(PasswordCtrlData));
    if (!block) {
        return nullptr;
    }
    liveRecords.fetch_add(1);
    return new (block) PasswordCtrlData{};
}

// The hidden text must not outlive the record in freed memory: the release wipes it.
void FreeRecord(PasswordCtrlData *record) {
    record->~PasswordCtrlData();
    SecretMemory_Free(record, sizeof(PasswordCtrlData));
    liveRecords.fetch_sub(1);
}

void ReleaseRecord(void *record) { FreeRecord(static_cast<PasswordCtrlData *>(record)); }

}  // namespace

void PasswordCtrlTesting_FailAllocation(int n) { allocationsUntilFailure.store(n > 0 ? n : 0); }

int PasswordCtrlTesting_LiveRecords() { return liveRecords.load(); }

int AttachPasswordCtrlData(int panel, int ctrl, PasswordCtrlData **record, int *lockHeld) {
    int result = 0;
    PasswordCtrlData *data = AllocateRecord();

    *lockHeld = 0;
    if (!data) {
        result = PWCTRL_ERR_OUT_OF_MEMORY;
        goto out;
    }
    result = NewThreadLock(nullptr, 0, &data->lockHandle);
    if (result < 0) {
        goto free_record;
    }
    result = GetThreadLock(data->lockHandle);
    if (result < 0) {
        goto discard_lock;
    }
    data->valid.store(1);
    data->panel = panel;
    data->ctrl = ctrl;
    // The lock is held while chaining so that no other thread sees a half-built record.
    result = ChainCtrlCallback(panel, ctrl, PasswordCtrl_Callback, data, PWCTRL_CHAIN_NAME);
    if (result < 0) {
        goto release_lock;
    }
    result = 0;
    *lockHeld = 1;
    goto out;

release_lock:
    ReleaseThreadLock(data->lockHandle);
discard_lock:
    DiscardThreadLock(data->lockHandle);
free_record:
    FreeRecord(data);
    data = nullptr;
out:
    if (record) {
        *record = data;
    }
    return result;
}

int DetachPasswordCtrlData(PasswordCtrlData *record, int *lockHeld) {
    if (!record) {
        return PWCTRL_ERR_RECORD_INVALID;
    }
    // One atomic step decides who removes the record; every entry point refuses it from now on.
    if (record->valid.exchange(0) == 0) {
        // The remover waits for this caller's lock: give it back.
        if (*lockHeld) {
            ReleaseThreadLock(record->lockHandle);
            *lockHeld = 0;
        }
        return PWCTRL_ERR_RECORD_INVALID;
    }
    if (!*lockHeld) {
        GetThreadLock(record->lockHandle);
    }
    // The record may outlive this call while a callback still holds it: not with the password.
    explicit_bzero(record->password, sizeof record->password);
    ReleaseThreadLock(record->lockHandle);
    *lockHeld = 0;
    DiscardThreadLock(record->lockHandle);
    // Only the record's own link: on discard the dispatcher has taken it out already, and
    // the control may carry a newer conversion's link of the same name by now.
    UnchainCtrlCallbackIfData(record->panel, record->ctrl, PWCTRL_CHAIN_NAME, record);
    // Without memory to wait with, the wiped record is left allocated rather than freed
    // under a running callback.
    CallWhenCtrlUnpinned(record->panel, record->ctrl, ReleaseRecord, record);
    return 0;
}

void CutPassword(PasswordCtrlData *record, size_t length) {
    if (length < sizeof record->password) {
        explicit_bzero(record->password + length, sizeof record->password - length);
    }
}

int PinPasswordCtrlData(int panel, int ctrl, PasswordCtrlData **record) {
    void *data = nullptr;
    int result = PinCtrl(panel, ctrl);

    if (result < 0) {
        goto out;
    }
    result = GetChainedCallbackData(panel, ctrl, PWCTRL_CHAIN_NAME, &data);
    if (result < 0) {
        goto unpin;
    }
    if (!static_cast<PasswordCtrlData *>(data)->valid.load()) {
        result = PWCTRL_ERR_RECORD_INVALID;
        goto unpin;
    }
    *record = static_cast<PasswordCtrlData *>(data);
    result = 0;
    goto out;

unpin:
    UnpinCtrl(panel, ctrl);
out:
    return result;
}

int OpenPasswordCtrlData(int panel, int ctrl, PasswordCtrlData **record) {
    PasswordCtrlData *pinned = nullptr;
    int result = PinPasswordCtrlData(panel, ctrl, &pinned);

    if (result < 0) {
        goto out;
    }
    result = LockPasswordCtrlData(pinned);
    if (result < 0) {
        goto unpin;
    }
    *record = pinned;
    goto out;

unpin:
    UnpinCtrl(panel, ctrl);
out:
    return result;
}

int LockPasswordCtrlData(PasswordCtrlData *record) {
    int result = PWCTRL_ERR_RECORD_INVALID;

    // A record whose removal has begun may have its lock discarded already.
    if (!record->valid.load()) {
        goto out;
    }
    // A removal may begin, and discard the lock, while this waits for it.
    result = GetThreadLock(record->lockHandle);
    if (result < 0) {
        result = PWCTRL_ERR_RECORD_INVALID;
        goto out;
    }
    if (!record->valid.load()) {
        ReleaseThreadLock(record->lockHandle);
        result = PWCTRL_ERR_RECORD_INVALID;
    }
out:
    return result;
}
