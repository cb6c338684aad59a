// What to know of a TOML document before toml++ parses it.
//
// The packaged toml++ (3.3) reaches __builtin_unreachable, undefined behaviour, when its
// whitespace test meets a code point of U+00A1-U+0499, U+2C5E-U+3057 (but U+3000) or
// U+FB26-U+FEFE: between tokens, in and after bare keys and values, and after a backslash
// in a multi-line basic string. Inside strings and comments toml++ never tests them, so
// they stay allowed there.
//
// toml++ counts the nesting of arrays and inline tables only (to 256), but it recurses
// once per level of any kind as it builds and frees a document: a table header or a
// dotted key of 200,000 parts (under 1 MiB) overflowed the stack. The same reading
// measures every key and value as deep as toml++ will nest it, and stops past
// kMaxTomlDepth.
//
// The same reading finds the string values of a document, so that a reader can hide one
// (a password) from toml++, whose parser leaves copies of the strings it read in memory
// it frees unwiped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace uirt {

// The deepest a key or value may lie, counting the parts of its table header, each
// enclosing array or inline table with the parts of the key that holds it, and the
// parts of its own key. toml++'s own limit for arrays and inline tables alone.
constexpr int kMaxTomlDepth = 256;

struct TomlPlace {
    enum Problem { UnsafeCharacter, TooDeep };
    int line = 0;    // from 1
    int column = 0;  // from 1, in code points as toml++ counts
    char32_t codePoint = 0;
    Problem problem = UnsafeCharacter;
};

// What is wrong at the place, in the user's language (UTF-8), for a line
// "file:line:column: problem".
std::string TomlProblemText(const TomlPlace &place);

// The bytes of a string's contents in a text, from begin to end.
struct TomlSpan {
    size_t begin;
    size_t end;
};

// Reads a TOML text as toml++ tokenises it, without parsing it: strings (with their
// escapes and closing runs of quotes), comments and the rest. Adds the contents of each
// string that is the value of a key (the last token before it is '=') to valueStrings,
// when given. Stops at the first code point that toml++ would test where it cannot, or at
// the first that makes a key or value deeper than kMaxTomlDepth, and returns true with
// its place.
bool ScanToml(std::string_view text, TomlPlace *place, std::vector<TomlSpan> *valueStrings);

// Finds the first code point that toml++ would test where it cannot, or that nests a key
// or value too deep; true when found.
bool FindUnsafeTomlCharacter(std::string_view text, TomlPlace *place);

// Decodes the code point at text[at] and returns its length in bytes. An invalid
// sequence counts as one byte with code point 0, as toml++ counts it when it reports
// lines and columns.
size_t TomlCodePointAt(std::string_view text, size_t at, char32_t *c);

}  // namespace uirt
