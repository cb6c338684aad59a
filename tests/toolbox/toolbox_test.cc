// Chained control callbacks through their public interface: how links stack, swallow and
// go away, names, the control's own callback data, and every failure.
//
// Index of this file
// [SECTION] How links stack
// [SECTION] Discarding
// [SECTION] Unchaining
// [SECTION] Names and callback data
// [SECTION] CallCtrlCallback
// [SECTION] Failures

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "chain_probe.h"
#include "testdriver.h"
#include "toolbox.h"
#include "toolbox_testing.h"
#include "userint.h"

namespace {

using chain_probe::CallbackPair;
using chain_probe::HasRow;
using chain_probe::LinkCount;
using chain_probe::PairOf;
using chain_probe::Probe;
using chain_probe::ProbeCallback;
using chain_probe::Receivers;
using Names = std::vector<std::string>;

// Returns 0, so an event passes on to whatever lies below, and writes nothing to a log. That suits
// links and own callbacks that only have to exist, such as the warm-up, the lender and the decoys.
int IgnoreCallback(int, int, int, void *, intptr_t, intptr_t) { return 0; }

// Gives each test a fresh panel with one control whose own callback is the probe own. The probes
// A, B and other are ready but not chained. They share one log, so the order of calls across links
// can be read from a single vector. TearDown discards the panels and then checks that the toolbox
// holds as many blocks as before the test, which makes each test a leak test as well.
class ChainTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(uirt::test::StartHeadless(), 0);
        // The registry list lives from its first row until exit: make it now, so that
        // every test starts from the same number of toolbox blocks.
        int panel = NewPanel(0, "warm-up", 0, 0, 100, 100);
        int control = NewCtrl(panel, CTRL_STRING, "warm-up", 10, 10);
        // Without this first link, the first test would take its baseline before the registry list
        // exists, and TearDown would then count the list as a leak.
        ASSERT_EQ(ChainCtrlCallback(panel, control, IgnoreCallback, nullptr, "warm-up"), 0);
        // Takes the warm-up link and its row away again, so that the list stays behind but no row
        // of this panel is left in it.
        ASSERT_EQ(DiscardPanel(panel), 0);
    }

    // The order matters: the control must exist before own is installed on it, and the probes must
    // be filled in before an event can reach them.
    void SetUp() override {
        panel = NewPanel(0, "chain", 0, 0, 200, 300);
        ASSERT_GT(panel, 0);
        control = NewControl(panel);
        own = MakeProbe("own");
        a = MakeProbe("A");
        b = MakeProbe("B");
        other = MakeProbe("other");
        // The control keeps the address of the fixture's member, as links do for a, b and other.
        // These probes must therefore outlive the panel, which is why TearDown discards it while
        // the fixture is still alive.
        ASSERT_EQ(InstallCtrlCallback(panel, control, ProbeCallback, &own), 0);
        // Taken before the test chains anything, so any link, name copy or row that a test adds
        // shows up as a difference from this count.
        baselineBlocks = ToolboxTesting_LiveBlocks();
    }

    void TearDown() override {
        // 0 disarms the injected failure, so the clean-up below runs with ordinary allocation
        // whatever the test left armed.
        ToolboxTesting_FailAllocation(0);
        // The hooks capture locals of the test body by reference, and those are gone by now. The
        // discards below still send EVENT_DISCARD to the probes, so a hook left in place would run
        // on dead variables.
        for (Probe *probe : {&own, &a, &b, &other})
            probe->during = nullptr;
        // The result is not checked, because some tests have already discarded this panel or an
        // extra one themselves.
        DiscardPanel(panel);
        for (int extra : extraPanels)
            DiscardPanel(extra);
        // Must come after the discards: links that a test left on its controls are freed by them,
        // and only what survives that is a leak.
        EXPECT_EQ(ToolboxTesting_LiveBlocks(), baselineBlocks) << "toolbox blocks leaked";
        EXPECT_FALSE(HasRow(panel));
        for (int extra : extraPanels)
            EXPECT_FALSE(HasRow(extra));
    }

    // Returns a copy, and it is the address of the stored copy that identifies a probe as callback
    // data. The log pointer leads to the fixture's own log, so a local probe made here records in
    // the same sequence as the members.
    Probe MakeProbe(const std::string &name, int result = 0) {
        Probe probe;
        probe.name = name;
        probe.log = &log;
        probe.result = result;
        return probe;
    }

    static int NewControl(int onPanel) {
        int id = NewCtrl(onPanel, CTRL_STRING, "field", 10, 10);
        // EXPECT is used because a function that returns a value cannot use the ASSERT macros,
        // which return from a void function. A failed creation is reported and the bad id is still
        // handed back.
        EXPECT_GT(id, 0);
        return id;
    }

    int NewExtraPanel() {
        int extra = NewPanel(0, "extra", 0, 0, 200, 300);
        EXPECT_GT(extra, 0);
        // Remembered so that TearDown discards the panel and checks that its registry row is gone.
        extraPanels.push_back(extra);
        return extra;
    }

    // B is chained last and so ends on top: an event goes to B, then A, then own. Each link
    // carries the probe with its own name as data. A failed ASSERT in here leaves this helper, not
    // the test that called it.
    void ChainAThenB() {
        ASSERT_EQ(ChainCtrlCallback(panel, control, ProbeCallback, &a, "A"), 0);
        ASSERT_EQ(ChainCtrlCallback(panel, control, ProbeCallback, &b, "B"), 0);
    }

    // The names that a keypress on the control reaches.
    Names KeyReceivers(int key = 'x') {
        // Drops what earlier events logged, so that the answer covers this one key. The press is a
        // real one: if no callback swallows it, the control's text changes as well.
        log.clear();
        uirt::test::PressKey(panel, control, key);
        return Receivers(log, EVENT_KEYPRESS);
    }

    int panel = 0;
    int control = 0;
    std::vector<int> extraPanels;
    std::vector<chain_probe::Call> log;
    Probe own, a, b;
    Probe other;  // one more, for the tests that need it
    int baselineBlocks = 0;
};

// ---------------------------------------------------------------------------
// [SECTION] How links stack
// ---------------------------------------------------------------------------

