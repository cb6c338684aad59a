// The desktop front end on FLTK 1.3: one window per displayed panel, drawn from the
// core's snapshot. Widgets here only draw; every key and click is encoded and handed to
// the core, which edits the model, and the next Present draws the result. No widget ever
// holds a text of its own, so nothing typed can reach a clipboard, a selection or a tooltip.

// Index of this file
// [SECTION] Controls
// [SECTION] Panel windows
// [SECTION] The popup
// [SECTION] The front end
// [SECTION] Input routing

#include <fcntl.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Tooltip.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_keys.h"
#include "desktop_text.h"
#include "display_deadline.h"
#include "display_probe.h"
#include "frontend.h"
#include "userint.h"
#include "window_program.h"

namespace uirt::desktop {

namespace {

// FL_HELVETICA is re-bound to NanumGothic, which covers Hangul and Latin: FLTK 1.3 draws
// a text with one font and no per-glyph fallback.
constexpr Fl_Font kFace = FL_HELVETICA;
constexpr Fl_Fontsize kFontSize = 14;
// Space between a field's frame and its text.
constexpr int kFieldPadding = 3;
// Space between a string control and its label.
constexpr int kLabelGap = 6;
// The frame that marks the focused field or button, in the selection colour.
constexpr int kFocusFrame = 2;
// The notes drawn over a field (Caps Lock, a refused key's hint) use a smaller size.
constexpr Fl_Fontsize kNoteSize = 12;
// What a secret-entry field shows at its right end while Caps Lock is on.
constexpr char kCapsLockNote[] = "Caps Lock \xEC\xBC\x9C\xEC\xA7\x90";  // "켜짐", on
// Space between a note's text and its edges.
constexpr int kNotePadding = 4;
// The pale yellow of a tooltip, for the notes.
constexpr Fl_Color kNoteColour = 0xFFFFE100;

class DesktopFrontEnd;

// Set once the connection to the X server is lost; the front end then draws and waits
// no more, and ends the loop as if each window had been closed.
bool displayLost = false;

// The display's name, as DISPLAY gives it.
std::string DisplayName() {
    const char *name = std::getenv("DISPLAY");
    return name != nullptr ? name : "";
}

// Whether a window manager runs on the display: one that follows the ICCCM owns the
// selection WM_S<screen>, one that follows the EWMH names a check window that names itself.
bool WindowManagerRuns() {
    std::string selection = "WM_S" + std::to_string(DefaultScreen(fl_display));
    if (XGetSelectionOwner(fl_display, XInternAtom(fl_display, selection.c_str(), False)) != None) {
        return true;
    }
    Atom check = XInternAtom(fl_display, "_NET_SUPPORTING_WM_CHECK", False);
    auto checkWindow = [check](Window window) -> Window {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        Window named = None;
        if (XGetWindowProperty(fl_display, window, check, 0, 1, False, XA_WINDOW, &type, &format,
                               &count, &after, &data) == Success &&
            data != nullptr) {
            if (format == 32 && count == 1) {
                named = *reinterpret_cast<Window *>(data);
            }
            XFree(data);
        }
        return named;
    };
    Window named = checkWindow(DefaultRootWindow(fl_display));
    // A manager that died leaves the root's property naming a window that has gone.
    return named != None && checkWindow(named) == named;
}

// Gives the keyboard to a window that has just opened, where no window manager would: on
// a bare X server keys would otherwise go to whatever lies under the pointer. The map
// request went first on the same connection, so the window is viewable by now.
void TakeFocus(Fl_Window &window) {
    if (displayLost || !window.shown() || WindowManagerRuns()) {
        return;
    }
    XSetInputFocus(fl_display, fl_xid(&window), RevertToPointerRoot, CurrentTime);
}

// Whether Caps Lock is locked on the keyboard now, as the server knows it.
bool CapsLockOn() {
    XkbStateRec state{};
    return !displayLost && XkbGetState(fl_display, XkbUseCoreKbd, &state) == Success &&
           (state.locked_mods & LockMask) != 0;
}

// ---------------------------------------------------------------------------
// [SECTION] Controls
// ---------------------------------------------------------------------------

// One control, drawn from its snapshot. It takes no event: the panel window routes them.
class ControlWidget : public Fl_Widget {
  public:
    explicit ControlWidget(const ControlView &view)
        : Fl_Widget(view.left, view.top, view.width, view.height) {
        clear_visible_focus();
        Update(view, true);
    }

    // Takes the control's new snapshot; redraws what changed.
    void Update(const ControlView &view, bool first = false) {
        bool moved = Moved(view, view_);
        bool relabelled = first || view.label != view_.label;
        bool changed = first || moved || relabelled || StateChanged(view, view_) ||
                       view.visible != view_.visible;
        if (relabelled) {
            label_ = Cp949ToUtf8(view.label);
        }
        if (first || view.text != view_.text) {
            cells_ = SplitCp949(view.text);
            MeasureCells();
        }
        view_ = view;
        if (view.visible) {
            show();
        } else {
            hide();
        }
        if (moved) {
            resize(view.left, view.top, view.width, view.height);
        }
        // The label of a string control lies outside the widget: its parent draws the
        // ground under it again.
        if ((moved || relabelled || !view.visible) && parent() != nullptr) {
            parent()->redraw();
        } else if (changed) {
            redraw();
        }
    }

