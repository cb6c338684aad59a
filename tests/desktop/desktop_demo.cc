// A small program on the desktop front end, started by the end-to-end tests: one panel
// with a labelled string field, a Korean text label and three buttons. Enter in the field
// or the Show button shows the field's text in a popup titled "value"; Quit ends the
// program with 3, closing the window with 0. F1 in the field sends the X server a request
// that fails, as a program's requests may once a window has gone under it; F2 makes the
// field's text the text label's and the Show button's caption. Check runs a
// slow check, as a program checks a password against a slow hash: the window's title says
// so before it starts, it lasts until the test sends SIGUSR1 (so that the test types and
// clicks while it runs), and what came meanwhile is dropped.
#include <FL/x.H>
#include <X11/Xatom.h>
#include <signal.h>

#include <cstdio>
#include <ctime>

#include "userint.h"

namespace {

int panel = 0;
int field = 0;
int show = 0;
int textLabel = 0;

// Asks for a property of a window that no longer exists, on the front end's own display:
// the server answers BadWindow.
void SendBadRequest() {
    Window gone =
        XCreateSimpleWindow(fl_display, DefaultRootWindow(fl_display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(fl_display, gone);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char *value = nullptr;
    if (XGetWindowProperty(fl_display, gone, XA_WM_NAME, 0, 64, False, AnyPropertyType, &type,
                           &format, &count, &left, &value) == Success &&
        value != nullptr) {
        XFree(value);
    }
}

int ShowValue(int, int, int event, void *, intptr_t eventData1, intptr_t) {
    char text[512];
    if (event == EVENT_KEYPRESS && eventData1 == VAL_F1_VKEY) {
        SendBadRequest();
    }
    if (event == EVENT_KEYPRESS && eventData1 == VAL_F1_VKEY + 0x100) {
        GetCtrlValBounded(panel, field, text, sizeof text);
        SetCtrlAttribute(panel, textLabel, ATTR_LABEL_TEXT, text);
        SetCtrlAttribute(panel, show, ATTR_LABEL_TEXT, text);
    }
    if (event == EVENT_COMMIT) {
        GetCtrlValBounded(panel, field, text, sizeof text);
        MessagePopup("value", text);
    }
    return 0;
}

int Quit(int, int, int event, void *, intptr_t, intptr_t) {
    if (event == EVENT_COMMIT) {
        QuitUserInterface(3);
    }
    return 0;
}

// The longest a check waits for the test, so that a test that fails never leaves it behind.
constexpr time_t kCheckLimitSeconds = 30;

int Check(int, int, int event, void *, intptr_t, intptr_t) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    SetPanelAttribute(panel, ATTR_TITLE, "Desktop demo: checking");
    RefreshPanels();
    sigset_t over;
    sigemptyset(&over);
    sigaddset(&over, SIGUSR1);
    const timespec limit{kCheckLimitSeconds, 0};
    sigtimedwait(&over, nullptr, &limit);
    DropPendingInput();
    SetPanelAttribute(panel, ATTR_TITLE, "Desktop demo");
    SetActiveCtrl(panel, field);
    return 0;
}

int AddControl(int style, const char *label, int top, int left, int width, int height,
               CtrlCallbackPtr callback) {
    int control = NewCtrl(panel, style, label, top, left);
    SetCtrlAttribute(panel, control, ATTR_WIDTH, width);
    SetCtrlAttribute(panel, control, ATTR_HEIGHT, height);
    if (callback != nullptr) {
        InstallCtrlCallback(panel, control, callback, nullptr);
    }
    return control;
}

}  // namespace

int main(int, char **argv) {
    // The check takes SIGUSR1 when it comes, and nothing else does.
    sigset_t over;
    sigemptyset(&over);
    sigaddset(&over, SIGUSR1);
    sigprocmask(SIG_BLOCK, &over, nullptr);
    if (InitRunTimeEx(nullptr, argv, FRONTEND_DESKTOP) == 0) {
        std::fprintf(stderr, "desktop_demo: %s\n", GetRunTimeInitError());
        return 2;
    }
    panel = NewPanel(0, "Desktop demo", 60, 80, 180, 420);
    field = AddControl(CTRL_STRING, "Name", 30, 120, 200, 24, &ShowValue);
    show = AddControl(CTRL_COMMAND_BUTTON, "Show", 80, 120, 90, 28, &ShowValue);
    AddControl(CTRL_COMMAND_BUTTON, "Quit", 80, 230, 90, 28, &Quit);
    textLabel = AddControl(CTRL_TEXT_MSG, "\xc7\xd1\xb1\xdb \xb7\xb9\xc0\xcc\xba\xed", 130, 20, 300,
                           24, nullptr);
    AddControl(CTRL_COMMAND_BUTTON, "Check", 80, 20, 90, 28, &Check);
    DisplayPanel(panel);
    SetActiveCtrl(panel, field);
    int result = RunUserInterface();
    DiscardPanel(panel);
    return result;
}