TEST_F(ChainTest, EventReachesNewestLinkThenOlderLinkThenOwnCallback) {
    ChainAThenB();
    // B is on top, so it changes the key before A and own are called. The probe notes the key
    // before it rewrites it, which is why B's own record still shows 'x'.
    b.rewriteKeyTo = 'y';

    EXPECT_EQ(uirt::test::PressKey(panel, control, 'x'), 0);

    std::vector<chain_probe::Call> keys;
    // Calls for events other than the keypress are left out, so the three entries checked below
    // are exactly the ones for this key.
    for (const chain_probe::Call &call : log) {
        if (call.event == EVENT_KEYPRESS)
            keys.push_back(call);
    }
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].name, "B");
    EXPECT_EQ(keys[1].name, "A");
    EXPECT_EQ(keys[2].name, "own");
    for (const chain_probe::Call &call : keys) {
        EXPECT_EQ(call.panel, panel);
        EXPECT_EQ(call.control, control);
        // The rewrite goes through the pointer in eventData2. The value passed as eventData1 is a
        // plain number and stays 'x' at each level.
        EXPECT_EQ(call.eventData1, 'x');
    }
    // The key rewritten by the top link is what the links below and the run time see.
    EXPECT_EQ(keys[0].keyBehindEventData2, 'x');
    EXPECT_EQ(keys[1].keyBehindEventData2, 'y');
    EXPECT_EQ(keys[2].keyBehindEventData2, 'y');
    EXPECT_EQ(uirt::test::Text(panel, control), "y");
    EXPECT_EQ(LinkCount(panel), 2);
}

// A result other than 0 ends the event's way down and becomes the result of the press. With B
// returning 5, A and own are not reached, the press returns 5 and the field stays empty. The -2
// row shows that the test is for non-zero, not for positive. In the last row own returns 7: all
// three were reached, yet the control itself does not get the key.
TEST_F(ChainTest, NonZeroResultSwallowsTheEventForEverythingBelow) {
    struct Case {
        int bResult, aResult, ownResult;
        Names reached;
        int returned;
    };
    const Case cases[] = {
        {0, 0, 0, {"B", "A", "own"}, 0}, {5, 0, 0, {"B"}, 5},
        {-2, 0, 0, {"B"}, -2},           {0, 3, 0, {"B", "A"}, 3},
        {0, 0, 7, {"B", "A", "own"}, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "B " << c.bResult << ", A " << c.aResult << ", own " << c.ownResult);
        // A new control per case starts with empty text and no links, so the names A and B are
        // free again. The controls of earlier cases keep their links until TearDown discards the
        // panel.
        control = NewControl(panel);
        own.result = c.ownResult;
        a.result = c.aResult;
        b.result = c.bResult;
        ASSERT_EQ(InstallCtrlCallback(panel, control, ProbeCallback, &own), 0);
        ChainAThenB();

        log.clear();
        EXPECT_EQ(uirt::test::PressKey(panel, control, 'x'), c.returned);
        EXPECT_EQ(Receivers(log, EVENT_KEYPRESS), c.reached);
        EXPECT_EQ(uirt::test::Text(panel, control), c.returned == 0 ? "x" : "");
    }
}

// A link without a function still occupies a level: it has a name, carries data and counts in its
// panel's row. The event goes past it to own as if it had returned 0.
TEST_F(ChainTest, NullChainedCallbackIsSkippedButKeepsItsData) {
    int marker = 0;
    ASSERT_EQ(ChainCtrlCallback(panel, control, nullptr, &marker, "Null"), 0);

    EXPECT_EQ(KeyReceivers(), Names({"own"}));
    void *data = nullptr;
    EXPECT_EQ(GetChainedCallbackData(panel, control, "Null", &data), 0);
    EXPECT_EQ(data, &marker);
    EXPECT_EQ(LinkCount(panel), 1);
}

TEST_F(ChainTest, RegistryKeepsOneRowPerPanelInTheOrderOfTheirFirstLinks) {
    int second = NewExtraPanel();
    int secondControl = NewControl(second);
    int otherControl = NewControl(panel);

    // The second panel is chained first, so its row comes first and stays there when its count
    // goes up later. The calls below bring the counts to second 1, panel 1, second 2, panel 2,
    // panel 3. The fourth call uses another control of the same panel and raises the same row, as
    // rows belong to panels and not to controls.
    ASSERT_EQ(ChainCtrlCallback(second, secondControl, ProbeCallback, &a, "A"), 0);
    ASSERT_EQ(ChainCtrlCallback(panel, control, ProbeCallback, &a, "A"), 0);
    ASSERT_EQ(ChainCtrlCallback(second, secondControl, ProbeCallback, &b, "B"), 0);
    ASSERT_EQ(ChainCtrlCallback(panel, otherControl, ProbeCallback, &b, "B"), 0);
    ASSERT_EQ(ChainCtrlCallback(panel, control, ProbeCallback, &b, "B"), 0);

    std::vector<std::pair<int, int>> ours;
    // Rows of other panels are skipped, so the test depends only on the relative order of its own
    // two.
    for (const std::pair<int, int> &row : ToolboxTesting_RegistryRows()) {
        if (row.first == panel || row.first == second)
            ours.push_back(row);
    }
    EXPECT_EQ(ours, (std::vector<std::pair<int, int>>{{second, 2}, {panel, 3}}));
}

// ---------------------------------------------------------------------------
// [SECTION] Discarding
// ---------------------------------------------------------------------------

TEST_F(ChainTest, DiscardReachesEveryLevelWhateverTheChainedCallbacksReturn) {
    CallbackPair ownPair{ProbeCallback, &own};
    CallbackPair pairDuringOwnDiscard;
    // Looks at the control from inside the last callback of the discard. By then the links must be
    // off it and the original function and data back in place, so that own sees the control as it
    // was before chaining.
    own.during = [&](int p, int c, int event) {
        if (event == EVENT_DISCARD)
            pairDuringOwnDiscard = PairOf(p, c);
    };
    // Either result would swallow an ordinary event. A discard has to go on regardless, since a
    // level that it skipped could not release what it holds.
    a.result = 1;
    b.result = 2;
    ChainAThenB();

    log.clear();
    EXPECT_EQ(DiscardCtrl(panel, control), 0);

    EXPECT_EQ(Receivers(log, EVENT_DISCARD), Names({"B", "A", "own"}));
    EXPECT_EQ(pairDuringOwnDiscard, ownPair);
    EXPECT_EQ(ToolboxTesting_LiveBlocks(), baselineBlocks);
    EXPECT_FALSE(HasRow(panel));
}

