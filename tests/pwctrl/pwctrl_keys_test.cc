// Keys and clicks reaching a password control as a user's would: the hidden text,
// the field, its caret and selection after each step.
//
// Index of this file
// [SECTION] Key sequences
// [SECTION] Keys that would move the caret or edit elsewhere than at the end
// [SECTION] Ctrl with any key
// [SECTION] Keys passed on untouched
// [SECTION] Clicks
// [SECTION] A set landing between the handler and the field's own processing of a key
// [SECTION] What the field is given to insert

#include <string>
#include <vector>

#include "pwctrl_test_support.h"

namespace pwctrl_test {
namespace {

using uirt::test::Caret;
using uirt::test::SelectionLength;

constexpr int SHIFT = VAL_SHIFT_MODIFIER;
constexpr int CTRL = VAL_CTRL_MODIFIER;

// ---------------------------------------------------------------------------
// [SECTION] Key sequences
// ---------------------------------------------------------------------------

enum class Act { Type, Press, PlaceByCode, Paste };

// One act and what must hold after it. The password and beeps are checked whatever the act, but
// result is compared for Press alone, and start and length for PlaceByCode alone. The four helpers
// below fill the fields by position, so a field added or moved here has to be added or moved in
// each of them.
struct Step {
    Act act;
    int key;           // Press: the key code
    std::string text;  // Type: the characters
    int start;         // PlaceByCode: selection start and length set by other code
    int length;
    int result;            // Press: what the field's callback chain returns
    std::string password;  // the hidden text afterwards
    int beeps;             // beeps this step caused
    bool wholeSelected;    // afterwards the whole text is selected; else the caret is at the end
};

Step Type(std::string text, std::string password) {
    return {Act::Type, 0, std::move(text), 0, 0, 0, std::move(password), 0, false};
}

// A result of 0 means that the key went on to the field, 1 that it was swallowed on the way. A
// refused character is written as Press('d', 1, "abc", 1): swallowed, text unchanged, one beep.
Step Press(int key, int result, std::string password, int beeps = 0, bool wholeSelected = false) {
    return {Act::Press, key, "", 0, 0, result, std::move(password), beeps, wholeSelected};
}

// A paste from the front end: its bytes as keys, or refused whole.
Step Paste(std::string text, std::string password, int beeps = 0) {
    return {Act::Paste, 0, std::move(text), 0, 0, 0, std::move(password), beeps, false};
}

// Other code moves the caret or selects; the password control sees no event for it.
Step Place(int start, int length, std::string password) {
    return {Act::PlaceByCode, 0, "", start, length, 0, std::move(password), 0, false};
}

struct KeyScenario {
    const char *name;
    // Zero is a real maximum that refuses every character, which is why the test asks for >= 0
    // before setting it and not for a nonzero value.
    int maxLength;        // -1 keeps the 255 of the conversion
    std::string initial;  // set through the attribute interface after the maximum
    std::vector<Step> steps;
};

// With maximum 5 and "ab", pasting "cdef" would make 6 characters, so none is taken and one beep
// sounds; "cde" makes exactly 5 and goes in; "f" is then refused. A selection decides where an
// edit lands. A whole one is replaced, so 'x' on a full "abc" gives "x". A partial one is dropped
// first and the edit goes to the end, so 'e' on "abcd" gives "abcde".
const KeyScenario keyScenarios[] = {
    {"TypingAppendsAndShowsMasks",
     -1,
     "",
     {Type("a", "a"), Type("bc", "abc"), Press('D' | SHIFT, 0, "abcD"), Type(" 9~", "abcD 9~")}},
    {"TypingAfterAnInitialText", -1, "pw", {Type("x", "pwx")}},
    {"AltCharacterIsAppendedAndMasked", -1, "", {Press('q' | VAL_ALT_MODIFIER, 0, "q")}},
    {"MaximumLengthBeepsAndSwallows",
     3,
     "ab",
     {Type("c", "abc"), Press('d', 1, "abc", 1), Press('e' | SHIFT, 1, "abc", 1),
      Press(VAL_BACKSPACE_VKEY, 0, "ab"), Type("f", "abf")}},
    {"MaximumZeroRefusesEveryCharacter",
     0,
     "",
     {Press('a', 1, "", 1), Press('Z', 1, "", 1), Press(VAL_BACKSPACE_VKEY, 0, "")}},
    {"BackspaceRemovesTheLastCharacter",
     -1,
     "abc",
     {Press(VAL_BACKSPACE_VKEY, 0, "ab"), Press(VAL_BACKSPACE_VKEY, 0, "a"),
      Press(VAL_BACKSPACE_VKEY, 0, ""), Press(VAL_BACKSPACE_VKEY, 0, "")}},
    {"BackspaceWithShiftIsBackspace", -1, "abc", {Press(VAL_BACKSPACE_VKEY | SHIFT, 0, "ab")}},
    {"BackspaceOnWholeSelectionEmpties",
     -1,
     "abc",
     {Place(0, 3, "abc"), Press(VAL_BACKSPACE_VKEY, 0, ""), Type("z", "z")}},
    {"CharacterReplacesWholeSelection",
     -1,
     "abc",
     {Place(0, 3, "abc"), Press('x', 0, "x"), Type("y", "xy")}},
    {"CharacterReplacesWholeSelectionOfFullField",
     3,
     "abc",
     {Place(0, 3, "abc"), Press('x', 0, "x"), Type("yz", "xyz"), Press('w', 1, "xyz", 1)}},
    {"CaretMovedByCodeIsRestoredBeforeCharacter",
     -1,
     "abc",
     {Place(1, 0, "abc"), Press('d', 0, "abcd")}},
    {"CaretMovedByCodeIsRestoredBeforeBackspace",
     -1,
     "abc",
     {Place(1, 0, "abc"), Press(VAL_BACKSPACE_VKEY, 0, "ab")}},
    {"CaretMovedByCodeIsRestoredBeforeSwallowedKey",
     -1,
     "abc",
     {Place(0, 0, "abc"), Press(VAL_FWD_DELETE_VKEY, 1, "abc"), Type("d", "abcd")}},
    {"PartialSelectionIsDroppedBeforeKey",
     -1,
     "abcd",
     {Place(1, 2, "abcd"), Press('e', 0, "abcde"), Place(0, 2, "abcde"),
      Press(VAL_BACKSPACE_VKEY, 0, "abcd")}},
    {"MaximumCountsFromTheRestoredCaret", 3, "abc", {Place(1, 0, "abc"), Press('d', 1, "abc", 1)}},
    {"APasteIsTypedWhole", -1, "pw", {Paste("Qx7#z", "pwQx7#z"), Type("!", "pwQx7#z!")}},
    {"APasteTooLongIsRefusedWhole",
     5,
     "ab",
     {Paste("cdef", "ab", 1), Paste("cde", "abcde"), Paste("f", "abcde", 1)}},
    {"APasteReplacesAWholeSelection", 3, "abc", {Place(0, 3, "abc"), Paste("xyz", "xyz")}},
    {"APasteAfterAPartialSelectionIsAppended",
     5,
     "abcd",
     {Place(1, 2, "abcd"), Paste("x", "abcdx")}},
    {"APasteWithALineEndIsRefusedWhole", -1, "a", {Paste("bc\r", "a", 1)}},
};

// WithParamInterface stands beside the fixture, where TestWithParam would not do: the fixture
// already brings the gtest Test base, and TestWithParam would bring it a second time.
class KeySequenceTest : public PasswordCtrlFixture,
                        public ::testing::WithParamInterface<KeyScenario> {};

// The steps run on one field with no reset between them, so each starts from the text, caret and
// selection that the one before it left. The checks of a step are EXPECTs, which lets later steps
// still report after a mismatch, with their number from the trace.
TEST_P(KeySequenceTest, HiddenTextFieldAndCaretFollowEachStep) {
    const KeyScenario &scenario = GetParam();
    Convert();
    if (scenario.maxLength >= 0) {
        ASSERT_EQ(
            PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_MAX_LENGTH, scenario.maxLength), 0);
    }
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_VALUE, scenario.initial.c_str()),
              0);
    // Paste takes no panel or control, so its keys can reach the field only while the field holds
    // the focus.
    ASSERT_EQ(SetActiveCtrl(panel, field), 0);

    for (size_t i = 0; i < scenario.steps.size(); ++i) {
        const Step &step = scenario.steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1));
        const int beepsBefore = uirt::test::BeepCount();
        switch (step.act) {
        case Act::Type: uirt::test::TypeText(panel, field, step.text); break;
        case Act::Press:
            EXPECT_EQ(uirt::test::PressKey(panel, field, step.key), step.result);
            break;
        case Act::PlaceByCode:
            ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_SELECTION_START, step.start), 0);
            ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_SELECTION_LENGTH, step.length), 0);
            break;
        case Act::Paste: {
            std::string bytes = step.text;
            uirt::test::Paste(bytes);
            break;
        }
        }
        ExpectMasked(step.password);
        EXPECT_EQ(uirt::test::BeepCount() - beepsBefore, step.beeps);
        const int length = static_cast<int>(step.password.size());
        // No event tells the handler of a move made by code, so the caret must still stand where
        // it was put. After Place(1, 2) on "abcd" that is caret 1 with 2 selected; only the
        // following 'e' brings it to the end, at 5 with nothing selected.
        if (step.act == Act::PlaceByCode) {
            EXPECT_EQ(Caret(panel, field), step.start);
            EXPECT_EQ(SelectionLength(panel, field), step.length);
        } else if (step.wholeSelected) {
            EXPECT_EQ(Caret(panel, field), 0);
            EXPECT_EQ(SelectionLength(panel, field), length);
        } else {
            EXPECT_EQ(Caret(panel, field), length);
            EXPECT_EQ(SelectionLength(panel, field), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PasswordCtrl, KeySequenceTest, ::testing::ValuesIn(keyScenarios),
                         NameField());

// ---------------------------------------------------------------------------
// [SECTION] Keys that would move the caret or edit elsewhere than at the end
// ---------------------------------------------------------------------------

struct NavigationKey {
    const char *name;
    int key;
    int resultPlain;          // nothing selected
    int resultWholeSelected;  // the whole text selected
};

// Right and End alone change their result when the whole text is selected: they end the selection
// with the caret behind the last character, the place where it is kept anyway, so they may pass.
// The other keys are swallowed in both states.
const NavigationKey navigationKeys[] = {
    {"Delete", VAL_FWD_DELETE_VKEY, 1, 1}, {"Left", VAL_LEFT_ARROW_VKEY, 1, 1},
    {"Up", VAL_UP_ARROW_VKEY, 1, 1},       {"Down", VAL_DOWN_ARROW_VKEY, 1, 1},
    {"Home", VAL_HOME_VKEY, 1, 1},         {"Insert", VAL_INSERT_VKEY, 1, 1},
    {"Right", VAL_RIGHT_ARROW_VKEY, 1, 0}, {"End", VAL_END_VKEY, 1, 0},
};

struct NavigationCase {
    NavigationKey key;
    bool shift;
    bool wholeSelected;
};

// Builds the full cross product, 8 keys by 2 shift states by 2 selections, which makes 32 cases. A
// key added to navigationKeys is thereby tested in all four combinations.
std::vector<NavigationCase> NavigationCases() {
    std::vector<NavigationCase> cases;
    for (const NavigationKey &key : navigationKeys) {
        for (bool shift : {false, true}) {
            for (bool whole : {false, true}) {
                cases.push_back({key, shift, whole});
            }
        }
    }
    return cases;
}

class NavigationKeyTest : public PasswordCtrlFixture,
                          public ::testing::WithParamInterface<NavigationCase> {};

// Shift has no column of its own in the table, because it must make no difference: Shift+Left is
// swallowed like Left, and Shift+Right on a whole selection ends it like Right. So these keys
// cannot be used to select part of the text.
TEST_P(NavigationKeyTest, SwallowedUnlessEndingAWholeSelection) {
    const NavigationCase &c = GetParam();
    Convert();
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_VALUE, "abc"), 0);
    if (c.wholeSelected) {
        ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_SELECTION_START, 0), 0);
        ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_SELECTION_LENGTH, 3), 0);
    }
    const int expected = c.wholeSelected ? c.key.resultWholeSelected : c.key.resultPlain;

    EXPECT_EQ(uirt::test::PressKey(panel, field, c.key.key | (c.shift ? SHIFT : 0)), expected);

    ExpectMasked("abc");
    EXPECT_EQ(CountOf(own.events, EVENT_KEYPRESS), expected == 0 ? 1 : 0);
    // A swallowed key leaves a whole selection standing, and the caret then reads as 0, the
    // selection's start. Otherwise it is at 3, either because nothing was selected or because
    // Right or End ended the selection.
    if (c.wholeSelected && expected == 1) {
        EXPECT_EQ(Caret(panel, field), 0);
        EXPECT_EQ(SelectionLength(panel, field), 3);
    } else {
        EXPECT_EQ(Caret(panel, field), 3);
        EXPECT_EQ(SelectionLength(panel, field), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(PasswordCtrl, NavigationKeyTest, ::testing::ValuesIn(NavigationCases()),
                         [](const auto &p) {
                             return std::string(p.param.key.name) +
                                    (p.param.shift ? "_Shift" : "") +
                                    (p.param.wholeSelected ? "_WholeSelected" : "");
                         });

// ---------------------------------------------------------------------------
// [SECTION] Ctrl with any key
// ---------------------------------------------------------------------------

struct CtrlKeyCase {
    const char *name;
    int key;
    bool wholeSelected;
};

// Ctrl overrides what a key does alone. Backspace, Enter, Tab, and End on a whole selection have
// an effect without it, as the other tables show, and must have none here. Copy, cut and paste are
// also tried on a whole selection, where they would have text to take or replace.
const CtrlKeyCase ctrlKeyCases[] = {
    {"Copy", CTRL | 'c', false},
    {"CopyWholeSelection", CTRL | 'c', true},
    {"Cut", CTRL | 'x', true},
    {"Paste", CTRL | 'v', false},
    {"PasteWholeSelection", CTRL | 'v', true},
    {"ShiftPaste", CTRL | SHIFT | 'V', false},
    {"SelectAll", CTRL | 'a', false},
    {"Undo", CTRL | 'z', false},
    {"Backspace", CTRL | VAL_BACKSPACE_VKEY, false},
    {"BackspaceWholeSelection", CTRL | VAL_BACKSPACE_VKEY, true},
    {"Delete", CTRL | VAL_FWD_DELETE_VKEY, false},
    {"End", CTRL | VAL_END_VKEY, true},
    {"Enter", CTRL | VAL_ENTER_VKEY, false},
    {"Tab", CTRL | VAL_TAB_VKEY, false},
};

class CtrlKeyTest : public PasswordCtrlFixture,
                    public ::testing::WithParamInterface<CtrlKeyCase> {};

TEST_P(CtrlKeyTest, SwallowedWithNothingChanged) {
    const CtrlKeyCase &c = GetParam();
    Convert();
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_VALUE, "abc"), 0);
    // The field gets the focus first, so that the check of the active control afterwards can show
    // a Ctrl+Tab that moved it.
    ASSERT_EQ(SetActiveCtrl(panel, field), 0);
    if (c.wholeSelected) {
        ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_SELECTION_START, 0), 0);
        ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_SELECTION_LENGTH, 3), 0);
    }
    const int beepsBefore = uirt::test::BeepCount();

    EXPECT_EQ(uirt::test::PressKey(panel, field, c.key), 1);

    ExpectMasked("abc");
    EXPECT_EQ(CountOf(own.events, EVENT_KEYPRESS), 0);
    // A cut or paste would show here as a changed value, Enter as a commit. The log is not emptied
    // after the set-up, so these counts also demand that setting the value raises neither event at
    // the field's own callback.
    EXPECT_EQ(CountOf(own.events, EVENT_VAL_CHANGED), 0);
    EXPECT_EQ(CountOf(own.events, EVENT_COMMIT), 0);
    EXPECT_EQ(uirt::test::BeepCount(), beepsBefore);
    EXPECT_EQ(GetActiveCtrl(panel), field);
    EXPECT_EQ(Caret(panel, field), c.wholeSelected ? 0 : 3);
    EXPECT_EQ(SelectionLength(panel, field), c.wholeSelected ? 3 : 0);
}

