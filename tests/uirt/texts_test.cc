// The run time's own texts in the user's language: the texts of its result codes, in
// English in the C locales and in Korean in a Korean one.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "locales.h"
#include "userint.h"

namespace {

// What a language's user reads of result codes.
struct Language {
    const char *locale;
    const char *invalidControl;  // UIE_INVALID_CONTROL
    const char *unknownCode;     // a code not in the table
};

const Language kLanguages[] = {
    {"C.UTF-8", "no control with that id on the panel", "unknown error"},
    {"ko_KR.UTF-8", "패널에 그 ID의 컨트롤이 없습니다", "알 수 없는 오류"},
};

class RuntimeTexts : public ::testing::TestWithParam<Language> {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(test_support::BuildLocale(test_support::kKoreanUtf8, &error)) << error;
        ASSERT_NE(std::setlocale(LC_MESSAGES, GetParam().locale), nullptr) << GetParam().locale;
    }
    void TearDown() override { std::setlocale(LC_MESSAGES, "C"); }
};

TEST_P(RuntimeTexts, ResultCodesAreSaidInTheUsersLanguage) {
    EXPECT_STREQ(GetUILErrorString(UIE_INVALID_CONTROL), GetParam().invalidControl);
    EXPECT_STREQ(GetUILErrorString(-9999), GetParam().unknownCode);
}

INSTANTIATE_TEST_SUITE_P(Languages, RuntimeTexts, ::testing::ValuesIn(kLanguages),
                         [](const auto &param) {
                             return std::string(param.param.locale[0] == 'C' ? "English"
                                                                             : "Korean");
                         });

}  // namespace