// Sends EVENT_DISCARD by hand, without discarding the control. The chain is taken down all the
// same: the links are freed, the row goes and the control holds its original pair again. The
// answer is own's 9, not the 1 from A or B, and it is 0 where there is no own callback to ask.
TEST_F(ChainTest, DispatcherAnswersDiscardWithWhatTheOwnCallbackReturns) {
    struct Case {
        const char *what;
        bool ownCallback;
        int returned;
    };
    const Case cases[] = {{"own callback returns 9", true, 9}, {"no own callback", false, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        control = NewControl(panel);
        own.result = 9;
        a.result = 1;
        b.result = 1;
        CallbackPair ownPair = c.ownCallback ? CallbackPair{ProbeCallback, &own} : CallbackPair{};
        ASSERT_EQ(InstallCtrlCallback(panel, control, ownPair.callback, ownPair.data), 0);
        ChainAThenB();

        log.clear();
        // A value that no probe returns, so an output left unwritten cannot pass for a result.
        int returned = -1000;
        // 1 means that a callback was called. It holds for the second case too, because the links
        // give the control a callback even though it has none of its own.
        EXPECT_EQ(CallCtrlCallback(panel, control, EVENT_DISCARD, 0, 0, &returned), 1);

        EXPECT_EQ(returned, c.returned);
        EXPECT_EQ(Receivers(log, EVENT_DISCARD),
                  c.ownCallback ? Names({"B", "A", "own"}) : Names({"B", "A"}));
        EXPECT_EQ(PairOf(panel, control), ownPair);
        EXPECT_EQ(ToolboxTesting_LiveBlocks(), baselineBlocks);
        EXPECT_FALSE(HasRow(panel));
    }
}

TEST_F(ChainTest, DiscardingAControlWithTwoLinksLowersItsPanelsCountByTwo) {
    int otherControl = NewControl(panel);
    // A local probe, so its link has to be gone before the test returns. The DiscardPanel below
    // sees to that while C is still in scope.
    Probe c = MakeProbe("C");
    ChainAThenB();
    ASSERT_EQ(ChainCtrlCallback(panel, otherControl, ProbeCallback, &c, "C"), 0);
    ASSERT_EQ(LinkCount(panel), 3);
    int blocksWithThreeLinks = ToolboxTesting_LiveBlocks();

    EXPECT_EQ(DiscardCtrl(panel, control), 0);
    // The row covers the panel's controls together: 3 links less the 2 on the discarded control
    // leaves C's link on the other one.
    EXPECT_EQ(LinkCount(panel), 1);
    // A link is two blocks: the link and the copy of its name.
    EXPECT_EQ(ToolboxTesting_LiveBlocks(), blocksWithThreeLinks - 4);

    log.clear();
    EXPECT_EQ(DiscardPanel(panel), 0);
    // The other control was given no callback of its own, and the first control is gone already,
    // so C alone is left to hear the discard.
    EXPECT_EQ(Receivers(log, EVENT_DISCARD), Names({"C"}));
    EXPECT_FALSE(HasRow(panel));
}

TEST_F(ChainTest, DiscardingAPanelRemovesOnlyItsOwnRow) {
    int second = NewExtraPanel();
    int third = NewExtraPanel();
    int secondControl = NewControl(second);
    int thirdControl = NewControl(third);
    ChainAThenB();
    ASSERT_EQ(ChainCtrlCallback(second, secondControl, ProbeCallback, &a, "A"), 0);
    ASSERT_EQ(ChainCtrlCallback(third, thirdControl, ProbeCallback, &a, "A"), 0);
    ASSERT_EQ(ChainCtrlCallback(third, thirdControl, ProbeCallback, &b, "B"), 0);

    log.clear();
    EXPECT_EQ(DiscardPanel(second), 0);

    // Probe A is chained on three panels, so a single "A" shows that the links on the other two
    // were left alone. The second control has no own callback, hence no "own" here.
    EXPECT_EQ(Receivers(log, EVENT_DISCARD), Names({"A"}));
    std::vector<std::pair<int, int>> ours;
    for (const std::pair<int, int> &row : ToolboxTesting_RegistryRows()) {
        if (row.first == panel || row.first == second || row.first == third)
            ours.push_back(row);
    }
    // Taking the middle row out must close the gap without disturbing the order or the counts of
    // its neighbours.
    EXPECT_EQ(ours, (std::vector<std::pair<int, int>>{{panel, 2}, {third, 2}}));
}

TEST_F(ChainTest, ChainedCallbackUnchainingItselfDuringDiscardFindsNothing) {
    int unchainResult = -1000;
    b.during = [&](int p, int c, int event) {
        if (event == EVENT_DISCARD)
            unchainResult = UnchainCtrlCallback(p, c, "B");
    };
    ChainAThenB();

    log.clear();
    EXPECT_EQ(DiscardCtrl(panel, control), 0);

    // 0 is the answer for a name that is not on the chain. When B's callback is told of the
    // discard, its link can no longer be found under its name, so it cannot be removed a second
    // time. The discard still goes on to A and own.
    EXPECT_EQ(unchainResult, 0);
    EXPECT_EQ(Receivers(log, EVENT_DISCARD), Names({"B", "A", "own"}));
    EXPECT_EQ(ToolboxTesting_LiveBlocks(), baselineBlocks);
    EXPECT_FALSE(HasRow(panel));
}

// Once a control's discard has begun, its own EVENT_DISCARD callback can neither chain onto
// it (a link made then would never see a discard, nor be freed) nor run its chain.
TEST_F(ChainTest, ChainingOrCallingFromTheControlsOwnDiscardIsRefused) {
    struct Case {
        const char *what;
        std::function<int(int panel, int control)> call;
    };
    const Case cases[] = {
        {"chain", [&](int p, int c) { return ChainCtrlCallback(p, c, ProbeCallback, &b, "Late"); }},
        {"call", [](int p, int c) { return CallCtrlCallback(p, c, EVENT_COMMIT, 0, 0, nullptr); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        control = NewControl(panel);
        ASSERT_EQ(InstallCtrlCallback(panel, control, ProbeCallback, &own), 0);
        ASSERT_EQ(ChainCtrlCallback(panel, control, ProbeCallback, &a, "A"), 0);
        int result = 1000;
        // The refused call is made from the last level of the discard, after A has been told. The
        // result is kept and compared later, outside the callback.
        own.during = [&](int p, int ctl, int event) {
            if (event == EVENT_DISCARD)
                result = c.call(p, ctl);
        };

        log.clear();
        EXPECT_EQ(DiscardCtrl(panel, control), 0);
        // The hook refers to result and c, which end with this round of the loop.
        own.during = nullptr;

        EXPECT_EQ(result, UIE_INVALID_CONTROL);
        EXPECT_EQ(Receivers(log, EVENT_DISCARD), Names({"A", "own"}));
        // A refused CallCtrlCallback must not have run any part of the chain, so no probe may have
        // seen the commit.
        EXPECT_EQ(Receivers(log, EVENT_COMMIT), Names());
        EXPECT_FALSE(HasRow(panel));
        EXPECT_EQ(ToolboxTesting_LiveBlocks(), baselineBlocks);
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Unchaining
// ---------------------------------------------------------------------------

TEST_F(ChainTest, UnchainingTheTopLinkPutsThePairBelowItBack) {
    ASSERT_EQ(ChainCtrlCallback(panel, control, ProbeCallback, &a, "A"), 0);
    // With one link the control holds the dispatcher and A's link as its pair. Chaining B puts a
    // new pair on the control, and removing B must bring back exactly this one, not the control's
    // own callback.
    CallbackPair pairWithA = PairOf(panel, control);
    ASSERT_EQ(ChainCtrlCallback(panel, control, ProbeCallback, &b, "B"), 0);

    EXPECT_EQ(UnchainCtrlCallback(panel, control, "B"), 1);
    EXPECT_EQ(PairOf(panel, control), pairWithA);
    EXPECT_EQ(KeyReceivers(), Names({"A", "own"}));
    EXPECT_EQ(LinkCount(panel), 1);

    EXPECT_EQ(UnchainCtrlCallback(panel, control, "A"), 1);
    EXPECT_EQ(PairOf(panel, control), (CallbackPair{ProbeCallback, &own}));
    EXPECT_EQ(KeyReceivers(), Names({"own"}));
    EXPECT_FALSE(HasRow(panel));
    EXPECT_EQ(ToolboxTesting_LiveBlocks(), baselineBlocks);
}

// The control's pair refers to B, so removing A cannot go through the control. Instead, B has to
// take over what A had stored as the pair below it. Were that step missed, B would still lead to
// the removed link.
TEST_F(ChainTest, UnchainingTheLowerLinkLeavesTheControlsPairAlone) {
    ChainAThenB();
    CallbackPair top = PairOf(panel, control);

    EXPECT_EQ(UnchainCtrlCallback(panel, control, "A"), 1);
    EXPECT_EQ(PairOf(panel, control), top);
    EXPECT_EQ(KeyReceivers(), Names({"B", "own"}));
    void *ownData = nullptr;
    // An empty name walks down to the control's own data. Finding &own shows that the walk passes
    // from B straight to the bottom.
    EXPECT_EQ(GetChainedCallbackData(panel, control, "", &ownData), 0);
    EXPECT_EQ(ownData, &own);
    EXPECT_EQ(LinkCount(panel), 1);

    EXPECT_EQ(UnchainCtrlCallback(panel, control, "B"), 1);
    EXPECT_EQ(PairOf(panel, control), (CallbackPair{ProbeCallback, &own}));
    EXPECT_EQ(ToolboxTesting_LiveBlocks(), baselineBlocks);
}

// An owner that removes its link by its data finds it gone once the link carries other data
// (a newer owner's, under the same name).
TEST_F(ChainTest, UnchainingByDataRemovesTheLinkOnlyWhileItCarriesThatData) {
    ChainAThenB();

    // &b is on the chain, but under the name B. Name and data have to match on the same link, so
    // nothing is removed.
    EXPECT_EQ(UnchainCtrlCallbackIfData(panel, control, "A", &b), 0);
    EXPECT_EQ(KeyReceivers(), Names({"B", "A", "own"}));
    ASSERT_EQ(SetChainedCallbackData(panel, control, "A", &other), 0);
    EXPECT_EQ(UnchainCtrlCallbackIfData(panel, control, "A", &a), 0);
    // The link kept its name and its place in the chain. Only the data handed to its callback
    // changed, so the probe called other now reports from A's position.
    EXPECT_EQ(KeyReceivers(), Names({"B", "other", "own"}));
    EXPECT_EQ(LinkCount(panel), 2);

    EXPECT_EQ(UnchainCtrlCallbackIfData(panel, control, "A", &other), 1);
    EXPECT_EQ(KeyReceivers(), Names({"B", "own"}));
    EXPECT_EQ(LinkCount(panel), 1);
    EXPECT_EQ(UnchainCtrlCallbackIfData(panel, control, "B", &b), 1);
    EXPECT_EQ(PairOf(panel, control), (CallbackPair{ProbeCallback, &own}));
    EXPECT_FALSE(HasRow(panel));
    EXPECT_EQ(ToolboxTesting_LiveBlocks(), baselineBlocks);
}

// Removes the top link in one case and the lower one in the other, each from inside its own
// callback. The dispatcher still has to find the next level after that callback returns, even
// though the link it came from is off the chain.
TEST_F(ChainTest, ChainedCallbackMayUnchainItsOwnLinkDuringAnOrdinaryEvent) {
    struct Case {
        const char *unchained;
        Names nextTime;
    };
    const Case cases[] = {{"B", {"A", "own"}}, {"A", {"B", "own"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unchained);
        control = NewControl(panel);
        ASSERT_EQ(InstallCtrlCallback(panel, control, ProbeCallback, &own), 0);
        int unchainResult = -1000;
        Probe &leaving = std::string(c.unchained) == "B" ? b : a;
        leaving.during = [&](int p, int ctl, int event) {
            if (event == EVENT_KEYPRESS)
                unchainResult = UnchainCtrlCallback(p, ctl, c.unchained);
        };
        ChainAThenB();

        // The event goes on down the chain after the link is gone.
        EXPECT_EQ(KeyReceivers(), Names({"B", "A", "own"}));
        EXPECT_EQ(unchainResult, 1);
        // Without this the next keypress would run the hook again and try to remove a link that is
        // gone.
        leaving.during = nullptr;
        EXPECT_EQ(KeyReceivers(), c.nextTime);
        EXPECT_EQ(LinkCount(panel), 1);
        // The first name of nextTime is the one link still on the chain. Removing it leaves the
        // control with its own pair, so the blocks are back at the baseline after each case.
        EXPECT_EQ(UnchainCtrlCallback(panel, control, c.nextTime[0].c_str()), 1);
        EXPECT_EQ(PairOf(panel, control), (CallbackPair{ProbeCallback, &own}));
    }
    EXPECT_EQ(ToolboxTesting_LiveBlocks(), baselineBlocks);
}

// The link below is taken out while the event is on its way down: the dispatcher that
// already read the pair below must neither call into freed memory nor hand the event to
// the removed link, and the link is freed and uncounted once.
TEST_F(ChainTest, ChainedCallbackMayUnchainALinkBelowItsOwnDuringAnyEvent) {
    // The same removal is tried along four routes: a commit, a keypress, a direct call and the
    // control's discard. The event in each case picks the moment at which the hook acts, and
    // deliver is what sets it off.
    struct Case {
        const char *what;
        int event;
        std::function<void(int panel, int control)> deliver;
        Names reached;
    };
    const Case cases[] = {
        {"commit", EVENT_COMMIT, [](int p, int c) { uirt::test::Commit(p, c); }, {"B", "own"}},
        {"keypress",
         EVENT_KEYPRESS,
         [](int p, int c) { uirt::test::PressKey(p, c, 'x'); },
         {"B", "own"}},
        {"called by CallCtrlCallback",
         EVENT_COMMIT,
         [](int p, int c) { CallCtrlCallback(p, c, EVENT_COMMIT, 0, 0, nullptr); },
         {"B", "own"}},
        {"discard", EVENT_DISCARD, [](int p, int c) { DiscardCtrl(p, c); }, {"B", "own"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        control = NewControl(panel);
        ASSERT_EQ(InstallCtrlCallback(panel, control, ProbeCallback, &own), 0);
        ChainAThenB();
        // Two links, so four blocks above the baseline.
        const int blocksWithBoth = ToolboxTesting_LiveBlocks();
        int unchainResult = -1000;
        int blocksInsideTheEvent = 0;
        b.during = [&](int p, int ctl, int event) {
            if (event == c.event) {
                // The removal takes effect for the chain at once, and it returns 1 and the event
                // skips A. The memory waits, because a dispatcher further up may still be using
                // the link. That is why the count read on the next line has not dropped yet.
                unchainResult = UnchainCtrlCallback(p, ctl, "A");
                blocksInsideTheEvent = ToolboxTesting_LiveBlocks();
            }
        };

        log.clear();
        c.deliver(panel, control);
        b.during = nullptr;

        EXPECT_EQ(unchainResult, 1);
        EXPECT_EQ(Receivers(log, c.event), c.reached);
        // Still allocated while the event was under way, freed once it was over.
        EXPECT_EQ(blocksInsideTheEvent, blocksWithBoth);
        // A discard takes B's link too, so nothing of the chain remains. After the other events B
        // is still chained: four blocks less the two of A's link leaves two, and the row counts
        // one.
        if (c.event == EVENT_DISCARD) {
            EXPECT_EQ(ToolboxTesting_LiveBlocks(), baselineBlocks);
            EXPECT_FALSE(HasRow(panel));
        } else {
            EXPECT_EQ(ToolboxTesting_LiveBlocks(), blocksWithBoth - 2);
            EXPECT_EQ(LinkCount(panel), 1);
            EXPECT_EQ(KeyReceivers(), Names({"B", "own"}));
            EXPECT_EQ(UnchainCtrlCallback(panel, control, "B"), 1);
        }
        EXPECT_EQ(ToolboxTesting_LiveBlocks(), baselineBlocks);
    }
}

// Each way out of an unchaining call is tried with the switch off and on. Code that simply
// switched it on at the end would pass with state 1 and fail with state 0.
TEST_F(ChainTest, UnchainingRestoresTheBreakOnLibraryErrorsSwitch) {
    const int original = GetBreakOnLibraryErrors();
    for (int state : {0, 1}) {
        state ? EnableBreakOnLibraryErrors() : DisableBreakOnLibraryErrors();
        ASSERT_EQ(ChainCtrlCallback(panel, control, ProbeCallback, &a, "A"), 0);

        EXPECT_EQ(UnchainCtrlCallback(panel, control, "A"), 1);
        EXPECT_EQ(GetBreakOnLibraryErrors(), state) << "after a removal";
        EXPECT_EQ(UnchainCtrlCallback(panel, control, "A"), 0);
        EXPECT_EQ(GetBreakOnLibraryErrors(), state) << "after finding nothing";
        EXPECT_EQ(UnchainCtrlCallback(panel, control + 1000, "A"), UIE_INVALID_CONTROL);
        EXPECT_EQ(GetBreakOnLibraryErrors(), state) << "after a failure";
        EXPECT_EQ(UnchainCtrlCallback(panel, control, nullptr), UIE_NULL_POINTER);
        EXPECT_EQ(GetBreakOnLibraryErrors(), state) << "after a null name";
        // The link was removed above, so the removal by data needs a new one to find.
        ASSERT_EQ(ChainCtrlCallback(panel, control, ProbeCallback, &a, "A"), 0);
        EXPECT_EQ(UnchainCtrlCallbackIfData(panel, control, "A", &a), 1);
        EXPECT_EQ(GetBreakOnLibraryErrors(), state) << "after a removal by data";
    }
    // The switch belongs to the whole process, so the value found at the start is put back for the
    // tests that follow.
    original ? EnableBreakOnLibraryErrors() : DisableBreakOnLibraryErrors();
}

// ---------------------------------------------------------------------------
// [SECTION] Names and callback data
// ---------------------------------------------------------------------------

TEST_F(ChainTest, NamesAreCaseSensitive) {
    ASSERT_EQ(ChainCtrlCallback(panel, control, ProbeCallback, &a, "Password Control"), 0);
    EXPECT_EQ(ChainCtrlCallback(panel, control, ProbeCallback, &b, "password control"), 0);
    EXPECT_EQ(LinkCount(panel), 2);

    void *data = nullptr;
    EXPECT_EQ(GetChainedCallbackData(panel, control, "Password Control", &data), 0);
    EXPECT_EQ(data, &a);
    EXPECT_EQ(GetChainedCallbackData(panel, control, "password control", &data), 0);
    EXPECT_EQ(data, &b);
    // A third spelling matches neither link, so the lookup does not fall back to a near match.
    EXPECT_EQ(GetChainedCallbackData(panel, control, "PASSWORD CONTROL", &data), CHAIN_ERR_NAME);
    EXPECT_EQ(KeyReceivers(), Names({"B", "A", "own"}));
}

TEST_F(ChainTest, ChainingANameTwiceLeavesOneLink) {
    ASSERT_EQ(ChainCtrlCallback(panel, control, ProbeCallback, &a, "A"), 0);
    CallbackPair pair = PairOf(panel, control);
    int blocks = ToolboxTesting_LiveBlocks();

    // A second chaining under the same name neither replaces nor updates the first link: A's data
    // stays &a, and nothing allocated for the refused call is kept.
    EXPECT_EQ(ChainCtrlCallback(panel, control, ProbeCallback, &b, "A"), CHAIN_ERR_NAME);

    EXPECT_EQ(PairOf(panel, control), pair);
    EXPECT_EQ(ToolboxTesting_LiveBlocks(), blocks);
    EXPECT_EQ(LinkCount(panel), 1);
    EXPECT_EQ(KeyReceivers(), Names({"A", "own"}));
}

TEST_F(ChainTest, NamedDataIsTheLinksOwn) {
    ChainAThenB();

    EXPECT_EQ(SetChainedCallbackData(panel, control, "A", &other), 0);

    void *data = nullptr;
    EXPECT_EQ(GetChainedCallbackData(panel, control, "A", &data), 0);
    EXPECT_EQ(data, &other);
    EXPECT_EQ(GetChainedCallbackData(panel, control, "B", &data), 0);
    EXPECT_EQ(data, &b);
    EXPECT_EQ(KeyReceivers(), Names({"B", "other", "own"}));
}

// The empty name stands for the control's own callback data and not for a link. Without links that
// is the data in the control's pair. Writing it does not chain anything, so no row appears.
TEST_F(ChainTest, EmptyNameReadsAndWritesTheOwnDataOfAControlWithoutLinks) {
    void *data = nullptr;
    EXPECT_EQ(GetChainedCallbackData(panel, control, "", &data), 0);
    EXPECT_EQ(data, &own);

    EXPECT_EQ(SetChainedCallbackData(panel, control, "", &other), 0);

    // The data is replaced; the callback function stays.
    EXPECT_EQ(PairOf(panel, control), (CallbackPair{ProbeCallback, &other}));
    EXPECT_EQ(GetChainedCallbackData(panel, control, "", &data), 0);
    EXPECT_EQ(data, &other);
    EXPECT_EQ(KeyReceivers(), Names({"other"}));
    EXPECT_FALSE(HasRow(panel));
}

// Under links, the control's own pair is the one stored at the bottom of the chain. Writing the
// own data has to change it there: if it went to the control's pair, the dispatcher would lose B's
// link.
TEST_F(ChainTest, EmptyNameReadsAndWritesTheOwnDataBelowTheLinks) {
    ChainAThenB();
    CallbackPair top = PairOf(panel, control);
    void *data = nullptr;
    EXPECT_EQ(GetChainedCallbackData(panel, control, "", &data), 0);
    EXPECT_EQ(data, &own);

    EXPECT_EQ(SetChainedCallbackData(panel, control, "", &other), 0);

    EXPECT_EQ(PairOf(panel, control), top);
    EXPECT_EQ(GetChainedCallbackData(panel, control, "", &data), 0);
    EXPECT_EQ(data, &other);
    EXPECT_EQ(GetChainedCallbackData(panel, control, "A", &data), 0);
    EXPECT_EQ(data, &a);
    EXPECT_EQ(KeyReceivers(), Names({"B", "A", "other"}));

    // The replaced data is what comes back once the links are gone.
    EXPECT_EQ(UnchainCtrlCallback(panel, control, "B"), 1);
    EXPECT_EQ(UnchainCtrlCallback(panel, control, "A"), 1);
    EXPECT_EQ(PairOf(panel, control), (CallbackPair{ProbeCallback, &other}));
}

// Laid out as a link, tag included: memory that a walk must never take for one.
struct DecoyLink {
    // The fields follow the order and types of a link. If the link's layout changes, this has to
    // change with it, or the decoys no longer look like links and the test proves less than it
    // says.
    uint32_t tag;
    const char *name;
    void *chainedCallbackData;
    CtrlCallbackPtr chainedCallback;
    void *previousCallbackData;
    CtrlCallbackPtr previousCallback;
};

TEST_F(ChainTest, DataThatIsNoLinkIsNeverReadAsOne) {
    // A control with a link lends the dispatcher, to show that the tag is checked too.
    int lender = NewControl(panel);
    ASSERT_EQ(ChainCtrlCallback(panel, lender, IgnoreCallback, nullptr, "lender"), 0);
    // A chained control holds the dispatcher as its callback, so the function can be read off the
    // lender and paired with data that is no link.
    CtrlCallbackPtr dispatcher = PairOf(panel, lender).callback;

    // Static, so the controls can hold these addresses beyond the test body if an ASSERT ends it
    // before the pair is taken off. The first decoy carries a tag and the second has 0 in its
    // place.
    static DecoyLink tagged{0x4C494E4B, "Decoy", nullptr, IgnoreCallback, nullptr, nullptr};
    static DecoyLink untagged{0, "Decoy", nullptr, IgnoreCallback, nullptr, nullptr};
    struct Case {
        const char *what;
        CallbackPair ownPair;
    };
    // Two things must hold before data may be read as a link: the callback is the dispatcher and
    // the tag is right. The tagged block fails the first test and the untagged one the second. The
    // small integer shows why the order matters, as reading a tag through address 1 would crash,
    // so the callback has to be compared first.
    const Case cases[] = {
        {"null data", {IgnoreCallback, nullptr}},
        {"a small integer as data", {IgnoreCallback, reinterpret_cast<void *>(1)}},
        {"a block laid out as a link", {IgnoreCallback, &tagged}},
        {"a link-shaped block and no callback", {nullptr, &tagged}},
        {"the dispatcher with untagged data", {dispatcher, &untagged}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int decoy = NewControl(panel);
        ASSERT_EQ(InstallCtrlCallback(panel, decoy, c.ownPair.callback, c.ownPair.data), 0);

        void *data = &own;
        // The decoys bear the very name that is looked up, so a walk that took one for a link
        // would answer 0 here and write to data.
        EXPECT_EQ(GetChainedCallbackData(panel, decoy, "Decoy", &data), CHAIN_ERR_NAME);
        EXPECT_EQ(data, &own);
        EXPECT_EQ(SetChainedCallbackData(panel, decoy, "Decoy", &a), CHAIN_ERR_NAME);
        EXPECT_EQ(UnchainCtrlCallback(panel, decoy, "Decoy"), 0);
        EXPECT_EQ(GetChainedCallbackData(panel, decoy, "", &data), 0);
        EXPECT_EQ(data, c.ownPair.data);

        // Chaining under the decoy's name succeeds because that name is not taken. The pair that
        // lies below the new link is then the decoy pair, and the walk must stop there in the same
        // way.
        ASSERT_EQ(ChainCtrlCallback(panel, decoy, IgnoreCallback, &b, "Decoy"), 0);
        EXPECT_EQ(GetChainedCallbackData(panel, decoy, "Decoy", &data), 0);
        EXPECT_EQ(data, &b);
        EXPECT_EQ(GetChainedCallbackData(panel, decoy, "", &data), 0);
        EXPECT_EQ(data, c.ownPair.data);
        EXPECT_EQ(UnchainCtrlCallback(panel, decoy, "Decoy"), 1);
        EXPECT_EQ(PairOf(panel, decoy), c.ownPair);
        // The decoy pair must never see an event: the dispatcher would take it as a link.
        InstallCtrlCallback(panel, decoy, nullptr, nullptr);
    }
    // Chaining, looking up and unchaining above the decoys must not have written to the field
    // where a real link stores the data below it.
    EXPECT_EQ(tagged.previousCallbackData, nullptr);
    EXPECT_EQ(untagged.previousCallbackData, nullptr);
}

// ---------------------------------------------------------------------------
// [SECTION] CallCtrlCallback
// ---------------------------------------------------------------------------

TEST_F(ChainTest, CallCtrlCallbackRunsTheWholeChain) {
    own.result = 6;
    ChainAThenB();

    log.clear();
    int returned = -1000;
    EXPECT_EQ(CallCtrlCallback(panel, control, EVENT_COMMIT, 11, 22, &returned), 1);

    EXPECT_EQ(returned, 6);
    EXPECT_EQ(Receivers(log, EVENT_COMMIT), Names({"B", "A", "own"}));
    // The log was cleared before the call, so its entries come from this one event, and the first
    // data value has to arrive unchanged at each level.
    for (const chain_probe::Call &call : log)
        EXPECT_EQ(call.eventData1, 11);
    // The result may be left out by passing null, and the return value still says that a callback
    // ran.
    EXPECT_EQ(CallCtrlCallback(panel, control, EVENT_COMMIT, 0, 0, nullptr), 1);
}

TEST_F(ChainTest, CallCtrlCallbackOnAControlWithoutCallbackWritesNothing) {
    int bare = NewControl(panel);
    int returned = -1000;

    // 0 means that there was no callback to call. It is not an error, and the output keeps its old
    // value so that a caller cannot mistake it for a callback's answer.
    EXPECT_EQ(CallCtrlCallback(panel, bare, EVENT_COMMIT, 0, 0, &returned), 0);
    EXPECT_EQ(returned, -1000);
}

// ---------------------------------------------------------------------------
// [SECTION] Failures
// ---------------------------------------------------------------------------

TEST_F(ChainTest, EveryFailureLeavesChainRegistryAndControlAsTheyWere) {
    ASSERT_EQ(ChainCtrlCallback(panel, control, ProbeCallback, &a, "A"), 0);
    // Offsets from valid ids, large enough that the test's few panels and controls do not reach
    // them.
    const int badPanel = panel + 100000;
    const int badControl = control + 1000;
    // Starts at &own, which differs from A's data &a, so a failing call that still wrote its
    // output would be noticed.
    void *data = &own;

    struct Case {
        const char *what;
        std::function<int()> call;
        int result;
    };
    // A missing name is an error for get and set, but plain 0 for the two unchain calls, where
    // there was nothing to remove. The empty name is refused when chaining or unchaining by data,
    // since it refers to the own callback, which is not a link. That holds even when the data
    // passed is &own.
    const Case cases[] = {
        {"chain, null name",
         [&] { return ChainCtrlCallback(panel, control, ProbeCallback, &b, nullptr); },
         UIE_NULL_POINTER},
        {"unchain, null name", [&] { return UnchainCtrlCallback(panel, control, nullptr); },
         UIE_NULL_POINTER},
        {"get, null name", [&] { return GetChainedCallbackData(panel, control, nullptr, &data); },
         UIE_NULL_POINTER},
        {"get, null output", [&] { return GetChainedCallbackData(panel, control, "A", nullptr); },
         UIE_NULL_POINTER},
        {"set, null name", [&] { return SetChainedCallbackData(panel, control, nullptr, &b); },
         UIE_NULL_POINTER},
        {"chain, empty name",
         [&] { return ChainCtrlCallback(panel, control, ProbeCallback, &b, ""); },
         UIE_INVALID_VALUE},
        {"chain, name there already",
         [&] { return ChainCtrlCallback(panel, control, ProbeCallback, &b, "A"); }, CHAIN_ERR_NAME},
        {"get, name missing", [&] { return GetChainedCallbackData(panel, control, "B", &data); },
         CHAIN_ERR_NAME},
        {"set, name missing", [&] { return SetChainedCallbackData(panel, control, "B", &b); },
         CHAIN_ERR_NAME},
        {"unchain, name missing", [&] { return UnchainCtrlCallback(panel, control, "B"); }, 0},
        {"unchain by data, null name",
         [&] { return UnchainCtrlCallbackIfData(panel, control, nullptr, &a); }, UIE_NULL_POINTER},
        {"unchain by data, empty name",
         [&] { return UnchainCtrlCallbackIfData(panel, control, "", &own); }, UIE_INVALID_VALUE},
        {"unchain by data, name missing",
         [&] { return UnchainCtrlCallbackIfData(panel, control, "B", &a); }, 0},
        {"unchain by data, other data",
         [&] { return UnchainCtrlCallbackIfData(panel, control, "A", &b); }, 0},
        {"unchain by data, invalid control",
         [&] { return UnchainCtrlCallbackIfData(panel, badControl, "A", &a); },
         UIE_INVALID_CONTROL},
        {"chain, invalid panel",
         [&] { return ChainCtrlCallback(badPanel, control, ProbeCallback, &b, "B"); },
         UIE_INVALID_PANEL},
        {"chain, invalid control",
         [&] { return ChainCtrlCallback(panel, badControl, ProbeCallback, &b, "B"); },
         UIE_INVALID_CONTROL},
        {"get, invalid panel",
         [&] { return GetChainedCallbackData(badPanel, control, "A", &data); }, UIE_INVALID_PANEL},
        {"get own, invalid control",
         [&] { return GetChainedCallbackData(panel, badControl, "", &data); }, UIE_INVALID_CONTROL},
        {"set, invalid control", [&] { return SetChainedCallbackData(panel, badControl, "A", &b); },
         UIE_INVALID_CONTROL},
        {"set own, invalid panel",
         [&] { return SetChainedCallbackData(badPanel, control, "", &b); }, UIE_INVALID_PANEL},
        {"unchain, invalid panel", [&] { return UnchainCtrlCallback(badPanel, control, "A"); },
         UIE_INVALID_PANEL},
        {"call, invalid control",
         [&] { return CallCtrlCallback(panel, badControl, EVENT_COMMIT, 0, 0, nullptr); },
         UIE_INVALID_CONTROL},
    };
    // Taken once, before the first case, so each case is compared with the original state and not
    // with what the previous one left behind.
    const CallbackPair pair = PairOf(panel, control);
    const std::vector<std::pair<int, int>> rows = ToolboxTesting_RegistryRows();
    const int blocks = ToolboxTesting_LiveBlocks();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(data, &own) << "an output was written";
        EXPECT_EQ(PairOf(panel, control), pair);
        EXPECT_EQ(ToolboxTesting_RegistryRows(), rows);
        EXPECT_EQ(ToolboxTesting_LiveBlocks(), blocks);
        EXPECT_EQ(KeyReceivers(), Names({"A", "own"}));
        EXPECT_EQ(GetChainedCallbackData(panel, control, "A", &data), 0);
        EXPECT_EQ(data, &a);
        // The lookup above has written &a, so the marker is set again for the next case.
        data = &own;
    }
}

TEST_F(ChainTest, RunningOutOfMemoryAtEachAllocationLeavesNothingBehind) {
    struct Case {
        const char *what;
        int exactFailurePoints;  // 0: depends on the room left in the registry list
        std::function<std::pair<int, int>()> prepare;  // returns the panel and control to chain on
    };
    // On a registered panel a chaining allocates twice, for the link and for the copy of its name.
    // A new panel also needs a row, which may or may not make the list grow, so that case has only
    // a lower bound.
    const Case cases[] = {
        {"first link on a new panel", 0,
         [&] {
             int extra = NewExtraPanel();
             return std::make_pair(extra, NewControl(extra));
         }},
        {"first link of a control on a registered panel", 2,
         [&] {
             // Gives the panel its row before the sweep starts, so the chaining under test only
             // has to raise a count.
             EXPECT_EQ(ChainCtrlCallback(panel, control, ProbeCallback, &a, "A"), 0);
             return std::make_pair(panel, NewControl(panel));
         }},
        {"second link of a control", 2,
         [&] {
             int second = NewControl(panel);
             EXPECT_EQ(ChainCtrlCallback(panel, second, ProbeCallback, &a, "A"), 0);
             return std::make_pair(panel, second);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Has to run before the snapshots below, as it may create panels, controls and links of
        // its own. Links made by earlier cases are still there too, so the fixture's baseline
        // would not do for comparison.
        auto [onPanel, onControl] = c.prepare();
        const CallbackPair pair = PairOf(onPanel, onControl);
        const std::vector<std::pair<int, int>> rows = ToolboxTesting_RegistryRows();
        const int blocks = ToolboxTesting_LiveBlocks();

        int failures = 0;
        int result = UIE_OUT_OF_MEMORY;
        // Fails the first allocation, then the second, and so on until a chaining gets through
        // because it never reaches allocation n. With two allocations, n = 1 and n = 2 fail, n = 3
        // succeeds and failures ends at 2. The limit of 16 keeps the loop finite if the call goes
        // on failing.
        for (int n = 1; n <= 16 && result == UIE_OUT_OF_MEMORY; ++n) {
            ToolboxTesting_FailAllocation(n);
            result = ChainCtrlCallback(onPanel, onControl, ProbeCallback, &other, "Sweep");
            // In the round that succeeds the failure is still armed, and it would otherwise hit
            // some later allocation.
            ToolboxTesting_FailAllocation(0);
            if (result == 0)
                break;
            SCOPED_TRACE(testing::Message() << "allocation " << n << " failed");
            ++failures;
            EXPECT_EQ(result, UIE_OUT_OF_MEMORY);
            EXPECT_EQ(PairOf(onPanel, onControl), pair);
            EXPECT_EQ(ToolboxTesting_RegistryRows(), rows);
            EXPECT_EQ(ToolboxTesting_LiveBlocks(), blocks);
        }
        // Also catches an error other than out of memory, which ends the loop early.
        ASSERT_EQ(result, 0);
        if (c.exactFailurePoints != 0)
            EXPECT_EQ(failures, c.exactFailurePoints);
        else
            EXPECT_GE(failures, 2) << "the link and its name each failed";
        log.clear();
        // Shows that the link made after the failed attempts really works: it is the newest, so
        // its probe must be reached first. In the first case the control has no own callback, and
        // it is the only one reached.
        CallCtrlCallback(onPanel, onControl, EVENT_COMMIT, 0, 0, nullptr);
        Names reached = Receivers(log, EVENT_COMMIT);
        ASSERT_FALSE(reached.empty());
        EXPECT_EQ(reached.front(), "other");
        EXPECT_EQ(UnchainCtrlCallback(onPanel, onControl, "Sweep"), 1);
        EXPECT_EQ(ToolboxTesting_LiveBlocks(), blocks);
    }
}

}  // namespace
