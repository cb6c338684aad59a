// Texts of the terminal front end: code page 949 bytes turned into the character cells
// they take on the screen, and the part of a field's text that shows around its caret.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace uirt::terminal {

// A cell shown for a byte that is not a character of code page 949 (a lone lead byte,
// a control character): one cell, so nothing is dropped.
inline constexpr wchar_t kPlaceholder = L'\uFFFD';

// One character of a code page 949 text as the screen shows it.
struct Glyph {
    int offset = 0;  // byte offset in the text
    int length = 1;  // bytes: 1 or 2
    wchar_t character = kPlaceholder;
    int width = 1;  // cells: 1, or 2 for Hangul and other wide characters
};

// Turns code page 949 texts into glyphs. The widths follow the C library's wcwidth, so
// the calling process runs with a UTF-8 character type locale (LC_CTYPE).
class Cp949Decoder {
  public:
    // False when the C library cannot convert code page 949 (then every byte above 127
    // shows as a placeholder).
    bool ready() const;

    std::vector<Glyph> Decode(std::string_view text) const;

    // Decode for the texts that every drawing shows again (labels, titles): kept after the
    // first time. Never for a control's value.
    const std::vector<Glyph> &DecodeLabel(const std::string &text) const;

  private:
    mutable std::unordered_map<std::string, std::vector<Glyph>> labels_;
};

// Total cells of a run of glyphs.
int CellWidth(const std::vector<Glyph> &glyphs);

// The glyphs as one wide string (for drawing whole labels and titles).
std::wstring WideText(const std::vector<Glyph> &glyphs);

// The glyphs that fit into `cells` cells from the left, wide ones never cut in half.
std::vector<Glyph> FitCells(const std::vector<Glyph> &glyphs, int cells);

// What a field of `cells` cells shows of its text so that the caret stays in view.
struct FieldWindow {
    int firstGlyph = 0;  // index of the first glyph shown
    int glyphCount = 0;  // glyphs shown
    int caretCell = 0;   // cell of the caret within the field
};

// caretOffset is a byte offset into the text; one inside a two-byte glyph counts as its start.
FieldWindow ViewField(const std::vector<Glyph> &glyphs, int caretOffset, int cells);

// The byte offset that a click on cell `cell` of a field showing `window` puts the caret
// at: the start of the glyph under the click, or the end of the text past its last glyph.
int OffsetAtCell(const std::vector<Glyph> &glyphs, const FieldWindow &window, int cell,
                 int textLength);

// Splits a code page 949 text into lines of at most `cells` cells: at its line breaks and,
// where a line is too long, after its last space that fits (or anywhere when none does).
std::vector<std::vector<Glyph>> WrapLines(const Cp949Decoder &decoder, std::string_view text,
                                          int cells);

}  // namespace uirt::terminal