INSTANTIATE_TEST_SUITE_P(PasswordCtrl, CtrlKeyTest, ::testing::ValuesIn(ctrlKeyCases), NameField());

// ---------------------------------------------------------------------------
// [SECTION] Keys passed on untouched
// ---------------------------------------------------------------------------

struct PassedKeyCase {
    const char *name;
    int key;
    bool focusLeaves;  // the standard processing moves the focus away
    bool commits;      // the standard processing delivers EVENT_COMMIT
};

const PassedKeyCase passedKeyCases[] = {
    {"Tab", VAL_TAB_VKEY, true, false},     {"ShiftTab", VAL_TAB_VKEY | SHIFT, true, false},
    {"Enter", VAL_ENTER_VKEY, false, true}, {"Escape", VAL_ESC_VKEY, false, false},
    {"F1", VAL_F1_VKEY, false, false},      {"PageUp", VAL_PAGE_UP_VKEY, false, false},
};

class PassedKeyTest : public PasswordCtrlFixture,
                      public ::testing::WithParamInterface<PassedKeyCase> {};

TEST_P(PassedKeyTest, ReachesTheFieldUnchangedAndLeavesThePassword) {
    const PassedKeyCase &c = GetParam();
    Convert();
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_VALUE, "abc"), 0);
    ASSERT_EQ(SetActiveCtrl(panel, field), 0);
    own = {};

    EXPECT_EQ(uirt::test::PressKey(panel, field, c.key), 0);

    ExpectMasked("abc");
    // The code must arrive with its modifier, so Shift+Tab is compared as VAL_TAB_VKEY | SHIFT.
    // The comparison is of the whole log, which is why it was emptied just before the key.
    EXPECT_EQ(own.keysProcessed, std::vector<int>{c.key});
    EXPECT_EQ(GetActiveCtrl(panel) != field, c.focusLeaves);
    EXPECT_EQ(CountOf(own.events, EVENT_COMMIT), c.commits ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(PasswordCtrl, PassedKeyTest, ::testing::ValuesIn(passedKeyCases),
                         NameField());

// ---------------------------------------------------------------------------
// [SECTION] Clicks
// ---------------------------------------------------------------------------

enum class Click { LeftAtStart, LeftInside, LeftPastEnd, Double };

struct ClickCase {
    const char *name;
    Click click;
};

const ClickCase clickCases[] = {
    {"LeftAtStart", Click::LeftAtStart},
    {"LeftInside", Click::LeftInside},
    {"LeftPastEnd", Click::LeftPastEnd},
    {"Double", Click::Double},
};

class ClickTest : public PasswordCtrlFixture, public ::testing::WithParamInterface<ClickCase> {};

// A click is swallowed, so the field cannot place the caret or select by it, yet it must still
// bring the focus. To show that, the test first takes the focus away on both levels: another panel
// is active, and on this panel another control is.
TEST_P(ClickTest, GivesFocusAndIsSwallowedWithCaretAtEnd) {
    Convert();
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_VALUE, "abc"), 0);
    const int otherPanel = NewPanel(0, "Other", 20, 20, 100, 100);
    ASSERT_GT(otherPanel, 0);
    ASSERT_EQ(DisplayPanel(otherPanel), 0);
    ASSERT_EQ(SetActivePanel(otherPanel), 0);
    ASSERT_EQ(GetActiveCtrl(panel), other);
    own = {};

    int result = 0;
    switch (GetParam().click) {
    // The last argument is a position in the text of three masks: 0 before the first, 1 after it,
    // 3 behind the last.
    case Click::LeftAtStart: result = uirt::test::LeftClick(panel, field, 0); break;
    case Click::LeftInside: result = uirt::test::LeftClick(panel, field, 1); break;
    case Click::LeftPastEnd: result = uirt::test::LeftClick(panel, field, 3); break;
    case Click::Double: result = uirt::test::DoubleClick(panel, field); break;
    }

    EXPECT_EQ(result, 1);
    EXPECT_EQ(GetActivePanel(), panel);
    EXPECT_EQ(GetActiveCtrl(panel), field);
    ExpectMasked("abc");
    EXPECT_EQ(Caret(panel, field), 3);
    EXPECT_EQ(SelectionLength(panel, field), 0);
    EXPECT_EQ(CountOf(own.events, EVENT_LEFT_CLICK), 0);
    EXPECT_EQ(CountOf(own.events, EVENT_LEFT_DOUBLE_CLICK), 0);
    EXPECT_EQ(CountOf(own.events, EVENT_GOT_FOCUS), 1);
    DiscardPanel(otherPanel);
}

