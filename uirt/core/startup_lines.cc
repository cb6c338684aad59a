// The program's lines for standard error, held while this process may still hand its user
// interface over to another program: the one started in its place says them again, so
// they are dropped then, and written once the handover can no longer come.

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "core.h"

namespace uirt::core {

namespace {

std::mutex linesMutex;
// The lines held, in order; null while lines go out at once. Never destroyed by a static
// destructor: the exit teardown writes what it holds.
std::vector<std::string> *heldLines = nullptr;

void Write(const std::string &line) { std::fputs((line + "\n").c_str(), stderr); }

}  // namespace

void HoldStartupLines() {
    std::lock_guard lock(linesMutex);
    if (heldLines == nullptr) {
        heldLines = new std::vector<std::string>;
    }
}

void ReleaseStartupLines() {
    std::lock_guard lock(linesMutex);
    if (heldLines == nullptr) {
        return;
    }
    for (const std::string &line : *heldLines) {
        Write(line);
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
    if (heldLines != nullptr) {
        heldLines->push_back(text);
    } else {
        Write(text);
    }
}
