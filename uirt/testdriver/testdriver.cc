// The test driver: delivers input as a front end does and reads back what a user sees.
#include "testdriver.h"

#include "../core/core.h"
#include "../core/test_hooks.h"
#include "headless.h"

namespace uirt::test {
namespace {

// Each scripted event passes through here with an empty wait; QueuePause alone appends its own
// entry. The script's mutex is held because the queue is shared with whoever takes the input.
void Queue(const InputEvent &event) {
    headless::Script &script = headless::TheScript();
    std::lock_guard guard(script.mutex);
    script.queue.push_back({event, {}});
}

InputEvent Key(int keyCode) {
    InputEvent event;
    event.kind = InputKind::Key;
    event.keyCode = keyCode;
    return event;
}

InputEvent Click(InputKind kind, int panel, int control, int position) {
    InputEvent event;
    event.kind = kind;
    event.panel = panel;
    event.control = control;
    event.position = position;
    return event;
}

}  // namespace

// The flag is set before the start call, so that the start already sees it. InitRunTimeEx answers
// non-zero for success, which is turned round here: 1 becomes 0, and 0 becomes UIE_NO_FRONTEND.
int StartHeadless() {
    core::forceHeadless = true;
    return InitRunTimeEx(nullptr, nullptr, FRONTEND_HEADLESS) != 0 ? 0 : UIE_NO_FRONTEND;
}

void RefuseFrontEnd(bool refuse) { core::refuseFrontEnd = refuse; }

int PressKey(int panel, int control, int keyCode) {
    return core::DeliverKey(panel, control, keyCode);
}

int TypeText(int panel, int control, std::string_view text) {
    for (char c : text) {
        // The cast keeps a byte above 0x7F from being sign-extended where char is signed: 0xB0
        // would become -80, whose high bits read as modifiers, instead of 176.
        const int result = core::DeliverKey(panel, control, static_cast<unsigned char>(c));
        // Only a negative code stops the typing, and the bytes before it stay delivered. A
        // positive result, as from a callback that swallows a key, lets the next byte through.
        if (result < 0) {
            return result;
        }
    }
    return 0;
}

int LeftClick(int panel, int control, int position) {
    return core::DeliverClick(panel, control, EVENT_LEFT_CLICK, position);
}

int DoubleClick(int panel, int control) {
    return core::DeliverClick(panel, control, EVENT_LEFT_DOUBLE_CLICK, 0);
}

int RightClick(int panel, int control) {
    return core::DeliverClick(panel, control, EVENT_RIGHT_CLICK, 0);
}

int Commit(int panel, int control) { return core::DeliverCommit(panel, control); }

void TypeNotAscii() {
    FrontEnd *frontEnd = core::Rt().frontEnd;
    // Before a front end exists there is nothing to refuse the key, so the call does nothing.
    if (frontEnd != nullptr) {
        RefuseKey(*frontEnd, Refusal::NotAscii);
    }
}

// Goes straight to the input handler, past the script's queue, so the paste is handled before this
// returns.
void Paste(std::span<char> bytes) {
    InputEvent event;
    event.kind = InputKind::Paste;
    event.paste = bytes;
    core::HandleInput(event);
}

void QueueKey(int keyCode) { Queue(Key(keyCode)); }

void QueueText(std::string_view text) {
    for (char c : text) {
        Queue(Key(static_cast<unsigned char>(c)));
    }
}

void QueueLeftClick(int panel, int control, int position) {
    Queue(Click(InputKind::LeftClick, panel, control, position));
}

void QueueDoubleClick(int panel, int control) {
    Queue(Click(InputKind::DoubleClick, panel, control, 0));
}

// The event refers to the caller's bytes, so the buffer must stay alive until the script has taken
// this entry or ClearQueue has dropped it.
void QueuePaste(std::span<char> bytes) {
    InputEvent event;
    event.kind = InputKind::Paste;
    event.paste = bytes;
    Queue(event);
}

void QueueClose() { Queue(Click(InputKind::Close, 0, 0, 0)); }

void QueuePause(std::chrono::milliseconds length) {
    headless::Script &script = headless::TheScript();
    std::lock_guard guard(script.mutex);
    // The event is left at its defaults; the length is what makes this entry a wait.
    script.queue.push_back({InputEvent{}, length});
}

void ClearQueue() {
    headless::Script &script = headless::TheScript();
    std::lock_guard guard(script.mutex);
    script.queue.clear();
}

int QueuedInputCount() {
    headless::Script &script = headless::TheScript();
    std::lock_guard guard(script.mutex);
    return static_cast<int>(script.queue.size());
}

void UseFakeClock(bool fake) { core::fakeClock = fake; }

// The step is added to the current reading, so calls accumulate: two steps of 50 ms move the clock
// on by 100 ms.
void AdvanceClock(std::chrono::milliseconds by) { core::AdvanceFakeClockTo(Now() + by); }

std::chrono::milliseconds ClockTime() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Now().time_since_epoch());
}

// Returns a copy made under the mutex, so a test can walk it while further popups are recorded.
std::vector<PopupRecord> Popups() {
    headless::Script &script = headless::TheScript();
    std::lock_guard guard(script.mutex);
    return script.popups;
}

// The queue and the popup hook are kept; only what was recorded goes.
void ClearRecords() {
    headless::Script &script = headless::TheScript();
    std::lock_guard guard(script.mutex);
    script.popups.clear();
    script.beeps = 0;
}

void SetPopupHook(std::function<void(const PopupRecord &)> hook) {
    headless::Script &script = headless::TheScript();
    std::lock_guard guard(script.mutex);
    script.popupHook = std::move(hook);
}

int BeepCount() {
    headless::Script &script = headless::TheScript();
    std::lock_guard guard(script.mutex);
    return script.beeps;
}

// Asks twice: a one-byte buffer has room for the terminator alone, but the call still returns the
// full length. For "abc" that is 3, so the second call gets 4 bytes and the resize drops the
// terminator. A failure gives the same empty string as an empty control.
std::string Text(int panel, int control) {
    char probe[1];
    const int length = GetCtrlValBounded(panel, control, probe, sizeof probe);
    if (length < 0) {
        return "";
    }
    std::string text(static_cast<size_t>(length) + 1, '\0');
    GetCtrlValBounded(panel, control, text.data(), text.size());
    text.resize(static_cast<size_t>(length));
    return text;
}

int Caret(int panel, int control) {
    // Stays -1, which is no valid caret index, when the call writes nothing.
    int start = -1;
    GetCtrlAttribute(panel, control, ATTR_SELECTION_START, &start);
    return start;
}

int SelectionLength(int panel, int control) {
    int length = -1;
    GetCtrlAttribute(panel, control, ATTR_SELECTION_LENGTH, &length);
    return length;
}

std::string Hint(int panel, int control) {
    for (const PanelView &view : SnapshotPanels()) {
        for (const ControlView &cv : view.controls) {
            // Control ids are only unique within a panel, so both the handle and the id must
            // match.
            if (view.handle == panel && cv.id == control) {
                return cv.hint;
            }
        }
    }
    return "";
}

}  // namespace uirt::test
