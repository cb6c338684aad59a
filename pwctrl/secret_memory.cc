// Locked, undumped, wiped memory for passwords.

#include "secret_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pwctrl_testing.h"

namespace {

std::atomic<int> lockingRefused{0};
std::atomic<SecretMemoryReleaseHook> releaseHook{nullptr};
std::atomic<int> liveBlocks{0};

size_t PageSize() {
    static const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<size_t>(page) : 4096;
}

// The whole pages that hold [storage, storage + size).
void PagesOf(void *storage, size_t size, void **start, size_t *length) {
    const uintptr_t page = PageSize();
    const uintptr_t first = reinterpret_cast<uintptr_t>(storage) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(storage) + size + page - 1) & ~(page - 1);
    *start = reinterpret_cast<void *>(first);
    *length = end - first;
}

// Both steps are best effort: where the system refuses them, a secret is still kept,
// and the program's core dumps are off anyway.
void LockAndHide(void *start, size_t length) {
    madvise(start, length, MADV_DONTDUMP);
    if (lockingRefused.load() == 0)
        mlock(start, length);
}

}  // namespace

void *SecretMemory_Allocate(size_t size) {
    const size_t page = PageSize();
    const size_t length = size == 0 ? page : (size + page - 1) / page * page;
    void *block = std::aligned_alloc(page, length);

    if (block == nullptr)
        return nullptr;
    std::memset(block, 0, length);
    LockAndHide(block, length);
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void SecretMemory_Free(void *block, size_t size) {
    void *start = nullptr;
    size_t length = 0;

    if (block == nullptr)
        return;
    PagesOf(block, size == 0 ? 1 : size, &start, &length);
    explicit_bzero(start, length);
    munlock(start, length);
    // The pages go back to the heap for any use: let them be dumped again like the rest.
    madvise(start, length, MADV_DODUMP);
    if (SecretMemoryReleaseHook hook = releaseHook.load())
        hook(start, length);
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

void SecretMemory_Protect(void *storage, size_t size) {
    void *start = nullptr;
    size_t length = 0;

    PagesOf(storage, size, &start, &length);
    LockAndHide(start, length);
}

void SecretMemoryTesting_RefuseLocking(int refuse) { lockingRefused.store(refuse != 0 ? 1 : 0); }

void SecretMemoryTesting_SetReleaseHook(SecretMemoryReleaseHook hook) { releaseHook.store(hook); }

int SecretMemoryTesting_LiveBlocks() { return liveBlocks.load(); }
