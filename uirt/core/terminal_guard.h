// The guard of the terminal a program was started from (GuardTerminalInput): what the
// front ends and the exit teardown ask of it. Its signal-handler side lives here too.
#pragma once

#include <signal.h>

namespace uirt::core {

// True for a signal whose default action ends the process: the guard puts the terminal
// back before it does, and so does the terminal front end.
bool EndsTheProcess(int signalNumber);

// True when action is the guard's own for such a signal: a front end that puts its own
// there calls RestoreGuardedTerminal before the process ends.
bool IsGuardAction(const struct sigaction &action);

// The front end chosen does not read the guarded terminal: what waits there and what is
// typed there from now on is read and dropped.
void DropTerminalInput();

// The terminal front end reads the terminal on fd from now on: when it is the guarded one,
// what is typed there is no longer dropped. Returns once nothing else reads it.
void StopDroppingInput(int fd);

// Drops what waits to be read on the guarded terminal and puts back the modes it had
// before the program; only once, and only while the program is in its foreground.
// Async-signal-safe.
void RestoreGuardedTerminal();

// Ends the guard at the end of the run: stops reading, then RestoreGuardedTerminal.
void EndTerminalGuard();

}  // namespace uirt::core
