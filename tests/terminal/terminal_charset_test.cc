// The terminal front end in locales whose character set is not UTF-8: the bytes each
// character set gets for code page 949 texts, and the sentry program on a raw
// pseudo-terminal in a Korean EUC-KR locale. The locales are built with localedef
// (locales.h), so the machine needs only the locales package's sources.

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include "locales.h"
#include "process.h"
#include "pseudo_terminal.h"
#include "scratch.h"
#include "terminal_text.h"

namespace {

using namespace std::chrono_literals;
using uirt::terminal::Cp949Decoder;
using uirt::terminal::Glyph;
using uirt::terminal::TerminalCharset;

// How long the program may take for one step (sanitizer builds are slow).
constexpr auto kPatience = 20s;

// The locales the tests use.
const test_support::LocaleSource kLocales[] = {
    {"ko_KR.EUC-KR", "EUC-KR", "ko_KR"},
    {"ko_KR.CP949", "CP949", "ko_KR"},
    {"ja_JP.EUC-JP", "EUC-JP", "ja_JP"},
    {"en_US.ISO-8859-1", "ISO-8859-1", "en_US"},
};

// Builds the locales once for all tests.
class Locales : public testing::Environment {
  public:
    void SetUp() override {
        for (const test_support::LocaleSource &locale : kLocales) {
            std::string error;
            ASSERT_TRUE(test_support::BuildLocale(locale, &error)) << error;
        }
    }
};
testing::Environment *const kLocalesBuilt = testing::AddGlobalTestEnvironment(new Locales);

// ---------------------------------------------------------------------------
// [SECTION] Bytes of each character set
// ---------------------------------------------------------------------------

// "패스워드" in code page 949, which is EUC-KR's too, and in UTF-8.
const std::string kPassword = "\xC6\xD0\xBD\xBA\xBF\xF6\xB5\xE5";
const std::string kPasswordUtf8 = "\xED\x8C\xA8\xEC\x8A\xA4\xEC\x9B\x8C\xEB\x93\x9C";
// "갂": a syllable that code page 949 adds to EUC-KR.
const std::string kExtended = "\x81\x41";
// "·" (two cells in EUC-KR, one in the layout) and "一" in code page 949.
const std::string kMiddleDot = "\xA1\xA4";
const std::string kHanja = "\xEC\xE9";

struct CharsetRow {
    const char *locale;  // as LC_CTYPE names it
    const char *what;
    std::string text;   // code page 949
    std::string bytes;  // what the terminal gets
    int cells;          // the same in every character set
};

std::ostream &operator<<(std::ostream &out, const CharsetRow &row) {
    return out << row.locale << ": " << row.what;
}

const CharsetRow kCharsetRows[] = {
    {"C.UTF-8", "Hangul", kPassword, kPasswordUtf8, 8},
    {"C", "the C locale writes UTF-8", kPassword, kPasswordUtf8, 8},
    {"POSIX", "so does POSIX", kPassword.substr(0, 2), kPasswordUtf8.substr(0, 3), 2},
    {"C.UTF-8", "a lone lead byte", "ab\xB0", "ab\xEF\xBF\xBD", 3},
    {"C.UTF-8", "a syllable only code page 949 has", kExtended, "\xEA\xB0\x82", 2},
    {"ko_KR.EUC-KR", "ASCII", "Login ok", "Login ok", 8},
    {"ko_KR.EUC-KR", "Hangul", kPassword, kPassword, 8},
    {"ko_KR.EUC-KR", "a syllable only code page 949 has", "a" + kExtended + "b", "a??b", 4},
    {"ko_KR.EUC-KR", "a lone lead byte", "ab\xB0", "ab?", 3},
    {"ko_KR.EUC-KR", "a symbol wider than its place", kMiddleDot, "?", 1},
    {"ko_KR.EUC-KR", "Hanja", kHanja, kHanja, 2},
    {"ko_KR.CP949", "Hangul", kPassword, kPassword, 8},
    {"ko_KR.CP949", "a syllable only code page 949 has", kExtended, kExtended, 2},
    {"ja_JP.EUC-JP", "Hangul, which it lacks", "x" + kPassword.substr(0, 4), "x????", 5},
    {"ja_JP.EUC-JP", "Hanja", kHanja, "\xB0\xEC", 2},
    {"en_US.ISO-8859-1", "Hangul, which it lacks", kPassword, "????????", 8},
    {"en_US.ISO-8859-1", "a character it has", kMiddleDot, "\xB7", 1},
};

class CharsetOutput : public testing::TestWithParam<CharsetRow> {
  protected:
    void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

TEST_P(CharsetOutput, BytesAndCells) {
    const CharsetRow &row = GetParam();
    ASSERT_TRUE(uirt::terminal::SetTerminalLocale(row.locale));
    TerminalCharset charset;
    charset.FollowLocale();
    Cp949Decoder decoder;
    ASSERT_TRUE(decoder.ready());
    std::vector<Glyph> glyphs = decoder.Decode(row.text);
    EXPECT_EQ(uirt::terminal::CellWidth(glyphs), row.cells);
    // ncursesw writes each character as the locale converts it; a glyph its character set
    // does not show goes out as placeholders, one a cell.
    std::string bytes;
    for (const Glyph &glyph : glyphs) {
        bool shown = charset.Shows(glyph);
        for (int i = 0; i < (shown ? 1 : glyph.width); ++i) {
            char character[MB_LEN_MAX];
            std::mbstate_t state{};
            size_t length = std::wcrtomb(
                character, shown ? glyph.character : uirt::terminal::kCellPlaceholder, &state);
            ASSERT_NE(length, static_cast<size_t>(-1));
            bytes.append(character, length);
        }
    }
    EXPECT_EQ(bytes, row.bytes);
}

INSTANTIATE_TEST_SUITE_P(Rows, CharsetOutput, testing::ValuesIn(kCharsetRows));

// ---------------------------------------------------------------------------
// [SECTION] Sentry in an EUC-KR terminal
// ---------------------------------------------------------------------------

class SentryInEucKr : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty()) << "no scratch folder";
        config_ = (scratch_.path() / "sentry.toml").string();
        test_support::WritePrivateFile(config_, test_support::PasswordConfig("kq"));
    }

    test_support::ScratchDir scratch_{"sentry-euckr"};
    std::string config_;
};

