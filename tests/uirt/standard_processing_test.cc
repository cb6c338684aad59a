// The standard processing of keys and clicks in string controls and buttons.
#include <clocale>
#include <string>
#include <vector>

#include "fixture.h"
#include "locales.h"

using namespace uirt::test;

namespace {

// Sends keys, clicks and pastes to a panel with two string controls, field and other, and a
// button, then reads back text, caret, selection, focus, hints and beeps. Two tables cover what
// happens inside a single field: one for keys, one for pastes. The remaining tests cover what
// spans several controls or reaches a callback, such as Tab order and the sequence of events.
// Callbacks write into a log passed as their data pointer, and their return value decides whether
// the standard processing goes on.
constexpr int kShift = VAL_SHIFT_MODIFIER;
constexpr int kCtrl = VAL_CTRL_MODIFIER;

struct KeyCase {
    const char *name;
    const char *initial;  // text set from code (caret at its end)
    int caret;            // then caret and selection set from code
    int selection;
    int maxLength;  // -1: no limit
    // Character codes or VAL_ key codes, with any modifier or'ed in, pressed one after the other.
    std::vector<int> keys;
    const char *text;  // what the field shows afterwards
    int expectedCaret;
    int expectedSelection;
    // Total for the whole test, so setting up the field must not beep either.
    int beeps;
};

class KeyTable : public PanelTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTable, TextCaretAndSelectionAfterKeys) {
    const KeyCase &c = GetParam();
    ASSERT_EQ(SetCtrlVal(panel, field, c.initial), 0);
    // The text has to be set first and the caret before the selection length, because both values
    // are clamped to the text present at that moment: a caret of 2 set on an empty field would end
    // up at 0.
    ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_SELECTION_START, c.caret), 0);
    ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_SELECTION_LENGTH, c.selection), 0);
    // Set last, so that the limit meets a field that already holds its text, which may fill it
    // completely.
    ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_MAX_ENTRY_LENGTH, c.maxLength), 0);
    for (int key : c.keys) {
        ASSERT_EQ(PressKey(panel, field, key), 0);
    }
    EXPECT_EQ(Text(panel, field), c.text);
    EXPECT_EQ(Caret(panel, field), c.expectedCaret);
    EXPECT_EQ(SelectionLength(panel, field), c.expectedSelection);
    EXPECT_EQ(BeepCount(), c.beeps);
}

