// Texts made safe for one line of a terminal, such as a message about a file that
// quotes what the file holds.
#pragma once

#include <string>
#include <string_view>

namespace uirt {

// The text made safe for one line of a terminal: each byte of a control character (C0,
// DEL, C1) or of what is not UTF-8 becomes \xNN; other characters stay as they are.
std::string EscapedForOneLine(std::string_view text);

}  // namespace uirt
