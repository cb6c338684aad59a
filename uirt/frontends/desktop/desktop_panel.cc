// The panel window of the desktop front end: one window per displayed panel, opened centred
// on its screen, which keeps a widget per control in step with the core's snapshot and the
// notes over its fields (the Caps Lock note, a refused key's hint), and routes its input:
// keys are encoded and clicks mapped onto controls, each posted to the front end as the
// core's input; a button acts when released over it. The window keeps the toolkit's focus
// for itself.

#include <FL/Fl.H>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "desktop_frontend_impl.h"
#include "desktop_keys.h"
#include "desktop_text.h"
#include "userint.h"

namespace uirt::desktop {

PanelWindow::PanelWindow(DesktopFrontEnd *owner, const PanelView &view)
    : Fl_Window(view.left, view.top, view.width, view.height), owner_(owner),
      panel_(view.handle), placed_{view.left, view.top, view.width, view.height} {
    hint_ = new HintBubble;
    end();
    xclass("sentry");
    callback(&PanelWindow::OnClose, this);
    size_range(view.width, view.height, view.width, view.height);
    // It opens centred on the screen its place in the model lies on, where a window manager
    // keeps it too (the toolkit asks for the place given).
    int screenLeft = 0, screenTop = 0, screenWidth = 0, screenHeight = 0;
    Fl::screen_xywh(screenLeft, screenTop, screenWidth, screenHeight, view.left, view.top);
    position(screenLeft + std::max(0, (screenWidth - view.width) / 2),
             screenTop + std::max(0, (screenHeight - view.height) / 2));
    Update(view);
}

void PanelWindow::Update(const PanelView &view) {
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
        SetFixedFrame(*this, FixedFrame::Panel);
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

void PanelWindow::ForgetPress() {
    if (pressedButton_ != nullptr) {
        pressedButton_->SetPressed(false);
        pressedButton_ = nullptr;
    }
}

ControlWidget *PanelWindow::ControlAt(int windowX, int windowY) const {
    for (const auto &[id, widget] : controls_) {
        if (widget->visible() && windowX >= widget->x() && windowX < widget->x() + widget->w() &&
            windowY >= widget->y() && windowY < widget->y() + widget->h()) {
            return widget;
        }
    }
    return nullptr;
}

void PanelWindow::ShowNotes() {
    const ControlWidget *hinted = nullptr;
    std::string hint;
    for (const auto &[id, widget] : controls_) {
        const ControlView &view = widget->view();
        bool field = view.style == CTRL_STRING && widget->visible();
        widget->SetCapsWarning(field && owner_->CapsLock() && keyboard_ && view.focused &&
                               view.secretEntry);
        if (field && !view.hint.empty()) {
            hinted = widget;
            hint = Cp949ToUtf8(view.hint);
        }
    }
    hint_->Show(hinted, hint);
    hint_->DrawOver();
}

int PanelWindow::handle(int event) {
    switch (event) {
    case FL_FOCUS:
    case FL_UNFOCUS:
        // The window keeps the toolkit's focus for itself; the core's focused control
        // is only drawn. Caps Lock, changed while another window had the keyboard, has
        // been told by the server meanwhile.
        keyboard_ = event == FL_FOCUS;
        ShowNotes();
        return 1;
    case FL_KEYBOARD: {
        if (owner_->PopupOpen()) {
            return 1;
        }
        InputEvent input;
        switch (CurrentKey(panel_, &input)) {
        case KeyOutcome::Deliver: owner_->Post(input); break;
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
    case FL_KEYUP:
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

void PanelWindow::draw() {
    Fl_Window::draw();
    drawn_ = true;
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

}  // namespace uirt::desktop
