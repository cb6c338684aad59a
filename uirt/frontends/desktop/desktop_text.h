// Texts of the run time (code page 949) as the desktop draws them (UTF-8), cell by cell,
// so that a caret or click position given in bytes maps onto what is drawn.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace uirt::desktop {

// One drawn character: its bytes in the code-page-949 text and what is drawn for them.
struct TextCell {
    int offset = 0;    // first byte in the code-page-949 text
    int length = 0;    // 1, or 2 for a double-byte character
    std::string utf8;  // the character in UTF-8, or the placeholder
};

// Drawn for a byte that is not a character of code page 949 (a lone lead byte, a mask
// character above 127): one cell, never dropped. U+25A1 WHITE SQUARE, which NanumGothic has.
inline constexpr char kPlaceholder[] = "\xE2\x96\xA1";

// Splits a code-page-949 text into its drawn cells, in order.
std::vector<TextCell> SplitCp949(std::string_view text);
// The whole text in UTF-8, each invalid byte as the placeholder.
std::string Cp949ToUtf8(std::string_view text);

}  // namespace uirt::desktop
