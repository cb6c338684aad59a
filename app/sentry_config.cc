// Finding the configuration file, deciding whether to trust it, and reading its one
// setting, InitialPassword.
//
// Index of this file
// [SECTION] Finding the file
// [SECTION] Trusting and reading the file
// [SECTION] Reading InitialPassword without handing it to toml++
// [SECTION] The notice and the one entry point
#include <toml++/toml.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "resource_paths.h"
#include "sentry.h"
#include "toml_guard.h"

namespace {

constexpr char kConfigName[] = "sentry.toml";
// The file holds one short setting: anything far larger is the wrong file.
constexpr off_t kConfigSizeLimit = 64 * 1024;

// Where the configuration in use comes from.
enum { kConfigGiven = 0, kConfigUsers = 1, kConfigShipped = 2 };

// The configuration file in use.
struct ConfigFile {
    std::string path;
    int origin;             // CONFIG_*
    std::string usersPath;  // where the user's own belongs; "" when unknown
    bool othersMayRead;
};

// ---------------------------------------------------------------------------
// [SECTION] Finding the file
// ---------------------------------------------------------------------------

void ReportProblem(const std::string &file, const std::string &problem) {
    PrintErrorLine((file + ": " + problem).c_str());
}

// "file:line:column" of a place in the file.
std::string Place(const std::string &file, const toml::source_position &position) {
    return file + ":" + std::to_string(position.line) + ":" + std::to_string(position.column);
}

// True when something is at path, even if it then proves unreadable or a link that
// leads nowhere: a file the user put in place must be reported, not passed over for the
// next one (the shipped one, whose password is public).
bool FileIsThere(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// The configuration file: configFile when given, else the user's, else the copy
// shipped beside the executable, else the installed one.
int FindConfigFile(const char *configFile, ConfigFile *file) {
    std::vector<std::string> candidates;
    std::string tried;

    file->usersPath.clear();
    file->othersMayRead = false;
    if (configFile != nullptr) {
        file->path = configFile;
        file->origin = kConfigGiven;
        return 0;
    }
    // Relative XDG_CONFIG_HOME values are invalid and ignored, as the XDG rules say.
    const char *configHome = std::getenv("XDG_CONFIG_HOME");
    const char *home = std::getenv("HOME");
    if (configHome != nullptr && configHome[0] == '/')
        file->usersPath = std::string(configHome) + "/sentry/" + kConfigName;
    else if (home != nullptr && home[0] != '\0')
        file->usersPath = std::string(home) + "/.config/sentry/" + kConfigName;
    if (!file->usersPath.empty())
        candidates.push_back(file->usersPath);
    // The same two places as the panel resource: a build tree, then the installation.
    if (!uirt::ExecutableDirectory().empty()) {
        candidates.push_back(uirt::ExecutableDirectory() + "/" + kConfigName);
        candidates.push_back(uirt::InstalledDataDirectory() + "/" + kConfigName);
    }

    for (const std::string &candidate : candidates) {
        if (FileIsThere(candidate)) {
            file->path = candidate;
            file->origin = candidate == file->usersPath ? kConfigUsers : kConfigShipped;
            return 0;
        }
        tried += (tried.empty() ? "" : ", ") + candidate;
    }
    PrintErrorLine(("no configuration file found (looked for " + tried + ")").c_str());
    return -1;
}

// ---------------------------------------------------------------------------
// [SECTION] Trusting and reading the file
// ---------------------------------------------------------------------------

// Why path cannot be opened: a link that leads nowhere is named with its target.
void ReportOpenFailure(const std::string &path, int error) {
    char target[PATH_MAX];
    struct stat info;
    ssize_t length = 0;

    if (error == ENOENT && lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        length = readlink(path.c_str(), target, sizeof target);
        if (length > 0) {
            ReportProblem(path, "is a symbolic link to " +
                                    std::string(target, static_cast<size_t>(length)) +
                                    ", which does not exist");
            return;
        }
    }
    ReportProblem(path, std::string("cannot be read: ") + std::strerror(error));
}

// The folder that holds path ("." for a bare name).
std::string FolderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The kernel's bound on the links one path may lead through.
constexpr int kLinksFollowedLimit = 40;

// Root and the user may choose the configuration; no one else.
bool IsTrustedOwner(uid_t uid) { return uid == getuid() || uid == 0; }

// name in folder, a path free of links.
std::string Join(const std::string &folder, const std::string &name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Pushes the names of path onto names, a stack: the first name last. Empty names and
// "." change nothing and are left out.
void PushNames(const std::string &path, std::vector<std::string> *names) {
    size_t end = path.size();
    while (end > 0) {
        const size_t slash = path.rfind('/', end - 1);
        const size_t begin = slash == std::string::npos ? 0 : slash + 1;
        if (end > begin && path.compare(begin, end - begin, ".") != 0)
            names->push_back(path.substr(begin, end - begin));
        if (slash == std::string::npos)
            break;
        end = slash;
    }
}

// Refuses folder when someone other than the user or root could rename or replace what
// it holds: its owner, or group and others where they may write it without the sticky
// bit (which, as on /tmp, keeps each entry to its owner).
int CheckFolder(const std::string &path, const std::string &folder) {
    struct stat info;

    if (stat(folder.c_str(), &info) != 0) {
        const int statError = errno;
        ReportProblem(path,
                      "its folder " + folder + " cannot be checked: " + std::strerror(statError));
        return -1;
    }
    if (!IsTrustedOwner(info.st_uid)) {
        ReportProblem(path, "its folder " + folder + " is owned by user " +
                                std::to_string(info.st_uid) +
                                ", who could replace the file (use a folder of your own)");
        return -1;
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
        ReportProblem(path, "group or others may write its folder " + folder + " (chmod go-w " +
                                folder + ")");
        return -1;
    }
    return 0;
}

// Walks way name by name as the kernel resolves it, and refuses it when someone other
// than the user or root could have chosen where it leads: every folder a name is looked
// up in must pass CheckFolder, and every link followed must be the user's or root's (in
// a sticky folder its owner may replace it). Those folders are the folders of way as
// given, from "/" down to the file (a relative way starts from the current folder, whose
// real path holds no link), and those of each link's target. A folder that is a link is
// no exception: it lives in a folder that is checked, and the walk goes on through where
// it leads. The links of /proc (/dev/stdin leads there) lead to what a process has open,
// whatever their text says: the walk ends at them, and the real path of the file opened
// tells where they led.
int CheckWay(const std::string &path, const std::string &way) {
    char text[PATH_MAX];
    std::vector<std::string> names;
    std::string folder = "/";  // where the walk stands, a path free of links
    struct stat info;
    struct statfs system;
    int links = 0;

    PushNames(way, &names);
    if (way[0] != '/') {
        if (getcwd(text, sizeof text) == nullptr) {
            const int cwdError = errno;
            ReportProblem(path, std::string("cannot be checked: ") + std::strerror(cwdError));
            return -1;
        }
        PushNames(text, &names);
    }
    while (!names.empty()) {
        const std::string name = names.back();
        names.pop_back();
        if (CheckFolder(path, folder) < 0)
            return -1;
        if (name == "..") {
            folder = FolderOf(folder);
            continue;
        }
        const std::string entry = Join(folder, name);
        if (lstat(entry.c_str(), &info) != 0) {
            const int statError = errno;
            ReportProblem(path,
                          entry + " on its way cannot be checked: " + std::strerror(statError));
            return -1;
        }
        if (!S_ISLNK(info.st_mode)) {
            folder = entry;
            continue;
        }
        if (!IsTrustedOwner(info.st_uid)) {
            ReportProblem(path, "the link " + entry + " is owned by user " +
                                    std::to_string(info.st_uid) +
                                    ", who could replace the link (use a link of your own)");
            return -1;
        }
        if (statfs(folder.c_str(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC)
            return 0;
        const ssize_t length = readlink(entry.c_str(), text, sizeof text);
        int linkError = length < 0 ? errno : 0;
        if (linkError == 0 && length == static_cast<ssize_t>(sizeof text))
            linkError = ENAMETOOLONG;
        if (linkError == 0 && ++links > kLinksFollowedLimit)
            linkError = ELOOP;
        if (linkError != 0) {
            ReportProblem(path,
                          entry + " on its way cannot be checked: " + std::strerror(linkError));
            return -1;
        }
        if (text[0] == '/')
            folder = "/";
        PushNames(std::string(text, static_cast<size_t>(length)), &names);
    }
    return 0;
}

// Refuses file, a real path (no link, no "." or ".."), when one of its folders, from "/"
// down to its own, fails CheckFolder. Only the folders are looked at: the name of a file
// deleted since it was opened, or of one that never had a folder (memfd), is no place.
int CheckRealFolders(const std::string &path, const std::string &file) {
    for (size_t slash = file.find('/'); slash != std::string::npos;
         slash = file.find('/', slash + 1)) {
        if (CheckFolder(path, slash == 0 ? "/" : file.substr(0, slash)) < 0)
            return -1;
    }
    return 0;
}

// Whoever may write the configuration, or choose which file its path leads to, can
// choose the password: as ssh does for its keys, the file (info, from the open
// descriptor: the target of a link) must be the user's or root's and closed to writes by
// group and others, and so must every folder and link on its way, both on the path given
// and on the real path of the file opened. The walk comes after the open, yet a swap in
// between cannot slip past it: up to the first folder that fails, both resolve through
// the same folders, which no one else may change, so both reach that folder.
int CheckTrust(const std::string &path, int fd, const struct stat &info) {
    char opened[PATH_MAX];
    const std::string descriptor = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(descriptor.c_str(), opened, sizeof opened);
    const bool named = length > 0 && length < static_cast<ssize_t>(sizeof opened);
    const int readlinkError = length < 0 ? errno : ENAMETOOLONG;

    if (!IsTrustedOwner(info.st_uid)) {
        ReportProblem(path, "is owned by user " + std::to_string(info.st_uid) +
                                ", who could set the password (use a file of your own)");
        return -1;
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ReportProblem(path, "group or others may write it (chmod go-w " + path + ")");
        return -1;
    }
    if (!named) {
        ReportProblem(path, std::string("cannot be checked: ") + std::strerror(readlinkError));
        return -1;
    }
    if (CheckWay(path, path) < 0)
        return -1;
    return CheckRealFolders(path, std::string(opened, static_cast<size_t>(length)));
}

// Reads the whole file into text; *filled tells how much of it is the file.
// The caller wipes text: it holds the password.
int ReadConfigText(ConfigFile *file, std::string *text, size_t *filled) {
    const std::string &path = file->path;
    int result = -1;
    struct stat info;
    ssize_t got = 0;
    // Without O_NONBLOCK, opening a FIFO would wait for a writer that may never come;
    // a regular file reads the same either way.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);

    if (fd < 0) {
        ReportOpenFailure(path, errno);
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
    if (CheckTrust(path, fd, info) < 0)
        goto close_file;
    file->othersMayRead = (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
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

// ---------------------------------------------------------------------------
// [SECTION] Reading InitialPassword without handing it to toml++
// ---------------------------------------------------------------------------
//
// toml++ leaves a copy of every string it reads in a buffer it frees unwiped. So toml++
// reads the file twice with the password hidden: first with every string value hidden,
// to find where InitialPassword's value lies; then with that value alone hidden, to
// check the rest of the file. The value itself is decoded here: a one-line basic or
// literal string, whose escapes can only give printable ASCII that a user can type.

// A range of the text whose contents are to be hidden: a string's contents, as the
// pre-scan finds them.
typedef uirt::TomlSpan Span;

// The text with each code point inside the spans (but line breaks) replaced by a space:
// the same document in the same lines and columns, without those strings. A space, since
// toml++ reads a value that starts like a number past quotes to the first whitespace: it
// then stops inside a hidden string no later than in the file the pre-scan checked, never
// running on into characters it cannot test.
std::string Hidden(std::string_view text, const std::vector<Span> &spans) {
    std::string hidden;
    size_t at = 0;

    hidden.reserve(text.size());
    for (const Span &span : spans) {
        hidden.append(text.substr(at, span.begin - at));
        for (at = span.begin; at < span.end;) {
            char32_t c = 0;
            const size_t length = uirt::TomlCodePointAt(text, at, &c);
            hidden.push_back(c == '\n' || c == '\r' ? static_cast<char>(c) : ' ');
            at += length;
        }
    }
    hidden.append(text.substr(at));
    return hidden;
}

// The byte offset of a line and column (in code points, as toml++ counts them), or
// npos. toml++ skips a leading byte order mark before it counts.
size_t OffsetOf(std::string_view text, const toml::source_position &position) {
    size_t at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    for (uint32_t line = 1; line < position.line; ++line) {
        at = text.find('\n', at);
        if (at == std::string_view::npos)
            return at;
        ++at;
    }
    for (uint32_t column = 1; column < position.column && at < text.size(); ++column) {
        char32_t c = 0;
        at += uirt::TomlCodePointAt(text, at, &c);
    }
    return at < text.size() ? at : std::string_view::npos;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// What the value's string decodes to: at most kSentryPasswordMax bytes are kept in
// text, the rest only counted.
struct DecodedValue {
    char text[kSentryPasswordMax + 1];
    size_t length;   // characters decoded, kept or not
    bool printable;  // every one of them printable ASCII
    Span contents;   // the value's contents in the file
    std::string problem;
};

void Keep(DecodedValue *value, char32_t c) {
    if (c < 0x20 || c > 0x7e)
        value->printable = false;
    else if (value->length < kSentryPasswordMax)
        value->text[value->length] = static_cast<char>(c);
    ++value->length;
}

// Decodes the escape at text[at] (its backslash) of a basic string; returns its length,
// or 0 when TOML has no such escape.
size_t DecodeEscape(std::string_view text, size_t at, DecodedValue *value) {
    static constexpr struct {
        char name;
        char32_t meaning;
    } kSimple[] = {{'"', '"'},  {'\\', '\\'}, {'b', '\b'}, {'t', '\t'},
                   {'n', '\n'}, {'f', '\f'},  {'r', '\r'}};
    const char kind = at + 1 < text.size() ? text[at + 1] : '\0';
    char32_t c = 0;

    for (const auto &simple : kSimple) {
        if (kind == simple.name) {
            Keep(value, simple.meaning);
            return 2;
        }
    }
    const size_t digits = kind == 'u' ? 4 : kind == 'U' ? 8 : 0;
    if (digits == 0 || at + 2 + digits > text.size())
        return 0;
    for (size_t i = 0; i < digits; ++i) {
        const int digit = HexDigit(text[at + 2 + i]);
        if (digit < 0)
            return 0;
        c = (c << 4) | static_cast<char32_t>(digit);
    }
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    Keep(value, c);
    return 2 + digits;
}

// Decodes the one-line basic or literal string that starts at text[at].
void DecodeValue(std::string_view text, size_t at, DecodedValue *value) {
    const char delimiter = text[at];

    value->length = 0;
    value->printable = true;
    if (text.substr(at, 3) == "\"\"\"" || text.substr(at, 3) == "'''") {
        value->problem = "InitialPassword must be a text on one line";
        return;
    }
    value->contents.begin = at + 1;
    for (at = at + 1; at < text.size() && text[at] != delimiter && text[at] != '\n';) {
        if (delimiter == '"' && text[at] == '\\') {
            const size_t length = DecodeEscape(text, at, value);
            if (length == 0) {
                value->problem = "InitialPassword holds an escape sequence that TOML does not know";
                return;
            }
            at += length;
        } else {
            // A byte beyond ASCII is a part of a character that no user can type here.
            const unsigned char c = static_cast<unsigned char>(text[at]);
            Keep(value, c < 0x80 ? c : 0);
            ++at;
        }
    }
    value->contents.end = at;
    if (at >= text.size() || text[at] != delimiter)
        value->problem = "InitialPassword is not a complete text";
    else if (value->length == 0)
        value->problem = "InitialPassword is empty";
    else if (!value->printable)
        value->problem = "InitialPassword holds a character that is not printable ASCII";
    else if (value->length > kSentryPasswordMax)
        value->problem =
            "InitialPassword is longer than " + std::to_string(kSentryPasswordMax) + " bytes";
}

// Parses a hidden copy of the file; reports its first problem.
bool ParseHidden(const std::string &hidden, const std::string &path, toml::parse_result *parsed) {
    *parsed = toml::parse(hidden, std::string_view(path));
    if (!*parsed) {
        const toml::parse_error &error = parsed->error();
        ReportProblem(Place(path, error.source().begin), std::string(error.description()));
        return false;
    }
    return true;
}

// Finds, checks and decodes InitialPassword into password.
int TakeInitialPassword(std::string_view text, const std::string &path, char *password) {
    std::vector<Span> values;
    uirt::TomlPlace unsafe;
    toml::parse_result parsed;
    toml::node *node = nullptr;
    std::string where;
    size_t at = 0;
    DecodedValue value = {};
    int result = -1;

    if (uirt::ScanToml(text, &unsafe, &values)) {
        ReportProblem(path + ":" + std::to_string(unsafe.line) + ":" +
                          std::to_string(unsafe.column),
                      uirt::TomlProblemText(unsafe));
        return -1;
    }
    if (!ParseHidden(Hidden(text, values), path, &parsed))
        return -1;
    node = parsed.table().get("InitialPassword");
    if (node == nullptr) {
        ReportProblem(path, "InitialPassword is missing");
        return -1;
    }
    where = Place(path, node->source().begin);
    if (!node->is_string()) {
        ReportProblem(
            where,
            "InitialPassword is not a text (found " +
                std::string(toml::impl::node_type_friendly_names[static_cast<int>(node->type())]) +
                ")");
        return -1;
    }
    at = OffsetOf(text, node->source().begin);
    if (at == std::string_view::npos || (text[at] != '"' && text[at] != '\'')) {
        ReportProblem(where, "InitialPassword cannot be found in the file");
        return -1;
    }

    DecodeValue(text, at, &value);
    if (value.problem.empty() && !ParseHidden(Hidden(text, {value.contents}), path, &parsed))
        goto wipe_value;
    if (!value.problem.empty()) {
        ReportProblem(where, value.problem);
        goto wipe_value;
    }
    std::memcpy(password, value.text, value.length);
    password[value.length] = '\0';
    result = 0;

wipe_value:
    explicit_bzero(value.text, sizeof value.text);
    return result;
}

// ---------------------------------------------------------------------------
// [SECTION] The notice and the one entry point
// ---------------------------------------------------------------------------

// The notice of the configuration read, until the program says it; "" when it has none.
std::string configNotice;

// Keeps the one-line notice of a configuration in use: the shipped one, whose password is
// public, or a user's that others may read.
void KeepNotice(const ConfigFile &file) {
    configNotice.clear();
    if (file.origin == kConfigShipped)
        configNotice =
            "using the shipped configuration " + file.path + ", whose password is public: " +
            (file.usersPath.empty() ? std::string("name your own")
                                    : "put your own in " + file.usersPath + " or name one") +
            " with --config FILE";
    else if (file.othersMayRead)
        configNotice = file.path + ": group or others may read it (chmod go-r " + file.path + ")";
}

}  // namespace

int ReadInitialPassword(const char *configFile, char *password) {
    ConfigFile file = {};
    std::string text;
    size_t filled = 0;
    int result = FindConfigFile(configFile, &file);

    if (result < 0)
        return result;
    result = ReadConfigText(&file, &text, &filled);
    if (result == 0)
        result = TakeInitialPassword(std::string_view(text.data(), filled), file.path, password);
    if (result == 0)
        KeepNotice(file);
    explicit_bzero(text.data(), text.size());
    return result;
}

void ReportConfigNotice(void) {
    if (!configNotice.empty())
        PrintErrorLine(configNotice.c_str());
}
