// Compiled panel resources written by the tests themselves, field by field as the format
// is laid down (uirt/core/resource_binary.cc), so that a test can make any of them, good
// or broken, and check the compiler's output against them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace compiled {

struct Control {
    std::string constant;
    uint32_t id = 0;
    uint8_t kind = 0;   // 0 string, 1 command, 2 text
    uint8_t flags = 0;  // 1 bold, 2 callback, 4 value
    std::string label;
    uint16_t top = 0, left = 0, width = 0, height = 0;
    std::string callback;  // written with flag 2
    std::string value;     // written with flag 4
};

struct Panel {
    std::string constant;
    uint32_t id = 0;
    std::string title;
    uint16_t top = 0, left = 0, width = 0, height = 0;
    uint32_t focus = 0;
    std::vector<Control> controls;
};

inline void Put(std::string &out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline void PutText(std::string &out, std::string_view text) {
    Put(out, static_cast<uint32_t>(text.size()), 2);
    out.append(text);
}

// The bytes after the header.
inline std::string Body(const std::vector<Panel> &panels) {
    std::string out;
    Put(out, static_cast<uint32_t>(panels.size()), 2);
    for (const Panel &p : panels) {
        PutText(out, p.constant);
        Put(out, p.id, 4);
        PutText(out, p.title);
        for (uint16_t v : {p.top, p.left, p.width, p.height})
            Put(out, v, 2);
        Put(out, p.focus, 4);
        Put(out, static_cast<uint32_t>(p.controls.size()), 2);
        for (const Control &c : p.controls) {
            PutText(out, c.constant);
            Put(out, c.id, 4);
            Put(out, c.kind, 1);
            Put(out, c.flags, 1);
            PutText(out, c.label);
            for (uint16_t v : {c.top, c.left, c.width, c.height})
                Put(out, v, 2);
            if (c.flags & 2)
                PutText(out, c.callback);
            if (c.flags & 4)
                PutText(out, c.value);
        }
    }
    return out;
}

// CRC-32 as zlib computes it, bit by bit.
inline uint32_t Crc32(std::string_view bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// The whole file: the header, with the body's length and checksum, then the body.
inline std::string Sealed(std::string_view body, uint32_t version = 1) {
    std::string out("\x89UIR\r\n\x1A\n", 8);
    Put(out, version, 4);
    Put(out, static_cast<uint32_t>(body.size()), 4);
    Put(out, Crc32(body), 4);
    out.append(body);
    return out;
}

// The tests' good panel (test_support::kGoodPanel) as the compiler writes it: panel 7,
// "MAIN", its texts in code page 949, a label, a field holding "abc" that has the focus
// first, and the OK button bound to cmd_Button.
inline Panel GoodPanel() {
    Panel panel{"MAIN", 7, "\xC1\xA6\xB8\xF1", 10, 20, 300, 200, 3, {}};
    panel.controls = {
        {"MAIN_LABEL", 2, 2, 0, "\xBE\xCF\xC8\xA3", 0, 0, 100, 20, "", ""},
        {"MAIN_FIELD", 3, 0, 4, "Field", 30, 0, 150, 24, "", "abc"},
        {"MAIN_OK", 9, 1, 2, "OK", 60, 0, 80, 28, "cmd_Button", ""},
    };
    return panel;
}

}  // namespace compiled