    const ControlView &view() const { return view_; }

    // Caps Lock is on while this field, focused and taking secret entry, has the keyboard.
    void SetCapsWarning(bool on) {
        if (on != capsWarning_) {
            capsWarning_ = on;
            redraw();
        }
    }

    bool Pressed() const { return pressed_; }
    void SetPressed(bool pressed) {
        if (pressed != pressed_) {
            pressed_ = pressed;
            redraw();
        }
    }

    // The byte index of the cell boundary nearest to window coordinate x.
    int PositionAt(int windowX) const {
        int local = windowX - TextLeft() + scroll_;
        size_t best = 0;
        for (size_t i = 1; i < edges_.size(); ++i) {
            if (std::abs(edges_[i] - local) < std::abs(edges_[best] - local)) {
                best = i;
            }
        }
        return best < cells_.size() ? cells_[best].offset : static_cast<int>(view_.text.size());
    }

    int handle(int) override { return 0; }

    void draw() override {
        switch (view_.style) {
        case CTRL_STRING: DrawString(); break;
        case CTRL_COMMAND_BUTTON: DrawButton(); break;
        default: DrawLabel(); break;
        }
    }

  private:
    int TextLeft() const { return x() + Fl::box_dx(FL_DOWN_BOX) + kFieldPadding; }
    int TextWidth() const {
        return w() - Fl::box_dw(FL_DOWN_BOX) - 2 * kFieldPadding - CapsWarningWidth();
    }

    // The Caps Lock note's width at the field's right end, with its margin; 0 when hidden.
    int CapsWarningWidth() const {
        if (!capsWarning_) {
            return 0;
        }
        fl_font(kFace, kNoteSize);
        int width =
            static_cast<int>(fl_width(kCapsLockNote) + 0.5) + 2 * kNotePadding + kFieldPadding;
        fl_font(kFace, kFontSize);
        return width;
    }

    // A 2-pixel frame in the selection colour just inside the widget's edge.
    void DrawFocusFrame() {
        fl_color(FL_SELECTION_COLOR);
        for (int i = 0; i < kFocusFrame; ++i) {
            fl_rect(x() + i, y() + i, w() - 2 * i, h() - 2 * i);
        }
    }

    // The Caps Lock note: a small yellow tag inside the field's right end, where typed
    // text never runs under it.
    void DrawCapsWarning() {
        int width = CapsWarningWidth() - kFieldPadding;
        int inset = kFocusFrame + 1;
        int left = x() + w() - inset - width;
        fl_font(kFace, kNoteSize);
        fl_color(kNoteColour);
        fl_rectf(left, y() + inset, width, h() - 2 * inset);
        fl_color(FL_FOREGROUND_COLOR);
        fl_draw(kCapsLockNote, left, y() + inset, width, h() - 2 * inset, FL_ALIGN_CENTER, nullptr,
                0);
        fl_font(kFace, kFontSize);
    }

    // Cell edges in pixels from the text's start: edges_[i] is where cell i begins,
    // the last entry where the text ends.
    void MeasureCells() {
        fl_font(kFace, kFontSize);
        edges_.assign(1, 0);
        double position = 0;
        for (const TextCell &cell : cells_) {
            position += fl_width(cell.utf8.data(), static_cast<int>(cell.utf8.size()));
            edges_.push_back(static_cast<int>(position + 0.5));
        }
    }

    // The drawn cell at a byte index (a caret inside a double-byte character sits before it).
    size_t CellAt(int byteIndex) const {
        size_t cell = 0;
        while (cell < cells_.size() && cells_[cell].offset + cells_[cell].length <= byteIndex) {
            ++cell;
        }
        return cell;
    }

    void DrawOutsideLabel() {
        if (label_.empty()) {
            return;
        }
        fl_font(kFace, kFontSize);
        int width = static_cast<int>(fl_width(label_.c_str()) + 0.5);
        int height = fl_height();
        int left, top;
        Fl_Align align;
        if (x() >= width + kLabelGap) {
            left = x() - width - kLabelGap;
            top = y() + (h() - height) / 2;
            align = FL_ALIGN_RIGHT | FL_ALIGN_INSIDE;
        } else {
            left = x();
            top = y() - height - 2;
            align = FL_ALIGN_LEFT | FL_ALIGN_INSIDE;
        }
        // Cleared first: drawing anti-aliased text over itself would thicken it.
        fl_color(parent() != nullptr ? parent()->color() : FL_BACKGROUND_COLOR);
        fl_rectf(left, top, width, height);
        fl_color(FL_FOREGROUND_COLOR);
        fl_draw(label_.c_str(), left, top, width, height, align, nullptr, 0);
    }

