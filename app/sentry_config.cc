// Finding the configuration file and reading its one setting, InitialPassword.
#include <toml++/toml.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "resource_paths.h"
#include "sentry.h"
#include "toml_guard.h"

namespace {

constexpr char kConfigName[] = "sentry.toml";
// The file holds one short setting: anything far larger is the wrong file.
constexpr off_t kConfigSizeLimit = 64 * 1024;

void ReportProblem(const std::string &file, const std::string &problem)
{
    PrintErrorLine((file + ": " + problem).c_str());
}

// "file:line:column" of a place in the file.
std::string Place(const std::string &file, const toml::source_position &position)
{
    return file + ":" + std::to_string(position.line) + ":" + std::to_string(position.column);
}

// True when something is at path, even if it then proves unreadable: a file the
// user put in place must be reported, not passed over for the next one.
bool FileIsThere(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// The configuration file: configFile when given, else the user's, else the copy
// shipped beside the executable, else the installed one.
int FindConfigFile(const char *configFile, std::string *path)
{
    std::vector<std::string> candidates;
    std::string tried;

    if (configFile != nullptr) {
        *path = configFile;
        return 0;
    }
    // Relative XDG_CONFIG_HOME values are invalid and ignored, as the XDG rules say.
    const char *configHome = std::getenv("XDG_CONFIG_HOME");
    const char *home = std::getenv("HOME");
    if (configHome != nullptr && configHome[0] == '/')
        candidates.push_back(std::string(configHome) + "/sentry/" + kConfigName);
    else if (home != nullptr && home[0] != '\0')
        candidates.push_back(std::string(home) + "/.config/sentry/" + kConfigName);
    // The same two places as the panel resource: a build tree, then the installation.
    if (!uirt::ExecutableDirectory().empty()) {
        candidates.push_back(uirt::ExecutableDirectory() + "/" + kConfigName);
        candidates.push_back(uirt::InstalledDataDirectory() + "/" + kConfigName);
    }

    for (const std::string &candidate : candidates) {
        if (FileIsThere(candidate)) {
            *path = candidate;
            return 0;
        }
        tried += (tried.empty() ? "" : ", ") + candidate;
    }
    PrintErrorLine(("no configuration file found (looked for " + tried + ")").c_str());
    return -1;
}

// Reads the whole file into text; *filled tells how much of it is the file.
// The caller wipes text: it holds the password.
int ReadConfigText(const std::string &path, std::string *text, size_t *filled)
{
    int result = -1;
    struct stat info;
    ssize_t got = 0;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);

    if (fd < 0) {
        ReportProblem(path, std::string("cannot be read: ") + std::strerror(errno));
        return -1;
    }
    if (fstat(fd, &info) != 0) {
        ReportProblem(path, std::string("cannot be read: ") + std::strerror(errno));
        goto close_file;
    }
    if (!S_ISREG(info.st_mode)) {
        ReportProblem(path, "is not a regular file");
        goto close_file;
    }
    if (info.st_size > kConfigSizeLimit) {
        ReportProblem(path, "is larger than 64 KiB");
        goto close_file;
    }

    // Read into storage sized once, so that no copy of the password is left behind
    // in a freed buffer.
    text->resize(static_cast<size_t>(info.st_size));
    *filled = 0;
    while (*filled < text->size()) {
        got = read(fd, text->data() + *filled, text->size() - *filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ReportProblem(path, std::string("cannot be read: ") + std::strerror(errno));
            goto close_file;
        }
        if (got == 0)
            break;
        *filled += static_cast<size_t>(got);
    }
    result = 0;

close_file:
    close(fd);
    return result;
}

// Typed passwords are printable ASCII only, so no other value could ever be entered.
bool IsPrintableAscii(std::string_view text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

// Copies the checked InitialPassword out of the parsed file and wipes it there.
int TakeInitialPassword(toml::table &config, const std::string &path, char *password)
{
    toml::node *node = config.get("InitialPassword");
    std::string problem;

    if (node == nullptr) {
        ReportProblem(path, "InitialPassword is missing");
        return -1;
    }
    const std::string where = Place(path, node->source().begin);
    if (!node->is_string()) {
        std::ostringstream found;
        found << node->type();
        ReportProblem(where, "InitialPassword is not a text (found " + found.str() + ")");
        return -1;
    }

    std::string &value = node->as_string()->get();
    if (value.empty()) {
        problem = "InitialPassword is empty";
    } else if (!IsPrintableAscii(value)) {
        problem = "InitialPassword holds a character that is not printable ASCII";
    } else if (value.size() > SENTRY_PASSWORD_MAX) {
        problem = "InitialPassword is longer than " + std::to_string(SENTRY_PASSWORD_MAX) + " bytes";
    } else {
        std::memcpy(password, value.data(), value.size());
        password[value.size()] = '\0';
    }
    explicit_bzero(value.data(), value.size());

    if (!problem.empty()) {
        ReportProblem(where, problem);
        return -1;
    }
    return 0;
}

}  // namespace

int ReadInitialPassword(const char *configFile, char *password)
{
    std::string path;
    std::string text;
    size_t filled = 0;
    uirt::TomlPlace unsafe;
    int result = FindConfigFile(configFile, &path);

    if (result < 0)
        return result;
    result = ReadConfigText(path, &text, &filled);
    if (result < 0)
        goto wipe_text;
    if (uirt::FindUnsafeTomlCharacter(std::string_view(text.data(), filled), &unsafe)) {
        char codePoint[16];
        std::snprintf(codePoint, sizeof codePoint, "U+%04X", static_cast<unsigned>(unsafe.codePoint));
        ReportProblem(path + ":" + std::to_string(unsafe.line) + ":" + std::to_string(unsafe.column),
                      std::string("character ") + codePoint + " is allowed only in texts and comments");
        result = -1;
        goto wipe_text;
    }
    {
        toml::parse_result parsed =
            toml::parse(std::string_view(text.data(), filled), std::string_view(path));
        if (!parsed) {
            const toml::parse_error &error = parsed.error();
            ReportProblem(Place(path, error.source().begin), std::string(error.description()));
            result = -1;
        } else {
            result = TakeInitialPassword(parsed.table(), path, password);
        }
    }

wipe_text:
    explicit_bzero(text.data(), text.size());
    return result;
}