// The panel, the key line and the hint in EUC-KR: the run time's own texts in the Korean of
// the locale, which come from the catalogue in UTF-8, as well as the panel's.
TEST_F(SentryInEucKr, WritesEucKrAndDrawsLinesWithTheTerminalsSet) {
    // "로그인" and "패스워드가 일치 하지 않습니다." in EUC-KR, and the first in UTF-8.
    const std::string login = "\xB7\xCE\xB1\xD7\xC0\xCE";
    const std::string loginUtf8 = "\xEB\xA1\x9C\xEA\xB7\xB8\xEC\x9D\xB8";
    const std::string mismatch = "\xC6\xD0\xBD\xBA\xBF\xF6\xB5\xE5\xB0\xA1 \xC0\xCF\xC4\xA1 "
                                 "\xC7\xCF\xC1\xF6 \xBE\xCA\xBD\xC0\xB4\xCF\xB4\xD9.";
    const char *locpath = std::getenv("LOCPATH");
    ASSERT_NE(locpath, nullptr);
    // The sentry program on a pseudo-terminal whose other side the test reads raw.
    test_support::Pty sentry(24, 80, kPatience);
    test_support::RunOptions options;
    options.env = {{"LOCPATH", locpath},
                   {"LC_ALL", "ko_KR.EUC-KR"},
                   {"LANG", "ko_KR.EUC-KR"},
                   {"TERM", "xterm"}};
    ASSERT_TRUE(
        sentry.Start({SENTRY_EXECUTABLE, "--frontend", "terminal", "--config", config_}, options));
    ASSERT_TRUE(sentry.WaitFor(0, login)) << "no EUC-KR text:\n" << sentry.OutputSince(0);
    // Let the first screen finish: the key line's last item, " 선택", is its last text.
    ASSERT_TRUE(sentry.WaitFor(0, " \xBC\xB1\xC5\xC3")) << "no key line in EUC-KR";
    const std::string screen = sentry.OutputSince(0);
    EXPECT_EQ(screen.find(loginUtf8), std::string::npos) << "a text in UTF-8";
    // " 다음" and " 끝내기" of the key line.
    for (const char *action : {" \xB4\xD9\xC0\xBD", " \xB3\xA1\xB3\xBB\xB1\xE2"})
        EXPECT_NE(screen.find(action), std::string::npos) << "the key line is not Korean";
    // The frame: xterm's line-drawing set, switched to and back (smacs, rmacs), its
    // corners and lines ('l' and 'q' at the top left, 'm' and 'q' at the bottom left, 'x'
    // at the sides), and no UTF-8 box drawing character (U+2500 to U+257F).
    size_t lines = screen.find("\x1b(0");
    ASSERT_NE(lines, std::string::npos) << "the line-drawing set is never switched to";
    EXPECT_NE(screen.find("\x1b(B", lines), std::string::npos);
    for (const char *part : {"lq", "mq", "x\x1b(B"})
        EXPECT_NE(screen.find(part, lines), std::string::npos) << part;
    EXPECT_EQ(screen.find("\xE2\x94"), std::string::npos);
    EXPECT_EQ(screen.find("\xE2\x95"), std::string::npos);

    // A Hangul key typed in EUC-KR is refused with a bell and the hint to check the
    // Hangul/English key ("확인하세요"); the keys after it still count.
    size_t mark = sentry.Mark();
    sentry.Send("\xC7\xD1");
    EXPECT_TRUE(sentry.WaitFor(mark, "\a")) << "no bell";
    EXPECT_TRUE(sentry.WaitFor(mark, "\xC8\xAE\xC0\xCE\xC7\xCF\xBC\xBC\xBF\xE4"))
        << "no hint in EUC-KR:\n"
        << sentry.OutputSince(mark);
    mark = sentry.Mark();
    sentry.Send("kx\r");
    ASSERT_TRUE(sentry.WaitFor(mark, mismatch)) << "no EUC-KR popup:\n" << sentry.OutputSince(mark);
    sentry.Send("\r\x03");  // dismiss, then Ctrl+C
    const int status = sentry.WaitForEnd();
    ASSERT_NE(status, -1) << "sentry did not end";
    EXPECT_EQ(test_support::ShellStatus(status), 130);
}

}  // namespace
