// The resource compiler with the program's symbol table: the build compiles Sentry.uir
// with it, so that a resource the program would refuse at its start fails the build.
#include "sentry.h"
#include "uir_compile.h"

int main(int argc, char **argv) {
    return RunResourceCompiler(argc, argv, kSentrySymbolTable, kSentrySymbolCount);
}
