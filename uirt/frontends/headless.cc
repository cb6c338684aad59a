// The headless front end: input comes from a script, popups and beeps are recorded.
// It draws nothing, so the core behaves exactly as under a user's front end.
#include "headless.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "../core/core.h"
#include "../core/runtime_text.h"
#include "../core/test_hooks.h"

namespace uirt {
namespace headless {

Script &TheScript() {
    static auto *script = new Script;
    return *script;
}

namespace {

enum class Taken { Input, TimedOut, Exhausted, Interrupted };

WaitResult Waited(Taken taken) {
    switch (taken) {
    case Taken::Input: return WaitResult::Input;
    case Taken::TimedOut: return WaitResult::TimedOut;
    case Taken::Interrupted: return WaitResult::Interrupted;
    case Taken::Exhausted: break;
    }
    return WaitResult::Exhausted;
}

class HeadlessFrontEnd final : public FrontEnd {
  public:
    // Wake counts on an eventfd: a count above zero is a wake-up not yet seen, so that one
    // that comes before a wait ends it all the same.
    HeadlessFrontEnd()
        : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), wakeError_(wakeFd_ < 0 ? errno : 0) {}
    // Why the eventfd could not be made; 0 when it was.
    int WakeError() const { return wakeError_; }

    bool FacesUser() const override { return false; }
    void Present() override {}
    WaitResult NextInput(InputEvent &event, const Deadline &deadline) override {
        return Waited(TakeNext(event, deadline));
    }
    // Each popup is recorded; the hook, when there is one, answers it in the user's place,
    // as a press of its OK button once the hook returns.
    bool OpenPopup(std::string_view title, std::string_view message, int kind) override {
        Script &script = TheScript();
        test::PopupRecord record{std::string(title), std::string(message), kind};
        std::function<void(const test::PopupRecord &)> hook;
        {
            // Recorded last: a popup that memory cannot hold leaves no record.
            std::lock_guard guard(script.mutex);
            hook = script.popupHook;
            script.popups.push_back(record);
        }
        if (hook) {
            hook(record);
            hookAnswered_ = true;
        }
        return true;
    }
    // The popup's input is the script's, as the user's keys go to the box that is open.
    WaitResult NextPopupInput(InputEvent &event) override {
        if (hookAnswered_) {
            hookAnswered_ = false;
            event = InputEvent{};
            event.kind = InputKind::LeftClick;
            event.panel = kPopupPanel;
            return WaitResult::Input;
        }
        return Waited(TakeNext(event));
    }
    void ClosePopup() override { hookAnswered_ = false; }
    // The script is what the user will do, not what came while the loop was busy: each
    // step is the user's next input, given once the loop asks for it. Nothing is dropped.
    void DropInput() override {}
    void Beep() override {
        Script &script = TheScript();
        std::lock_guard guard(script.mutex);
        ++script.beeps;
    }
    void Wake() override {
        const int saved = errno;
        const uint64_t one = 1;
        // A count that cannot grow means a wake-up is pending already.
        const ssize_t written = write(wakeFd_, &one, sizeof one);
        (void)written;
        errno = saved;
    }
    void Shutdown() override {}

  private:
    // The next scripted input, letting the script's pauses pass on the way. What is left of
    // a pause that the deadline or a Wake cuts short stays first in the script.
    Taken TakeNext(InputEvent &event, const Deadline &deadline = {}) {
        Script &script = TheScript();
        for (;;) {
            Clock::time_point until;
            Deadline pauseEnd;
            {
                std::lock_guard guard(script.mutex);
                if (script.queue.empty()) {
                    if (!deadline) {
                        return Taken::Exhausted;
                    }
                    until = *deadline;
                } else if (script.queue.front().pause <= Clock::duration::zero()) {
                    event = script.queue.front().input;
                    script.queue.pop_front();
                    return Taken::Input;
                } else {
                    pauseEnd = Now() + script.queue.front().pause;
                    script.queue.pop_front();
                    until = deadline ? std::min(*deadline, *pauseEnd) : *pauseEnd;
                }
            }
            const bool woken = !WaitUntil(until);
            const Clock::time_point now = Now();
            if (pauseEnd && now < *pauseEnd) {
                std::lock_guard guard(script.mutex);
                script.queue.push_front({InputEvent{}, *pauseEnd - now});
            }
            if (woken) {
                return Taken::Interrupted;
            }
            if (deadline && now >= *deadline) {
                return Taken::TimedOut;
            }
        }
    }
    // Lets time pass until at: the fake clock moves there at once, the real one is waited on.
    // False when a Wake ends the wait first.
    bool WaitUntil(Clock::time_point at) {
        if (TakeWake(0)) {
            return false;
        }
        if (core::fakeClock.load()) {
            core::AdvanceFakeClockTo(at);
            return true;
        }
        for (int left = MillisecondsUntil(at); left > 0; left = MillisecondsUntil(at)) {
            if (TakeWake(left)) {
                return false;
            }
        }
        return true;
    }
    // Waits up to milliseconds for a wake-up and takes it; true when there was one.
    bool TakeWake(int milliseconds) {
        pollfd wake{wakeFd_, POLLIN, 0};
        uint64_t count = 0;
        return poll(&wake, 1, milliseconds) > 0 &&
               read(wakeFd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
    }

    const int wakeFd_;
    const int wakeError_;
    bool hookAnswered_ = false;  // the popup hook has answered the open popup
};

}  // namespace
}  // namespace headless

FrontEnd *CreateHeadlessFrontEnd(std::string *error) {
    static auto *frontEnd = new headless::HeadlessFrontEnd;
    if (frontEnd->WakeError() != 0) {
        if (error != nullptr) {
            *error = FilledText(
                RuntimeText("cannot make the headless front end's wake-up descriptor: {reason}"),
                {{"reason", std::strerror(frontEnd->WakeError())}});
        }
        return nullptr;
    }
    return frontEnd;
}

}  // namespace uirt
