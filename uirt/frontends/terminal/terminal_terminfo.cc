#include "terminal_terminfo.h"

#include <cstdlib>

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

namespace uirt::terminal {

// newterm on a type that terminfo does not know fails after taking memory that it never
// gives back; setupterm answers the same question and frees what it took.
bool CheckTerminalType(const char *terminalType, int fd, std::string *problem) {
    const char *type = terminalType != nullptr ? terminalType : std::getenv("TERM");
    std::string name = type != nullptr ? type : "";
    int status = 0;
    if (type == nullptr || *type == '\0' || setupterm(type, fd, &status) != OK) {
        *problem = "cannot set up the terminal (TERM=" + name + ")";
        return false;
    }
    const char *cursorAddress = tigetstr("cup");
    bool canMove = cursorAddress != nullptr && cursorAddress != reinterpret_cast<const char *>(-1);
    // setupterm has put the size newterm will take in place of terminfo's.
    int rows = tigetnum("lines");
    int cols = tigetnum("cols");
    del_curterm(cur_term);
    if (!canMove) {
        *problem = "the terminal cannot position its cursor (TERM=" + name + ")";
        return false;
    }
    if (!UsableSize(rows, cols)) {
        *problem = "the terminal's size, " + std::to_string(cols) + " x " + std::to_string(rows) +
                   " characters, is more than can be drawn (at most " + std::to_string(kMaxCols) +
                   " x " + std::to_string(kMaxRows) + ")";
        return false;
    }
    return true;
}

}  // namespace uirt::terminal
