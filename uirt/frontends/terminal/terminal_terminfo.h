// The terminal's description, looked up before ncurses sets up a screen on it. Kept apart
// from the front end because term.h defines short macros (lines, columns, bell, ...).
#pragma once

#include <string>

namespace uirt::terminal {

// The largest screen drawn. ncurses keeps coordinates in shorts (40,000 rows crash its
// update, 32,768 make newterm fail) and three copies of the screen: 500 x 1000 cells take
// 40 MB already.
inline constexpr int kMaxRows = 500;
inline constexpr int kMaxCols = 1000;

// True when a screen of this size can be drawn.
inline bool UsableSize(int rows, int cols) { return rows <= kMaxRows && cols <= kMaxCols; }

// True when terminfo knows the terminal type (nullptr: $TERM), the terminal can position
// its cursor and the size ncurses will take for it (the window's, or LINES and COLUMNS)
// can be drawn; else false with the problem in *problem. Leaves no terminal set up behind.
bool CheckTerminalType(const char *terminalType, int fd, std::string *problem);

}  // namespace uirt::terminal