    void DrawString() {
        DrawOutsideLabel();
        draw_box(FL_DOWN_BOX, x(), y(), w(), h(), FL_BACKGROUND2_COLOR);
        if (view_.focused) {
            DrawFocusFrame();
        }
        if (capsWarning_) {
            DrawCapsWarning();
        }
        int left = TextLeft();
        int width = TextWidth();
        int top = y() + Fl::box_dy(FL_DOWN_BOX);
        int height = h() - Fl::box_dh(FL_DOWN_BOX);
        if (width <= 0 || height <= 0) {
            return;
        }
        fl_font(kFace, kFontSize);

        int caretIndex = std::clamp(view_.selectionStart, 0, static_cast<int>(view_.text.size()));
        int caretX = edges_[CellAt(caretIndex)];
        // Scrolls just enough to keep the caret in the field.
        if (caretX - scroll_ > width - 2) {
            scroll_ = caretX - width + 2;
        }
        if (caretX < scroll_) {
            scroll_ = caretX;
        }
        scroll_ = std::max(0, std::min(scroll_, std::max(0, edges_.back() - width + 2)));

        fl_push_clip(left, top, width, height);
        int baseline = top + (height - fl_height()) / 2 + fl_height() - fl_descent();
        int selectionEnd = view_.selectionStart + view_.selectionLength;
        for (size_t i = 0; i < cells_.size(); ++i) {
            int cellX = left + edges_[i] - scroll_;
            int cellWidth = edges_[i + 1] - edges_[i];
            bool selected = view_.selectionLength > 0 && cells_[i].offset >= view_.selectionStart &&
                            cells_[i].offset < selectionEnd;
            if (selected) {
                fl_color(view_.focused ? FL_SELECTION_COLOR : fl_inactive(FL_SELECTION_COLOR));
                fl_rectf(cellX, top + 1, cellWidth, height - 2);
                fl_color(fl_contrast(FL_FOREGROUND_COLOR, FL_SELECTION_COLOR));
            } else {
                fl_color(FL_FOREGROUND_COLOR);
            }
            fl_draw(cells_[i].utf8.data(), static_cast<int>(cells_[i].utf8.size()), cellX,
                    baseline);
        }
        if (view_.focused && view_.selectionLength == 0) {
            fl_color(FL_FOREGROUND_COLOR);
            fl_rectf(left + caretX - scroll_, top + 2, 2, height - 4);
        }
        fl_pop_clip();
    }

    void DrawButton() {
        Fl_Boxtype box = pressed_ ? FL_DOWN_BOX : FL_UP_BOX;
        draw_box(box, x(), y(), w(), h(), FL_BACKGROUND_COLOR);
        fl_font(kFace, kFontSize);
        fl_color(FL_FOREGROUND_COLOR);
        fl_draw(label_.c_str(), x(), y(), w(), h(), FL_ALIGN_CENTER, nullptr, 0);
        if (view_.focused) {
            DrawFocusFrame();
        }
    }

    void DrawLabel() {
        fl_color(parent() != nullptr ? parent()->color() : FL_BACKGROUND_COLOR);
        fl_rectf(x(), y(), w(), h());
        fl_font(kFace, kFontSize);
        fl_color(FL_FOREGROUND_COLOR);
        // A heading is its text drawn twice, a pixel apart: it reads as bold without a bold
        // Hangul face, whose loading costs the window a fifth of its memory. Both strokes
        // wrap in the same width, so that they break their lines alike.
        const int strokes = view_.bold ? 2 : 1;
        const int width = w() - (strokes - 1);
        for (int shift = 0; shift < strokes; ++shift) {
            fl_draw(label_.c_str(), x() + shift, y(), width, h(),
                    FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP, nullptr, 0);
        }
    }

    ControlView view_;
    std::string label_;  // UTF-8
    std::vector<TextCell> cells_;
    std::vector<int> edges_;
    int scroll_ = 0;        // pixels of text scrolled out at the left
    bool pressed_ = false;  // a command button held down by the mouse
    bool capsWarning_ = false;
};

// Why a field refused a key, in a small tooltip-like box under it (above it when the
// window ends below). The rows of a panel lie close, so the box lies over what is below,
// as a balloon does, and goes with the next key taken; it is the window's last child,
// drawn after the controls it covers.
class HintBubble : public Fl_Widget {
  public:
    HintBubble() : Fl_Widget(0, 0, 1, 1) {
        clear_visible_focus();
        hide();
    }

    // Shows text (UTF-8) at field, or hides the box when text is empty.
    void Show(const ControlWidget *field, const std::string &text) {
        if (text.empty() || field == nullptr) {
            if (visible()) {
                hide();  // the window draws again what the box covered
            }
            text_.clear();
            return;
        }
        fl_font(kFace, kNoteSize);
        int width = static_cast<int>(fl_width(text.c_str()) + 0.5) + 2 * kPaddingX;
        int height = fl_height() + 2 * kPaddingY + kPointer;
        int windowWidth = parent() != nullptr ? parent()->w() : field->x() + width;
        int windowHeight = parent() != nullptr ? parent()->h() : field->y() + field->h() + height;
        int left = std::max(0, std::min(field->x() + kPointerInset, windowWidth - width));
        int top = field->y() + field->h() + 1;
        bool above = top + height > windowHeight && field->y() - 1 - height >= 0;
        if (above) {
            top = field->y() - 1 - height;
        }
        if (text != text_ || above != above_ || left != x() || top != y() || width != w() ||
            height != h()) {
            if (visible()) {
                hide();
            }
            text_ = text;
            above_ = above;
            resize(left, top, width, height);
        }
        if (!visible()) {
            show();
        }
        redraw();
    }

    int handle(int) override { return 0; }

