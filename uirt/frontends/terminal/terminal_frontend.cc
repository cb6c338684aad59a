// The terminal front end: draws the core's panels with ncursesw and turns what the
// terminal sends into the run time's input events.
//
// Waiting: poll() on the terminal and on a self-pipe. Wake() (from any thread or a
// signal handler) and SIGWINCH write a byte into the pipe, so a wait never misses them.
// Keys are read with ncurses in no-delay mode after poll() says there is input; ncurses
// keeps bytes of an unfinished sequence, so its buffer is always emptied before waiting.
// Before each wait the terminal's modes are checked: whatever put echo back on (a shell
// whose stopped job comes back, say) is undone before a key is typed.

#include "terminal_frontend.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "terminal_keys.h"
#include "terminal_layout.h"
#include "terminal_terminfo.h"
#include "terminal_text.h"
#include "userint.h"

namespace uirt {
namespace terminal {

namespace {

// ---- State shared with signal handlers (one terminal front end per process) -----------

std::atomic<int> g_wakeFd{-1};        // write end of the self-pipe
std::atomic<bool> g_resized{false};   // SIGWINCH or SIGCONT arrived since the last resize
std::atomic<bool> g_continued{false}; // SIGCONT arrived: the terminal must be taken again

// What the fatal-signal handler writes to put the terminal back: the modes saved before
// ncurses changed them, and the escape sequences that end ncurses' screen.
int g_restoreInputFd = -1;
int g_restoreOutputFd = -1;
struct termios g_savedModes;
char g_resetSequence[512];
size_t g_resetLength = 0;

void PokePipe() {
    int saved = errno;
    int fd = g_wakeFd.load();
    if (fd >= 0) {
        char byte = 1;
        if (write(fd, &byte, 1) < 0) {
            // The pipe is full: a wakeup is pending already.
        }
    }
    errno = saved;
}

void OnWindowChange(int) {
    g_resized.store(true);
    PokePipe();
}

// Back from a stop that ncurses did not see (SIGSTOP): the shell has put its own modes on
// the terminal meanwhile, and the window may have changed too.
void OnContinue(int) {
    g_continued.store(true);
    g_resized.store(true);
    PokePipe();
}

// Puts the terminal back as it was and dies of the signal (the handler was reset to the
// default on entry, SA_RESETHAND). Uses only async-signal-safe calls.
void OnFatalSignal(int signalNumber) {
    if (g_restoreInputFd >= 0) tcsetattr(g_restoreInputFd, TCSANOW, &g_savedModes);
    if (g_restoreOutputFd >= 0 && g_resetLength > 0) {
        if (write(g_restoreOutputFd, g_resetSequence, g_resetLength) < 0) {
            // Nothing more can be done for the terminal.
        }
    }
    raise(signalNumber);
}

// The signals whose default action ends the process, and the real-time ones, which are
// no constants. INT, TERM and HUP normally have the core's handlers, which stay.
constexpr int kFatalSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,
                                 SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,   SIGSTKFLT,
                                 SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSYS,  SIGVTALRM, SIGPROF};

bool EndsTheProcess(int signalNumber) {
    return std::find(std::begin(kFatalSignals), std::end(kFatalSignals), signalNumber) != std::end(kFatalSignals) ||
           (signalNumber >= SIGRTMIN && signalNumber <= SIGRTMAX);
}

// Appends a terminfo string without its padding marks ($<...>), which only tputs reads.
void AppendCapability(std::string &out, const char *name) {
    const char *value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char *>(-1)) return;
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

bool LocaleIsUtf8() {
    const char *codeset = nl_langinfo(CODESET);
    return codeset != nullptr &&
           (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Clicks on the same cell within this time make a double click.
constexpr std::chrono::milliseconds kDoubleClickTime{400};
// How long a lone Escape waits for the rest of a key sequence.
constexpr int kEscapeDelayMs = 25;

// What one wait for the terminal brought.
struct RawInput {
    enum Kind { Key, Mouse, Woken, Resized, Closed, TimedOut } kind = Closed;
    KeyInput key;
    MEVENT mouse{};
};

// A message box: where it goes and what it shows.
struct PopupBox {
    CellRect area;
    CellRect okButton;
    std::vector<Glyph> title;
    std::vector<std::vector<Glyph>> lines;
    std::vector<Glyph> ok;
};

// One cell of a string field: a glyph's first cell, or 0 in the rest of a wide glyph.
struct FieldCell {
    wchar_t character = L' ';
    int width = 1;
    attr_t attributes = A_NORMAL;
    bool operator==(const FieldCell &) const = default;
};

// A string control as last drawn, for mapping clicks onto characters, placing the caret
// and drawing only the cells that a key changed.
struct DrawnField {
    size_t panelIndex = 0;
    size_t controlIndex = 0;
    std::vector<Glyph> glyphs;
    FieldWindow window;
    int textLength = 0;
    int row = 0, col = 0, cols = 0;
    bool focused = false;
    std::vector<FieldCell> cells;
};

class TerminalFrontEnd final : public FrontEnd {
  public:
    TerminalFrontEnd() = default;
    ~TerminalFrontEnd() override { Shutdown(); }
    TerminalFrontEnd(const TerminalFrontEnd &) = delete;
    TerminalFrontEnd &operator=(const TerminalFrontEnd &) = delete;

    bool Start(const TerminalOptions &options, std::string *error);
    bool EnsureScreen();

    const char *Name() const override { return "terminal"; }
    void Present() override;
    WaitResult NextInput(InputEvent &event, const Deadline &deadline) override;
    void Popup(std::string_view title, std::string_view message) override;
    void Beep() override;
    void Wake() override;
    void Shutdown() override;

  private:
    RawInput ReadRaw(const Deadline &deadline = {});
    void DrainPipe();
    bool ModesLost() const;
    void Reenter();
    void ApplyResize();
    bool MapClick(const MEVENT &mouse, InputEvent &event);

    ScreenPlan PlanForScreen() const;
    void DrawScreen();
    void PlaceCursor();
    void DrawTooSmall();
    void DrawPanel(const PanelView &panel, const PanelPlace &place);
    // changesOnly: the screen still shows the control as last drawn, at the same place.
    void DrawControl(size_t panelIndex, size_t controlIndex, bool panelActive, bool changesOnly);
    PopupBox PlanPopup(std::string_view title, std::string_view message) const;
    void DrawPopupBox(const PopupBox &box);
    void DrawBorder(const CellRect &rect, attr_t attributes);
    void Put(int row, int col, const std::vector<Glyph> &glyphs, attr_t attributes, int maxCells);
    void PutGlyph(int row, int col, const Glyph &glyph, attr_t attributes);
    void Fill(int row, int col, int cells, attr_t attributes);

    std::atomic<bool> running_{false};  // started, not yet shut down; Beep reads it anywhere
    SCREEN *screen_ = nullptr;   // set up at the first drawing or wait
    bool screenFailed_ = false;
    std::string terminalType_;   // empty: $TERM
    FILE *input_ = nullptr;
    FILE *output_ = nullptr;
    bool ownStreams_ = false;
    int inputFd_ = 0;
    int outputFd_ = 1;
    int pipeRead_ = -1;
    int pipeWrite_ = -1;
    std::string previousLocale_;
    struct sigaction previousWinch_ {};
    struct sigaction previousContinue_ {};
    struct sigaction previousFatal_[NSIG] {};  // by signal number
    bool fatalInstalled_[NSIG] = {};
    std::string bell_ = "\a";
    struct termios programModes_ {};  // the terminal's modes while the screen is ours
    // False while our modes cannot be put back (a process group that has lost the
    // terminal): the check before each wait rests until the next SIGCONT.
    bool checkModes_ = true;
    // The size the terminal last reported, and whether a screen that size can be drawn.
    int reportedRows_ = 0;
    int reportedCols_ = 0;
    bool sizeUsable_ = true;

    Cp949Decoder decoder_;
    std::atomic<bool> wakeRequested_{false};
    bool pendingInterrupt_ = false;  // a wakeup that arrived during a popup
    bool dirty_ = true;              // the screen must be drawn whatever the generation
    uint64_t drawnGeneration_ = 0;

    // What the screen shows now.
    std::vector<PanelView> panels_;
    ScreenPlan plan_;
    std::vector<DrawnField> fields_;
    // The next snapshot and the controls it changed, kept so that a key allocates nothing.
    std::vector<PanelView> snapshot_;
    std::vector<std::pair<size_t, size_t>> changed_;
    CellRect okButton_;
    CellRect clip_;  // while a popup is drawn: its box, which no wide glyph may straddle

    // The last left press, for telling double clicks.
    bool havePress_ = false;
    std::chrono::steady_clock::time_point pressTime_;
    int pressRow_ = -1, pressCol_ = -1;
};

bool TerminalFrontEnd::Start(const TerminalOptions &options, std::string *error) {
    inputFd_ = options.inputFd;
    outputFd_ = options.outputFd;
    if (!isatty(inputFd_) || !isatty(outputFd_)) {
        *error = "standard input and output are not both terminals";
        return false;
    }
    if (g_wakeFd.load() >= 0) {
        *error = "a terminal front end is running already";
        return false;
    }

    // Wide characters and their widths need a UTF-8 character type; the terminal's own
    // locale first, else C.UTF-8.
    const char *currentLocale = std::setlocale(LC_CTYPE, nullptr);
    previousLocale_ = currentLocale != nullptr ? currentLocale : "C";
    if (std::setlocale(LC_CTYPE, "") == nullptr || !LocaleIsUtf8()) {
        if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr || !LocaleIsUtf8()) {
            std::setlocale(LC_CTYPE, previousLocale_.c_str());
            *error = "no UTF-8 locale is available for the terminal";
            return false;
        }
    }

    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        *error = std::string("cannot create the wakeup pipe: ") + std::strerror(errno);
        goto restore_locale;
    }
    pipeRead_ = fds[0];
    pipeWrite_ = fds[1];

    if (inputFd_ == 0 && outputFd_ == 1) {
        input_ = stdin;
        output_ = stdout;
        std::fflush(stdout);
    } else {
        int in = dup(inputFd_);
        int out = dup(outputFd_);
        input_ = in >= 0 ? fdopen(in, "r") : nullptr;
        output_ = out >= 0 ? fdopen(out, "w") : nullptr;
        ownStreams_ = true;
        if (input_ == nullptr || output_ == nullptr) {
            if (input_ != nullptr) std::fclose(input_); else if (in >= 0) close(in);
            if (output_ != nullptr) std::fclose(output_); else if (out >= 0) close(out);
            input_ = output_ = nullptr;
            *error = "cannot open the terminal's streams";
            goto close_pipe;
        }
    }

    // Our SIGWINCH handler goes in first, so that ncurses keeps its own out of the way.
    {
        struct sigaction action {};
        action.sa_handler = OnWindowChange;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGWINCH, &action, &previousWinch_);
    }

