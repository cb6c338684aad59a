/*
 * Turns text bytes into glyphs that carry a byte offset, a byte length and a cell width, then does
 * the layout on those glyphs alone. Both decoders measure widths under a C.UTF-8 locale put on the
 * thread for the call, so the layout does not depend on the terminal's locale. Wrapping, fitting
 * and caret placement add up cell widths, and offsets lead back from a cell to the text. The
 * terminal's own character set is chosen separately, and matters only when asking whether a
 * finished glyph can be shown.
 */
#include "terminal_text.h"

#include <langinfo.h>

#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>

#include "encoding.h"

namespace uirt::terminal {

namespace {

// C.UTF-8 for the widths of the layout; kept for the life of the process.
locale_t WidthLocale() {
    // Created once, at the first call. If the C library has no C.UTF-8 this stays null, and
    // ThreadLocale then leaves the thread's locale alone.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

// Puts a locale in force on the calling thread for as long as it lives.
class ThreadLocale {
  public:
    // uselocale returns the locale it replaces, which the destructor puts back. A null previous_
    // means nothing was switched, so nothing is restored.
    explicit ThreadLocale(locale_t locale)
        : previous_(locale != nullptr ? uselocale(locale) : nullptr) {}
    ~ThreadLocale() {
        if (previous_ != nullptr)
            uselocale(previous_);
    }
    ThreadLocale(const ThreadLocale &) = delete;
    ThreadLocale &operator=(const ThreadLocale &) = delete;

  private:
    locale_t previous_;
};

// The character set of the calling thread's character type locale.
bool CodesetIs(const char *name) {
    const char *codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, name) == 0;
}

bool LocaleIsUtf8() { return CodesetIs("UTF-8") || CodesetIs("utf8"); }

}  // namespace

bool Cp949Decoder::ready() const { return Cp949Supported() && WidthLocale() != nullptr; }

std::vector<Glyph> Cp949Decoder::Decode(std::string_view text) const {
    ThreadLocale widths(WidthLocale());
    std::vector<Glyph> glyphs;
    glyphs.reserve(text.size());
    int size = static_cast<int>(text.size());
    for (int i = 0; i < size;) {
        // The glyph starts as a one-byte, one-cell placeholder and is changed only on success. A
        // pair whose character has no width therefore gives a placeholder for its first byte, and
        // its second byte is decoded afresh.
        unsigned char byte = static_cast<unsigned char>(text[i]);
        Glyph glyph;
        glyph.offset = i;
        char32_t character = kNotCp949;
        if (byte >= 0x20 && byte < 0x7F) {
            glyph.character = static_cast<wchar_t>(byte);
        } else if (Cp949CharacterAt(text, static_cast<size_t>(i), &character) == 2) {
            const int width = wcwidth(static_cast<wchar_t>(character));
            if (width >= 1) {
                glyph.length = 2;
                glyph.character = static_cast<wchar_t>(character);
                glyph.width = width;
            }
        }
        glyphs.push_back(glyph);
        i += glyph.length;
    }
    return glyphs;
}

// The reference points into the cache. It survives later insertions but not the clearing: with 512
// labels kept, the next new text empties the map and ends every reference handed out before. Use
// it before asking for another label.
const std::vector<Glyph> &Cp949Decoder::DecodeLabel(const std::string &text) const {
    // A program has a handful of labels; a run time that keeps making new ones starts afresh.
    constexpr size_t kMostLabels = 512;
    auto found = labels_.find(text);
    if (found != labels_.end())
        return found->second;
    if (labels_.size() >= kMostLabels)
        labels_.clear();
    return labels_.emplace(text, Decode(text)).first->second;
}

std::vector<Glyph> DecodeUtf8(std::string_view text) {
    // Needed for more than the widths: mbrtowc reads bytes by the thread's locale too.
    ThreadLocale widths(WidthLocale());
    std::vector<Glyph> glyphs;
    glyphs.reserve(text.size());
    std::mbstate_t state{};
    for (size_t i = 0; i < text.size();) {
        Glyph glyph;
        glyph.offset = static_cast<int>(i);
        wchar_t character = 0;
        const size_t length = std::mbrtowc(&character, text.data() + i, text.size() - i, &state);
        // mbrtowc reports an invalid sequence as -1 and a cut one as -2; as size_t both exceed the
        // bytes left, so one comparison catches them. Zero is a null byte, which must still
        // advance by one.
        if (length == 0 || length > text.size() - i) {
            state = std::mbstate_t{};  // a stray byte, a cut sequence, a null: the byte alone
        } else {
            glyph.length = static_cast<int>(length);
            // A character without a cell, such as a combining accent of two bytes, keeps its full
            // length but stays a single placeholder.
            const int width = wcwidth(character);
            if (width >= 1) {
                glyph.character = character;
                glyph.width = width;
            }
        }
        glyphs.push_back(glyph);
        i += static_cast<size_t>(glyph.length);
    }
    return glyphs;
}

bool SetTerminalLocale(const char *name) {
    const char *current = std::setlocale(LC_CTYPE, nullptr);
    // Copied because the next setlocale call may overwrite the string it returned.
    std::string previous = current != nullptr ? current : "C";
    // This is the C library's name for plain ASCII. The name is read from the thread's locale, so
    // it reflects setlocale only while no uselocale locale is in force here.
    if (std::setlocale(LC_CTYPE, name) != nullptr && !CodesetIs("ANSI_X3.4-1968"))
        return true;
    if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && LocaleIsUtf8())
        return true;
    std::setlocale(LC_CTYPE, previous.c_str());
    return false;
}

