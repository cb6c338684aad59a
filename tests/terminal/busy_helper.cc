// A small program on the terminal front end, started on a pseudo-terminal by the pty tests:
// a field whose Enter runs a slow check, as a program checks a password against a slow hash.
// The check shows "busy" before it starts, lasts until the test sends SIGUSR1 (so that the
// test types while it runs), drops what came meanwhile and shows "done". Escape in the field
// ends the program, which then writes to standard error what RefreshPanels and
// DropPendingInput returned before the run time started, how many checks ran, and the
// field's text.
#include <signal.h>

#include <cstdio>
#include <ctime>

#include "userint.h"

namespace {

int panel = 0;
int field = 0;
int status = 0;
int checks = 0;

// The longest a check waits for the test, so that a test that fails never leaves it behind.
constexpr time_t kCheckLimitSeconds = 30;

void Check() {
    ++checks;
    SetCtrlAttribute(panel, status, ATTR_LABEL_TEXT, "busy");
    RefreshPanels();
    sigset_t over;
    sigemptyset(&over);
    sigaddset(&over, SIGUSR1);
    const timespec limit{kCheckLimitSeconds, 0};
    sigtimedwait(&over, nullptr, &limit);
    DropPendingInput();
    SetCtrlAttribute(panel, status, ATTR_LABEL_TEXT, "done");
}

int OnField(int, int, int event, void *, intptr_t eventData1, intptr_t) {
    if (event == EVENT_KEYPRESS && eventData1 == VAL_ESC_VKEY) {
        QuitUserInterface(0);
        return 1;
    }
    if (event == EVENT_COMMIT) {
        Check();
    }
    return 0;
}

}  // namespace

int main(int, char **argv) {
    const int refreshBefore = RefreshPanels();
    const int dropBefore = DropPendingInput();
    // The check takes SIGUSR1 when it comes, and nothing else does.
    sigset_t over;
    sigemptyset(&over);
    sigaddset(&over, SIGUSR1);
    sigprocmask(SIG_BLOCK, &over, nullptr);
    if (InitRunTimeEx(nullptr, argv, FRONTEND_TERMINAL) == 0) {
        std::fprintf(stderr, "busy_helper: %s\n", GetRunTimeInitError());
        return 2;
    }
    panel = NewPanel(0, "Slow check", 20, 20, 120, 320);
    field = NewCtrl(panel, CTRL_STRING, "Name", 16, 96);
    status = NewCtrl(panel, CTRL_TEXT_MSG, "ready", 56, 96);
    SetCtrlAttribute(panel, status, ATTR_WIDTH, 80);
    InstallCtrlCallback(panel, field, OnField, nullptr);
    DisplayPanel(panel);
    SetActiveCtrl(panel, field);
    const int result = RunUserInterface();
    char text[VAL_MAX_TEXT_LENGTH + 1] = {};
    GetCtrlValBounded(panel, field, text, sizeof text);
    std::fprintf(stderr, "before the start: %d %d\nchecks: %d\nname: %s\n", refreshBefore,
                 dropBefore, checks, text);
    DiscardPanel(panel);
    return result;
}
