// Text conversion with the C library's iconv.
#include "encoding.h"

#include <iconv.h>

#include <cerrno>

#include "userint.h"

namespace uirt {
namespace {

// One conversion descriptor for the length of a call.
class Converter {
  public:
    Converter(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (Ok()) {
            iconv_close(cd_);
        }
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // Forgets a half-read sequence after an error.
    void Reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

    // Converts as much of in as it can; stops at the first invalid or incomplete sequence.
    // Returns true when all of in was converted.
    bool Convert(std::string_view &in, std::string &out) {
        char buffer[256];
        while (!in.empty()) {
            char *source = const_cast<char *>(in.data());
            size_t sourceLeft = in.size();
            char *target = buffer;
            size_t targetLeft = sizeof buffer;
            size_t result = iconv(cd_, &source, &sourceLeft, &target, &targetLeft);
            const int error = errno;
            out.append(buffer, target - buffer);
            in.remove_prefix(in.size() - sourceLeft);
            if (result == static_cast<size_t>(-1) && error != E2BIG) {
                return false;
            }
        }
        char *target = buffer;
        size_t targetLeft = sizeof buffer;
        iconv(cd_, nullptr, nullptr, &target, &targetLeft);
        out.append(buffer, target - buffer);
        return true;
    }

  private:
    iconv_t cd_;
};

int ConvertStrict(const char *to, const char *from, std::string_view in, std::string *out) {
    Converter converter(to, from);
    if (!converter.Ok() || out == nullptr) {
        return UIE_ENCODING;
    }
    std::string converted;
    if (!converter.Convert(in, converted)) {
        return UIE_ENCODING;
    }
    *out = std::move(converted);
    return 0;
}

}  // namespace

int Utf8ToCp949(std::string_view utf8, std::string *cp949) {
    return ConvertStrict("CP949", "UTF-8", utf8, cp949);
}

int Cp949ToUtf8(std::string_view cp949, std::string *utf8) {
    return ConvertStrict("UTF-8", "CP949", cp949, utf8);
}

std::string Cp949ToUtf8ForDisplay(std::string_view cp949) {
    static constexpr char kPlaceholder[] = "\xEF\xBF\xBD";  // U+FFFD
    std::string out;
    Converter converter("UTF-8", "CP949");
    if (!converter.Ok()) {
        for (char c : cp949) {
            out += (static_cast<unsigned char>(c) < 0x80) ? std::string(1, c) : kPlaceholder;
        }
        return out;
    }
    while (!converter.Convert(cp949, out)) {
        out += kPlaceholder;
        cp949.remove_prefix(1);
        converter.Reset();
    }
    return out;
}

}  // namespace uirt
