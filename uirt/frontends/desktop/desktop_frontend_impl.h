// The desktop front end's classes, shared by the files that implement it: the X11 helpers
// (desktop_x11.cc), a control's widget (desktop_control.cc), the hint bubble
// (desktop_hint.cc), the panel window and the routing of its input (desktop_panel.cc), the
// popup (desktop_popup.cc), and the front end: its life cycle, drawing and factory
// (desktop_frontend.cc) and its input queue (desktop_input.cc). Only those files include it.
#pragma once

#include <FL/Enumerations.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <X11/Xlib.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_keys.h"
#include "desktop_text.h"
#include "display_deadline.h"
#include "frontend.h"

namespace uirt::desktop {

// FL_HELVETICA is re-bound to NanumGothic, which covers Hangul and Latin: FLTK 1.3 draws
// a text with one font and no per-glyph fallback.
inline constexpr Fl_Font kFace = FL_HELVETICA;
inline constexpr Fl_Fontsize kFontSize = 14;
// Space between a field's frame and its text.
inline constexpr int kFieldPadding = 3;
// Space between a string control and its label.
inline constexpr int kLabelGap = 6;
// The frame that marks the focused field or button, in the selection colour.
inline constexpr int kFocusFrame = 2;
// The notes drawn over a field (Caps Lock, a refused key's hint) use a smaller size.
inline constexpr Fl_Fontsize kNoteSize = 12;
// What a field shows at its left end while its text is scrolled out there.
inline constexpr char kScrolledMark[] = "<";
// Space between a note's text and its edges.
inline constexpr int kNotePadding = 4;
// The pale yellow of a tooltip, for the notes.
inline constexpr Fl_Color kNoteColour = 0xFFFFE100;

// ---------------------------------------------------------------------------
// [SECTION] X11 helpers (desktop_x11.cc)
// ---------------------------------------------------------------------------

// Set once the connection to the X server is lost; the front end then draws and waits
// no more, and ends the loop as if each window had been closed.
extern bool displayLost;

// The display's name, as DISPLAY gives it.
std::string DisplayName();
// Whether a window manager runs on the display: one that follows the ICCCM owns the
// selection WM_S<screen>, one that follows the EWMH names a check window that names itself.
bool WindowManagerRuns();
// Gives the keyboard to a window that has just opened, where no window manager would: on
// a bare X server keys would otherwise go to whatever lies under the pointer.
void TakeFocus(Fl_Window &window);
// Makes the keyboard ready, so that no key waits for the server on its way: loads Xlib's
// map of the keyboard, which Xlib would read at the first key, and asks the server to tell
// each change of the locked modifiers; returns whether Caps Lock is locked now. Two round
// trips, for the idle time after the first drawing.
bool PrepareKeyboard();
// Whether an event is the server's news of a change of the locked modifiers (once the
// keyboard is prepared); *capsLock then says whether Caps Lock is locked.
bool IsCapsLockNews(const XEvent &event, bool *capsLock);
// Installs Xlib's error handlers on display: a refused request is ignored, and a lost
// connection sets displayLost instead of ending the process.
void CatchXErrors(Display *display);
// The functions and decorations a window of fixed size lets window managers offer.
enum class FixedFrame {
    Panel,  // moved, minimised, closed
    Box,    // moved, closed
};
// Puts on a shown window of fixed size the Motif hints that say what its frame offers; again
// after each change of its size limits, since the toolkit then writes its own.
void SetFixedFrame(Fl_Window &window, FixedFrame frame);
// Shows (or raises) a window of fixed size, its Motif hints set before a window manager
// reads them.
void ShowFixed(Fl_Window &window, FixedFrame frame);

// ---------------------------------------------------------------------------
// [SECTION] A control's widget (desktop_control.cc)
// ---------------------------------------------------------------------------

// One control, drawn from its snapshot. It takes no event: the panel window routes them.
// A change draws what it changed: a field's text alone, or the field without its label
// (which lies outside it), or all of it.
class ControlWidget : public Fl_Widget {
  public:
    explicit ControlWidget(const ControlView &view);

    // Takes the control's new snapshot; redraws what changed.
    void Update(const ControlView &view, bool first = false);

    const ControlView &view() const { return view_; }

    // Caps Lock is on while this field, focused and taking secret entry, has the keyboard.
    void SetCapsWarning(bool on);

    bool Pressed() const { return pressed_; }
    void SetPressed(bool pressed);

    // The byte index of the cell boundary nearest to window coordinate x.
    int PositionAt(int windowX) const;

    int handle(int) override { return 0; }
    void draw() override;

  private:
    // The damage of a change of the text or selection alone, and of the field's own look
    // (focus, Caps Lock note): the label outside stays.
    static constexpr uchar kDamageText = FL_DAMAGE_USER1;
    static constexpr uchar kDamageField = FL_DAMAGE_USER2;

