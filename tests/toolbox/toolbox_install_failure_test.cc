// Chaining and unchaining when the run time refuses to install a callback pair.
//
// The toolbox reaches InstallCtrlCallback through its test seam here, so a test can make
// the run time's call fail and see when it is made.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "chain_probe.h"
#include "testdriver.h"
#include "toolbox.h"
#include "toolbox_testing.h"
#include "userint.h"

namespace {

// Tests set this just around the call under test and clear it straight after, so the chaining that
// prepares a case and the checks that follow it still get a working run time.
int refuseInstall = 0;  // non-zero: InstallCtrlCallback returns it
int installCalls = 0;
// Starts at -1, which is neither switch state, so an expectation of 0 cannot pass unless an
// install was really attempted.
int breakSwitchAtLastInstall = -1;

// Counts the call and samples the switch before it decides to refuse, so a refused attempt is
// recorded just like one that goes through.
int CountedInstallCtrlCallback(int panel, int control, CtrlCallbackPtr callback,
                               void *callbackData) {
    ++installCalls;
    breakSwitchAtLastInstall = GetBreakOnLibraryErrors();
    if (refuseInstall != 0)
        return refuseInstall;
    return InstallCtrlCallback(panel, control, callback, callbackData);
}

using chain_probe::CallbackPair;
using chain_probe::HasRow;
using chain_probe::LinkCount;
using chain_probe::PairOf;
using chain_probe::Probe;
using chain_probe::ProbeCallback;
using chain_probe::Receivers;
using Names = std::vector<std::string>;

class InstallFailureTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Works on a copy of the current table and swaps a single entry, so the toolbox's other
        // run time calls stay as they were.
        ToolboxRunTime counted = ToolboxTesting_RunTime();
        counted.installCtrlCallback = CountedInstallCtrlCallback;
        ToolboxTesting_SetRunTime(counted);
        ASSERT_EQ(uirt::test::StartHeadless(), 0);
        // The registry list lives from its first row until exit: make it now, so that the
        // toolbox's blocks can be compared before and after each case.
        int warmUp = NewPanel(0, "warm-up", 0, 0, 100, 100);
        int field = NewCtrl(warmUp, CTRL_STRING, "warm-up", 10, 10);
        ASSERT_EQ(ChainCtrlCallback(warmUp, field, nullptr, nullptr, "warm-up"), 0);
        ASSERT_EQ(DiscardPanel(warmUp), 0);
    }

    static void TearDownTestSuite() {
        // The table outlives this suite. Putting the real function back keeps the counter and the
        // refusal away from whatever runs next in the same process.
        ToolboxRunTime real = ToolboxTesting_RunTime();
        real.installCtrlCallback = InstallCtrlCallback;
        ToolboxTesting_SetRunTime(real);
    }

    void SetUp() override {
        panel = NewPanel(0, "install", 0, 0, 200, 300);
        control = NewCtrl(panel, CTRL_STRING, "field", 10, 10);
        for (Probe *probe : {&own, &a, &b}) {
            probe->log = &log;
        }
        own.name = "own";
        a.name = "A";
        b.name = "B";
        // A direct call that does not pass through the seam, so it is neither counted nor refused.
        ASSERT_EQ(InstallCtrlCallback(panel, control, ProbeCallback, &own), 0);
    }

    void TearDown() override {
        // A failed ASSERT can leave a test with the refusal still on. Clear it first, so that the
        // discard below can put the saved pairs back.
        refuseInstall = 0;
        DiscardPanel(panel);
        EXPECT_FALSE(HasRow(panel));
    }

    Names KeyReceivers() {
        log.clear();
        uirt::test::PressKey(panel, control, 'x');
        return Receivers(log, EVENT_KEYPRESS);
    }

    int panel = 0;
    int control = 0;
    std::vector<chain_probe::Call> log;
    Probe own, a, b;
};

TEST_F(InstallFailureTest, ChainingUndoesEverythingWhenTheDispatcherCannotBeInstalled) {
    struct Case {
        const char *what;
        int linksBefore;  // links already on the control
    };
    // Both cases run on the fixture's one control. The second relies on the first having left it
    // without links, and then chains A itself.
    const Case cases[] = {{"first link of the panel", 0}, {"second link of the control", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.linksBefore == 1) {
            ASSERT_EQ(ChainCtrlCallback(panel, control, ProbeCallback, &a, "A"), 0);
        }
        const CallbackPair pair = PairOf(panel, control);
        const std::vector<std::pair<int, int>> rows = ToolboxTesting_RegistryRows();
        const int blocks = ToolboxTesting_LiveBlocks();

        // Panel and control are valid here, so this result can come only from the refused install.
        // It also shows that the run time's own code is handed on to the caller.
        refuseInstall = UIE_INVALID_CONTROL;
        EXPECT_EQ(ChainCtrlCallback(panel, control, ProbeCallback, &b, "B"), UIE_INVALID_CONTROL);
        refuseInstall = 0;

        EXPECT_EQ(PairOf(panel, control), pair);
        EXPECT_EQ(ToolboxTesting_RegistryRows(), rows);
        EXPECT_EQ(ToolboxTesting_LiveBlocks(), blocks);
        EXPECT_EQ(LinkCount(panel), c.linksBefore);
        EXPECT_EQ(KeyReceivers(), c.linksBefore == 1 ? Names({"A", "own"}) : Names({"own"}));
    }
}

