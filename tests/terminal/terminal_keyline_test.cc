// The terminal's key line, as a table: the language and the screen's width in, what the
// bottom row says out.

#include <gtest/gtest.h>

#include <clocale>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "locales.h"
#include "terminal_keyline.h"

namespace uirt::terminal {
namespace {

// Checks that the key line drops whole items from its right end until the rest fits a given width,
// in English and in Korean. The test switches the process to a row's message locale, translates
// the items, fits them to the row's width and rebuilds the text from the runs it gets back. The
// locale must be built before a case selects it, and selected before the items are translated.
struct KeyLineCase {
    const char *what;
    const char *language;  // the LC_MESSAGES locale
    std::span<const KeyLineItem> items;
    int cells;
    // The line with each key name in brackets, where the screen sets it apart.
    const wchar_t *shown;
};

std::ostream &operator<<(std::ostream &out, const KeyLineCase &c) {
    return out << c.language << ": " << c.what;
}

constexpr char kEnglish[] = "C";
constexpr const char *kKorean = test_support::kKoreanUtf8.name;

class KeyLineTable : public testing::TestWithParam<KeyLineCase> {
  protected:
    // Builds the Korean locale once, ahead of the first case; setlocale returns null for a locale
    // it cannot find, which would fail the Korean rows.
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(test_support::BuildLocale(test_support::kKoreanUtf8, &error)) << error;
    }
    // The locale belongs to the whole process, and TearDown runs even after a failed ASSERT, so no
    // later test inherits Korean.
    void TearDown() override { std::setlocale(LC_MESSAGES, "C"); }
};

TEST_P(KeyLineTable, KeepsWholeItemsThatFit) {
    const KeyLineCase &c = GetParam();
    ASSERT_NE(std::setlocale(LC_MESSAGES, c.language), nullptr);
    const std::vector<KeyLineGlyphs> items = TranslateKeyLine(c.items);
    std::wstring shown;
    int cells = 0;
    // The width is summed from the bare glyphs, so the brackets in the table cost no cells.
    for (const KeyLineRun &run : FitKeyLine(items, c.cells)) {
        std::wstring text = WideText(run.glyphs);
        shown += run.key ? L"[" + text + L"]" : text;
        cells += CellWidth(run.glyphs);
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_LE(cells, c.cells);
}

// The English items take 8, 14, 13, 9, 11 and 12 cells, with two blanks between neighbours: 67 +
// 10 = 77, so 76 loses the last. A Hangul syllable takes two cells. In Korean the first five come
// to 64, so 63 drops Ctrl+C as well and leaves 49.
constexpr KeyLineCase kKeyLineCases[] = {
    {"all of it on 80 columns", kEnglish, kPanelKeys, 80,
     L"[Tab] next  [Shift+Tab] back  [Enter] confirm  [닫기] quit  [Ctrl+C] quit  [mouse] select"},
    {"all of it in 77 cells", kEnglish, kPanelKeys, 77,
     L"[Tab] next  [Shift+Tab] back  [Enter] confirm  [닫기] quit  [Ctrl+C] quit  [mouse] select"},
    {"one cell short: the last item goes", kEnglish, kPanelKeys, 76,
     L"[Tab] next  [Shift+Tab] back  [Enter] confirm  [닫기] quit  [Ctrl+C] quit"},
    {"a narrow terminal", kEnglish, kPanelKeys, 40,
     L"[Tab] next  [Shift+Tab] back  [Enter] confirm"},
    {"room for the first item only", kEnglish, kPanelKeys, 8, L"[Tab] next"},
    {"room for no item", kEnglish, kPanelKeys, 7, L""},
    {"a message box's keys", kEnglish, kPopupKeys, 80,
     L"[Enter] close  [Space] close  [Esc] close  [mouse] click OK"},

    {"all of it on 80 columns", kKorean, kPanelKeys, 80,
     L"[Tab] 다음  [Shift+Tab] 이전  [Enter] 확인  [닫기] 끝내기  [Ctrl+C] 끝내기  [마우스] 선택"},
    {"all of it in 77 cells", kKorean, kPanelKeys, 77,
     L"[Tab] 다음  [Shift+Tab] 이전  [Enter] 확인  [닫기] 끝내기  [Ctrl+C] 끝내기  [마우스] 선택"},
    {"one cell short: the last item goes", kKorean, kPanelKeys, 76,
     L"[Tab] 다음  [Shift+Tab] 이전  [Enter] 확인  [닫기] 끝내기  [Ctrl+C] 끝내기"},
    {"half of a Hangul syllable short", kKorean, kPanelKeys, 63,
     L"[Tab] 다음  [Shift+Tab] 이전  [Enter] 확인  [닫기] 끝내기"},
    {"as wide as the panel", kKorean, kPanelKeys, 60,
     L"[Tab] 다음  [Shift+Tab] 이전  [Enter] 확인  [닫기] 끝내기"},
    {"a narrow terminal", kKorean, kPanelKeys, 40, L"[Tab] 다음  [Shift+Tab] 이전  [Enter] 확인"},
    {"room for the first item only", kKorean, kPanelKeys, 8, L"[Tab] 다음"},
    {"room for no item", kKorean, kPanelKeys, 7, L""},
    {"a message box's keys", kKorean, kPopupKeys, 80,
     L"[Enter] 닫기  [Space] 닫기  [Esc] 닫기  [마우스] OK 클릭"},
};

INSTANTIATE_TEST_SUITE_P(Widths, KeyLineTable, testing::ValuesIn(kKeyLineCases));

}  // namespace
}  // namespace uirt::terminal