// In FullFieldPartSelectionTakesOne the limit is 3 and "b" of "abc" is selected: 'z' replaces it,
// giving "azc" with the caret at 2, then 'y' finds a full field without a selection and beeps.
// Keys that have nothing to do, such as Backspace at the start or Left at position 0, change
// nothing and stay silent. With a selection, Left puts the caret at its start, while Right over a
// wholly selected "abc" goes to 3, not to 1.
const KeyCase kKeyCases[] = {
    {"TypeIntoEmpty", "", 0, 0, -1, {'a', 'b', 'c'}, "abc", 3, 0, 0},
    {"InsertAtCaret", "ac", 1, 0, -1, {'b'}, "abc", 2, 0, 0},
    {"ReplaceSelection", "abcd", 1, 2, -1, {'X'}, "aXd", 2, 0, 0},
    {"MaxLengthRefuses", "ab", 2, 0, 2, {'c'}, "ab", 2, 0, 1},
    {"MaxLengthZeroAcceptsNothing", "", 0, 0, 0, {'a', 'b'}, "", 0, 0, 2},
    {"FullFieldWholeSelectionTakesOne", "ab", 0, 2, 2, {'z'}, "z", 1, 0, 0},
    {"FullFieldPartSelectionTakesOne", "abc", 1, 1, 3, {'z', 'y'}, "azc", 2, 0, 1},
    {"BackspaceBeforeCaret", "abc", 3, 0, -1, {VAL_BACKSPACE_VKEY}, "ab", 2, 0, 0},
    {"BackspaceAtStart", "abc", 0, 0, -1, {VAL_BACKSPACE_VKEY}, "abc", 0, 0, 0},
    {"BackspaceSelection", "abcd", 1, 2, -1, {VAL_BACKSPACE_VKEY}, "ad", 1, 0, 0},
    {"BackspaceInEmpty", "", 0, 0, -1, {VAL_BACKSPACE_VKEY}, "", 0, 0, 0},
    {"DeleteAfterCaret", "abc", 1, 0, -1, {VAL_FWD_DELETE_VKEY}, "ac", 1, 0, 0},
    {"DeleteAtEnd", "abc", 3, 0, -1, {VAL_FWD_DELETE_VKEY}, "abc", 3, 0, 0},
    {"DeleteSelection", "abcd", 0, 4, -1, {VAL_FWD_DELETE_VKEY}, "", 0, 0, 0},
    {"LeftMoves", "abc", 3, 0, -1, {VAL_LEFT_ARROW_VKEY, VAL_LEFT_ARROW_VKEY}, "abc", 1, 0, 0},
    {"LeftStopsAtStart", "abc", 0, 0, -1, {VAL_LEFT_ARROW_VKEY}, "abc", 0, 0, 0},
    {"LeftDropsSelection", "abcd", 1, 2, -1, {VAL_LEFT_ARROW_VKEY}, "abcd", 1, 0, 0},
    {"RightStopsAtEnd",
     "abc",
     2,
     0,
     -1,
     {VAL_RIGHT_ARROW_VKEY, VAL_RIGHT_ARROW_VKEY},
     "abc",
     3,
     0,
     0},
    {"RightAtWholeSelectionGoesToEnd", "abc", 0, 3, -1, {VAL_RIGHT_ARROW_VKEY}, "abc", 3, 0, 0},
    {"EndAtWholeSelectionGoesToEnd", "abc", 0, 3, -1, {VAL_END_VKEY}, "abc", 3, 0, 0},
    {"HomeThenType", "bc", 2, 0, -1, {VAL_HOME_VKEY, 'a'}, "abc", 1, 0, 0},
    {"ShiftArrowMovesLikeArrow", "abc", 3, 0, -1, {VAL_LEFT_ARROW_VKEY | kShift}, "abc", 2, 0, 0},
    {"CtrlLetterInsertsNothing", "ab", 2, 0, -1, {'c' | kCtrl}, "ab", 2, 0, 0},
    {"AltLetterInsertsNothing", "ab", 2, 0, -1, {'c' | VAL_ALT_MODIFIER}, "ab", 2, 0, 0},
    {"OtherKeysChangeNothing",
     "ab",
     1,
     0,
     -1,
     {VAL_UP_ARROW_VKEY, VAL_DOWN_ARROW_VKEY, VAL_INSERT_VKEY, VAL_ESC_VKEY, VAL_PAGE_UP_VKEY,
      VAL_F1_VKEY, VAL_F12_VKEY},
     "ab",
     1,
     0,
     0},
    {"HighByteCharacterInserted", "", 0, 0, -1, {0xB7}, "\xB7", 1, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Keys, KeyTable, ::testing::ValuesIn(kKeyCases),
                         [](const auto &param) { return std::string(param.param.name); });

// A paste into the focused field, a secret-entry one: typed whole, or refused whole with
// one beep (and the hint when a byte is beyond ASCII); its bytes are wiped either way.
struct PasteCase {
    const char *name;
    const char *initial;  // text set from code
    int caret;            // then caret and selection set from code
    int selection;
    int maxLength;  // -1: no limit
    // Taken as a C string, so a case cannot contain a NUL byte: the paste would end there.
    const char *pasted;
    const char *text;  // what the field shows afterwards
    int beeps;
    bool hint;
};

class PasteTable : public PanelTest, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(PasteTable, TypedWholeOrNotAtAll) {
    const PasteCase &c = GetParam();
    // The hint appears only on secret-entry fields, so without this the case that expects one
    // would fail.
    ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_SECRET_ENTRY, 1), 0);
    ASSERT_EQ(SetCtrlVal(panel, field, c.initial), 0);
    ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_SELECTION_START, c.caret), 0);
    ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_SELECTION_LENGTH, c.selection), 0);
    ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_MAX_ENTRY_LENGTH, c.maxLength), 0);
    // Paste names no control and goes to the active one. Unlike Tab, SetActiveCtrl leaves the
    // caret and selection set above as they are.
    ASSERT_EQ(SetActiveCtrl(panel, field), 0);
    // A copy that can be changed, since Paste overwrites the bytes it is given.
    std::string bytes = c.pasted;
    Paste(bytes);
    EXPECT_EQ(Text(panel, field), c.text);
    EXPECT_EQ(BeepCount(), c.beeps);
    EXPECT_EQ(Hint(panel, field).empty(), !c.hint);
    // The string must keep its length and hold nothing but zero bytes, after a refused paste as
    // well as after an accepted one.
    EXPECT_EQ(bytes, std::string(bytes.size(), '\0')) << "the pasted bytes are left behind";
}

