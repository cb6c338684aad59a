// The terminal front end's class, shared by the files that implement it: the life cycle
// (terminal_frontend.cc), the signal handlers (terminal_signals.cc), taking the terminal
// over and giving it back (terminal_session.cc), reading input (terminal_input.cc),
// drawing (terminal_draw.cc) and the popup (terminal_popup.cc). Only those files include it.
#pragma once

#include <signal.h>
#include <termios.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "frontend.h"
#include "terminal_frontend.h"
#include "terminal_input.h"
#include "terminal_keyline.h"
#include "terminal_keys.h"
#include "terminal_layout.h"
#include "terminal_text.h"

namespace uirt::terminal {

// What one wait for the terminal brought.
struct RawInput {
    enum Kind { Key, Mouse, Paste, Woken, Resized, Closed, TimedOut } kind = Closed;
    KeyInput key;
    MEVENT mouse{};
    size_t pasteLength = 0;  // Paste: the bytes that begin the front end's paste buffer
};

// The longest paste the front end takes, far longer than a password or a line typed into
// a field; a longer one is refused whole.
inline constexpr size_t kPasteCapacity = 4096;

// Bracketed paste on and off, as xterm has it: while it is on, the terminal sends a paste
// between two marks instead of as typed keys.
inline constexpr char kPasteModeOn[] = "\x1b[?2004h";
inline constexpr char kPasteModeOff[] = "\x1b[?2004l";

// A message box: where it goes and what it shows.
struct PopupBox {
    CellRect area;
    CellRect okButton;
    std::vector<Glyph> title;
    std::vector<std::vector<Glyph>> lines;
    std::vector<Glyph> ok;
    int gap = 1;  // the blank rows above and below the message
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
    bool selection = false;  // focused with a selection, which hides the caret
    std::vector<FieldCell> cells;
    CellRect hint;  // where its hint is drawn near it; cols 0: nowhere
};

class TerminalFrontEnd final : public FrontEnd {
  public:
    TerminalFrontEnd() = default;
    ~TerminalFrontEnd() override { Shutdown(); }
    TerminalFrontEnd(const TerminalFrontEnd &) = delete;
    TerminalFrontEnd &operator=(const TerminalFrontEnd &) = delete;

    bool Start(const TerminalOptions &options, std::string *error);
    bool EnsureScreen();

    bool FacesUser() const override { return true; }
    void Present() override;
    WaitResult NextInput(InputEvent &event, const Deadline &deadline) override;
    // The box shows no icon: its title tells its kind.
    bool OpenPopup(std::string_view title, std::string_view message, int) override;
    WaitResult NextPopupInput(InputEvent &event) override;
    void ClosePopup() override;
    void DropInput() override;
    void Beep() override;
    void Wake() override;
    void Shutdown() override;

  private:
    // Signals (terminal_signals.cc).
    void CatchWindowChanges();
    void ReleaseWindowChanges();
    // While the screen is ours: SIGCONT, and every signal that would end the process with
    // the terminal left as ncurses set it. reset is what puts the terminal back.
    void CatchStopsAndCrashes(const std::string &reset);
    void ReleaseStopsAndCrashes();

    // The session (terminal_session.cc).
    void LeaveScreen();
    // Adds the extra key sequences to ncurses' decoding, once: before the first read.
    void PrepareKeys();
    // Writes kPasteModeOn or kPasteModeOff to the terminal.
    void SendPasteMode(bool on);
    bool ModesLost() const;
    void Reenter();
    void ApplyResize();

    // Input (terminal_input.cc).
    RawInput ReadRaw(const Deadline &deadline = {});
    void DrainPipe();
    bool MapClick(const MEVENT &mouse, InputEvent &event);
    // Wipes the paste buffer's first length bytes: a paste that is not handed on.
    void DropPaste(size_t length);

