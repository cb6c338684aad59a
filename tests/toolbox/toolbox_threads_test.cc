// Chaining from several threads: the first use of a process from two threads at once (in a
// process of its own), chains changed on two panels at the same time, a link's data handed
// from one thread to the events of another, and the break-on-library-errors switch while
// two threads unchain at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "chain_probe.h"
#include "helper_process.h"
#include "testdriver.h"
#include "toolbox.h"
#include "toolbox_testing.h"
#include "userint.h"
#include "wait.h"

namespace {

using Lines = std::vector<std::string>;

TEST(ToolboxThreadsTest, TwoThreadsChainingFirstMakeOneLockOneRegistryAndOneCleanUp) {
    helper_process::Run run = helper_process::RunHelper("first-use-race");

    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 5u);
    EXPECT_EQ(run.lines[0], "results 0 0");
    // Lock and registry variable each made once, with one clean-up each plus the registry's.
    EXPECT_EQ(run.lines[1], "lock creations 1, variable creations 1, exit clean-ups 3");
    EXPECT_EQ(run.lines[2], "rows 2, one link on each panel: yes");
    // One clean-up discards each panel once, in whichever order the threads registered them.
    Lines discards(run.lines.begin() + 3, run.lines.end());
    std::sort(discards.begin(), discards.end());
    EXPECT_EQ(discards, (Lines{"discard p1.c1.Race break=0", "discard p2.c1.Race break=0"}));
}

int CountingCallback(int, int, int, void *callbackData, intptr_t, intptr_t) {
    ++*static_cast<int *>(callbackData);
    return 0;
}

