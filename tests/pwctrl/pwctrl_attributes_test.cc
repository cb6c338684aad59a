// The attribute interface: what is stored, what the field shows, what is refused.

#include <climits>
#include <cstring>
#include <string>
#include <thread>

#include "pwctrl_test_support.h"

namespace pwctrl_test {
namespace {

// Asks the control itself for its entry length, so that a test can compare it with the maximum the
// password control reports. The start value -2 is no length that a test here expects, so a read
// that writes nothing cannot pass for a right answer.
int EntryLength(int panel, int control) {
    int value = -2;
    EXPECT_EQ(GetCtrlAttribute(panel, control, ATTR_MAX_ENTRY_LENGTH, &value), 0);
    return value;
}

// ---------------------------------------------------------------------------
// [SECTION] Maximum length
// ---------------------------------------------------------------------------

struct MaxLengthCase {
    int set;
    // What both the password control and the field must report afterwards: the set value limited
    // to 0 through 255.
    int stored;
};

// The rows lie on both sides of each bound: -1 becomes 0, 255 stays, and 256 becomes 255. The two
// int extremes show that the limiting itself does not overflow.
const MaxLengthCase maxLengthCases[] = {
    {INT_MIN, 0}, {-1, 0},    {0, 0},     {1, 1},      {49, 49},
    {254, 254},   {255, 255}, {256, 255}, {1000, 255}, {INT_MAX, 255},
};

class MaxLengthTest : public PasswordCtrlFixture,
                      public ::testing::WithParamInterface<MaxLengthCase> {};

TEST_P(MaxLengthTest, ClampedStoredOnFieldAndEmptiesThePassword) {
    Convert();
    // There must be a password to lose; without this the last check would hold even if the set
    // left the password alone.
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_VALUE, "secret"), 0);

    EXPECT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_MAX_LENGTH, GetParam().set), 0);

    EXPECT_EQ(MaxLength(panel, field), GetParam().stored);
    EXPECT_EQ(EntryLength(panel, field), GetParam().stored);
    // The password goes whatever the new maximum is: 255 has room for all six characters of
    // "secret", and the field must still end up empty.
    ExpectMasked("");
}

INSTANTIATE_TEST_SUITE_P(PasswordCtrl, MaxLengthTest, ::testing::ValuesIn(maxLengthCases),
                         [](const auto &p) {
                             const int v = p.param.set;
                             // A test name may not hold a minus sign, so it is spelled out. The
                             // value is widened before it is negated because the negation of
                             // INT_MIN does not fit an int; that row is named Minus2147483648.
                             return (v < 0 ? "Minus" + std::to_string(-static_cast<int64_t>(v))
                                           : std::to_string(v));
                         });

// ---------------------------------------------------------------------------
// [SECTION] Value
// ---------------------------------------------------------------------------

struct ValueCase {
    const char *name;
    int maxLength;     // -1 keeps the conversion's 255
    const char *text;  // may be null
    // Its size also tells the test where the terminator has to be, so it is the text after the
    // cut, not the one passed in.
    std::string stored;
};

// Longer than the 255 a control can hold. The table below keeps a pointer into this string, so it
// has to be defined before the table and live as long as the tests do.
const std::string longText(300, 'q');

// A null text is no error: it must succeed and store the same as an empty one. With a maximum of
// 3, "abcdef" is cut to "abc" and the set still returns 0.
const ValueCase valueCases[] = {
    {"Plain", -1, "hunter2", "hunter2"},
    {"Empty", -1, "", ""},
    {"Null", -1, nullptr, ""},
    {"FillsTheMaximum", 4, "abcd", "abcd"},
    {"CutAtTheMaximum", 3, "abcdef", "abc"},
    {"CutAt255", -1, longText.c_str(), std::string(255, 'q')},
    {"MaximumZero", 0, "abc", ""},
    {"HighBytes", -1, "\xb1\xe2\xff", "\xb1\xe2\xff"},
};

