// Replaces the whole family of the unaligned forms of operator new and delete, so that
// every block is freed by the function matching the one that made it.
#include "failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace failing_allocation {
namespace {

constinit thread_local int allocationsUntilFailure = 0;
constinit thread_local bool failed = false;
std::atomic<long> liveBlocks{0};

// A block, or null when it is the one to fail.
void *Allocate(std::size_t size) noexcept {
    if (allocationsUntilFailure > 0 && --allocationsUntilFailure == 0) {
        failed = true;
        return nullptr;
    }
    void *block = std::malloc(size != 0 ? size : 1);
    if (block != nullptr) {
        liveBlocks.fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

void Free(void *block) noexcept {
    if (block != nullptr) {
        liveBlocks.fetch_sub(1, std::memory_order_relaxed);
        std::free(block);
    }
}

}  // namespace

void FailAllocation(int n) {
    allocationsUntilFailure = n > 0 ? n : 0;
    failed = false;
}

bool Failed() { return failed; }

long LiveBlocks() { return liveBlocks.load(std::memory_order_relaxed); }

}  // namespace failing_allocation

using failing_allocation::Allocate;
using failing_allocation::Free;

void *operator new(std::size_t size) {
    void *block = Allocate(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void *operator new[](std::size_t size) { return operator new(size); }

void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }

void operator delete(void *block) noexcept { Free(block); }

void operator delete[](void *block) noexcept { Free(block); }

void operator delete(void *block, std::size_t) noexcept { Free(block); }

void operator delete[](void *block, std::size_t) noexcept { Free(block); }

void operator delete(void *block, const std::nothrow_t &) noexcept { Free(block); }

void operator delete[](void *block, const std::nothrow_t &) noexcept { Free(block); }
