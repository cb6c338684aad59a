// Texts of the terminal front end: code page 949 bytes, and the run time's own UTF-8 texts,
// turned into the character cells they take on the screen, the character set they are written to
// the terminal in, and the part of a field's text that shows around its caret.
#pragma once

#include <locale.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace uirt::terminal {

// A cell shown for a byte that is not a character of code page 949 (a lone lead byte,
// a control character): one cell, so nothing is dropped.
inline constexpr wchar_t kPlaceholder = L'\uFFFD';

// What a terminal whose character set lacks a character shows in each of its cells.
inline constexpr wchar_t kCellPlaceholder = L'?';

// One character of a text as the screen shows it.
struct Glyph {
    int offset = 0;  // byte offset in the text
    int length = 1;  // bytes: 1 or 2 in code page 949, up to 4 in UTF-8
    wchar_t character = kPlaceholder;
    int width = 1;  // cells: 1, or 2 for Hangul and other wide characters
};

// Turns code page 949 texts into glyphs. The widths are the C library's (wcwidth) in
// C.UTF-8, whatever the locale in force: the layout is the same in every character set.
class Cp949Decoder {
  public:
    // False when the C library cannot convert code page 949 (then every byte above 127
    // shows as a placeholder) or has no C.UTF-8 for the widths.
    bool ready() const;

    std::vector<Glyph> Decode(std::string_view text) const;

    // Decode for the texts that every drawing shows again (labels, titles): kept after the
    // first time. Never for a control's value.
    const std::vector<Glyph> &DecodeLabel(const std::string &text) const;

  private:
    mutable std::unordered_map<std::string, std::vector<Glyph>> labels_;
};

// Turns a UTF-8 text (the run time's own: the key line, the notices) into glyphs, with the
// widths of C.UTF-8 as Cp949Decoder has them; a byte that starts no character, or a
// character that takes no cell, shows as one placeholder.
std::vector<Glyph> DecodeUtf8(std::string_view text);

// Sets the character type locale (LC_CTYPE) that the terminal is written in: the one
// named, as setlocale takes it ("" is the environment's), unless it cannot be set or knows
// no character beyond ASCII (C, POSIX); then C.UTF-8, which today's terminals read. False,
// with the locale unchanged, when neither can be set.
bool SetTerminalLocale(const char *name);

// The character set the terminal is written in: the character type locale's, which
// ncursesw converts its wide characters into.
class TerminalCharset {
  public:
    TerminalCharset() = default;  // UTF-8
    ~TerminalCharset();
    TerminalCharset(const TerminalCharset &) = delete;
    TerminalCharset &operator=(const TerminalCharset &) = delete;

    // Takes the character set of the calling thread's character type locale.
    void FollowLocale();

    // True when the terminal shows the glyph's character in the glyph's cells; else each
    // of them shows kCellPlaceholder, so that the layout holds. UTF-8 shows every glyph;
    // EUC-KR lacks the syllables that code page 949 adds to it; a character set without
    // Hangul lacks them all; and one that gives a symbol another width than C.UTF-8 does
    // (EUC-KR draws every two-byte character in two cells) cannot show it at its place.
    bool Shows(const Glyph &glyph) const;

  private:
    locale_t locale_ = nullptr;  // a copy of the locale taken; none for UTF-8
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
// The same for a UTF-8 text.
std::vector<std::vector<Glyph>> WrapUtf8Lines(std::string_view text, int cells);

}  // namespace uirt::terminal
