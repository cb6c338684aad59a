// The event loop with scripted input: routing to the focus, popups, quitting, timers.
#include <chrono>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"

using namespace uirt::test;

namespace {

// Tests pass its address as callback data. Mixing "control:event" entries with "popup returned" in
// one log lets a single comparison check their order.
struct Seen {
    std::vector<std::string> log;
    int quitOn = 0;  // key that makes the callback quit
    bool popupOnCommit = false;
};

// Logs the event before acting on it: MessagePopup takes further input before it returns, so a
// later entry would land behind whatever that input caused.
int Logger(int, int control, int event, void *data, intptr_t eventData1, intptr_t) {
    auto *seen = static_cast<Seen *>(data);
    seen->log.push_back(std::to_string(control) + ":" + std::to_string(event));
    if (event == EVENT_KEYPRESS && eventData1 == seen->quitOn) {
        QuitUserInterface(7);
    }
    if (event == EVENT_COMMIT && seen->popupOnCommit) {
        MessagePopup("Title", "Message");
        seen->log.push_back("popup returned");
    }
    return 0;
}

using Loop = PanelTest;

TEST_F(Loop, KeysGoToTheFocusedControlUntilTheScriptIsUsedUp) {
    ASSERT_EQ(SetActiveCtrl(panel, field), 0);
    QueueText("ab");
    // Tab moves the focus from field to other, so "c" lands in the second field.
    QueueKey(VAL_TAB_VKEY);
    QueueText("c");
    EXPECT_EQ(RunUserInterface(), UIE_INPUT_EXHAUSTED);
    EXPECT_EQ(Text(panel, field), "ab");
    EXPECT_EQ(Text(panel, other), "c");
    EXPECT_EQ(QueuedInputCount(), 0);
}

TEST_F(Loop, QuitEndsTheLoopWithItsValueAfterTheCallbackReturns) {
    Seen seen;
    seen.quitOn = 'q';
    ASSERT_EQ(InstallCtrlCallback(panel, field, Logger, &seen), 0);
    ASSERT_EQ(SetActiveCtrl(panel, field), 0);
    QueueText("aqz");
    EXPECT_EQ(RunUserInterface(), 7);
    EXPECT_EQ(Text(panel, field), "aq") << "the key that quit is still processed, the next is not";
    // Of the three keys 'a' and 'q' were taken, which leaves 'z'.
    EXPECT_EQ(QueuedInputCount(), 1);
}

TEST_F(Loop, ClosingTheWindowEndsTheLoopWithZero) {
    QueueText("a");
    QueueClose();
    QueueText("b");
    EXPECT_EQ(RunUserInterface(), 0);
    EXPECT_EQ(QueuedInputCount(), 1);
}

TEST_F(Loop, PopupTakesTheInputUntilDismissedAndBlocksControlEvents) {
    Seen seen;
    seen.popupOnCommit = true;
    ASSERT_EQ(InstallCtrlCallback(panel, button, Logger, &seen), 0);
    ASSERT_EQ(InstallCtrlCallback(panel, field, Logger, &seen), 0);
    ASSERT_EQ(SetActiveCtrl(panel, field), 0);
    QueueLeftClick(panel, button);
    QueueText("xy");                  // swallowed by the popup
    QueueLeftClick(panel, field, 0);  // swallowed by the popup
    QueueKey(VAL_ESC_VKEY);           // dismisses it
    QueueText("z");                   // the button now has the focus: no text
    EXPECT_EQ(RunUserInterface(), UIE_INPUT_EXHAUSTED);
    const std::vector<PopupRecord> popups = Popups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].title, "Title");
    EXPECT_EQ(popups[0].message, "Message");
    const std::string b = std::to_string(button);
    const std::string f = std::to_string(field);
    EXPECT_EQ(seen.log, (std::vector<std::string>{b + ":3", f + ":9", b + ":8", b + ":1",
                                                  "popup returned", b + ":7"}));
    EXPECT_EQ(Text(panel, field), "");
    EXPECT_EQ(BeepCount(), 2) << "each key the popup does not answer beeps once; a click does not";
}

