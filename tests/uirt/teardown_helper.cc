// Exits with a panel left open, to show that the run time's exit teardown discards it.
// Prints one line per EVENT_DISCARD received, then the detached state seen at exit.
#include <cstdio>
#include <cstdlib>

#include "testdriver.h"
#include "userint.h"

namespace {

int ReportDiscard(int, int control, int event, void *, intptr_t, intptr_t) {
    if (event == EVENT_DISCARD) {
        std::printf("discard %d detached=%d\n", control, RunTimeHasBeenDetached());
    }
    return 0;
}

// Registered after the run time's first use, so it runs before the teardown.
void BeforeTeardown() { std::printf("clean-up detached=%d\n", RunTimeHasBeenDetached()); }

}  // namespace

int main() {
    if (uirt::test::StartHeadless() != 0) {
        return 2;
    }
    std::atexit(BeforeTeardown);
    const int panel = NewPanel(0, "left open", 0, 0, 100, 100);
    for (int i = 0; i < 2; ++i) {
        const int control = NewCtrl(panel, CTRL_STRING, "", 30 * i, 0);
        InstallCtrlCallback(panel, control, ReportDiscard, nullptr);
    }
    DisplayPanel(panel);
    std::fflush(stdout);
    return 0;
}
