#include "resource_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace uirt {
namespace {

bool IsRegularFile(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string ExecutablePath() {
    char path[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length; failure gives
    // an empty path.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

std::string ExecutableDirectory() {
    const std::string executable = ExecutablePath();
    // For an empty path rfind gives npos, and substr then returns the whole, still empty, string.
    return executable.substr(0, executable.rfind('/'));
}

std::string InstalledDataDirectory() { return ExecutableDirectory() + "/" SENTRY_DATA_RELATIVE; }

std::string InstalledConfigDirectory() {
    // The executable's folder is a real path and its parent the prefix. As GNU's sysconfdir,
    // the prefix /usr (also under a staging root) keeps its settings in the /etc beside it.
    const std::string folder = ExecutableDirectory();
    const std::string prefix = folder.substr(0, folder.rfind('/'));
    const size_t last = prefix.rfind('/');
    if (last != std::string::npos && prefix.compare(last, std::string::npos, "/usr") == 0)
        return prefix.substr(0, last) + "/etc";
    return prefix + "/etc";
}

std::string FindDataFile(std::string_view name) {
    if (!name.empty() && name.front() == '/') {
        return std::string(name);
    }
    for (const std::string &folder : {ExecutableDirectory(), InstalledDataDirectory()}) {
        std::string candidate = folder + "/" + std::string(name);
        if (IsRegularFile(candidate)) {
            return candidate;
        }
    }
    return "";
}

}  // namespace uirt
