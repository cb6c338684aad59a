// Thread locks (re-entrant for their holder) and thread-safe variables, by int handles.
#include <ext/atomicity.h>

#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core.h"

namespace {

// A re-entrant lock that knows its holder, so that a release by another thread is refused.
// Its holder's further takes only count, so the mutex itself is taken once per holding.
struct OwnedLock {
    std::mutex mutex;
    std::atomic<std::thread::id> owner{};
    int depth = 0;  // changed only by the holder

    void Lock() {
        if (HeldByCaller()) {
            ++depth;
            return;
        }
        mutex.lock();
        owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        depth = 1;
    }
    bool HeldByCaller() const {
        return owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }
    void Unlock() {
        if (--depth == 0) {
            owner.store(std::thread::id{}, std::memory_order_relaxed);
            mutex.unlock();
        }
    }
    void UnlockFully() {
        while (HeldByCaller()) {
            Unlock();
        }
    }
};

// A thread lock as its handle reaches it. One word holds its whole state: how many threads
// hold it or wait for it, whether one holds it, and whether it is discarded; a take is one
// atomic step on it (the taker counted and, when the lock is free, holding it), and so is a
// release. A discard while threads hold the lock or wait for it only marks it: its handle
// keeps working for them, and the entry is withdrawn and pooled when the last of them lets
// go, so that it never changes owner under them. A process that has not started a second
// thread changes the word without a locked instruction, as glibc's own mutexes do: nobody
// else can be changing it.
struct ThreadLock {
    static constexpr uint32_t kDiscarded = 1;
    static constexpr uint32_t kHeld = 2;
    static constexpr uint32_t kTaker = 4;  // the unit of the count of takers above the flags

    std::atomic<int> handle{0};
    std::atomic<uint32_t> state{0};
    std::atomic<std::thread::id> owner{};
    int depth = 0;  // the holder's takes; changed only by the holder

