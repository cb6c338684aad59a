// The program's texts and its name table for callback binding.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "scenario.h"
#include "sentry.h"

namespace {

// Decodes code page 949 bytes; fails the test when they are not valid there.
std::string FromCp949(const char *text)
{
    std::string utf8;
    EXPECT_TRUE(scenario::DecodeCp949(text, &utf8)) << "not code page 949: " << text;
    return utf8;
}

struct TextCase {
    const char *stored;  // as the program holds it, code page 949
    const char *utf8;    // as the user must read it
};

class SentryText : public testing::TestWithParam<TextCase> {};

TEST_P(SentryText, DecodesFromCodePage949ToTheTextUsersRead)
{
    EXPECT_EQ(FromCp949(GetParam().stored), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SentryText,
    testing::Values(TextCase{SENTRY_TITLE_ERROR, scenario::kTitleError},
                    TextCase{SENTRY_TITLE_LOGIN, scenario::kTitleLogin},
                    TextCase{SENTRY_MSG_PASSWORD_MISMATCH, scenario::kMessageMismatch},
                    TextCase{SENTRY_MSG_PASSWORD_MATCH, scenario::kMessageMatch},
                    TextCase{SENTRY_MSG_NEW_PASSWORD_MISMATCH, scenario::kMessageNewMismatch},
                    TextCase{SENTRY_MSG_ENTER_PASSWORD, scenario::kMessageEnterPassword},
                    TextCase{SENTRY_MSG_PASSWORD_CHANGED, scenario::kMessageChanged}));

TEST(SentrySymbolTable, HoldsTheThreeCommandsAsFunctionsSortedByName)
{
    ASSERT_EQ(sentrySymbolCount, 3);
    struct Expected {
        const char *name;
        CtrlCallbackPtr command;
    } expected[] = {{"cmd_CPass", cmd_CPass}, {"cmd_Closed", cmd_Closed}, {"cmd_Login", cmd_Login}};
    for (int i = 0; i < sentrySymbolCount; ++i) {
        EXPECT_STREQ(sentrySymbolTable[i].name, expected[i].name);
        EXPECT_EQ(sentrySymbolTable[i].address, reinterpret_cast<void *>(expected[i].command));
        EXPECT_EQ(sentrySymbolTable[i].kind, UIRT_SYMBOL_FUNCTION);
        if (i > 0) {
            EXPECT_LT(std::strcmp(sentrySymbolTable[i - 1].name, sentrySymbolTable[i].name), 0);
        }
    }
}

}  // namespace
