// The program's texts, its name table for callback binding and its password comparison.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "scenario.h"
#include "sentry.h"

namespace {

// Decodes code page 949 bytes; fails the test when they are not valid there.
std::string FromCp949(const char *text) {
    std::string utf8;
    EXPECT_TRUE(scenario::DecodeCp949(text, &utf8)) << "not code page 949: " << text;
    return utf8;
}

struct TextCase {
    const char *stored;  // as the program holds it, code page 949
    const char *utf8;    // as the user must read it
};

class SentryText : public testing::TestWithParam<TextCase> {};

TEST_P(SentryText, DecodesFromCodePage949ToTheTextUsersRead) {
    EXPECT_EQ(FromCp949(GetParam().stored), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SentryText,
    testing::Values(TextCase{kSentryTitleError, scenario::kTitleError},
                    TextCase{kSentryTitleLogin, scenario::kTitleLogin},
                    TextCase{kSentryMessagePasswordMismatch, scenario::kMessageMismatch},
                    TextCase{kSentryMessagePasswordMatch, scenario::kMessageMatch},
                    TextCase{kSentryMessageNewPasswordMismatch, scenario::kMessageNewMismatch},
                    TextCase{kSentryMessageEnterPassword, scenario::kMessageEnterPassword},
                    TextCase{kSentryMessagePasswordChanged, scenario::kMessageChanged},
                    TextCase{kSentryNoticeWait, scenario::kNoticeWait},
                    TextCase{kSentryMarkMatch, scenario::kMarkMatch},
                    TextCase{kSentryMarkMismatch, scenario::kMarkMismatch}));

TEST(SentrySymbolTable, HoldsTheThreeCommandsAsFunctionsSortedByName) {
    ASSERT_EQ(kSentrySymbolCount, 3);
    struct Expected {
        const char *name;
        CtrlCallbackPtr command;
    } expected[] = {{"cmd_CPass", cmd_CPass}, {"cmd_Closed", cmd_Closed}, {"cmd_Login", cmd_Login}};
    for (int i = 0; i < kSentrySymbolCount; ++i) {
        EXPECT_STREQ(kSentrySymbolTable[i].name, expected[i].name);
        EXPECT_EQ(kSentrySymbolTable[i].address, reinterpret_cast<void *>(expected[i].command));
        EXPECT_EQ(kSentrySymbolTable[i].kind, UIRT_SYMBOL_FUNCTION);
        if (i > 0) {
            EXPECT_LT(std::strcmp(kSentrySymbolTable[i - 1].name, kSentrySymbolTable[i].name), 0);
        }
    }
}

// Two texts in buffers of a field's read size, with what follows each terminator.
struct ComparisonCase {
    std::string text;  // with its terminator and whatever follows it
    std::string other;
};

class PasswordComparison : public testing::TestWithParam<ComparisonCase> {};

// The answer is the byte-for-byte comparison's up to the terminators, whatever lies after them.
TEST_P(PasswordComparison, AnswersAsTheComparisonUpToTheTerminatorsDoes) {
    char text[kSentryEntryCapacity] = {};
    char other[kSentryEntryCapacity] = {};
    GetParam().text.copy(text, sizeof text - 1);
    GetParam().other.copy(other, sizeof other - 1);
    const bool differ = std::strcmp(text, other) != 0;
    EXPECT_EQ(PasswordsDiffer(text, other) != 0, differ);
    EXPECT_EQ(PasswordsDiffer(other, text) != 0, differ);
}

const std::string k49(49, 'p');
const std::string k48(48, 'p');
using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Pairs, PasswordComparison,
    testing::Values(ComparisonCase{"", ""}, ComparisonCase{"", "a"},
                    ComparisonCase{"Tiger7", "Tiger7"}, ComparisonCase{"Tiger7", "tiger7"},
                    ComparisonCase{"Tiger7", "Tiger8"}, ComparisonCase{"Tiger7", "Tiger"},
                    ComparisonCase{"Tiger7", "Tiger7 "}, ComparisonCase{"Tiger7", " Tiger7"},
                    // Left over after the terminator by an earlier, longer text.
                    ComparisonCase{"Tiger7\0old"s, "Tiger7\0new"s},
                    ComparisonCase{"\0abc"s, "\0xyz"s}, ComparisonCase{"Tiger7\0"s + k49, "Tiger7"},
                    // A terminator in one where the other goes on with the same bytes.
                    ComparisonCase{"Tiger\0"
                                   "7"s,
                                   "Tiger7"},
                    ComparisonCase{"\xc6\xd0\xbd\xba", "\xc6\xd0\xbd\xbb"},
                    ComparisonCase{"\x7f\x80\xff", "\x7f\x80\xff"}, ComparisonCase{"\xff", "\x01"},
                    ComparisonCase{k49, k49}, ComparisonCase{k49, k48 + "q"},
                    ComparisonCase{k49, k48}, ComparisonCase{"q" + k48, k49},
                    // Longer than a password can be, against the longest there is.
                    ComparisonCase{k49 + "p", k49}, ComparisonCase{k49 + "xyz", k49},
                    ComparisonCase{std::string(60, 'n'), k48}));

}  // namespace