    // Counts the caller as a taker and, when hold asks for it and the lock is free, holds the
    // lock for it; false when the lock is discarded. before gets the state that the step found.
    bool Enter(bool hold, uint32_t &before) {
        before = state.load(std::memory_order_relaxed);
        for (;;) {
            if (before & kDiscarded) {
                return false;
            }
            const uint32_t after = before + kTaker + (hold && (before & kHeld) == 0 ? kHeld : 0);
            if (__gnu_cxx::__is_single_threaded()) {
                state.store(after, std::memory_order_relaxed);
                return true;
            }
            if (state.compare_exchange_weak(before, after, std::memory_order_acq_rel)) {
                return true;
            }
        }
    }
    // Waits until the caller, counted already, holds the lock.
    [[gnu::noinline]] void WaitToHold() {
        uint32_t current = state.load(std::memory_order_relaxed);
        for (;;) {
            if ((current & kHeld) == 0) {
                if (state.compare_exchange_weak(current, current | kHeld,
                                                std::memory_order_acq_rel)) {
                    return;
                }
            } else {
                state.wait(current, std::memory_order_relaxed);
                current = state.load(std::memory_order_relaxed);
            }
        }
    }
    // Marks the lock discarded; false when it was already.
    bool MarkDiscarded() {
        return (state.fetch_or(kDiscarded, std::memory_order_acq_rel) & kDiscarded) == 0;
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
        const auto [chunk, offset] = PlaceOf(index);
        if (chunk >= kChunkCount) {
            return 0;
        }
        Slot *slots = chunks_[chunk].load(std::memory_order_relaxed);
        if (slots == nullptr) {
            slots = new (std::nothrow) Slot[kFirstChunkSize << chunk]();
            if (slots == nullptr) {
                return 0;
            }
            chunks_[chunk].store(slots, std::memory_order_release);
        }
        slots[offset].store(entry, std::memory_order_release);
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
    // Chunk c holds kFirstChunkSize << c slots: a table of a few entries takes a few
    // hundred bytes, and the sixteen chunks still hold four million.
    static constexpr size_t kFirstChunkSize = 64;
    static constexpr size_t kChunkCount = 16;

    // The chunk that holds index, and its place there.
    static std::pair<size_t, size_t> PlaceOf(size_t index) {
        const size_t chunk = static_cast<size_t>(std::bit_width(index / kFirstChunkSize + 1)) - 1;
        return {chunk, index - kFirstChunkSize * ((size_t{1} << chunk) - 1)};
    }

    Slot *SlotOf(int handle) const {
        if (handle <= 0) {
            return nullptr;
        }
        const auto [chunk, offset] = PlaceOf(static_cast<size_t>(handle) - 1);
        if (chunk >= kChunkCount) {
            return nullptr;
        }
        Slot *slots = chunks_[chunk].load(std::memory_order_acquire);
        return slots != nullptr ? &slots[offset] : nullptr;
    }

    std::mutex mutex_;  // guards additions and the pool, never lookups
    std::atomic<Slot *> chunks_[kChunkCount] = {};
    size_t count_ = 0;
    size_t made_ = 0;
    std::vector<Entry *> pool_;
};

// Never destroyed: exit clean-ups may still discard their locks after static destructors ran.
HandleTable<ThreadLock> &Locks() {
    static auto *table = new HandleTable<ThreadLock>;
    return *table;
}

// Withdraws a discarded lock that nobody holds or waits for, and pools its entry.
void RetireThreadLock(ThreadLock *lock) {
    Locks().Remove(lock->handle.load(std::memory_order_relaxed));
    lock->handle.store(0, std::memory_order_relaxed);
    lock->state.store(0, std::memory_order_release);
    Locks().Recycle(lock);
}

// What a thread letting go of a lock that others count on does: a waiter gets its turn, and
// the last one to let go of a discarded lock retires it.
[[gnu::noinline]] void HandOnThreadLock(ThreadLock *lock, bool holding, uint32_t after) {
    if (holding && after >= ThreadLock::kTaker) {
        lock->state.notify_one();
    } else if (after == ThreadLock::kDiscarded) {
        RetireThreadLock(lock);
    }
}

// Uncounts the caller as a taker, and gives back the hold too when it holds the lock.
inline void LeaveThreadLock(ThreadLock *lock, bool holding) {
    const uint32_t leaving = ThreadLock::kTaker + (holding ? ThreadLock::kHeld : 0);
    uint32_t after = 0;
    if (__gnu_cxx::__is_single_threaded()) {
        after = lock->state.load(std::memory_order_relaxed) - leaving;
        lock->state.store(after, std::memory_order_relaxed);
    } else {
        after = lock->state.fetch_sub(leaving, std::memory_order_acq_rel) - leaving;
    }
    if (after != 0) {
        HandOnThreadLock(lock, holding, after);
    }
}

HandleTable<SafeVar> &SafeVars() {
    static auto *table = new HandleTable<SafeVar>;
    return *table;
}

// Runs copy on the variable's storage under its lock, once the handle and the caller's
// object are checked; copy moves the whole storage one way or the other.
template <typename Copy>
int CopyUnderLock(int tsvHandle, const void *value, Copy &&copy) {
    SafeVar *var = SafeVars().Find(tsvHandle);
    if (var == nullptr) {
        return uirt::core::ReportError(UIE_INVALID_TSV);
    }
    if (value == nullptr) {
        return uirt::core::ReportError(UIE_NULL_POINTER);
    }
    var->lock.Lock();
    copy(var->storage);
    var->lock.Unlock();
    return 0;
}

}  // namespace

using uirt::core::ReportError;

int NewThreadLock(const char *, int, int *lockHandle) {
    uirt::core::Rt();
    if (lockHandle == nullptr) {
        return ReportError(UIE_NULL_POINTER);
    }
    ThreadLock *lock = Locks().Make();
    if (lock == nullptr) {
        return ReportError(UIE_OUT_OF_MEMORY);
    }
    const int handle = Locks().Add(lock);
    if (handle == 0) {
        Locks().Recycle(lock);
        return ReportError(UIE_OUT_OF_MEMORY);
    }
    lock->handle.store(handle, std::memory_order_release);
    *lockHandle = handle;
    return 0;
}

int GetThreadLock(int lockHandle) {
    ThreadLock *lock = Locks().Find(lockHandle);
    if (lock == nullptr) {
        return ReportError(UIE_INVALID_LOCK);
    }
    const std::thread::id caller = std::this_thread::get_id();
    if (lock->owner.load(std::memory_order_relaxed) == caller) {
        ++lock->depth;
        return 0;
    }
    uint32_t before = 0;
    if (!lock->Enter(true, before)) {
        return ReportError(UIE_INVALID_LOCK);
    }
    const bool held = (before & ThreadLock::kHeld) == 0;
    // The entry may have been retired and handed out again since the lookup.
    if (lock->handle.load(std::memory_order_acquire) != lockHandle) {
        LeaveThreadLock(lock, held);
        return ReportError(UIE_INVALID_LOCK);
    }
    if (!held) {
        lock->WaitToHold();
    }
    lock->owner.store(caller, std::memory_order_relaxed);
    lock->depth = 1;
    return 0;
}

int ReleaseThreadLock(int lockHandle) {
    ThreadLock *lock = Locks().Find(lockHandle);
    if (lock == nullptr) {
        return ReportError(UIE_INVALID_LOCK);
    }
    if (lock->owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
        return ReportError(UIE_LOCK_NOT_HELD);
    }
    if (--lock->depth == 0) {
        lock->owner.store(std::thread::id{}, std::memory_order_relaxed);
        LeaveThreadLock(lock, true);
    }
    return 0;
}

int DiscardThreadLock(int lockHandle) {
    ThreadLock *lock = Locks().Find(lockHandle);
    uint32_t before = 0;
    // Counted like a waiting take while it works, so that the entry cannot be retired under it.
    if (lock == nullptr || !lock->Enter(false, before)) {
        return ReportError(UIE_INVALID_LOCK);
    }
    if (lock->handle.load(std::memory_order_acquire) != lockHandle || !lock->MarkDiscarded()) {
        LeaveThreadLock(lock, false);
        return ReportError(UIE_INVALID_LOCK);
    }
    // What the discarding thread holds itself it gives back now; whoever lets go last,
    // this call included, retires the lock.
    if (lock->owner.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        lock->depth = 0;
        lock->owner.store(std::thread::id{}, std::memory_order_relaxed);
        LeaveThreadLock(lock, true);
    }
    LeaveThreadLock(lock, false);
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
    return CopyUnderLock(tsvHandle, value, [value](std::vector<unsigned char> &storage) {
        std::memcpy(storage.data(), value, storage.size());
    });
}

int GetThreadSafeVar(int tsvHandle, void *value) {
    return CopyUnderLock(tsvHandle, value, [value](std::vector<unsigned char> &storage) {
        std::memcpy(value, storage.data(), storage.size());
    });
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
