/*
 * Cuts code-page-949 text into cells that follow one another without gaps, and builds the whole
 * UTF-8 string by joining those same cells, so both views show the same characters.
 */
#include "desktop_text.h"

#include "encoding.h"

namespace uirt::desktop {

std::vector<TextCell> SplitCp949(std::string_view text) {
    std::vector<TextCell> cells;
    cells.reserve(text.size());
    size_t index = 0;
    while (index < text.size()) {
        TextCell cell;
        char32_t character = kNotCp949;
        cell.offset = static_cast<int>(index);
        // The length must be at least 1 even for an invalid byte, or the loop would not advance.
        cell.length = Cp949CharacterAt(text, index, &character);
        if (character == kNotCp949) {
            cell.utf8 = kPlaceholder;
        } else {
            AppendUtf8(character, &cell.utf8);
        }
        index += static_cast<size_t>(cell.length);
        cells.push_back(std::move(cell));
    }
    return cells;
}

std::string Cp949ToUtf8(std::string_view text) {
    std::string utf8;
    for (const TextCell &cell : SplitCp949(text)) {
        utf8 += cell.utf8;
    }
    return utf8;
}

}  // namespace uirt::desktop
