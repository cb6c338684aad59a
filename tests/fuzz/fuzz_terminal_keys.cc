// Fuzz target: the terminal front end's key decoding. The first byte chooses how the
// rest is read:
//   even: as terminal input, read by ncurses (xterm, keypad, the extra sequences)
//         and decoded the way the front end does, Escape followed by a key making Alt,
//         escape sequences and bracketed pastes read whole;
//   odd:  as values handed to the decoder directly (characters, ncurses key codes,
//         extended key names), compared with the decoder's documented table.
// Every key the decoder accepts must be a key the run time knows: a printable ASCII
// character or a virtual key (never both, never neither), with known modifier bits. A
// paste fits its buffer and is not empty.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "terminal_input.h"
#include "terminal_keys.h"
#include "userint.h"

using uirt::terminal::CursesRead;
using uirt::terminal::CursesValue;
using uirt::terminal::DecodedInput;
using uirt::terminal::DecodeInput;
using uirt::terminal::EncodeCursesKey;
using uirt::terminal::KeyInput;
using uirt::terminal::ReadCursesValue;
using uirt::terminal::WithAlt;

namespace {

int inputFd = -1;  // what ncurses reads as its terminal: each input, then end of file

// The extra sequences are bound to codes from 0x4000 on, one group of eight per virtual
// key; ncurses returns only the codes that define_key bound, so the others are no input.
constexpr int kExtraCodes = 0x4000;
constexpr int kExtraCodesEnd = kExtraCodes + ((VAL_F12_VKEY >> 8) + 1) * 8;
std::set<int> boundExtraCodes;

bool NeverRead(int value) {
    return value >= kExtraCodes && value < kExtraCodesEnd && boundExtraCodes.count(value) == 0;
}

[[noreturn]] void Broken(const std::string &what, int value, const KeyInput &key) {
    std::fprintf(stderr, "key decoder: %s (value %d, accepted %d, key code 0x%x)\n", what.c_str(),
                 value, key.accepted ? 1 : 0, static_cast<unsigned>(key.keyCode));
    std::abort();
}

// ---------------------------------------------------------------------------
// [SECTION] What a decoded key must be
// ---------------------------------------------------------------------------

// An accepted key is one the run time can process.
void CheckKey(const KeyInput &key, int value) {
    if (!key.accepted)
        return;
    const int modifiers = VAL_SHIFT_MODIFIER | VAL_CTRL_MODIFIER | VAL_ALT_MODIFIER;
    const bool alt = (key.keyCode & VAL_ALT_MODIFIER) != 0;
    const int code = key.keyCode & ~modifiers & ~(alt ? VAL_ALT_CHARACTER_MASK : 0);
    const int altCharacter = (key.keyCode & VAL_ALT_CHARACTER_MASK) >> VAL_ALT_CHARACTER_SHIFT;
    if (alt && (key.keyCode & VAL_ASCII_KEY_MASK) != 0)
        Broken("an Alt chord that carries a character", value, key);
    const int character = alt ? altCharacter : code & VAL_ASCII_KEY_MASK;
    const int virtualKey = code & VAL_VKEY_MASK;
    if (code & ~(VAL_ASCII_KEY_MASK | VAL_VKEY_MASK))
        Broken("unknown bits in the key code", value, key);
    if (character != 0 && virtualKey != 0)
        Broken("a key with both a character and a virtual key", value, key);
    if (character == 0 && virtualKey == 0)
        Broken("an accepted key with neither a character nor a virtual key", value, key);
    if (virtualKey > VAL_F12_VKEY)
        Broken("an unknown virtual key", value, key);
    if (character != 0 && (character < 0x20 || character > 0x7e))
        Broken("a character that is not printable ASCII", value, key);
    if (character != 0 && (key.keyCode & VAL_CTRL_MODIFIER) && (character < 'A' || character > 'Z'))
        Broken("Ctrl with a character other than a letter", value, key);
}

// Alt is added to every accepted key but Escape, once; it moves a character out of the
// character bits.
void CheckAlt(const KeyInput &key, int value) {
    const KeyInput alt = WithAlt(key);
    const KeyInput twice = WithAlt(alt);
    if (!key.accepted || key.keyCode == VAL_ESC_VKEY) {
        if (alt.accepted != key.accepted || alt.keyCode != key.keyCode)
            Broken("Alt changed a refused key or Escape", value, alt);
    } else {
        const int character = key.keyCode & VAL_ASCII_KEY_MASK;
        const int expected = (key.keyCode & ~VAL_ASCII_KEY_MASK) | VAL_ALT_MODIFIER |
                             (character << VAL_ALT_CHARACTER_SHIFT);
        if (!alt.accepted || alt.keyCode != expected)
            Broken("Alt did not add the Alt bit and move the character", value, alt);
    }
    if (twice.accepted != alt.accepted || twice.keyCode != alt.keyCode)
        Broken("Alt twice differs from Alt once", value, twice);
    CheckKey(alt, value);
}

// The table of single characters that the decoder's header documents.
void CheckCharacter(int value) {
    const KeyInput key = EncodeCursesKey(CursesValue::Character, value);
    int expected = -1;  // refused
    if (value == 8 || value == 127)
        expected = VAL_BACKSPACE_VKEY;
    else if (value == 9)
        expected = VAL_TAB_VKEY;
    else if (value == 10 || value == 13)
        expected = VAL_ENTER_VKEY;
    else if (value == 27)
        expected = VAL_ESC_VKEY;
    else if (value >= 1 && value <= 26)
        expected = ('A' + value - 1) | VAL_CTRL_MODIFIER;
    else if (value >= 0x20 && value <= 0x7e)
        expected = value;
    if (expected < 0 ? key.accepted : (!key.accepted || key.keyCode != expected))
        Broken("a character decodes other than its table says", value, key);
    CheckKey(key, value);
    CheckAlt(key, value);
}

void CheckFunctionValue(int value, std::string_view name) {
    const KeyInput key = EncodeCursesKey(CursesValue::FunctionKey, value, name);
    CheckKey(key, value);
    CheckAlt(key, value);
}

// A paste as the decoder left it in its buffer.
void CheckPaste(size_t length, size_t capacity) {
    if (length == 0 || length > capacity)
        Broken("a paste empty or beyond its buffer", static_cast<int>(length), KeyInput{});
}

// ---------------------------------------------------------------------------
// [SECTION] Direct values
// ---------------------------------------------------------------------------

// Names of terminfo's extended keys and near misses, completed by a byte of the input.
constexpr std::string_view kNames[] = {
    "kUP",   "kDN",   "kLFT",  "kRIT",  "kHOM",  "kEND",  "kIC",   "kDC", "kNXT", "kPRV",
    "kpADD", "kpSUB", "kpMUL", "kpDIV", "kpDOT", "kpCMA", "kpZRO", "k",   "kp",   ""};

void Direct(const uint8_t *data, size_t size) {
    size_t at = 0;
    auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    while (at < size) {
        const uint8_t kind = byte();
        int value = 0;
        switch (kind % 4) {
        case 0: value = byte(); break;
        case 1: value = KEY_MIN + ((byte() << 8) | byte()) % (KEY_MAX + 0x4400 - KEY_MIN); break;
        case 2:
            value =
                static_cast<int8_t>(byte()) * 0x1000000 + (byte() << 16) + (byte() << 8) + byte();
            break;
        default: value = kExtraCodes + byte() % (kExtraCodesEnd - kExtraCodes); break;
        }
        std::string name(kNames[byte() % std::size(kNames)]);
        const uint8_t suffix = byte();
        if (suffix & 1)
            name.push_back(static_cast<char>(suffix >> 1));
        if (kind & 4)
            CheckCharacter(value);
        else if (!NeverRead(value))
            CheckFunctionValue(value, name);
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Terminal input through ncurses, read as the front end reads it
// ---------------------------------------------------------------------------

// ncurses reads the rest of a mouse report even in nodelay mode, and reads on for ever
// at the end of its input: a report cut short would hang the target (and would hang the
// front end until the next byte). Each input therefore comes through a fresh pipe, put
// in place of the last one under the same descriptor, and ends with "MMM", which
// completes an X10 report (three bytes) and an SGR report ('M') and is plain typing
// otherwise.
void FeedInput(const uint8_t *data, size_t size) {
    static constexpr char kEnd[] = "MMM";
    int fds[2];
    // The pipe holds 64 KiB; the fuzzer's inputs are far shorter.
    size = std::min<size_t>(size, 32768);
    if (pipe2(fds, O_CLOEXEC) != 0 || write(fds[1], data, size) != static_cast<ssize_t>(size) ||
        write(fds[1], kEnd, 3) != 3 || dup2(fds[0], inputFd) < 0) {
        std::perror("feeding the terminal input");
        std::abort();
    }
    close(fds[0]);
    close(fds[1]);
}

void ThroughCurses(const uint8_t *data, size_t size) {
    FeedInput(data, size);
    uirt::terminal::ScreenKeySource screen;
    char paste[256];
    for (;;) {
        const std::optional<CursesRead> read = ReadCursesValue(0);
        if (!read)
            break;
        if (read->how == CursesValue::FunctionKey) {
            if (read->value == KEY_RESIZE)
                continue;
            if (read->value == KEY_MOUSE) {
                MEVENT mouse;
                getmouse(&mouse);
                continue;
            }
        }
        const DecodedInput input = DecodeInput(*read, screen, paste);
        switch (input.kind) {
        case DecodedInput::Key: CheckKey(input.key, read->value); break;
        case DecodedInput::Paste: CheckPaste(input.pasteLength, sizeof paste); break;
        case DecodedInput::Nothing: break;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] The fuzzer's entry points
// ---------------------------------------------------------------------------

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::setlocale(LC_ALL, "C.UTF-8");
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::abort();
    }
    close(fds[1]);
    inputFd = fds[0];
    std::FILE *input = fdopen(inputFd, "r");
    std::FILE *output = std::fopen("/dev/null", "w");
    SCREEN *screen = newterm("xterm-256color", output, input);
    if (screen == nullptr) {
        std::fprintf(stderr, "newterm failed\n");
        std::abort();
    }
    set_term(screen);
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    // Each input arrives whole, so no sequence is ever cut by a pause.
    set_escdelay(0);
    mousemask(BUTTON1_PRESSED | BUTTON3_PRESSED, nullptr);
    mouseinterval(0);
    for (const uirt::terminal::ExtraKey &key : uirt::terminal::ExtraKeySequences()) {
        if (key_defined(key.sequence.c_str()) == 0)
            define_key(key.sequence.c_str(), key.code);
        boundExtraCodes.insert(key.code);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    if (data[0] & 1)
        Direct(data + 1, size - 1);
    else
        ThroughCurses(data + 1, size - 1);
    return 0;
}
