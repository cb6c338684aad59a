// The two programs of a program built both ways: "<program>", without the toolkit, and
// "<program>-desktop", the window program, the same program with the desktop front end
// inside. Each becomes the other (execv) with the same command line when it should run the
// user interface that the other one has.
#pragma once

#include <string>

namespace uirt {

// The window program beside this program: "<this executable>-desktop"; "" when this
// executable's path is unknown.
std::string WindowProgramPath();

// True when this is a window program whose terminal program is there, and could take the
// user interface over: standard input and output are terminals and argv is the command line.
bool CanBecomeTerminalProgram(char **argv);

// Becomes the terminal program beside this window program, with argv and "--frontend
// terminal" after it; returns only when it cannot.
void BecomeTerminalProgram(char **argv);

}  // namespace uirt
