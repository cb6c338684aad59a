// The texts a program adds to what its files and its commands say (help, error lines,
// notices, hints, a key line), in the user's language: GNU gettext's catalogues, one text
// domain for each part of the program, English in the source. Whole sentences with named
// placeholders that the code fills, so that a catalogue never holds a format.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace uirt {

// Marks a text for the catalogue where it is translated later, such as a table's entry.
constexpr const char *MarkedText(const char *text) { return text; }

// The text's translation in domain's catalogue, in UTF-8: the language comes from
// LANGUAGE, LC_ALL, LC_MESSAGES and LANG, as every gettext program's does; the text
// itself in the C and English locales or when the catalogue has none. The catalogue is
// looked for in CatalogueDirectory() at the domain's first text. Thread-safe, and never
// throws (the text itself when memory is short then); the result lives as long as the
// program.
const char *TranslatedText(const char *domain, const char *text);

// The folder of the compiled catalogues (<language>/LC_MESSAGES/<domain>.mo): "locale"
// beside the executable (a build tree), else the installation's locale directory.
std::string CatalogueDirectory();

// One value of a text's placeholder: "{name}" in the text stands for it.
struct TextValue {
    std::string_view name;
    std::string_view value;
};
// The text with each placeholder replaced by its value; a brace that names no value
// stays as it is, and a value is never read for placeholders itself.
std::string FilledText(std::string_view text, std::initializer_list<TextValue> values);

// A UTF-8 text in the character set of the locale the program runs in (LC_CTYPE), for
// standard error and other byte streams: UTF-8, ASCII-only (C, POSIX) and unknown
// character sets get it as it is; a character the set lacks becomes '?'.
std::string InLocaleCharset(std::string_view utf8);

}  // namespace uirt
