// The key line of the terminal front end: the bottom row of the screen names the keys that
// work and what they do, as nano and mc show theirs, shortened to the screen's width.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "terminal_text.h"

namespace uirt::terminal {

// One key (or the mouse, or a button) and what it does.
struct KeyLineItem {
    std::wstring_view key;
    std::wstring_view action;
};

// The keys of the panels: Tab and Shift+Tab move the focus, Enter presses a button or
// confirms a field; the close button and Ctrl+C (which ends the program as that button
// does) leave, which a narrow screen keeps before the mouse, which picks a control.
inline constexpr KeyLineItem kPanelKeys[] = {
    {L"Tab", L"다음"},    {L"Shift+Tab", L"이전"}, {L"Enter", L"확인"},
    {L"닫기", L"끝내기"}, {L"Ctrl+C", L"끝내기"},  {L"마우스", L"선택"},
};

// The keys of an open message box: each of them closes it.
inline constexpr KeyLineItem kPopupKeys[] = {
    {L"Enter", L"닫기"},
    {L"Space", L"닫기"},
    {L"Esc", L"닫기"},
    {L"마우스", L"OK 클릭"},
};

// A run of the key line's text: a key's name, drawn apart, or the plain text between.
struct KeyLineRun {
    std::vector<Glyph> glyphs;
    bool key = false;
};

// The key line for a screen `cells` wide, from its left edge: each item its key, a space
// and its action, two spaces between items; the items that do not fit go whole, the last
// first. The widths follow the C library's wcwidth, as the glyphs' do.
std::vector<KeyLineRun> FitKeyLine(std::span<const KeyLineItem> items, int cells);

}  // namespace uirt::terminal
