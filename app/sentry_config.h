// The configuration file as the program's own parts share it: where it is, whether it can
// be trusted, and where it sets its keys. Private to app/.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

// Where a configuration file comes from.
enum { kConfigGiven = 0, kConfigUsers = 1, kConfigShipped = 2, kConfigSystem = 3 };

// A configuration file, found or to be written.
struct ConfigFile {
    std::string path;
    int origin;             // kConfig*
    std::string usersPath;  // where the user's own belongs; "" when unknown
    bool othersMayRead;
};

// The user's configuration: $XDG_CONFIG_HOME/sentry/sentry.toml, else ~/.config/...; "" when
// neither variable says where.
std::string UsersConfigPath(void);
// The configuration file in use: configFile when given, else the user's, else the copy
// beside the executable (a build tree), else the system one. -1 after one line on stderr.
int FindConfigFile(const char *configFile, ConfigFile *file);
// Refuses a file (open on fd, info its fstat) that someone else than the user or root could
// choose: -1 after one line naming path, the place and the fix.
int CheckTrust(const std::string &path, int fd, const struct stat &info);
// Refuses folder, where a file named path is to be made, when someone other than the user or
// root could choose it (the rule of CheckTrust for the folders): -1 after one line.
int CheckFolderTrust(const std::string &path, const std::string &folder);
// Reads the whole of file->path, once CheckTrust lets it, into text (sized once: the caller
// wipes it, as it may hold a password); *filled tells how much is the file. Sets
// file->othersMayRead. -1 after one line on stderr.
int ReadConfigText(ConfigFile *file, std::string *text, size_t *filled);
// The folder that holds path ("." for a bare name).
std::string FolderOf(const std::string &path);

// The lines (from 1) where a file's text sets its keys, 0 for a key it does not set.
struct SettingLines {
    int hashFirst, hashLast;    // InitialPasswordHash
    int clearFirst, clearLast;  // InitialPassword
};
// Finds them through the parser's source positions, the values hidden from it. -1 after one
// line on stderr for a file that is no TOML.
int LocateSettingLines(std::string_view text, const std::string &path, SettingLines *lines);
