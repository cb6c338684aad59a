// Texts made safe for one line of a terminal.
#include "one_line.h"

#include <cstdio>

namespace uirt {
namespace {

// The length of the UTF-8 sequence at text[at] that is a character other than a C1
// control, or 0: overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
size_t PrintableUtf8Length(std::string_view text, size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    char32_t c = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (next & 0x3F);
    }
    const char32_t lowest[] = {0, 0, 0xA0, 0x800, 0x10000};
    if (c < lowest[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        return 0;
    }
    return length;
}

}  // namespace

std::string EscapedForOneLine(std::string_view text) {
    std::string line;
    char escaped[8];
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const size_t length = c >= 0x20 && c < 0x7F ? 1
                              : c >= 0x80           ? PrintableUtf8Length(text, at)
                                                    : 0;
        if (length == 0) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            line += escaped;
            ++at;
        } else {
            line.append(text.substr(at, length));
            at += length;
        }
    }
    return line;
}

}  // namespace uirt