    if (!CheckTerminalType(options.terminalType, outputFd_, error)) goto restore_winch;
    if (options.terminalType != nullptr) terminalType_ = options.terminalType;
    running_ = true;
    g_wakeFd.store(pipeWrite_);
    return true;

restore_winch:
    sigaction(SIGWINCH, &previousWinch_, nullptr);
    if (ownStreams_) {
        std::fclose(input_);
        std::fclose(output_);
    }
    input_ = output_ = nullptr;
close_pipe:
    close(pipeRead_);
    close(pipeWrite_);
    pipeRead_ = pipeWrite_ = -1;
restore_locale:
    std::setlocale(LC_CTYPE, previousLocale_.c_str());
    return false;
}

// Takes the terminal over: the first drawing or wait does it, so that a program that ends
// before it shows anything (a bad resource, say) leaves its message on the normal screen.
bool TerminalFrontEnd::EnsureScreen() {
    if (screen_ != nullptr) return true;
    if (!running_ || screenFailed_) return false;
    screenFailed_ = true;
    if (tcgetattr(inputFd_, &g_savedModes) != 0) return false;
    screen_ = newterm(terminalType_.empty() ? nullptr : terminalType_.c_str(), output_, input_);
    if (screen_ == nullptr) return false;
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
    nonl();    // Enter arrives as CR, apart from Ctrl+J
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
    for (const ExtraKey &key : ExtraKeySequences()) {
        if (key_defined(key.sequence.c_str()) == 0) define_key(key.sequence.c_str(), key.code);
    }
    def_prog_mode();  // the modes above are what a refresh restores after a suspension (Ctrl+Z)
    checkModes_ = tcgetattr(inputFd_, &programModes_) == 0;

    std::string bell;
    AppendCapability(bell, "bel");
    if (!bell.empty()) bell_ = bell;
    std::string reset;
    AppendCapability(reset, "sgr0");
    if (has_mouse()) reset += "\x1b[?1006l\x1b[?1000l";
    AppendCapability(reset, "cnorm");
    AppendCapability(reset, "rmkx");
    AppendCapability(reset, "rmcup");
    g_resetLength = std::min(reset.size(), sizeof g_resetSequence);
    std::memcpy(g_resetSequence, reset.data(), g_resetLength);
    g_restoreInputFd = inputFd_;
    g_restoreOutputFd = outputFd_;
    // Nothing that ends the process may leave the terminal without echo; a handler of
    // someone else's (the core's, a sanitizer's) stays in place.
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        struct sigaction current {};
        if (!EndsTheProcess(signalNumber) || sigaction(signalNumber, nullptr, &current) != 0 ||
            current.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = OnFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        fatalInstalled_[signalNumber] = sigaction(signalNumber, &action, &previousFatal_[signalNumber]) == 0;
    }
    {
        struct sigaction action {};
        action.sa_handler = OnContinue;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGCONT, &action, &previousContinue_);
    }
    return true;
}

