// X11 beside the toolkit: whether a window manager runs, giving a new window the keyboard
// where none would, the frame a window of fixed size asks for, the keyboard made ready for
// keys without a round trip (Xlib's map of it, Caps Lock as the server tells it), and Xlib's
// error handlers, which would otherwise end the process at a refused request or a lost
// connection. FLTK 1.3 offers none of these; they speak to the display it was given
// (fl_display).

#include <FL/x.H>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>

#include <cstdlib>
#include <string>

#include "desktop_frontend_impl.h"

namespace uirt::desktop {

namespace {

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

}  // namespace

bool displayLost = false;

std::string DisplayName() {
    const char *name = std::getenv("DISPLAY");
    return name != nullptr ? name : "";
}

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

// The map request went first on the same connection, so the window is viewable by now.
void TakeFocus(Fl_Window &window) {
    if (displayLost || !window.shown() || WindowManagerRuns()) {
        return;
    }
    XSetInputFocus(fl_display, fl_xid(&window), RevertToPointerRoot, CurrentTime);
}

// The Motif hints' words: which of functions and decorations they give, then those, each
// listed alone (MWM_FUNC_ALL and MWM_DECOR_ALL unset), so that resizing and maximising are
// neither offered nor drawn.
void SetFixedFrame(Fl_Window &window, FixedFrame frame) {
    constexpr long kFunctionsGiven = 1, kDecorationsGiven = 2;
    constexpr long kMove = 4, kMinimise = 8, kClose = 32;
    constexpr long kBorder = 2, kTitle = 8, kMenu = 16, kMinimiseButton = 32;
    const bool panel = frame == FixedFrame::Panel;
    long hints[5] = {kFunctionsGiven | kDecorationsGiven, kMove | kClose | (panel ? kMinimise : 0),
                     kBorder | kTitle | kMenu | (panel ? kMinimiseButton : 0), 0, 0};
    if (displayLost || !window.shown()) {
        return;
    }
    Atom motif = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(fl_display, fl_xid(&window), motif, motif, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(hints), 5);
}

// A window manager reads the hints when the window asks to be mapped: with the server held
// from before that request, it reads them only once they are these.
void ShowFixed(Fl_Window &window, FixedFrame frame) {
    if (displayLost) {
        window.show();
        return;
    }
    XGrabServer(fl_display);
    window.show();
    SetFixedFrame(window, frame);
    XUngrabServer(fl_display);
    XFlush(fl_display);
}

namespace {

// The keyboard extension's event code on the display; -1 until it is known.
int keyboardEvent = -1;

}  // namespace

bool PrepareKeyboard() {
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (displayLost ||
        !XkbQueryExtension(fl_display, &opcode, &keyboardEvent, &error, &major, &minor)) {
        return false;
    }
    // Xlib reads its map of the keyboard (a reply of some kilobytes) at the first key it
    // looks up; any look-up loads it.
    int first = 0, last = 0;
    XDisplayKeycodes(fl_display, &first, &last);
    XkbKeycodeToKeysym(fl_display, static_cast<KeyCode>(first), 0, 0);
    XkbSelectEventDetails(fl_display, XkbUseCoreKbd, XkbStateNotify, XkbModifierLockMask,
                          XkbModifierLockMask);
    XkbStateRec state{};
    return XkbGetState(fl_display, XkbUseCoreKbd, &state) == Success &&
           (state.locked_mods & LockMask) != 0;
}

bool IsCapsLockNews(const XEvent &event, bool *capsLock) {
    if (keyboardEvent < 0 || event.type != keyboardEvent) {
        return false;
    }
    const auto &news = reinterpret_cast<const XkbEvent &>(event);
    if (news.any.xkb_type != XkbStateNotify || (news.state.changed & XkbModifierLockMask) == 0) {
        return false;
    }
    *capsLock = (news.state.locked_mods & LockMask) != 0;
    return true;
}

void CatchXErrors(Display *display) {
    XSetErrorHandler(&IgnoreXError);
    XSetIOErrorHandler(&OnDisplayLost);
    XSetIOErrorExitHandler(display, &OnDisplayLostExit, nullptr);
}

}  // namespace uirt::desktop
