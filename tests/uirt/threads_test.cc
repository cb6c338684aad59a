// Thread locks, thread-safe variables, and run-time operations from a second thread.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "fixture.h"
#include "wait.h"

using namespace uirt::test;

namespace {

TEST(ThreadLock, HolderMayTakeItAgainAndReleasesAsOften) {
    int lock = 0;
    ASSERT_EQ(NewThreadLock(nullptr, 0, &lock), 0);
    ASSERT_EQ(GetThreadLock(lock), 0);
    ASSERT_EQ(GetThreadLock(lock), 0);
    ASSERT_EQ(ReleaseThreadLock(lock), 0);
    std::atomic<bool> taken{false};
    std::thread second([&] {
        GetThreadLock(lock);
        taken = true;
        ReleaseThreadLock(lock);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(taken) << "one release of two takes must keep the lock held";
    ASSERT_EQ(ReleaseThreadLock(lock), 0);
    second.join();
    EXPECT_TRUE(taken);
    EXPECT_EQ(ReleaseThreadLock(lock), UIE_LOCK_NOT_HELD);
    EXPECT_EQ(DiscardThreadLock(lock), 0);
    EXPECT_EQ(GetThreadLock(lock), UIE_INVALID_LOCK);
    EXPECT_EQ(DiscardThreadLock(lock), UIE_INVALID_LOCK);
}

// The handle table grows in chunks of doubling size: handles on either side of each
// boundary must find their own lock, and discarded ones none.
TEST(ThreadLock, ManyLocksKeepTheirOwnHandlesAsTheTableGrows) {
    std::vector<int> locks(1000);
    for (int &lock : locks)
        ASSERT_EQ(NewThreadLock(nullptr, 0, &lock), 0);
    for (size_t i = 0; i < locks.size(); ++i) {
        ASSERT_EQ(GetThreadLock(locks[i]), 0) << i;
        ASSERT_EQ(ReleaseThreadLock(locks[i]), 0) << i;
        if (i % 2 == 0) {
            ASSERT_EQ(DiscardThreadLock(locks[i]), 0) << i;
        }
    }
    for (size_t i = 0; i < locks.size(); ++i) {
        EXPECT_EQ(GetThreadLock(locks[i]), i % 2 == 0 ? UIE_INVALID_LOCK : 0) << i;
        if (i % 2 != 0) {
            EXPECT_EQ(ReleaseThreadLock(locks[i]), 0) << i;
        }
    }
    for (size_t i = 1; i < locks.size(); i += 2)
        EXPECT_EQ(DiscardThreadLock(locks[i]), 0) << i;
}

TEST(ThreadLock, ExcludesOtherThreads) {
    int lock = 0;
    ASSERT_EQ(NewThreadLock(nullptr, 0, &lock), 0);
    long counter = 0;  // unsynchronised but for the lock: ThreadSanitizer sees any gap
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            GetThreadLock(lock);
            GetThreadLock(lock);
            ++counter;
            ReleaseThreadLock(lock);
            ReleaseThreadLock(lock);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
    EXPECT_EQ(DiscardThreadLock(lock), 0);
}

TEST(ThreadLock, ReleaseByAnotherThreadIsRefused) {
    int lock = 0;
    ASSERT_EQ(NewThreadLock(nullptr, 0, &lock), 0);
    ASSERT_EQ(GetThreadLock(lock), 0);
    int result = 0;
    std::thread([&] { result = ReleaseThreadLock(lock); }).join();
    EXPECT_EQ(result, UIE_LOCK_NOT_HELD);
    EXPECT_EQ(ReleaseThreadLock(lock), 0);
    DiscardThreadLock(lock);
}

// A discard leaves the lock to the thread that holds it, which still takes it by its handle
// and releases it as often; nobody takes it after the last release.
TEST(ThreadLock, HolderTakesItAgainAfterAnotherThreadDiscardsIt) {
    int lock = 0;
    ASSERT_EQ(NewThreadLock(nullptr, 0, &lock), 0);
    ASSERT_EQ(GetThreadLock(lock), 0);
    int discarded = -1;
    std::thread([&] { discarded = DiscardThreadLock(lock); }).join();
    EXPECT_EQ(discarded, 0);
    EXPECT_EQ(GetThreadLock(lock), 0) << "the holder takes its discarded lock again";
    EXPECT_EQ(ReleaseThreadLock(lock), 0);
    EXPECT_EQ(ReleaseThreadLock(lock), 0);
    EXPECT_EQ(GetThreadLock(lock), UIE_INVALID_LOCK);
}

struct Pair {
    int a;
    int b;
};

DefineThreadSafeVar(Pair, TsvPair)

    // Whether a thread sleeps (blocked, here: on the lock), as the kernel reports it.
    bool ThreadSleeps(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t afterName = line.rfind(')');
    return afterName != std::string::npos && afterName + 2 < line.size() &&
           line[afterName + 2] == 'S';
}

// Waits, at most 10 s, until the thread whose id will be in thread (0 until then) sleeps, or
// until over() turns true; true when it sleeps.
template <typename Over>
bool AwaitSleep(const std::atomic<pid_t> &thread, Over over) {
    test_support::WaitUntil([&] { return (thread != 0 && ThreadSleeps(thread)) || over(); },
                            std::chrono::seconds(10), test_support::kYield);
    return thread != 0 && ThreadSleeps(thread);
}
bool AwaitSleep(const std::atomic<pid_t> &thread) {
    return AwaitSleep(thread, [] { return false; });
}

pid_t ThisThread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Whether the future gets its value within 10 s.
template <typename Future>
bool Ready(Future &future) {
    return future.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

// Discarding a lock that one thread holds and another waits for: both still release it
// by its handle, and a lock made afterwards is never the one they are inside of. The
// threads are detached and share their state, so that a lock that stays held fails the
// test instead of hanging it.
TEST(ThreadLock, DiscardWhileHeldAndAwaitedHandsTheLockToNoNewOwner) {
    struct Shared {
        int lock = 0;
        int fresh = 0;
        std::promise<void> holding;
        std::promise<void> letGo;
        std::promise<int> holderRelease;
        std::atomic<pid_t> waiterId{0};
        std::promise<std::pair<int, int>> waiterTakeAndRelease;
        std::promise<int> freshTake;
    };
    auto shared = std::make_shared<Shared>();
    ASSERT_EQ(NewThreadLock(nullptr, 0, &shared->lock), 0);
    auto letGo = shared->letGo.get_future().share();
    auto holderRelease = shared->holderRelease.get_future();
    auto waiterResults = shared->waiterTakeAndRelease.get_future();
    auto freshTake = shared->freshTake.get_future();

    std::thread([shared, letGo] {
        GetThreadLock(shared->lock);
        shared->holding.set_value();
        letGo.wait();
        shared->holderRelease.set_value(ReleaseThreadLock(shared->lock));
    }).detach();
    shared->holding.get_future().wait();
    std::thread([shared] {
        shared->waiterId = ThisThread();
        const int take = GetThreadLock(shared->lock);
        shared->waiterTakeAndRelease.set_value({take, ReleaseThreadLock(shared->lock)});
    }).detach();
    ASSERT_TRUE(AwaitSleep(shared->waiterId)) << "the second thread never waited for the lock";

    EXPECT_EQ(DiscardThreadLock(shared->lock), 0);
    EXPECT_EQ(GetThreadLock(shared->lock), UIE_INVALID_LOCK) << "nobody new takes a discarded lock";
    ASSERT_EQ(NewThreadLock(nullptr, 0, &shared->fresh), 0);
    std::thread([shared] {
        const int taken = GetThreadLock(shared->fresh);
        ReleaseThreadLock(shared->fresh);
        shared->freshTake.set_value(taken);
    }).detach();
    ASSERT_TRUE(Ready(freshTake)) << "a new lock was the discarded one, still held";
    EXPECT_EQ(freshTake.get(), 0);
    shared->letGo.set_value();
    ASSERT_TRUE(Ready(holderRelease));
    EXPECT_EQ(holderRelease.get(), 0) << "the holder could not release the discarded lock";
    ASSERT_TRUE(Ready(waiterResults)) << "the waiter never got the lock";
    EXPECT_EQ(waiterResults.get(), std::make_pair(0, 0));
    EXPECT_EQ(GetThreadLock(shared->lock), UIE_INVALID_LOCK);
    EXPECT_EQ(ReleaseThreadLock(shared->lock), UIE_INVALID_LOCK);
    EXPECT_EQ(DiscardThreadLock(shared->fresh), 0);
}

TEST(ThreadSafeVar, AccessorsGuardTheValue) {
    ASSERT_EQ(InitializeTsvPair(), 0);
    EXPECT_EQ(GetTsvPair().a, 0) << "a new variable starts zero-filled";
    ASSERT_EQ(SetTsvPair(Pair{1, 1}), 0);
    auto work = [] {
        for (int i = 0; i < 10000; ++i) {
            Pair *p = GetPointerToTsvPair();
            ++p->a;
            ++p->b;
            ReleasePointerToTsvPair();
        }
    };
    std::thread x(work), y(work);
    x.join();
    y.join();
    const Pair value = GetTsvPair();
    EXPECT_EQ(value.a, 20001);
    EXPECT_EQ(value.b, 20001);
    UninitializeTsvPair();
    void *pointer = nullptr;
    EXPECT_EQ(GetThreadSafeVarPtr(TsvPairHandle_, &pointer), UIE_INVALID_TSV);
}

// Discarding a variable whose pointer one thread holds and another waits for: both still
// release it by its handle, nobody new reaches it, and a variable made afterwards is never
// the storage they write through. Detached threads, as for locks above.
TEST(ThreadSafeVar, DiscardWhileHeldAndAwaitedLeavesTheStorageToThemAlone) {
    struct Shared {
        int var = 0;
        int fresh = 0;
        std::promise<void> holding;
        std::promise<void> letGo;
        std::promise<std::vector<int>> holderResults;  // take again, set, release
        std::atomic<pid_t> waiterId{0};
        std::promise<std::vector<int>> waiterResults;  // take, value seen, release
        std::promise<std::pair<int, int>> freshSetAndValue;
    };
    auto shared = std::make_shared<Shared>();
    ASSERT_EQ(NewThreadSafeVar(sizeof(int), &shared->var), 0);
    auto letGo = shared->letGo.get_future().share();
    auto holderResults = shared->holderResults.get_future();
    auto waiterResults = shared->waiterResults.get_future();
    auto freshSetAndValue = shared->freshSetAndValue.get_future();

    std::thread([shared, letGo] {
        void *pointer = nullptr;
        GetThreadSafeVarPtr(shared->var, &pointer);
        shared->holding.set_value();
        letGo.wait();
        void *again = nullptr;
        const int one = 1;
        const int takeAgain = GetThreadSafeVarPtr(shared->var, &again);
        const int set = SetThreadSafeVar(shared->var, &one);
        *static_cast<int *>(pointer) = 42;
        shared->holderResults.set_value({takeAgain, set, ReleaseThreadSafeVarPtr(shared->var)});
    }).detach();
    shared->holding.get_future().wait();
    std::thread([shared] {
        shared->waiterId = ThisThread();
        void *pointer = nullptr;
        const int take = GetThreadSafeVarPtr(shared->var, &pointer);
        const int seen = take == 0 ? *static_cast<int *>(pointer) : -1;
        shared->waiterResults.set_value({take, seen, ReleaseThreadSafeVarPtr(shared->var)});
    }).detach();
    ASSERT_TRUE(AwaitSleep(shared->waiterId)) << "the second thread never waited for the variable";

    EXPECT_EQ(DiscardThreadSafeVar(shared->var), 0);
    void *pointer = nullptr;
    const int value = 5;
    EXPECT_EQ(GetThreadSafeVarPtr(shared->var, &pointer), UIE_INVALID_TSV);
    EXPECT_EQ(SetThreadSafeVar(shared->var, &value), UIE_INVALID_TSV);
    EXPECT_EQ(DiscardThreadSafeVar(shared->var), UIE_INVALID_TSV);
    ASSERT_EQ(NewThreadSafeVar(sizeof(int), &shared->fresh), 0);
    std::thread([shared] {
        const int seven = 7;
        const int set = SetThreadSafeVar(shared->fresh, &seven);
        int now = 0;
        GetThreadSafeVar(shared->fresh, &now);
        shared->freshSetAndValue.set_value({set, now});
    }).detach();
    ASSERT_TRUE(Ready(freshSetAndValue)) << "a new variable was the discarded one, still held";
    EXPECT_EQ(freshSetAndValue.get(), std::make_pair(0, 7));

    shared->letGo.set_value();
    ASSERT_TRUE(Ready(holderResults));
    EXPECT_EQ(holderResults.get(), (std::vector<int>{UIE_INVALID_TSV, UIE_INVALID_TSV, 0}))
        << "the holder takes no more after the discard, but releases what it holds";
    ASSERT_TRUE(Ready(waiterResults)) << "the waiter never got the variable";
    EXPECT_EQ(waiterResults.get(), (std::vector<int>{0, 42, 0}));
    int freshValue = 0;
    EXPECT_EQ(GetThreadSafeVar(shared->fresh, &freshValue), 0);
    EXPECT_EQ(freshValue, 7) << "the holder wrote into the new variable";
    EXPECT_EQ(ReleaseThreadSafeVarPtr(shared->var), UIE_INVALID_TSV);
    EXPECT_EQ(DiscardThreadSafeVar(shared->fresh), 0);
}

using CrossThread = PanelTest;

TEST_F(CrossThread, OperationsFromASecondThreadDuringTyping) {
    ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_MAX_ENTRY_LENGTH, 100), 0);
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::thread second([&] {
        for (; !done; ++rounds) {
            int caret = 0;
            GetCtrlAttribute(panel, field, ATTR_SELECTION_START, &caret);
            SetCtrlVal(panel, other, "from the other thread");
            SetCtrlAttribute(panel, field, ATTR_MAX_ENTRY_LENGTH, 100);
            char text[512];
            GetCtrlValBounded(panel, field, text, sizeof text);
            (void)uirt::test::Text(panel, field);
            // Not the front end's thread: the first only wakes the loop, the second does nothing.
            EXPECT_EQ(RefreshPanels(), 0);
            EXPECT_EQ(DropPendingInput(), 0);
        }
    });
    // Type until both threads have had many turns, however the scheduler runs them.
    for (int i = 0; i < 2000 || rounds < 50; ++i) {
        PressKey(panel, field, 'a' + i % 26);
        if (i % 3 == 2) {
            PressKey(panel, field, VAL_BACKSPACE_VKEY);
        }
    }
    done = true;
    second.join();
    EXPECT_LE(Text(panel, field).size(), 100u);
    EXPECT_EQ(Text(panel, other), "from the other thread");
}

// A timer's callback that ends the loop with the value it is given.
void QuitWith(void *value) {
    QuitUserInterface(static_cast<int>(reinterpret_cast<intptr_t>(value)));
}

// The loop waits for input and for its one timer, ten seconds away; a timer due at once,
// started by another thread meanwhile, must end that wait.
TEST_F(CrossThread, ATimerStartedFromAnotherThreadWakesTheWaitingLoop) {
    const intptr_t woken = 1, gaveUp = 2;
    const int fallback = StartTimer(10000, QuitWith, reinterpret_cast<void *>(gaveUp));
    ASSERT_GT(fallback, 0);
    std::atomic<pid_t> loopThread{ThisThread()};
    std::atomic<int> started{0};
    std::thread worker([&] {
        AwaitSleep(loopThread);
        started = StartTimer(0, QuitWith, reinterpret_cast<void *>(woken));
    });
    const int result = RunUserInterface();
    worker.join();
    EXPECT_GT(started, 0);
    EXPECT_EQ(result, woken) << "the loop slept on until its own timer";
    EXPECT_EQ(StopTimer(fallback), 0);
}

// A timer's callback that stays until it is released (10 s at most), then ends the loop.
struct Held {
    std::promise<void> entered;
    std::shared_future<void> release;
    std::atomic<bool> finished{false};
};

void StayUntilReleased(void *data) {
    auto *held = static_cast<Held *>(data);
    held->entered.set_value();
    held->release.wait_for(std::chrono::seconds(10));
    held->finished = true;
    QuitUserInterface(0);
}

// Whoever stops a timer may free its data next: StopTimer from another thread must not
// return while the timer's callback still runs.
TEST_F(CrossThread, StopTimerFromAnotherThreadReturnsOnceTheRunningCallbackHasFinished) {
    Held held;
    std::promise<void> release;
    held.release = release.get_future().share();
    std::future<void> entered = held.entered.get_future();
    const int timer = StartTimer(0, StayUntilReleased, &held);
    ASSERT_GT(timer, 0);
    std::atomic<pid_t> stopper{0};
    std::atomic<bool> stopReturned{false};
    int stopped = 0;
    bool finishedBeforeStopReturned = false;
    std::thread stopping([&] {
        if (entered.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            return;
        }
        stopper = ThisThread();
        stopped = StopTimer(timer);
        finishedBeforeStopReturned = held.finished;
        stopReturned = true;
    });
    std::thread releasing([&] {
        AwaitSleep(stopper, [&] { return stopReturned.load(); });
        release.set_value();
    });
    EXPECT_EQ(RunUserInterface(), 0);
    stopping.join();
    releasing.join();
    EXPECT_TRUE(finishedBeforeStopReturned) << "StopTimer returned while the callback ran";
    EXPECT_EQ(stopped, UIE_INVALID_TIMER) << "the timer had fired: nothing was left to stop";
}

// What a callback reads of its own control during each of its events, while another thread
// rewrites that control's text, caret and selection.
struct OwnReads {
    static constexpr int kLongest = 11;  // the longer text written, and one typed character
    int reads = 0;
    int outOfRange = 0;
};

int ReadOwnControl(int panel, int control, int, void *data, intptr_t, intptr_t) {
    auto *own = static_cast<OwnReads *>(data);
    int values[3] = {-1, -1, -1};
    GetCtrlAttribute(panel, control, ATTR_SELECTION_START, &values[0]);
    GetCtrlAttribute(panel, control, ATTR_SELECTION_LENGTH, &values[1]);
    GetCtrlAttribute(panel, control, ATTR_TEXT_LENGTH, &values[2]);
    for (int value : values) {
        own->outOfRange += value < 0 || value > OwnReads::kLongest;
    }
    ++own->reads;
    return 0;
}

TEST_F(CrossThread, ACallbackReadsItsOwnControlWhileAnotherThreadRewritesIt) {
    OwnReads own;
    ASSERT_EQ(InstallCtrlCallback(panel, field, ReadOwnControl, &own), 0);
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::thread second([&] {
        for (; !done; ++rounds) {
            SetCtrlVal(panel, field, rounds % 2 != 0 ? "0123456789" : "");
        }
    });
    for (int i = 0; i < 2000 || rounds < 50; ++i) {
        PressKey(panel, field, i % 2 != 0 ? int{VAL_BACKSPACE_VKEY} : 'a');
    }
    done = true;
    second.join();
    EXPECT_GE(own.reads, 2000);
    EXPECT_EQ(own.outOfRange, 0);
}

// Where a discard's callbacks run while another thread pins one of the panel's controls.
struct DiscardSeen {
    std::atomic<bool> seen{false};
    std::thread::id thread;
    bool quitLoop = false;
};

int NoteDiscardThread(int, int, int event, void *data, intptr_t, intptr_t) {
    auto *discard = static_cast<DiscardSeen *>(data);
    if (event == EVENT_DISCARD) {
        discard->thread = std::this_thread::get_id();
        discard->seen = true;
        if (discard->quitLoop) {
            QuitUserInterface(9);
        }
    }
    return 0;
}

// Asked for outside every callback, a discard waits for the other thread's pin and runs on
// the thread that asked: once DiscardPanel returns, the panel and all it held are gone.
TEST_F(CrossThread, ADiscardWaitsForAnotherThreadsPinAndRunsWhereItWasAsked) {
    DiscardSeen discard;
    ASSERT_EQ(InstallCtrlCallback(panel, field, NoteDiscardThread, &discard), 0);
    const int gone = panel;
    panel = 0;  // nothing left for the tear-down
    std::atomic<bool> pinned{false};
    std::atomic<bool> unpinning{false};
    std::thread worker([&] {
        ASSERT_EQ(PinCtrl(gone, field), 0);
        pinned = true;
        // Gives the discard time to come while the pin is held; what is checked is only
        // the order, not the time.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        unpinning = true;
        EXPECT_EQ(UnpinCtrl(gone, field), 0);
    });
    while (!pinned) {
        std::this_thread::yield();
    }
    EXPECT_EQ(DiscardPanel(gone), 0);
    EXPECT_TRUE(unpinning) << "the discard did not wait for the other thread's pin";
    EXPECT_TRUE(discard.seen);
    EXPECT_EQ(discard.thread, std::this_thread::get_id());
    int visible = 0;
    EXPECT_EQ(GetPanelAttribute(gone, ATTR_PANEL_VISIBLE, &visible), UIE_INVALID_PANEL);
    worker.join();
}

// Inside a callback a discard cannot wait: the thread that pins may be waiting for that very
// callback. It stays deferred, and once the pin goes, the loop's thread runs it.
struct AskInsideTimer {
    int panel = 0;
    std::atomic<bool> asked{false};
    int discardResult = 1;
};

void DiscardFromTimer(void *data) {
    auto *ask = static_cast<AskInsideTimer *>(data);
    ask->discardResult = DiscardPanel(ask->panel);
    ask->asked = true;
}

// The test's bound on the loop: had the loop not been woken for the discard, this ends it.
void QuitLoopLate(void *fired) {
    *static_cast<bool *>(fired) = true;
    QuitUserInterface(4);
}

TEST_F(CrossThread, ADiscardAskedInsideACallbackWhileAnotherThreadPinsRunsOnTheLoopsThread) {
    DiscardSeen discard;
    discard.quitLoop = true;
    ASSERT_EQ(InstallCtrlCallback(panel, field, NoteDiscardThread, &discard), 0);
    AskInsideTimer ask;
    ask.panel = panel;
    const int gone = panel;
    panel = 0;  // nothing left for the tear-down
    std::atomic<bool> pinned{false};
    std::thread worker([&] {
        ASSERT_EQ(PinCtrl(gone, field), 0);
        pinned = true;
        // The pin is held until the loop's thread has asked for the discard.
        while (!ask.asked) {
            std::this_thread::yield();
        }
        EXPECT_EQ(UnpinCtrl(gone, field), 0);
    });
    while (!pinned) {
        std::this_thread::yield();
    }
    ASSERT_GT(StartTimer(0, DiscardFromTimer, &ask), 0);
    bool lateFired = false;
    const int late = StartTimer(20000, QuitLoopLate, &lateFired);
    ASSERT_GT(late, 0);
    EXPECT_EQ(RunUserInterface(), 9) << "the discard never came to the loop";
    EXPECT_FALSE(lateFired) << "the loop was not woken for the discard";
    StopTimer(late);
    worker.join();
    EXPECT_EQ(ask.discardResult, 0);
    EXPECT_TRUE(discard.seen);
    EXPECT_EQ(discard.thread, std::this_thread::get_id());
    int visible = 0;
    EXPECT_EQ(GetPanelAttribute(gone, ATTR_PANEL_VISIBLE, &visible), UIE_INVALID_PANEL);
}

// A control of a panel whose discard has begun takes no new pin from another thread: one
// taken then, and a call of the control's callback after, would reach the data its discard
// freed.
TEST_F(CrossThread, NoPinIsTakenOnAControlWhoseDiscardHasBegun) {
    struct Gate {
        std::atomic<bool> inDiscard{false};
        std::atomic<bool> tried{false};
    } gate;
    auto holdDiscard = [](int, int, int event, void *data, intptr_t, intptr_t) {
        auto *g = static_cast<Gate *>(data);
        if (event == EVENT_DISCARD) {
            g->inDiscard = true;
            while (!g->tried) {
                std::this_thread::yield();
            }
        }
        return 0;
    };
    ASSERT_EQ(InstallCtrlCallback(panel, field, holdDiscard, &gate), 0);
    int pinned = 1;
    int installed = 1;
    std::thread worker([&] {
        while (!gate.inDiscard) {
            std::this_thread::yield();
        }
        pinned = PinCtrl(panel, field);
        installed = InstallCtrlCallback(panel, field, nullptr, nullptr);
        gate.tried = true;
    });
    EXPECT_EQ(DiscardCtrl(panel, field), 0);
    worker.join();
    if (pinned == 0) {
        UnpinCtrl(panel, field);
    }
    EXPECT_EQ(pinned, UIE_INVALID_CONTROL);
    EXPECT_EQ(installed, UIE_INVALID_CONTROL);
    EXPECT_EQ(SetCtrlVal(panel, field, "x"), UIE_INVALID_CONTROL);
}

}  // namespace