class ValueTest : public PasswordCtrlFixture, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueTest, StoresAtMostTheMaximumAndRedraws) {
    const ValueCase &c = GetParam();
    Convert();
    // The maximum has to come before any text, since setting it empties the password.
    if (c.maxLength >= 0) {
        ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_MAX_LENGTH, c.maxLength), 0);
    }
    // An earlier text makes the rows that store nothing meaningful: an empty field then shows that
    // "zz" was replaced.
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_VALUE, "zz"), 0);

    EXPECT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_VALUE, c.text), 0);

    ExpectMasked(c.stored);
    // The longest result is 255 characters with its terminator at index 255, and the check after
    // that reads index 256, so 300 bytes are enough. The Z filling makes a byte that the call did
    // not write recognisable.
    char buffer[300];
    memset(buffer, 'Z', sizeof buffer);
    ASSERT_EQ(PasswordCtrl_GetAttribute(panel, field, PWCTRL_ATTR_VALUE, buffer), 0);
    EXPECT_EQ(std::string(buffer, c.stored.size()), c.stored);
    EXPECT_EQ(buffer[c.stored.size()], '\0');
    EXPECT_EQ(buffer[c.stored.size() + 1], 'Z') << "the copy goes no further than the terminator";
}

INSTANTIATE_TEST_SUITE_P(PasswordCtrl, ValueTest, ::testing::ValuesIn(valueCases), NameField());

// A shorter text must not leave bytes of the longer one behind it in the record.
TEST_F(PasswordCtrlFixture, ShorterValueLeavesNothingOfTheLongerBehind) {
    Convert();
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_VALUE, "longsecret"), 0);
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_VALUE, "ab"), 0);

    const PasswordCtrlData *record = RecordOf(panel, field);
    ASSERT_NE(record, nullptr);
    // These are the 253 bytes from index 2 through 254, all that lies behind "ab". They are read
    // from the record because a get copies no further than the terminator and could not show
    // leftovers.
    const std::string tail(record->password + 2, record->password + 255);
    EXPECT_EQ(tail, std::string(253, '\0'));
    ExpectMasked("ab");
}

// A lower maximum empties the password, and what lay past the new maximum goes too.
TEST_F(PasswordCtrlFixture, LowerMaximumLeavesNothingOfThePasswordBehind) {
    Convert();
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_VALUE, "correcthorse"), 0);
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_MAX_LENGTH, 4), 0);
    ExpectMasked("");
}

// ---------------------------------------------------------------------------
// [SECTION] Mask character
// ---------------------------------------------------------------------------

struct MaskCase {
    const char *name;
    int set;
    char stored;
};

// Only the low byte of the int counts, and the check for zero applies to that byte: 0x4100 has a
// low byte of 0 and becomes an asterisk. 0xA1 arrives as 161 or, from a signed char, as -95; both
// have the same low byte and must store the same character.
const MaskCase maskCases[] = {
    {"ZeroBecomesAsterisk", 0, '*'},
    {"Letter", 'o', 'o'},
    {"Above127", 0xA1, static_cast<char>(0xA1)},
    {"NegativeChar", static_cast<signed char>(0xA1), static_cast<char>(0xA1)},
    {"LowByteOnly", 0x4100 | '#', '#'},
    {"LowByteZeroBecomesAsterisk", 0x4100, '*'},
};

