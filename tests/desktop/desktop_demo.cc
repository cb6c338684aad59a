// A small program on the desktop front end, started by the end-to-end tests: one panel
// with a labelled string field, a Korean text label and two buttons. Enter in the field
// or the Show button shows the field's text in a popup titled "value"; Quit ends the
// program with 3, closing the window with 0.
#include <cstdio>

#include "userint.h"

namespace {

int panel = 0;
int field = 0;

int ShowValue(int, int, int event, void *, intptr_t, intptr_t) {
    if (event == EVENT_COMMIT) {
        char text[512];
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
    if (InitRunTimeEx(nullptr, argv, FRONTEND_DESKTOP) == 0) {
        std::fprintf(stderr, "desktop_demo: %s\n", GetRunTimeInitError());
        return 2;
    }
    panel = NewPanel(0, "Desktop demo", 60, 80, 180, 420);
    field = AddControl(CTRL_STRING, "Name", 30, 120, 200, 24, &ShowValue);
    AddControl(CTRL_COMMAND_BUTTON, "Show", 80, 120, 90, 28, &ShowValue);
    AddControl(CTRL_COMMAND_BUTTON, "Quit", 80, 230, 90, 28, &Quit);
    AddControl(CTRL_TEXT_MSG, "\xc7\xd1\xb1\xdb \xb7\xb9\xc0\xcc\xba\xed", 130, 20, 300, 24, nullptr);
    DisplayPanel(panel);
    SetActiveCtrl(panel, field);
    int result = RunUserInterface();
    DiscardPanel(panel);
    return result;
}
