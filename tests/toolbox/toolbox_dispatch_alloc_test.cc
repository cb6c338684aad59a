// Running an event through a chain allocates nothing: counted by a replacement of the
// global operator new and by the toolbox's own allocation hook.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "testdriver.h"
#include "toolbox.h"
#include "toolbox_testing.h"
#include "userint.h"

namespace {

std::atomic<long> operatorNewCalls{0};

}  // namespace

// The whole family of the unaligned forms is replaced, so that every block is freed by
// the function matching the one that made it.
static void *CountedAllocation(std::size_t size) noexcept {
    operatorNewCalls.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size != 0 ? size : 1);
}

void *operator new(std::size_t size) {
    void *block = CountedAllocation(size);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void *operator new[](std::size_t size) { return operator new(size); }

void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    return CountedAllocation(size);
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return CountedAllocation(size);
}

void operator delete(void *block) noexcept { std::free(block); }

void operator delete[](void *block) noexcept { std::free(block); }

void operator delete(void *block, std::size_t) noexcept { std::free(block); }

void operator delete[](void *block, std::size_t) noexcept { std::free(block); }

void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }

void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }

namespace {

int PassOn(int, int, int, void *callbackData, intptr_t, intptr_t) {
    ++*static_cast<int *>(callbackData);
    return 0;
}

TEST(ToolboxDispatchAllocationTest, EventsThroughAChainAllocateNothing) {
    ASSERT_EQ(uirt::test::StartHeadless(), 0);
    for (int links : {1, 2, 8}) {
        SCOPED_TRACE(testing::Message() << links << " links");
        int panel = NewPanel(0, "dispatch", 0, 0, 200, 300);
        int control = NewCtrl(panel, CTRL_STRING, "field", 10, 10);
        int calls = 0;
        ASSERT_EQ(InstallCtrlCallback(panel, control, PassOn, &calls), 0);
        const char *names[] = {"1", "2", "3", "4", "5", "6", "7", "8"};
        for (int i = 0; i < links; ++i)
            ASSERT_EQ(ChainCtrlCallback(panel, control, PassOn, &calls, names[i]), 0);
        CtrlCallbackPtr callback = nullptr;
        void *data = nullptr;
        ASSERT_EQ(GetCtrlAttribute(panel, control, ATTR_CALLBACK_FUNCTION_POINTER, &callback), 0);
        ASSERT_EQ(GetCtrlAttribute(panel, control, ATTR_CALLBACK_DATA, &data), 0);

        // Armed, the toolbox's hook fails the next block it is asked for.
        ToolboxTesting_FailAllocation(1);
        const long newCallsBefore = operatorNewCalls.load();
        for (int event = 0; event < 1000; ++event) {
            int key = 'a';
            callback(panel, control, EVENT_KEYPRESS, data, key, reinterpret_cast<intptr_t>(&key));
        }
        const long newCalls = operatorNewCalls.load() - newCallsBefore;
        // Still armed: dispatch never reached the hook, so the next chaining meets the failure.
        const int chainedAfter = ChainCtrlCallback(panel, control, PassOn, &calls, "after");
        ToolboxTesting_FailAllocation(0);

        EXPECT_EQ(newCalls, 0);
        EXPECT_EQ(chainedAfter, UIE_OUT_OF_MEMORY);
        EXPECT_EQ(calls, 1000 * (links + 1));
        EXPECT_EQ(DiscardPanel(panel), 0);
    }
}

int *volatile escaped = nullptr;  // keeps the compiler from eliding the allocation below

TEST(ToolboxDispatchAllocationTest, TheCounterSeesAllocations) {
    const long before = operatorNewCalls.load();
    escaped = new int(7);
    const long counted = operatorNewCalls.load() - before;
    delete escaped;
    EXPECT_EQ(counted, 1);
}

}  // namespace