    // Drawing (terminal_draw.cc).
    ScreenPlan PlanForScreen() const;
    // Follows the text a scrolled panel is to show beside its focus, from the last snapshot
    // drawn to the next.
    void FollowNotice();
    void DrawScreen();
    void PlaceCursor();
    void DrawTooSmall();
    void DrawPanel(const PanelView &panel, const PanelPlace &place);
    // changesOnly: the screen still shows the control as last drawn, at the same place.
    void DrawControl(size_t panelIndex, size_t controlIndex, bool panelActive, bool changesOnly);
    // The hint (code page 949) in a free spot next to a field; the spot, cols 0 when none.
    CellRect DrawHint(size_t panelIndex, const CellRect &fieldArea, int fieldCols,
                      const std::string &hint);
    // The focused field's hint that found no spot next to it, for the key line.
    const std::string &KeyLineHint() const;
    void DrawBorder(const CellRect &rect, attr_t attributes);
    // Marks the view's edges beyond which more of a scrolled panel lies.
    void DrawScrollMarks();
    // The bottom row: a hint that found no spot near its field (code page 949), else the keys.
    void DrawKeyLine(const std::vector<KeyLineGlyphs> &keys, const std::string &hint);
    void Put(int row, int col, const std::vector<Glyph> &glyphs, attr_t attributes, int maxCells);
    void PutGlyph(int row, int col, const Glyph &glyph, attr_t attributes);
    void Fill(int row, int col, int cells, attr_t attributes);

    // The popup (terminal_popup.cc).
    PopupBox PlanPopup(std::string_view title, std::string_view message) const;
    void DrawPopupBox(const PopupBox &box);
    // Draws the screen with the open popup over it.
    void DrawPopup();

    std::atomic<bool> running_{false};  // started, not yet shut down; Beep reads it anywhere
    SCREEN *screen_ = nullptr;          // set up at the first drawing or wait
    bool screenFailed_ = false;
    bool keysReady_ = false;    // PrepareKeys has run on screen_
    std::string terminalType_;  // empty: $TERM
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
    struct sigaction previousStop_ {};
    bool stopInstalled_ = false;
    struct sigaction previousFatal_[NSIG] {};  // by signal number
    bool fatalInstalled_[NSIG] = {};
    std::string bell_ = "\a";
    struct termios savedModes_ {};    // the terminal's modes before ncurses changed them
    struct termios programModes_ {};  // the terminal's modes while the screen is ours
    // False while our modes cannot be put back (a process group that has lost the
    // terminal): the check before each wait rests until the next SIGCONT.
    bool checkModes_ = true;
    // The size the terminal last reported, and whether a screen that size can be drawn.
    int reportedRows_ = 0;
    int reportedCols_ = 0;
    bool sizeUsable_ = true;

    Cp949Decoder decoder_;
    TerminalCharset charset_;
    // The key lines of the panels and of a message box in the user's language, translated
    // when the screen is taken.
    std::vector<KeyLineGlyphs> panelKeys_;
    std::vector<KeyLineGlyphs> popupKeys_;
    std::atomic<bool> wakeRequested_{false};
    bool pendingInterrupt_ = false;  // a wakeup that arrived during a popup
    bool dirty_ = true;              // the screen must be drawn whatever the generation
    uint64_t drawnGeneration_ = 0;

    // What the screen shows now.
    std::vector<PanelView> panels_;
    ScreenPlan plan_;
    // While a scrolled panel shows: the text shown last from hidden, in view until the focus
    // moves (a notice that the focused control's row does not hold).
    std::optional<ControlIndex> notice_;
    std::vector<DrawnField> fields_;
    std::string shownHint_;  // what the key line shows in place of the keys; empty: the keys
    // The focused button, which the cursor shows at its label's first cell; row -1: none.
    struct {
        size_t panelIndex = 0;
        size_t controlIndex = 0;
        int row = -1;
        int col = 0;
    } buttonCursor_;
    // The next snapshot and the controls it changed, kept so that a key allocates nothing.
    std::vector<PanelView> snapshot_;
    std::vector<std::pair<size_t, size_t>> changed_;
    // The open popup's texts (code page 949) and its OK button on the screen.
    std::string popupTitle_;
    std::string popupMessage_;
    CellRect okButton_;
    CellRect clip_;  // while a popup is drawn: its box, which no wide glyph may straddle

    // The paste read last, until the core has wiped it (or the front end, refusing it).
    std::array<char, kPasteCapacity> paste_{};

    // The last left press, for telling double clicks.
    bool havePress_ = false;
    std::chrono::steady_clock::time_point pressTime_;
    int pressRow_ = -1, pressCol_ = -1;
};

// What the signal handlers share with the front end (terminal_signals.cc). One terminal
// front end runs at a time per process.
extern std::atomic<int> g_wakeFd;      // write end of the self-pipe; -1 while none runs
extern std::atomic<bool> g_resized;    // SIGWINCH or SIGCONT arrived since the last resize
extern std::atomic<bool> g_continued;  // SIGCONT arrived: the terminal must be taken again
// Writes a byte into the self-pipe, so that a wait ends. Async-signal-safe.
void PokePipe();

}  // namespace uirt::terminal
