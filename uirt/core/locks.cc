// Thread locks (re-entrant for their holder) and thread-safe variables, by int handles.
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core.h"

namespace {

// A re-entrant lock that knows its holder, so that a release by another thread is refused.
struct OwnedLock {
    std::recursive_mutex mutex;
    std::atomic<std::thread::id> owner{};
    int depth = 0;  // changed only by the holder

    void Lock() {
        mutex.lock();
        owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        ++depth;
    }
    bool HeldByCaller() const {
        return owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }
    void Unlock() {
        if (--depth == 0) {
            owner.store(std::thread::id{}, std::memory_order_relaxed);
        }
        mutex.unlock();
    }
    void UnlockFully() {
        while (HeldByCaller()) {
            Unlock();
        }
    }
};

struct SafeVar {
    OwnedLock lock;
    std::vector<unsigned char> storage;
};

// Handles index these tables (handle = index + 1) and are never reused; a discarded
// entry stays a null slot. Shared ownership keeps an entry alive for a caller that
// looked it up just before another thread discarded it.
template <typename Entry>
class HandleTable {
  public:
    int Add(std::shared_ptr<Entry> entry) {
        std::lock_guard guard(mutex_);
        entries_.push_back(std::move(entry));
        return static_cast<int>(entries_.size());
    }
    std::shared_ptr<Entry> Find(int handle) {
        std::lock_guard guard(mutex_);
        if (handle <= 0 || static_cast<size_t>(handle) > entries_.size()) {
            return nullptr;
        }
        return entries_[handle - 1];
    }
    std::shared_ptr<Entry> Remove(int handle) {
        std::lock_guard guard(mutex_);
        if (handle <= 0 || static_cast<size_t>(handle) > entries_.size()) {
            return nullptr;
        }
        return std::move(entries_[handle - 1]);
    }

  private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
};

// Never destroyed: exit clean-ups may still discard their locks after static destructors ran.
HandleTable<OwnedLock> &Locks() {
    static auto *table = new HandleTable<OwnedLock>;
    return *table;
}

HandleTable<SafeVar> &SafeVars() {
    static auto *table = new HandleTable<SafeVar>;
    return *table;
}

}  // namespace

using uirt::core::ReportError;

int NewThreadLock(const char *, int, int *lockHandle) {
    uirt::core::Rt();
    if (lockHandle == nullptr) {
        return ReportError(UIE_NULL_POINTER);
    }
    std::shared_ptr<OwnedLock> lock(new (std::nothrow) OwnedLock);
    if (!lock) {
        return ReportError(UIE_OUT_OF_MEMORY);
    }
    *lockHandle = Locks().Add(std::move(lock));
    return 0;
}

int GetThreadLock(int lockHandle) {
    std::shared_ptr<OwnedLock> lock = Locks().Find(lockHandle);
    if (!lock) {
        return ReportError(UIE_INVALID_LOCK);
    }
    lock->Lock();
    return 0;
}

int ReleaseThreadLock(int lockHandle) {
    std::shared_ptr<OwnedLock> lock = Locks().Find(lockHandle);
    if (!lock) {
        return ReportError(UIE_INVALID_LOCK);
    }
    if (!lock->HeldByCaller()) {
        return ReportError(UIE_LOCK_NOT_HELD);
    }
    lock->Unlock();
    return 0;
}

int DiscardThreadLock(int lockHandle) {
    std::shared_ptr<OwnedLock> lock = Locks().Remove(lockHandle);
    if (!lock) {
        return ReportError(UIE_INVALID_LOCK);
    }
    lock->UnlockFully();
    return 0;
}

int NewThreadSafeVar(size_t size, int *tsvHandle) {
    uirt::core::Rt();
    if (tsvHandle == nullptr) {
        return ReportError(UIE_NULL_POINTER);
    }
    std::shared_ptr<SafeVar> var(new (std::nothrow) SafeVar);
    if (!var) {
        return ReportError(UIE_OUT_OF_MEMORY);
    }
    try {
        var->storage.assign(size, 0);
    } catch (const std::bad_alloc &) {
        return ReportError(UIE_OUT_OF_MEMORY);
    }
    *tsvHandle = SafeVars().Add(std::move(var));
    return 0;
}

int SetThreadSafeVar(int tsvHandle, const void *value) {
    std::shared_ptr<SafeVar> var = SafeVars().Find(tsvHandle);
    if (!var) {
        return ReportError(UIE_INVALID_TSV);
    }
    if (value == nullptr) {
        return ReportError(UIE_NULL_POINTER);
    }
    var->lock.Lock();
    std::memcpy(var->storage.data(), value, var->storage.size());
    var->lock.Unlock();
    return 0;
}

int GetThreadSafeVar(int tsvHandle, void *value) {
    std::shared_ptr<SafeVar> var = SafeVars().Find(tsvHandle);
    if (!var) {
        return ReportError(UIE_INVALID_TSV);
    }
    if (value == nullptr) {
        return ReportError(UIE_NULL_POINTER);
    }
    var->lock.Lock();
    std::memcpy(value, var->storage.data(), var->storage.size());
    var->lock.Unlock();
    return 0;
}

int GetThreadSafeVarPtr(int tsvHandle, void **pointer) {
    if (pointer == nullptr) {
        return ReportError(UIE_NULL_POINTER);
    }
    std::shared_ptr<SafeVar> var = SafeVars().Find(tsvHandle);
    if (!var) {
        return ReportError(UIE_INVALID_TSV);
    }
    var->lock.Lock();
    *pointer = var->storage.data();
    return 0;
}

int ReleaseThreadSafeVarPtr(int tsvHandle) {
    std::shared_ptr<SafeVar> var = SafeVars().Find(tsvHandle);
    if (!var) {
        return ReportError(UIE_INVALID_TSV);
    }
    if (!var->lock.HeldByCaller()) {
        return ReportError(UIE_LOCK_NOT_HELD);
    }
    var->lock.Unlock();
    return 0;
}

int DiscardThreadSafeVar(int tsvHandle) {
    std::shared_ptr<SafeVar> var = SafeVars().Remove(tsvHandle);
    if (!var) {
        return ReportError(UIE_INVALID_TSV);
    }
    var->lock.UnlockFully();
    return 0;
}
