// The handshake between the run time and the desktop module (uirt_desktop.so).
//
// The module is loaded on demand with dlopen, so that a program that never opens a
// window never maps the toolkit. It reaches the core only through the table below:
// the executable exports none of its symbols, and the module links no run-time code.
// No toolkit header may be included here: the loader is part of the run time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend.h"

namespace uirt::desktop {

// What the core offers the module; each entry is the function of frontend.h with the same name.
struct CoreServices {
    std::vector<PanelView> (*snapshotPanels)();
    uint64_t (*modelGeneration)();
    bool (*popupShouldEnd)();
    bool (*terminationRequested)();
};

// Raised whenever CoreServices, the factory or frontend.h change shape, so that a
// module left over from another build is refused instead of called wrongly.
inline constexpr int kInterfaceVersion = 1;

// File name of the module, looked for beside the executable, then in <exe dir>/../lib/sentry.
inline constexpr char kModuleFileName[] = "uirt_desktop.so";

// Name and form of the module's one exported function. It returns a started front end,
// or nullptr with *error set (no display, wrong interface version).
inline constexpr char kFactorySymbol[] = "uirt_desktop_create";
using Factory = FrontEnd *(*)(int interfaceVersion, const CoreServices *services, std::string *error);

}  // namespace uirt::desktop