// The room is the limit minus the current length, or the whole limit when all the text is
// selected. "cde" fits after "ab" with a limit of 5, but not with 4, and then not even "cd" is
// typed. "wxyz" replaces a wholly selected "abcd" at a limit of 4, whereas a single "x" over two
// selected characters is refused. The three bytes beyond ASCII in one paste still cause just one
// beep.
const PasteCase kPasteCases[] = {
    {"TypedAtTheCaret", "ac", 1, 0, -1, "b~ !", "ab~ !c", 0, false},
    {"FillsTheField", "ab", 2, 0, 5, "cde", "abcde", 0, false},
    {"ReplacesAWholeSelection", "abcd", 0, 4, 4, "wxyz", "wxyz", 0, false},
    {"LongerThanTheRoomRefusedWhole", "ab", 2, 0, 4, "cde", "ab", 1, false},
    // A callback may move the caret to the end before the first key: only a selection of the
    // whole text is sure to make room.
    {"APartSelectionMakesNoRoom", "abcd", 1, 2, 4, "x", "abcd", 1, false},
    {"ALineEndRefusesAll", "", 0, 0, -1, "pass\r", "", 1, false},
    {"ANewlineRefusesAll", "", 0, 0, -1, "pass\n", "", 1, false},
    {"ATabRefusesAll", "", 0, 0, -1, "pa\tss", "", 1, false},
    {"AnEscapeRefusesAll", "", 0, 0, -1, "pa\x1bss", "", 1, false},
    {"ADeleteRefusesAll", "", 0, 0, -1, "pa\x7fss", "", 1, false},
    {"BeyondAsciiRefusesAllWithTheHint", "", 0, 0, -1, "pa\xed\x95\x9css", "", 1, true},
    {"EmptyIsNothing", "ab", 2, 0, -1, "", "ab", 0, false},
};

INSTANTIATE_TEST_SUITE_P(Pastes, PasteTable, ::testing::ValuesIn(kPasteCases),
                         [](const auto &param) { return std::string(param.param.name); });

// Records every event that reaches a control's callback.
struct EventLog {
    std::vector<std::pair<int, int>> events;  // (control, event)
};

// Returning 0 lets the standard processing carry on, so logging does not alter what the control
// does.
int Record(int, int control, int event, void *data, intptr_t, intptr_t) {
    static_cast<EventLog *>(data)->events.emplace_back(control, event);
    return 0;
}

using StandardProcessing = PanelTest;

TEST_F(StandardProcessing, TabMovesFocusInPanelOrderAndWraps) {
    ASSERT_EQ(SetActiveCtrl(panel, field), 0);
    PressKey(panel, field, VAL_TAB_VKEY);
    EXPECT_EQ(GetActiveCtrl(panel), other);
    PressKey(panel, other, VAL_TAB_VKEY);
    EXPECT_EQ(GetActiveCtrl(panel), button);
    PressKey(panel, button, VAL_TAB_VKEY);
    EXPECT_EQ(GetActiveCtrl(panel), field);
    // Shift+Tab walks the same ring backwards, here across the wrap from the first control to the
    // last.
    PressKey(panel, field, VAL_TAB_VKEY | kShift);
    EXPECT_EQ(GetActiveCtrl(panel), button);
}

// Tabbing into a field selects its whole text, whichever way and from whatever control, so
// that the next character replaces it and one Backspace empties it.
TEST_F(StandardProcessing, TabIntoAFieldSelectsItsWholeText) {
    ASSERT_EQ(SetCtrlVal(panel, field, "wrong"), 0);
    ASSERT_EQ(SetCtrlVal(panel, other, "abc"), 0);
    // Position 2 lies neither at the start nor at the end of "wrong", so a caret reset on leaving
    // the field would show.
    ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_SELECTION_START, 2), 0);
    ASSERT_EQ(SetActiveCtrl(panel, field), 0);
    PressKey(panel, field, VAL_TAB_VKEY);
    EXPECT_EQ(Caret(panel, other), 0);
    EXPECT_EQ(SelectionLength(panel, other), 3);
    EXPECT_EQ(Caret(panel, field), 2) << "the field left keeps its caret";
    EXPECT_EQ(SelectionLength(panel, field), 0);
    // Two steps, other to button and button to field, so that the field is entered from a control
    // that has no text.
    PressKey(panel, other, VAL_TAB_VKEY);
    PressKey(panel, button, VAL_TAB_VKEY);
    EXPECT_EQ(SelectionLength(panel, field), 5) << "from a button too";
    // All five characters are selected, so one typed character is enough to replace "wrong".
    PressKey(panel, field, 'x');
    EXPECT_EQ(Text(panel, field), "x");
    PressKey(panel, field, VAL_TAB_VKEY | kShift);
    PressKey(panel, button, VAL_TAB_VKEY | kShift);
    EXPECT_EQ(SelectionLength(panel, other), 3) << "Shift+Tab too";
    PressKey(panel, other, VAL_BACKSPACE_VKEY);
    EXPECT_EQ(Text(panel, other), "");
}