INSTANTIATE_TEST_SUITE_P(PasswordCtrl, ClickTest, ::testing::ValuesIn(clickCases), NameField());

using PasswordCtrlEventTest = PasswordCtrlFixture;

TEST_F(PasswordCtrlEventTest, RightClickPassesOnAfterRestoringTheCaret) {
    Convert();
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_VALUE, "abc"), 0);
    // Moves the caret from 3 to 1; without this the position checked after the click would prove
    // nothing.
    ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_SELECTION_START, 1), 0);
    own = {};

    EXPECT_EQ(uirt::test::RightClick(panel, field), 0);

    EXPECT_EQ(CountOf(own.events, EVENT_RIGHT_CLICK), 1);
    ExpectMasked("abc");
    EXPECT_EQ(Caret(panel, field), 3);
    EXPECT_EQ(SelectionLength(panel, field), 0);
}

TEST_F(PasswordCtrlEventTest, CommitPassesOnAndLeavesThePassword) {
    Convert();
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_VALUE, "abc"), 0);
    own = {};

    EXPECT_EQ(uirt::test::Commit(panel, field), 0);

    EXPECT_EQ(CountOf(own.events, EVENT_COMMIT), 1);
    ExpectMasked("abc");
}

// On a command button the caret, selection and text-length reads fail: the handler
// then edits at the end of the stored text and never below its start.
TEST_F(PasswordCtrlEventTest, FailedAttributeReadsKeepEditsAtTheEndOfTheStoredText) {
    const int button = NewCtrl(panel, CTRL_COMMAND_BUTTON, "Button", 70, 10);
    ASSERT_GT(button, 0);
    ASSERT_EQ(PasswordCtrl_ConvertFromString(panel, button), button);
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, button, PWCTRL_ATTR_MAX_LENGTH, 3), 0);
    int start = 0;
    // Confirms the premise of the test: were this read to succeed, the edits below would take the
    // ordinary path and show nothing about failed reads.
    ASSERT_LT(GetCtrlAttribute(panel, button, ATTR_SELECTION_START, &start), 0);

    uirt::test::TypeText(panel, button, "ab");
    EXPECT_EQ(HiddenText(panel, button), "ab");
    EXPECT_EQ(uirt::test::PressKey(panel, button, VAL_BACKSPACE_VKEY), 0);
    EXPECT_EQ(HiddenText(panel, button), "a");
    // The first of the three empties "a"; the other two meet an empty text and must still return
    // 0.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(uirt::test::PressKey(panel, button, VAL_BACKSPACE_VKEY), 0);
    }
    EXPECT_EQ(HiddenText(panel, button), "");
    const int beepsBefore = uirt::test::BeepCount();
    // With the maximum at 3, w, x and y go in and z is refused, which makes the one beep.
    uirt::test::TypeText(panel, button, "wxyz");
    EXPECT_EQ(HiddenText(panel, button), "wxy");
    EXPECT_EQ(uirt::test::BeepCount() - beepsBefore, 1);
}

