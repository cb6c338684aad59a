// Texts of the terminal front end: code page 949 bytes and UTF-8 texts to cells, the part of
// a field that shows around its caret, clicks back to byte offsets, and the wrapping of
// popup texts and notices.

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "terminal_layout.h"
#include "terminal_text.h"
#include "userint.h"

namespace uirt::terminal {
namespace {

// "패스워드" in code page 949: four Hangul syllables of two bytes each.
const std::string kPassword = "\xC6\xD0\xBD\xBA\xBF\xF6\xB5\xE5";

// Googletest builds a new fixture for each test, so each one starts with its own decoder and no
// labels kept from another test.
class TerminalText : public testing::Test {
  protected:
    // Runs once, before the first test of the suite. The locale is a setting of the whole process,
    // and setlocale returns null when the system lacks it, so a missing locale is reported here by
    // itself.
    static void SetUpTestSuite() { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }
    Cp949Decoder decoder;
};

std::wstring Characters(const std::vector<Glyph> &glyphs) { return WideText(glyphs); }

// A text, decoded: its characters, their byte offsets and the cells each takes.
struct DecodeCase {
    const char *what;
    std::string text;
    std::wstring characters;
    std::vector<int> offsets;
    std::vector<int> widths;
};

void ExpectDecoded(const DecodeCase &c, const std::vector<Glyph> &glyphs) {
    EXPECT_EQ(Characters(glyphs), c.characters) << c.what;
    std::vector<int> offsets, widths;
    for (const Glyph &g : glyphs) {
        offsets.push_back(g.offset);
        widths.push_back(g.width);
    }
    EXPECT_EQ(offsets, c.offsets) << c.what;
    EXPECT_EQ(widths, c.widths) << c.what;
}

TEST_F(TerminalText, DecodesAsciiHangulAndInvalidBytes) {
    ASSERT_TRUE(decoder.ready());
    const DecodeCase cases[] = {
        {"ASCII", "ab*", L"ab*", {0, 1, 2}, {1, 1, 1}},
        {"Hangul", kPassword, L"\uD328\uC2A4\uC6CC\uB4DC", {0, 2, 4, 6}, {2, 2, 2, 2}},
        {"mixed", "a" + kPassword.substr(0, 2) + ".", L"a\uD328.", {0, 1, 3}, {1, 2, 1}},
        {"lone lead byte at the end", "ab\xB0", L"ab\uFFFD", {0, 1, 2}, {1, 1, 1}},
        {"lead byte before ASCII", "\xB0!", L"\uFFFD!", {0, 1}, {1, 1}},
        {"mask above 127 alone", "\xFF", L"\uFFFD", {0}, {1}},
        {"control characters", "a\tb\x7F", L"a\uFFFDb\uFFFD", {0, 1, 2, 3}, {1, 1, 1, 1}},
        {"empty", "", L"", {}, {}},
    };
    for (const DecodeCase &c : cases)
        ExpectDecoded(c, decoder.Decode(c.text));
}

// The run time's own texts, in UTF-8, take the same cells as code page 949's.
TEST_F(TerminalText, DecodesUtf8LikeCodePage949) {
    const DecodeCase cases[] = {
        {"ASCII", "Tab", L"Tab", {0, 1, 2}, {1, 1, 1}},
        {"Hangul", "\xEB\x8B\xA4\xEC\x9D\x8C", L"\uB2E4\uC74C", {0, 3}, {2, 2}},
        {"a stray continuation byte", "a\x8B!", L"a\uFFFD!", {0, 1, 2}, {1, 1, 1}},
        {"a sequence cut at the end", "a\xEB\x8B", L"a\uFFFD\uFFFD", {0, 1, 2}, {1, 1, 1}},
        {"a control character", "a\tb", L"a\uFFFDb", {0, 1, 2}, {1, 1, 1}},
    };
    for (const DecodeCase &c : cases)
        ExpectDecoded(c, DecodeUtf8(c.text));
    EXPECT_EQ(WideText(DecodeUtf8("\xED\x8C\xA8\xEC\x8A\xA4\xEC\x9B\x8C\xEB\x93\x9C")),
              WideText(decoder.Decode(kPassword)));
}

TEST_F(TerminalText, LabelsDecodeOnceAndAlike) {
    for (const std::string &text : {kPassword, std::string("Close"), std::string("a\xB0")}) {
        const std::vector<Glyph> &first = decoder.DecodeLabel(text);
        EXPECT_EQ(WideText(first), WideText(decoder.Decode(text)));
        // Comparing addresses shows that the second call returned the stored glyphs. The reference
        // from the first call has to stay valid through the later Decode and DecodeLabel calls.
        EXPECT_EQ(&decoder.DecodeLabel(text), &first) << "decoded again";
    }
}

TEST_F(TerminalText, HangulTakesTwoCellsEach) {
    EXPECT_EQ(CellWidth(decoder.Decode(kPassword)), 8);
    EXPECT_EQ(CellWidth(decoder.Decode("abc")), 3);
    // A wide glyph that does not fit whole is left out, never cut.
    EXPECT_EQ(FitCells(decoder.Decode(kPassword), 5).size(), 2u);
    // Five cells hold two syllables, since a third would need six. With one cell not even the
    // first fits, and the result is empty.
    EXPECT_EQ(FitCells(decoder.Decode(kPassword), 1).size(), 0u);
}

TEST_F(TerminalText, FieldKeepsTheCaretInView) {
    struct Case {
        const char *what;
        std::string text;
        int caret;
        int cells;
        // In order: index of the first glyph shown, number of glyphs shown, cell of the caret
        // counted from the left edge of the field. The caret above is a byte offset, not a glyph
        // index.
        FieldWindow expected;
    };
    // A caret at the end needs a free cell after the last glyph. "abcde" in 5 cells would put it
    // in cell 5, outside 0 to 4, so the view starts at glyph 1 and shows four glyphs with the
    // caret in cell 4. For the Hangul text in 5 cells, starting at glyph 1 would put the caret in
    // cell 6; starting at glyph 2 puts it in cell 4. A one-cell field has room for the caret
    // alone.
    const Case cases[] = {
        {"short text, caret at end", "abc", 3, 10, {0, 3, 3}},
        {"short text, caret at start", "abc", 0, 10, {0, 3, 0}},
        {"text fills the field, caret at end scrolls one", "abcde", 5, 5, {1, 4, 4}},
        {"long text, caret at end", "abcdefghij", 10, 4, {7, 3, 3}},
        {"long text, caret at start shows the start", "abcdefghij", 0, 4, {0, 4, 0}},
        {"long text, caret in the middle", "abcdefghij", 6, 4, {3, 4, 3}},
        {"Hangul at end", kPassword, 8, 5, {2, 2, 4}},
        {"caret inside a Hangul glyph counts as its start", kPassword, 3, 10, {0, 4, 2}},
        {"one-cell field", "abc", 3, 1, {3, 0, 0}},
    };
    for (const Case &c : cases) {
        FieldWindow w = ViewField(decoder.Decode(c.text), c.caret, c.cells);
        EXPECT_EQ(w.firstGlyph, c.expected.firstGlyph) << c.what;
        EXPECT_EQ(w.glyphCount, c.expected.glyphCount) << c.what;
        EXPECT_EQ(w.caretCell, c.expected.caretCell) << c.what;
        // The caret must lie inside the field in every case, even when no glyph is shown.
        EXPECT_LT(w.caretCell, c.cells) << c.what;
    }
}

TEST_F(TerminalText, ClickedCellGivesTheByteOffset) {
    std::string text = "a" + kPassword + "z";  // a 패 스 워 드 z: cells a=0, 패=1-2, 스=3-4, ...
    std::vector<Glyph> glyphs = decoder.Decode(text);
    // The text needs 10 cells, so a field of 20 shows it whole and the cells count from its first
    // glyph.
    FieldWindow whole = ViewField(glyphs, 0, 20);
    int length = static_cast<int>(text.size());
    struct Case {
        int cell;
        int offset;
    };
    // Both halves of a wide glyph give its first byte: cells 1 and 2 give 1, cells 3 and 4 give 3.
    // Cells past the text give its length, 10.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 1},       {3, 3},
                          {4, 3}, {9, 9}, {10, length}, {19, length}};
    for (const Case &c : cases)
        EXPECT_EQ(OffsetAtCell(glyphs, whole, c.cell, length), c.offset) << c.cell;