// A character refused because it is not ASCII leaves a hint on a secret-entry field, and
// the next key or click that something takes clears it; other fields and other refusals
// only beep.
TEST_F(StandardProcessing, RefusedNotAsciiCharacterLeavesAHintOnASecretEntryField) {
    ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_SECRET_ENTRY, 1), 0);
    ASSERT_EQ(DisplayPanel(panel), 0);
    ASSERT_EQ(SetActiveCtrl(panel, field), 0);
    // The beeps are counted from here; the total at the end of the test is relative to this value.
    const int beeps = BeepCount();
    TypeNotAscii();
    EXPECT_EQ(BeepCount(), beeps + 1);
    EXPECT_EQ(Hint(panel, field), "Check the Hangul/English key") << "in the C locale, English";
    EXPECT_EQ(Hint(panel, other), "");
    // With a limit of 0 the plain ASCII 'a' is refused for lack of room, which must not be taken
    // for the reason behind the hint.
    ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_MAX_ENTRY_LENGTH, 0), 0);
    PressKey(panel, field, 'a');
    EXPECT_NE(Hint(panel, field), "") << "a key refused for another reason keeps it";
    // The arrow counts as taken although the field is empty and the caret has nowhere to go.
    PressKey(panel, field, VAL_LEFT_ARROW_VKEY);
    EXPECT_EQ(Hint(panel, field), "");
    TypeNotAscii();
    LeftClick(panel, field);
    EXPECT_EQ(Hint(panel, field), "") << "a click clears it too";

    ASSERT_EQ(SetActiveCtrl(panel, other), 0);
    TypeNotAscii();
    EXPECT_EQ(Hint(panel, other), "") << "a field that takes no secret only beeps";
    // Four refusals: a character beyond ASCII, the 'a' without room, and two more characters
    // beyond ASCII, the last one in the other field. The arrow key and the click add none.
    EXPECT_EQ(BeepCount(), beeps + 4);
    int secret = -1;
    ASSERT_EQ(GetCtrlAttribute(panel, other, ATTR_SECRET_ENTRY, &secret), 0);
    EXPECT_EQ(secret, 0);
    EXPECT_LT(SetCtrlAttribute(panel, button, ATTR_SECRET_ENTRY, 1), 0) << "string controls only";
}

// The hint speaks the user's language, in code page 949 as the core's texts are, and follows
// a change of language at the next drawing.
TEST_F(StandardProcessing, TheHintIsKoreanInAKoreanLocale) {
    std::string error;
    ASSERT_TRUE(test_support::BuildLocale(test_support::kKoreanUtf8, &error)) << error;
    ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_SECRET_ENTRY, 1), 0);
    ASSERT_EQ(SetActiveCtrl(panel, field), 0);
    // The character is refused while the locale is still C; the switch comes afterwards, so a text
    // fixed at the moment of refusal would be read back in English below.
    TypeNotAscii();
    ASSERT_NE(std::setlocale(LC_MESSAGES, test_support::kKoreanUtf8.name), nullptr);
    // "한/영 키를 확인하세요" in code page 949.
    EXPECT_EQ(Hint(panel, field),
              "\xC7\xD1/\xBF\xB5 \xC5\xB0\xB8\xA6 \xC8\xAE\xC0\xCE\xC7\xCF\xBC\xBC\xBF\xE4");
    // The locale belongs to the whole process, and other tests expect English. The check above is
    // an EXPECT, so this line is reached even when it fails.
    std::setlocale(LC_MESSAGES, "C");
    EXPECT_EQ(Hint(panel, field), "Check the Hangul/English key");
}

TEST_F(StandardProcessing, LabelsTakeNoFocus) {
    // Created last, so it follows the button in panel order: Tab from the button has to pass over
    // it to wrap round to the field.
    const int label = NewCtrl(panel, CTRL_TEXT_MSG, "note", 130, 10);
    ASSERT_GT(label, 0);
    ASSERT_EQ(SetActiveCtrl(panel, button), 0);
    PressKey(panel, button, VAL_TAB_VKEY);
    EXPECT_EQ(GetActiveCtrl(panel), field);
    EXPECT_LT(SetActiveCtrl(panel, label), 0);
}

