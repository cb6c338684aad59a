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
PasswordCtrlData *AllocateRecord()
{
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
void FreeRecord(PasswordCtrlData *record)
{
    record->~PasswordCtrlData();
    SecretMemory_Free(record, sizeof(PasswordCtrlData));
    liveRecords.fetch_sub(1);
}

}  // namespace

void PasswordCtrlTesting_FailAllocation(int n)
{
    allocationsUntilFailure.store(n > 0 ? n : 0);
}

int PasswordCtrlTesting_LiveRecords()
{
    return liveRecords.load();
}

int AttachPasswordCtrlData(int panel, int ctrl, PasswordCtrlData **record, int *lockHeld)
{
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

void DetachPasswordCtrlData(PasswordCtrlData *record, int *lockHeld)
{
    if (!record || !record->valid.load()) {
        return;
    }
    // Refuse the record at every entry point before waiting for a holder to finish.
    record->valid.store(0);
    if (!*lockHeld) {
        GetThreadLock(record->lockHandle);
    }
    ReleaseThreadLock(record->lockHandle);
    *lockHeld = 0;
    DiscardThreadLock(record->lockHandle);
    // On discard the dispatcher has unlinked the record already, and this finds nothing.
    UnchainCtrlCallback(record->panel, record->ctrl, PWCTRL_CHAIN_NAME);
    FreeRecord(record);
}
