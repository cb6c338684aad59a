// sentry --set-password and --hash-password: a new password asked for without echo (or
// one line from a script), hashed with yescrypt, and written into the user's configuration
// or printed. The clear password lives only in secret memory, read with read(2), and is
// wiped before the command ends.
//
// Index of this file
// [SECTION] Reading the entries
// [SECTION] Hashing
// [SECTION] Writing the configuration
// [SECTION] The two commands
#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string.h>
#include <string>
#include <string_view>

#include "secret_memory.h"
#include "sentry.h"
#include "sentry_config.h"
#include "sentry_text.h"

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Reading the entries
// ---------------------------------------------------------------------------

constexpr char kEraseCharacter = 0x7f;
constexpr char kBackspace = 0x08;
constexpr char kEraseLine = 0x15;   // Ctrl+U
constexpr char kEndOfInput = 0x04;  // Ctrl+D

// Writes all of text to fd: 0, or the error that stopped it.
int WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t wrote = write(fd, text.data(), text.size());
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return wrote < 0 ? errno : EIO;
        text.remove_prefix(static_cast<size_t>(wrote));
    }
    return 0;
}

// Prompts and answers, in the locale's character set: a write that fails has no one to tell.
void WriteText(int fd, std::string_view text) { WriteAll(fd, uirt::InLocaleCharset(text)); }

// The two ways an entry comes: typed on a terminal, or a line of a script's input.
struct EntrySource {
    bool terminal;
};

// Reads one entry from standard input into entry (kSentryEntryCapacity bytes, secret):
// the bytes up to a line end, at most kSentryEntryCapacity - 1 of them kept and the rest
// counted. On a terminal, whose modes the program's terminal guard has made unechoed and
// byte by byte, Backspace takes back a character and Ctrl+U the whole entry. The entry's
// length, or -1 when the input ended (or failed) before a line end with nothing typed.
ssize_t ReadEntry(const EntrySource &source, char *entry) {
    size_t length = 0;
    char byte = 0;

    explicit_bzero(entry, kSentryEntryCapacity);
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || (source.terminal && byte == kEndOfInput && length == 0))
            return length == 0 ? -1 : static_cast<ssize_t>(length);
        if (byte == '\n' || (source.terminal && byte == '\r'))
            break;
        if (source.terminal && (byte == kEraseCharacter || byte == kBackspace)) {
            if (length > 0 && --length < kSentryEntryCapacity - 1)
                entry[length] = '\0';
            continue;
        }
        if (source.terminal && byte == kEraseLine) {
            explicit_bzero(entry, kSentryEntryCapacity);
            length = 0;
            continue;
        }
        if (length < kSentryEntryCapacity - 1)
            entry[length] = byte;
        ++length;
    }
    // A script's line may end in CR LF.
    if (!source.terminal && length > 0 && length < kSentryEntryCapacity &&
        entry[length - 1] == '\r')
        entry[--length] = '\0';
    explicit_bzero(&byte, sizeof byte);
    return static_cast<ssize_t>(length);
}

// The rule of every password Sentry takes: 1 to 49 printable ASCII characters.
bool FollowsThePasswordRule(const char *entry, ssize_t length) {
    if (length < 1 || length > kSentryPasswordMax)
        return false;
    for (ssize_t i = 0; i < length; ++i) {
        if (entry[i] < 0x20 || entry[i] > 0x7e)
            return false;
    }
    return true;
}

// Exit statuses of the two commands.
enum { kDone = 0, kEntriesRefused = 1, kFileProblem = 255 };