TEST_F(Loop, EachDismissKeyEndsAPopup) {
    // 'n' does not dismiss, the key under test does, and 'r' must be left over: a count of 1.
    // MessagePopup reads the queue itself here, without RunUserInterface.
    for (int key : {int(VAL_ENTER_VKEY), int(VAL_ESC_VKEY), int(' ')}) {
        ClearRecords();
        QueueKey('n');
        QueueKey(key);
        QueueKey('r');
        ASSERT_EQ(MessagePopup("t", "m"), 0);
        EXPECT_EQ(QueuedInputCount(), 1) << key;
        ClearQueue();
    }
}

// A popup's one rule, the same under every front end: Enter, Escape or Space, with Shift
// too, dismisses it; any other key, one of those with Ctrl or Alt among them, is refused
// with one beep.
TEST_F(Loop, EachKeyToAPopupDismissesItOrIsRefusedWithOneBeep) {
    struct Row {
        const char *name;
        int key;
        bool dismisses;  // else the Enter queued after it does
    };
    constexpr int kCtrl = VAL_CTRL_MODIFIER;
    constexpr int kAlt = VAL_ALT_MODIFIER;
    const Row rows[] = {
        {"Enter", VAL_ENTER_VKEY, true},
        {"Shift+Enter", VAL_ENTER_VKEY | VAL_SHIFT_MODIFIER, true},
        {"Escape", VAL_ESC_VKEY, true},
        {"Space", ' ', true},
        {"a letter", 'n', false},
        {"Tab", VAL_TAB_VKEY, false},
        {"Ctrl+Enter", VAL_ENTER_VKEY | kCtrl, false},
        {"Alt+Enter", VAL_ENTER_VKEY | kAlt, false},
        {"Ctrl+Escape", VAL_ESC_VKEY | kCtrl, false},
        {"Alt+Escape", VAL_ESC_VKEY | kAlt, false},
        {"Ctrl+Space", ' ' | kCtrl, false},
        {"Alt+Space", (' ' << VAL_ALT_CHARACTER_SHIFT) | kAlt, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ClearRecords();
        ClearQueue();
        QueueKey(row.key);
        QueueKey(VAL_ENTER_VKEY);
        QueueKey('r');
        ASSERT_EQ(MessagePopup("t", "m"), 0);
        EXPECT_EQ(QueuedInputCount(), row.dismisses ? 2 : 1);
        EXPECT_EQ(BeepCount(), row.dismisses ? 0 : 1);
    }
    EXPECT_EQ(Text(panel, field), "");
}

// A paste is no key to a popup, not even one of its dismissing keys: refused with one beep,
// and its bytes wiped.
TEST_F(Loop, APasteToAPopupIsRefusedAndWiped) {
    char bytes[] = " \r";
    QueuePaste(std::span<char>(bytes, 2));
    QueueKey(VAL_ENTER_VKEY);
    ASSERT_EQ(MessagePopup("t", "m"), 0);
    EXPECT_EQ(QueuedInputCount(), 0);
    EXPECT_EQ(BeepCount(), 1);
    EXPECT_EQ(std::string(bytes, 2), std::string(2, '\0'));
}

// Each box carries the kind its title was last given; a title given none, or given
// POPUP_KIND_NONE since, none. The titles differ only in a byte beyond ASCII.
TEST_F(Loop, APopupCarriesTheKindOfItsTitle) {
    ASSERT_EQ(SetPopupKind("kind \xbf\xa1", POPUP_KIND_ERROR), 0);
    ASSERT_EQ(SetPopupKind("kind \xbf\xa2", POPUP_KIND_WARNING), 0);
    ASSERT_EQ(SetPopupKind("kind \xbf\xa2", POPUP_KIND_INFORMATION), 0);
    ASSERT_EQ(SetPopupKind("kind gone", POPUP_KIND_ERROR), 0);
    ASSERT_EQ(SetPopupKind("kind gone", POPUP_KIND_NONE), 0);
    EXPECT_EQ(SetPopupKind("kind bad", POPUP_KIND_ERROR + 1), UIE_INVALID_VALUE);
    EXPECT_EQ(SetPopupKind("kind bad", -1), UIE_INVALID_VALUE);
    EXPECT_EQ(SetPopupKind(nullptr, POPUP_KIND_ERROR), UIE_NULL_POINTER);
    const std::vector<std::pair<std::string, int>> cases = {
        {"kind \xbf\xa1", POPUP_KIND_ERROR}, {"kind \xbf\xa2", POPUP_KIND_INFORMATION},
        {"kind gone", POPUP_KIND_NONE},      {"kind bad", POPUP_KIND_NONE},
        {"kind \xbf", POPUP_KIND_NONE},
    };
    for (const auto &[title, kind] : cases) {
        ClearRecords();
        QueueKey(VAL_ENTER_VKEY);
        ASSERT_EQ(MessagePopup(title.c_str(), "m"), 0);
        const std::vector<PopupRecord> popups = Popups();
        ASSERT_EQ(popups.size(), 1u);
        EXPECT_EQ(popups[0].kind, kind) << title;
    }
    for (const auto &[title, kind] : cases) {
        SetPopupKind(title.c_str(), POPUP_KIND_NONE);
    }
}

TEST_F(Loop, PopupHookAnswersInsteadOfTheScript) {
    std::vector<std::string> answered;
    // With a hook set the popup takes nothing from the queue, so 'a' stays. PanelTest::SetUp
    // removes the hook before the next panel test.
    SetPopupHook([&](const PopupRecord &popup) { answered.push_back(popup.title); });
    QueueKey('a');
    ASSERT_EQ(MessagePopup("hooked", "m"), 0);
    EXPECT_EQ(answered, std::vector<std::string>{"hooked"});
    EXPECT_EQ(QueuedInputCount(), 1);
}

TEST_F(Loop, CloseDuringAPopupEndsItAndThenTheLoop) {
    Seen seen;
    seen.popupOnCommit = true;
    ASSERT_EQ(InstallCtrlCallback(panel, button, Logger, &seen), 0);
    QueueLeftClick(panel, button);
    // One close ends both levels: MessagePopup returns, the callback finishes, then the loop
    // returns 0 with the five letters of "never" still queued.
    QueueClose();
    QueueText("never");
    EXPECT_EQ(RunUserInterface(), 0);
    EXPECT_EQ(seen.log.back(), "popup returned");
    EXPECT_EQ(QueuedInputCount(), 5);
}

// What a callback's RefreshPanels and DropPendingInput returned, called on the loop's thread
// and then on another.
int RefreshAndDrop(int, int, int event, void *data, intptr_t, intptr_t) {
    if (event == EVENT_COMMIT) {
        auto *results = static_cast<std::vector<int> *>(data);
        results->push_back(RefreshPanels());
        results->push_back(DropPendingInput());
        std::thread other([results] {
            results->push_back(RefreshPanels());
            results->push_back(DropPendingInput());
        });
        other.join();
    }
    return 0;
}

// The headless front end's script is what the user does next, not what came while a
// callback ran: a drop inside a callback leaves all of it.
TEST_F(Loop, ADropInACallbackLeavesTheScriptWhole) {
    std::vector<int> results;
    ASSERT_EQ(InstallCtrlCallback(panel, field, RefreshAndDrop, &results), 0);
    ASSERT_EQ(SetActiveCtrl(panel, field), 0);
    QueueText("a");
    QueueKey(VAL_ENTER_VKEY);
    QueueText("b");
    EXPECT_EQ(RunUserInterface(), UIE_INPUT_EXHAUSTED);
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(Text(panel, field), "ab");
}

// ---------------------------------------------------------------------------
// [SECTION] Timers, on the fake clock: a scripted pause or a wait for a timer takes no real time
// ---------------------------------------------------------------------------

class Timers : public PanelTest {
  protected:
    void SetUp() override {
        PanelTest::SetUp();
        UseFakeClock(true);
        ASSERT_EQ(SetActiveCtrl(panel, field), 0);
    }
    // Goes back to the real clock, so that the fake one does not carry over into later tests.
    void TearDown() override {
        UseFakeClock(false);
        PanelTest::TearDown();
    }
};

// What happened when, on the run time's clock.
std::vector<std::string> happened;

void Note(void *what) {
    happened.push_back(static_cast<const char *>(what) + std::string("@") +
                       std::to_string(ClockTime().count()));
}

// Writes keys in the same "what@milliseconds" form as Note, so that keys and timers can be
// compared as one sequence.
int NoteKeys(int, int, int event, void *, intptr_t eventData1, intptr_t) {
    if (event == EVENT_KEYPRESS) {
        happened.push_back(std::string(1, static_cast<char>(eventData1)) + "@" +
                           std::to_string(ClockTime().count()));
    }
    return 0;
}

TEST_F(Timers, FireInTheOrderOfTheirDeadlinesBetweenTheInputsOfTheScript) {
    happened.clear();
    const long long start = ClockTime().count();
    ASSERT_EQ(InstallCtrlCallback(panel, field, NoteKeys, nullptr), 0);
    // Arrays rather than literals, because the timer's data is a plain void pointer; they must
    // outlive the run of the loop below.
    char late[] = "late", early[] = "early", stopped[] = "stopped";
    ASSERT_GT(StartTimer(300, Note, late), 0);
    ASSERT_GT(StartTimer(100, Note, early), 0);
    const int stop = StartTimer(200, Note, stopped);
    ASSERT_GT(stop, 0);
    EXPECT_EQ(StopTimer(stop), 0);
    // A handle is good for one stop; the second finds no such timer.
    EXPECT_EQ(StopTimer(stop), UIE_INVALID_TIMER);
    QueueText("x");
    QueuePause(std::chrono::milliseconds(150));
    QueueText("y");
    // With the script used up, the loop still waits for the last timer.
    EXPECT_EQ(RunUserInterface(), UIE_INPUT_EXHAUSTED);
    auto at = [start](const char *what, long long ms) {
        return what + std::string("@") + std::to_string(start + ms);
    };
    // The pause of 150 spans the deadline at 100, so "early" comes between 'x' and 'y'. The
    // stopped timer would have shown at 200, between 'y' and "late".
    EXPECT_EQ(happened, (std::vector<std::string>{at("x", 0), at("early", 100), at("y", 150),
                                                  at("late", 300)}));
    EXPECT_EQ(Text(panel, field), "xy");
}

void Quit(void *) { QuitUserInterface(3); }

// A timer's callback acts as a control's would: a quit ends the loop before the next input.
TEST_F(Timers, ATimerMayEndTheLoop) {
    // The deadline at 50 falls inside the pause of 100, so the quit comes while 'z' is still
    // waiting.
    ASSERT_GT(StartTimer(50, Quit, nullptr), 0);
    QueuePause(std::chrono::milliseconds(100));
    QueueText("z");
    EXPECT_EQ(RunUserInterface(), 3);
    EXPECT_EQ(Text(panel, field), "");
}

// A modal loop of a program's own, run from a button's callback: its input's events are
// delivered in it, and what the callback queued before it waits until the callback returns.
struct Modal {
    std::vector<std::string> log;
    int panel = 0;
    int focusBefore = 0;  // given the focus by the callback, before its loop
    int inner = 0;        // what the inner loop returned
};

int OpenModalLoop(int, int control, int event, void *data, intptr_t, intptr_t) {
    auto *modal = static_cast<Modal *>(data);
    modal->log.push_back(std::to_string(control) + ":" + std::to_string(event));
    if (event == EVENT_COMMIT) {
        SetActiveCtrl(modal->panel, modal->focusBefore);
        modal->inner = RunUserInterface();
        modal->log.push_back("inner loop returned");
    }
    return 0;
}

int CloseModalLoop(int, int control, int event, void *data, intptr_t, intptr_t) {
    auto *modal = static_cast<Modal *>(data);
    modal->log.push_back(std::to_string(control) + ":" + std::to_string(event));
    if (event == EVENT_COMMIT) {
        QuitUserInterface(5);
    }
    return 0;
}

TEST_F(Loop, ANestedLoopDeliversWhatItsOwnInputCauses) {
    Modal modal;
    modal.panel = panel;
    modal.focusBefore = other;
    ASSERT_EQ(InstallCtrlCallback(panel, field, OpenModalLoop, &modal), 0);
    ASSERT_EQ(InstallCtrlCallback(panel, other, OpenModalLoop, &modal), 0);
    const int ok = NewCtrl(panel, CTRL_COMMAND_BUTTON, "OK", 130, 10);
    ASSERT_GT(ok, 0);
    ASSERT_EQ(InstallCtrlCallback(panel, ok, CloseModalLoop, &modal), 0);
    ASSERT_EQ(SetActiveCtrl(panel, field), 0);
    QueueKey(VAL_ENTER_VKEY);   // the field's commit opens the inner loop
    QueueLeftClick(panel, ok);  // OK's commit ends it
    QueueKey('z');              // the outer loop takes this
    EXPECT_EQ(RunUserInterface(), UIE_INPUT_EXHAUSTED);
    EXPECT_EQ(modal.inner, 5);
    const std::string f = std::to_string(field);
    const std::string o = std::to_string(other);
    const std::string k = std::to_string(ok);
    // The click's focus change and OK's commit come inside the loop; the focus that the
    // callback gave to other before its loop is told only once the callback has returned.
    EXPECT_EQ(modal.log,
              (std::vector<std::string>{f + ":7", f + ":1", k + ":3", o + ":9", k + ":8", k + ":1",
                                        "inner loop returned", f + ":9", o + ":8", k + ":7"}));
    InstallCtrlCallback(panel, ok, nullptr, nullptr);
}

// A timer's callback that stops its own timer, then ends the loop.
struct SelfStop {
    int timer = 0;
    int stopped = 0;
};

void StopOwnTimer(void *data) {
    auto *self = static_cast<SelfStop *>(data);
    self->stopped = StopTimer(self->timer);
    QuitUserInterface(4);
}

// Waiting for its own callback to end would never end: the callback learns that it runs.
TEST_F(Timers, StoppingATimerFromItsOwnCallbackSaysTheCallbackRuns) {
    SelfStop self;
    self.timer = StartTimer(10, StopOwnTimer, &self);
    ASSERT_GT(self.timer, 0);
    EXPECT_EQ(RunUserInterface(), 4);
    EXPECT_EQ(self.stopped, UIE_TIMER_RUNNING);
}

// Starting a timer wakes the front end's wait; an open popup waits on for its keys.
TEST_F(Timers, AWakeLeavesAnOpenPopupOpen) {
    char never[] = "never";
    const int timer = StartTimer(1000, Note, never);
    ASSERT_GT(timer, 0);
    QueuePause(std::chrono::milliseconds(50));
    QueueKey('n');
    QueueKey(VAL_ENTER_VKEY);
    QueueKey('r');
    ASSERT_EQ(MessagePopup("t", "m"), 0);
    EXPECT_EQ(QueuedInputCount(), 1);
    EXPECT_EQ(StopTimer(timer), 0);
}

TEST_F(Loop, NestedPopupIsRefused) {
    // The hook runs while the outer popup is open, which is what makes the inner call a nested
    // one. The refused popup leaves no record, hence one in all.
    SetPopupHook([](const PopupRecord &) { EXPECT_EQ(MessagePopup("a", "b"), UIE_POPUP_OPEN); });
    EXPECT_EQ(MessagePopup("outer", "m"), 0);
    EXPECT_EQ(Popups().size(), 1u);
}

}  // namespace