    // Scrolled: the field shows the end; a click left of the shown part is impossible, a
    // click on the first shown glyph gives its offset.
    std::vector<Glyph> ascii = decoder.Decode("abcdefghij");
    // The view starts at glyph 7: cells 0 to 2 show "hij" and cell 3 is the free one for the
    // caret, which gives the end of the text.
    FieldWindow scrolled = ViewField(ascii, 10, 4);
    EXPECT_EQ(OffsetAtCell(ascii, scrolled, 0, 10), 7);
    EXPECT_EQ(OffsetAtCell(ascii, scrolled, 3, 10), 10);
    // A field of 5 cells shows two Hangul glyphs from the start; a click on its fifth cell,
    // past them, lands on the next glyph, which did not fit.
    std::vector<Glyph> hangul = decoder.Decode(kPassword);
    FieldWindow start = ViewField(hangul, 0, 5);
    EXPECT_EQ(OffsetAtCell(hangul, start, 3, 8), 2);
    // Byte 4 starts the third syllable. The text goes on past the view, so the click must not jump
    // to its end at 8.
    EXPECT_EQ(OffsetAtCell(hangul, start, 4, 8), 4);
}

TEST_F(TerminalText, WrapsAtSpacesAndLineBreaks) {
    struct Case {
        const char *what;
        std::string text;
        int cells;
        std::vector<std::wstring> lines;
    };
    // "패스워드가 일치 하지 않습니다." in code page 949.
    const std::string mismatch =
        "\xC6\xD0\xBD\xBA\xBF\xF6\xB5\xE5\xB0\xA1 \xC0\xCF\xC4\xA1 \xC7\xCF\xC1\xF6 "
        "\xBE\xCA\xBD\xC0\xB4\xCF\xB4\xD9.";
    const Case cases[] = {
        {"fits", "hello world", 20, {L"hello world"}},
        {"breaks at the last space", "hello big world", 10, {L"hello big", L"world"}},
        {"long word cut", "abcdefghij", 4, {L"abcd", L"efgh", L"ij"}},
        {"line breaks kept", "one\ntwo", 20, {L"one", L"two"}},
        {"empty line kept", "one\n\ntwo", 20, {L"one", L"", L"two"}},
        {"Korean fits in 30 cells",
         mismatch,
         30,
         {L"\uD328\uC2A4\uC6CC\uB4DC\uAC00 \uC77C\uCE58 \uD558\uC9C0 \uC54A\uC2B5\uB2C8\uB2E4."}},
        {"Korean wraps by width",
         mismatch,
         16,
         {L"\uD328\uC2A4\uC6CC\uB4DC\uAC00 \uC77C\uCE58",
          L"\uD558\uC9C0 \uC54A\uC2B5\uB2C8\uB2E4."}},
    };
    for (const Case &c : cases) {
        std::vector<std::wstring> lines;
        for (const std::vector<Glyph> &line : WrapLines(decoder, c.text, c.cells)) {
            EXPECT_LE(CellWidth(line), c.cells) << c.what;
            lines.push_back(WideText(line));
        }
        EXPECT_EQ(lines, c.lines) << c.what;
    }
    // A notice in UTF-8 ("창을 키워 주십시오." after a line) breaks alike.
    std::vector<std::wstring> lines;
    for (const std::vector<Glyph> &line :
         WrapUtf8Lines("ab\n\xEC\xB0\xBD\xEC\x9D\x84 \xED\x82\xA4\xEC\x9B\x8C "
                       "\xEC\xA3\xBC\xEC\x8B\xAD\xEC\x8B\x9C\xEC\x98\xA4.",
                       12))
        lines.push_back(WideText(line));
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"ab", L"\uCC3D\uC744 \uD0A4\uC6CC",
                                                L"\uC8FC\uC2ED\uC2DC\uC624."}));
}

