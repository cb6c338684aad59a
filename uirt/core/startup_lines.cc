// The program's lines for standard error, held while this process may still hand its user
// interface over to another program: the one started in its place says them again, so
// they are dropped then, and written once the handover can no longer come.

#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core.h"
#include "texts.h"

namespace uirt::core {

namespace {

std::mutex linesMutex;
// The lines held, in order; null while lines go out at once. Never destroyed by a static
// destructor: the exit teardown writes what it holds.
std::vector<std::string> *heldLines = nullptr;

// One write for the line and its end, in the locale's character set; as it is when memory
// is short, since the line matters more than its characters.
void Write(const char *line) noexcept {
    try {
        std::fprintf(stderr, "%s\n", uirt::InLocaleCharset(line).c_str());
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "%s\n", line);
    }
}

// Keeps a copy of the line among those held; false when memory is short.
bool Hold(const char *text) noexcept {
    try {
        heldLines->emplace_back(text);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

}  // namespace

// Without the memory to hold them, lines go out at once: better said twice than never.
void HoldStartupLines() {
    std::lock_guard lock(linesMutex);
    if (heldLines == nullptr) {
        heldLines = new (std::nothrow) std::vector<std::string>;
    }
}

void ReleaseStartupLines() {
    std::lock_guard lock(linesMutex);
    if (heldLines == nullptr) {
        return;
    }
    for (const std::string &line : *heldLines) {
        Write(line.c_str());
    }
    delete heldLines;
    heldLines = nullptr;
}

void DropStartupLines() {
    std::lock_guard lock(linesMutex);
    delete heldLines;
    heldLines = nullptr;
}

}  // namespace uirt::core

void WriteStartupLine(const char *text) {
    using namespace uirt::core;
    std::lock_guard lock(linesMutex);
    if (heldLines == nullptr || !Hold(text)) {
        Write(text);
    }
}
