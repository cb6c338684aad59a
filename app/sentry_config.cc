// Finding the configuration file, deciding whether to trust it, and reading its one
// setting: InitialPasswordHash, or InitialPassword in the clear in files written before.
//
// Index of this file
// [SECTION] Finding the file
// [SECTION] Trusting and reading the file
// [SECTION] Reading the setting without handing a password to toml++
// [SECTION] Checking a hash
// [SECTION] The notices and the entry points
#include <crypt.h>
#include <toml++/toml.h>

#include <algorithm>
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
#include "sentry_config.h"
#include "sentry_text.h"
#include "toml_guard.h"

namespace {

constexpr char kConfigName[] = "sentry.toml";
// The file holds one short setting: anything far larger is the wrong file.
constexpr off_t kConfigSizeLimit = 64 * 1024;

constexpr char kHashKey[] = "InitialPasswordHash";
constexpr char kClearKey[] = "InitialPassword";

// ---------------------------------------------------------------------------
// [SECTION] Finding the file
// ---------------------------------------------------------------------------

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

}  // namespace

std::string UsersConfigPath(void) {
    // Relative XDG_CONFIG_HOME values are invalid and ignored, as the XDG rules say.
    const char *configHome = std::getenv("XDG_CONFIG_HOME");
    const char *home = std::getenv("HOME");
    if (configHome != nullptr && configHome[0] == '/')
        return std::string(configHome) + "/sentry/" + kConfigName;
    if (home != nullptr && home[0] != '\0')
        return std::string(home) + "/.config/sentry/" + kConfigName;
    return "";
}

int FindConfigFile(const char *configFile, ConfigFile *file) {
    struct Candidate {
        std::string path;
        int origin;
    };
    std::vector<Candidate> candidates;
    std::string tried;

    file->usersPath = UsersConfigPath();
    file->othersMayRead = false;
    if (configFile != nullptr) {
        file->path = configFile;
        file->origin = kConfigGiven;
        return 0;
    }
    if (!file->usersPath.empty())
        candidates.push_back({file->usersPath, kConfigUsers});
    // A build tree's copy beside the executable, then the installation's system file.
    if (!uirt::ExecutableDirectory().empty()) {
        candidates.push_back({uirt::ExecutableDirectory() + "/" + kConfigName, kConfigShipped});
        candidates.push_back(
            {uirt::InstalledConfigDirectory() + "/sentry/" + kConfigName, kConfigSystem});
    }

    for (const Candidate &candidate : candidates) {
        if (FileIsThere(candidate.path)) {
            file->path = candidate.path;
            file->origin = candidate.origin;
            return 0;
        }
        tried += (tried.empty() ? "" : ", ") + candidate.path;
    }
    PrintErrorLine(SentryText("no configuration file found (looked for {files})"),
                   {{"files", tried}});
    return -1;
}

std::string FolderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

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
            PrintErrorLine(
                SentryText("{file}: is a symbolic link to {target}, which does not exist"),
                {{"file", path},
                 {"target", std::string_view(target, static_cast<size_t>(length))}});
            return;
        }
    }
    PrintErrorLine(SentryText("{file}: cannot be read: {reason}"),
                   {{"file", path}, {"reason", std::strerror(error)}});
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

// Refuses folder, whose status info is, when someone other than the user or root could
// rename or replace what it holds: its owner, or group and others where they may write it
// without the sticky bit (which, as on /tmp, keeps each entry to its owner).
int CheckFolderStatus(const std::string &path, const std::string &folder, const struct stat &info) {
    if (!IsTrustedOwner(info.st_uid)) {
        PrintErrorLine(SentryText("{file}: its folder {folder} is owned by user {uid}, who could "
                                  "replace the file (use a folder of your own)"),
                       {{"file", path}, {"folder", folder}, {"uid", std::to_string(info.st_uid)}});
        return -1;
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
        PrintErrorLine(
            SentryText(
                "{file}: group or others may write its folder {folder} (chmod go-w {folder})"),
            {{"file", path}, {"folder", folder}});
        return -1;
    }
    return 0;
}