    void draw() override {
        int boxTop = above_ ? y() : y() + kPointer;
        int boxHeight = h() - kPointer;
        // A small point towards the field names the field the hint is about.
        int edge = above_ ? boxTop + boxHeight - 1 : boxTop;
        int tip = above_ ? y() + h() - 1 : y();
        int middle = x() + kPointerAt;
        fl_color(kNoteColour);
        fl_rectf(x(), boxTop, w(), boxHeight);
        fl_polygon(middle, tip, middle - kPointer, edge, middle + kPointer, edge);
        fl_color(FL_FOREGROUND_COLOR);
        fl_rect(x(), boxTop, w(), boxHeight);
        fl_line(middle - kPointer, edge, middle, tip, middle + kPointer, edge);
        fl_color(kNoteColour);
        fl_line(middle - kPointer + 1, edge, middle + kPointer - 1, edge);
        fl_font(kFace, kNoteSize);
        fl_color(FL_FOREGROUND_COLOR);
        fl_draw(text_.c_str(), x(), boxTop, w(), boxHeight, FL_ALIGN_CENTER, nullptr, 0);
    }

  private:
    static constexpr int kPaddingX = 6;
    static constexpr int kPaddingY = 2;
    static constexpr int kPointer = 5;       // height of the point beside the box
    static constexpr int kPointerInset = 4;  // the box's left edge from the field's
    static constexpr int kPointerAt = 14;    // the point's middle from the box's left edge

    std::string text_;  // UTF-8
    bool above_ = false;
};

// ---------------------------------------------------------------------------
// [SECTION] Panel windows
// ---------------------------------------------------------------------------

// Single-buffered: a keystroke redraws one small field, which reaches the screen sooner
// drawn in place than through a back buffer copied whole.
class PanelWindow : public Fl_Window {
  public:
    PanelWindow(DesktopFrontEnd *owner, const PanelView &view)
        : Fl_Window(view.left, view.top, view.width, view.height), owner_(owner),
          panel_(view.handle), placed_{view.left, view.top, view.width, view.height} {
        hint_ = new HintBubble;
        end();
        xclass("sentry");
        callback(&PanelWindow::OnClose, this);
        size_range(view.width, view.height, view.width, view.height);
        Update(view);
    }

    void Update(const PanelView &view) {
        if (title_ != view.title) {
            title_ = view.title;
            copy_label(Cp949ToUtf8(view.title).c_str());
        }
        // Only a change in the model moves the window: where the user or the window
        // manager has put it since is kept.
        if (view.left != placed_.left || view.top != placed_.top || view.width != placed_.width ||
            view.height != placed_.height) {
            resize(view.left, view.top, view.width, view.height);
            size_range(view.width, view.height, view.width, view.height);
        }
        placed_ = {view.left, view.top, view.width, view.height};

        std::set<int> present;
        for (const ControlView &control : view.controls) {
            present.insert(control.id);
            auto found = controls_.find(control.id);
            if (found != controls_.end()) {
                found->second->Update(control);
                continue;
            }
            auto *widget = new ControlWidget(control);
            insert(*widget, hint_);
            controls_[control.id] = widget;
            redraw();
        }
        for (auto it = controls_.begin(); it != controls_.end();) {
            if (present.count(it->first) != 0) {
                ++it;
                continue;
            }
            remove(it->second);
            delete it->second;
            it = controls_.erase(it);
            redraw();
        }
        ShowNotes();
    }

    // Lets go of a button held down by a press whose release may never come.
    void ForgetPress() {
        if (pressedButton_ != nullptr) {
            pressedButton_->SetPressed(false);
            pressedButton_ = nullptr;
        }
    }

    // Caps Lock's state as the keyboard's last event, or the server when asked, tells it.
    void SetCapsLock(bool on) {
        if (on != capsLock_) {
            capsLock_ = on;
            ShowNotes();
        }
    }

    int handle(int event) override;

  private:
    static void OnClose(Fl_Widget *, void *data);

    // The visible control under a window position, or nullptr.
    ControlWidget *ControlAt(int windowX, int windowY) const {
        for (const auto &[id, widget] : controls_) {
            if (widget->visible() && windowX >= widget->x() &&
                windowX < widget->x() + widget->w() && windowY >= widget->y() &&
                windowY < widget->y() + widget->h()) {
                return widget;
            }
        }
        return nullptr;
    }

    int HandlePush();
    int HandleRelease();
    void NoteCapsLock();

    // Shows the Caps Lock note on the focused secret-entry field while this window has the
    // keyboard, and the refused key's hint under the field that has one.
    void ShowNotes() {
        const ControlWidget *hinted = nullptr;
        std::string hint;
        for (const auto &[id, widget] : controls_) {
            const ControlView &view = widget->view();
            bool field = view.style == CTRL_STRING && widget->visible();
            widget->SetCapsWarning(field && capsLock_ && keyboard_ && view.focused &&
                                   view.secretEntry);
            if (field && !view.hint.empty()) {
                hinted = widget;
                hint = Cp949ToUtf8(view.hint);
            }
        }
        hint_->Show(hinted, hint);
    }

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
    bool capsLock_ = false;
};

// ---------------------------------------------------------------------------
// [SECTION] The popup
// ---------------------------------------------------------------------------

// A modal message box. Its keys, encoded, and its OK button go to the front end's popup
// input, for the core to decide; closing it is a press of OK.
class PopupDialog : public Fl_Window {
  public:
    PopupDialog(FrontEnd &owner, std::deque<InputEvent> &inputs, int width, int height,
                const std::string &message)
        : Fl_Window(width, height), owner_(owner), inputs_(inputs) {
        constexpr int kMargin = 16;
        constexpr int kButtonWidth = 90;
        constexpr int kButtonHeight = 28;
        auto *text =
            new Fl_Box(kMargin, kMargin, width - 2 * kMargin, height - 3 * kMargin - kButtonHeight);
        text->labelfont(kFace);
        text->labelsize(kFontSize);
        text->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
        text->copy_label(message.c_str());
        auto *ok =
            new Fl_Return_Button((width - kButtonWidth) / 2, height - kMargin - kButtonHeight,
                                 kButtonWidth, kButtonHeight, "OK");
        ok->labelfont(kFace);
        ok->labelsize(kFontSize);
        ok->callback(&PopupDialog::OnDismiss, this);
        end();
        // A raised edge sets the box off from the panel beneath even where no window
        // manager frames it.
        box(FL_UP_BOX);
        xclass("sentry");
        size_range(width, height, width, height);
        set_modal();
        callback(&PopupDialog::OnDismiss, this);
    }