// ---------------------------------------------------------------------------
// [SECTION] Layout
// ---------------------------------------------------------------------------

PanelView SentryLikePanel() {
    PanelView panel;
    panel.handle = 1;
    panel.title = "Sentry";
    panel.top = 80;
    panel.left = 120;
    panel.width = 400;
    panel.height = 240;
    panel.active = true;
    // The visible flag is left at its default, which the click test relies on being true.
    auto add = [&panel](int id, int style, std::string label, int top, int left, int width) {
        ControlView c;
        c.id = id;
        c.style = style;
        c.label = std::move(label);
        c.top = top;
        c.left = left;
        c.width = width;
        c.height = 24;
        panel.controls.push_back(c);
    };
    // The tests pick controls by their place in this list, 0 to 4, not by id: id 4 is at index 2.
    // A new control belongs at the end, or those indexes shift.
    add(5, CTRL_STRING, "Password", 16, 120, 160);
    add(6, CTRL_COMMAND_BUTTON, "Login", 16, 296, 80);
    add(4, CTRL_STRING, "Current", 64, 120, 160);
    // Its 200 pixels make 25 cells, more than the 19 its text needs.
    add(7, CTRL_TEXT_MSG, "Change the password", 112, 8, 200);
    add(8, CTRL_COMMAND_BUTTON, "Close", 208, 296, 80);
    return panel;
}

