/*
 * Turns key items into drawable runs in two steps: translation into glyphs, which needs no width,
 * then a fit that measures those glyphs against the screen.
 */
#include "terminal_keyline.h"

#include "runtime_text.h"

namespace uirt::terminal {

std::vector<KeyLineGlyphs> TranslateKeyLine(std::span<const KeyLineItem> items) {
    std::vector<KeyLineGlyphs> translated;
    translated.reserve(items.size());
    for (const KeyLineItem &item : items)
        translated.push_back(
            {DecodeUtf8(RuntimeText(item.key)), DecodeUtf8(RuntimeText(item.action))});
    return translated;
}

std::vector<KeyLineRun> FitKeyLine(std::span<const KeyLineGlyphs> items, int cells) {
    const std::vector<Glyph> gap = DecodeUtf8("  ");
    const std::vector<Glyph> space = DecodeUtf8(" ");
    std::vector<KeyLineRun> runs;
    int used = 0;
    for (const KeyLineGlyphs &item : items) {
        const int before = runs.empty() ? 0 : CellWidth(gap);
        const int width = before + CellWidth(item.key) + CellWidth(space) + CellWidth(item.action);
        // Tested before the gap is pushed, so no gap trails the last item. "Tab next" takes 8
        // cells and "Shift+Tab back" 2 + 14, so both need 24; at 23 only the first stays.
        if (used + width > cells)
            break;
        if (before > 0)
            runs.push_back({gap, false});
        runs.push_back({item.key, true});
        // The space joins the plain run, so the key's highlighting ends with its name.
        std::vector<Glyph> action = space;
        action.insert(action.end(), item.action.begin(), item.action.end());
        runs.push_back({std::move(action), false});
        used += width;
    }
    return runs;
}

}  // namespace uirt::terminal
