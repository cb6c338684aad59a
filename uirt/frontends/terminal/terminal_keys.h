// Key decoding of the terminal front end: the values that ncurses reads from the keyboard
// (terminal_input.h reads them), turned into the key codes of userint.h, and the escape
// sequences and bracketed pastes that the terminal sends taken whole. Pure functions, so
// that they can be checked as tables: none of them reads the terminal, and the one that
// reads on after an Escape takes where it reads from, which also names the terminal's
// extended keys, as a parameter.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace uirt::terminal {

// How long the next byte of an escape sequence may take: ncurses waits as long (ESCDELAY)
// for those of the keys it knows, and a terminal sends a sequence in one write.
inline constexpr int kEscapeDelayMs = 25;
// The most bytes an escape sequence may have, its Escape included (a character beyond
// ASCII in a string counting as one): the terminal's answers are far shorter.
inline constexpr int kSequenceMax = 64;
// How long a bracketed paste may pause before it counts as cut short.
inline constexpr int kPasteSilenceMs = 1000;

// One value read from the keyboard, as the run time sees it.
struct KeyInput {
    bool accepted = false;  // false: input the run time does not take (the front end beeps)
    int keyCode = 0;
    // Refused for being a printable character beyond ASCII (a Hangul syllable, an accented
    // letter): the user may read why.
    bool notAscii = false;
};

// How a value was read from ncurses.
enum class CursesValue {
    Character,    // value is a character (wchar_t)
    FunctionKey,  // value is a KEY_* code or an extended key
    NoCharacter,  // value is the first of bytes that make no character in the locale's charset
};

// Encodes one value read from ncurses. For an extended key (beyond ncurses' predefined KEY_*
// codes), name is its terminfo name as keyname() gives it, e.g. "kLFT5" for Ctrl+Left.
// Printable ASCII, Backspace (KEY_BACKSPACE, 127, 8), Enter (13, 10, KEY_ENTER), Tab,
// Shift+Tab, Escape, the editing and cursor keys with their modifiers, F1-F12 and
// Ctrl+letter are accepted; anything else (multibyte text, other control characters,
// mouse and resize codes, bytes that make no character) is not, a printable character
// beyond ASCII and bytes that make no character marked notAscii.
KeyInput EncodeCursesKey(CursesValue how, int value, std::string_view name = {});

// The key that a lone Escape followed at once by this key stands for: the key with Alt,
// its character moved out of the character bits (VAL_ALT_CHARACTER_MASK). A key that is
// itself refused, or Escape, stays as it is.
KeyInput WithAlt(KeyInput key);

// One value as ncurses delivered it.
struct CursesRead {
    CursesValue how = CursesValue::Character;
    int value = 0;
};

// Where the values after an Escape come from.
class KeySource {
  public:
    // The next value if one comes within waitMs milliseconds (0: only one there already),
    // else nothing.
    virtual std::optional<CursesRead> Next(int waitMs) = 0;
    // Gives a value back: the next read takes it, before any value given back earlier.
    virtual void PutBack(const CursesRead &read) = 0;
    // The terminfo name of an extended key that this source reads (keyname()), e.g. "kLFT5";
    // empty for any other code, and from a source that knows no terminal.
    virtual std::string_view KeyName(int) const { return {}; }

  protected:
    ~KeySource() = default;
};

// What one value read from ncurses comes to, with the values after it that it takes.
struct DecodedInput {
    enum Kind {
        Key,      // key, accepted or refused
        Nothing,  // a sequence read whole that means nothing here, or dropped unfinished
        Paste,    // a bracketed paste: its pasteLength bytes begin the buffer given
    } kind = Nothing;
    KeyInput key;
    size_t pasteLength = 0;
};

// Decodes one value read from ncurses, reading on from source after an Escape:
//   - an Escape alone, or before a second Escape, a mouse report, a resize or bytes that
//     make no character (which go back to the source, to be read on their own), is Escape;
//   - an Escape before another key is that key with Alt; so is an Escape before an
//     introducer ('[', 'O', ']', 'P', 'X', '^', '_') when nothing follows within
//     kEscapeDelayMs;
//   - else the sequence that the introducer begins is read whole, each byte within
//     kEscapeDelayMs of the one before: CSI and SS3 to their final byte (0x40-0x7E), OSC,
//     DCS, SOS, PM and APC to BEL or ST. It is Nothing: cursor and colour reports, focus
//     events and keys that ncurses does not know mean nothing here. One that does not end
//     within the delay or kSequenceMax bytes is dropped, Nothing as well; the value that
//     broke it off, if any, goes back to the source, so what follows is read afresh;
//   - CSI 200 ~ begins a bracketed paste, read to CSI 201 ~ with pauses of at most
//     kPasteSilenceMs: Paste, its bytes copied into pasteBuffer, none of them a key. A key
//     sequence that ncurses decoded inside it stands as its first byte, an Escape. A paste
//     that the buffer cannot hold, or that is cut short, is a refused key, its bytes wiped
//     (notAscii when a character beyond ASCII was among them); an empty one is Nothing.
DecodedInput DecodeInput(const CursesRead &read, KeySource &source, std::span<char> pasteBuffer);

// A key sequence defined on top of the terminal's description, so that the common
// dialects (xterm, VT220, rxvt, the Linux console) decode even when TERM does not match
// the terminal exactly. Its code lies in a private range that EncodeCursesKey knows.
struct ExtraKey {
    std::string sequence;
    int code = 0;
};

// The extra sequences, to be given to ncurses' define_key where TERM leaves them unbound.
std::vector<ExtraKey> ExtraKeySequences();

}  // namespace uirt::terminal