TEST_F(TerminalText, PixelsMapOntoCellsInsideTheFrame) {
    std::vector<PanelView> panels = {SentryLikePanel()};
    ScreenPlan plan = PlanScreen(panels, decoder, 24, 80);
    ASSERT_TRUE(plan.fits);
    // 400 x 240 pixels: 50 x 15 cells inside, 52 x 17 with the border, centred on 80 x 24
    // above the key line, which takes the bottom row.
    EXPECT_EQ(plan.neededCols, 52);
    // 15 rows inside, 2 of border and 1 for the key line.
    EXPECT_EQ(plan.neededRows, 18);
    const PanelPlace &place = plan.panels[0];
    // The key line is set aside before centring: (23 - 17) / 2 = 3 rows above and (80 - 52) / 2 =
    // 14 columns to the left.
    EXPECT_EQ(place.frame.row, 3);
    EXPECT_EQ(place.frame.col, 14);
    EXPECT_EQ(place.frame.rows, 17);
    EXPECT_EQ(place.frame.cols, 52);
    // Field 5 at (16, 120) px: row 1, column 15 inside; 160 px wide: 20 cells.
    const ControlPlace &login = place.controls[0];
    // Frame origin, plus one for the border, plus the position inside. A cell is 8 pixels wide and
    // 16 high, so 16 / 16 = 1 row and 120 / 8 = 15 columns.
    EXPECT_EQ(login.area.row, 3 + 1 + 1);
    EXPECT_EQ(login.area.col, 14 + 1 + 15);
    EXPECT_EQ(login.area.cols, 20);
    EXPECT_EQ(login.area.rows, 1);
    // Its label ends one cell left of the field.
    EXPECT_EQ(login.label.row, login.area.row);
    EXPECT_EQ(login.label.cols, 8);
    // The field starts at column 30, so the label covers 21 to 28 and column 29 stays blank.
    EXPECT_EQ(login.label.col + login.label.cols + 1, login.area.col);
    // The text control takes its text's width at least.
    EXPECT_EQ(place.controls[3].area.cols, 25);
}

TEST_F(TerminalText, LabelWithoutRoomOnTheLeftGoesAbove) {
    PanelView panel = SentryLikePanel();
    panel.controls[2].left = 16;  // two cells: no room for "Current"
    ScreenPlan plan = PlanScreen({panel}, decoder, 24, 80);
    const ControlPlace &current = plan.panels[0].controls[2];
    // "Current" and its gap need 8 cells and only 2 are free, so the label moves up one row and
    // lines up with the field's left edge.
    EXPECT_EQ(current.label.row, current.area.row - 1);
    EXPECT_EQ(current.label.col, current.area.col);
}

TEST_F(TerminalText, TooSmallScreenIsReported) {
    std::vector<PanelView> panels = {SentryLikePanel()};
    struct Case {
        int rows, cols;
        bool fits;   // the whole panel
        bool shown;  // the panel, in part where it does not fit
    };
    // The panel's 17 rows and the key line's; from 40 x 12 a part of it.
    const Case cases[] = {{24, 80, true, true},   {18, 52, true, true},  {17, 52, false, true},
                          {18, 51, false, true},  {12, 40, false, true}, {11, 40, false, false},
                          {12, 39, false, false}, {5, 20, false, false}};
    for (const Case &c : cases) {
        ScreenPlan plan = PlanScreen(panels, decoder, c.rows, c.cols);
        EXPECT_EQ(plan.fits, c.fits) << c.rows << "x" << c.cols;
        EXPECT_EQ(plan.shown, c.shown) << c.rows << "x" << c.cols;
        EXPECT_EQ(plan.neededRows, 18);
        EXPECT_EQ(plan.neededCols, 52);
        if (!c.shown) {
            EXPECT_FALSE(HitTest(panels, plan, 5, 30).has_value());
        }
    }
}

