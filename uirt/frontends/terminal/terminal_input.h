// Reading the keyboard of the terminal front end: values from ncurses' current screen
// (stdscr), the bytes of a character joined in the locale's charset, and that screen as the
// key source that the decoder (terminal_keys.h) reads on from after an Escape. The front
// end's input (terminal_input.cc) and the decoder's fuzz target read through these.
#pragma once

#include <optional>
#include <string_view>

#include "terminal_keys.h"

namespace uirt::terminal {

// Reads the next value from ncurses' current screen (stdscr), waiting for its first byte
// up to waitMs milliseconds (-1: without end, 0: not at all). The later bytes of a
// character come in the same burst and are waited for a moment only. Bytes that make no
// character come back at once as one NoCharacter value, and the byte that showed them
// wrong is read afresh, so that a terminal set to another charset never holds the keys
// typed after it. Leaves the screen in no-delay mode.
std::optional<CursesRead> ReadCursesValue(int waitMs);

// ncurses' current screen (stdscr): the front end's key source.
class ScreenKeySource final : public KeySource {
  public:
    std::optional<CursesRead> Next(int waitMs) override;
    void PutBack(const CursesRead &read) override;
    // The name that ncurses' description of the terminal gives the key.
    std::string_view KeyName(int code) const override;
};

}  // namespace uirt::terminal