TerminalCharset::~TerminalCharset() {
    if (locale_ != nullptr)
        freelocale(locale_);
}

void TerminalCharset::FollowLocale() {
    if (locale_ != nullptr)
        freelocale(locale_);
    // uselocale(nullptr) only asks for the current locale. The copy does not follow later
    // setlocale calls, so this has to run again after the locale changes.
    locale_ = LocaleIsUtf8() ? nullptr : duplocale(uselocale(nullptr));
}

bool TerminalCharset::Shows(const Glyph &glyph) const {
    if (locale_ == nullptr)
        return true;
    ThreadLocale shown(locale_);
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    return std::wcrtomb(bytes, glyph.character, &state) != static_cast<size_t>(-1) &&
           wcwidth(glyph.character) == glyph.width;
}

int CellWidth(const std::vector<Glyph> &glyphs) {
    int cells = 0;
    for (const Glyph &g : glyphs)
        cells += g.width;
    return cells;
}

std::wstring WideText(const std::vector<Glyph> &glyphs) {
    std::wstring text;
    text.reserve(glyphs.size());
    for (const Glyph &g : glyphs)
        text.push_back(g.character);
    return text;
}

// Stops at the first glyph that does not fit, even if a narrower one follows: widths 2, 2, 1 in 3
// cells give just the first. The result is thus a prefix, and Wrap relies on its size to know how
// many glyphs were taken.
std::vector<Glyph> FitCells(const std::vector<Glyph> &glyphs, int cells) {
    std::vector<Glyph> fitted;
    int used = 0;
    for (const Glyph &g : glyphs) {
        if (used + g.width > cells)
            break;
        fitted.push_back(g);
        used += g.width;
    }
    return fitted;
}

