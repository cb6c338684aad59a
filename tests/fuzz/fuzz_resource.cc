// Fuzz target: the panel resource loader. The bytes are the resource file. A good
// resource builds a panel, which is discarded; a bad one builds nothing and leaves one
// line that names the file, and for a malformed file the line and column.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testdriver.h"
#include "userint.h"

namespace {

int Callback(int, int, int, void *, intptr_t, intptr_t) { return 0; }
int variable = 0;

// Sorted by name, as the loader requires.
const UirtSymbolEntry kSymbols[] = {
    {"cmd_CPass", reinterpret_cast<void *>(&Callback), UIRT_SYMBOL_FUNCTION},
    {"cmd_Closed", reinterpret_cast<void *>(&Callback), UIRT_SYMBOL_FUNCTION},
    {"cmd_Login", reinterpret_cast<void *>(&Callback), UIRT_SYMBOL_FUNCTION},
    {"variable", &variable, UIRT_SYMBOL_VARIABLE},
};

// The resource lives in memory; the loader opens it by an absolute path.
int resourceFd = -1;
std::string resourcePath;

[[noreturn]] void Broken(const std::string &what, const std::string &error) {
    std::fprintf(stderr, "resource loader: %s\n  error text: \"%s\"\n", what.c_str(),
                 error.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    DisableBreakOnLibraryErrors();
    uirt::test::StartHeadless();
    SetProgramSymbolTable(kSymbols, static_cast<int>(std::size(kSymbols)));
    resourceFd = memfd_create("Sentry.uir", MFD_CLOEXEC);
    if (resourceFd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    resourcePath = "/proc/self/fd/" + std::to_string(resourceFd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (ftruncate(resourceFd, 0) != 0 ||
        pwrite(resourceFd, data, size, 0) != static_cast<ssize_t>(size)) {
        std::perror("writing the resource");
        std::abort();
    }
    const int panel = LoadPanel(0, resourcePath.c_str(), 1);
    const std::string error = GetResourceErrorText();
    if (panel > 0) {
        if (DiscardPanel(panel) != 0)
            Broken("a loaded panel cannot be discarded", error);
        return 0;
    }
    if (panel == 0)
        Broken("LoadPanel returned 0", error);
    if (error.rfind(resourcePath + ":", 0) != 0)
        Broken("the error text does not start with the file's name", error);
    for (unsigned char c : error)
        if (c < 0x20 || c == 0x7f)
            Broken("the error text is not one line of printable text", error);
    if (panel == UIE_BAD_RESOURCE) {
        unsigned line = 0, column = 0;
        if (std::sscanf(error.c_str() + resourcePath.size(), ":%u:%u: ", &line, &column) != 2 ||
            line == 0 || column == 0)
            Broken("a malformed resource's error has no line and column", error);
    }
    return 0;
}
