// The floor of the desktop figures: the least a password prompt in FLTK does. A window
// with a label and a secret field, in the user's locale (as the toolkit's input method then
// composes keys) and Sentry's face (NanumGothic, for Hangul), the field focused; it ends when
// the window is closed. desktop_latency measures it beside Sentry and the peers, spawned
// alike.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/Fl_Window.H>

#include <clocale>

int main(int argc, char **argv) {
    std::setlocale(LC_ALL, "");
    Fl::set_font(FL_HELVETICA, " NanumGothic");
    Fl_Window window(360, 80, "Password");
    Fl_Box label(10, 28, 90, 24, "Password:");
    label.align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE);
    Fl_Secret_Input field(110, 28, 230, 24);
    window.end();
    window.show(argc, argv);
    field.take_focus();
    return Fl::run();
}