    int handle(int event) override {
        if (event == FL_KEYBOARD) {
            int keyCode = 0;
            switch (EncodeKey(Fl::event_key(),
                              std::string_view(Fl::event_text(), Fl::event_length()),
                              Fl::event_state(), &keyCode)) {
            case KeyOutcome::Deliver: {
                InputEvent input;
                input.kind = InputKind::Key;
                input.keyCode = keyCode;
                inputs_.push_back(input);
                break;
            }
            case KeyOutcome::Refuse:
            case KeyOutcome::RefuseNotAscii: RefuseKey(owner_); break;
            case KeyOutcome::Ignore: break;
            }
            return 1;
        }
        if (event == FL_SHORTCUT || event == FL_PASTE || event == FL_DND_ENTER) {
            return event == FL_SHORTCUT;
        }
        return Fl_Window::handle(event);
    }

  private:
    static void OnDismiss(Fl_Widget *, void *data) {
        InputEvent input;
        input.kind = InputKind::LeftClick;
        input.panel = kPopupPanel;
        static_cast<PopupDialog *>(data)->inputs_.push_back(input);
    }

    FrontEnd &owner_;
    std::deque<InputEvent> &inputs_;
};

// ---------------------------------------------------------------------------
// [SECTION] The front end
// ---------------------------------------------------------------------------

class DesktopFrontEnd final : public FrontEnd {
  public:
    // handBack: the command line of a window program that becomes the terminal program when
    // its first window does not come on the screen in time; null when it does not.
    DesktopFrontEnd(int wakeRead, int wakeWrite, std::unique_ptr<DisplayDeadline> deadline,
                    char **handBack)
        : wakeRead_(wakeRead), wakeWrite_(wakeWrite), deadline_(std::move(deadline)),
          handBack_(handBack) {
        Fl::add_fd(wakeRead_, FL_READ, &DesktopFrontEnd::OnWake, this);
    }

    ~DesktopFrontEnd() override { Shutdown(); }

    bool FacesUser() const override { return true; }

    void Present() override {
        if (shutDown_ || displayLost || failed_) {
            return;
        }
        // The connection's time runs until the first window is on the screen.
        const bool first = !onScreen_;
        if (first) {
            deadline_->Resume();
        }
        PresentPanels();
        if (first) {
            ComeOnScreen();
        }
    }

    // Draws the displayed panels as the model stands.
    void PresentPanels() {
        uint64_t generation = ModelGeneration();
        if (presented_ && generation == presentedGeneration_) {
            return;
        }
        presented_ = true;
        presentedGeneration_ = generation;

        std::set<int> displayed;
        for (const PanelView &view : SnapshotPanels()) {
            displayed.insert(view.handle);
            std::unique_ptr<PanelWindow> &window = windows_[view.handle];
            if (window == nullptr) {
                window = std::make_unique<PanelWindow>(this, view);
            } else {
                window->Update(view);
            }
            bool opened = !window->shown();
            if (opened) {
                window->show();
            }
            if (view.active && (opened || activePanel_ != view.handle)) {
                activePanel_ = view.handle;
                window->show();  // raises it
                TakeFocus(*window);
            }
        }
        for (auto it = windows_.begin(); it != windows_.end();) {
            if (displayed.count(it->first) != 0) {
                ++it;
                continue;
            }
            if (activePanel_ == it->first) {
                activePanel_ = 0;
            }
            it->second->hide();
            it = windows_.erase(it);
        }
        Fl::flush();
    }

    // After the first drawing: once the server has mapped a window, the window is on the
    // screen; until then the time stands still again. A display that has not answered in
    // time hands the user interface back to the terminal program, or fails.
    void ComeOnScreen() {
        if (windows_.empty() && !deadline_->Expired()) {
            deadline_->Pause();
            return;
        }
        if (!displayLost) {
            XSync(fl_display, False);
        }
        deadline_->Finish();
        onScreen_ = true;
        if (!deadline_->Expired()) {
            core::ReleaseStartupLines();
            return;
        }
        if (handBack_ != nullptr) {
            core::DropStartupLines();
            BecomeTerminalProgram(handBack_);
        }
        core::ReleaseStartupLines();
        ReportFrontEndFailure(NoAnswerText(DisplayName()));
        failed_ = true;
    }

