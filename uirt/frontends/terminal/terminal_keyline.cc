/*
 * Turns key items into glyph runs, adding up their widths in cells and stopping at the first item
 * that would overrun the row.
 */
#include "terminal_keyline.h"

#include <cwchar>

namespace uirt::terminal {

namespace {

std::vector<Glyph> Glyphs(std::wstring_view text) {
    std::vector<Glyph> glyphs;
    glyphs.reserve(text.size());
    for (wchar_t character : text) {
        Glyph glyph;
        glyph.character = character;
        // wcwidth gives -1 for an unprintable character and 0 for a combining one; both count as
        // one cell here.
        glyph.width = wcwidth(character) == 2 ? 2 : 1;
        glyphs.push_back(glyph);
    }
    return glyphs;
}

}  // namespace

std::vector<KeyLineRun> FitKeyLine(std::span<const KeyLineItem> items, int cells) {
    std::vector<KeyLineRun> runs;
    int used = 0;
    for (const KeyLineItem &item : items) {
        std::vector<Glyph> gap = Glyphs(runs.empty() ? L"" : L"  ");
        std::vector<Glyph> key = Glyphs(item.key);
        std::vector<Glyph> action = Glyphs(L" ");
        for (const Glyph &glyph : Glyphs(item.action))
            action.push_back(glyph);
        int width = CellWidth(gap) + CellWidth(key) + CellWidth(action);
        // Hangul being two cells wide, Tab's item takes 3+1+4 = 8 cells and Shift+Tab's 2+9+1+4 =
        // 16, so 23 cells show only Tab's.
        if (used + width > cells)
            break;
        if (!gap.empty())
            runs.push_back({std::move(gap), false});
        runs.push_back({std::move(key), true});
        runs.push_back({std::move(action), false});
        used += width;
    }
    return runs;
}

}  // namespace uirt::terminal