// A character typed into a full field, as a front end hands it on, is refused once: one
// beep, and the hint a refusal leaves stays as every refusal leaves it.
TEST_F(PasswordCtrlEventTest, ACharacterTypedIntoAFullFieldIsRefusedOnce) {
    Convert();
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_MAX_LENGTH, 3), 0);
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_VALUE, "abc"), 0);
    ASSERT_EQ(SetActiveCtrl(panel, field), 0);
    // Leaves a hint on the field, so that there is something which a second refusal of the same
    // key could change. It is asserted to be non-empty, because two empty hints would compare
    // equal and hide a loss.
    uirt::test::TypeNotAscii();
    const std::string hint = uirt::test::Hint(panel, field);
    ASSERT_NE(hint, "");
    const int beepsBefore = uirt::test::BeepCount();
    uirt::test::ClearQueue();
    uirt::test::QueueText("d");
    EXPECT_EQ(RunUserInterface(), UIE_INPUT_EXHAUSTED);
    EXPECT_EQ(uirt::test::BeepCount() - beepsBefore, 1);
    EXPECT_EQ(uirt::test::Hint(panel, field), hint);
    ExpectMasked("abc");
}

// ---------------------------------------------------------------------------
// [SECTION] A set landing between the handler and the field's own processing of a key
// ---------------------------------------------------------------------------

