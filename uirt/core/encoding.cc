// Text conversion with the C library's iconv.
#include "encoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "userint.h"

namespace uirt {
namespace {

// One conversion descriptor per direction, opened at its first use and kept: opening one
// costs far more than a conversion, and loading a panel converts every text. Each
// conversion holds it alone, since a descriptor keeps the state of the conversion under way.
class Converter {
  public:
    Converter(const char *to, const char *from) : to_(to), from_(from) {}
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // Runs use(converter) with the descriptor open and reset, or returns false when it
    // cannot be opened.
    template <typename Use>
    bool With(Use use) {
        std::lock_guard guard(mutex_);
        if (cd_ == kClosed) {
            cd_ = iconv_open(to_, from_);
            if (cd_ == kClosed) {
                return false;
            }
        }
        Reset();
        use(*this);
        return true;
    }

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

    // Converts one two-byte character to one wide character; false when there is none.
    bool ConvertPair(const char *bytes, wchar_t *character) {
        char in[2] = {bytes[0], bytes[1]};
        char *source = in;
        size_t sourceLeft = sizeof in;
        wchar_t out[2] = {};
        char *target = reinterpret_cast<char *>(out);
        size_t targetLeft = sizeof out;
        if (iconv(cd_, &source, &sourceLeft, &target, &targetLeft) == static_cast<size_t>(-1) ||
            sourceLeft != 0 || targetLeft != sizeof out - sizeof(wchar_t)) {
            return false;
        }
        *character = out[0];
        return true;
    }

  private:
    static inline const iconv_t kClosed = reinterpret_cast<iconv_t>(-1);
    const char *to_;
    const char *from_;
    std::mutex mutex_;
    iconv_t cd_ = kClosed;
};

Converter &ToCp949() {
    static Converter converter("CP949", "UTF-8");
    return converter;
}

Converter &FromCp949() {
    static Converter converter("UTF-8", "CP949");
    return converter;
}

// Code page 949 to code points: the C library's wide characters are UCS-4.
Converter &Cp949ToWide() {
    static_assert(sizeof(wchar_t) == sizeof(char32_t));
    static Converter converter("WCHAR_T", "CP949");
    return converter;
}

bool IsLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

bool IsTrailByte(unsigned char byte) {
    return (byte >= 0x41 && byte <= 0x5A) || (byte >= 0x61 && byte <= 0x7A) ||
           (byte >= 0x81 && byte <= 0xFE);
}

int ConvertStrict(Converter &converter, std::string_view in, std::string *out) {
    std::string converted;
    bool complete = false;
    if (out == nullptr ||
        !converter.With([&](Converter &open) { complete = open.Convert(in, converted); }) ||
        !complete) {
        return UIE_ENCODING;
    }
    *out = std::move(converted);
    return 0;
}

}  // namespace

int Utf8ToCp949(std::string_view utf8, std::string *cp949) {
    return ConvertStrict(ToCp949(), utf8, cp949);
}

int Cp949ToUtf8(std::string_view cp949, std::string *utf8) {
    return ConvertStrict(FromCp949(), cp949, utf8);
}

bool IsCp949(std::string_view cp949) {
    if (std::all_of(cp949.begin(), cp949.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return true;
    }
    // Decoded as the terminal decodes it to draw it: the descriptor is open already then.
    std::string wide;
    bool complete = false;
    return Cp949ToWide().With([&](Converter &open) { complete = open.Convert(cp949, wide); }) &&
           complete;
}

std::string Cp949ToUtf8ForDisplay(std::string_view cp949) {
    static constexpr char kPlaceholder[] = "\xEF\xBF\xBD";  // U+FFFD
    std::string out;
    const bool converted = FromCp949().With([&](Converter &open) {
        while (!open.Convert(cp949, out)) {
            out += kPlaceholder;
            cp949.remove_prefix(1);
            open.Reset();
        }
    });
    if (!converted) {
        for (char c : cp949) {
            out += (static_cast<unsigned char>(c) < 0x80) ? std::string(1, c) : kPlaceholder;
        }
    }
    return out;
}

int Cp949CharacterAt(std::string_view text, size_t at, char32_t *character) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    *character = byte < 0x80 ? byte : kNotCp949;
    if (!IsLeadByte(byte) || at + 1 >= text.size() ||
        !IsTrailByte(static_cast<unsigned char>(text[at + 1]))) {
        return 1;
    }
    wchar_t wide = 0;
    bool converted = false;
    Cp949ToWide().With(
        [&](Converter &open) { converted = open.ConvertPair(text.data() + at, &wide); });
    if (!converted) {
        return 1;
    }
    *character = static_cast<char32_t>(wide);
    return 2;
}

bool Cp949Supported() {
    return Cp949ToWide().With([](Converter &) {});
}

void AppendUtf8(char32_t character, std::string *utf8) {
    if (character < 0x80) {
        utf8->push_back(static_cast<char>(character));
        return;
    }
    const int length = character < 0x800 ? 2 : character < 0x10000 ? 3 : 4;
    const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    utf8->push_back(static_cast<char>(lead[length] | (character >> (6 * (length - 1)))));
    for (int i = length - 2; i >= 0; --i) {
        utf8->push_back(static_cast<char>(0x80 | ((character >> (6 * i)) & 0x3F)));
    }
}

}  // namespace uirt
