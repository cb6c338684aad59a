// The terminal session: taking the terminal over at the first drawing or wait, giving it
// back at the end, and keeping it ours meanwhile. Before each wait the input reader asks
// whether the terminal's modes are still ours (a shell whose stopped job comes back may
// have put echo back on); taking the terminal again, and following a new window size,
// happen here. Bracketed paste is on while the terminal is ours, off whenever it is given
// back: at the end, for Ctrl+Z and at a crash (terminal_signals.cc).

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "terminal_frontend_impl.h"
#include "terminal_guard.h"
#include "terminal_terminfo.h"

namespace uirt::terminal {

namespace {

// Appends a terminfo string without its padding marks ($<...>), which only tputs reads.
void AppendCapability(std::string &out, const char *name) {
    const char *value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char *>(-1))
        return;
    for (const char *p = value; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char *end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        out.push_back(*p);
    }
}

}  // namespace

// Takes the terminal over: the first drawing or wait does it, so that a program that ends
// before it shows anything (a bad resource, say) leaves its message on the normal screen.
bool TerminalFrontEnd::EnsureScreen() {
    if (screen_ != nullptr)
        return true;
    if (!running_ || screenFailed_)
        return false;
    screenFailed_ = true;
    // What is typed from now on is for the panel.
    core::StopDroppingInput(inputFd_);
    if (tcgetattr(inputFd_, &savedModes_) != 0)
        return false;
    screen_ = newterm(terminalType_.empty() ? nullptr : terminalType_.c_str(), output_, input_);
    if (screen_ == nullptr)
        return false;
    screenFailed_ = false;
    set_term(screen_);
    reportedRows_ = LINES;
    reportedCols_ = COLS;
    // newterm has read the size. Start refused one that cannot be drawn; one reached since
    // is handled like a resize to it.
    g_resized.store(!UsableSize(LINES, COLS));
    // Until the screen has been left once, ncurses flushes its output at every cursor
    // movement (a screen in 25 writes, a key's echo in two). Leaving it at once, before
    // anything is drawn, ends that; the first refresh comes back to it.
    endwin();

    cbreak();  // Ctrl+C and the other signal keys keep their meaning
    noecho();
    nonl();  // Enter arrives as CR, apart from Ctrl+J
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    // ncurses would look for typed keys before each line it redraws and flush its output
    // there; drawing the whole screen in one write is quicker.
    typeahead(-1);
    set_escdelay(kEscapeDelayMs);
    curs_set(0);
    mousemask(BUTTON1_PRESSED | BUTTON3_PRESSED, nullptr);
    mouseinterval(0);  // presses come at once; double clicks are told apart here
    def_prog_mode();   // the modes above are what a refresh restores after a suspension (Ctrl+Z)
    // The key lines in the user's language, once: no drawing translates anything.
    panelKeys_ = TranslateKeyLine(kPanelKeys);
    popupKeys_ = TranslateKeyLine(kPopupKeys);
    checkModes_ = tcgetattr(inputFd_, &programModes_) == 0;

    std::string bell;
    AppendCapability(bell, "bel");
    if (!bell.empty())
        bell_ = bell;
    std::string reset;
    AppendCapability(reset, "sgr0");
    if (has_mouse())
        reset += "\x1b[?1006l\x1b[?1000l";
    reset += kPasteModeOff;
    AppendCapability(reset, "cnorm");
    AppendCapability(reset, "rmkx");
    AppendCapability(reset, "rmcup");
    CatchStopsAndCrashes(reset);
    SendPasteMode(true);
    return true;
}

// The extra sequences join ncurses' table of the terminal's keys at the first read, after
// the first drawing: building them and looking each up costs as much as a third of the
// drawing, and what the user types before that waits in the terminal, to be decoded with
// them. keypad() stays with the screen: it also puts the terminal's keypad in the mode that
// the drawn screen sends.
void TerminalFrontEnd::PrepareKeys() {
    if (keysReady_)
        return;
    keysReady_ = true;
    for (const ExtraKey &key : ExtraKeySequences()) {
        if (key_defined(key.sequence.c_str()) == 0)
            define_key(key.sequence.c_str(), key.code);
    }
}

void TerminalFrontEnd::SendPasteMode(bool on) {
    const std::string_view mode = on ? kPasteModeOn : kPasteModeOff;
    if (write(outputFd_, mode.data(), mode.size()) < 0) {
        // A terminal that cannot be written to sends no paste either.
    }
}

void TerminalFrontEnd::LeaveScreen() {
    if (screen_ == nullptr)
        return;
    SendPasteMode(false);
    ReleaseStopsAndCrashes();
    curs_set(1);
    endwin();
    // endwin does nothing on a screen that was left and never drawn again.
    tcsetattr(inputFd_, TCSANOW, &savedModes_);
    delscreen(screen_);
    screen_ = nullptr;
    keysReady_ = false;
}

bool TerminalFrontEnd::ModesLost() const {
    struct termios now {};
    return tcgetattr(inputFd_, &now) == 0 &&
           (now.c_iflag != programModes_.c_iflag || now.c_oflag != programModes_.c_oflag ||
            now.c_lflag != programModes_.c_lflag);
}

// Leaves the screen and comes back at once, as ncurses does around Ctrl+Z: our modes, the
// alternate screen, the keypad, mouse and paste modes are all sent again, whatever a shell
// or a program run meanwhile did to them. From the background this stops on SIGTTOU until fg.
void TerminalFrontEnd::Reenter() {
    endwin();
    doupdate();
    SendPasteMode(true);
    checkModes_ = !ModesLost();
}

void TerminalFrontEnd::ApplyResize() {
    if (!g_resized.exchange(false))
        return;
    if (g_continued.exchange(false))
        Reenter();
    struct winsize size {};
    if (ioctl(outputFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        reportedRows_ = size.ws_row;
        reportedCols_ = size.ws_col;
        // A size that cannot be drawn, or that ncurses refuses, gets the notice, drawn in
        // the part of the screen that can be.
        bool resized =
            resizeterm(std::min(reportedRows_, kMaxRows), std::min(reportedCols_, kMaxCols)) == OK;
        sizeUsable_ = resized && UsableSize(reportedRows_, reportedCols_);
    }
    // The terminal may have moved or dropped what it showed: paint everything again.
    clearok(curscr, TRUE);
    dirty_ = true;
}

}  // namespace uirt::terminal