// The field's own callback runs after the password control's handler and before the
// run time processes the key: a set made there lands exactly where one from another
// thread may, and leaves the field one mask off until its next redraw.
struct LagCase {
    const char *name;
    int maxLength;
    const char *initial;
    int caughtKey;  // the key during which the set lands
    const char *valueSet;
    std::string hiddenAfter;  // after the caught key
    std::string fieldAfter;
    int followingKey;  // the key after it
    int followingResult;
    std::string hiddenFinal;
    std::string fieldFinal;
    int beeps;
};

// In the second row Backspace takes "abc" to "ab", the callback sets "abc" again, and the run time
// then still deletes one mask: hidden "abc" under "**". With maximum 5 the x is appended, "abcx"
// under "***". In the first row the maximum is 3, so the three hidden characters refuse the x
// though the field shows two. In the fourth row "ab" lies under three masks, and there it is the
// full field that refuses the y.
const LagCase lagCases[] = {
    {"FieldShortAtMaximumRefusesCharacter", 3, "abc", VAL_BACKSPACE_VKEY, "abc", "abc", "**", 'x',
     1, "abc", "**", 1},
    {"FieldShortBelowMaximumAppends", 5, "abc", VAL_BACKSPACE_VKEY, "abc", "abc", "**", 'x', 0,
     "abcx", "***", 0},
    {"FieldLongBackspaceResynchronises", 10, "abc", 'd', "ab", "ab", "***", VAL_BACKSPACE_VKEY, 0,
     "ab", "**", 0},
    {"FieldLongAtMaximumRefusesCharacter", 3, "ab", 'c', "ab", "ab", "***", 'y', 1, "ab", "***", 1},
    {"EmptiedDuringBackspace", 10, "abc", VAL_BACKSPACE_VKEY, "", "", "", VAL_BACKSPACE_VKEY, 0, "",
     "", 0},
};

