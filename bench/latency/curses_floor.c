/* The floor of the terminal figures: the least a password prompt in ncurses does. It
 * draws a box, a label and a field, and writes one mask per typed character; Enter or
 * Escape ends it. latency.py measures it beside Sentry and the peers, spawned alike. */
#include <curses.h>
#include <locale.h>

enum { HEIGHT = 5, WIDTH = 40, FIELD = 24 };

int main(void) {
    setlocale(LC_ALL, "");
    initscr();
    cbreak();
    noecho();

    const int top = LINES > HEIGHT ? (LINES - HEIGHT) / 2 : 0;
    const int left = COLS > WIDTH ? (COLS - WIDTH) / 2 : 0;
    WINDOW *frame = newwin(HEIGHT, WIDTH, top, left);
    if (frame == NULL) {
        endwin();
        return 1;
    }
    keypad(frame, TRUE);
    box(frame, 0, 0);
    mvwaddstr(frame, 2, 2, "Password:");
    wattron(frame, A_UNDERLINE);
    mvwhline(frame, 2, 12, ' ', FIELD);
    wmove(frame, 2, 12);
    wrefresh(frame);

    int length = 0;
    for (;;) {
        const int key = wgetch(frame);
        if (key == ERR || key == '\n' || key == '\r' || key == KEY_ENTER || key == 27) {
            break;
        }
        if ((key == KEY_BACKSPACE || key == 127 || key == '\b') && length > 0) {
            --length;
            mvwaddch(frame, 2, 12 + length, ' ');
            wmove(frame, 2, 12 + length);
        } else if (key >= ' ' && key < 127 && length < FIELD) {
            waddch(frame, '*');
            ++length;
        }
        wrefresh(frame);
    }
    endwin();
    return 0;
}
