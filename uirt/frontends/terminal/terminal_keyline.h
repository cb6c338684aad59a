// The key line of the terminal front end: the bottom row of the screen names the keys that
// work and what they do, as nano and mc show theirs, shortened to the screen's width.
#pragma once

#include <span>
#include <vector>

#include "terminal_text.h"
#include "texts.h"

namespace uirt::terminal {

// One key (or the mouse, or a button) and what it does: English texts of the run time's
// catalogue, in the user's language once the front end has translated them.
struct KeyLineItem {
    const char *key;
    const char *action;
};

// The keys of the panels: Tab and Shift+Tab move the focus, Enter presses a button or
// confirms a field; the close button and Ctrl+C (which ends the program as that button
// does) leave, which a narrow screen keeps before the mouse, which picks a control. The
// close button is named by its label, 닫기, which the panel shows in every language.
inline constexpr KeyLineItem kPanelKeys[] = {
    {MarkedText("Tab"), MarkedText("next")},      {MarkedText("Shift+Tab"), MarkedText("back")},
    {MarkedText("Enter"), MarkedText("confirm")}, {"\xEB\x8B\xAB\xEA\xB8\xB0", MarkedText("quit")},
    {MarkedText("Ctrl+C"), MarkedText("quit")},   {MarkedText("mouse"), MarkedText("select")},
};

// The keys of an open message box: each of them closes it.
inline constexpr KeyLineItem kPopupKeys[] = {
    {MarkedText("Enter"), MarkedText("close")},
    {MarkedText("Space"), MarkedText("close")},
    {MarkedText("Esc"), MarkedText("close")},
    {MarkedText("mouse"), MarkedText("click OK")},
};

// An item in the user's language, as the screen shows it.
struct KeyLineGlyphs {
    std::vector<Glyph> key;
    std::vector<Glyph> action;
};

// The items translated (the run time's texts) and decoded: once per screen, not per drawing.
std::vector<KeyLineGlyphs> TranslateKeyLine(std::span<const KeyLineItem> items);

// A run of the key line's text: a key's name, drawn apart, or the plain text between.
struct KeyLineRun {
    std::vector<Glyph> glyphs;
    bool key = false;
};

// The key line for a screen `cells` wide, from its left edge: each item its key, a space
// and its action, two spaces between items; the items that do not fit go whole, the last
// first. The widths are C.UTF-8's, as the glyphs' are.
std::vector<KeyLineRun> FitKeyLine(std::span<const KeyLineGlyphs> items, int cells);

}  // namespace uirt::terminal