TEST_F(InstallFailureTest, UnchainingTheTopLinkKeepsItWhenThePairBelowCannotBeInstalled) {
    ASSERT_EQ(ChainCtrlCallback(panel, control, ProbeCallback, &a, "A"), 0);
    ASSERT_EQ(ChainCtrlCallback(panel, control, ProbeCallback, &b, "B"), 0);
    const CallbackPair pair = PairOf(panel, control);
    const int blocks = ToolboxTesting_LiveBlocks();
    // Switches breaking on, so that the switch-off during the attempt is visible, and keeps the
    // returned former state to put back below.
    const int original = EnableBreakOnLibraryErrors();

    refuseInstall = UIE_INVALID_PANEL;
    EXPECT_EQ(UnchainCtrlCallback(panel, control, "B"), UIE_INVALID_PANEL);
    refuseInstall = 0;

    // The switch was off during the attempt and is back on after it.
    EXPECT_EQ(breakSwitchAtLastInstall, 0);
    EXPECT_EQ(GetBreakOnLibraryErrors(), 1);
    original ? EnableBreakOnLibraryErrors() : DisableBreakOnLibraryErrors();
    EXPECT_EQ(PairOf(panel, control), pair);
    EXPECT_EQ(ToolboxTesting_LiveBlocks(), blocks);
    EXPECT_EQ(LinkCount(panel), 2);
    EXPECT_EQ(KeyReceivers(), Names({"B", "A", "own"}));

    // The same call succeeds once the refusal is lifted, which shows that the failed attempt left
    // B's link complete and still findable by name.
    EXPECT_EQ(UnchainCtrlCallback(panel, control, "B"), 1);
    EXPECT_EQ(KeyReceivers(), Names({"A", "own"}));
}

TEST_F(InstallFailureTest, UnchainingALowerLinkInstallsNothing) {
    ASSERT_EQ(ChainCtrlCallback(panel, control, ProbeCallback, &a, "A"), 0);
    ASSERT_EQ(ChainCtrlCallback(panel, control, ProbeCallback, &b, "B"), 0);

    refuseInstall = UIE_INVALID_PANEL;
    // Reset after the two chainings, which install pairs themselves. If removing A did try to
    // install, it would show twice: in the count, and as UIE_INVALID_PANEL in place of 1.
    installCalls = 0;
    EXPECT_EQ(UnchainCtrlCallback(panel, control, "A"), 1);
    refuseInstall = 0;

    EXPECT_EQ(installCalls, 0);
    EXPECT_EQ(LinkCount(panel), 1);
    EXPECT_EQ(KeyReceivers(), Names({"B", "own"}));
}

TEST_F(InstallFailureTest, DispatcherInstallsOnlyOnDiscardOncePerLink) {
    ASSERT_EQ(ChainCtrlCallback(panel, control, ProbeCallback, &a, "A"), 0);
    ASSERT_EQ(ChainCtrlCallback(panel, control, ProbeCallback, &b, "B"), 0);

    installCalls = 0;
    EXPECT_EQ(KeyReceivers(), Names({"B", "A", "own"}));
    EXPECT_EQ(installCalls, 0);

    // Even when the run time refuses the pair below, the discard goes on and frees the links.
    const int blocksWithoutLinks = ToolboxTesting_LiveBlocks() - 4;
    refuseInstall = UIE_INVALID_CONTROL;
    log.clear();
    EXPECT_EQ(DiscardCtrl(panel, control), 0);
    refuseInstall = 0;
    // One attempt for B and one for A. Both were refused, yet the event still travelled down to
    // the own callback and DiscardCtrl still reported 0.
    EXPECT_EQ(installCalls, 2);
    EXPECT_EQ(Receivers(log, EVENT_DISCARD), Names({"B", "A", "own"}));
    EXPECT_EQ(ToolboxTesting_LiveBlocks(), blocksWithoutLinks);
    EXPECT_FALSE(HasRow(panel));
}

}  // namespace
