// Key decoding of the terminal front end: what ncurses reads from the keyboard, turned
// into the key codes of userint.h. Pure functions, so that they can be checked as tables;
// the one that reads on after an Escape takes where it reads from as a parameter.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uirt::terminal {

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

// Where the value after an Escape comes from.
class KeySource {
  public:
    // The next value when one is there at once, else nothing.
    virtual std::optional<CursesRead> Next() = 0;
    // Gives a value back, to be read on its own by the next read.
    virtual void PutBack(const CursesRead &read) = 0;

  protected:
    ~KeySource() = default;
};

// Reads the next value from ncurses' current screen (stdscr), waiting for its first byte
// when wait is set. The later bytes of a character come in the same burst and are waited
// for a moment only. Bytes that make no character come back at once as one NoCharacter
// value, and the byte that showed them wrong is read afresh, so that a terminal set to
// another charset never holds the keys typed after it. Leaves the screen in no-delay mode.
std::optional<CursesRead> ReadCursesValue(bool wait);

// ncurses' current screen (stdscr), read in no-delay mode: the front end's key source.
class ScreenKeySource final : public KeySource {
  public:
    std::optional<CursesRead> Next() override;
    void PutBack(const CursesRead &read) override;
};

// The key of one value read from ncurses. An Escape takes the value that came in the same
// burst with it, read from source: the key with Alt. A second Escape, a mouse report or a
// resize goes back to the source to be read on its own, and the Escape stays alone.
KeyInput DecodeKey(const CursesRead &read, KeySource &source);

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
