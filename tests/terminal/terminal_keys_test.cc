// The terminal front end's key decoder, as tables: values that ncurses reads in, key codes,
// sequences read whole and pastes out.

#include <gtest/gtest.h>

// Checks the decoding of terminal input at two levels: single curses values into key codes, and
// whole bursts of values into keys, pastes or nothing. The first tables call EncodeCursesKey and
// WithAlt directly. The burst tests hand DecodeInput one value already read and a scripted
// KeySource, from which it pulls the rest and to which it gives back what belongs to the next
// input. The last test looks up the codes of the extra sequences and sends them through
// EncodeCursesKey. The define has to stand before curses.h, which reads it to declare its
// wide-character interface.
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "terminal_keys.h"
#include "userint.h"

namespace uirt::terminal {
namespace {

constexpr int kShift = VAL_SHIFT_MODIFIER;
constexpr int kCtrl = VAL_CTRL_MODIFIER;
constexpr int kAlt = VAL_ALT_MODIFIER;
// Shifts the character out of the plain character bits; the tests OR the result with kAlt to get
// the code expected of a chord.
constexpr int AltCharacter(char c) { return c << VAL_ALT_CHARACTER_SHIFT; }

struct CursesCase {
    const char *what;
    CursesValue how;
    int value;
    // Gives the capability name that tells extended keys apart, such as kUP5; rows for plain
    // characters and for ncurses' own codes leave it empty.
    const char *name;
    bool accepted;
    int keyCode;
};

std::ostream &operator<<(std::ostream &out, const CursesCase &c) { return out << c.what; }

class CursesKeyTable : public testing::TestWithParam<CursesCase> {};

TEST_P(CursesKeyTable, EncodesTheKeyCode) {
    const CursesCase &c = GetParam();
    KeyInput key = EncodeCursesKey(c.how, c.value, c.name);
    EXPECT_EQ(key.accepted, c.accepted) << c.what;
    if (c.accepted) {
        EXPECT_EQ(key.keyCode, c.keyCode) << c.what << std::hex << " got 0x" << key.keyCode;
    }
}

constexpr CursesValue kChar = CursesValue::Character;
constexpr CursesValue kFn = CursesValue::FunctionKey;

// Control characters that are no key of their own become Ctrl plus the letter 64 above them: 21 +
// 64 = 85, 'U'. The named keys take precedence, so 8 is Backspace and not Ctrl with 'H', 9 is Tab,
// and 10 and 13 are both Enter. 27 is Escape, while 28 and 31 are refused.
INSTANTIATE_TEST_SUITE_P(
    Characters, CursesKeyTable,
    testing::Values(CursesCase{"space", kChar, ' ', "", true, ' '},
                    CursesCase{"letter", kChar, 'a', "", true, 'a'},
                    CursesCase{"capital", kChar, 'Z', "", true, 'Z'},
                    CursesCase{"digit", kChar, '7', "", true, '7'},
                    CursesCase{"tilde", kChar, '~', "", true, '~'},
                    CursesCase{"DEL is Backspace", kChar, 127, "", true, VAL_BACKSPACE_VKEY},
                    CursesCase{"Ctrl+H is Backspace", kChar, 8, "", true, VAL_BACKSPACE_VKEY},
                    CursesCase{"Tab", kChar, 9, "", true, VAL_TAB_VKEY},
                    CursesCase{"CR is Enter", kChar, 13, "", true, VAL_ENTER_VKEY},
                    CursesCase{"LF is Enter", kChar, 10, "", true, VAL_ENTER_VKEY},
                    CursesCase{"Escape", kChar, 27, "", true, VAL_ESC_VKEY},
                    CursesCase{"Ctrl+A", kChar, 1, "", true, 'A' | kCtrl},
                    CursesCase{"Ctrl+C", kChar, 3, "", true, 'C' | kCtrl},
                    CursesCase{"Ctrl+U", kChar, 21, "", true, 'U' | kCtrl},
                    CursesCase{"Ctrl+Z", kChar, 26, "", true, 'Z' | kCtrl},
                    CursesCase{"NUL refused", kChar, 0, "", false, 0},
                    CursesCase{"Ctrl+backslash refused", kChar, 28, "", false, 0},
                    CursesCase{"Ctrl+underscore refused", kChar, 31, "", false, 0},
                    CursesCase{"Latin-1 refused", kChar, 0xE9, "", false, 0},
                    CursesCase{"C1 control refused", kChar, 0x85, "", false, 0},
                    CursesCase{"Hangul refused", kChar, 0xD55C, "", false, 0},
                    CursesCase{"emoji refused", kChar, 0x1F600, "", false, 0}));

// Function key numbers run in blocks of twelve, one block for each modifier set: plain, Shift,
// Ctrl, Ctrl+Shift, then Alt. F26 is 24 + 2, so Ctrl+F2; F48 is 36 + 12, so Ctrl+Shift+F12; F49
// opens the Alt block. The key codes step by 0x100 a key, so F2 at 0x1000 puts F5 at 0x1300. Mouse
// and resize codes arrive as function keys too and must not be taken for one.
INSTANTIATE_TEST_SUITE_P(
    FunctionKeys, CursesKeyTable,
    testing::Values(
        CursesCase{"Up", kFn, KEY_UP, "", true, VAL_UP_ARROW_VKEY},
        CursesCase{"Down", kFn, KEY_DOWN, "", true, VAL_DOWN_ARROW_VKEY},
        CursesCase{"Left", kFn, KEY_LEFT, "", true, VAL_LEFT_ARROW_VKEY},
        CursesCase{"Right", kFn, KEY_RIGHT, "", true, VAL_RIGHT_ARROW_VKEY},
        CursesCase{"Home", kFn, KEY_HOME, "", true, VAL_HOME_VKEY},
        CursesCase{"End", kFn, KEY_END, "", true, VAL_END_VKEY},
        CursesCase{"Find is Home", kFn, KEY_FIND, "", true, VAL_HOME_VKEY},
        CursesCase{"Select is End", kFn, KEY_SELECT, "", true, VAL_END_VKEY},
        CursesCase{"keypad upper left", kFn, KEY_A1, "", true, VAL_HOME_VKEY},
        CursesCase{"keypad lower right", kFn, KEY_C3, "", true, VAL_PAGE_DOWN_VKEY},
        CursesCase{"Insert", kFn, KEY_IC, "", true, VAL_INSERT_VKEY},
        CursesCase{"Delete", kFn, KEY_DC, "", true, VAL_FWD_DELETE_VKEY},
        CursesCase{"PageUp", kFn, KEY_PPAGE, "", true, VAL_PAGE_UP_VKEY},
        CursesCase{"PageDown", kFn, KEY_NPAGE, "", true, VAL_PAGE_DOWN_VKEY},
        CursesCase{"KEY_BACKSPACE", kFn, KEY_BACKSPACE, "", true, VAL_BACKSPACE_VKEY},
        CursesCase{"keypad Enter", kFn, KEY_ENTER, "", true, VAL_ENTER_VKEY},
        CursesCase{"Shift+Tab", kFn, KEY_BTAB, "", true, VAL_TAB_VKEY | kShift},
        CursesCase{"F1", kFn, KEY_F(1), "", true, VAL_F1_VKEY},
        CursesCase{"F5", kFn, KEY_F(5), "", true, 0x1300},
        CursesCase{"F12", kFn, KEY_F(12), "", true, VAL_F12_VKEY},
        CursesCase{"F13 is Shift+F1", kFn, KEY_F(13), "", true, VAL_F1_VKEY | kShift},
        CursesCase{"F26 is Ctrl+F2", kFn, KEY_F(26), "", true, 0x1000 | kCtrl},
        CursesCase{"F48 is Ctrl+Shift+F12", kFn, KEY_F(48), "", true,
                   VAL_F12_VKEY | kCtrl | kShift},
        CursesCase{"F49 is Alt+F1", kFn, KEY_F(49), "", true, VAL_F1_VKEY | kAlt},
        CursesCase{"F0 refused", kFn, KEY_F0, "", false, 0},
        CursesCase{"Shift+Up", kFn, KEY_SR, "", true, VAL_UP_ARROW_VKEY | kShift},
        CursesCase{"Shift+Down", kFn, KEY_SF, "", true, VAL_DOWN_ARROW_VKEY | kShift},
        CursesCase{"Shift+Left", kFn, KEY_SLEFT, "", true, VAL_LEFT_ARROW_VKEY | kShift},
        CursesCase{"Shift+Right", kFn, KEY_SRIGHT, "", true, VAL_RIGHT_ARROW_VKEY | kShift},
        CursesCase{"Shift+Home", kFn, KEY_SHOME, "", true, VAL_HOME_VKEY | kShift},
        CursesCase{"Shift+End", kFn, KEY_SEND, "", true, VAL_END_VKEY | kShift},
        CursesCase{"Shift+Delete", kFn, KEY_SDC, "", true, VAL_FWD_DELETE_VKEY | kShift},
        CursesCase{"Shift+PageUp", kFn, KEY_SPREVIOUS, "", true, VAL_PAGE_UP_VKEY | kShift},
        CursesCase{"mouse is no key", kFn, KEY_MOUSE, "", false, 0},
        CursesCase{"resize is no key", kFn, KEY_RESIZE, "", false, 0},
        CursesCase{"keypad centre refused", kFn, KEY_B2, "", false, 0}));

// Extended keys: ncurses gives each a code above KEY_MAX; the name tells the key.
INSTANTIATE_TEST_SUITE_P(
    ExtendedKeys, CursesKeyTable,
    testing::Values(
        CursesCase{"kUP is Shift+Up", kFn, KEY_MAX + 1, "kUP", true, VAL_UP_ARROW_VKEY | kShift},
        CursesCase{"kUP5 is Ctrl+Up", kFn, KEY_MAX + 2, "kUP5", true, VAL_UP_ARROW_VKEY | kCtrl},
        CursesCase{"kLFT5 is Ctrl+Left", kFn, KEY_MAX + 3, "kLFT5", true,
                   VAL_LEFT_ARROW_VKEY | kCtrl},
        CursesCase{"kRIT3 is Alt+Right", kFn, KEY_MAX + 4, "kRIT3", true,
                   VAL_RIGHT_ARROW_VKEY | kAlt},
        CursesCase{"kDN6 is Ctrl+Shift+Down", kFn, KEY_MAX + 5, "kDN6", true,
                   VAL_DOWN_ARROW_VKEY | kCtrl | kShift},
        CursesCase{"kHOM8 has all three", kFn, KEY_MAX + 6, "kHOM8", true,
                   VAL_HOME_VKEY | kCtrl | kAlt | kShift},
        CursesCase{"kEND5 is Ctrl+End", kFn, KEY_MAX + 7, "kEND5", true, VAL_END_VKEY | kCtrl},
        CursesCase{"kDC5 is Ctrl+Delete", kFn, KEY_MAX + 8, "kDC5", true,
                   VAL_FWD_DELETE_VKEY | kCtrl},
        CursesCase{"kIC3 is Alt+Insert", kFn, KEY_MAX + 9, "kIC3", true, VAL_INSERT_VKEY | kAlt},
        CursesCase{"kNXT5 is Ctrl+PageDown", kFn, KEY_MAX + 10, "kNXT5", true,
                   VAL_PAGE_DOWN_VKEY | kCtrl},
        CursesCase{"kPRV2 is Shift+PageUp", kFn, KEY_MAX + 11, "kPRV2", true,
                   VAL_PAGE_UP_VKEY | kShift},
        CursesCase{"keypad plus", kFn, KEY_MAX + 12, "kpADD", true, '+'},
        CursesCase{"keypad zero", kFn, KEY_MAX + 13, "kpZRO", true, '0'},
        CursesCase{"modifier 9 refused", kFn, KEY_MAX + 14, "kUP9", false, 0},
        CursesCase{"unknown name refused", kFn, KEY_MAX + 15, "kxIN", false, 0},
        CursesCase{"no name refused", kFn, KEY_MAX + 16, "", false, 0}));

// Why a character is refused: one beyond ASCII is typed text that the fields cannot take,
// which the user is told; a control character is not.
struct RefusedCase {
    const char *what;
    CursesValue how;
    int value;
    // True also for NoCharacter, where the bytes formed no character at all; false for a refused
    // function key.
    bool notAscii;
};

std::ostream &operator<<(std::ostream &out, const RefusedCase &c) { return out << c.what; }

class RefusedKeyTable : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedKeyTable, SaysWhetherTheCharacterIsBeyondAscii) {
    const RefusedCase &c = GetParam();
    KeyInput key = EncodeCursesKey(c.how, c.value);
    EXPECT_FALSE(key.accepted);
    EXPECT_EQ(key.notAscii, c.notAscii);
}

// Being above 127 is not enough: the C1 control 0x85 is beyond ASCII but types nothing, while the
// no-break space 0xA0 counts as text.
constexpr RefusedCase kRefusedCases[] = {
    {"Hangul syllable", kChar, 0xD55C, true},
    {"Hangul jamo", kChar, 0x3131, true},
    {"accented letter", kChar, 0xE9, true},
    {"no-break space", kChar, 0xA0, true},
    {"emoji", kChar, 0x1F600, true},
    {"C1 control", kChar, 0x85, false},
    {"NUL", kChar, 0, false},
    {"Ctrl+backslash", kChar, 28, false},
    {"keypad centre", kFn, KEY_B2, false},
    {"bytes of another charset", CursesValue::NoCharacter, 0xC7, true},
};

INSTANTIATE_TEST_SUITE_P(Characters, RefusedKeyTable, testing::ValuesIn(kRefusedCases));

// An Alt chord carries no character: its character moves out of the character bits, so
// that no Alt chord types into a field.
TEST(AltKeys, AddAltToWhatFollowsAnEscape) {
    struct Case {
        KeyInput in;
        KeyInput out;
    };
    // Only the character part moves: 'B' with Ctrl keeps its Ctrl bit and has just 'B' shifted. A
    // key without a character, such as the left arrow, keeps its code and gains kAlt. Escape comes
    // back unchanged, and a refused key stays refused.
    const Case cases[] = {
        {{true, 'x'}, {true, AltCharacter('x') | kAlt}},
        {{true, 'Q'}, {true, AltCharacter('Q') | kAlt}},
        {{true, ' '}, {true, AltCharacter(' ') | kAlt}},
        {{true, VAL_LEFT_ARROW_VKEY}, {true, VAL_LEFT_ARROW_VKEY | kAlt}},
        {{true, 'B' | kCtrl}, {true, AltCharacter('B') | kCtrl | kAlt}},
        {{true, VAL_ESC_VKEY}, {true, VAL_ESC_VKEY}},  // Escape twice is two Escapes
        {{false, 0}, {false, 0}},
    };
    for (const Case &c : cases) {
        KeyInput got = WithAlt(c.in);
        EXPECT_EQ(got.accepted, c.out.accepted) << std::hex << c.in.keyCode;
        EXPECT_EQ(got.keyCode, c.out.keyCode) << std::hex << c.in.keyCode;
    }
}

// Keys read after an Escape from a list, each in time, and what was given back.
class ListedKeys final : public KeySource {
  public:
    explicit ListedKeys(std::vector<CursesRead> reads) : reads_(std::move(reads)) {}
    // Ignores the time limit it is given: an empty result at the end of the list stands for
    // nothing having come in time, so the tests run without waiting.
    std::optional<CursesRead> Next(int) override {
        if (next_ == reads_.size())
            return std::nullopt;
        return reads_[next_++];
    }
    // Records the value and does not offer it to Next again, so the test sees exactly what one
    // DecodeInput call returned.
    void PutBack(const CursesRead &read) override { givenBack.push_back(read); }
    std::vector<CursesRead> givenBack;

