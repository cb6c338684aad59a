#include "terminal_terminfo.h"

#include <cstdlib>
#include <string_view>

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

#include "runtime_text.h"

namespace uirt::terminal {

// newterm on a type that terminfo does not know fails after taking memory that it never
// gives back; setupterm answers the same question and frees what it took.
bool CheckTerminalType(const char *terminalType, int fd, std::string *problem) {
    const char *type = terminalType != nullptr ? terminalType : std::getenv("TERM");
    const std::string_view name = type != nullptr ? type : "";
    int status = 0;
    if (type == nullptr || *type == '\0' || setupterm(type, fd, &status) != OK) {
        *problem =
            FilledText(RuntimeText("cannot set up the terminal (TERM={term})"), {{"term", name}});
        return false;
    }
    const char *cursorAddress = tigetstr("cup");
    bool canMove = cursorAddress != nullptr && cursorAddress != reinterpret_cast<const char *>(-1);
    // setupterm has put the size newterm will take in place of terminfo's.
    int rows = tigetnum("lines");
    int cols = tigetnum("cols");
    del_curterm(cur_term);
    if (!canMove) {
        *problem = FilledText(RuntimeText("the terminal cannot position its cursor (TERM={term})"),
                              {{"term", name}});
        return false;
    }
    if (!UsableSize(rows, cols)) {
        *problem =
            FilledText(RuntimeText("the terminal's size, {cols} x {rows} characters, is "
                                   "more than can be drawn (at most {max_cols} x {max_rows})"),
                       {{"cols", std::to_string(cols)},
                        {"rows", std::to_string(rows)},
                        {"max_cols", std::to_string(kMaxCols)},
                        {"max_rows", std::to_string(kMaxRows)}});
        return false;
    }
    return true;
}

}  // namespace uirt::terminal
