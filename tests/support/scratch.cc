/*
 * Makes and removes scratch folders, reads and writes whole files, and builds configuration lines
 * around a password or its hash. A folder that cannot be made leaves an empty path, and a failed
 * hash gives empty text. WriteFile instead throws when it cannot make the parent folders.
 */
#include "scratch.h"

#include <crypt.h>

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string_view>

namespace test_support {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::string &prefix, const fs::path &parent) {
    std::error_code error;
    fs::create_directories(parent, error);
    std::string pattern = (parent / (prefix + "-XXXXXX")).string();
    // mkdtemp writes the chosen name into pattern itself. A failure leaves path_ empty, so the
    // destructor removes nothing.
    if (mkdtemp(pattern.data()) != nullptr)
        path_ = pattern;
}

ScratchDir::~ScratchDir() {
    if (path_.empty())
        return;
    std::error_code error;
    fs::remove_all(path_, error);
}

std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path &path, const std::string &text) {
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void WritePrivateFile(const fs::path &path, const std::string &text) {
    WriteFile(path, text);
    // Replaces the mode whole, so it ends as 0600 whatever the umask gave.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

std::string HashOf(const std::string &password, const char *prefix) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    struct crypt_data data = {};
    // Count 1 is yescrypt's least; bcrypt's least is 4, which 0 (its default, 5) nears.
    const unsigned long count = std::string_view(prefix).starts_with("$2") ? 0 : 1;
    // A method that refuses the count is tried again at its default cost. With no random bytes
    // passed, the library draws the salt itself, so hashing one password twice gives different
    // strings.
    if (crypt_gensalt_rn(prefix, count, nullptr, 0, setting, sizeof setting) == nullptr &&
        crypt_gensalt_rn(prefix, 0, nullptr, 0, setting, sizeof setting) == nullptr)
        return "";
    const char *hash = crypt_rn(password.c_str(), setting, &data, sizeof data);
    return hash != nullptr ? hash : "";
}

std::string PasswordConfig(const std::string &password) {
    return "InitialPasswordHash = \"" + HashOf(password) + "\"\n";
}

std::string ClearPasswordConfig(const std::string &password) {
    return "InitialPassword = \"" + password + "\"\n";
}

}  // namespace test_support
