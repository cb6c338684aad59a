// Encoding of the toolkit's key events into the run time's key codes.
#pragma once

#include <string_view>

namespace uirt::desktop {

enum class KeyOutcome {
    Deliver,         // *keyCode holds the key for the core
    Ignore,          // a key the run time has no code for (a modifier alone, a media key)
    Refuse,          // a character the run time cannot take (a control character): beep
    RefuseNotAscii,  // a character beyond ASCII (a Hangul syllable, an accented letter)
};

// Encodes one key press. flKey is FLTK's key symbol (Fl::event_key()), text what the
// key typed in UTF-8 (Fl::event_text()), state FLTK's modifier bits (Fl::event_state()).
KeyOutcome EncodeKey(int flKey, std::string_view text, int state, int *keyCode);

}  // namespace uirt::desktop
