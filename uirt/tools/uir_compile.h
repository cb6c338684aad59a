// The resource compiler: turns a panel resource into its compiled form at build time,
// reading it exactly as LoadPanel does with the program's symbol table, so that a
// resource LoadPanel would refuse fails the build with LoadPanel's own line.
#pragma once

#include "userint.h"

// Runs the compiler as a program (PROGRAM SOURCE TARGET) with the program's symbol table,
// sorted by name: 0 once TARGET holds the compiled form of SOURCE, 1 when SOURCE is
// refused or TARGET cannot be written (one line on stderr), 2 for a wrong command line.
int RunResourceCompiler(int argc, char **argv, const UirtSymbolEntry *symbols, int count);
