#include "terminal_keys.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <string.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <string>

#include "userint.h"

namespace uirt::terminal {

namespace {

constexpr KeyInput kRefused{};
constexpr KeyInput kRefusedNotAscii{false, 0, true};

// The first character past ASCII and its C1 control characters: from here on, a character
// that a user types.
constexpr int kFirstPrintableBeyondAscii = 0xA0;

KeyInput Accept(int keyCode) { return {true, keyCode}; }

// Codes handed to define_key for the extra sequences: base + (virtual key >> 8) * 8 +
// modifier bits, far above ncurses' own codes (KEY_MAX and the extended keys after it).
constexpr int kExtraKeyBase = 0x4000;
constexpr int kExtraKeyCount = ((VAL_F12_VKEY >> 8) + 1) * 8;

// Modifier bits 0-2 of an extra code and of xterm's parameter m - 1: Shift, Alt, Ctrl.
int ModifierBits(int bits) {
    int code = 0;
    if (bits & 1)
        code |= VAL_SHIFT_MODIFIER;
    if (bits & 2)
        code |= VAL_ALT_MODIFIER;
    if (bits & 4)
        code |= VAL_CTRL_MODIFIER;
    return code;
}

int ExtraCode(int virtualKey, int modifierBits) {
    return kExtraKeyBase + (virtualKey >> 8) * 8 + modifierBits;
}

constexpr int FunctionKey(int index) { return VAL_F1_VKEY + index * 0x100; }

// ncurses numbers the function keys past F12 as xterm sends them: F13-F24 are Shift+F1-F12,
// then Ctrl, Ctrl+Shift, Alt and Alt+Shift, twelve each.
KeyInput EncodeFunctionKey(int number) {
    static constexpr int kGroups[] = {0,
                                      VAL_SHIFT_MODIFIER,
                                      VAL_CTRL_MODIFIER,
                                      VAL_CTRL_MODIFIER | VAL_SHIFT_MODIFIER,
                                      VAL_ALT_MODIFIER,
                                      VAL_ALT_MODIFIER | VAL_SHIFT_MODIFIER};
    int group = (number - 1) / 12;
    if (number < 1 || group >= static_cast<int>(std::size(kGroups)))
        return kRefused;
    return Accept(FunctionKey((number - 1) % 12) | kGroups[group]);
}

// Extended keys of terminfo: a key name and xterm's modifier parameter, "kLFT5" being
// Ctrl+Left. A name without the digit is the Shift variant.
KeyInput EncodeExtendedKey(std::string_view name) {
    struct Named {
        std::string_view prefix;
        int virtualKey;
    };
    static constexpr Named kNamed[] = {
        {"kUP", VAL_UP_ARROW_VKEY},     {"kDN", VAL_DOWN_ARROW_VKEY}, {"kLFT", VAL_LEFT_ARROW_VKEY},
        {"kRIT", VAL_RIGHT_ARROW_VKEY}, {"kHOM", VAL_HOME_VKEY},      {"kEND", VAL_END_VKEY},
        {"kIC", VAL_INSERT_VKEY},       {"kDC", VAL_FWD_DELETE_VKEY}, {"kNXT", VAL_PAGE_DOWN_VKEY},
        {"kPRV", VAL_PAGE_UP_VKEY},
    };
    struct Keypad {
        std::string_view name;
        char character;
    };
    static constexpr Keypad kKeypad[] = {
        {"kpADD", '+'}, {"kpSUB", '-'}, {"kpMUL", '*'}, {"kpDIV", '/'},
        {"kpDOT", '.'}, {"kpCMA", ','}, {"kpZRO", '0'},
    };
    for (const Keypad &k : kKeypad) {
        if (name == k.name)
            return Accept(k.character);
    }
    for (const Named &n : kNamed) {
        if (!name.starts_with(n.prefix))
            continue;
        std::string_view rest = name.substr(n.prefix.size());
        if (rest.empty())
            return Accept(n.virtualKey | VAL_SHIFT_MODIFIER);
        if (rest.size() == 1 && rest[0] >= '2' && rest[0] <= '8') {
            return Accept(n.virtualKey | ModifierBits(rest[0] - '1'));
        }
        return kRefused;
    }
    return kRefused;
}

KeyInput EncodeFunctionValue(int value, std::string_view name) {
    if (value >= KEY_F(1) && value <= KEY_F(63))
        return EncodeFunctionKey(value - KEY_F0);
    if (value >= kExtraKeyBase && value < kExtraKeyBase + kExtraKeyCount) {
        int offset = value - kExtraKeyBase;
        return Accept(((offset / 8) << 8) | ModifierBits(offset % 8));
    }
    switch (value) {
    case KEY_UP: return Accept(VAL_UP_ARROW_VKEY);
    case KEY_DOWN: return Accept(VAL_DOWN_ARROW_VKEY);
    case KEY_LEFT: return Accept(VAL_LEFT_ARROW_VKEY);
    case KEY_RIGHT: return Accept(VAL_RIGHT_ARROW_VKEY);
    case KEY_HOME:
    case KEY_FIND:  // VT220's Find key, which is Home on screen, tmux and the Linux console
    case KEY_A1: return Accept(VAL_HOME_VKEY);
    case KEY_END:
    case KEY_SELECT:  // VT220's Select key, End on the same terminals
    case KEY_C1: return Accept(VAL_END_VKEY);
    case KEY_PPAGE:
    case KEY_A3: return Accept(VAL_PAGE_UP_VKEY);
    case KEY_NPAGE:
    case KEY_C3: return Accept(VAL_PAGE_DOWN_VKEY);
    case KEY_IC: return Accept(VAL_INSERT_VKEY);
    case KEY_DC: return Accept(VAL_FWD_DELETE_VKEY);
    case KEY_BACKSPACE: return Accept(VAL_BACKSPACE_VKEY);
    case KEY_ENTER: return Accept(VAL_ENTER_VKEY);
    case KEY_BTAB: return Accept(VAL_TAB_VKEY | VAL_SHIFT_MODIFIER);
    case KEY_SR: return Accept(VAL_UP_ARROW_VKEY | VAL_SHIFT_MODIFIER);
    case KEY_SF: return Accept(VAL_DOWN_ARROW_VKEY | VAL_SHIFT_MODIFIER);
    case KEY_SLEFT: return Accept(VAL_LEFT_ARROW_VKEY | VAL_SHIFT_MODIFIER);
    case KEY_SRIGHT: return Accept(VAL_RIGHT_ARROW_VKEY | VAL_SHIFT_MODIFIER);
    case KEY_SHOME: return Accept(VAL_HOME_VKEY | VAL_SHIFT_MODIFIER);
    case KEY_SEND: return Accept(VAL_END_VKEY | VAL_SHIFT_MODIFIER);
    case KEY_SIC: return Accept(VAL_INSERT_VKEY | VAL_SHIFT_MODIFIER);
    case KEY_SDC: return Accept(VAL_FWD_DELETE_VKEY | VAL_SHIFT_MODIFIER);
    case KEY_SPREVIOUS: return Accept(VAL_PAGE_UP_VKEY | VAL_SHIFT_MODIFIER);
    case KEY_SNEXT: return Accept(VAL_PAGE_DOWN_VKEY | VAL_SHIFT_MODIFIER);
    default: break;
    }
    if (value > KEY_MAX)
        return EncodeExtendedKey(name);
    return kRefused;
}

KeyInput EncodeCharacter(int value) {
    switch (value) {
    case 8:  // Ctrl+H: the Backspace of terminals that do not send DEL
    case 127: return Accept(VAL_BACKSPACE_VKEY);
    case 9: return Accept(VAL_TAB_VKEY);
    case 10:  // Ctrl+J: Enter where the terminal maps CR to LF
    case 13: return Accept(VAL_ENTER_VKEY);
    case 27: return Accept(VAL_ESC_VKEY);
    default: break;
    }
    if (value >= 1 && value <= 26)
        return Accept(('A' + value - 1) | VAL_CTRL_MODIFIER);
    if (value >= 32 && value <= 126)
        return Accept(value);
    if (value >= kFirstPrintableBeyondAscii)
        return kRefusedNotAscii;
    return kRefused;
}

KeyInput Encode(const CursesRead &read, const KeySource &source) {
    return EncodeCursesKey(read.how, read.value,
                           read.how == CursesValue::FunctionKey ? source.KeyName(read.value)
                                                                : std::string_view());
}

// Values that an Escape before them does not make into Alt chords.
bool ReadOnItsOwn(const CursesRead &read) {
    switch (read.how) {
    case CursesValue::FunctionKey: return read.value == KEY_MOUSE || read.value == KEY_RESIZE;
    case CursesValue::Character: return read.value == 27;
    case CursesValue::NoCharacter: break;
    }
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Escape sequences read whole
// ---------------------------------------------------------------------------

constexpr int kEscape = 0x1b;
constexpr int kBell = 0x07;

bool IsCharacter(const std::optional<CursesRead> &read, int character) {
    return read && read->how == CursesValue::Character && read->value == character;
}

// What an Escape and the character after it begin.
enum class Introduced {
    None,
    ControlSequence,  // CSI, ESC [, and SS3, ESC O: parameters, intermediates, a final byte
    ControlString,    // OSC, DCS, SOS, PM, APC: anything up to BEL or ST (ESC \)
};

Introduced IntroducedBy(const CursesRead &read) {
    if (read.how != CursesValue::Character)
        return Introduced::None;
    switch (read.value) {
    case '[':
    case 'O': return Introduced::ControlSequence;
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_': return Introduced::ControlString;
    default: break;
    }
    return Introduced::None;
}

// The bytes of a control sequence after its introducer, kept to tell a paste's marks.
struct SequenceText {
    char bytes[kSequenceMax] = {};
    size_t length = 0;

    bool Is(std::string_view text) const { return std::string_view(bytes, length) == text; }
};

// Reads a sequence on from the first value after its introducer, each value within the
// escape delay of the one before. True when it ended whole; false when it was dropped: cut
// short, too long, or broken off by a value that it cannot hold, which goes back to the
// source (an Escape in a string with what came after it).
bool ReadSequence(KeySource &source, Introduced kind, CursesRead next, SequenceText &text) {
    // The Escape and the introducer are the first two bytes; next is the third.
    for (int count = 3;; ++count) {
        const bool character = next.how == CursesValue::Character;
        if (kind == Introduced::ControlSequence) {
            if (!character || next.value < 0x20 || next.value > 0x7e) {
                source.PutBack(next);
                return false;
            }
            text.bytes[text.length++] = static_cast<char>(next.value);
            if (next.value >= 0x40)
                return true;
        } else if (next.how == CursesValue::FunctionKey) {
            source.PutBack(next);
            return false;
        } else if (character && next.value == kBell) {
            return true;
        } else if (character && next.value == kEscape) {
            const std::optional<CursesRead> after = source.Next(kEscapeDelayMs);
            if (IsCharacter(after, '\\'))
                return true;
            if (after) {
                source.PutBack(*after);
                source.PutBack(next);
            }
            return false;
        }
        if (count == kSequenceMax)
            return false;
        const std::optional<CursesRead> more = source.Next(kEscapeDelayMs);
        if (!more)
            return false;
        next = *more;
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Bracketed pastes
// ---------------------------------------------------------------------------

// A paste's bytes as they are read, kept in a buffer of the caller's.
class PasteBytes {
  public:
    explicit PasteBytes(std::span<char> buffer) : buffer_(buffer) {}

    void Keep(const char *bytes, size_t count) {
        if (!fits_ || count > buffer_.size() - length_) {
            fits_ = false;
            return;
        }
        std::memcpy(buffer_.data() + length_, bytes, count);
        length_ += count;
    }
    void KeepByte(int byte) {
        const char kept = static_cast<char>(byte);
        Keep(&kept, 1);
    }
    // A character as the bytes of the locale's charset, which made it of them.
    void KeepCharacter(int character) {
        if (character < 0x80) {
            KeepByte(character);
            return;
        }
        notAscii_ = true;
        char bytes[MB_LEN_MAX];
        std::mbstate_t state{};
        size_t count = std::wcrtomb(bytes, static_cast<wchar_t>(character), &state);
        if (count == static_cast<size_t>(-1)) {
            // A locale that cannot write the character back: one byte beyond ASCII stands for it.
            bytes[0] = static_cast<char>(0x80);
            count = 1;
        }
        Keep(bytes, count);
    }
    void KeepNoCharacter(int firstByte) {
        notAscii_ = true;
        KeepByte(firstByte);
    }

    // What the paste comes to once its end is read (whole) or it is cut short.
    DecodedInput Finish(bool whole) {
        DecodedInput input;
        if (!whole || !fits_) {
            explicit_bzero(buffer_.data(), length_);
            input.kind = DecodedInput::Key;
            input.key.notAscii = notAscii_;
        } else if (length_ > 0) {
            input.kind = DecodedInput::Paste;
            input.pasteLength = length_;
        }
        return input;
    }

  private:
    std::span<char> buffer_;
    size_t length_ = 0;
    bool fits_ = true;
    bool notAscii_ = false;
};

// Reads a bracketed paste after its opening mark, to its closing mark.
DecodedInput ReadPaste(KeySource &source, std::span<char> buffer) {
    PasteBytes paste(buffer);
    for (;;) {
        const std::optional<CursesRead> read = source.Next(kPasteSilenceMs);
        if (!read)
            return paste.Finish(false);
        switch (read->how) {
        case CursesValue::Character:
            if (read->value == kEscape) {
                // The closing mark, or a key sequence that ncurses does not know.
                const std::optional<CursesRead> next = source.Next(kEscapeDelayMs);
                if (IsCharacter(next, '[')) {
                    const std::optional<CursesRead> first = source.Next(kEscapeDelayMs);
                    SequenceText text;
                    if (first && ReadSequence(source, Introduced::ControlSequence, *first, text) &&
                        text.Is("201~")) {
                        return paste.Finish(true);
                    }
                } else if (next) {
                    source.PutBack(*next);
                }
            }
            paste.KeepCharacter(read->value);
            break;
        case CursesValue::FunctionKey: paste.KeepByte(kEscape); break;
        case CursesValue::NoCharacter: paste.KeepNoCharacter(read->value); break;
        }
    }
}

}  // namespace

KeyInput EncodeCursesKey(CursesValue how, int value, std::string_view name) {
    switch (how) {
    case CursesValue::FunctionKey: return EncodeFunctionValue(value, name);
    case CursesValue::Character: return EncodeCharacter(value);
    case CursesValue::NoCharacter: break;
    }
    return kRefusedNotAscii;
}

KeyInput WithAlt(KeyInput key) {
    if (!key.accepted || key.keyCode == VAL_ESC_VKEY)
        return key;
    // The chord's character leaves the character bits: the password control appends the
    // character of any key without Ctrl.
    const int character = key.keyCode & VAL_ASCII_KEY_MASK;
    return Accept((key.keyCode & ~VAL_ASCII_KEY_MASK) | VAL_ALT_MODIFIER |
                  (character << VAL_ALT_CHARACTER_SHIFT));
}

DecodedInput DecodeInput(const CursesRead &read, KeySource &source, std::span<char> pasteBuffer) {
    DecodedInput input;
    input.kind = DecodedInput::Key;
    if (read.how != CursesValue::Character || read.value != kEscape) {
        input.key = Encode(read, source);
        return input;
    }
    input.key = EncodeCharacter(kEscape);
    const std::optional<CursesRead> next = source.Next(0);
    if (!next)
        return input;
    if (ReadOnItsOwn(*next)) {
        source.PutBack(*next);
        return input;
    }
    const Introduced kind = IntroducedBy(*next);
    const std::optional<CursesRead> first =
        kind != Introduced::None ? source.Next(kEscapeDelayMs) : std::nullopt;
    if (!first) {
        input.key = WithAlt(Encode(*next, source));
        return input;
    }
    SequenceText text;
    const bool whole = ReadSequence(source, kind, *first, text);
    if (whole && IsCharacter(next, '[') && text.Is("200~"))
        return ReadPaste(source, pasteBuffer);
    return DecodedInput{};
}

std::vector<ExtraKey> ExtraKeySequences() {
    std::vector<ExtraKey> keys;
    keys.reserve(160);  // the sequences below, allocated once
    auto add = [&keys](std::string sequence, int virtualKey, int modifierBits) {
        keys.push_back({std::move(sequence), ExtraCode(virtualKey, modifierBits)});
    };
    const std::string csi = "\x1b[";
    const std::string ss3 = "\x1bO";

    // Cursor keys: CSI or SS3 and the final letter; with modifiers CSI 1 ; m letter.
    struct Letter {
        char final;
        int virtualKey;
    };
    static constexpr Letter kCursor[] = {
        {'A', VAL_UP_ARROW_VKEY},   {'B', VAL_DOWN_ARROW_VKEY}, {'C', VAL_RIGHT_ARROW_VKEY},
        {'D', VAL_LEFT_ARROW_VKEY}, {'H', VAL_HOME_VKEY},       {'F', VAL_END_VKEY},
    };
    for (const Letter &k : kCursor) {
        add(csi + k.final, k.virtualKey, 0);
        add(ss3 + k.final, k.virtualKey, 0);
        for (int m = 2; m <= 8; ++m)
            add(csi + "1;" + std::to_string(m) + k.final, k.virtualKey, m - 1);
    }
    // rxvt: Shift+arrow as CSI a-d, Ctrl+arrow as SS3 a-d.
    for (int i = 0; i < 4; ++i) {
        char lower = static_cast<char>('a' + i);
        add(csi + lower, kCursor[i].virtualKey, 1);
        add(ss3 + lower, kCursor[i].virtualKey, 4);
    }
    // F1-F4 as SS3 P-S, and the Linux console's F1-F5.
    for (int i = 0; i < 4; ++i)
        add(ss3 + static_cast<char>('P' + i), FunctionKey(i), 0);
    for (int i = 0; i < 5; ++i)
        add(csi + "[" + static_cast<char>('A' + i), FunctionKey(i), 0);
    // VT220 keys CSI n ~; the editing keys also with modifiers, CSI n ; m ~. (Function keys
    // with modifiers come from the terminal's own description, as F13-F63.)
    struct Numbered {
        int number;
        int virtualKey;
    };
    static constexpr Numbered kTilde[] = {
        {1, VAL_HOME_VKEY},    {2, VAL_INSERT_VKEY},  {3, VAL_FWD_DELETE_VKEY},
        {4, VAL_END_VKEY},     {5, VAL_PAGE_UP_VKEY}, {6, VAL_PAGE_DOWN_VKEY},
        {7, VAL_HOME_VKEY},    {8, VAL_END_VKEY},     {11, FunctionKey(0)},
        {12, FunctionKey(1)},  {13, FunctionKey(2)},  {14, FunctionKey(3)},
        {15, FunctionKey(4)},  {17, FunctionKey(5)},  {18, FunctionKey(6)},
        {19, FunctionKey(7)},  {20, FunctionKey(8)},  {21, FunctionKey(9)},
        {23, FunctionKey(10)}, {24, FunctionKey(11)},
    };
    for (const Numbered &k : kTilde) {
        std::string number = std::to_string(k.number);
        add(csi + number + "~", k.virtualKey, 0);
        if (k.number > 8)
            continue;
        for (int m = 2; m <= 8; ++m)
            add(csi + number + ";" + std::to_string(m) + "~", k.virtualKey, m - 1);
    }
    add(csi + "Z", VAL_TAB_VKEY, 1);
    return keys;
}

}  // namespace uirt::terminal