// On a screen smaller than the panel the view scrolls to the focused control, its label in
// view too, marks where more lies beyond, and a click maps through the same scroll.
TEST_F(TerminalText, ScrolledViewFollowsTheFocus) {
    std::vector<PanelView> panels = {SentryLikePanel()};
    struct Case {
        size_t focused;
        bool above, below, left, right;
    };
    // The password field, the login button, the current field, the close button, and back.
    const Case cases[] = {{0, false, true, false, true},
                          {1, false, true, true, false},
                          {2, false, true, true, true},
                          {4, true, true, true, false},
                          {0, true, true, true, true}};
    ScreenPlan plan;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.focused);
        for (size_t i = 0; i < panels[0].controls.size(); ++i)
            panels[0].controls[i].focused = i == c.focused;
        plan = PlanScreen(panels, decoder, 12, 40, plan.scroll);
        ASSERT_TRUE(plan.shown);
        EXPECT_FALSE(plan.fits);
        EXPECT_EQ(plan.view.rows, 11);
        EXPECT_EQ(plan.view.cols, 40);
        const ControlPlace &place = plan.panels[0].controls[c.focused];
        const CellRect &a = place.area;
        EXPECT_TRUE(plan.view.Contains(a.row, a.col) &&
                    plan.view.Contains(a.row, a.col + a.cols - 1))
            << a.row << "," << a.col;
        if (place.label.cols > 0) {
            EXPECT_TRUE(plan.view.Contains(place.label.row, place.label.col) &&
                        plan.view.Contains(place.label.row, place.label.col + place.label.cols - 1))
                << "label at " << place.label.row << "," << place.label.col;
        }
        EXPECT_EQ(plan.MoreAbove(), c.above);
        EXPECT_EQ(plan.MoreBelow(), c.below);
        EXPECT_EQ(plan.MoreLeft(), c.left);
        EXPECT_EQ(plan.MoreRight(), c.right);
        std::optional<Hit> hit = HitTest(panels, plan, a.row, a.col + 2);
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->controlIndex, c.focused);
        EXPECT_EQ(hit->cell, 2);
    }
    // What lies beyond the view takes no click, nor the key line under it.
    const CellRect &close = plan.panels[0].controls[4].area;
    EXPECT_FALSE(plan.view.Contains(close.row, close.col));
    EXPECT_FALSE(HitTest(panels, plan, close.row, close.col).has_value());
    EXPECT_FALSE(HitTest(panels, plan, plan.view.rows, 20).has_value());
}

TEST_F(TerminalText, ClicksFindFieldsAndButtonsOnly) {
    std::vector<PanelView> panels = {SentryLikePanel()};
    ScreenPlan plan = PlanScreen(panels, decoder, 24, 80);
    const PanelPlace &place = plan.panels[0];
    // Panels and plan are captured by reference, so a later change to a panel shows in the next
    // call.
    auto at = [&](size_t control, int offset) {
        const CellRect &a = place.controls[control].area;
        return HitTest(panels, plan, a.row, a.col + offset);
    };
    std::optional<Hit> field = at(0, 3);
    ASSERT_TRUE(field.has_value());
    EXPECT_EQ(field->controlIndex, 0u);
    // The cell counts from the left edge of the field, as OffsetAtCell takes it, not from the edge
    // of the screen.
    EXPECT_EQ(field->cell, 3);
    std::optional<Hit> button = at(4, 0);
    ASSERT_TRUE(button.has_value());
    EXPECT_EQ(button->controlIndex, 4u);
    EXPECT_FALSE(at(3, 0).has_value()) << "a text control takes no click";
    const CellRect &label = place.controls[0].label;
    EXPECT_FALSE(HitTest(panels, plan, label.row, label.col).has_value())
        << "a label takes no click";
    EXPECT_FALSE(HitTest(panels, plan, 0, 0).has_value()) << "outside the panel";

    // The plan is not made again, so this shows that visibility counts at the time of the click.
    panels[0].controls[0].visible = false;
    EXPECT_FALSE(at(0, 3).has_value()) << "a hidden control takes no click";
}

}  // namespace
}  // namespace uirt::terminal