class MaskTest : public PasswordCtrlFixture, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(MaskTest, StoredAndFieldRedrawnAtOnce) {
    Convert();
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_VALUE, "four"), 0);
    // The dash is the stored mask of none of the cases, so a set that stored the new character
    // without redrawing would leave "----" in the field and fail.
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_MASK_CHARACTER, '-'), 0);
    ASSERT_EQ(uirt::test::Text(panel, field), "----");

    EXPECT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_MASK_CHARACTER, GetParam().set),
              0);

    EXPECT_EQ(MaskCharacter(panel, field), GetParam().stored);
    ExpectMasked("four", GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(PasswordCtrl, MaskTest, ::testing::ValuesIn(maskCases), NameField());

// ---------------------------------------------------------------------------
// [SECTION] Refusals
// ---------------------------------------------------------------------------

class UnknownAttributeTest : public PasswordCtrlFixture,
                             public ::testing::WithParamInterface<int> {};

TEST_P(UnknownAttributeTest, RefusedWithNothingChangedOrWritten) {
    Convert();
    // The three values differ from the 5 and "xyz" offered below, so a refused set that stored its
    // argument anyway would be noticed.
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_MAX_LENGTH, 10), 0);
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_VALUE, "abc"), 0);
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_MASK_CHARACTER, '#'), 0);

    // An unknown attribute does not say what type its value has, so the refusal is tried with a
    // number and with a text.
    EXPECT_EQ(PasswordCtrl_SetAttribute(panel, field, GetParam(), 5), PWCTRL_ERR_UNKNOWN_ATTRIBUTE);
    EXPECT_EQ(PasswordCtrl_SetAttribute(panel, field, GetParam(), "xyz"),
              PWCTRL_ERR_UNKNOWN_ATTRIBUTE);
    char buffer[256];
    memset(buffer, 0x5A, sizeof buffer);
    EXPECT_EQ(PasswordCtrl_GetAttribute(panel, field, GetParam(), buffer),
              PWCTRL_ERR_UNKNOWN_ATTRIBUTE);

    // All 256 bytes must still be 0x5A; a refused get may not even write a terminator.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 0x5A));
    EXPECT_EQ(MaxLength(panel, field), 10);
    EXPECT_EQ(EntryLength(panel, field), 10);
    EXPECT_EQ(MaskCharacter(panel, field), '#');
    ExpectMasked("abc", '#');
    // The lock was released on the refusing path: another thread can still use the control.
    std::string fromOtherThread;
    // The join comes before the comparison, so the string is never used by two threads at once. A
    // lock still held would make the test hang here rather than fail a comparison.
    std::thread([&] {
        char text[256] = "";
        PasswordCtrl_GetAttribute(panel, field, PWCTRL_ATTR_VALUE, text);
        fromOtherThread = text;
    }).join();
    EXPECT_EQ(fromOtherThread, "abc");
}

// ATTR_MAX_ENTRY_LENGTH is an attribute the field itself has, as EntryLength shows, but this
// interface must refuse it and not hand it on to the field.
INSTANTIATE_TEST_SUITE_P(PasswordCtrl, UnknownAttributeTest,
                         ::testing::Values(999, 1003, 0, -1, ATTR_MAX_ENTRY_LENGTH));

enum class Target { PasswordCtrl, PlainCtrl, MissingCtrl, MissingPanel };

struct OutputCase {
    const char *name;
    Target target;
};

class NullOutputTest : public PasswordCtrlFixture,
                       public ::testing::WithParamInterface<OutputCase> {};

// The order of the checks is what counts here. A plain control, a missing control or panel and the
// attribute 999 each have an error of their own, yet with a null output every combination must
// give the null pointer code.
TEST_P(NullOutputTest, RefusedBeforeAnyLookup) {
    Convert();
    int p = panel;
    int c = field;
    switch (GetParam().target) {
    case Target::PasswordCtrl: break;
    case Target::PlainCtrl: c = other; break;
    case Target::MissingCtrl: c = 9999; break;
    case Target::MissingPanel: p = 9999; break;
    }
    // A braced list in a range-for needs a single element type, so the named attributes are turned
    // into int to match 999.
    for (int attribute : {int{PWCTRL_ATTR_MAX_LENGTH}, int{PWCTRL_ATTR_VALUE},
                          int{PWCTRL_ATTR_MASK_CHARACTER}, 999}) {
        EXPECT_EQ(PasswordCtrl_GetAttribute(p, c, attribute, nullptr), PWCTRL_ERR_NULL_POINTER);
    }
}

INSTANTIATE_TEST_SUITE_P(PasswordCtrl, NullOutputTest,
                         ::testing::Values(OutputCase{"PasswordCtrl", Target::PasswordCtrl},
                                           OutputCase{"PlainCtrl", Target::PlainCtrl},
                                           OutputCase{"MissingCtrl", Target::MissingCtrl},
                                           OutputCase{"MissingPanel", Target::MissingPanel}),
                         NameField());