TEST(ToolboxThreadsTest, ChainsOnTwoPanelsChangeAtTheSameTime) {
    ASSERT_EQ(uirt::test::StartHeadless(), 0);
    constexpr int kRounds = 200;
    struct Worker {
        int panel = 0;
        int control = 0;
        int kept = 0;  // control with a link that stays throughout
        int calls = 0;
        int failures = 0;
    };
    Worker workers[2];
    for (Worker &worker : workers) {
        worker.panel = NewPanel(0, "threads", 0, 0, 200, 300);
        worker.control = NewCtrl(worker.panel, CTRL_STRING, "field", 10, 10);
        worker.kept = NewCtrl(worker.panel, CTRL_STRING, "kept", 50, 10);
        ASSERT_EQ(
            ChainCtrlCallback(worker.panel, worker.kept, CountingCallback, &worker.calls, "Kept"),
            0);
    }
    const int blocks = ToolboxTesting_LiveBlocks();

    std::latch start(2);
    std::vector<std::thread> threads;
    for (Worker &worker : workers) {
        threads.emplace_back([&start, &worker] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                void *data = nullptr;
                worker.failures += ChainCtrlCallback(worker.panel, worker.control, CountingCallback,
                                                     &worker.calls, "Round") != 0;
                worker.failures +=
                    GetChainedCallbackData(worker.panel, worker.control, "Round", &data) != 0;
                worker.failures += data != &worker.calls;
                worker.failures += CallCtrlCallback(worker.panel, worker.control, EVENT_COMMIT, 0,
                                                    0, nullptr) != 1;
                worker.failures += UnchainCtrlCallback(worker.panel, worker.control, "Round") != 1;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    for (const Worker &worker : workers) {
        EXPECT_EQ(worker.failures, 0);
        EXPECT_EQ(worker.calls, kRounds);
        EXPECT_EQ(chain_probe::LinkCount(worker.panel), 1);
    }
    EXPECT_EQ(ToolboxTesting_LiveBlocks(), blocks);
    for (const Worker &worker : workers) {
        EXPECT_EQ(DiscardPanel(worker.panel), 0);
        EXPECT_FALSE(chain_probe::HasRow(worker.panel));
    }
}

// Data that one thread fills in whole and then hands to a link with SetChainedCallbackData.
struct Payload {
    int value = 0;
    int complement = 0;  // always ~value once filled in
};

int tornPayloads = 0;  // counted on the thread that delivers the events

int CheckPayload(int, int, int event, void *callbackData, intptr_t, intptr_t) {
    const Payload *payload = static_cast<const Payload *>(callbackData);
    if (event == EVENT_COMMIT && payload != nullptr && payload->complement != ~payload->value)
        ++tornPayloads;
    return 0;
}

// The two threads below take turns through these, relaxed on purpose: whatever orders the
// payload's bytes before its hand-over must come from the toolbox, not from the test.
std::atomic<int> roundInGate{0};
std::atomic<int> roundPublished{0};

// Waits, at most ten seconds, until flag reaches round.
bool WaitForRound(const std::atomic<int> &flag, int round) {
    return test_support::WaitUntil([&] { return flag.load(std::memory_order_relaxed) >= round; },
                                   std::chrono::seconds(10), test_support::kYield);
}

// Chained above the link that carries the payload: holds each event there until the other
// thread has handed that link a new payload, so that the dispatcher reads the data only
// after the hand-over.
int HoldForNextPayload(int, int, int event, void *callbackData, intptr_t, intptr_t) {
    int *round = static_cast<int *>(callbackData);
    if (event == EVENT_COMMIT) {
        ++*round;
        roundInGate.store(*round, std::memory_order_relaxed);
        WaitForRound(roundPublished, *round);
    }
    return 0;
}

// Under ThreadSanitizer: the payload's bytes, written before the hand-over, must be seen by
// the callback that receives it on the other thread.
TEST(ToolboxThreadsTest, DataHandedOverOnOneThreadReachesTheCallbackWholeOnAnother) {
    ASSERT_EQ(uirt::test::StartHeadless(), 0);
    constexpr int kRounds = 3;
    const int panel = NewPanel(0, "hand-over", 0, 0, 200, 300);
    const int control = NewCtrl(panel, CTRL_STRING, "field", 10, 10);
    int gateRound = 0;
    ASSERT_EQ(ChainCtrlCallback(panel, control, CheckPayload, nullptr, "Data"), 0);
    ASSERT_EQ(ChainCtrlCallback(panel, control, HoldForNextPayload, &gateRound, "Gate"), 0);
    Payload payloads[kRounds];
    roundInGate.store(0);
    roundPublished.store(0);
    tornPayloads = 0;

    std::thread setter([&] {
        for (int round = 1; round <= kRounds; ++round) {
            if (!WaitForRound(roundInGate, round))
                return;
            Payload &payload = payloads[round - 1];
            payload.value = round;
            payload.complement = ~round;
            EXPECT_EQ(SetChainedCallbackData(panel, control, "Data", &payload), 0);
            roundPublished.store(round, std::memory_order_relaxed);
        }
    });
    for (int round = 1; round <= kRounds; ++round)
        uirt::test::Commit(panel, control);
    setter.join();

    EXPECT_EQ(gateRound, kRounds);
    EXPECT_EQ(roundPublished.load(), kRounds);
    EXPECT_EQ(tornPayloads, 0);
    EXPECT_EQ(DiscardPanel(panel), 0);
}

// Stands in for the run time's InstallCtrlCallback, which an unchaining calls with the
// chaining lock held and the break-on-library-errors switch off; runs duringInstall, if set,
// once.
std::function<void()> duringInstall;

int InstallAndRunDuringInstall(int panel, int control, CtrlCallbackPtr callback,
                               void *callbackData) {
    if (std::function<void()> during = std::exchange(duringInstall, nullptr))
        during();
    return InstallCtrlCallback(panel, control, callback, callbackData);
}

// Whether the kernel reports the thread of this process asleep, as it is while it waits
// for a lock.
bool IsAsleep(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] == 'S';
}

// A second unchaining begins while the first is under way and ends after it: the switch,
// off while either works, must end as it was before both.
TEST(ToolboxThreadsTest, OverlappingUnchainingsLeaveTheBreakSwitchAsItWas) {
    ASSERT_EQ(uirt::test::StartHeadless(), 0);
    const int original = GetBreakOnLibraryErrors();
    const int panel = NewPanel(0, "switch", 0, 0, 200, 300);
    const int first = NewCtrl(panel, CTRL_STRING, "first", 10, 10);
    const int second = NewCtrl(panel, CTRL_STRING, "second", 50, 10);
    ASSERT_EQ(ChainCtrlCallback(panel, first, nullptr, nullptr, "First"), 0);
    ASSERT_EQ(ChainCtrlCallback(panel, second, nullptr, nullptr, "Second"), 0);
    const ToolboxRunTime real = ToolboxTesting_RunTime();
    ToolboxRunTime standIn = real;
    standIn.installCtrlCallback = InstallAndRunDuringInstall;
    ToolboxTesting_SetRunTime(standIn);
    EnableBreakOnLibraryErrors();

    std::thread secondThread;
    std::atomic<pid_t> secondThreadId{0};
    std::atomic<bool> firstDone{false};
    int secondResult = -1000;
    bool secondWaited = false;
    bool secondOutlastedFirst = false;
    // Inside the first unchaining: the second begins, turns the switch off and waits for
    // the chaining lock; inside the second, it waits until the first has returned.
    duringInstall = [&] {
        duringInstall = [&] {
            secondOutlastedFirst = test_support::WaitUntil(
                [&] { return firstDone.load(); }, std::chrono::seconds(10), test_support::kYield);
        };
        secondThread = std::thread([&] {
            secondThreadId.store(gettid());
            secondResult = UnchainCtrlCallback(panel, second, "Second");
        });
        secondWaited = test_support::WaitUntil(
            [&] {
                const pid_t id = secondThreadId.load();
                return id != 0 && IsAsleep(id);
            },
            std::chrono::seconds(10), test_support::kYield);
    };
    const int firstResult = UnchainCtrlCallback(panel, first, "First");
    firstDone.store(true);
    secondThread.join();
    ToolboxTesting_SetRunTime(real);

    EXPECT_TRUE(secondWaited) << "the second unchaining never waited for the first";
    EXPECT_TRUE(secondOutlastedFirst);
    EXPECT_EQ(firstResult, 1);
    EXPECT_EQ(secondResult, 1);
    EXPECT_EQ(GetBreakOnLibraryErrors(), 1);
    original ? EnableBreakOnLibraryErrors() : DisableBreakOnLibraryErrors();
    EXPECT_EQ(DiscardPanel(panel), 0);
}

}  // namespace