// Reaches SettingCallback as its callback data. The done flag limits the set to the first matching
// key and tells the test that it took place.
struct LagInjection {
    int key;
    const char *value;
    bool done;
};

int SettingCallback(int panel, int control, int event, void *callbackData, intptr_t eventData1,
                    intptr_t) {
    auto *injection = static_cast<LagInjection *>(callbackData);
    // The event is tested before the injection is read. The injection is a local of the test body,
    // and events such as a discard can still arrive after the body has ended.
    if (event == EVENT_KEYPRESS && !injection->done && eventData1 == injection->key) {
        injection->done = true;
        PasswordCtrl_SetAttribute(panel, control, PWCTRL_ATTR_VALUE, injection->value);
    }
    // Zero lets the key go on to the run time, which processes it on top of the value just set;
    // that is what puts the field one mask off.
    return 0;
}

class LagTest : public PasswordCtrlFixture, public ::testing::WithParamInterface<LagCase> {};

TEST_P(LagTest, PasswordKeepsWithinItsMaximumAndARedrawResynchronises) {
    const LagCase &c = GetParam();
    LagInjection injection{c.caughtKey, c.valueSet, false};
    // Installed before the conversion, so that it is the field's own callback and the handler is
    // chained above it.
    ASSERT_EQ(InstallCtrlCallback(panel, field, SettingCallback, &injection), 0);
    Convert();
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_MAX_LENGTH, c.maxLength), 0);
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_VALUE, c.initial), 0);
    const int beepsBefore = uirt::test::BeepCount();

    EXPECT_EQ(uirt::test::PressKey(panel, field, c.caughtKey), 0);
    ASSERT_TRUE(injection.done);
    EXPECT_EQ(HiddenText(panel, field), c.hiddenAfter);
    EXPECT_EQ(uirt::test::Text(panel, field), c.fieldAfter);

    EXPECT_EQ(uirt::test::PressKey(panel, field, c.followingKey), c.followingResult);
    EXPECT_EQ(HiddenText(panel, field), c.hiddenFinal);
    EXPECT_EQ(uirt::test::Text(panel, field), c.fieldFinal);
    EXPECT_EQ(uirt::test::BeepCount() - beepsBefore, c.beeps);
    EXPECT_LE(static_cast<int>(c.hiddenFinal.size()), c.maxLength);

    // The mask is '*' already, so the set changes nothing but the number of masks, which the
    // redraw brings back in line with the password.
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_MASK_CHARACTER, '*'), 0);
    ExpectMasked(c.hiddenFinal);
}

