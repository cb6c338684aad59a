// The desktop front end (FLTK) inside this program, for the run time's one desktop factory,
// CreateDesktopFrontEnd (frontend.h, desktop_handover.cc). A program carries it when it
// links the front end's objects (uirt_desktop): the window program does, and so do tests.
// A program that does not (the terminal program) finds no definition; its window then runs
// in the window program beside it.
#pragma once

#include <string>

#include "frontend.h"

namespace uirt::desktop {

// Opens the desktop front end in this process; argv and probe as CreateDesktopFrontEnd's.
// Under auto (probe), a window program whose window cannot open becomes its terminal
// program. A weak symbol: null in a program without the front end's objects.
[[gnu::weak]] FrontEnd *CreateFrontEndHere(char **argv, bool probe, std::string *error);
// Shows title and text (UTF-8) in a message window with an OK button in this process, and
// returns once the user has closed it: 0, or -1 when the window cannot be shown. A weak
// symbol, as CreateFrontEndHere is (desktop_message.cc).
[[gnu::weak]] int ShowMessageHere(const char *title, const char *text);

}  // namespace uirt::desktop
