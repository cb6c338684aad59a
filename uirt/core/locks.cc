// Thread locks (re-entrant for their holder) and thread-safe variables, by int handles.
#include <ext/atomicity.h>
#include <string.h>

#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core.h"

namespace {

// What a thread lock and a thread-safe variable share: one word that holds the whole state of
// their lock (how many threads hold it or wait for it, whether one holds it, and whether it is
// discarded), and its holder. A take is one atomic step on the word (the taker counted and,
// when the lock is free, holding it), and so is a release. A discard while threads hold the
// lock or wait for it only marks it: its handle keeps working for them, and the entry is
// withdrawn and pooled when the last of them lets go, so that it never changes owner, nor a
// variable its storage, under them. A process that has not started a second thread changes
// the word without a locked instruction, as glibc's own mutexes do: nobody else can be
// changing it.
struct LockWord {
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
    bool Discarded() const { return (state.load(std::memory_order_relaxed) & kDiscarded) != 0; }
};

// A thread lock is its word alone. Its holder may take it again after a discard, so that
// code that nests takes of one lock runs to its end.
struct ThreadLock : LockWord {
    static constexpr int kInvalidHandle = UIE_INVALID_LOCK;
    static constexpr bool kHolderTakesDiscarded = true;
};

// A thread-safe variable: its storage, reached by whoever holds its word. Its value ends
// with the discard for everyone, its holder too: only takes begun before it are served.
struct SafeVar : LockWord {
    static constexpr int kInvalidHandle = UIE_INVALID_TSV;
    static constexpr bool kHolderTakesDiscarded = false;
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
    // A recycled entry, or a new one (*fresh); nullptr when memory is exhausted.
    Entry *Make(bool *fresh) {
        std::lock_guard guard(mutex_);
        *fresh = pool_.empty();
        if (!*fresh) {
            Entry *entry = pool_.back();
            pool_.pop_back();
            return entry;
        }
        Entry *entry = new (std::nothrow) Entry;
        if (entry == nullptr || !uirt::core::MakeRoom(pool_, made_ + 1)) {
            delete entry;
            return nullptr;
        }
        ++made_;  // the pool has room for every entry made, so that recycling never needs memory
        return entry;
    }
    // Takes back an entry from Make that was never published: a new one is freed, since no
    // one can have looked it up, and a recycled one goes back to the pool.
    void Unmake(Entry *entry, bool fresh) {
        if (!fresh) {
            Recycle(entry);
            return;
        }
        std::lock_guard guard(mutex_);
        delete entry;
        --made_;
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

// The table of one kind of entry, in static storage that no static destructor reaches: exit
// clean-ups may still discard their locks after static destructors ran. Making it allocates
// nothing.
template <typename Entry>
HandleTable<Entry> &TableOf() {
    alignas(HandleTable<Entry>) static unsigned char storage[sizeof(HandleTable<Entry>)];
    static auto *table = new (storage) HandleTable<Entry>;
    return *table;
}

// What a retired entry keeps of its use: nothing of a variable's value, which may have been
// a secret, stays in the pool or in memory freed later.
inline void Forget(LockWord &) {}
inline void Forget(SafeVar &var) {
    if (!var.storage.empty()) {
        explicit_bzero(var.storage.data(), var.storage.size());
    }
    std::vector<unsigned char>().swap(var.storage);
}

// Withdraws a discarded entry that nobody holds or waits for, and pools it.
template <typename Entry>
void Retire(Entry *entry) {
    Forget(*entry);
    TableOf<Entry>().Remove(entry->handle.load(std::memory_order_relaxed));
    entry->handle.store(0, std::memory_order_relaxed);
    entry->state.store(0, std::memory_order_release);
    TableOf<Entry>().Recycle(entry);
}

// What a thread letting go of a lock that others count on does: a waiter gets its turn, and
// the last one to let go of a discarded entry retires it.
template <typename Entry>
[[gnu::noinline]] void HandOn(Entry *entry, bool holding, uint32_t after) {
    if (holding && after >= LockWord::kTaker) {
        entry->state.notify_one();
    } else if (after == LockWord::kDiscarded) {
        Retire(entry);
    }
}

// Uncounts the caller as a taker, and gives back the hold too when it holds the lock.
template <typename Entry>
inline void Leave(Entry *entry, bool holding) {
    const uint32_t leaving = LockWord::kTaker + (holding ? LockWord::kHeld : 0);
    uint32_t after = 0;
    if (__gnu_cxx::__is_single_threaded()) {
        after = entry->state.load(std::memory_order_relaxed) - leaving;
        entry->state.store(after, std::memory_order_relaxed);
    } else {
        after = entry->state.fetch_sub(leaving, std::memory_order_acq_rel) - leaving;
    }
    if (after != 0) {
        HandOn(entry, holding, after);
    }
}

// Makes an entry, has prepare fill it (it may throw std::bad_alloc), and publishes it under a
// new handle, written to *handleOut.
template <typename Entry, typename Prepare>
int Create(int *handleOut, Prepare &&prepare) {
    uirt::core::Rt();
    if (handleOut == nullptr) {
        return uirt::core::ReportError(UIE_NULL_POINTER);
    }
    bool fresh = false;
    Entry *entry = TableOf<Entry>().Make(&fresh);
    if (entry == nullptr) {
        return uirt::core::ReportError(UIE_OUT_OF_MEMORY);
    }
    int handle = 0;
    try {
        prepare(*entry);
        handle = TableOf<Entry>().Add(entry);
    } catch (const std::bad_alloc &) {
    }
    if (handle == 0) {
        Forget(*entry);
        TableOf<Entry>().Unmake(entry, fresh);
        return uirt::core::ReportError(UIE_OUT_OF_MEMORY);
    }
    entry->handle.store(handle, std::memory_order_release);
    *handleOut = handle;
    return 0;
}

// Takes the lock of the entry that handle names for the calling thread, waiting while another
// thread holds it; a holder's further take only counts. *taken gets the entry held.
template <typename Entry>
int Take(int handle, Entry **taken) {
    Entry *entry = TableOf<Entry>().Find(handle);
    if (entry == nullptr) {
        return uirt::core::ReportError(Entry::kInvalidHandle);
    }
    const std::thread::id caller = std::this_thread::get_id();
    if (entry->owner.load(std::memory_order_relaxed) == caller) {
        if (!Entry::kHolderTakesDiscarded && entry->Discarded()) {
            return uirt::core::ReportError(Entry::kInvalidHandle);
        }
        ++entry->depth;
        *taken = entry;
        return 0;
    }
    uint32_t before = 0;
    if (!entry->Enter(true, before)) {
        return uirt::core::ReportError(Entry::kInvalidHandle);
    }
    const bool held = (before & LockWord::kHeld) == 0;
    // The entry may have been retired and handed out again since the lookup.
    if (entry->handle.load(std::memory_order_acquire) != handle) {
        Leave(entry, held);
        return uirt::core::ReportError(Entry::kInvalidHandle);
    }
    if (!held) {
        entry->WaitToHold();
    }
    entry->owner.store(caller, std::memory_order_relaxed);
    entry->depth = 1;
    *taken = entry;
    return 0;
}

// Gives back one take of an entry that the calling thread holds.
template <typename Entry>
void LetGo(Entry *entry) {
    if (--entry->depth == 0) {
        entry->owner.store(std::thread::id{}, std::memory_order_relaxed);
        Leave(entry, true);
    }
}

template <typename Entry>
int Release(int handle) {
    Entry *entry = TableOf<Entry>().Find(handle);
    if (entry == nullptr) {
        return uirt::core::ReportError(Entry::kInvalidHandle);
    }
    if (entry->owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
        return uirt::core::ReportError(UIE_LOCK_NOT_HELD);
    }
    LetGo(entry);
    return 0;
}

template <typename Entry>
int Discard(int handle) {
    Entry *entry = TableOf<Entry>().Find(handle);
    uint32_t before = 0;
    // Counted like a waiting take while it works, so that the entry cannot be retired under it.
    if (entry == nullptr || !entry->Enter(false, before)) {
        return uirt::core::ReportError(Entry::kInvalidHandle);
    }
    if (entry->handle.load(std::memory_order_acquire) != handle || !entry->MarkDiscarded()) {
        Leave(entry, false);
        return uirt::core::ReportError(Entry::kInvalidHandle);
    }
    // What the discarding thread holds itself it gives back now; whoever lets go last,
    // this call included, retires the entry.
    if (entry->owner.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        entry->depth = 0;
        entry->owner.store(std::thread::id{}, std::memory_order_relaxed);
        Leave(entry, true);
    }
    Leave(entry, false);
    return 0;
}

// Runs copy on the variable's storage while holding it, once the caller's object is checked;
// copy moves the whole storage one way or the other.
template <typename Copy>
int CopyHeld(int tsvHandle, const void *value, Copy &&copy) {
    if (value == nullptr) {
        return uirt::core::ReportError(UIE_NULL_POINTER);
    }
    SafeVar *var = nullptr;
    const int taken = Take(tsvHandle, &var);
    if (taken != 0) {
        return taken;
    }
    copy(var->storage);
    LetGo(var);
    return 0;
}

}  // namespace

int NewThreadLock(const char *, int, int *lockHandle) {
    return Create<ThreadLock>(lockHandle, [](ThreadLock &) {});
}

int GetThreadLock(int lockHandle) {
    ThreadLock *lock = nullptr;
    return Take(lockHandle, &lock);
}

int ReleaseThreadLock(int lockHandle) { return Release<ThreadLock>(lockHandle); }

int DiscardThreadLock(int lockHandle) { return Discard<ThreadLock>(lockHandle); }

int NewThreadSafeVar(size_t size, int *tsvHandle) {
    return Create<SafeVar>(tsvHandle, [size](SafeVar &var) { var.storage.assign(size, 0); });
}

int SetThreadSafeVar(int tsvHandle, const void *value) {
    return CopyHeld(tsvHandle, value, [value](std::vector<unsigned char> &storage) {
        std::memcpy(storage.data(), value, storage.size());
    });
}

int GetThreadSafeVar(int tsvHandle, void *value) {
    return CopyHeld(tsvHandle, value, [value](std::vector<unsigned char> &storage) {
        std::memcpy(value, storage.data(), storage.size());
    });
}

int GetThreadSafeVarPtr(int tsvHandle, void **pointer) {
    if (pointer == nullptr) {
        return uirt::core::ReportError(UIE_NULL_POINTER);
    }
    SafeVar *var = nullptr;
    const int taken = Take(tsvHandle, &var);
    if (taken == 0) {
        *pointer = var->storage.data();
    }
    return taken;
}

int ReleaseThreadSafeVarPtr(int tsvHandle) { return Release<SafeVar>(tsvHandle); }

int DiscardThreadSafeVar(int tsvHandle) { return Discard<SafeVar>(tsvHandle); }
