#include "desktop_keys.h"

#include <FL/Enumerations.H>

#include <algorithm>

#include "userint.h"

namespace uirt::desktop {

namespace {

// X11's Shift+Tab symbol, which FLTK passes on unchanged on some keyboards.
constexpr int kIsoLeftTab = 0xfe20;

// The virtual key of a key without a character, or 0.
int VirtualKey(int flKey) {
    switch (flKey) {
    case FL_Delete: return VAL_FWD_DELETE_VKEY;
    case FL_BackSpace: return VAL_BACKSPACE_VKEY;
    case FL_Escape: return VAL_ESC_VKEY;
    case FL_Tab:
    case kIsoLeftTab: return VAL_TAB_VKEY;
    case FL_Enter:
    case FL_KP_Enter: return VAL_ENTER_VKEY;
    case FL_Up: return VAL_UP_ARROW_VKEY;
    case FL_Down: return VAL_DOWN_ARROW_VKEY;
    case FL_Left: return VAL_LEFT_ARROW_VKEY;
    case FL_Right: return VAL_RIGHT_ARROW_VKEY;
    case FL_Insert: return VAL_INSERT_VKEY;
    case FL_Home: return VAL_HOME_VKEY;
    case FL_End: return VAL_END_VKEY;
    case FL_Page_Up: return VAL_PAGE_UP_VKEY;
    case FL_Page_Down: return VAL_PAGE_DOWN_VKEY;
    default: break;
    }
    if (flKey >= FL_F + 1 && flKey <= FL_F + 12) {
        return VAL_F1_VKEY + (flKey - (FL_F + 1)) * 0x100;
    }
    return 0;
}

bool IsModifierKey(int flKey) {
    // Shift, Control, Caps Lock, Meta, Alt, Super and Hyper, left and right.
    return (flKey >= FL_Shift_L && flKey <= 0xffee) || flKey == FL_Num_Lock ||
           flKey == FL_Scroll_Lock || flKey == 0xfe03 /* AltGr (ISO_Level3_Shift) */;
}

}  // namespace

KeyOutcome EncodeKey(int flKey, std::string_view text, int state, int *keyCode) {
    const bool ctrl = (state & FL_CTRL) != 0;
    const bool alt = (state & FL_ALT) != 0;
    const bool shift = (state & FL_SHIFT) != 0;
    int modifiers = (ctrl ? VAL_CTRL_MODIFIER : 0) | (alt ? VAL_ALT_MODIFIER : 0);

    // Text beyond ASCII is refused whatever the key: an input method hands over a composed
    // Hangul syllable with a key symbol of its own choosing, or none.
    if (!ctrl && !alt &&
        std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; })) {
        return KeyOutcome::RefuseNotAscii;
    }
    if (IsModifierKey(flKey)) {
        return KeyOutcome::Ignore;
    }
    if (int vkey = VirtualKey(flKey); vkey != 0) {
        *keyCode = vkey | modifiers | (shift ? VAL_SHIFT_MODIFIER : 0);
        return KeyOutcome::Deliver;
    }
    // With Ctrl or Alt the key carries its letter (FLTK's text is then a control
    // character or empty); such a key never inserts, so the core sees the modifier. An
    // Alt chord keeps its letter out of the character bits, since the password control
    // appends the character of any key without Ctrl.
    if (ctrl || alt) {
        if (flKey >= 0x20 && flKey < 0x7f) {
            int character = flKey;
            if (shift && character >= 'a' && character <= 'z') {
                character -= 'a' - 'A';
            }
            if (alt) {
                character <<= VAL_ALT_CHARACTER_SHIFT;
            }
            *keyCode = character | modifiers | (shift ? VAL_SHIFT_MODIFIER : 0);
            return KeyOutcome::Deliver;
        }
        return KeyOutcome::Ignore;
    }
    if (text.empty()) {
        return KeyOutcome::Ignore;
    }
    // Typed characters are single bytes of printable ASCII; a control character is refused.
    unsigned char first = static_cast<unsigned char>(text[0]);
    if (text.size() != 1 || first < 0x20 || first > 0x7e) {
        return KeyOutcome::Refuse;
    }
    *keyCode = first;
    return KeyOutcome::Deliver;
}

}  // namespace uirt::desktop
