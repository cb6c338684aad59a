// The window program's message window (message_window.cc starts it): a title, a text and
// an OK button (in the user's language), closed by OK, Enter, Escape or the window manager.
// It opens the display as the front end does, asking first and with a time limit until the
// window is on the screen, and draws the text as it is: no '@' in it is taken for one of
// FLTK's symbols.
#include <FL/Fl.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <string>

#include "desktop_frontend.h"
#include "desktop_frontend_impl.h"
#include "display_probe.h"
#include "runtime_text.h"

namespace uirt::desktop {

namespace {

constexpr int kMessageMargin = 16;
constexpr int kMessageTextWidth = 420;
constexpr int kMessageButtonWidth = 90;
constexpr int kMessageButtonHeight = 28;

// The text, wrapped to the widget's width, without symbols.
class MessageText : public Fl_Widget {
  public:
    MessageText(int x, int y, int w, int h, const char *text)
        : Fl_Widget(x, y, w, h), text_(text) {}

    void draw() override {
        fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
        fl_color(FL_FOREGROUND_COLOR);
        fl_draw(text_, x(), y(), w(), h(), FL_ALIGN_TOP_LEFT | FL_ALIGN_WRAP | FL_ALIGN_INSIDE,
                nullptr, 0);
    }

  private:
    const char *text_;
};

void CloseMessage(Fl_Widget *, void *window) { static_cast<Fl_Window *>(window)->hide(); }

// The message's own property, as the popups carry theirs, for those that read the window.
void PutMessageProperty(Fl_Window &window, const char *text) {
    Atom property = XInternAtom(fl_display, "_UIRT_POPUP_MESSAGE", False);
    Atom utf8 = XInternAtom(fl_display, "UTF8_STRING", False);
    XChangeProperty(fl_display, fl_xid(&window), property, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(text),
                    static_cast<int>(std::char_traits<char>::length(text)));
}

}  // namespace

int ShowMessageHere(const char *title, const char *text) {
    std::string error;
    if (!DisplayAnswers(&error)) {
        return -1;
    }
    DisplayDeadline deadline;
    Display *display = deadline.Open(&error);
    if (display == nullptr) {
        return -1;
    }
    CatchXErrors(display);
    deadline.Watch(display);
    XSync(display, False);
    if (deadline.Expired()) {
        return -1;
    }
    SetUpToolkit(display);

    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    int textWidth = kMessageTextWidth;
    int textHeight = 0;
    fl_measure(text, textWidth, textHeight, 0);
    textWidth = kMessageTextWidth;
    textHeight = std::max(textHeight, fl_height());
    const int width = textWidth + 2 * kMessageMargin;
    const int height = textHeight + kMessageButtonHeight + 3 * kMessageMargin;
    Fl_Window window(width, height, title);
    MessageText shown(kMessageMargin, kMessageMargin, textWidth, textHeight, text);
    Fl_Return_Button ok(width - kMessageMargin - kMessageButtonWidth,
                        height - kMessageMargin - kMessageButtonHeight, kMessageButtonWidth,
                        kMessageButtonHeight, RuntimeText("OK"));
    ok.callback(&CloseMessage, &window);
    window.end();
    window.size_range(width, height, width, height);
    window.show();
    PutMessageProperty(window, text);
    if (!displayLost) {
        XSync(fl_display, False);
    }
    deadline.Finish();
    if (deadline.Expired() || displayLost) {
        return -1;
    }
    TakeFocus(window);
    while (window.shown() && !displayLost) {
        Fl::wait();
    }
    return displayLost ? -1 : 0;
}

}  // namespace uirt::desktop