  private:
    std::vector<CursesRead> reads_;
    size_t next_ = 0;
};

// An Escape makes an Alt chord of the key in its burst; bytes that make no character stay
// a refusal of their own, and the Escape is taken alone.
TEST(EscapeBursts, TakeTheNextKeyAsAltUnlessItIsReadOnItsOwn) {
    // The caller has already read the Escape, so the source holds only what follows it.
    const CursesRead escape{kChar, 27};
    struct Case {
        const char *what;
        std::vector<CursesRead> after;
        int keyCode;
        size_t givenBack;
    };
    // Only the letter is consumed with the Escape. The second Escape, the mouse report and the
    // stray bytes each go back to be decoded on their own; were they swallowed, a click right
    // after an Escape would be lost.
    const Case cases[] = {
        {"nothing", {}, VAL_ESC_VKEY, 0},
        {"a letter", {{kChar, 'x'}}, AltCharacter('x') | kAlt, 0},
        {"another Escape", {{kChar, 27}}, VAL_ESC_VKEY, 1},
        {"a mouse report", {{kFn, KEY_MOUSE}}, VAL_ESC_VKEY, 1},
        {"bytes of another charset", {{CursesValue::NoCharacter, 0xC7}}, VAL_ESC_VKEY, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ListedKeys source(c.after);
        char paste[8];
        const DecodedInput input = DecodeInput(escape, source, paste);
        ASSERT_EQ(input.kind, DecodedInput::Key);
        const KeyInput &key = input.key;
        EXPECT_TRUE(key.accepted);
        EXPECT_EQ(key.keyCode, c.keyCode);
        // An ASSERT, because the lines below index the first element.
        ASSERT_EQ(source.givenBack.size(), c.givenBack);
        if (c.givenBack == 1) {
            EXPECT_EQ(source.givenBack[0].how, c.after[0].how);
            EXPECT_EQ(source.givenBack[0].value, c.after[0].value);
        }
    }
}

// Values as they come from the terminal, each in time; what is given back is read first,
// the last given back first of all.
class Burst final : public KeySource {
  public:
    explicit Burst(std::vector<CursesRead> reads) : reads_(std::move(reads)) {}
    // Serves returned values before new ones, newest first. A decoder that gives back several
    // values must therefore return the last one read first: giving back b and then a yields a,
    // then b.
    std::optional<CursesRead> Next(int) override {
        if (!givenBack_.empty()) {
            const CursesRead read = givenBack_.back();
            givenBack_.pop_back();
            return read;
        }
        if (next_ == reads_.size())
            return std::nullopt;
        return reads_[next_++];
    }
    void PutBack(const CursesRead &read) override { givenBack_.push_back(read); }

  private:
    std::vector<CursesRead> reads_;
    size_t next_ = 0;
    std::vector<CursesRead> givenBack_;
};

// Each byte as the character value ncurses gives for it.
std::vector<CursesRead> Characters(const std::string &bytes) {
    std::vector<CursesRead> reads;
    for (unsigned char c : bytes)
        reads.push_back({kChar, c});
    return reads;
}

// Joins two bursts, so that a table row can put a function key between characters. The left side
// is taken by value, so the caller's operands stay as they were.
std::vector<CursesRead> operator+(std::vector<CursesRead> a, const std::vector<CursesRead> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Expected and decoded codes pass through the same wording, so they compare as text and a failure
// shows the code: 'z' becomes "key 0x7a".
std::string KeyWord(int keyCode) {
    char word[32];
    std::snprintf(word, sizeof word, "key 0x%x", static_cast<unsigned>(keyCode));
    return word;
}

// What decoding a burst to its end comes to, one word for each input.
std::vector<std::string> DecodeAll(Burst &source, std::span<char> paste) {
    std::vector<std::string> inputs;
    // Reads the first value of an input here; DecodeInput takes the rest from the same source and
    // may give values back, which the next round reads. The loop ends when both the given-back
    // values and the list are used up.
    while (const std::optional<CursesRead> read = source.Next(0)) {
        const DecodedInput input = DecodeInput(*read, source, paste);
        switch (input.kind) {
        case DecodedInput::Key:
            // A refused paste arrives here too, as a key that is not accepted, and so shares its
            // word with a refused character.
            inputs.push_back(input.key.accepted ? KeyWord(input.key.keyCode) : "refused");
            break;
        case DecodedInput::Nothing: inputs.push_back("nothing"); break;
        case DecodedInput::Paste:
            inputs.push_back("paste " + std::string(paste.data(), input.pasteLength));
            break;
        }
    }
    return inputs;
}

// Escape sequences are read whole and bounded; what breaks one off is read afresh. A paste
// is read to its end, whole or refused.
TEST(EscapeSequences, AreReadWholeOrDroppedAndPastesToTheirEnd) {
    const std::vector<CursesRead> up = {{kFn, KEY_UP}};
    const std::string z = KeyWord('z');
    struct Case {
        const char *what;
        std::vector<CursesRead> reads;
        std::vector<std::string> inputs;
    };
    // The bound counts the introducer and the end: Escape, ], 61 letters and BEL make 64 and are
    // one dropped sequence. With 62 letters the 64 are used up before any end, so the sequence is
    // dropped there and z is read as a key. A sequence broken off by Enter or an arrow still
    // yields that key. In a paste KEY_UP turns into a single Escape character. The expected text
    // is split before b, which would otherwise be read as a hex digit of the \x1b escape.
    const Case cases[] = {
        {"a cursor report", Characters("\x1b[5;24Rz"), {"nothing", z}},
        {"SS3 of a key ncurses does not know", Characters("\x1bOxz"), {"nothing", z}},
        {"OSC ended by BEL", Characters("\x1b]11;rgb:0/0/0\az"), {"nothing", z}},
        {"OSC ended by ST", Characters("\x1b]0;title\x1b\\z"), {"nothing", z}},
        {"an Alt chord", Characters("\x1bz"), {KeyWord(AltCharacter('z') | kAlt)}},
        {"an introducer alone", Characters("\x1bP"), {KeyWord(AltCharacter('P') | kAlt)}},
        {"64 bytes", Characters("\x1b]" + std::string(61, 'a') + "\az"), {"nothing", z}},
        {"past 64 bytes, read afresh",
         Characters("\x1b]" + std::string(62, 'a') + "z"),
         {"nothing", z}},
        {"cut short", Characters("\x1b[1;"), {"nothing"}},
        {"broken off by a control character",
         Characters("\x1b[1;\r"),
         {"nothing", KeyWord(VAL_ENTER_VKEY)}},
        {"broken off by a key",
         Characters("\x1b[1;") + up,
         {"nothing", KeyWord(VAL_UP_ARROW_VKEY)}},
        {"a string broken off by a new sequence",
         Characters("\x1b]0;t\x1b[Iz"),
         {"nothing", "nothing", z}},
        {"a paste", Characters("\x1b[200~a b\x1b[201~z"), {"paste a b", z}},
        {"a key in a paste",
         Characters("\x1b[200~a") + up + Characters("b\x1b[201~"),
         {"paste a\x1b"
          "b"}},
        {"an Escape in a paste", Characters("\x1b[200~\x1bx\x1b[201~"), {"paste \x1bx"}},
        {"an empty paste", Characters("\x1b[200~\x1b[201~z"), {"nothing", z}},
        {"a paste cut short", Characters("\x1b[200~ab"), {"refused"}},
        {"a paste longer than the buffer",
         Characters("\x1b[200~123456789\x1b[201~z"),
         {"refused", z}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Burst source(c.reads);
        // The nine characters of the long paste do not fit in these eight bytes, yet the decoder
        // must read on to the closing sequence, so that z comes out as a key. Starting from zeros,
        // any other byte found after a refusal was left there by decoding.
        char paste[8] = {};
        EXPECT_EQ(DecodeAll(source, paste), c.inputs);
        if (c.inputs[0] == "refused") {
            // Built with a length, the string covers all eight bytes and does not stop at the
            // first NUL.
            EXPECT_EQ(std::string(paste, sizeof paste), std::string(sizeof paste, '\0'))
                << "a refused paste is wiped";
        }
    }
}

// The extra sequences are what terminals of the common dialects send; each decodes, through
// the code it is defined with, to the key it stands for.
TEST(ExtraKeySequences, DecodeToTheKeysTheyStandFor) {
    std::map<std::string, int> codes;
    for (const ExtraKey &key : ExtraKeySequences()) {
        // With a start position of 0, rfind can match only at the front, so this tests for a
        // prefix.
        EXPECT_EQ(key.sequence.rfind("\x1b", 0), 0u) << "not an escape sequence";
        // Codes up to KEY_MAX belong to ncurses; an extra code among them could be read as one of
        // its keys.
        EXPECT_GT(key.code, KEY_MAX) << "collides with ncurses' own codes";
        // emplace refuses a sequence already present, so a repeat fails here. Two sequences may
        // share a code, as only the sequences are compared.
        EXPECT_TRUE(codes.emplace(key.sequence, key.code).second) << "defined twice";
    }
    struct Case {
        const char *sequence;
        int keyCode;
    };
    // In the forms with a modifier number, the number less one is a set of bits: 1 Shift, 2 Alt, 4
    // Ctrl. So 1;5 gives 4, Ctrl; 1;3 gives 2, Alt; and 1;8 gives 7, all three. The numbers of the
    // tilde forms have gaps: 15 is F5 but 17 is F6, and 21 is F10 but 23 is F11. Dialects differ,
    // so one key can have several sequences: Home comes as 1~ and as 7~.
    const Case cases[] = {
        {"\x1b[A", VAL_UP_ARROW_VKEY},
        {"\x1bOB", VAL_DOWN_ARROW_VKEY},
        {"\x1b[1;5C", VAL_RIGHT_ARROW_VKEY | kCtrl},
        {"\x1b[1;2D", VAL_LEFT_ARROW_VKEY | kShift},
        {"\x1b[1;3A", VAL_UP_ARROW_VKEY | kAlt},
        {"\x1b[1;8H", VAL_HOME_VKEY | kShift | kAlt | kCtrl},
        {"\x1bOF", VAL_END_VKEY},
        {"\x1b[a", VAL_UP_ARROW_VKEY | kShift},
        {"\x1bOd", VAL_LEFT_ARROW_VKEY | kCtrl},
        {"\x1b[1~", VAL_HOME_VKEY},
        {"\x1b[2~", VAL_INSERT_VKEY},
        {"\x1b[3~", VAL_FWD_DELETE_VKEY},
        {"\x1b[3;5~", VAL_FWD_DELETE_VKEY | kCtrl},
        {"\x1b[4~", VAL_END_VKEY},
        {"\x1b[5~", VAL_PAGE_UP_VKEY},
        {"\x1b[6;2~", VAL_PAGE_DOWN_VKEY | kShift},
        {"\x1b[7~", VAL_HOME_VKEY},
        {"\x1b[8~", VAL_END_VKEY},
        {"\x1bOP", VAL_F1_VKEY},
        {"\x1bOS", 0x1200},
        {"\x1b[[A", VAL_F1_VKEY},
        {"\x1b[[E", 0x1300},
        {"\x1b[11~", VAL_F1_VKEY},
        {"\x1b[15~", 0x1300},
        {"\x1b[17~", 0x1400},
        {"\x1b[21~", 0x1800},
        {"\x1b[23~", 0x1900},
        {"\x1b[24~", VAL_F12_VKEY},
        {"\x1b[Z", VAL_TAB_VKEY | kShift},
    };
    for (const Case &c : cases) {
        auto found = codes.find(c.sequence);
        // A sequence not in the list ends the test before found is used. The message skips the
        // Escape byte with + 1 and spells it out, so that printing a failure sends no control
        // sequence to the terminal.
        ASSERT_NE(found, codes.end()) << "missing: ESC" << (c.sequence + 1);
        // No name is passed, so the code alone must identify both key and modifiers, unlike the
        // extended keys above.
        KeyInput key = EncodeCursesKey(CursesValue::FunctionKey, found->second);
        EXPECT_TRUE(key.accepted) << "ESC" << (c.sequence + 1);
        EXPECT_EQ(key.keyCode, c.keyCode)
            << "ESC" << (c.sequence + 1) << std::hex << " got 0x" << key.keyCode;
    }
}

}  // namespace
}  // namespace uirt::terminal
