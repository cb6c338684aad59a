// Fuzz target: the configuration reader. The bytes are the configuration file. A good
// file gives a hash, or a password of 1 to 49 printable ASCII characters, and prints
// nothing; a bad one leaves both untouched and prints one line naming the file and the
// problem. The reader decodes the value itself, so that toml++ never holds a password: its
// answer is compared with toml++'s own reading of the file.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "sentry.h"
#include "toml_guard.h"

namespace {

int configFd = -1;
std::string configPath;
constexpr char kSentinel = static_cast<char>(0xA5);

[[noreturn]] void Broken(const std::string &what, const std::string &printed) {
    std::fprintf(stderr, "configuration reader: %s\n  printed: \"%s\"\n", what.c_str(),
                 printed.c_str());
    std::abort();
}

// toml++'s reading of the file: the value of key when it is a text and the other key is
// not set, else empty.
std::string TomlValue(std::string_view text, const char *key, const char *other) {
    toml::parse_result parsed = toml::parse(text);
    if (!parsed || parsed.table().get(other) != nullptr)
        return {};
    const toml::node *node = parsed.table().get(key);
    if (node == nullptr || !node->is_string())
        return {};
    return node->as_string()->get();
}

bool PrintableAscii(const std::string &value, size_t longest) {
    if (value.empty() || value.size() > longest)
        return false;
    for (char c : value)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

// The reader accepts a password in the clear exactly when toml++ reads it as acceptable,
// and reads the same password; it refuses more only for a value on several lines. A hash
// it may refuse for its method or form, but one it accepts is the text toml++ reads.
void CompareWithToml(std::string_view text, int result, const char *password, const char *hash,
                     const std::string &printed) {
    uirt::TomlPlace unsafe;
    if (uirt::FindUnsafeTomlCharacter(text, &unsafe))
        return;  // toml++ must not see those, and the reader refused them
    std::string expected = TomlValue(text, "InitialPassword", "InitialPasswordHash");
    if (!PrintableAscii(expected, kSentryPasswordMax))
        expected.clear();
    if (result == 0 && password[0] != '\0' && expected != password)
        Broken("the reader accepted a password that toml++ reads as \"" + expected + "\"", printed);
    if (result != 0 && !expected.empty() &&
        printed.find("must be a text on one line") == std::string::npos)
        Broken("the reader refused a file whose password toml++ reads as \"" + expected + "\"",
               printed);
    if (result == 0 && hash[0] != '\0' &&
        TomlValue(text, "InitialPasswordHash", "InitialPassword") != hash)
        Broken("the reader accepted a hash that toml++ reads otherwise", printed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    configFd = memfd_create("sentry.toml", MFD_CLOEXEC);
    if (configFd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    // Private, as the reader asks of a configuration (a new memfd is open to all).
    if (fchmod(configFd, 0600) != 0) {
        std::perror("fchmod");
        std::abort();
    }
    configPath = "/proc/self/fd/" + std::to_string(configFd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (ftruncate(configFd, 0) != 0 ||
        pwrite(configFd, data, size, 0) != static_cast<ssize_t>(size)) {
        std::perror("writing the configuration");
        std::abort();
    }

    char password[kSentryPasswordMax + 1];
    char hash[kSentryHashMax + 1];
    std::memset(password, kSentinel, sizeof password);
    std::memset(hash, kSentinel, sizeof hash);
    // What the reader prints goes to stderr through stdio: catch it in memory. Sanitizer
    // reports are written to the file descriptor and still reach the terminal.
    char *printedText = nullptr;
    size_t printedSize = 0;
    std::FILE *realStderr = stderr;
    stderr = open_memstream(&printedText, &printedSize);
    const int result = ReadInitialSetting(configPath.c_str(), password, hash);
    std::fclose(stderr);
    stderr = realStderr;
    const std::string printed(printedText, printedSize);
    std::free(printedText);

    CompareWithToml(std::string_view(reinterpret_cast<const char *>(data), size), result, password,
                    hash, printed);
    if (result == 0) {
        const size_t length = strnlen(password, sizeof password);
        const size_t hashLength = strnlen(hash, sizeof hash);
        if (!printed.empty())
            Broken("a good configuration printed something", printed);
        if ((length == 0) == (hashLength == 0))
            Broken("the reader gave both a password and a hash, or neither", printed);
        if (length > kSentryPasswordMax || hashLength > kSentryHashMax)
            Broken("the value read is longer than its room", printed);
        for (size_t i = 0; i < length; ++i)
            if (password[i] < 0x20 || password[i] > 0x7e)
                Broken("the password read holds a byte that is not printable ASCII", printed);
        return 0;
    }
    if (result != -1)
        Broken("the reader returned " + std::to_string(result), printed);
    for (char c : password)
        if (c != kSentinel)
            Broken("a refused configuration wrote into the password", printed);
    for (char c : hash)
        if (c != kSentinel)
            Broken("a refused configuration wrote into the hash", printed);
    if (printed.rfind("sentry: " + configPath + ":", 0) != 0)
        Broken("the line does not start with the file's name", printed);
    if (printed.find('\n') != printed.size() - 1)
        Broken("the reader printed other than one line", printed);
    for (size_t i = 0; i + 1 < printed.size(); ++i)
        if (static_cast<unsigned char>(printed[i]) < 0x20 || printed[i] == 0x7f)
            Broken("the line holds a control character", printed);
    return 0;
}