// Walked from the first control to the last, the panel's controls come in panel order.
TEST_F(StandardProcessing, ControlsAreWalkedInPanelOrder) {
    const int label = NewCtrl(panel, CTRL_TEXT_MSG, "note", 130, 10);
    ASSERT_GT(label, 0);
    std::vector<int> walked;
    int control = 0;
    ASSERT_EQ(GetPanelAttribute(panel, ATTR_PANEL_FIRST_CTRL, &control), 0);
    // 0 marks the end of the chain. The bound of 10 ends the walk if the links ever form a circle,
    // so the test fails instead of hanging.
    while (control != 0 && walked.size() < 10) {
        walked.push_back(control);
        ASSERT_EQ(GetCtrlAttribute(panel, control, ATTR_NEXT_CTRL, &control), 0);
    }
    EXPECT_EQ(walked, (std::vector<int>{field, other, button, label}));
    // The order comes from the panel itself and cannot be changed by setting a link.
    EXPECT_LT(SetCtrlAttribute(panel, field, ATTR_NEXT_CTRL, button), 0) << "read only";
    const int empty = NewPanel(0, "empty", 0, 0, 100, 100);
    ASSERT_GT(empty, 0);
    ASSERT_EQ(GetPanelAttribute(empty, ATTR_PANEL_FIRST_CTRL, &control), 0);
    EXPECT_EQ(control, 0);
    DiscardPanel(empty);
}

TEST_F(StandardProcessing, EnterCommitsAndTypingReportsValueChanged) {
    EventLog log;
    ASSERT_EQ(InstallCtrlCallback(panel, field, Record, &log), 0);
    PressKey(panel, field, 'x');
    PressKey(panel, field, VAL_LEFT_ARROW_VKEY);  // moves only: no value change
    PressKey(panel, field, VAL_ENTER_VKEY);
    // 'x' gives a keypress followed by a value change, the arrow a keypress alone, and Enter a
    // keypress followed by a commit. The keypress comes first each time, so a callback sees the
    // key before it takes effect.
    const std::vector<std::pair<int, int>> expected = {{field, EVENT_KEYPRESS},
                                                       {field, EVENT_VAL_CHANGED},
                                                       {field, EVENT_KEYPRESS},
                                                       {field, EVENT_KEYPRESS},
                                                       {field, EVENT_COMMIT}};
    EXPECT_EQ(log.events, expected);
}

TEST_F(StandardProcessing, ButtonCommitsOnEnterSpaceAndClickOnly) {
    EventLog log;
    ASSERT_EQ(InstallCtrlCallback(panel, button, Record, &log), 0);
    PressKey(panel, button, VAL_ENTER_VKEY);
    PressKey(panel, button, ' ');
    PressKey(panel, button, 'a');
    PressKey(panel, button, ' ' | kCtrl);
    LeftClick(panel, button);
    int commits = 0;
    for (const auto &[control, event] : log.events) {
        // The comparison adds 1 for a commit and 0 for other events. Enter, the plain space and
        // the click make 3; 'a' and Ctrl+space are still sent to the button but must not commit.
        commits += event == EVENT_COMMIT;
    }
    EXPECT_EQ(commits, 3);
}

// A paste is no key to a button: a space in it does not press the button, nor does Enter.
TEST_F(StandardProcessing, APasteIntoAButtonIsRefusedAndPressesNothing) {
    EventLog log;
    ASSERT_EQ(InstallCtrlCallback(panel, button, Record, &log), 0);
    ASSERT_EQ(SetActiveCtrl(panel, button), 0);
    for (const char *text : {" ", "\r", "ok"}) {
        // A fresh string for each round, because Paste changes its argument and the literals
        // cannot be written to.
        std::string bytes = text;
        Paste(bytes);
    }
    // The callback sees no event at all, not even a keypress, and each of the three pastes beeps
    // once.
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(BeepCount(), 3);
}

// The pasted bytes reach the callbacks as typed keys, one keypress each; a key that a
// callback refuses with a beep ends the paste, with that one beep.
struct KeyLog {
    std::vector<int> keys;
    // Counts from 0, so the default refuses the very first key.
    size_t refuseFrom = 0;  // the keys from this one on are swallowed with a beep
};