// Asks for the new password: twice, without echo, on a terminal; one line of standard input
// otherwise. 0 with password filled (kSentryEntryCapacity bytes, secret), or the exit status
// after one line on stderr.
int AskForPassword(char *password) {
    const EntrySource source = {isatty(STDIN_FILENO) == 1};
    struct termios modes {};
    char *repeat = nullptr;
    ssize_t length = 0;
    ssize_t repeatLength = 0;
    int result = kEntriesRefused;

    // The terminal guard turned echo off; where it could not (a job in the background), the
    // password would show.
    if (source.terminal && (tcgetattr(STDIN_FILENO, &modes) != 0 || (modes.c_lflag & ECHO) != 0)) {
        PrintErrorLine(
            SentryText("the terminal would show the password: run sentry in its foreground"));
        return kFileProblem;
    }
    if (source.terminal)
        WriteText(STDERR_FILENO, SentryText("New password: "));
    length = ReadEntry(source, password);
    if (source.terminal)
        WriteText(STDERR_FILENO, "\n");
    if (length < 0) {
        PrintErrorLine(SentryText("no password given: nothing changed"));
        goto out;
    }
    if (!FollowsThePasswordRule(password, length)) {
        PrintErrorLine(
            SentryText("a password is 1 to 49 printable ASCII characters: nothing changed"));
        goto out;
    }
    if (!source.terminal) {
        result = kDone;
        goto out;
    }
    repeat = static_cast<char *>(SecretMemory_Allocate(kSentryEntryCapacity));
    if (repeat == nullptr) {
        PrintErrorLine(SentryText("out of memory"));
        result = kFileProblem;
        goto out;
    }
    WriteText(STDERR_FILENO, SentryText("Repeat it: "));
    repeatLength = ReadEntry(source, repeat);
    WriteText(STDERR_FILENO, "\n");
    if (repeatLength != length || PasswordsDiffer(password, repeat)) {
        PrintErrorLine(SentryText("the two entries differ: nothing changed"));
        goto free_repeat;
    }
    result = kDone;

free_repeat:
    SecretMemory_Free(repeat, kSentryEntryCapacity);
out:
    if (result != kDone)
        explicit_bzero(password, kSentryEntryCapacity);
    return result;
}

// ---------------------------------------------------------------------------
// [SECTION] Hashing
// ---------------------------------------------------------------------------

// The yescrypt hash of password at libxcrypt's default cost, with a salt from the system's
// random source, into hash; 0, or -1 after one line on stderr.
int HashPassword(const char *password, std::string *hash) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    struct crypt_data *data = nullptr;
    const char *computed = nullptr;
    int result = -1;

    if (crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting) == nullptr) {
        const int saltError = errno;
        PrintErrorLine(SentryText("no salt for the hash: {reason}"),
                       {{"reason", std::strerror(saltError)}});
        return -1;
    }
    data = static_cast<struct crypt_data *>(SecretMemory_Allocate(sizeof *data));
    if (data == nullptr) {
        PrintErrorLine(SentryText("out of memory"));
        return -1;
    }
    computed = crypt_rn(password, setting, data, sizeof *data);
    // A failed crypt_rn gives a text that starts with '*'.
    if (computed == nullptr || computed[0] != '$') {
        PrintErrorLine(SentryText("the password cannot be hashed"));
        goto free_data;
    }
    hash->assign(computed);
    result = 0;

free_data:
    SecretMemory_Free(data, sizeof *data);
    return result;
}

// ---------------------------------------------------------------------------
// [SECTION] Writing the configuration
// ---------------------------------------------------------------------------

// The configuration the command writes, and what it held.
struct Target {
    std::string given;  // the path given, for the trust rule and the lines on stderr
    std::string path;   // the file written: given, or the file it leads to when it is a link
    bool exists;
    struct stat info;  // of the file, when it exists
    std::string old;   // its text (wiped by the command: it may hold a password)
    size_t filled;     // how much of old is the file
};

