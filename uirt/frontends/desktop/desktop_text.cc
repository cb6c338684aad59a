#include "desktop_text.h"

#include <iconv.h>

namespace uirt::desktop {

namespace {

bool IsLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xfe; }

bool IsTrailByte(unsigned char byte) {
    return (byte >= 0x41 && byte <= 0x5a) || (byte >= 0x61 && byte <= 0x7a) ||
           (byte >= 0x81 && byte <= 0xfe);
}

// Converts one double-byte character; false when code page 949 has no such character.
// The converter is opened once: iconv_open costs far more than a conversion, and a text
// is converted whenever it changes, on every keystroke. It is used on the front end's
// thread only and kept for the life of the process.
bool ConvertPair(std::string_view bytes, std::string *utf8) {
    static const iconv_t converter = iconv_open("UTF-8", "CP949");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    char in[2] = {bytes[0], bytes[1]};
    char out[8];
    char *inPointer = in;
    char *outPointer = out;
    size_t inLeft = 2;
    size_t outLeft = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<size_t>(-1) ||
        inLeft != 0) {
        return false;
    }
    utf8->assign(out, sizeof out - outLeft);
    return true;
}

}  // namespace

std::vector<TextCell> SplitCp949(std::string_view text) {
    std::vector<TextCell> cells;
    cells.reserve(text.size());
    size_t index = 0;
    while (index < text.size()) {
        unsigned char byte = static_cast<unsigned char>(text[index]);
        TextCell cell;
        cell.offset = static_cast<int>(index);
        if (byte < 0x80) {
            cell.length = 1;
            cell.utf8.assign(1, static_cast<char>(byte));
        } else if (IsLeadByte(byte) && index + 1 < text.size() &&
                   IsTrailByte(static_cast<unsigned char>(text[index + 1])) &&
                   ConvertPair(text.substr(index, 2), &cell.utf8)) {
            cell.length = 2;
        } else {
            cell.length = 1;
            cell.utf8 = kPlaceholder;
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
