// Conversions between the run time's code page 949 and the UTF-8 of files and screens.
#pragma once

#include <string>
#include <string_view>

namespace uirt {

// Converts UTF-8 to code page 949; 0, or UIE_ENCODING when a character has no equivalent.
int Utf8ToCp949(std::string_view utf8, std::string *cp949);
// Converts code page 949 to UTF-8; 0, or UIE_ENCODING when the bytes are not valid there.
int Cp949ToUtf8(std::string_view cp949, std::string *utf8);
// Converts code page 949 to UTF-8 for display: each invalid byte becomes one U+FFFD.
std::string Cp949ToUtf8ForDisplay(std::string_view cp949);
// The text made safe for one line of a terminal: each byte of a control character (C0,
// DEL, C1) or of what is not UTF-8 becomes \xNN; other characters stay as they are.
std::string EscapedForOneLine(std::string_view text);

}  // namespace uirt
