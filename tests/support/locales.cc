/*
 * Runs localedef through Run to put a locale into a scratch folder shared by the whole program,
 * under a lock, then points LOCPATH there.
 */
#include "locales.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "process.h"
#include "scratch.h"

namespace test_support {

bool BuildLocale(const LocaleSource &locale, std::string *error) {
    static std::mutex mutex;
    static ScratchDir folder("sentry-locales");
    static std::set<std::string> built;
    std::lock_guard lock(mutex);
    if (folder.path().empty()) {
        *error = "no scratch folder for the locales";
        return false;
    }
    // A name is recorded after its build succeeds, so a failed build is tried again on the next
    // call, and a repeated name goes straight to setting LOCPATH.
    if (built.count(locale.name) == 0) {
        const std::filesystem::path target = folder.path() / locale.name;
        RunResult result =
            Run({"localedef", "-f", locale.charmap, "-i", locale.source, target.string()});
        if (result.status != 0 || !std::filesystem::exists(target)) {
            *error =
                "localedef cannot build " + std::string(locale.name) +
                " (scripts/install-deps installs the locales package that it needs): " + result.err;
            return false;
        }
        built.insert(locale.name);
    }
    return setenv("LOCPATH", folder.path().c_str(), 1) == 0;
}

}  // namespace test_support
