// Message popups: the modal loop in which only the popup takes input, and its rules, the
// same for every front end. The front end draws the box and reads its input; what ends the
// popup and what is refused is decided here, and so is each box's kind, by its title.
#include <string.h>

#include <string>
#include <string_view>

#include "core.h"

namespace uirt {

namespace {

// Enter, Escape or Space dismiss the popup, with Shift too; with Ctrl or Alt they are
// other keys.
bool DismissKey(int keyCode) {
    if ((keyCode & (VAL_CTRL_MODIFIER | VAL_ALT_MODIFIER)) != 0) {
        return false;
    }
    const int virtualKey = keyCode & VAL_VKEY_MASK;
    return virtualKey == VAL_ENTER_VKEY || virtualKey == VAL_ESC_VKEY ||
           (virtualKey == 0 && (keyCode & VAL_ASCII_KEY_MASK) == ' ');
}

// Hands the open popup its input until it ends.
void TakePopupInput(FrontEnd &frontEnd) {
    InputEvent input;
    while (!PopupShouldEnd()) {
        const WaitResult wait = frontEnd.NextPopupInput(input);
        if (wait == WaitResult::Interrupted) {
            continue;
        }
        if (wait != WaitResult::Input) {
            break;  // no input will come again
        }
        if (input.kind == InputKind::Close) {
            QuitUserInterface(0);
            break;
        }
        if (input.kind == InputKind::Key && DismissKey(input.keyCode)) {
            break;
        }
        if (input.kind == InputKind::LeftClick && input.panel == kPopupPanel) {
            break;
        }
        if (input.kind == InputKind::Paste) {
            explicit_bzero(input.paste.data(), input.paste.size());
            RefuseKey(frontEnd);
        } else if (input.kind == InputKind::Key) {
            RefuseKey(frontEnd);
        }
    }
}

}  // namespace

// What the front end cannot get the memory for while the popup is open ends it too, the box
// taken away first.
void RunPopup(FrontEnd &frontEnd, std::string_view title, std::string_view message, int kind) {
    if (!frontEnd.OpenPopup(title, message, kind)) {
        return;
    }
    try {
        TakePopupInput(frontEnd);
    } catch (const std::bad_alloc &) {
        frontEnd.ClosePopup();
        throw;
    }
    frontEnd.ClosePopup();
}

}  // namespace uirt

using namespace uirt::core;

int MessagePopup(const char *title, const char *message) {
    Runtime &rt = Rt();
    if (title == nullptr || message == nullptr) {
        return ReportError(UIE_NULL_POINTER);
    }
    if (rt.frontEnd == nullptr) {
        return ReportError(UIE_NOT_STARTED);
    }
    if (rt.popupOpen.exchange(true)) {
        return ReportError(UIE_POPUP_OPEN);
    }
    Touch(rt);
    int kind = POPUP_KIND_NONE;
    {
        Held held(rt);
        if (auto found = held->popupKinds.find(std::string_view(title));
            found != held->popupKinds.end()) {
            kind = found->second;
        }
    }
    // A front end copies the texts to show them: one that cannot has shown nothing.
    int result = 0;
    try {
        uirt::RunPopup(*rt.frontEnd, title, message, kind);
    } catch (const std::bad_alloc &) {
        result = ReportError(UIE_OUT_OF_MEMORY);
    }
    rt.popupOpen = false;
    Touch(rt);
    return result;
}

int SetPopupKind(const char *title, int kind) {
    if (title == nullptr) {
        return ReportError(UIE_NULL_POINTER);
    }
    if (kind < POPUP_KIND_NONE || kind > POPUP_KIND_ERROR) {
        return ReportError(UIE_INVALID_VALUE);
    }
    Runtime &rt = Rt();
    try {
        Held held(rt);
        if (kind == POPUP_KIND_NONE) {
            held->popupKinds.erase(std::string(title));
        } else {
            held->popupKinds.insert_or_assign(title, kind);
        }
    } catch (const std::bad_alloc &) {
        return ReportError(UIE_OUT_OF_MEMORY);
    }
    return 0;
}
