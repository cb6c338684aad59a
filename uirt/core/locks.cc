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

// Handles index these tables (handle = index + 1) and are never reused. Looking a
// handle up takes no lock, since every lock and variable operation does it. Entries
// are never freed: a discarded one goes to a pool for a later New, so that a caller
// that looked a handle up just before another thread discarded it still holds valid
// memory.
template <typename Entry>
class HandleTable {
  public:
    // A recycled or new entry; nullptr when memory is exhausted.
    Entry *Make() {
        std::lock_guard guard(mutex_);
        if (!pool_.empty()) {
            Entry *entry = pool_.back();
            pool_.pop_back();
            return entry;
        }
        try {
            pool_.reserve(++made_);  // so that recycling never needs memory
        } catch (const std::bad_alloc &) {
            --made_;
            return nullptr;
        }
        return new (std::nothrow) Entry;
    }
    // Publishes the entry under a new handle; 0 when memory or handles are exhausted.
    int Add(Entry *entry) {
        std::lock_guard guard(mutex_);
        const size_t index = count_;
        const size_t chunk = index / kChunkSize;
        if (chunk >= kMaxChunks) {
            return 0;
        }
        Slot *slots = chunks_[chunk].load(std::memory_order_relaxed);
        if (slots == nullptr) {
            slots = new (std::nothrow) Slot[kChunkSize]();
            if (slots == nullptr) {
                return 0;
            }
            chunks_[chunk].store(slots, std::memory_order_release);
        }
        slots[index % kChunkSize].store(entry, std::memory_order_release);
        ++count_;
        return static_cast<int>(index + 1);
    }
    Entry *Find(int handle) const {
        Slot *slot = SlotOf(handle);
        return slot != nullptr ? slot->load(std::memory_order_acquire) : nullptr;
    }
    // Withdraws the handle; the caller resets the entry and hands it to Recycle.
    Entry *Remove(int handle) {
        Slot *slot = SlotOf(handle);
        return slot != nullptr ? slot->exchange(nullptr, std::memory_order_acq_rel) : nullptr;
    }
    void Recycle(Entry *entry) {
        std::lock_guard guard(mutex_);
        pool_.push_back(entry);
    }

  private:
    using Slot = std::atomic<Entry *>;
    static constexpr size_t kChunkSize = 1024;
    static constexpr size_t kMaxChunks = 2048;

    Slot *SlotOf(int handle) const {
        if (handle <= 0) {
            return nullptr;
        }
        const size_t index = static_cast<size_t>(handle) - 1;
        if (index / kChunkSize >= kMaxChunks) {
            return nullptr;
        }
        Slot *slots = chunks_[index / kChunkSize].load(std::memory_order_acquire);
        return slots != nullptr ? &slots[index % kChunkSize] : nullptr;
    }

    std::mutex mutex_;  // guards additions and the pool, never lookups
    std::atomic<Slot *> chunks_[kMaxChunks] = {};
    size_t count_ = 0;
    size_t made_ = 0;
    std::vector<Entry *> pool_;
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
    OwnedLock *lock = Locks().Make();
    if (lock == nullptr) {
        return ReportError(UIE_OUT_OF_MEMORY);
    }
    const int handle = Locks().Add(lock);
    if (handle == 0) {
        Locks().Recycle(lock);
        return ReportError(UIE_OUT_OF_MEMORY);
    }
    *lockHandle = handle;
    return 0;
}

int GetThreadLock(int lockHandle) {
    OwnedLock *lock = Locks().Find(lockHandle);
    if (lock == nullptr) {
        return ReportError(UIE_INVALID_LOCK);
    }
    lock->Lock();
    return 0;
}

int ReleaseThreadLock(int lockHandle) {
    OwnedLock *lock = Locks().Find(lockHandle);
    if (lock == nullptr) {
        return ReportError(UIE_INVALID_LOCK);
    }
    if (!lock->HeldByCaller()) {
        return ReportError(UIE_LOCK_NOT_HELD);
    }
    lock->Unlock();
    return 0;
}

int DiscardThreadLock(int lockHandle) {
    OwnedLock *lock = Locks().Remove(lockHandle);
    if (lock == nullptr) {
        return ReportError(UIE_INVALID_LOCK);
    }
    lock->UnlockFully();
    Locks().Recycle(lock);
    return 0;
}

int NewThreadSafeVar(size_t size, int *tsvHandle) {
    uirt::core::Rt();
    if (tsvHandle == nullptr) {
        return ReportError(UIE_NULL_POINTER);
    }
    SafeVar *var = SafeVars().Make();
    if (var == nullptr) {
        return ReportError(UIE_OUT_OF_MEMORY);
    }
    int handle = 0;
    try {
        var->storage.assign(size, 0);
        handle = SafeVars().Add(var);
    } catch (const std::bad_alloc &) {
    }
    if (handle == 0) {
        SafeVars().Recycle(var);
        return ReportError(UIE_OUT_OF_MEMORY);
    }
    *tsvHandle = handle;
    return 0;
}

int SetThreadSafeVar(int tsvHandle, const void *value) {
    SafeVar *var = SafeVars().Find(tsvHandle);
    if (var == nullptr) {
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
    SafeVar *var = SafeVars().Find(tsvHandle);
    if (var == nullptr) {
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
    SafeVar *var = SafeVars().Find(tsvHandle);
    if (var == nullptr) {
        return ReportError(UIE_INVALID_TSV);
    }
    var->lock.Lock();
    *pointer = var->storage.data();
    return 0;
}

int ReleaseThreadSafeVarPtr(int tsvHandle) {
    SafeVar *var = SafeVars().Find(tsvHandle);
    if (var == nullptr) {
        return ReportError(UIE_INVALID_TSV);
    }
    if (!var->lock.HeldByCaller()) {
        return ReportError(UIE_LOCK_NOT_HELD);
    }
    var->lock.Unlock();
    return 0;
}

int DiscardThreadSafeVar(int tsvHandle) {
    SafeVar *var = SafeVars().Remove(tsvHandle);
    if (var == nullptr) {
        return ReportError(UIE_INVALID_TSV);
    }
    var->lock.UnlockFully();
    SafeVars().Recycle(var);
    return 0;
}
