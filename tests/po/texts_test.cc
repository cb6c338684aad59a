// Texts in the user's language: placeholders filled by the code, and text for standard
// error in the locale's character set.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "locales.h"
#include "texts.h"

namespace {

using uirt::FilledText;
using uirt::InLocaleCharset;

// A name used twice is filled twice, a name without a value keeps its braces, and an unclosed
// brace is plain text. In {}{{file}} only the inner pair is a placeholder, which gives {}{a.toml}.
TEST(FilledText, ReplacesEachPlaceholderByItsValueOnly) {
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {
        {"{file}:{line}: is not a text", "a.toml:3: is not a text"},
        {"{line}줄 {file}", "3줄 a.toml"},
        {"{file} and {file}", "a.toml and a.toml"},
        {"{other} stays, {file} goes", "{other} stays, a.toml goes"},
        {"an open {brace", "an open {brace"},
        {"{}{{file}}", "{}{a.toml}"},
        {"", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FilledText(c.text, {{"file", "a.toml"}, {"line", "3"}}), c.expected) << c.text;
    }
}

// Filling is a single pass: the {line} that arrives as the value of file is copied as it stands,
// although line has the value 7.
TEST(FilledText, NeverReadsAValueForPlaceholders) {
    EXPECT_EQ(FilledText("{file}: {line}", {{"file", "{line}"}, {"line", "7"}}), "{line}: 7");
}

class LocaleCharset : public testing::Test {
  protected:
    // setlocale changes the whole process, so the locale is put back here, which gtest does even
    // after a failed ASSERT in the test body.
    void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

TEST_F(LocaleCharset, AUtf8TextGoesOutInTheLocalesCharacterSet) {
    std::string error;
    ASSERT_TRUE(test_support::BuildLocale({"ko_KR.EUC-KR", "EUC-KR", "ko_KR"}, &error)) << error;
    // "패스워드: 없음 ✓" in UTF-8; EUC-KR has the Hangul and lacks the check mark.
    const std::string text =
        "\xED\x8C\xA8\xEC\x8A\xA4\xEC\x9B\x8C\xEB\x93\x9C: \xEC\x97\x86\xEC\x9D\x8C \xE2\x9C\x93";
    ASSERT_NE(std::setlocale(LC_CTYPE, "ko_KR.EUC-KR"), nullptr);
    // The three bytes of the check mark become one question mark, not three.
    EXPECT_EQ(InLocaleCharset(text), "\xC6\xD0\xBD\xBA\xBF\xF6\xB5\xE5: \xBE\xF8\xC0\xBD ?");
    EXPECT_EQ(InLocaleCharset("plain ASCII"), "plain ASCII");

    // In the C locale, too, the UTF-8 bytes come back unchanged instead of turning into question
    // marks.
    for (const char *locale : {"C.UTF-8", "C"}) {
        ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr);
        EXPECT_EQ(InLocaleCharset(text), text) << locale;
    }
}

}  // namespace
