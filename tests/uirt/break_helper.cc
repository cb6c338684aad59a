// Makes one failing run-time call with the break-on-library-errors switch as asked
// ("on" or "off"), then stops itself with SIGUSR1 so that a tracer sees how far it got.
#include <csignal>
#include <cstring>

#include "testdriver.h"
#include "userint.h"

int main(int argc, char **argv) {
    if (argc != 2 || uirt::test::StartHeadless() != 0) {
        return 2;
    }
    if (std::strcmp(argv[1], "off") == 0) {
        DisableBreakOnLibraryErrors();
    } else {
        EnableBreakOnLibraryErrors();
    }
    const int result = SetCtrlVal(12345, 1, "x");  // no such panel
    std::raise(SIGUSR1);
    return result == UIE_INVALID_PANEL ? 0 : 3;
}