    WaitResult NextInput(InputEvent &event, const Deadline &deadline) override {
        for (;;) {
            if (woken_) {
                woken_ = false;
                return WaitResult::Interrupted;
            }
            if (displayLost && !closedForLoss_) {
                // Without a display no window can be used again: each is closed, as the
                // user would close it, so that the program ends by its own path.
                closedForLoss_ = true;
                for (const auto &[handle, window] : windows_) {
                    ClosePanel(handle);
                }
            }
            if (!pending_.empty()) {
                event = pending_.front();
                pending_.pop_front();
                return WaitResult::Input;
            }
            if (shutDown_ || displayLost) {
                return WaitResult::Exhausted;
            }
            const int milliseconds = MillisecondsUntil(deadline);
            if (milliseconds == 0) {
                return WaitResult::TimedOut;
            }
            if (milliseconds > 0) {
                Fl::wait(milliseconds / 1000.0);
            } else {
                Fl::wait();
            }
            // A signal that interrupted the wait without a Wake still ends it.
            if (TerminationRequested()) {
                return WaitResult::Interrupted;
            }
        }
    }

    bool OpenPopup(std::string_view title, std::string_view message) override {
        if (shutDown_ || displayLost || failed_) {
            return false;
        }
        // The panel beneath shows the model as the callback left it.
        Present();
        if (failed_) {
            return false;
        }
        std::string message8 = Cp949ToUtf8(message);
        constexpr int kMaxTextWidth = 480;
        fl_font(kFace, kFontSize);
        int textWidth = kMaxTextWidth;
        int textHeight = 0;
        fl_measure(message8.c_str(), textWidth, textHeight, 0);
        int width = std::max(280, std::min(textWidth, kMaxTextWidth) + 40);
        int height = std::max(textHeight, fl_height()) + 16 * 3 + 28 + 8;

        popup_ = std::make_unique<PopupDialog>(*this, popupInputs_, width, height, message8);
        PopupDialog &dialog = *popup_;
        dialog.copy_label(Cp949ToUtf8(title).c_str());
        PlacePopup(dialog);
        dialog.show();
        TakeFocus(dialog);
        PublishMessage(dialog, message8);
        Fl::flush();
        return true;
    }

    // The popup's keys and its OK button come from the dialog, a closed panel window from
    // ClosePanel. A wake-up ends the wait (the main loop still hears of it after the popup),
    // and so does a signal; without a display no input comes again.
    WaitResult NextPopupInput(InputEvent &event) override {
        const unsigned wakes = wakes_;
        for (;;) {
            if (!popupInputs_.empty()) {
                event = popupInputs_.front();
                popupInputs_.pop_front();
                return WaitResult::Input;
            }
            if (shutDown_ || displayLost) {
                return WaitResult::Exhausted;
            }
            if (wakes_ != wakes || TerminationRequested()) {
                return WaitResult::Interrupted;
            }
            Fl::wait();
        }
    }

    void ClosePopup() override {
        std::unique_ptr<PopupDialog> dialog = std::move(popup_);
        popupInputs_.clear();
        dialog->hide();
        if (auto active = windows_.find(activePanel_); active != windows_.end()) {
            TakeFocus(*active->second);
        }
        Fl::flush();
    }

    // The user's keys and clicks may wait in three places: posted here already by the
    // windows, read from the connection into Xlib's queue, or still on their way from the
    // server. A round trip brings the last into the queue, in order, behind everything the
    // server had for this client; then the queue and the posted inputs lose them. What is
    // not a key or a button (a close request, an exposure, a change of focus or size) stays
    // in the queue for the next wait. Before a window is on the screen nobody can have
    // typed or clicked into one: nothing to drop.
    void DropInput() override {
        if (shutDown_ || displayLost || failed_ || !onScreen_) {
            return;
        }
        XSync(fl_display, False);
        XEvent dropped;
        while (XCheckIfEvent(fl_display, &dropped, &IsKeyOrButton, nullptr)) {
        }
        std::erase_if(pending_,
                      [](const InputEvent &input) { return IsTypedOrClicked(input.kind); });
        // A press read before the drop whose release went with it; and Caps Lock, whose key
        // may have gone too, as the server knows it now.
        const bool capsLock = CapsLockOn();
        for (auto &[handle, window] : windows_) {
            window->ForgetPress();
            window->SetCapsLock(capsLock);
        }
        Fl::pushed(nullptr);
    }

    void Beep() override {
        if (!shutDown_ && !displayLost) {
            fl_beep(FL_BEEP_DEFAULT);
        }
    }

    void Wake() override {
        // A pipe write is async-signal-safe; Fl::awake is not.
        char byte = 1;
        ssize_t written = write(wakeWrite_, &byte, 1);
        (void)written;
    }

    void Shutdown() override {
        if (shutDown_) {
            return;
        }
        shutDown_ = true;
        deadline_->Finish();
        Fl::remove_fd(wakeRead_);
        for (auto &[handle, window] : windows_) {
            window->hide();
        }
        windows_.clear();
        Fl::flush();
        // The pipe stays open: a late Wake from a signal handler must never write into a
        // descriptor number that something else has taken since.
    }