    int TextLeft() const;
    int TextWidth() const;
    // The Caps Lock note's width at the field's right end, with its margin; 0 when hidden.
    int CapsWarningWidth() const;
    // A 2-pixel frame in the selection colour just inside the widget's edge.
    void DrawFocusFrame();
    // The Caps Lock note: a small yellow tag inside the field's right end, where typed
    // text never runs under it.
    void DrawCapsWarning();
    // Cell edges in pixels from the text's start: edges_[i] is where cell i begins,
    // the last entry where the text ends.
    void MeasureCells();
    // The drawn cell at a byte index (a caret inside a double-byte character sits before it).
    size_t CellAt(int byteIndex) const;
    void DrawOutsideLabel();
    // The field: its label too when withLabel.
    void DrawString(bool withLabel);
    // Fills a rectangle with the window's colour.
    void ClearToWindow(int left, int top, int width, int height);
    // The field's box, focus frame and Caps Lock note: all of it but the label and text.
    void DrawGround();
    // The field's text, caret and selection, its ground drawn first under them when
    // clearGround.
    void DrawText(bool clearGround);
    void DrawButton();
    void DrawLabel();

    ControlView view_;
    std::string label_;  // UTF-8
    std::vector<TextCell> cells_;
    std::vector<int> edges_;
    std::string run_;       // the cells drawn in one go, kept for the next key
    int scroll_ = 0;        // pixels of text scrolled out at the left
    bool pressed_ = false;  // a command button held down by the mouse
    bool capsWarning_ = false;
};

// ---------------------------------------------------------------------------
// [SECTION] The hint bubble (desktop_hint.cc)
// ---------------------------------------------------------------------------

// Why a field refused a key, in a small tooltip-like box under it (above it when the
// window ends below). The rows of a panel lie close, so the box lies over what is below,
// as a balloon does, and goes with the next key taken; it is the window's last child,
// drawn after the controls it covers.
class HintBubble : public Fl_Widget {
  public:
    HintBubble();

    // Shows text (UTF-8) at field, or hides the box when text is empty; what it covered is
    // drawn again, and no more.
    void Show(const ControlWidget *field, const std::string &text);
    // Draws the box again when a widget under it is to be drawn, which would cover it.
    void DrawOver();

    int handle(int) override { return 0; }
    void draw() override;

  private:
    static constexpr int kPaddingX = 6;
    static constexpr int kPaddingY = 2;
    static constexpr int kPointer = 5;       // height of the point beside the box
    static constexpr int kPointerInset = 4;  // the box's left edge from the field's
    static constexpr int kPointerAt = 14;    // the point's middle from the box's left edge

    // Hides the box; the window draws again what it covered.
    void Conceal();

    std::string text_;  // UTF-8
    bool above_ = false;
};

// ---------------------------------------------------------------------------
// [SECTION] The panel window and its input (desktop_panel.cc)
// ---------------------------------------------------------------------------

class DesktopFrontEnd;

// Single-buffered: a keystroke redraws one small field, which reaches the screen sooner
// drawn in place than through a back buffer copied whole.
class PanelWindow : public Fl_Window {
  public:
    PanelWindow(DesktopFrontEnd *owner, const PanelView &view);

    void Update(const PanelView &view);

    // Lets go of a button held down by a press whose release may never come.
    void ForgetPress();

    // Shows the Caps Lock note on the focused secret-entry field while this window has the
    // keyboard and Caps Lock is on, and the refused key's hint under the field that has one.
    void ShowNotes();

    // Whether the window has been drawn once.
    bool Drawn() const { return drawn_; }

    int handle(int event) override;
    void draw() override;

  private:
    static void OnClose(Fl_Widget *, void *data);

    // The visible control under a window position, or nullptr.
    ControlWidget *ControlAt(int windowX, int windowY) const;

    int HandlePush();
    int HandleRelease();

    struct Placement {
        int left, top, width, height;
    };

    DesktopFrontEnd *owner_;
    int panel_;
    Placement placed_;  // the model's geometry last applied
    std::string title_;
    std::map<int, ControlWidget *> controls_;  // owned by the window as its children
    HintBubble *hint_;                         // owned by the window, its last child
    ControlWidget *pressedButton_ = nullptr;
    bool keyboard_ = false;  // the window has the keyboard focus
    bool drawn_ = false;
};

// FLTK's event dispatch, with a panel window's close request taken before FLTK drops it.
int DispatchEvent(int event, Fl_Window *window);

// ---------------------------------------------------------------------------
// [SECTION] The popup (desktop_popup.cc)
// ---------------------------------------------------------------------------

// A modal message box. Its keys, encoded, and its OK button go to the front end's popup
// input, for the core to decide; closing it is a press of OK.
class PopupDialog : public Fl_Window {
  public:
    // kind: the POPUP_KIND_* whose icon stands left of the message.
    PopupDialog(FrontEnd &owner, std::deque<InputEvent> &inputs, int width, int height,
                const std::string &message, int kind);

