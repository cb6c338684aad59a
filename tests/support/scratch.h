// Folders and files of a test's own: a scratch folder removed with all it holds, files
// read and written whole, and the configuration the program reads.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// A new folder parent/<prefix>-XXXXXX, removed with everything in it when the object
// goes; path() is empty when it could not be made.
class ScratchDir {
  public:
    explicit ScratchDir(
        const std::string &prefix = "sentry-test",
        const std::filesystem::path &parent = std::filesystem::temp_directory_path());
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::filesystem::path &path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The whole file, empty when it cannot be read.
std::string ReadFile(const std::filesystem::path &path);

// Writes the whole file, making its folders first.
void WriteFile(const std::filesystem::path &path, const std::string &text);

// Writes a file that only its owner may read or write, as the program asks of a
// configuration before it reads it without a notice.
void WritePrivateFile(const std::filesystem::path &path, const std::string &text);

// The crypt(5) hash of password by the method of prefix ("$y$": yescrypt), at the lowest
// cost the method offers, so that tests check passwords quickly.
std::string HashOf(const std::string &password, const char *prefix = "$y$");
// A configuration that sets the initial password by its hash and nothing else, as
// `sentry --set-password` writes it.
std::string PasswordConfig(const std::string &password);
// A configuration written before hashes: the initial password in the clear.
std::string ClearPasswordConfig(const std::string &password);

}  // namespace test_support
