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

void *operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would pass for exhausted memory here, so a zero-size
    // request asks for one byte.
    if (void *p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