// Finds where the command writes: configFile, else the user's configuration; when that is
// a link, the file it leads to. -1 after one line on stderr.
int ChooseTarget(const char *configFile, Target *target) {
    char real[PATH_MAX];
    struct stat info;

    target->given = configFile != nullptr ? configFile : UsersConfigPath();
    if (target->given.empty()) {
        PrintErrorLine(SentryText("the user's configuration has no place (set HOME or "
                                  "XDG_CONFIG_HOME, or name a file with --config FILE)"));
        return -1;
    }
    target->path = target->given;
    if (lstat(target->given.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (realpath(target->given.c_str(), real) == nullptr) {
            const int linkError = errno;
            PrintErrorLine(SentryText("{file}: is a link that leads nowhere: {reason}"),
                           {{"file", target->given}, {"reason", std::strerror(linkError)}});
            return -1;
        }
        target->path = real;
    }
    return 0;
}

// Makes folder and those above it that are missing, each 0700; -1 after one line on stderr.
int MakeFolders(const std::string &path, const std::string &folder) {
    struct stat info;

    if (folder == "/" || folder == "." || stat(folder.c_str(), &info) == 0)
        return 0;
    if (MakeFolders(path, FolderOf(folder)) < 0)
        return -1;
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        const int mkdirError = errno;
        PrintErrorLine(SentryText("{file}: its folder {folder} cannot be made: {reason}"),
                       {{"file", path}, {"folder", folder}, {"reason", std::strerror(mkdirError)}});
        return -1;
    }
    return 0;
}

// True for a line that only a comment or white space fills.
bool IsBlankOrComment(std::string_view line) {
    const size_t first = line.find_first_not_of(" \t\r\n");
    return first == std::string_view::npos || line[first] == '#';
}

// old (a configuration, wiped by the caller) with the hash's line in place of the setting's
// lines: where InitialPasswordHash stood, else where InitialPassword stood, else after the
// comments that open the file (above any table, so that the key stays at the top level).
// Every other line stays as it was.
void ReplaceSetting(std::string_view old, const SettingLines &lines, const std::string &hashLine,
                    std::string *text) {
    const int putAt = lines.hashFirst != 0 ? lines.hashFirst : lines.clearFirst;
    bool put = false;
    int number = 1;

    text->reserve(old.size() + hashLine.size() + 2);
    for (size_t at = 0; at < old.size(); ++number) {
        const size_t end = old.find('\n', at);
        const size_t next = end == std::string_view::npos ? old.size() : end + 1;
        const std::string_view line = old.substr(at, next - at);
        const bool ofHash = number >= lines.hashFirst && number <= lines.hashLast;
        const bool ofClear = number >= lines.clearFirst && number <= lines.clearLast;
        at = next;
        if (!put && (number == putAt || (putAt == 0 && !IsBlankOrComment(line)))) {
            text->append(hashLine);
            put = true;
        }
        if (ofHash || ofClear)
            continue;
        text->append(line);
        if (end == std::string_view::npos)
            text->push_back('\n');
    }
    if (!put)
        text->append(hashLine);
}

// Writes text whole into target, or leaves it as it was: a new file beside it (made
// O_EXCL, 0600, with the owner of old when there is one), written, flushed to disk and
// renamed over it, then the folder flushed. -1 after one line on stderr naming given.
int WriteWhole(const std::string &given, const std::string &target, const std::string &text,
               const struct stat *old) {
    const std::string folder = FolderOf(target);
    std::string temporary = folder + "/.sentry.toml.XXXXXX";
    // What failed: a text whose {file} and {reason} name given and the system's reason.
    const char *step = SentryText("{file}: cannot be written: {reason}");
    int error = 0;
    int folderFd = -1;
    int fd = mkostemp(temporary.data(), O_CLOEXEC);

    if (fd < 0) {
        PrintErrorLine(step, {{"file", given}, {"reason", std::strerror(errno)}});
        return -1;
    }
    if (old != nullptr && (old->st_uid != geteuid() || old->st_gid != getegid()) &&
        fchown(fd, old->st_uid, old->st_gid) != 0) {
        error = errno;
        step = SentryText("{file}: cannot keep its owner: {reason}");
        goto remove_temporary;
    }
    error = WriteAll(fd, text);
    if (error != 0)
        goto remove_temporary;
    if (fsync(fd) != 0) {
        error = errno;
        goto remove_temporary;
    }
    if (close(fd) != 0) {
        fd = -1;
        error = errno;
        goto remove_temporary;
    }
    fd = -1;
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
        goto remove_temporary;
    }
    // The rename is lasting only once the folder is on disk too.
    folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return 0;

