// The headless front end: input comes from a script, popups and beeps are recorded.
// It draws nothing, so the core behaves exactly as under a user's front end.
#include "headless.h"

#include "userint.h"

namespace uirt {
namespace headless {

Script &TheScript() {
    static auto *script = new Script;
    return *script;
}

namespace {

bool TakeNext(InputEvent &event) {
    Script &script = TheScript();
    std::lock_guard guard(script.mutex);
    if (script.queue.empty()) {
        return false;
    }
    event = script.queue.front();
    script.queue.pop_front();
    return true;
}

bool DismissesPopup(const InputEvent &event) {
    if (event.kind != InputKind::Key) {
        return false;
    }
    const int virtualKey = event.keyCode & VAL_VKEY_MASK;
    return virtualKey == VAL_ENTER_VKEY || virtualKey == VAL_ESC_VKEY ||
           (virtualKey == 0 && (event.keyCode & VAL_ASCII_KEY_MASK) == ' ');
}

class HeadlessFrontEnd final : public FrontEnd {
  public:
    const char *Name() const override { return "headless"; }
    void Present() override {}
    WaitResult NextInput(InputEvent &event) override {
        return TakeNext(event) ? WaitResult::Input : WaitResult::Exhausted;
    }
    void Popup(std::string_view title, std::string_view message) override {
        Script &script = TheScript();
        test::PopupRecord record{std::string(title), std::string(message)};
        std::function<void(const test::PopupRecord &)> hook;
        {
            std::lock_guard guard(script.mutex);
            script.popups.push_back(record);
            hook = script.popupHook;
        }
        if (hook) {
            hook(record);
            return;
        }
        InputEvent event;
        while (!PopupShouldEnd() && TakeNext(event)) {
            if (event.kind == InputKind::Close) {
                QuitUserInterface(0);
                return;
            }
            if (DismissesPopup(event)) {
                return;
            }
        }
    }
    void Beep() override {
        Script &script = TheScript();
        std::lock_guard guard(script.mutex);
        ++script.beeps;
    }
    void Wake() override {}
    void Shutdown() override {}
};

}  // namespace
}  // namespace headless

FrontEnd *CreateHeadlessFrontEnd(std::string *) {
    static auto *frontEnd = new headless::HeadlessFrontEnd;
    return frontEnd;
}

}  // namespace uirt
