/*
 * Compiles a resource in memory and only then writes it out, so a refused source never touches the
 * target. Both steps report through one problem string, which ends up as a single line on stderr.
 * The symbol table has to be installed before compiling, since the resource is read against it.
 */
#include "uir_compile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "resource_form.h"

namespace {

// Writes bytes to path whole, or leaves path as it was: the bytes go to a file beside it,
// which then takes its place.
bool WriteWhole(const std::string &path, const std::string &bytes, std::string *problem) {
    // Being in the same directory keeps the rename within one file system, where it replaces the
    // target in one step.
    const std::string partial = path + ".partial";
    const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *problem = partial + ": " + std::strerror(errno);
        return false;
    }
    size_t written = 0;
    // A write may take fewer bytes than asked, so the loop goes on from the count so far; an
    // interrupted call is simply repeated.
    while (written < bytes.size()) {
        const ssize_t got = write(fd, bytes.data() + written, bytes.size() - written);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            *problem = partial + ": " + std::strerror(errno);
            close(fd);
            unlink(partial.c_str());
            return false;
        }
        written += static_cast<size_t>(got);
    }
    // Closing can still report a failed write, so the rename is only tried after it succeeds.
    if (close(fd) != 0 || rename(partial.c_str(), path.c_str()) != 0) {
        *problem = path + ": " + std::strerror(errno);
        unlink(partial.c_str());
        return false;
    }
    return true;
}

}  // namespace

int RunResourceCompiler(int argc, char **argv, const UirtSymbolEntry *symbols, int count) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE TARGET\n", argc > 0 ? argv[0] : "uir_compile");
        return 2;
    }
    if (SetProgramSymbolTable(symbols, count) < 0) {
        std::fprintf(stderr, "%s: the program's symbol table is not sorted by name\n", argv[0]);
        return 1;
    }
    std::string compiled, problem;
    if (uirt::core::resource::CompileResourceFile(argv[1], &compiled, &problem) < 0 ||
        !WriteWhole(argv[2], compiled, &problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    return 0;
}
