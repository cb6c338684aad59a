// Conversions between the run time's code page 949 and the UTF-8 of files and screens.
#pragma once

#include <string>
#include <string_view>

namespace uirt {

// Converts UTF-8 to code page 949; 0, or UIE_ENCODING when a character has no equivalent.
int Utf8ToCp949(std::string_view utf8, std::string *cp949);
// Converts code page 949 to UTF-8; 0, or UIE_ENCODING when the bytes are not valid there.
int Cp949ToUtf8(std::string_view cp949, std::string *utf8);
// True when the bytes are code page 949 text: each a character there, none cut off.
bool IsCp949(std::string_view cp949);
// Converts code page 949 to UTF-8 for display: each invalid byte becomes one U+FFFD.
std::string Cp949ToUtf8ForDisplay(std::string_view cp949);

// ---------------------------------------------------------------------------
// [SECTION] Code page 949 character by character, for the front ends that draw it
// ---------------------------------------------------------------------------

// What Cp949CharacterAt gives for a byte that is not a character.
inline constexpr char32_t kNotCp949 = 0xFFFFFFFF;

// The character at text[at] of a code page 949 text: returns its length, 2 for a lead
// and a trail byte that make a character, else 1; *character is its code point, or
// kNotCp949 for a byte of 128 or above that starts none (a lone lead byte, a mask
// character).
int Cp949CharacterAt(std::string_view text, size_t at, char32_t *character);
// False when the C library cannot convert code page 949: every byte of 128 and above
// then starts no character.
bool Cp949Supported();
// Appends the code point to utf8 in UTF-8.
void AppendUtf8(char32_t character, std::string *utf8);

}  // namespace uirt
