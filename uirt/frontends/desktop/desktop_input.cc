// The desktop front end's input: the queue that the panel windows post their keys, clicks
// and close requests to, the main loop's wait on the toolkit for it, wake-ups through a
// pipe (from any thread or a signal handler), the keyboard made ready after the first
// drawing and Caps Lock followed as the server tells it, and dropping what the user typed or
// clicked while the program was busy, wherever it still waits.

#include <unistd.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <algorithm>

#include "desktop_frontend_impl.h"

namespace uirt::desktop {

namespace {

Bool IsKeyOrButton(Display *, XEvent *event, XPointer) {
    switch (event->type) {
    case KeyPress:
    case KeyRelease:
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify: return True;
    default: return False;
    }
}

}  // namespace

KeyOutcome CurrentKey(int panel, InputEvent *input) {
    int keyCode = 0;
    const KeyOutcome outcome =
        EncodeKey(Fl::event_key(), std::string_view(Fl::event_text(), Fl::event_length()),
                  Fl::event_state(), &keyCode);
    *input = InputEvent{};
    input->kind = InputKind::Key;
    input->panel = panel;
    input->keyCode = keyCode;
    return outcome;
}

WaitResult DesktopFrontEnd::NextInput(InputEvent &event, const Deadline &deadline) {
    for (;;) {
        if (woken_) {
            woken_ = false;
            return WaitResult::Interrupted;
        }
        if (displayLost && !closedForLoss_) {
            // Without a display no window can be used again: each is closed, as the
            // user would close it, so that the program ends by its own path.
            closedForLoss_ = true;
            for (const auto &[handle, window] : windows_) {
                ClosePanel(handle);
            }
        }
        if (!pending_.empty()) {
            event = pending_.front();
            pending_.pop_front();
            return WaitResult::Input;
        }
        if (shutDown_ || displayLost) {
            return WaitResult::Exhausted;
        }
        const int milliseconds = MillisecondsUntil(deadline);
        if (milliseconds == 0) {
            return WaitResult::TimedOut;
        }
        Wait(milliseconds > 0 ? milliseconds / 1000.0 : -1);
        // A signal that interrupted the wait without a Wake still ends it.
        if (TerminationRequested()) {
            return WaitResult::Interrupted;
        }
    }
}

void DesktopFrontEnd::DropInput() {
    if (shutDown_ || displayLost || failed_ || !onScreen_) {
        return;
    }
    XSync(fl_display, False);
    XEvent dropped;
    while (XCheckIfEvent(fl_display, &dropped, &IsKeyOrButton, nullptr)) {
    }
    std::erase_if(pending_, [](const InputEvent &input) { return IsTypedOrClicked(input.kind); });
    // A press read before the drop whose release went with it. Caps Lock's key may have
    // gone too; the server's news of it stays in the queue.
    for (auto &[handle, window] : windows_) {
        window->ForgetPress();
    }
    Fl::pushed(nullptr);
}

void DesktopFrontEnd::Wait(double seconds) {
    if (seconds >= 0) {
        Fl::wait(seconds);
    } else {
        Fl::wait();
    }
    if (keyboardReady_ || !onScreen_ || failed_ || shutDown_ || displayLost) {
        return;
    }
    // The toolkit draws at its next wait; drawn now, the first drawing is on its way to
    // the server before the keyboard's requests.
    Fl::flush();
    if (std::none_of(windows_.begin(), windows_.end(),
                     [](const auto &entry) { return entry.second->Drawn(); })) {
        return;
    }
    keyboardReady_ = true;
    NoteCapsLock(PrepareKeyboard());
}

int DesktopFrontEnd::OnXEvent(void *event, void *data) {
    bool capsLock = false;
    if (IsCapsLockNews(*static_cast<const XEvent *>(event), &capsLock)) {
        static_cast<DesktopFrontEnd *>(data)->NoteCapsLock(capsLock);
    }
    return 0;  // the toolkit sees every event still
}

void DesktopFrontEnd::NoteCapsLock(bool on) {
    if (on == capsLock_) {
        return;
    }
    capsLock_ = on;
    for (auto &[handle, window] : windows_) {
        window->ShowNotes();
    }
}

void DesktopFrontEnd::Wake() {
    // A pipe write is async-signal-safe; Fl::awake is not.
    char byte = 1;
    ssize_t written = write(wakeWrite_, &byte, 1);
    (void)written;
}

void DesktopFrontEnd::OnWake(int fd, void *data) {
    char buffer[64];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    auto *frontEnd = static_cast<DesktopFrontEnd *>(data);
    frontEnd->woken_ = true;
    ++frontEnd->wakes_;
}

void DesktopFrontEnd::Post(const InputEvent &event) {
    if (popup_ == nullptr) {
        pending_.push_back(event);
    }
}

void DesktopFrontEnd::ClosePanel(int panel) {
    InputEvent event;
    event.kind = InputKind::Close;
    event.panel = panel;
    (popup_ != nullptr ? popupInputs_ : pending_).push_back(event);
}

}  // namespace uirt::desktop