int RefuseFrom(int, int, int event, void *data, intptr_t eventData1, intptr_t) {
    KeyLog &log = *static_cast<KeyLog *>(data);
    // Accepted keys also cause value changes, which must pass through without being counted as
    // keys.
    if (event != EVENT_KEYPRESS) {
        return 0;
    }
    // The key is logged before the decision, so the refused key is in the log too. With refuseFrom
    // at 2, the first two keys bring the size to 1 and 2 and pass; the third makes it 3 and is
    // refused.
    log.keys.push_back(static_cast<int>(eventData1));
    if (log.keys.size() > log.refuseFrom) {
        Beep();
        // Returning 1 swallows the key: the control does not type it.
        return 1;
    }
    return 0;
}

TEST_F(StandardProcessing, APasteReachesTheCallbackAsKeysAndEndsAtTheFirstRefusal) {
    KeyLog log;
    log.refuseFrom = 2;
    ASSERT_EQ(InstallCtrlCallback(panel, field, RefuseFrom, &log), 0);
    ASSERT_EQ(SetActiveCtrl(panel, field), 0);
    std::string bytes = "abcde";
    Paste(bytes);
    // 'c' reaches the callback but not the field, and 'd' and 'e' are not sent at all. What was
    // typed before the refusal stays, and the one beep is the callback's own, so the paste adds
    // none.
    EXPECT_EQ(log.keys, (std::vector<int>{'a', 'b', 'c'}));
    EXPECT_EQ(Text(panel, field), "ab");
    EXPECT_EQ(BeepCount(), 1);
}

TEST_F(StandardProcessing, ClicksFocusPlaceCaretAndSelectAll) {
    EventLog log;
    ASSERT_EQ(InstallCtrlCallback(panel, other, Record, &log), 0);
    ASSERT_EQ(SetActiveCtrl(panel, field), 0);
    ASSERT_EQ(SetCtrlVal(panel, other, "hello"), 0);
    // The last argument is the character position clicked. The click both moves the focus away
    // from the field and places the caret.
    LeftClick(panel, other, 2);
    EXPECT_EQ(GetActiveCtrl(panel), other);
    EXPECT_EQ(Caret(panel, other), 2);
    EXPECT_EQ(SelectionLength(panel, other), 0);
    // A click beyond the text lands at its end, here 5 for "hello".
    LeftClick(panel, other, 99);
    EXPECT_EQ(Caret(panel, other), 5);
    DoubleClick(panel, other);
    EXPECT_EQ(Caret(panel, other), 0);
    EXPECT_EQ(SelectionLength(panel, other), 5);
    // The click is reported before the focus it brings, and only the first click brings GOT_FOCUS,
    // as the control is active from then on. SetCtrlVal ran with the callback installed yet leaves
    // no entry: a value set from code is not reported as a change.
    const std::vector<std::pair<int, int>> expected = {{other, EVENT_LEFT_CLICK},
                                                       {other, EVENT_GOT_FOCUS},
                                                       {other, EVENT_LEFT_CLICK},
                                                       {other, EVENT_LEFT_DOUBLE_CLICK}};
    EXPECT_EQ(log.events, expected);
}

TEST_F(StandardProcessing, SelectionAttributesAreClampedIntoTheText) {
    ASSERT_EQ(SetCtrlVal(panel, field, "abc"), 0);
    ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_SELECTION_START, 10), 0);
    EXPECT_EQ(Caret(panel, field), 3);
    ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_SELECTION_START, 1), 0);
    // With the caret at 1 in "abc" only two characters follow, so a length of 10 becomes 2.
    ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_SELECTION_LENGTH, 10), 0);
    EXPECT_EQ(SelectionLength(panel, field), 2);
    ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_SELECTION_START, -4), 0);
    EXPECT_EQ(Caret(panel, field), 0);
    int length = 0;
    ASSERT_EQ(GetCtrlAttribute(panel, field, ATTR_TEXT_LENGTH, &length), 0);
    EXPECT_EQ(length, 3);
    // Out-of-range limits are refused, not clamped like the caret: -1 stands for no limit, and -2
    // is an error. On a button the attribute itself is refused, with a different code, whatever
    // the value.
    EXPECT_EQ(SetCtrlAttribute(panel, field, ATTR_MAX_ENTRY_LENGTH, -2), UIE_INVALID_VALUE);
    EXPECT_EQ(SetCtrlAttribute(panel, button, ATTR_MAX_ENTRY_LENGTH, 3), UIE_INVALID_ATTRIBUTE);
}

}  // namespace