// CheckFolderStatus of folder as it is now.
int CheckFolder(const std::string &path, const std::string &folder) {
    struct stat info;

    if (stat(folder.c_str(), &info) != 0) {
        const int statError = errno;
        PrintErrorLine(SentryText("{file}: its folder {folder} cannot be checked: {reason}"),
                       {{"file", path}, {"folder", folder}, {"reason", std::strerror(statError)}});
        return -1;
    }
    return CheckFolderStatus(path, folder, info);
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
// tells where they led. *reached, when given, is where the walk ended, a path free of links
// whose folders it checked all; "" when it ended at a link of /proc.
int CheckWay(const std::string &path, const std::string &way, std::string *reached = nullptr) {
    char text[PATH_MAX];
    std::vector<std::string> names;
    std::string folder = "/";  // where the walk stands, a path free of links
    struct stat info;
    // The status of folder when the walk looked it up as an entry (not a link: lstat told
    // what stat would), so that it is not asked for again.
    struct stat folderInfo;
    bool folderKnown = false;
    struct statfs system;
    int links = 0;

    PushNames(way, &names);
    if (way[0] != '/') {
        if (getcwd(text, sizeof text) == nullptr) {
            const int cwdError = errno;
            PrintErrorLine(SentryText("{file}: cannot be checked: {reason}"),
                           {{"file", path}, {"reason", std::strerror(cwdError)}});
            return -1;
        }
        PushNames(text, &names);
    }
    if (reached != nullptr)
        reached->clear();
    while (!names.empty()) {
        const std::string name = names.back();
        names.pop_back();
        if ((folderKnown ? CheckFolderStatus(path, folder, folderInfo)
                         : CheckFolder(path, folder)) < 0)
            return -1;
        if (name == "..") {
            folder = FolderOf(folder);
            folderKnown = false;
            continue;
        }
        const std::string entry = Join(folder, name);
        if (lstat(entry.c_str(), &info) != 0) {
            const int statError = errno;
            PrintErrorLine(
                SentryText("{file}: {entry} on its way cannot be checked: {reason}"),
                {{"file", path}, {"entry", entry}, {"reason", std::strerror(statError)}});
            return -1;
        }
        if (!S_ISLNK(info.st_mode)) {
            folder = entry;
            folderInfo = info;
            folderKnown = true;
            continue;
        }
        if (!IsTrustedOwner(info.st_uid)) {
            PrintErrorLine(
                SentryText("{file}: the link {entry} is owned by user {uid}, who could "
                           "replace the link (use a link of your own)"),
                {{"file", path}, {"entry", entry}, {"uid", std::to_string(info.st_uid)}});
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
            PrintErrorLine(
                SentryText("{file}: {entry} on its way cannot be checked: {reason}"),
                {{"file", path}, {"entry", entry}, {"reason", std::strerror(linkError)}});
            return -1;
        }
        if (text[0] == '/') {
            folder = "/";
            folderKnown = false;
        }
        PushNames(std::string(text, static_cast<size_t>(length)), &names);
    }
    if (reached != nullptr)
        *reached = folder;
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

}  // namespace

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
        PrintErrorLine(SentryText("{file}: is owned by user {uid}, who could set the password (use "
                                  "a file of your own)"),
                       {{"file", path}, {"uid", std::to_string(info.st_uid)}});
        return -1;
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        PrintErrorLine(SentryText("{file}: group or others may write it (chmod go-w {file})"),
                       {{"file", path}});
        return -1;
    }
    if (!named) {
        PrintErrorLine(SentryText("{file}: cannot be checked: {reason}"),
                       {{"file", path}, {"reason", std::strerror(readlinkError)}});
        return -1;
    }
    std::string reached;
    if (CheckWay(path, path, &reached) < 0)
        return -1;
    // Where the walk reached the file opened, it checked the folders of its real path too.
    const std::string real(opened, static_cast<size_t>(length));
    return reached == real ? 0 : CheckRealFolders(path, real);
}