FieldWindow ViewField(const std::vector<Glyph> &glyphs, int caretOffset, int cells) {
    FieldWindow window;
    int count = static_cast<int>(glyphs.size());
    int caretGlyph = 0;
    // Counts the glyphs that end at or before the caret. With glyphs at bytes 0 (one byte) and 1
    // (two bytes), caret offset 2 stops at the second glyph.
    while (caretGlyph < count &&
           glyphs[caretGlyph].offset + glyphs[caretGlyph].length <= caretOffset) {
        ++caretGlyph;
    }
    // The caret needs a cell of its own after the glyphs before it; scroll the text left
    // until it fits (a field of one cell shows only the caret).
    int before = 0;
    for (int i = 0; i < caretGlyph; ++i)
        before += glyphs[i].width;
    int first = 0;
    // Five one-cell glyphs with the caret at the end of a 4-cell field: before falls from 5 to 3,
    // so first is 2 and the caret takes cell 3.
    while (first < caretGlyph && before > cells - 1) {
        before -= glyphs[first].width;
        ++first;
    }
    window.firstGlyph = first;
    window.caretCell = before;
    int used = 0;
    int last = first;
    while (last < count && used + glyphs[last].width <= cells) {
        used += glyphs[last].width;
        ++last;
    }
    window.glyphCount = last - first;
    return window;
}

int OffsetAtCell(const std::vector<Glyph> &glyphs, const FieldWindow &window, int cell,
                 int textLength) {
    int used = 0;
    int end = window.firstGlyph + window.glyphCount;
    for (int i = window.firstGlyph; i < end; ++i) {
        if (cell < used + glyphs[i].width)
            return glyphs[i].offset;
        used += glyphs[i].width;
    }
    // When glyphs are hidden to the right, a cell past the last one shown, such as the blank left
    // by a wide glyph that did not fit, gives the first hidden glyph's offset.
    return end < static_cast<int>(glyphs.size()) ? glyphs[end].offset : textLength;
}

namespace {

// WrapLines for a text that decode turns into glyphs, paragraph by paragraph.
template <typename Decode>
std::vector<std::vector<Glyph>> Wrap(std::string_view text, int cells, const Decode &decode) {
    std::vector<std::vector<Glyph>> lines;
    if (cells < 1)
        cells = 1;
    size_t start = 0;
    while (true) {
        size_t stop = text.find('\n', start);
        std::string_view paragraph =
            text.substr(start, stop == std::string_view::npos ? stop : stop - start);
        // Offsets in these glyphs count from the start of the paragraph, not of the whole text.
        std::vector<Glyph> rest = decode(paragraph);
        // The body runs once even for an empty paragraph, so a blank line stays a line and "a\n"
        // gives two.
        do {
            std::vector<Glyph> line = FitCells(rest, cells);
            size_t take = line.size();
            if (take < rest.size()) {
                // Break after the last space that fits, unless none does.
                size_t space = take;
                // "ab cd" in 4 cells: "ab c" fits, the search stops after the space, take is 3.
                // The line becomes "ab" once its trailing space is trimmed, and "cd" is left for
                // the next.
                while (space > 0 && rest[space - 1].character != L' ')
                    --space;
                if (space > 0)
                    take = space;
                // Without this a wide glyph in a one-cell line would take nothing, and the loop
                // would never end.
                if (take == 0)
                    take = 1;  // a glyph wider than the line still goes somewhere
                line.assign(rest.begin(), rest.begin() + static_cast<long>(take));
                while (!line.empty() && line.back().character == L' ')
                    line.pop_back();
            }
            lines.push_back(std::move(line));
            // Removes take glyphs rather than the line's size, so trimmed spaces are used up and
            // do not open the next line.
            rest.erase(rest.begin(), rest.begin() + static_cast<long>(take));
        } while (!rest.empty());
        if (stop == std::string_view::npos)
            break;
        start = stop + 1;
    }
    return lines;
}

}  // namespace

std::vector<std::vector<Glyph>> WrapLines(const Cp949Decoder &decoder, std::string_view text,
                                          int cells) {
    return Wrap(text, cells, [&decoder](std::string_view part) { return decoder.Decode(part); });
}

std::vector<std::vector<Glyph>> WrapUtf8Lines(std::string_view text, int cells) {
    return Wrap(text, cells, DecodeUtf8);
}

}  // namespace uirt::terminal
