// Loads the desktop front end from its module on first demand. The module is never
// unloaded: the front end lives until the exit teardown, and code of an unloaded
// module must not run from atexit.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <string>

#include "desktop_module.h"
#include "frontend.h"

namespace uirt {

namespace {

const desktop::CoreServices kCoreServices = {
    &SnapshotPanels,
    &ModelGeneration,
    &PopupShouldEnd,
    &TerminationRequested,
};

// Directory of the running executable, or an empty string when it cannot be read.
std::string ExecutableDirectory() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    std::string directory(path, static_cast<size_t>(length));
    size_t slash = directory.rfind('/');
    return slash == std::string::npos ? std::string() : directory.substr(0, slash);
}

// The module's path: beside the executable (build tree), else <prefix>/lib/sentry.
std::string FindModule() {
    std::string directory = ExecutableDirectory();
    if (directory.empty()) {
        return {};
    }
    for (const std::string &candidate :
         {directory + "/" + desktop::kModuleFileName,
          directory + "/../lib/sentry/" + desktop::kModuleFileName}) {
        if (access(candidate.c_str(), R_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

}  // namespace

FrontEnd *CreateDesktopFrontEnd(std::string *error) {
    std::string path = FindModule();
    if (path.empty()) {
        *error = std::string("the desktop front end is not installed (") + desktop::kModuleFileName +
                 " is neither beside the program nor in ../lib/sentry)";
        return nullptr;
    }
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (module == nullptr) {
        const char *reason = dlerror();
        *error = "cannot load the desktop front end: " + std::string(reason ? reason : path);
        return nullptr;
    }
    auto factory = reinterpret_cast<desktop::Factory>(dlsym(module, desktop::kFactorySymbol));
    if (factory == nullptr) {
        *error = path + " is not a desktop front end module";
        return nullptr;
    }
    return factory(desktop::kInterfaceVersion, &kCoreServices, error);
}

}  // namespace uirt