INSTANTIATE_TEST_SUITE_P(PasswordCtrl, LagTest, ::testing::ValuesIn(lagCases), NameField());

// ---------------------------------------------------------------------------
// [SECTION] What the field is given to insert
// ---------------------------------------------------------------------------

struct MaskCase {
    const char *name;
    int maskSet;          // as passed to the attribute interface
    // Unsigned, so that 0xE9 widens to 233 when compared with the logged ints; a plain char may be
    // signed and would then give -23.
    unsigned char shown;  // the character the field receives and shows
};

// Zero selects the default '*'. Otherwise the low byte alone counts: 0x1234 << 8 | 0x80 is
// 0x123480 and shows as 0x80, and 0xE9 passed as the negative char -23 still shows as 0xE9.
const MaskCase maskCases[] = {
    {"Default", 0, '*'},         {"Letter", 'x', 'x'},
    {"Above127", 0xE9, 0xE9},    {"Above127AsNegativeChar", static_cast<signed char>(0xE9), 0xE9},
    {"HighestByte", 0xFF, 0xFF}, {"OnlyLowByteCounts", 0x1234 << 8 | 0x80, 0x80},
};

class MaskKeyTest : public PasswordCtrlFixture, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(MaskKeyTest, FieldReceivesTheMaskCharacterAlone) {
    const MaskCase &c = GetParam();
    Convert();
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_MASK_CHARACTER, c.maskSet), 0);
    own = {};

    uirt::test::TypeText(panel, field, "aB");
    // Pressed with Shift, to show that the modifier does not travel on with the mask.
    EXPECT_EQ(uirt::test::PressKey(panel, field, '3' | SHIFT), 0);

    const std::vector<int> processed(3, c.shown);
    EXPECT_EQ(own.keysProcessed, processed);
    ExpectMasked("aB3", static_cast<char>(c.shown));
}

INSTANTIATE_TEST_SUITE_P(PasswordCtrl, MaskKeyTest, ::testing::ValuesIn(maskCases), NameField());

}  // namespace
}  // namespace pwctrl_test
