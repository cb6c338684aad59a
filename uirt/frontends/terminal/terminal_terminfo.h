// The terminal's description, looked up before ncurses sets up a screen on it. Kept apart
// from the front end because term.h defines short macros (lines, columns, bell, ...).
#pragma once

#include <string>

namespace uirt::terminal {

// True when terminfo knows the terminal type (nullptr: $TERM) and the terminal can position
// its cursor; else false with the problem in *problem. Leaves no terminal set up behind.
bool CheckTerminalType(const char *terminalType, int fd, std::string *problem);

}  // namespace uirt::terminal
