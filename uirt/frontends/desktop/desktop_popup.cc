// The popup of the desktop front end: a modal message box over the active panel's window,
// with its kind's icon, its message and kind also published on the window for automation
// and assistive tools. Its keys,
// encoded, and its OK button become the popup's input, which the core's popup loop reads
// and judges; closing the box is a press of OK, closing a panel's window ends it.

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "desktop_frontend_impl.h"
#include "desktop_keys.h"
#include "desktop_text.h"
#include "userint.h"

namespace uirt::desktop {

namespace {

// The icon's side, and the space between it and the message.
constexpr int kIconSize = 32;
constexpr int kIconGap = 12;

// A kind's name, as published; empty for none.
std::string_view KindName(int kind) {
    switch (kind) {
    case POPUP_KIND_INFORMATION: return "information";
    case POPUP_KIND_WARNING: return "warning";
    case POPUP_KIND_ERROR: return "error";
    default: return {};
    }
}

// A kind's icon, drawn rather than loaded: a disc in the kind's colour, its mark in white
// ('i' for information, '!' else) made of a bar and a dot, so that no second face is opened.
class KindIcon : public Fl_Widget {
  public:
    KindIcon(int x, int y, int kind) : Fl_Widget(x, y, kIconSize, kIconSize), kind_(kind) {}

    int handle(int) override { return 0; }
    void draw() override {
        const Fl_Color disc = kind_ == POPUP_KIND_ERROR     ? fl_rgb_color(0xD0, 0x2B, 0x2B)
                              : kind_ == POPUP_KIND_WARNING ? fl_rgb_color(0xE5, 0x9A, 0x00)
                                                            : fl_rgb_color(0x2F, 0x6F, 0xC7);
        fl_color(disc);
        fl_pie(x(), y(), w(), h(), 0, 360);
        fl_color(FL_WHITE);
        const int barWidth = 4, dot = 5, middle = x() + w() / 2;
        if (kind_ == POPUP_KIND_INFORMATION) {
            fl_pie(middle - dot / 2 - 1, y() + 6, dot + 1, dot + 1, 0, 360);
            fl_rectf(middle - barWidth / 2, y() + 13, barWidth, 13);
        } else {
            fl_rectf(middle - barWidth / 2, y() + 6, barWidth, 14);
            fl_pie(middle - dot / 2 - 1, y() + 22, dot + 1, dot + 1, 0, 360);
        }
    }

  private:
    int kind_;
};

// Puts a text on the dialog's window as a UTF-8 property, where automation and assistive
// tools read it as they read the title. Popups carry program texts only.
void Publish(PopupDialog &dialog, const char *name, std::string_view text) {
    Window xid = fl_xid(&dialog);
    if (xid == 0 || text.empty()) {
        return;
    }
    Atom property = XInternAtom(fl_display, name, False);
    Atom utf8 = XInternAtom(fl_display, "UTF8_STRING", False);
    XChangeProperty(fl_display, xid, property, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(text.data()),
                    static_cast<int>(text.size()));
}

}  // namespace

PopupDialog::PopupDialog(FrontEnd &owner, std::deque<InputEvent> &inputs, int width, int height,
                         const std::string &message, int kind)
    : Fl_Window(width, height), owner_(owner), inputs_(inputs) {
    constexpr int kMargin = 16;
    constexpr int kButtonWidth = 90;
    constexpr int kButtonHeight = 28;
    int textLeft = kMargin;
    if (!KindName(kind).empty()) {
        new KindIcon(kMargin, kMargin, kind);
        textLeft += kIconSize + kIconGap;
    }
    auto *text = new Fl_Box(textLeft, kMargin, width - textLeft - kMargin,
                            height - 3 * kMargin - kButtonHeight);
    text->labelfont(kFace);
    text->labelsize(kFontSize);
    text->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    text->copy_label(message.c_str());
    // A plain button, as the GTK dialogs draw theirs: Enter reaches the core as a key.
    auto *ok = new Fl_Button((width - kButtonWidth) / 2, height - kMargin - kButtonHeight,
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

int PopupDialog::handle(int event) {
    if (event == FL_KEYBOARD) {
        InputEvent input;
        switch (CurrentKey(0, &input)) {
        case KeyOutcome::Deliver: inputs_.push_back(input); break;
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

void PopupDialog::OnDismiss(Fl_Widget *, void *data) {
    InputEvent input;
    input.kind = InputKind::LeftClick;
    input.panel = kPopupPanel;
    static_cast<PopupDialog *>(data)->inputs_.push_back(input);
}

bool DesktopFrontEnd::OpenPopup(std::string_view title, std::string_view message, int kind) {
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
    const bool icon = !KindName(kind).empty();
    int width =
        std::max(280, std::min(textWidth, kMaxTextWidth) + 40 + (icon ? kIconSize + kIconGap : 0));
    int height = std::max({textHeight, fl_height(), icon ? kIconSize : 0}) + 16 * 3 + 28 + 8;

    popup_ = std::make_unique<PopupDialog>(*this, popupInputs_, width, height, message8, kind);
    PopupDialog &dialog = *popup_;
    dialog.copy_label(Cp949ToUtf8(title).c_str());
    PlacePopup(dialog);
    ShowFixed(dialog, FixedFrame::Box);
    TakeFocus(dialog);
    Publish(dialog, "_UIRT_POPUP_KIND", KindName(kind));
    Publish(dialog, "_UIRT_POPUP_MESSAGE", message8);
    Fl::flush();
    return true;
}

WaitResult DesktopFrontEnd::NextPopupInput(InputEvent &event) {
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
        Wait(-1);
    }
}

void DesktopFrontEnd::ClosePopup() {
    std::unique_ptr<PopupDialog> dialog = std::move(popup_);
    popupInputs_.clear();
    dialog->hide();
    if (auto active = windows_.find(activePanel_); active != windows_.end()) {
        TakeFocus(*active->second);
    }
    Fl::flush();
}

void DesktopFrontEnd::PlacePopup(PopupDialog &dialog) const {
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

}  // namespace uirt::desktop
