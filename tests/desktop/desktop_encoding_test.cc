// The desktop front end's two decoders: toolkit keys into run-time key codes, and
// code-page-949 texts into the cells that are drawn.
#include <FL/Enumerations.H>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop_keys.h"
#include "desktop_text.h"
#include "userint.h"

namespace {

using uirt::desktop::EncodeKey;
using uirt::desktop::KeyOutcome;

// One key press as the toolkit reports it, with the answer wanted for it. The keyCode field is
// compared only when outcome is Deliver, so the zeros in the Ignore and Refuse rows are fillers
// and expect nothing.
struct KeyCase {
    const char *name;
    int flKey;
    const char *text;
    int state;
    KeyOutcome outcome;
    int keyCode;  // when delivered
};

// The X keysym that keyboard layouts commonly send for Shift+Tab in place of Tab. Its row in the
// table wants the same code as FL_Tab with FL_SHIFT, so both kinds of layout move the focus
// backwards alike.
constexpr int kIsoLeftTab = 0xfe20;
// An Alt chord's character, which it carries outside the character bits.
constexpr int AltCharacter(char c) { return c << VAL_ALT_CHARACTER_SHIFT; }

// The rows fix how key, text and state are weighed. Plain characters come from the text, so
// Shift+a is just 'A' with no shift bit, while a key without a character, such as End, keeps that
// bit. With Ctrl the text is a control character and the letter comes from the key: "\x01" on 'a'
// gives 'a' | VAL_CTRL_MODIFIER. Text beyond ASCII outranks the key: FL_Shift_L is ignored when
// its text is empty, but refused as not ASCII when an input method delivers a syllable on it.
const KeyCase kKeyCases[] = {
    {"letter", 'a', "a", 0, KeyOutcome::Deliver, 'a'},
    {"shifted letter carries no shift bit", 'a', "A", FL_SHIFT, KeyOutcome::Deliver, 'A'},
    {"caps lock letter", 'a', "A", FL_CAPS_LOCK, KeyOutcome::Deliver, 'A'},
    {"space", ' ', " ", 0, KeyOutcome::Deliver, ' '},
    {"tilde", '~', "~", FL_SHIFT, KeyOutcome::Deliver, '~'},
    {"keypad digit", FL_KP + '1', "1", FL_NUM_LOCK, KeyOutcome::Deliver, '1'},
    {"tab", FL_Tab, "\t", 0, KeyOutcome::Deliver, VAL_TAB_VKEY},
    {"shift tab", FL_Tab, "", FL_SHIFT, KeyOutcome::Deliver, VAL_TAB_VKEY | VAL_SHIFT_MODIFIER},
    {"iso left tab", kIsoLeftTab, "", FL_SHIFT, KeyOutcome::Deliver,
     VAL_TAB_VKEY | VAL_SHIFT_MODIFIER},
    {"enter has no character", FL_Enter, "\r", 0, KeyOutcome::Deliver, VAL_ENTER_VKEY},
    {"keypad enter", FL_KP_Enter, "\r", 0, KeyOutcome::Deliver, VAL_ENTER_VKEY},
    {"escape has no character", FL_Escape, "\x1b", 0, KeyOutcome::Deliver, VAL_ESC_VKEY},
    {"backspace", FL_BackSpace, "\b", 0, KeyOutcome::Deliver, VAL_BACKSPACE_VKEY},
    {"delete", FL_Delete, "\x7f", 0, KeyOutcome::Deliver, VAL_FWD_DELETE_VKEY},
    {"up", FL_Up, "", 0, KeyOutcome::Deliver, VAL_UP_ARROW_VKEY},
    {"down", FL_Down, "", 0, KeyOutcome::Deliver, VAL_DOWN_ARROW_VKEY},
    {"left", FL_Left, "", 0, KeyOutcome::Deliver, VAL_LEFT_ARROW_VKEY},
    {"right", FL_Right, "", 0, KeyOutcome::Deliver, VAL_RIGHT_ARROW_VKEY},
    {"insert", FL_Insert, "", 0, KeyOutcome::Deliver, VAL_INSERT_VKEY},
    {"home", FL_Home, "", 0, KeyOutcome::Deliver, VAL_HOME_VKEY},
    {"end", FL_End, "", 0, KeyOutcome::Deliver, VAL_END_VKEY},
    {"page up", FL_Page_Up, "", 0, KeyOutcome::Deliver, VAL_PAGE_UP_VKEY},
    {"page down", FL_Page_Down, "", 0, KeyOutcome::Deliver, VAL_PAGE_DOWN_VKEY},
    {"f1", FL_F + 1, "", 0, KeyOutcome::Deliver, VAL_F1_VKEY},
    {"f5", FL_F + 5, "", 0, KeyOutcome::Deliver, 0x1300},
    {"f12", FL_F + 12, "", 0, KeyOutcome::Deliver, VAL_F12_VKEY},
    {"ctrl letter carries the letter", 'a', "\x01", FL_CTRL, KeyOutcome::Deliver,
     'a' | VAL_CTRL_MODIFIER},
    {"ctrl shift letter", 'a', "\x01", FL_CTRL | FL_SHIFT, KeyOutcome::Deliver,
     'A' | VAL_CTRL_MODIFIER | VAL_SHIFT_MODIFIER},
    {"ctrl v", 'v', "\x16", FL_CTRL, KeyOutcome::Deliver, 'v' | VAL_CTRL_MODIFIER},
    {"alt letter carries no character", 'x', "", FL_ALT, KeyOutcome::Deliver,
     AltCharacter('x') | VAL_ALT_MODIFIER},
    {"alt shift letter", 'x', "", FL_ALT | FL_SHIFT, KeyOutcome::Deliver,
     AltCharacter('X') | VAL_ALT_MODIFIER | VAL_SHIFT_MODIFIER},
    {"ctrl alt letter", 'b', "", FL_CTRL | FL_ALT, KeyOutcome::Deliver,
     AltCharacter('b') | VAL_CTRL_MODIFIER | VAL_ALT_MODIFIER},
    {"ctrl left", FL_Left, "", FL_CTRL, KeyOutcome::Deliver,
     VAL_LEFT_ARROW_VKEY | VAL_CTRL_MODIFIER},
    {"shift end", FL_End, "", FL_SHIFT, KeyOutcome::Deliver, VAL_END_VKEY | VAL_SHIFT_MODIFIER},
    {"shift alone", FL_Shift_L, "", FL_SHIFT, KeyOutcome::Ignore, 0},
    {"control alone", FL_Control_R, "", FL_CTRL, KeyOutcome::Ignore, 0},
    {"alt alone", FL_Alt_L, "", FL_ALT, KeyOutcome::Ignore, 0},
    {"caps lock alone", FL_Caps_Lock, "", 0, KeyOutcome::Ignore, 0},
    {"key without text", FL_Print, "", 0, KeyOutcome::Ignore, 0},
    {"latin letter beyond ascii", 0xe9, "\xc3\xa9", 0, KeyOutcome::RefuseNotAscii, 0},
    {"hangul syllable", 0, "\xed\x95\x9c", 0, KeyOutcome::RefuseNotAscii, 0},
    {"hangul jamo key", 0xebf, "\xe3\x85\x8f", 0, KeyOutcome::RefuseNotAscii, 0},
    {"composed syllable on a modifier's key", FL_Shift_L, "\xed\x95\x9c", 0,
     KeyOutcome::RefuseNotAscii, 0},
    {"composed syllables on a key without symbol", 0, "\xed\x95\x9c\xea\xb8\x80", 0,
     KeyOutcome::RefuseNotAscii, 0},
    {"control character text", 0xff, "\x07", 0, KeyOutcome::Refuse, 0},
};

TEST(DesktopKeys, EncodesEachKeyAsTheRunTimeExpects) {
    for (const KeyCase &c : kKeyCases) {
        SCOPED_TRACE(c.name);
        // None of the table's codes is -1, so a Deliver outcome that leaves the code unwritten
        // fails the comparison below.
        int keyCode = -1;
        KeyOutcome outcome = EncodeKey(c.flKey, c.text, c.state, &keyCode);
        EXPECT_EQ(outcome, c.outcome);
        if (c.outcome == KeyOutcome::Deliver) {
            EXPECT_EQ(keyCode, c.keyCode)
                << std::hex << "got 0x" << keyCode << ", want 0x" << c.keyCode;
        }
    }
}

// Sweeps printable ASCII, 0x20 to 0x7e, under five modifier sets: 95 keys times 5 states, 475
// presses. The table above pins exact codes for a few chords; this test checks only which bits are
// present, but for the whole range.
TEST(DesktopKeys, NoKeyWithCtrlOrAltCarriesAnInsertableCharacterAlone) {
    // Whatever the key, a Ctrl or Alt press must reach the core with its modifier bit,
    // which is what keeps it from inserting; an Alt press carries no character at all,
    // since the password control appends the character of any key without Ctrl.
    for (int key = 0x20; key < 0x7f; ++key) {
        for (int state :
             {FL_CTRL, FL_ALT, FL_CTRL | FL_SHIFT, FL_ALT | FL_SHIFT, FL_ALT | FL_CTRL}) {
            int keyCode = 0;
            // The text is the key's own character, unlike the table's chords, where it is a
            // control character or empty. The encoder must therefore keep the character out of an
            // Alt code even when the toolkit supplies it as text.
            std::string text(1, static_cast<char>(key));
            // A press that is not delivered ends the whole test here, because the bit checks below
            // mean nothing without a code.
            ASSERT_EQ(EncodeKey(key, text, state, &keyCode), KeyOutcome::Deliver);
            EXPECT_NE(keyCode & (VAL_CTRL_MODIFIER | VAL_ALT_MODIFIER), 0) << "key " << key;
            // Ctrl without Alt is exempt, since such a chord does keep its letter in the character
            // bits. Ctrl+Alt falls under the Alt rule: the table wants 'b' moved up by
            // VAL_ALT_CHARACTER_SHIFT, which leaves the masked bits zero.
            if (state & FL_ALT) {
                EXPECT_EQ(keyCode & VAL_ASCII_KEY_MASK, 0) << "key " << key;
            }
        }
    }
}

// One drawn cell. The offset and length count bytes of the code-page-949 input, not characters or
// UTF-8 bytes, while utf8 is what appears on screen.
struct CellExpectation {
    int offset;
    int length;
    std::string utf8;
};

// In each case the cells cover the input without gaps or overlaps: each starts where the one
// before it ended, and the lengths add up to the size of cp949.
struct TextCase {
    const char *name;
    std::string cp949;
    std::vector<CellExpectation> cells;
};

// Held as a std::string so that a literal can be joined to it with +, as in "x" + kSquare.
const std::string kSquare = uirt::desktop::kPlaceholder;

// A byte that cannot be paired takes up one cell of its own and never swallows its neighbour: in
// "\xbf a" the space and the 'a' survive as cells 1 and 2. Pairing runs from the left, so three
// bytes of 0xa1 give one two-byte cell at offset 0, a wide space, and one square at offset 2. A
// pair without a mapping becomes two squares of one byte each, which keeps offsets in step with
// the input.
TEST(DesktopText, SplitsCodePage949IntoDrawnCells) {
    const TextCase cases[] = {
        {"empty", "", {}},
        {"ascii", "ab*", {{0, 1, "a"}, {1, 1, "b"}, {2, 1, "*"}}},
        {"hangul", "\xbf\xc0\xb7\xf9", {{0, 2, "\xec\x98\xa4"}, {2, 2, "\xeb\xa5\x98"}}},
        {"mixed", "a\xc7\xd1 b", {{0, 1, "a"}, {1, 2, "\xed\x95\x9c"}, {3, 1, " "}, {4, 1, "b"}}},
        {"lone lead byte at the end", "a\xbf", {{0, 1, "a"}, {1, 1, kSquare}}},
        {"lead byte before a space", "\xbf a", {{0, 1, kSquare}, {1, 1, " "}, {2, 1, "a"}}},
        {"bytes that never start a character", "\x80\xff", {{0, 1, kSquare}, {1, 1, kSquare}}},
        {"unmapped pair keeps both bytes", "\xc9\xa1", {{0, 1, kSquare}, {1, 1, kSquare}}},
        {"mask characters above 127", "\xa1\xa1\xa1", {{0, 2, "\xe3\x80\x80"}, {2, 1, kSquare}}},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uirt::desktop::TextCell> cells = uirt::desktop::SplitCp949(c.cp949);
        // This must stop the test rather than just record a failure, because the loop below
        // indexes both vectors with one counter and would read past the end of the shorter one.
        ASSERT_EQ(cells.size(), c.cells.size());
        for (size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(cells[i].offset, c.cells[i].offset) << "cell " << i;
            EXPECT_EQ(cells[i].length, c.cells[i].length) << "cell " << i;
            EXPECT_EQ(cells[i].utf8, c.cells[i].utf8) << "cell " << i;
        }
    }
}

// Whole strings instead of cells. The last pair shows that a lone lead byte becomes the same
// placeholder here as in SplitCp949, so a damaged message still displays with its readable part
// intact.
TEST(DesktopText, ConvertsTheProgramsMessagesForDisplay) {
    const std::pair<std::string, std::string> cases[] = {
        {"error", "error"},
        {"\xc6\xd0\xbd\xba\xbf\xf6\xb5\xe5\xb0\xa1\x20\xc0\xcf\xc4\xa1\x20\xc7\xcf\xc1\xf6\x20\xbe"
         "\xca"
         "\xbd\xc0\xb4\xcf\xb4\xd9\x2e",
         "패스워드가 일치 하지 않습니다."},
        {"\xc6\xd0\xbd\xba\xbf\xf6\xb5\xe5\xb8\xa6\x20\xc0\xd4\xb7\xc2\x20\xc7\xcf\xbd\xca\xbd\xc3"
         "\xbf\xc0",
         "패스워드를 입력 하십시오"},
        {"x\xbf", "x" + kSquare},
    };
    for (const auto &[cp949, utf8] : cases) {
        EXPECT_EQ(uirt::desktop::Cp949ToUtf8(cp949), utf8);
    }
}

}  // namespace
