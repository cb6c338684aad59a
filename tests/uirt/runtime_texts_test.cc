// The run time's own texts in the user's language: the texts of its result codes and the
// line that names a bad panel resource's problem, in English in the C locales and in Korean
// in a Korean one, where the line still names file, line and column.
#include <clocale>
#include <string>

#include "locales.h"
#include "panel_resource.h"

namespace {

int OnButton(int, int, int, void *, intptr_t, intptr_t) { return 0; }

const UirtSymbolEntry kSymbols[] = {
    {"cmd_Button", reinterpret_cast<void *>(&OnButton), UIRT_SYMBOL_FUNCTION},
};

// What a language's user reads: of result codes, and of three bad resources after the
// file's name (its place, then the problem).
struct Language {
    const char *locale;
    const char *invalidControl;  // UIE_INVALID_CONTROL
    const char *unknownCode;     // a code not in the table
    const char *notAnInteger;    // the field's top given as a text
    const char *notInTexts;      // a key of an accented letter
    const char *noSuchPanel;     // a panel id the file does not hold
};

const Language kLanguages[] = {
    {"C.UTF-8", "no control with that id on the panel", "unknown error",
     ":27:7: control 'MAIN_FIELD': 'top' must be an integer",
     ":1:1: character U+00E9 is allowed only in texts and comments", ": has no panel with id 8"},
    {"ko_KR.UTF-8", "패널에 그 ID의 컨트롤이 없습니다", "알 수 없는 오류",
     ":27:7: 컨트롤 'MAIN_FIELD': 'top' 값은 정수여야 합니다",
     ":1:1: U+00E9 문자는 텍스트와 주석 안에서만 쓸 수 있습니다", ": ID가 8인 패널이 없습니다"},
};

class RuntimeTexts : public test_support::ResourceTest,
                     public ::testing::WithParamInterface<Language> {
  protected:
    RuntimeTexts() : ResourceTest("uirt-texts", kSymbols) {}

    void SetUp() override {
        ResourceTest::SetUp();
        std::string error;
        ASSERT_TRUE(test_support::BuildLocale(test_support::kKoreanUtf8, &error)) << error;
        ASSERT_NE(std::setlocale(LC_MESSAGES, GetParam().locale), nullptr) << GetParam().locale;
    }
    void TearDown() override {
        std::setlocale(LC_MESSAGES, "C");
        ResourceTest::TearDown();
    }

    // The line that loading panel id of content leaves.
    std::string LineOf(const std::string &content, int id, int code) {
        Write(content);
        return LoadRefused(id, code);
    }
};

TEST_P(RuntimeTexts, ResultCodesAreSaidInTheUsersLanguage) {
    EXPECT_STREQ(GetUILErrorString(UIE_INVALID_CONTROL), GetParam().invalidControl);
    EXPECT_STREQ(GetUILErrorString(-9999), GetParam().unknownCode);
}

TEST_P(RuntimeTexts, ABadResourceIsNamedInTheUsersLanguageWithItsPlace) {
    std::string wrongType = test_support::kGoodPanel;
    wrongType.replace(wrongType.find("top = 30"), 8, "top = \"30\"");
    EXPECT_EQ(LineOf(wrongType, 7, UIE_BAD_RESOURCE), path_.string() + GetParam().notAnInteger);
    EXPECT_EQ(LineOf("\xC3\xA9 = 1\n", 7, UIE_BAD_RESOURCE),
              path_.string() + GetParam().notInTexts);
    EXPECT_EQ(LineOf(test_support::kGoodPanel, 8, UIE_PANEL_NOT_IN_RESOURCE),
              path_.string() + GetParam().noSuchPanel);
}

INSTANTIATE_TEST_SUITE_P(Languages, RuntimeTexts, ::testing::ValuesIn(kLanguages),
                         [](const auto &param) {
                             return std::string(param.param.locale[0] == 'C' ? "English"
                                                                             : "Korean");
                         });

}  // namespace
