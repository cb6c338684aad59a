// The interface between the run time's core and a front end (headless, terminal,
// desktop). A front end turns raw input into InputEvents and draws the core's model;
// it never edits control state itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace uirt {

enum class InputKind {
    Key,  // keyCode goes to the active control of the active panel (or panel/control when set)
    LeftClick,  // on panel/control; position is the character index for a string control
    DoubleClick,
    RightClick,
    Close,  // the user closed the panel's window: ends the loop like QuitUserInterface(0)
    Paste,  // paste goes to the active control of the active panel, whole or not at all
};

// The open popup, as an input's panel: a LeftClick there is one on the popup's OK button.
inline constexpr int kPopupPanel = -1;

struct InputEvent {
    InputKind kind = InputKind::Key;
    int panel = 0;    // 0: the active panel; kPopupPanel: the open popup
    int control = 0;  // 0: the panel's active control
    int keyCode = 0;
    int position = 0;
    // Paste: the pasted bytes, in the front end's storage; HandleInput wipes them once it is
    // done with them.
    std::span<char> paste;
};

enum class WaitResult {
    Input,        // event holds the next input
    Interrupted,  // Wake() was called, or a signal arrived: the core looks at its flags
    Exhausted,    // no input will ever come again (headless: the script is used up)
    TimedOut,     // the deadline passed with no input
};

// The run time's clock; tests may replace it (see testdriver.h).
using Clock = std::chrono::steady_clock;
// When a wait for input ends without input: none, or a time on the run time's clock.
using Deadline = std::optional<Clock::time_point>;

// Snapshot of one control for drawing; texts in code page 949.
struct ControlView {
    int id = 0;
    int style = 0;
    std::string label;
    std::string text;
    int selectionStart = 0;
    int selectionLength = 0;
    int top = 0, left = 0, width = 0, height = 0;
    bool visible = true;
    bool focused = false;
    bool bold = false;
    bool secretEntry = false;
    // Why the field's last key was refused, for the user to read; empty when nothing to say.
    std::string hint;
};

// Snapshot of one displayed panel for drawing.
struct PanelView {
    int handle = 0;
    std::string title;
    int top = 0, left = 0, width = 0, height = 0;
    bool active = false;
    std::vector<ControlView> controls;  // in panel (Tab) order
};

class FrontEnd {
  public:
    virtual ~FrontEnd() = default;
    // True when a person reads and types at it: a terminating signal then ends the loop,
    // so that the screen is restored before the process ends. A scripted front end
    // leaves the signals to its program.
    virtual bool FacesUser() const = 0;
    // Draws the displayed panels as the model now stands (see SnapshotPanels).
    virtual void Present() = 0;
    // Waits for the next input of the main loop, until the deadline when there is one.
    virtual WaitResult NextInput(InputEvent &event, const Deadline &deadline) = 0;
    // A message popup (see RunPopup, which decides what its input does): shows the box,
    // modal, over the panels (title and message in code page 949), with the icon of its
    // POPUP_KIND_* where the front end draws one; false when it cannot (no screen or display
    // is left), and the popup then ends at once.
    virtual bool OpenPopup(std::string_view title, std::string_view message, int kind) = 0;
    // Waits for the next input to the open popup: a key, a paste, a closed window, or a left
    // click on the box's OK button (panel kPopupPanel). What else the front end reads there
    // (other clicks, resizes, redraws) it handles itself, and a key it cannot encode it
    // refuses (RefuseKey). No input reaches the panels while the popup is open.
    virtual WaitResult NextPopupInput(InputEvent &event) = 0;
    // Takes the box away once the popup has ended; the panels are drawn again.
    virtual void ClosePopup() = 0;
    // Sounds the beep.
    virtual void Beep() = 0;
    // Drops, without a beep, the input that has come and that NextInput has not handed on:
    // what it has read already and what waits for it in the terminal or on the display's
    // connection, a key sequence or paste whose bytes are still coming read whole first. Keeps
    // what is no typed or clicked input (IsTypedOrClicked): a closed window, a wakeup; a resize
    // is applied. Called on the loop's thread, between inputs or inside a callback.
    virtual void DropInput() = 0;
    // Makes a waiting NextInput or NextPopupInput return; async-signal-safe, callable from any
    // thread.
    virtual void Wake() = 0;
    // Restores the screen or terminal; called once, last, by the exit teardown.
    virtual void Shutdown() = 0;
};

