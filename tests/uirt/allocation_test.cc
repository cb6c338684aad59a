// Delivering a keypress allocates nothing once the control exists.
#include <atomic>
#include <cstdlib>
#include <new>

#include "fixture.h"

namespace {

// Counts trips through the global operator new, replaced below for the whole test program, so that
// the test can take the difference across 400 key presses.
std::atomic<long> allocations{0};

int PassThrough(int, int, int, void *, intptr_t, intptr_t) { return 0; }

using Allocation = PanelTest;

TEST_F(Allocation, KeystrokePathAllocatesNothing) {
    // The callback returns 0, so each key goes on through callback dispatch into the control's own
    // handling, and both are measured.
    ASSERT_EQ(InstallCtrlCallback(panel, field, PassThrough, nullptr), 0);
    uirt::test::TypeText(panel, field, "warm");  // the event queue takes its size once
    const long before = allocations.load();
    for (int i = 0; i < 100; ++i) {
        uirt::test::PressKey(panel, field, 'a');
        uirt::test::PressKey(panel, field, VAL_BACKSPACE_VKEY);
        uirt::test::PressKey(panel, field, VAL_LEFT_ARROW_VKEY);
        uirt::test::PressKey(panel, field, VAL_END_VKEY);
    }
    EXPECT_EQ(allocations.load() - before, 0);
}

}  // namespace

// The whole family of the unaligned forms is replaced, so that every block is counted and
// freed by the function matching the one that made it.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return operator new(size, std::nothrow);
}
void *operator new(std::size_t size) {
    if (void *p = operator new(size, std::nothrow)) {
        return p;
    }
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