void TerminalFrontEnd::Shutdown() {
    if (!running_.exchange(false)) return;
    g_wakeFd.store(-1);
    if (screen_ != nullptr) {
        sigaction(SIGCONT, &previousContinue_, nullptr);
        g_continued.store(false);
        for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
            if (fatalInstalled_[signalNumber]) sigaction(signalNumber, &previousFatal_[signalNumber], nullptr);
            fatalInstalled_[signalNumber] = false;
        }
        curs_set(1);
        endwin();
        // endwin does nothing on a screen that was left and never drawn again.
        tcsetattr(inputFd_, TCSANOW, &g_savedModes);
        g_restoreInputFd = g_restoreOutputFd = -1;
        delscreen(screen_);
        screen_ = nullptr;
    }
    sigaction(SIGWINCH, &previousWinch_, nullptr);
    if (ownStreams_) {
        std::fclose(input_);
        std::fclose(output_);
    }
    input_ = output_ = nullptr;
    close(pipeRead_);
    close(pipeWrite_);
    pipeRead_ = pipeWrite_ = -1;
    std::setlocale(LC_CTYPE, previousLocale_.c_str());
}

void TerminalFrontEnd::Wake() {
    wakeRequested_.store(true);
    PokePipe();
}

void TerminalFrontEnd::Beep() {
    // Written straight to the terminal: callable from any thread, with nothing of ncurses'
    // state touched.
    if (!running_) return;
    if (write(outputFd_, bell_.data(), bell_.size()) < 0) {
        // A bell that cannot be written is not worth more than the attempt.
    }
}