    // Called by the windows.
    void Post(const InputEvent &event) {
        if (popup_ == nullptr) {
            pending_.push_back(event);
        }
    }
    bool PopupOpen() const { return popup_ != nullptr; }
    // Closing a window ends an open popup, and then the loop: the popup hears of it first.
    void ClosePanel(int panel) {
        InputEvent event;
        event.kind = InputKind::Close;
        event.panel = panel;
        (popup_ != nullptr ? popupInputs_ : pending_).push_back(event);
    }

  private:
    static Bool IsKeyOrButton(Display *, XEvent *event, XPointer) {
        switch (event->type) {
        case KeyPress:
        case KeyRelease:
        case ButtonPress:
        case ButtonRelease:
        case MotionNotify: return True;
        default: return False;
        }
    }

    static void OnWake(int fd, void *data) {
        char buffer[64];
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
        auto *frontEnd = static_cast<DesktopFrontEnd *>(data);
        frontEnd->woken_ = true;
        ++frontEnd->wakes_;
    }

    // Centres the popup over the active panel's window, else on the screen.
    void PlacePopup(PopupDialog &dialog) const {
        int left = (Fl::w() - dialog.w()) / 2;
        int top = (Fl::h() - dialog.h()) / 2;
        auto active = windows_.find(activePanel_);
        if (active != windows_.end() && active->second->shown()) {
            const PanelWindow &window = *active->second;
            left = window.x() + (window.w() - dialog.w()) / 2;
            top = window.y() + (window.h() - dialog.h()) / 2;
        }
        dialog.position(std::max(0, left), std::max(0, top));
    }