int CheckFolderTrust(const std::string &path, const std::string &folder) {
    char real[PATH_MAX];

    if (CheckWay(path, folder) < 0)
        return -1;
    if (realpath(folder.c_str(), real) == nullptr) {
        const int realError = errno;
        PrintErrorLine(SentryText("{file}: its folder {folder} cannot be checked: {reason}"),
                       {{"file", path}, {"folder", folder}, {"reason", std::strerror(realError)}});
        return -1;
    }
    // The folders of a name inside it are the folder and those above it.
    return CheckRealFolders(path, Join(real, "-"));
}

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
        const int statError = errno;
        PrintErrorLine(SentryText("{file}: cannot be read: {reason}"),
                       {{"file", path}, {"reason", std::strerror(statError)}});
        goto close_file;
    }
    if (!S_ISREG(info.st_mode)) {
        PrintErrorLine(SentryText("{file}: is not a regular file"), {{"file", path}});
        goto close_file;
    }
    if (CheckTrust(path, fd, info) < 0)
        goto close_file;
    file->othersMayRead = (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
    if (info.st_size > kConfigSizeLimit) {
        PrintErrorLine(SentryText("{file}: is larger than 64 KiB"), {{"file", path}});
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
            const int readError = errno;
            PrintErrorLine(SentryText("{file}: cannot be read: {reason}"),
                           {{"file", path}, {"reason", std::strerror(readError)}});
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

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Reading the setting without handing a password to toml++
// ---------------------------------------------------------------------------
//
// toml++ leaves a copy of every string it reads in a buffer it frees unwiped. So toml++
// reads the file twice with the values hidden: first with every string value hidden, to
// find where the setting's value lies; then with that value alone hidden, to check the
// rest of the file. The value itself is decoded here: a one-line basic or literal string,
// whose escapes can only give printable ASCII that a user can type. A hash is no password,
// but a file may still hold one in the clear: both are read the same way.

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

// What the value's string decodes to: at most limit bytes are kept in text, the rest only
// counted.
struct DecodedValue {
    const char *key;
    size_t limit;
    char text[kSentryHashMax + 1];
    size_t length;   // characters decoded, kept or not
    bool printable;  // every one of them printable ASCII
    Span contents;   // the value's contents in the file
    // What is wrong with it, a text whose {place}, {key} and {limit} name the value; null
    // when nothing is.
    const char *problem;
};

void Keep(DecodedValue *value, char32_t c) {
    if (c < 0x20 || c > 0x7e)
        value->printable = false;
    else if (value->length < value->limit)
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
        value->problem = SentryText("{place}: {key} must be a text on one line");
        return;
    }
    value->contents.begin = at + 1;
    for (at = at + 1; at < text.size() && text[at] != delimiter && text[at] != '\n';) {
        if (delimiter == '"' && text[at] == '\\') {
            const size_t length = DecodeEscape(text, at, value);
            if (length == 0) {
                value->problem =
                    SentryText("{place}: {key} holds an escape sequence that TOML does not know");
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
        value->problem = SentryText("{place}: {key} is not a complete text");
    else if (value->length == 0)
        value->problem = SentryText("{place}: {key} is empty");
    else if (!value->printable)
        value->problem = SentryText("{place}: {key} holds a character that is not printable ASCII");
    else if (value->length > value->limit)
        value->problem = SentryText("{place}: {key} is longer than {limit} bytes");
    else
        value->text[value->length] = '\0';
}

// Parses a hidden copy of the file; reports its first problem.
bool ParseHidden(const std::string &hidden, const std::string &path, toml::parse_result *parsed) {
    *parsed = toml::parse(hidden, std::string_view(path));
    if (!*parsed) {
        const toml::parse_error &error = parsed->error();
        PrintErrorLine(
            (Place(path, error.source().begin) + ": " + std::string(error.description())).c_str());
        return false;
    }
    return true;
}

// The file parsed with every string value hidden: false after one line on stderr.
bool ParseWithValuesHidden(std::string_view text, const std::string &path,
                           toml::parse_result *parsed, std::vector<Span> *hiddenValues = nullptr) {
    std::vector<Span> values;
    uirt::TomlPlace unsafe;

    if (hiddenValues == nullptr)
        hiddenValues = &values;
    if (uirt::ScanToml(text, &unsafe, hiddenValues)) {
        PrintErrorLine((path + ":" + std::to_string(unsafe.line) + ":" +
                        std::to_string(unsafe.column) + ": " + uirt::TomlProblemText(unsafe))
                           .c_str());
        return false;
    }
    return ParseHidden(Hidden(text, *hiddenValues), path, parsed);
}

// The name toml++ gives a node's type, for a line that says what was found instead.
std::string TypeName(const toml::node &node) {
    return std::string(toml::impl::node_type_friendly_names[static_cast<int>(node.type())]);
}

// Finds, checks and decodes the value of key, whose node the hidden parse found with the
// strings of hidden hidden, into value: 0, or -1 after one line naming the place and the problem.
int TakeValue(std::string_view text, const std::string &path, const toml::node &node,
              const std::vector<Span> &hidden, DecodedValue *value) {
    toml::parse_result parsed;
    const std::string where = Place(path, node.source().begin);
    const size_t at = OffsetOf(text, node.source().begin);

    if (!node.is_string()) {
        PrintErrorLine(SentryText("{place}: {key} is not a text (found {type})"),
                       {{"place", where}, {"key", value->key}, {"type", TypeName(node)}});
        return -1;
    }
    if (at == std::string_view::npos || (text[at] != '"' && text[at] != '\'')) {
        PrintErrorLine(SentryText("{place}: {key} cannot be found in the file"),
                       {{"place", where}, {"key", value->key}});
        return -1;
    }
    DecodeValue(text, at, value);
    if (value->problem != nullptr) {
        PrintErrorLine(
            value->problem,
            {{"place", where}, {"key", value->key}, {"limit", std::to_string(value->limit)}});
        return -1;
    }
    // The rest of the file, with only this value hidden, must still be TOML; when it was the
    // only string, the hidden parse read that very text already.
    if (hidden.size() == 1 && hidden[0].begin == value->contents.begin &&
        hidden[0].end == value->contents.end)
        return 0;
    return ParseHidden(Hidden(text, {value->contents}), path, &parsed) ? 0 : -1;
}

// ---------------------------------------------------------------------------
// [SECTION] Checking a hash
// ---------------------------------------------------------------------------

// The alphabet of crypt's hashes.
bool IsCryptCharacter(char c) {
    return c == '.' || c == '/' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

// What each field of an accepted method's hash must hold, after its prefix.
enum class Field {
    Params,     // one or more of the alphabet: a cost, or a cost and the salt
    Salt,       // one or more of the alphabet
    ShortSalt,  // 1 to 16 of the alphabet
    Cost,       // bcrypt's two digits, 04 to 31
    Rounds,     // sha512crypt's optional "rounds=N"
    Hash43,     // the hash: exactly 43 of the alphabet
    Hash86,     // 86
    SaltHash,   // bcrypt's salt and hash: 53
};
struct HashMethod {
    std::string_view prefix;
    const char *name;
    std::vector<Field> fields;
};
const HashMethod kMethods[] = {
    {"$y$", "yescrypt", {Field::Params, Field::Salt, Field::Hash43}},
    {"$gy$", "gost-yescrypt", {Field::Params, Field::Salt, Field::Hash43}},
    {"$7$", "scrypt", {Field::Params, Field::Hash43}},
    {"$6$", "sha512crypt", {Field::Rounds, Field::ShortSalt, Field::Hash86}},
    {"$2b$", "bcrypt", {Field::Cost, Field::SaltHash}},
    {"$2a$", "bcrypt", {Field::Cost, Field::SaltHash}},
    {"$2y$", "bcrypt", {Field::Cost, Field::SaltHash}},
};

bool AllCrypt(std::string_view text) {
    return std::all_of(text.begin(), text.end(), IsCryptCharacter);
}

// Whether text, a field of a hash, holds what kind asks.
bool FieldHolds(Field kind, std::string_view text) {
    switch (kind) {
    case Field::Params:
    case Field::Salt: return !text.empty() && AllCrypt(text);
    case Field::ShortSalt: return !text.empty() && text.size() <= 16 && AllCrypt(text);
    case Field::Cost:
        return text.size() == 2 && text >= "04" && text <= "31" &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    case Field::Rounds:
        return text.starts_with("rounds=") && text.size() > 7 && text.size() <= 16 &&
               std::all_of(text.begin() + 7, text.end(),
                           [](char c) { return c >= '0' && c <= '9'; });
    case Field::Hash43: return text.size() == 43 && AllCrypt(text);
    case Field::Hash86: return text.size() == 86 && AllCrypt(text);
    case Field::SaltHash: return text.size() == 53 && AllCrypt(text);
    }
    return false;
}

// Whether the fields of hash after the method's prefix are the method's (sha512crypt's
// rounds may be left out).
bool HasFieldsOf(const HashMethod &method, std::string_view hash) {
    std::vector<std::string_view> parts;
    for (std::string_view rest = hash.substr(method.prefix.size());;) {
        const size_t dollar = rest.find('$');
        parts.push_back(rest.substr(0, dollar));
        if (dollar == std::string_view::npos)
            break;
        rest.remove_prefix(dollar + 1);
    }
    size_t part = 0;
    for (const Field kind : method.fields) {
        if (kind == Field::Rounds && (part >= parts.size() || !parts[part].starts_with("rounds=")))
            continue;
        if (part >= parts.size() || !FieldHolds(kind, parts[part]))
            return false;
        ++part;
    }
    return part == parts.size();
}

// The name of the method, one that libxcrypt reads but calls legacy or disabled; "" when the
// hash does not tell.
const char *OldMethodName(std::string_view hash) {
    static constexpr struct {
        std::string_view prefix;
        const char *name;
    } kOld[] = {{"$1$", "MD5"}, {"$md5", "Sun MD5"}, {"$sha1$", "SHA-1"},    {"$5$", "SHA-256"},
                {"$3$", "NT"},  {"_", "BSDi DES"},   {"$2x$", "bcrypt (2x)"}};
    for (const auto &old : kOld) {
        if (hash.starts_with(old.prefix))
            return old.name;
    }
    return hash.size() == 13 ? "DES" : "";
}

// What is wrong with hash (the value of InitialPasswordHash): a text whose {place}, {key}
// and {method} name the value and its method (*method), or null when nothing is.
// libxcrypt judges a hash's method, not the hash: one cut short or mistyped would pass and
// then lock every login out, so each accepted method's fields are checked here too. A hash
// with the fields of an accepted method is one that libxcrypt reads as fine, since it goes
// by the prefix and the alphabet alone: the start asks libxcrypt nothing then, and only a
// hash refused here is put to it, to say why.
const char *HashProblem(const char *hash, const char **method) {
    const std::string_view text = hash;

    for (const HashMethod &known : kMethods) {
        if (text.starts_with(known.prefix) && HasFieldsOf(known, text)) {
            *method = known.name;
            return nullptr;
        }
    }
    *method = "";
    switch (crypt_checksalt(hash)) {
    case CRYPT_SALT_OK: break;
    case CRYPT_SALT_METHOD_LEGACY:
    case CRYPT_SALT_METHOD_DISABLED:
    case CRYPT_SALT_TOO_CHEAP:
        *method = OldMethodName(text);
        return **method != '\0'
                   ? SentryText("{place}: {key} uses {method}, which is too weak to keep: set the "
                                "password again (sentry --set-password)")
                   : SentryText("{place}: {key} uses an old method, which is too weak to keep: set "
                                "the password again (sentry --set-password)");
    default: return SentryText("{place}: {key} is not a hash that libxcrypt can read");
    }
    for (const HashMethod &known : kMethods) {
        if (text.starts_with(known.prefix)) {
            *method = known.name;
            return HasFieldsOf(known, text)
                       ? nullptr
                       : SentryText("{place}: {key} is not a whole {method} hash");
        }
    }
    return SentryText("{place}: {key} uses a method that Sentry does not know");
}

// Finds the setting: InitialPasswordHash into hash, else InitialPassword into password (each
// "" when not set). 0, or -1 after one line on stderr.
int TakeSetting(std::string_view text, const std::string &path, char *password, char *hash,
                std::string *clearPlace) {
    toml::parse_result parsed;
    std::vector<Span> hidden;
    DecodedValue value = {};
    int result = -1;

    if (!ParseWithValuesHidden(text, path, &parsed, &hidden))
        return -1;
    const toml::node *hashNode = parsed.table().get(kHashKey);
    const toml::node *clearNode = parsed.table().get(kClearKey);
    if (hashNode != nullptr && clearNode != nullptr) {
        PrintErrorLine(
            SentryText(
                "{place}: {key} is set beside {other}: keep only the hash (remove this line)"),
            {{"place", Place(path, clearNode->source().begin)},
             {"key", kClearKey},
             {"other", kHashKey}});
        return -1;
    }
    if (hashNode == nullptr && clearNode == nullptr) {
        PrintErrorLine(SentryText("{file}: {key} is missing (sentry --set-password writes it; see "
                                  "sentry --help)"),
                       {{"file", path}, {"key", kHashKey}});
        return -1;
    }
    value.key = hashNode != nullptr ? kHashKey : kClearKey;
    value.limit = hashNode != nullptr ? kSentryHashMax : kSentryPasswordMax;
    if (TakeValue(text, path, hashNode != nullptr ? *hashNode : *clearNode, hidden, &value) < 0)
        goto wipe_value;
    if (hashNode != nullptr) {
        const char *method = nullptr;
        const char *problem = HashProblem(value.text, &method);
        if (problem != nullptr) {
            PrintErrorLine(problem, {{"place", Place(path, hashNode->source().begin)},
                                     {"key", kHashKey},
                                     {"method", method}});
            goto wipe_value;
        }
        std::memcpy(hash, value.text, value.length + 1);
        password[0] = '\0';
    } else {
        std::memcpy(password, value.text, value.length + 1);
        hash[0] = '\0';
        *clearPlace = Place(path, clearNode->source().begin);
    }
    result = 0;

wipe_value:
    explicit_bzero(value.text, sizeof value.text);
    return result;
}

// ---------------------------------------------------------------------------
// [SECTION] The notices and the entry points
// ---------------------------------------------------------------------------

// The notices of the configuration read, until the program says them.
std::vector<std::string> configNotices;

// Keeps the one-line notices of a configuration in use: the shipped password in force, a
// password stored in the clear, a user's file that others may read.
void KeepNotices(const ConfigFile &file, const char *hash, const std::string &clearPlace) {
    const bool sayUsersFile = file.origin != kConfigGiven && !file.usersPath.empty();

    configNotices.clear();
    if (std::strcmp(hash, SENTRY_SHIPPED_PASSWORD_HASH) == 0)
        configNotices.push_back(uirt::FilledText(
            sayUsersFile
                ? SentryText("{file} holds the shipped password, which is public: set your "
                             "own with sentry --set-password (it writes {usersFile})")
                : SentryText("{file} holds the shipped password, which is public: set your "
                             "own with sentry --set-password"),
            {{"file", file.path}, {"usersFile", file.usersPath}}));
    if (!clearPlace.empty())
        configNotices.push_back(uirt::FilledText(
            SentryText("{place}: {key} is stored in the clear: replace it with its "
                       "hash (sentry --set-password)"),
            {{"place", clearPlace}, {"key", kClearKey}}));
    if (file.othersMayRead && file.origin != kConfigShipped && file.origin != kConfigSystem)
        configNotices.push_back(
            uirt::FilledText(SentryText("{file}: group or others may read it (chmod go-r {file})"),
                             {{"file", file.path}}));
}

}  // namespace

int LocateSettingLines(std::string_view text, const std::string &path, SettingLines *lines) {
    toml::parse_result parsed;

    if (!ParseWithValuesHidden(text, path, &parsed))
        return -1;
    const auto linesOf = [&parsed](const char *key, int *first, int *last) {
        const toml::node *node = parsed.table().get(key);
        *first = node != nullptr ? static_cast<int>(node->source().begin.line) : 0;
        *last = node != nullptr ? static_cast<int>(node->source().end.line) : 0;
    };
    linesOf(kHashKey, &lines->hashFirst, &lines->hashLast);
    linesOf(kClearKey, &lines->clearFirst, &lines->clearLast);
    return 0;
}

int ReadInitialSetting(const char *configFile, char *password, char *hash) {
    ConfigFile file = {};
    std::string text;
    std::string clearPlace;
    size_t filled = 0;
    int result = FindConfigFile(configFile, &file);

    if (result < 0)
        return result;
    result = ReadConfigText(&file, &text, &filled);
    if (result == 0)
        result = TakeSetting(std::string_view(text.data(), filled), file.path, password, hash,
                             &clearPlace);
    if (result == 0)
        KeepNotices(file, hash, clearPlace);
    explicit_bzero(text.data(), text.size());
    return result;
}

void ReportConfigNotice(void) {
    for (const std::string &notice : configNotices)
        PrintErrorLine(notice.c_str());
}