// ---- Input -------------------------------------------------------------------------

void TerminalFrontEnd::DrainPipe() {
    char buffer[64];
    while (read(pipeRead_, buffer, sizeof buffer) > 0) {
    }
}

bool TerminalFrontEnd::ModesLost() const {
    struct termios now {};
    return tcgetattr(inputFd_, &now) == 0 &&
           (now.c_iflag != programModes_.c_iflag || now.c_oflag != programModes_.c_oflag ||
            now.c_lflag != programModes_.c_lflag);
}

// Leaves the screen and comes back at once, as ncurses does around Ctrl+Z: our modes, the
// alternate screen, the keypad and mouse modes are all sent again, whatever a shell or a
// program run meanwhile did to them. From the background this stops on SIGTTOU until fg.
void TerminalFrontEnd::Reenter() {
    endwin();
    doupdate();
    checkModes_ = !ModesLost();
}

void TerminalFrontEnd::ApplyResize() {
    if (!g_resized.exchange(false)) return;
    if (g_continued.exchange(false)) Reenter();
    struct winsize size {};
    if (ioctl(outputFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        reportedRows_ = size.ws_row;
        reportedCols_ = size.ws_col;
        // A size that cannot be drawn, or that ncurses refuses, gets the notice, drawn in
        // the part of the screen that can be.
        bool resized = resizeterm(std::min(reportedRows_, kMaxRows), std::min(reportedCols_, kMaxCols)) == OK;
        sizeUsable_ = resized && UsableSize(reportedRows_, reportedCols_);
    }
    // The terminal may have moved or dropped what it showed: paint everything again.
    clearok(curscr, TRUE);
    dirty_ = true;
}

RawInput TerminalFrontEnd::ReadRaw(const Deadline &deadline) {
    RawInput raw;
    // The terminal was reported readable: ncurses may read at once instead of asking again.
    bool readable = false;
    for (;;) {
        if (wakeRequested_.exchange(false)) {
            raw.kind = RawInput::Woken;
            return raw;
        }
        if (g_resized.load()) {
            raw.kind = RawInput::Resized;
            return raw;
        }
        wint_t value = 0;
        if (readable) nodelay(stdscr, FALSE);
        errno = 0;
        int kind = wget_wch(stdscr, &value);
        const bool interrupted = errno == EINTR;
        if (readable) nodelay(stdscr, TRUE);
        if (kind == KEY_CODE_YES) {
            int code = static_cast<int>(value);
            if (code == KEY_RESIZE) continue;  // resizes come through our own SIGWINCH handler
            if (code == KEY_MOUSE) {
                if (getmouse(&raw.mouse) != OK) continue;
                raw.kind = RawInput::Mouse;
                return raw;
            }
        }
        if (kind == KEY_CODE_YES || kind == OK) {
            CursesValue how = kind == OK ? CursesValue::Character : CursesValue::FunctionKey;
            ScreenKeySource screen;
            raw.kind = RawInput::Key;
            raw.key = DecodeKey({how, static_cast<int>(value)}, screen);
            return raw;
        }

        if (readable && !interrupted) {
            // Readable, yet nothing to read: the end of the input.
            int pending = 0;
            if (ioctl(inputFd_, FIONREAD, &pending) == 0 && pending == 0) {
                raw.kind = RawInput::Closed;
                return raw;
            }
            readable = false;
        }

        // ncurses holds nothing more: wait for the terminal or the pipe, with our modes on it.
        if (checkModes_ && ModesLost()) {
            g_continued.store(true);
            g_resized.store(true);
            continue;
        }
        struct pollfd fds[2] = {{inputFd_, POLLIN, 0}, {pipeRead_, POLLIN, 0}};
        int ready = poll(fds, 2, MillisecondsUntil(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            raw.kind = RawInput::Closed;
            return raw;
        }
        if (ready == 0) {
            raw.kind = RawInput::TimedOut;
            return raw;
        }
        if (fds[1].revents & POLLIN) DrainPipe();
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            raw.kind = RawInput::Closed;  // the terminal hung up: no key will ever come
            return raw;
        }
        readable = (fds[0].revents & POLLIN) != 0;
    }
}

bool TerminalFrontEnd::MapClick(const MEVENT &mouse, InputEvent &event) {
    bool left = (mouse.bstate & BUTTON1_PRESSED) != 0;
    bool right = (mouse.bstate & BUTTON3_PRESSED) != 0;
    if (!left && !right) return false;
    std::optional<Hit> hit = HitTest(panels_, plan_, mouse.y, mouse.x);
    if (!hit) {
        havePress_ = false;
        return false;
    }
    const PanelView &panel = panels_[hit->panelIndex];
    const ControlView &control = panel.controls[hit->controlIndex];
    event = InputEvent{};
    event.panel = panel.handle;
    event.control = control.id;
    if (right) {
        event.kind = InputKind::RightClick;
        havePress_ = false;
        return true;
    }
    event.kind = InputKind::LeftClick;
    if (control.style != CTRL_STRING) {
        havePress_ = false;  // a button takes each click as a press of its own
        return true;
    }
    auto now = std::chrono::steady_clock::now();
    bool doubleClick = havePress_ && pressRow_ == mouse.y && pressCol_ == mouse.x &&
                       now - pressTime_ <= kDoubleClickTime;
    havePress_ = !doubleClick;
    pressTime_ = now;
    pressRow_ = mouse.y;
    pressCol_ = mouse.x;
    if (doubleClick) {
        event.kind = InputKind::DoubleClick;
        return true;
    }
    for (const DrawnField &field : fields_) {
        if (field.panelIndex == hit->panelIndex && field.controlIndex == hit->controlIndex) {
            event.position = OffsetAtCell(field.glyphs, field.window, hit->cell, field.textLength);
        }
    }
    return true;
}

WaitResult TerminalFrontEnd::NextInput(InputEvent &event, const Deadline &deadline) {
    if (!EnsureScreen()) return WaitResult::Exhausted;
    if (pendingInterrupt_) {
        pendingInterrupt_ = false;
        return WaitResult::Interrupted;
    }
    for (;;) {
        RawInput raw = ReadRaw(deadline);
        switch (raw.kind) {
        case RawInput::Woken: return WaitResult::Interrupted;
        case RawInput::Closed: return WaitResult::Exhausted;
        case RawInput::TimedOut: return WaitResult::TimedOut;
        case RawInput::Resized:
            ApplyResize();
            Present();
            break;
        case RawInput::Key:
            // Nothing reaches a panel that is not on the screen.
            if (raw.key.accepted && plan_.fits) {
                event = InputEvent{};
                event.kind = InputKind::Key;
                event.keyCode = raw.key.keyCode;
                return WaitResult::Input;
            }
            RefuseKey(*this);
            break;
        case RawInput::Mouse:
            if (!plan_.fits) {
                RefuseKey(*this);
            } else if (MapClick(raw.mouse, event)) {
                return WaitResult::Input;
            }
            break;
        }
    }
}

// ---- Drawing -----------------------------------------------------------------------

void TerminalFrontEnd::Put(int row, int col, const std::vector<Glyph> &glyphs, attr_t attributes,
                           int maxCells) {
    int end = std::min(col + maxCells, COLS);
    for (const Glyph &glyph : glyphs) {
        if (col + glyph.width > end) break;
        PutGlyph(row, col, glyph, attributes);
        col += glyph.width;
    }
}

void TerminalFrontEnd::PutGlyph(int row, int col, const Glyph &glyph, attr_t attributes) {
    // A wide glyph that a popup box would cut in half shows as blanks beside the box.
    bool cut = glyph.width > 1 && clip_.cols > 0 && row >= clip_.row && row < clip_.row + clip_.rows &&
               col < clip_.col + clip_.cols && col + glyph.width > clip_.col &&
               !(col >= clip_.col && col + glyph.width <= clip_.col + clip_.cols);
    if (cut) {
        Fill(row, col, glyph.width, attributes);
        return;
    }
    wchar_t text[2] = {glyph.character, L'\0'};
    cchar_t cell;
    setcchar(&cell, text, attributes, 0, nullptr);
    mvwadd_wch(stdscr, row, col, &cell);
}

void TerminalFrontEnd::Fill(int row, int col, int cells, attr_t attributes) {
    wchar_t space[2] = {L' ', L'\0'};
    cchar_t cell;
    setcchar(&cell, space, attributes, 0, nullptr);
    for (int i = 0; i < cells && col + i < COLS; ++i) mvwadd_wch(stdscr, row, col + i, &cell);
}

void TerminalFrontEnd::Present() {
    if (!EnsureScreen()) return;
    ApplyResize();
    uint64_t generation = ModelGeneration();
    if (!dirty_ && generation == drawnGeneration_) return;
    // Read the generation before the snapshot: a change in between draws once more.
    drawnGeneration_ = generation;
    SnapshotPanels(snapshot_);
    if (!dirty_ && plan_.fits && SameLayout(snapshot_, panels_)) {
        // A key or click changes a field or two: draw those, ncurses sends the difference.
        changed_.clear();
        for (size_t p = 0; p < snapshot_.size(); ++p) {
            for (size_t c = 0; c < snapshot_[p].controls.size(); ++c) {
                if (StateChanged(snapshot_[p].controls[c], panels_[p].controls[c])) changed_.emplace_back(p, c);
            }
        }
        std::swap(panels_, snapshot_);
        for (const auto &[p, c] : changed_) DrawControl(p, c, panels_[p].active, true);
    } else {
        std::swap(panels_, snapshot_);
        DrawScreen();
    }
    dirty_ = false;
    PlaceCursor();
    wnoutrefresh(stdscr);
    // What the terminal did not get is drawn again, all of it, next time.
    if (doupdate() == ERR) dirty_ = true;
}

void TerminalFrontEnd::PlaceCursor() {
    for (const DrawnField &field : fields_) {
        if (field.focused && field.window.caretCell < field.cols) {
            curs_set(1);
            wmove(stdscr, field.row, field.col + field.window.caretCell);
            return;
        }
    }
    curs_set(0);
}

// A screen too large to draw holds no panel, like one too small.
ScreenPlan TerminalFrontEnd::PlanForScreen() const {
    if (sizeUsable_) return PlanScreen(panels_, decoder_, LINES, COLS);
    ScreenPlan none;
    none.fits = false;
    return none;
}

void TerminalFrontEnd::DrawScreen() {
    werase(stdscr);
    fields_.clear();
    plan_ = PlanForScreen();
    if (!plan_.fits) {
        DrawTooSmall();
        return;
    }
    for (size_t p = 0; p < panels_.size(); ++p) {
        DrawPanel(panels_[p], plan_.panels[p]);
        for (size_t c = 0; c < panels_[p].controls.size(); ++c) DrawControl(p, c, panels_[p].active, false);
    }
}

void TerminalFrontEnd::DrawTooSmall() {
    std::string text = sizeUsable_
                           ? "The terminal is too small for this panel: it needs " +
                                 std::to_string(plan_.neededCols) + " x " + std::to_string(plan_.neededRows) +
                                 " characters and has " + std::to_string(COLS) + " x " + std::to_string(LINES) +
                                 ".\nEnlarge the window."
                           : "The terminal is too large to draw: it has " + std::to_string(reportedCols_) + " x " +
                                 std::to_string(reportedRows_) + " characters, and at most " +
                                 std::to_string(kMaxCols) + " x " + std::to_string(kMaxRows) +
                                 " can be drawn.\nMake the window smaller.";
    std::vector<std::vector<Glyph>> lines = WrapLines(decoder_, text, COLS);
    // The middle of a terminal that large may be far out of sight; its top is not.
    int row = sizeUsable_ ? std::max(0, (LINES - static_cast<int>(lines.size())) / 2) : 0;
    for (const std::vector<Glyph> &line : lines) {
        if (row >= LINES) break;
        Put(row++, std::max(0, (COLS - CellWidth(line)) / 2), line, A_BOLD, COLS);
    }
}

void TerminalFrontEnd::DrawPanel(const PanelView &panel, const PanelPlace &place) {
    const CellRect &f = place.frame;
    attr_t frameAttributes = panel.active ? A_BOLD : A_NORMAL;
    DrawBorder(f, frameAttributes);

    std::vector<Glyph> title = FitCells(decoder_.DecodeLabel(panel.title), f.cols - 4);
    if (!title.empty()) {
        int width = CellWidth(title);
        int col = f.col + (f.cols - width) / 2;
        Fill(f.row, col - 1, 1, frameAttributes);
        Put(f.row, col, title, frameAttributes, width);
        Fill(f.row, col + width, 1, frameAttributes);
    }
}

void TerminalFrontEnd::DrawControl(size_t panelIndex, size_t controlIndex, bool panelActive,
                                   bool changesOnly) {
    const ControlView &control = panels_[panelIndex].controls[controlIndex];
    if (!control.visible) return;
    const PanelPlace &place = plan_.panels[panelIndex];
    const ControlPlace &cp = place.controls[controlIndex];
    // Nothing spills over the panel's border.
    int insideEnd = place.frame.col + place.frame.cols - 1;
    int cols = std::max(0, std::min(cp.area.cols, insideEnd - cp.area.col));
    bool focused = control.focused && panelActive;

    if (control.style == CTRL_TEXT_MSG) {
        Put(cp.area.row, cp.area.col, decoder_.DecodeLabel(control.label), A_NORMAL, cols);
        return;
    }
    if (control.style == CTRL_COMMAND_BUTTON) {
        const std::vector<Glyph> &label = decoder_.DecodeLabel(control.label);
        attr_t attributes = focused ? (A_REVERSE | A_BOLD) : A_BOLD;
        int width = CellWidth(label);
        if (cols >= width + 2) {
            Fill(cp.area.row, cp.area.col, cols, attributes);
            Put(cp.area.row, cp.area.col, decoder_.DecodeLabel("["), attributes, 1);
            Put(cp.area.row, cp.area.col + cols - 1, decoder_.DecodeLabel("]"), attributes, 1);
            Put(cp.area.row, cp.area.col + (cols - width) / 2, label, attributes, width);
        } else {
            Put(cp.area.row, cp.area.col, label, attributes, cols);
        }
        return;
    }
    if (control.style != CTRL_STRING) {
        Put(cp.area.row, cp.area.col, decoder_.DecodeLabel(control.label), A_NORMAL, cols);
        return;
    }

    if (cp.label.cols > 0 && !changesOnly) {
        int labelEnd = std::min(cp.label.col + cp.label.cols, insideEnd);
        Put(cp.label.row, cp.label.col, decoder_.DecodeLabel(control.label), A_NORMAL,
            std::max(0, labelEnd - cp.label.col));
    }
    DrawnField field;
    field.panelIndex = panelIndex;
    field.controlIndex = controlIndex;
    field.glyphs = decoder_.Decode(control.text);
    field.textLength = static_cast<int>(control.text.size());
    int selectionEnd = control.selectionStart + control.selectionLength;
    int caret = control.selectionLength > 0 ? selectionEnd : control.selectionStart;
    field.window = ViewField(field.glyphs, caret, cols);
    field.row = cp.area.row;
    field.col = cp.area.col;
    field.cols = cols;
    field.focused = focused;

    attr_t fieldAttributes = focused ? A_REVERSE : A_UNDERLINE;
    field.cells.assign(static_cast<size_t>(cols), FieldCell{L' ', 1, fieldAttributes});
    int cell = 0;
    for (int i = field.window.firstGlyph; i < field.window.firstGlyph + field.window.glyphCount; ++i) {
        const Glyph &glyph = field.glyphs[i];
        bool selected = focused && glyph.offset >= control.selectionStart && glyph.offset < selectionEnd;
        attr_t attributes = selected ? (A_UNDERLINE | A_BOLD) : fieldAttributes;
        for (int part = 0; part < glyph.width && cell + part < cols; ++part) {
            field.cells[static_cast<size_t>(cell + part)] =
                part == 0 ? FieldCell{glyph.character, glyph.width, attributes} : FieldCell{0, 0, attributes};
        }
        cell += glyph.width;
    }

    DrawnField *drawn = nullptr;
    for (DrawnField &candidate : fields_) {
        if (candidate.panelIndex == panelIndex && candidate.controlIndex == controlIndex) drawn = &candidate;
    }
    // A key changes a cell or two: writing only those keeps what ncurses compares small.
    bool samePlace = changesOnly && drawn != nullptr && drawn->row == field.row && drawn->col == field.col &&
                     drawn->cells.size() == field.cells.size();
    for (int i = 0; i < cols; ++i) {
        const FieldCell &shown = field.cells[static_cast<size_t>(i)];
        if (shown.character == 0 || (samePlace && shown == drawn->cells[static_cast<size_t>(i)])) continue;
        if (shown.character == L' ') {
            Fill(field.row, field.col + i, 1, shown.attributes);
        } else {
            Glyph glyph;
            glyph.character = shown.character;
            glyph.width = shown.width;
            PutGlyph(field.row, field.col + i, glyph, shown.attributes);
        }
    }
    if (drawn != nullptr) {
        *drawn = std::move(field);
    } else {
        fields_.push_back(std::move(field));
    }
}

PopupBox TerminalFrontEnd::PlanPopup(std::string_view title, std::string_view message) const {
    PopupBox box;
    box.title = decoder_.Decode(title);
    box.ok = decoder_.Decode("[ OK ]");
    int maxText = std::max(1, std::min(60, COLS - 6));
    box.lines = WrapLines(decoder_, message, maxText);
    // Border, blank, the message, blank, OK, border; lines that do not fit the screen go.
    box.lines.resize(std::max(0, std::min(static_cast<int>(box.lines.size()), LINES - 5)));
    int textCols = std::max(CellWidth(box.ok), CellWidth(box.title) + 2);
    for (const std::vector<Glyph> &line : box.lines) textCols = std::max(textCols, CellWidth(line));
    box.area.cols = std::min(textCols + 6, COLS);
    box.area.rows = static_cast<int>(box.lines.size()) + 5;

    // Centred over the active panel when it is on the screen, else over the screen.
    CellRect anchor{0, 0, LINES, COLS};
    if (plan_.fits) {
        for (size_t p = 0; p < panels_.size(); ++p) {
            if (panels_[p].active) anchor = plan_.panels[p].frame;
        }
    }
    box.area.row = std::clamp(anchor.row + (anchor.rows - box.area.rows) / 2, 0,
                              std::max(0, LINES - box.area.rows));
    box.area.col = std::clamp(anchor.col + (anchor.cols - box.area.cols) / 2, 0,
                              std::max(0, COLS - box.area.cols));
    int okWidth = CellWidth(box.ok);
    box.okButton = {box.area.row + box.area.rows - 2,
                    box.area.col + std::max(1, (box.area.cols - okWidth) / 2), 1, okWidth};
    return box;
}

void TerminalFrontEnd::DrawBorder(const CellRect &r, attr_t attributes) {
    wattr_set(stdscr, attributes, 0, nullptr);
    mvwaddch(stdscr, r.row, r.col, ACS_ULCORNER);
    mvwhline(stdscr, r.row, r.col + 1, ACS_HLINE, r.cols - 2);
    mvwaddch(stdscr, r.row, r.col + r.cols - 1, ACS_URCORNER);
    mvwvline(stdscr, r.row + 1, r.col, ACS_VLINE, r.rows - 2);
    mvwvline(stdscr, r.row + 1, r.col + r.cols - 1, ACS_VLINE, r.rows - 2);
    mvwaddch(stdscr, r.row + r.rows - 1, r.col, ACS_LLCORNER);
    mvwhline(stdscr, r.row + r.rows - 1, r.col + 1, ACS_HLINE, r.cols - 2);
    mvwaddch(stdscr, r.row + r.rows - 1, r.col + r.cols - 1, ACS_LRCORNER);
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
}

void TerminalFrontEnd::DrawPopupBox(const PopupBox &box) {
    const CellRect &a = box.area;
    for (int r = a.row; r < a.row + a.rows && r < LINES; ++r) Fill(r, a.col, a.cols, A_NORMAL);
    DrawBorder(a, A_BOLD);
    std::vector<Glyph> title = FitCells(box.title, a.cols - 4);
    int titleWidth = CellWidth(title);
    if (titleWidth > 0) {
        int col = a.col + (a.cols - titleWidth) / 2;
        Fill(a.row, col - 1, titleWidth + 2, A_BOLD);
        Put(a.row, col, title, A_BOLD, titleWidth);
    }
    for (size_t i = 0; i < box.lines.size(); ++i) {
        int width = std::min(CellWidth(box.lines[i]), a.cols - 2);
        Put(a.row + 2 + static_cast<int>(i), a.col + std::max(1, (a.cols - width) / 2), box.lines[i],
            A_NORMAL, a.cols - 2);
    }
    Put(box.okButton.row, box.okButton.col, box.ok, A_REVERSE | A_BOLD,
        std::min(box.okButton.cols, a.cols - 2));
}

void TerminalFrontEnd::Popup(std::string_view title, std::string_view message) {
    if (!EnsureScreen()) return;
    bool done = PopupShouldEnd();
    while (!done) {
        ApplyResize();
        panels_ = SnapshotPanels();
        plan_ = PlanForScreen();
        PopupBox box = PlanPopup(title, message);
        // The panel shows around the box; nothing of a too-small notice does.
        clip_ = box.area;
        if (plan_.fits) {
            DrawScreen();
        } else {
            werase(stdscr);
        }
        clip_ = CellRect{};
        DrawPopupBox(box);
        okButton_ = box.okButton;
        curs_set(0);
        wnoutrefresh(stdscr);
        doupdate();

        RawInput raw = ReadRaw();
        switch (raw.kind) {
        case RawInput::Woken:
            pendingInterrupt_ = true;  // the main loop may have been asked something too
            done = PopupShouldEnd();
            break;
        case RawInput::Closed: done = true; break;
        case RawInput::Resized:
        case RawInput::TimedOut: break;  // drawn again at the top of the loop
        case RawInput::Key:
            if (raw.key.accepted && (raw.key.keyCode == VAL_ENTER_VKEY || raw.key.keyCode == VAL_ESC_VKEY ||
                                     raw.key.keyCode == ' ')) {
                done = true;
            } else {
                RefuseKey(*this);
            }
            break;
        case RawInput::Mouse:
            if ((raw.mouse.bstate & BUTTON1_PRESSED) != 0 && okButton_.Contains(raw.mouse.y, raw.mouse.x)) {
                done = true;
            }
            break;
        }
    }
    dirty_ = true;  // the box goes away at the next Present
}

}  // namespace

FrontEnd *CreateTerminalFrontEndOn(const TerminalOptions &options, std::string *error) {
    std::string ignored;
    std::string *why = error != nullptr ? error : &ignored;
    auto *frontEnd = new TerminalFrontEnd();
    if (!frontEnd->Start(options, why)) {
        delete frontEnd;
        return nullptr;
    }
    return frontEnd;
}

}  // namespace terminal

FrontEnd *CreateTerminalFrontEnd(std::string *error) {
    return terminal::CreateTerminalFrontEndOn(terminal::TerminalOptions{}, error);
}

}  // namespace uirt
