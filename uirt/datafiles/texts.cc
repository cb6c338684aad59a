// Texts in the user's language, through GNU gettext (the C library's).
#include "texts.h"

#include <iconv.h>
#include <langinfo.h>
#include <libintl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <mutex>
#include <new>

#include "resource_paths.h"

namespace uirt {
namespace {

// The domains bound to their catalogue so far: a program has one or two.
constexpr int kMostDomains = 8;
std::mutex bindingMutex;
const char *boundDomains[kMostDomains] = {};

bool IsCLocale(const char *name) {
    return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 ||
           std::strncmp(name, "C.", 2) == 0;
}

// Tells gettext where domain's catalogue lies and that its texts are wanted in UTF-8
// whatever the character set of the locale: each consumer converts to its own.
void BindOnce(const char *domain) {
    std::lock_guard lock(bindingMutex);
    for (const char *bound : boundDomains) {
        if (bound != nullptr && std::strcmp(bound, domain) == 0) {
            return;
        }
    }
    const std::string folder = CatalogueDirectory();
    bindtextdomain(domain, folder.c_str());
    bind_textdomain_codeset(domain, "UTF-8");
    for (const char *&slot : boundDomains) {
        if (slot == nullptr) {
            slot = domain;
            return;
        }
    }
}

bool IsDirectory(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The length of the UTF-8 sequence that starts with lead, 1 for a byte that starts none.
size_t Utf8Length(unsigned char lead) {
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

}  // namespace

const char *TranslatedText(const char *domain, const char *text) {
    // The C locale's texts are the source's: no catalogue is looked for, no file opened.
    if (IsCLocale(std::setlocale(LC_MESSAGES, nullptr))) {
        return text;
    }
    // Its callers include C functions and ones that may not throw: without the memory to
    // find the catalogue, the text itself.
    try {
        BindOnce(domain);
    } catch (const std::bad_alloc &) {
        return text;
    }
    return dgettext(domain, text);
}

std::string CatalogueDirectory() {
    const std::string beside = ExecutableDirectory() + "/locale";
    if (IsDirectory(beside)) {
        return beside;
    }
    return ExecutableDirectory() + "/" SENTRY_LOCALE_RELATIVE;
}

std::string FilledText(std::string_view text, std::initializer_list<TextValue> values) {
    std::string filled;
    filled.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find('{', at);
        const size_t close = open == std::string_view::npos ? open : text.find('}', open);
        if (close == std::string_view::npos) {
            break;
        }
        filled.append(text.substr(at, open - at));
        const std::string_view name = text.substr(open + 1, close - open - 1);
        const TextValue *found = nullptr;
        for (const TextValue &value : values) {
            if (value.name == name) {
                found = &value;
            }
        }
        if (found != nullptr) {
            filled.append(found->value);
            at = close + 1;
        } else {
            filled.push_back('{');
            at = open + 1;
        }
    }
    filled.append(text.substr(at));
    return filled;
}

std::string InLocaleCharset(std::string_view utf8) {
    bool ascii = true;
    for (char c : utf8) {
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    const char *codeset = nl_langinfo(CODESET);
    if (ascii || codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0 ||
        std::strcmp(codeset, "ANSI_X3.4-1968") == 0) {
        return std::string(utf8);
    }
    iconv_t converter = iconv_open(codeset, "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return std::string(utf8);
    }
    std::string converted;
    char buffer[256];
    char *in = const_cast<char *>(utf8.data());
    size_t inLeft = utf8.size();
    while (inLeft > 0) {
        char *out = buffer;
        size_t outLeft = sizeof buffer;
        const size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
        converted.append(buffer, static_cast<size_t>(out - buffer));
        if (result == static_cast<size_t>(-1) && errno != E2BIG) {
            // A character the set lacks, or a sequence that is not UTF-8: one '?' for it.
            const size_t skipped = std::min(inLeft, Utf8Length(static_cast<unsigned char>(*in)));
            converted.push_back('?');
            in += skipped;
            inLeft -= skipped;
        }
    }
    iconv_close(converter);
    return converted;
}

}  // namespace uirt
