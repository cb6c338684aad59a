// The terminal's key line, as a table: the screen's width in, what the bottom row says out.

#include <gtest/gtest.h>

#include <clocale>
#include <ostream>
#include <span>
#include <string>

#include "terminal_keyline.h"

namespace uirt::terminal {
namespace {

// Feeds FitKeyLine a list of key items and a width, then compares the runs it returns with the
// expected line. The one test body joins the runs into text, adds up their cells and checks both
// against the table row. Widths count terminal cells, where a Hangul syllable takes two, so
// several rows sit right at the edge where an item drops out.
struct KeyLineCase {
    const char *what;
    std::span<const KeyLineItem> items;
    int cells;
    // The line with each key name in brackets, where the screen sets it apart.
    const wchar_t *shown;
};

std::ostream &operator<<(std::ostream &out, const KeyLineCase &c) { return out << c.what; }

class KeyLineTable : public testing::TestWithParam<KeyLineCase> {
  protected:
    // Wide-character conversion and widths follow LC_CTYPE, which starts as the plain "C" locale;
    // setlocale returns null where C.UTF-8 is not installed.
    static void SetUpTestSuite() { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }
};

TEST_P(KeyLineTable, KeepsWholeItemsThatFit) {
    const KeyLineCase &c = GetParam();
    std::wstring shown;
    int cells = 0;
    for (const KeyLineRun &run : FitKeyLine(c.items, c.cells)) {
        std::wstring text = WideText(run.glyphs);
        shown += run.key ? L"[" + text + L"]" : text;
        // The brackets exist only in the test's text, so the width is taken from the bare glyphs.
        cells += CellWidth(run.glyphs);
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_LE(cells, c.cells);
}

// "Tab 다음" is 3 + 1 + 4 = 8 cells and two blanks part the items: 8 + 14 + 10 + 11 + 13 + 11, plus
// five gaps of 2, make 77. The first five items end at 64, so 63 drops the fifth.
constexpr KeyLineCase kKeyLineCases[] = {
    {"all of it on 80 columns", kPanelKeys, 80,
     L"[Tab] 다음  [Shift+Tab] 이전  [Enter] 확인  [닫기] 끝내기  [Ctrl+C] 끝내기  [마우스] 선택"},
    {"all of it in 77 cells", kPanelKeys, 77,
     L"[Tab] 다음  [Shift+Tab] 이전  [Enter] 확인  [닫기] 끝내기  [Ctrl+C] 끝내기  [마우스] 선택"},
    {"one cell short: the last item goes", kPanelKeys, 76,
     L"[Tab] 다음  [Shift+Tab] 이전  [Enter] 확인  [닫기] 끝내기  [Ctrl+C] 끝내기"},
    {"half of a Hangul syllable short", kPanelKeys, 63,
     L"[Tab] 다음  [Shift+Tab] 이전  [Enter] 확인  [닫기] 끝내기"},
    {"as wide as the panel", kPanelKeys, 60,
     L"[Tab] 다음  [Shift+Tab] 이전  [Enter] 확인  [닫기] 끝내기"},
    {"a narrow terminal", kPanelKeys, 40, L"[Tab] 다음  [Shift+Tab] 이전  [Enter] 확인"},
    {"room for the first item only", kPanelKeys, 8, L"[Tab] 다음"},
    {"room for no item", kPanelKeys, 7, L""},
    {"a message box's keys", kPopupKeys, 80,
     L"[Enter] 닫기  [Space] 닫기  [Esc] 닫기  [마우스] OK 클릭"},
};

INSTANTIATE_TEST_SUITE_P(Widths, KeyLineTable, testing::ValuesIn(kKeyLineCases));

}  // namespace
}  // namespace uirt::terminal