TEST_F(PasswordCtrlFixture, NeverConvertedControlIsRefusedAndUntouched) {
    ASSERT_EQ(SetCtrlVal(panel, field, "clear"), 0);
    ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_MAX_ENTRY_LENGTH, 20), 0);

    EXPECT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_VALUE, "abc"),
              PWCTRL_ERR_NOT_PASSWORD_CTRL);
    EXPECT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_MAX_LENGTH, 3),
              PWCTRL_ERR_NOT_PASSWORD_CTRL);
    EXPECT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_MASK_CHARACTER, '#'),
              PWCTRL_ERR_NOT_PASSWORD_CTRL);
    // The control is checked before the attribute: 999 gives PWCTRL_ERR_UNKNOWN_ATTRIBUTE on a
    // converted control, but here the missing conversion is reported first.
    EXPECT_EQ(PasswordCtrl_SetAttribute(panel, field, 999, 1), PWCTRL_ERR_NOT_PASSWORD_CTRL);
    int value = 77;
    EXPECT_EQ(PasswordCtrl_GetAttribute(panel, field, PWCTRL_ATTR_MAX_LENGTH, &value),
              PWCTRL_ERR_NOT_PASSWORD_CTRL);
    EXPECT_EQ(value, 77);

    // The refused sets asked for "abc" and a maximum of 3; the readable text and the length of 20
    // show that neither reached the field.
    EXPECT_EQ(uirt::test::Text(panel, field), "clear");
    EXPECT_EQ(EntryLength(panel, field), 20);
}

TEST_F(PasswordCtrlFixture, MissingControlPassesOnTheLookupsCode) {
    void *data = nullptr;
    // The expected code is fetched from the run time, so the test holds whatever its number is. It
    // must be negative, or there would be no failure to pass on.
    const int lookup = GetChainedCallbackData(panel, 9999, PWCTRL_CHAIN_NAME, &data);
    ASSERT_LT(lookup, 0);
    int value = 0;
    EXPECT_EQ(PasswordCtrl_SetAttribute(panel, 9999, PWCTRL_ATTR_MAX_LENGTH, 3), lookup);
    EXPECT_EQ(PasswordCtrl_GetAttribute(panel, 9999, PWCTRL_ATTR_MAX_LENGTH, &value), lookup);
}

}  // namespace
}  // namespace pwctrl_test

namespace pwctrl_test {
namespace {

// On a command button the run time refuses a text and an entry length: every redraw
// and the entry-length update of a set fail, and the set still stores and returns 0.
TEST_F(PasswordCtrlFixture, FailingRedrawStillStoresAndReturnsZero) {
    const int button = NewCtrl(panel, CTRL_COMMAND_BUTTON, "Button", 70, 10);
    ASSERT_GT(button, 0);
    ASSERT_EQ(PasswordCtrl_ConvertFromString(panel, button), button);
    // This is the premise of the test: if the button took a text, the sets below would meet no
    // failing redraw and prove nothing.
    ASSERT_LT(SetCtrlVal(panel, button, "*"), 0) << "the failure every redraw meets";

    EXPECT_EQ(PasswordCtrl_SetAttribute(panel, button, PWCTRL_ATTR_MAX_LENGTH, 4), 0);
    EXPECT_EQ(PasswordCtrl_SetAttribute(panel, button, PWCTRL_ATTR_VALUE, "abcdef"), 0);
    EXPECT_EQ(PasswordCtrl_SetAttribute(panel, button, PWCTRL_ATTR_MASK_CHARACTER, '+'), 0);

    EXPECT_EQ(MaxLength(panel, button), 4);
    // The cut from "abcdef" to "abcd" comes from the stored maximum of 4, as the button refused
    // the entry length that might have limited the text.
    EXPECT_EQ(HiddenText(panel, button), "abcd");
    EXPECT_EQ(MaskCharacter(panel, button), '+');
}

}  // namespace
}  // namespace pwctrl_test
