// A check to run on a TOML document before toml++ parses it. The packaged toml++ (3.3)
// reaches __builtin_unreachable, undefined behaviour, when its whitespace test meets a
// code point of U+00A1-U+0499, U+2C5E-U+3057 (but U+3000) or U+FB26-U+FEFE: between
// tokens, in and after bare keys and values, and after a backslash in a multi-line basic
// string. Inside strings and comments toml++ never tests them, so they stay allowed there.
#pragma once

#include <cstddef>
#include <string_view>

namespace uirt {

struct TomlPlace {
    int line = 0;    // from 1
    int column = 0;  // from 1, in code points as toml++ counts
    char32_t codePoint = 0;
};

namespace toml_guard_detail {

inline bool Unsafe(char32_t c)
{
    return (c >= 0xA1 && c <= 0x499) || (c >= 0x2C5E && c <= 0x3057 && c != 0x3000) ||
           (c >= 0xFB26 && c <= 0xFEFE);
}

// What toml++ skips as whitespace after a line-ending backslash.
inline bool Whitespace(char32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0 || c == 0x85 ||
           c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x2060 || c == 0x3000 || c == 0xFEFF;
}

// Decodes the code point at text[at]; an invalid sequence counts as one byte, which
// toml++ refuses before it tests it for whitespace.
inline size_t Decode(std::string_view text, size_t at, char32_t *c)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || at + length > text.size()) {
        *c = 0;
        return 1;
    }
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            *c = 0;
            return 1;
        }
        value = (value << 6) | (next & 0x3F);
    }
    *c = value;
    return length;
}

}  // namespace toml_guard_detail

// Finds the first code point that toml++ would test where it cannot; true when found.
inline bool FindUnsafeTomlCharacter(std::string_view text, TomlPlace *place)
{
    using namespace toml_guard_detail;
    enum { Normal, Comment, Basic, Literal, MultiBasic, MultiLiteral } state = Normal;
    // In a basic string: 1 right after a backslash; 2 while skipping the whitespace
    // after a line-ending backslash of a multi-line string.
    int escape = 0;
    int line = 1;
    int column = 1;

    for (size_t at = 0; at < text.size();) {
        char32_t c = 0;
        size_t length = Decode(text, at, &c);
        bool unsafe = false;

        switch (state) {
        case Normal:
            if (c == '#') {
                state = Comment;
            } else if (text.substr(at, 3) == "\"\"\"") {
                state = MultiBasic;
                length = 3;
            } else if (c == '"') {
                state = Basic;
            } else if (text.substr(at, 3) == "'''") {
                state = MultiLiteral;
                length = 3;
            } else if (c == '\'') {
                state = Literal;
            } else {
                unsafe = Unsafe(c);
            }
            break;
        case Comment:
            if (c == '\n')
                state = Normal;
            break;
        case Basic:
            if (escape != 0)
                escape = 0;
            else if (c == '\\')
                escape = 1;
            else if (c == '"' || c == '\n')
                state = Normal;
            break;
        case MultiBasic:
            if (escape == 1) {
                unsafe = Unsafe(c);
                escape = Whitespace(c) ? 2 : 0;
                break;
            }
            if (escape == 2) {
                if (Whitespace(c))
                    break;
                unsafe = Unsafe(c);
                escape = 0;
            }
            if (c == '\\') {
                escape = 1;
            } else if (text.substr(at, 3) == "\"\"\"") {
                state = Normal;
                length = 3;
            }
            break;
        case Literal:
            if (c == '\'' || c == '\n')
                state = Normal;
            break;
        case MultiLiteral:
            if (text.substr(at, 3) == "'''") {
                state = Normal;
                length = 3;
            }
            break;
        }

        if (unsafe) {
            *place = {line, column, c};
            return true;
        }
        for (size_t i = at; i < at + length && i < text.size(); ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                ++column;
            }
        }
        at += length;
    }
    return false;
}

}  // namespace uirt
