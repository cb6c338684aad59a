// Result codes, their texts, and the one place where every failure is reported.
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "core.h"
#include "runtime_text.h"

namespace {

// The texts are translated when asked for, in the language of that moment.
struct ErrorText {
    int code;
    const char *text;
};

// Searched from the top by GetUILErrorString; a code without a row here gets its fallback text.
constexpr ErrorText kErrorTexts[] = {
    {UIE_NO_ERROR, uirt::MarkedText("no error")},
    {UIE_NOT_STARTED, uirt::MarkedText("the user-interface run time has not been started")},
    {UIE_NO_FRONTEND, uirt::MarkedText("no front end could be started")},
    {UIE_INVALID_PANEL, uirt::MarkedText("no panel with that handle")},
    {UIE_INVALID_CONTROL, uirt::MarkedText("no control with that id on the panel")},
    {UIE_INVALID_ATTRIBUTE, uirt::MarkedText("the attribute does not apply here")},
    {UIE_INVALID_VALUE, uirt::MarkedText("value out of range")},
    {UIE_WRONG_CONTROL_KIND,
     uirt::MarkedText("the operation does not apply to this kind of control")},
    {UIE_FILE_NOT_FOUND, uirt::MarkedText("the file cannot be found or read")},
    {UIE_BAD_RESOURCE, uirt::MarkedText("the panel resource is malformed")},
    {UIE_PANEL_NOT_IN_RESOURCE, uirt::MarkedText("the resource has no panel with that id")},
    {UIE_OUT_OF_MEMORY, uirt::MarkedText("out of memory")},
    {UIE_INVALID_LOCK, uirt::MarkedText("no thread lock with that handle")},
    {UIE_LOCK_NOT_HELD, uirt::MarkedText("the calling thread does not hold the lock")},
    {UIE_INVALID_TSV, uirt::MarkedText("no thread-safe variable with that handle")},
    {UIE_ENCODING, uirt::MarkedText("a text cannot be converted between encodings")},
    {UIE_TEXT_TOO_LONG, uirt::MarkedText("a text does not fit its destination")},
    {UIE_POPUP_OPEN, uirt::MarkedText("a popup is open already")},
    {UIE_INPUT_EXHAUSTED, uirt::MarkedText("the scripted input is used up")},
    {UIE_NOT_PINNED, uirt::MarkedText("the control is not pinned")},
    {UIE_INVALID_TIMER, uirt::MarkedText("no timer with that handle waits to fire")},
    {UIE_TIMER_RUNNING, uirt::MarkedText("the timer's own callback is running")},
    {UIE_NULL_POINTER, uirt::MarkedText("a required pointer argument is null")},
};

// Nonzero lets ReportError stop in a debugger. It starts at 1, so breaking is on until
// DisableBreakOnLibraryErrors is called.
std::atomic<int> breakOnLibraryErrors{1};

// Linux names the tracing process in the TracerPid line of this file, and 0 there means none. A
// file that cannot be opened, or that lacks the line, counts as no debugger.
bool ReadTracerPid() {
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return false;
    }
    char line[256];
    bool attached = false;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            // atoi skips the blank after the colon: "TracerPid:\t0" gives false,
            // "TracerPid:\t1234" true.
            attached = std::atoi(line + 10) != 0;
            break;
        }
    }
    std::fclose(status);
    return attached;
}

// Whether a debugger is attached, looked up at most once a second: a stream of failing
// calls (a fuzzer's, say) must not read /proc for each one.
bool DebuggerAttached() {
    static std::atomic<int64_t> checkedAt{INT64_MIN / 2};  // long ago, without overflow below
    static std::atomic<bool> attached{false};
    // The steady clock does not jump when the system time is set, so the age of the last look
    // stays meaningful.
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    // After a look at 5000 ms, a call at 5999 reuses the answer and one at 6000 reads again. A
    // debugger that attaches in between is noticed only then.
    if (now - checkedAt.load(std::memory_order_relaxed) >= 1000) {
        attached = ReadTracerPid();
        checkedAt = now;
    }
    return attached;
}

}  // namespace

namespace uirt::core {

// Joins the parts into one text in place of the old one. The old text is cleared first, so no part
// may view it. Running out of memory is recorded rather than thrown.
void ErrorText::Set(std::initializer_list<std::string_view> parts) noexcept {
    text_.clear();
    try {
        for (std::string_view part : parts) {
            text_.append(part);
        }
        outOfMemory_ = false;
    } catch (const std::bad_alloc &) {
        // Drops a half-joined text; CStr then gives the out-of-memory text until a later Set
        // succeeds.
        text_.clear();
        outOfMemory_ = true;
    }
}

const char *ErrorText::CStr() const noexcept {
    return outOfMemory_ ? GetUILErrorString(UIE_OUT_OF_MEMORY) : text_.c_str();
}

// Hands the code back unchanged, so that a caller can report and return in one statement. The
// tests run from cheap to dear: /proc is looked at only for a negative code with breaking enabled.
int ReportError(int code) {
    if (code < 0 && breakOnLibraryErrors.load(std::memory_order_relaxed) != 0 &&
        DebuggerAttached()) {
        // Untraced, SIGTRAP would by default end the process, hence the debugger test before it.
        std::raise(SIGTRAP);
    }
    return code;
}

}  // namespace uirt::core

const char *GetUILErrorString(int code) {
    for (const ErrorText &entry : kErrorTexts) {
        if (entry.code == code) {
            return uirt::RuntimeText(entry.text);
        }
    }
    return uirt::RuntimeText("unknown error");
}

int GetBreakOnLibraryErrors(void) { return breakOnLibraryErrors.load(); }
// Like its counterpart below, returns the previous setting, from which a caller can restore it.
int EnableBreakOnLibraryErrors(void) { return breakOnLibraryErrors.exchange(1); }
int DisableBreakOnLibraryErrors(void) { return breakOnLibraryErrors.exchange(0); }