    // Puts the message on the dialog's window as a UTF-8 property, where automation and
    // assistive tools read it as they read the title. Popups carry program texts only.
    static void PublishMessage(PopupDialog &dialog, const std::string &message8) {
        Window xid = fl_xid(&dialog);
        if (xid == 0) {
            return;
        }
        Atom property = XInternAtom(fl_display, "_UIRT_POPUP_MESSAGE", False);
        Atom utf8 = XInternAtom(fl_display, "UTF8_STRING", False);
        XChangeProperty(fl_display, xid, property, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(message8.data()),
                        static_cast<int>(message8.size()));
    }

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
    uint64_t presentedGeneration_ = 0;
    int activePanel_ = 0;
    std::deque<InputEvent> pending_;
    std::map<int, std::unique_ptr<PanelWindow>> windows_;
    std::unique_ptr<PopupDialog> popup_;
    std::deque<InputEvent> popupInputs_;  // the open popup's input, not yet handed on
};

// ---------------------------------------------------------------------------
// [SECTION] Input routing
// ---------------------------------------------------------------------------

int PanelWindow::handle(int event) {
    switch (event) {
    case FL_FOCUS:
    case FL_UNFOCUS:
        // The window keeps the toolkit's focus for itself; the core's focused control
        // is only drawn. Caps Lock may have changed while another window had the keyboard.
        keyboard_ = event == FL_FOCUS;
        capsLock_ = CapsLockOn();
        ShowNotes();
        return 1;
    case FL_KEYBOARD: {
        NoteCapsLock();
        if (owner_->PopupOpen()) {
            return 1;
        }
        int keyCode = 0;
        switch (EncodeKey(Fl::event_key(), std::string_view(Fl::event_text(), Fl::event_length()),
                          Fl::event_state(), &keyCode)) {
        case KeyOutcome::Deliver: {
            InputEvent input;
            input.kind = InputKind::Key;
            input.panel = panel_;
            input.keyCode = keyCode;
            owner_->Post(input);
            break;
        }
        case KeyOutcome::Refuse: RefuseKey(*owner_); break;
        case KeyOutcome::RefuseNotAscii:
            RefuseKey(*owner_, Refusal::NotAscii);
            // The hint it leaves is drawn now: the loop goes on waiting, as no input came.
            owner_->Present();
            break;
        case KeyOutcome::Ignore: break;
        }
        return 1;
    }
    case FL_KEYUP: NoteCapsLock(); return 1;
    case FL_SHORTCUT:
    case FL_DRAG:
    case FL_MOVE:
    case FL_ENTER:
    case FL_LEAVE:
    case FL_MOUSEWHEEL: return 1;
    case FL_PUSH: return HandlePush();
    case FL_RELEASE: return HandleRelease();
    case FL_PASTE:
    case FL_DND_ENTER:
    case FL_DND_DRAG:
    case FL_DND_RELEASE: return 0;
    default: return Fl_Window::handle(event);
    }
}

// A key event's state is the one before the key: for Caps Lock itself the server is asked.
void PanelWindow::NoteCapsLock() {
    SetCapsLock(Fl::event_key() == FL_Caps_Lock ? CapsLockOn()
                                                : (Fl::event_state() & FL_CAPS_LOCK) != 0);
}

int PanelWindow::HandlePush() {
    if (owner_->PopupOpen()) {
        return 1;
    }
    ControlWidget *widget = ControlAt(Fl::event_x(), Fl::event_y());
    if (widget == nullptr) {
        return 1;
    }
    InputEvent input;
    input.panel = panel_;
    input.control = widget->view().id;
    if (Fl::event_button() == FL_RIGHT_MOUSE) {
        input.kind = InputKind::RightClick;
        owner_->Post(input);
        return 1;
    }
    if (Fl::event_button() != FL_LEFT_MOUSE) {
        return 1;
    }
    if (widget->view().style == CTRL_COMMAND_BUTTON) {
        // A button acts when released over it, as buttons do.
        pressedButton_ = widget;
        widget->SetPressed(true);
        return 1;
    }
    input.kind = Fl::event_clicks() > 0 ? InputKind::DoubleClick : InputKind::LeftClick;
    if (widget->view().style == CTRL_STRING) {
        input.position = widget->PositionAt(Fl::event_x());
    }
    owner_->Post(input);
    return 1;
}

int PanelWindow::HandleRelease() {
    ControlWidget *button = pressedButton_;
    pressedButton_ = nullptr;
    if (button == nullptr || Fl::event_button() != FL_LEFT_MOUSE) {
        return 1;
    }
    button->SetPressed(false);
    if (ControlAt(Fl::event_x(), Fl::event_y()) == button && !owner_->PopupOpen()) {
        InputEvent input;
        input.kind = InputKind::LeftClick;
        input.panel = panel_;
        input.control = button->view().id;
        owner_->Post(input);
    }
    return 1;
}

void PanelWindow::OnClose(Fl_Widget *, void *data) {
    auto *window = static_cast<PanelWindow *>(data);
    window->owner_->ClosePanel(window->panel_);
}

// FLTK drops a close request for any window but an open modal one; a panel's window
// must still end the popup and the loop, so the request is taken before FLTK sees it.
int DispatchEvent(int event, Fl_Window *window) {
    if (event == FL_CLOSE && window != nullptr && Fl::modal() != nullptr && window != Fl::modal()) {
        if (auto *panel = dynamic_cast<PanelWindow *>(window)) {
            panel->do_callback();
            return 1;
        }
    }
    return Fl::handle_(event, window);
}

// The toolkit's own messages would reach the terminal; the program prints nothing.
void Quiet(const char *, ...) {}

// A request the server refused, such as one on a window that has gone (a window manager
// that dies takes its frames with it), is no reason to end: ignored, silently.
int IgnoreXError(Display *, XErrorEvent *) { return 0; }

// The connection to the X server is lost. Xlib ends the process unless both of these
// return; when they do (Xlib 1.7 and later), every later call on the display does
// nothing, and the loop ends as closing the windows ends it, through the program's own
// clean-up and with its status.
int OnDisplayLost(Display *) {
    displayLost = true;
    return 0;
}
void OnDisplayLostExit(Display *, void *) { displayLost = true; }

// Opens the display and sets the toolkit up on it; handBack as DesktopFrontEnd's.
FrontEnd *OpenDesktop(char **handBack, std::string *error) {
    // FLTK ends the process when it cannot open the display, and XOpenDisplay waits
    // without end for one that never answers: ask first, with a time limit.
    if (!DisplayAnswers(error)) {
        return nullptr;
    }
    auto deadline = std::make_unique<DisplayDeadline>();
    Display *display = deadline->Open(error);
    if (display == nullptr) {
        return nullptr;
    }
    // fl_open_display(Display *) leaves Xlib's handlers, which end the process on any
    // error.
    XSetErrorHandler(&IgnoreXError);
    XSetIOErrorHandler(&OnDisplayLost);
    XSetIOErrorExitHandler(display, &OnDisplayLostExit, nullptr);
    deadline->Watch(display);
    // The server's first answer, before the toolkit asks it anything.
    XSync(display, False);
    int wake[2];
    if (deadline->Expired() || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = deadline->Expired() ? NoAnswerText(DisplayName())
                                     : "cannot create the desktop front end's wake-up pipe";
        deadline->Finish();
        XCloseDisplay(display);
        return nullptr;
    }
    Fl::warning = &Quiet;
    Fl::error = &Quiet;
    fl_open_display(display);
    Fl::set_font(FL_HELVETICA, " NanumGothic");
    // Of FLTK's schemes, gtk+ reads best here: soft, light-edged fields and buttons like the
    // GTK dialogs beside it. Plastic tiles the background, which the labels' cleared
    // ground breaks up; gleam's shaded edges make the empty fields heavy; none is dated.
    Fl::scheme("gtk+");
    Fl_Tooltip::disable();
    Fl::dnd_text_ops(0);
    Fl::visible_focus(0);
    Fl::event_dispatch(&DispatchEvent);
    // The program sets up its panels now; the time runs on at the first drawing.
    deadline->Pause();
    if (deadline->Expired()) {
        // The toolkit keeps the display it was given.
        *error = NoAnswerText(DisplayName());
        close(wake[0]);
        close(wake[1]);
        return nullptr;
    }
    // Until the window is on the screen this process may still become the terminal
    // program, which says the program's start-up lines again.
    if (handBack != nullptr) {
        core::HoldStartupLines();
    }
    return new DesktopFrontEnd(wake[0], wake[1], std::move(deadline), handBack);
}

}  // namespace

}  // namespace uirt::desktop

namespace uirt {

FrontEnd *CreateDesktopFrontEnd(char **argv, bool probe, std::string *error) {
    // Under auto, a window program whose window cannot open becomes the terminal program,
    // so that the toolkit does not stay loaded under the terminal's panel.
    char **handBack = probe && CanBecomeTerminalProgram(argv) ? argv : nullptr;
    FrontEnd *frontEnd = desktop::OpenDesktop(handBack, error);
    if (frontEnd == nullptr && handBack != nullptr) {
        BecomeTerminalProgram(handBack);
    }
    return frontEnd;
}

}  // namespace uirt
