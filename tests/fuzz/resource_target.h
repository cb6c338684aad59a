// What the resource loader's fuzz targets share: the callbacks the shipped panel names,
// the resource file they load (in memory, opened by an absolute path), and the checks of
// a refusal's line.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "testdriver.h"
#include "userint.h"

namespace resource_target {

inline int Callback(int, int, int, void *, intptr_t, intptr_t) { return 0; }
inline int variable = 0;

// Sorted by name, as the loader requires.
inline const UirtSymbolEntry kSymbols[] = {
    {"cmd_CPass", reinterpret_cast<void *>(&Callback), UIRT_SYMBOL_FUNCTION},
    {"cmd_Closed", reinterpret_cast<void *>(&Callback), UIRT_SYMBOL_FUNCTION},
    {"cmd_Login", reinterpret_cast<void *>(&Callback), UIRT_SYMBOL_FUNCTION},
    {"variable", &variable, UIRT_SYMBOL_VARIABLE},
};

inline int fd = -1;
inline std::string path;

// Starts the run time headless with kSymbols and makes the resource file.
inline void Start() {
    DisableBreakOnLibraryErrors();
    uirt::test::StartHeadless();
    SetProgramSymbolTable(kSymbols, static_cast<int>(std::size(kSymbols)));
    fd = memfd_create("Sentry.uir", MFD_CLOEXEC);
    if (fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    path = "/proc/self/fd/" + std::to_string(fd);
}

// The resource file holds bytes, and nothing else.
inline void Hold(std::string_view bytes) {
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        std::perror("writing the resource");
        std::abort();
    }
}

// Ends the run: the check that failed, named by the target (who), and the loader's line.
[[noreturn]] inline void Broken(const char *who, const std::string &what,
                                const std::string &error) {
    std::fprintf(stderr, "%s: %s\n  error text: \"%s\"\n", who, what.c_str(), error.c_str());
    std::abort();
}

// A refusal's line: one line of printable text that starts with the file's name.
inline void CheckLine(const char *who, const std::string &error) {
    if (error.rfind(path + ":", 0) != 0)
        Broken(who, "the error text does not start with the file's name", error);
    for (unsigned char c : error)
        if (c < 0x20 || c == 0x7f)
            Broken(who, "the error text is not one line of printable text", error);
}

// The place a malformed resource's line names: a line and column of a TOML document, a
// byte of the file in one that starts as the compiled form does.
inline void CheckPlace(const char *who, const std::string &error, std::string_view file) {
    unsigned line = 0, column = 0, byte = 0;
    const char *place = error.c_str() + path.size();
    if (file.empty() || static_cast<unsigned char>(file[0]) != 0x89) {
        if (std::sscanf(place, ":%u:%u: ", &line, &column) != 2 || line == 0 || column == 0)
            Broken(who, "a malformed resource's error has no line and column", error);
    } else if (std::sscanf(place, ": byte %u: ", &byte) != 1 || byte > file.size()) {
        Broken(who, "a malformed compiled resource's error names no byte of the file", error);
    }
}

}  // namespace resource_target