// ---------------------------------------------------------------------------
// [SECTION] What the core offers its front ends
// ---------------------------------------------------------------------------

// Copies the displayed panels, in display order, for drawing.
std::vector<PanelView> SnapshotPanels();
// The same into views, reusing the storage views already holds: a key then allocates nothing.
void SnapshotPanels(std::vector<PanelView> &views);
// Grows with every change of the model; a front end may skip drawing when it has not grown.
uint64_t ModelGeneration();
// True for the input that DropPendingInput drops: keys, clicks and pastes, which the user
// gave while the loop was busy. A closed window is no such input: it still ends the loop.
bool IsTypedOrClicked(InputKind kind);
// True when an open popup must end as if dismissed (quit requested, terminating signal).
bool PopupShouldEnd();
// True once a terminating signal (SIGINT, SIGTERM, SIGHUP) has arrived.
bool TerminationRequested();
// The time now on the run time's clock.
Clock::time_point Now();
// Milliseconds from now until the deadline, rounded up so that a wait of that long reaches
// it: -1 when there is none (wait without end), 0 when it has passed.
int MillisecondsUntil(const Deadline &deadline);
// True when two snapshots place the same panels and controls with the same labels, so
// that only the controls whose state changed need drawing again.
bool SameLayout(const std::vector<PanelView> &a, const std::vector<PanelView> &b);
// True when a control has moved or changed its size.
bool Moved(const ControlView &a, const ControlView &b);
// True when a control's text, selection or focus differs.
bool StateChanged(const ControlView &a, const ControlView &b);
// Why a key was refused.
enum class Refusal {
    Other,
    // A typed character that the fields cannot take because it is not ASCII: most often a
    // keyboard left in Hangul mode.
    NotAscii,
};
// A key that nothing takes: one the front end cannot encode, one that an open popup does
// not answer, one that the standard processing refuses, or one that a callback refuses
// (Beep). What the user then hears and reads is decided by the core alone, for every
// refusal and every front end alike: the front end's Beep sounds it, and a character beyond
// ASCII refused in a secret-entry field leaves a hint on that field until the next key or
// click that nothing refuses. A front end asks it here, sounding on itself.
void RefuseKey(FrontEnd &frontEnd, Refusal why = Refusal::Other);
// MessagePopup's loop, on the front end given (a front end's own tests run it on theirs):
// opens the popup and hands it the front end's popup input until the popup ends. The rules
// are the same for every front end: Enter, Escape or Space without Ctrl or Alt, or the OK
// button, dismisses it; a closed window ends it and then the loop (QuitUserInterface(0));
// PopupShouldEnd() ends it, and so does the end of the input. Every other key, and a paste,
// is refused (a paste's bytes wiped).
void RunPopup(FrontEnd &frontEnd, std::string_view title, std::string_view message, int kind = 0);

// A front end that has not come up after all (its display did not answer in time before
// its first window was on the screen) says why: RunUserInterface then returns
// UIE_NO_FRONTEND, and GetRunTimeInitError gives the reason.
void ReportFrontEndFailure(const std::string &why);

namespace core {
// The program's start-up lines (WriteStartupLine) wait from HoldStartupLines on, while a
// handover to another program may still come; ReleaseStartupLines writes them once it
// cannot, DropStartupLines forgets them before one.
void HoldStartupLines();
void ReleaseStartupLines();
void DropStartupLines();
}  // namespace core

// ---------------------------------------------------------------------------
// [SECTION] Front-end factories (each returns nullptr and sets *error when it cannot start)
// ---------------------------------------------------------------------------

// The error is in the user's language and in UTF-8, for GetRunTimeInitError.

FrontEnd *CreateHeadlessFrontEnd(std::string *error);
FrontEnd *CreateTerminalFrontEnd(std::string *error);
// argv: the program's command line, for a program whose window runs in a program of its
// own; probe: the display must be proved to answer first (auto, which may still fall back
// to the terminal: a window program then starts its terminal program in its place). The
// front end opens in this process where the program carries it (desktop_frontend.h).
FrontEnd *CreateDesktopFrontEnd(char **argv, bool probe, std::string *error);

}  // namespace uirt