    int handle(int event) override;

  private:
    static void OnDismiss(Fl_Widget *, void *data);

    FrontEnd &owner_;
    std::deque<InputEvent> &inputs_;
};

// ---------------------------------------------------------------------------
// [SECTION] The front end (desktop_frontend.cc, desktop_input.cc, desktop_popup.cc)
// ---------------------------------------------------------------------------

// Sets the toolkit up on an open display, for the panels' windows and the message window
// alike: its own messages silenced, NanumGothic, the gtk+ scheme, and every label drawn as
// it is, no '@' in it taken for one of FLTK's symbols.
void SetUpToolkit(Display *display);

// FLTK's current key event, encoded for the core: KeyOutcome::Deliver with *input the key of
// panel (0 for the popup's box); else what EncodeKey says of it (desktop_input.cc).
KeyOutcome CurrentKey(int panel, InputEvent *input);

class DesktopFrontEnd final : public FrontEnd {
  public:
    // handBack: the command line of a window program that becomes the terminal program when
    // its first window does not come on the screen in time; null when it does not.
    DesktopFrontEnd(int wakeRead, int wakeWrite, std::unique_ptr<DisplayDeadline> deadline,
                    char **handBack);
    ~DesktopFrontEnd() override { Shutdown(); }

    bool FacesUser() const override { return true; }
    void Present() override;
    WaitResult NextInput(InputEvent &event, const Deadline &deadline) override;
    bool OpenPopup(std::string_view title, std::string_view message, int kind) override;
    // The popup's keys and its OK button come from the dialog, a closed panel window from
    // ClosePanel. A wake-up ends the wait (the main loop still hears of it after the popup),
    // and so does a signal; without a display no input comes again.
    WaitResult NextPopupInput(InputEvent &event) override;
    void ClosePopup() override;
    // The user's keys and clicks may wait in three places: posted here already by the
    // windows, read from the connection into Xlib's queue, or still on their way from the
    // server. A round trip brings the last into the queue, in order, behind everything the
    // server had for this client; then the queue and the posted inputs lose them. What is
    // not a key or a button (a close request, an exposure, a change of focus or size) stays
    // in the queue for the next wait. Before a window is on the screen nobody can have
    // typed or clicked into one: nothing to drop.
    void DropInput() override;
    void Beep() override;
    void Wake() override;
    void Shutdown() override;

    // Called by the windows.
    void Post(const InputEvent &event);
    bool PopupOpen() const { return popup_ != nullptr; }
    // Whether Caps Lock is locked, as the server last told.
    bool CapsLock() const { return capsLock_; }
    // Closing a window ends an open popup, and then the loop: the popup hears of it first.
    void ClosePanel(int panel);

  private:
    // Draws the displayed panels as the model stands.
    void PresentPanels();
    // After the first drawing: once the server has mapped a window, the window is on the
    // screen; until then the time stands still again. A display that has not answered in
    // time hands the user interface back to the terminal program, or fails.
    void ComeOnScreen();

    static void OnWake(int fd, void *data);
    // Xlib's events before the toolkit sees them: the news of Caps Lock.
    static int OnXEvent(void *event, void *data);
    // Caps Lock is locked or not: the windows show their notes again when that changes.
    void NoteCapsLock(bool on);

    // Waits for the toolkit's events as Fl::wait does (seconds < 0: without end). Once a
    // window has been drawn, in the idle time after that first drawing and before any input
    // that came with it is handed on, the keyboard is made ready (PrepareKeyboard).
    void Wait(double seconds);

    // Centres the popup over the active panel's window, else on the screen.
    void PlacePopup(PopupDialog &dialog) const;

    int wakeRead_;
    int wakeWrite_;
    std::unique_ptr<DisplayDeadline> deadline_;
    char **handBack_;
    bool onScreen_ = false;  // a first window has been on the screen
    bool failed_ = false;    // none came in time
    bool woken_ = false;
    unsigned wakes_ = 0;  // the wake-ups seen, for a popup's wait
    bool shutDown_ = false;
    bool closedForLoss_ = false;  // the windows were closed once the display was lost
    bool presented_ = false;
    bool keyboardReady_ = false;
    bool capsLock_ = false;
    uint64_t presentedGeneration_ = 0;
    std::vector<PanelView> views_;  // the last snapshot, its storage kept for the next
    int activePanel_ = 0;
    std::deque<InputEvent> pending_;
    std::map<int, std::unique_ptr<PanelWindow>> windows_;
    std::unique_ptr<PopupDialog> popup_;
    std::deque<InputEvent> popupInputs_;  // the open popup's input, not yet handed on
};

}  // namespace uirt::desktop