remove_temporary:
    if (fd >= 0)
        close(fd);
    unlink(temporary.c_str());
    PrintErrorLine(step, {{"file", given}, {"reason", std::strerror(error)}});
    return -1;
}

// Applies the trust rule to the target before anything is typed for it: an existing file
// (and every folder and link on its way) as the reader does, reading its text; for a new
// file, its folders, the missing ones made 0700. -1 after one line on stderr.
int CheckTarget(Target *target) {
    ConfigFile file = {target->given, kConfigGiven, "", false};
    const std::string folder = FolderOf(target->path);

    target->exists = lstat(target->path.c_str(), &target->info) == 0 || errno != ENOENT;
    if (!target->exists)
        return MakeFolders(target->given, folder) < 0 ? -1
                                                      : CheckFolderTrust(target->given, folder);
    if (ReadConfigText(&file, &target->old, &target->filled) < 0)
        return -1;
    if (stat(target->path.c_str(), &target->info) != 0) {
        const int statError = errno;
        PrintErrorLine(SentryText("{file}: cannot be read: {reason}"),
                       {{"file", target->given}, {"reason", std::strerror(statError)}});
        return -1;
    }
    return 0;
}

// Puts hash into the target as its setting; -1 after one line on stderr.
int WriteSetting(const Target &target, const std::string &hash) {
    const std::string hashLine = "InitialPasswordHash = \"" + hash + "\"\n";
    const std::string_view old(target.old.data(), target.filled);
    std::string text;
    SettingLines lines = {};
    int result = -1;

    if (!target.exists)
        return WriteWhole(target.given, target.path, hashLine, nullptr);
    if (LocateSettingLines(old, target.given, &lines) == 0) {
        ReplaceSetting(old, lines, hashLine, &text);
        result = WriteWhole(target.given, target.path, text, &target.info);
    }
    explicit_bzero(text.data(), text.size());
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] The two commands
// ---------------------------------------------------------------------------

int SetPasswordCommand(const char *configFile) {
    char *password = static_cast<char *>(SecretMemory_Allocate(kSentryEntryCapacity));
    Target target = {};
    std::string hash;
    int result = kFileProblem;

    if (password == nullptr) {
        PrintErrorLine(SentryText("out of memory"));
        return kFileProblem;
    }
    // A full file system or a size limit is a write that fails, not the end of the process.
    signal(SIGXFSZ, SIG_IGN);
    // The file is checked before the user types anything for it.
    if (ChooseTarget(configFile, &target) < 0 || CheckTarget(&target) < 0)
        goto wipe;
    result = AskForPassword(password);
    if (result != kDone)
        goto wipe;
    result = kFileProblem;
    if (HashPassword(password, &hash) < 0 || WriteSetting(target, hash) < 0)
        goto wipe;
    WriteText(
        STDOUT_FILENO,
        uirt::FilledText(
            SentryText("The password is set in {file}; Sentry asks for it from its next start."),
            {{"file", target.given}}) +
            "\n");
    result = kDone;

wipe:
    explicit_bzero(target.old.data(), target.old.size());
    SecretMemory_Free(password, kSentryEntryCapacity);
    return result;
}

int HashPasswordCommand(void) {
    char *password = static_cast<char *>(SecretMemory_Allocate(kSentryEntryCapacity));
    std::string hash;
    int result = kFileProblem;

    if (password == nullptr) {
        PrintErrorLine(SentryText("out of memory"));
        return kFileProblem;
    }
    result = AskForPassword(password);
    if (result == kDone) {
        result = HashPassword(password, &hash) < 0 ? kFileProblem : kDone;
        if (result == kDone)
            WriteText(STDOUT_FILENO, hash + "\n");
    }
    SecretMemory_Free(password, kSentryEntryCapacity);
    return result;
}
