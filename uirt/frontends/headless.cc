// The headless front end: input comes from a script, popups and beeps are recorded.
// It draws nothing, so the core behaves exactly as under a user's front end.
#include "headless.h"

#include <thread>

#include "../core/core.h"
#include "userint.h"

namespace uirt {
namespace headless {

Script &TheScript() {
    static auto *script = new Script;
    return *script;
}

void WaitUntil(Clock::time_point at) {
    if (core::fakeClock.load()) {
        core::AdvanceFakeClockTo(at);
    } else {
        std::this_thread::sleep_until(at);
    }
}

namespace {

enum class Taken { Input, TimedOut, Exhausted };

// The next scripted input, letting the script's pauses pass on the way; a pause that
// outlasts the deadline is cut there, and what is left of it stays first in the script.
Taken TakeNext(InputEvent &event, const Deadline &deadline = {}) {
    Script &script = TheScript();
    for (;;) {
        Clock::time_point until;
        {
            // The lock covers only the choice of a step. The wait below runs without it, so other
            // threads can reach the script meanwhile.
            std::lock_guard guard(script.mutex);
            if (script.queue.empty()) {
                // Without a deadline an empty script has nothing to wait for. With one, the time
                // until the deadline passes and the call ends as TimedOut.
                if (!deadline) {
                    return Taken::Exhausted;
                }
                // With the queue empty
                until = *deadline;
            } else if (script.queue.front().pause <= Clock::duration::zero()) {
                // An input at the front is handed out before the deadline is looked at, so it is
                // taken even when the deadline has already passed.
                event = script.queue.front().input;
                script.queue.pop_front();
                return Taken::Input;
            } else {
                Step &step = script.queue.front();
                const Clock::time_point end = Now() + step.pause;
                // With a 500 ms pause and a deadline 200 ms away, 300 ms stay in the step and the
                // call times out. A pause ending exactly at the deadline is removed whole, and the
                // check after the wait still reports TimedOut.
                if (deadline && *deadline < end) {
                    step.pause = end - *deadline;
                    until = *deadline;
                } else {
                    script.queue.pop_front();
                    until = end;
                }
            }
        }
        WaitUntil(until);
        if (deadline && Now() >= *deadline) {
            return Taken::TimedOut;
        }
    }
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
    bool FacesUser() const override { return false; }
    void Present() override {}
    WaitResult NextInput(InputEvent &event, const Deadline &deadline) override {
        switch (TakeNext(event, deadline)) {
        case Taken::Input: return WaitResult::Input;
        case Taken::TimedOut: return WaitResult::TimedOut;
        case Taken::Exhausted: break;
        }
        return WaitResult::Exhausted;
    }
    void Popup(std::string_view title, std::string_view message) override {
        Script &script = TheScript();
        test::PopupRecord record{std::string(title), std::string(message)};
        std::function<void(const test::PopupRecord &)> hook;
        {
            std::lock_guard guard(script.mutex);
            script.popups.push_back(record);
            // The hook is copied and called after the lock is released, because the mutex is not
            // recursive and a hook that used the script would otherwise deadlock.
            hook = script.popupHook;
        }
        if (hook) {
            hook(record);
            return;
        }
        InputEvent event;
        // No deadline is passed, so an exhausted script ends the popup instead of hanging it.
        // Inputs that do not dismiss the popup are used up here and do not reach the panel below.
        while (!PopupShouldEnd() && TakeNext(event) == Taken::Input) {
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

// Creation has no way to fail, so the error string is left alone; repeated calls return the same
// object.
FrontEnd *CreateHeadlessFrontEnd(std::string *) {
    static auto *frontEnd = new headless::HeadlessFrontEnd;
    return frontEnd;
}

}  // namespace uirt
