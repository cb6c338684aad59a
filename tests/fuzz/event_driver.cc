// The event-sequence driver; see event_driver.h.
//
// Index of this file
// [SECTION] Reading choices from the bytes
// [SECTION] Steps, and where a second actor's take place
// [SECTION] The driver
#include "event_driver.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver_threads.h"
#include "pwctrl.h"
#include "pwctrl_record.h"
#include "pwctrl_testing.h"
#include "testdriver.h"
#include "toolbox.h"
#include "toolbox_testing.h"
#include "userint.h"

namespace hardening {
namespace {

// ---------------------------------------------------------------------------
// [SECTION] Reading choices from the bytes
// ---------------------------------------------------------------------------

// Hands out the input one byte at a time, and zeros once it is used up.
class ByteReader {
  public:
    ByteReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t Word() {
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i)
            word = (word << 8) | Byte();
        return word;
    }

    // A number for an attribute: mostly small values around the lengths of the texts,
    // often the edges of the ranges, sometimes any int.
    int Number() {
        static constexpr int kEdges[] = {INT_MIN, -1000, -256, -2,  -1,  0,    1,
                                         2,       3,     42,   48,  49,  50,   127,
                                         128,     254,   255,  256, 257, 1000, INT_MAX};
        const uint8_t choice = Byte();
        if (choice < 128)
            return choice % 64 - 8;
        if (choice < 224)
            return kEdges[choice % std::size(kEdges)];
        return static_cast<int>(Word());
    }

    // A text: bytes of the input, or one byte repeated; up to 505 bytes, longer than
    // any password may be. Stops at a zero byte, as a C string does.
    std::string Text() {
        const uint8_t form = Byte();
        size_t length = Byte();
        if (length >= 250)
            length += Byte();
        std::string text;
        if (form & 1) {
            text.assign(length, static_cast<char>(Byte()));
        } else {
            for (size_t i = 0; i < length && !Empty(); ++i)
                text.push_back(static_cast<char>(Byte()));
        }
        return text.substr(0, text.find('\0'));
    }

    // A key code: typing, every virtual key, any character byte, the editing keys and
    // the Ctrl shortcuts, each with any mix of Shift, Ctrl and Alt, and now and then
    // any int at all.
    int Key() {
        static constexpr int kEditing[] = {
            VAL_BACKSPACE_VKEY, VAL_FWD_DELETE_VKEY, VAL_LEFT_ARROW_VKEY, VAL_RIGHT_ARROW_VKEY,
            VAL_HOME_VKEY,      VAL_END_VKEY,        VAL_TAB_VKEY,        VAL_ENTER_VKEY};
        const uint8_t kind = Byte();
        switch (kind % 8) {
        case 0:
        case 1: return 0x20 + Byte() % 95;
        case 2: return VAL_BACKSPACE_VKEY;
        case 3: return kEditing[Byte() % std::size(kEditing)];
        case 4: return kEditing[Byte() % std::size(kEditing)] | Modifiers(Byte());
        case 5: return (((Byte() % 26) + 1) << 8) | Modifiers(Byte());
        case 6:
            if (kind & 8)
                return ('A' + Byte() % 26) | VAL_CTRL_MODIFIER |
                       ((kind & 16) ? VAL_SHIFT_MODIFIER : 0);
            return Byte() | Modifiers(Byte());
        default: return static_cast<int>(Word());
        }
    }

  private:
    static int Modifiers(uint8_t bits) {
        return ((bits & 1) ? VAL_SHIFT_MODIFIER : 0) | ((bits & 2) ? VAL_CTRL_MODIFIER : 0) |
               ((bits & 4) ? VAL_ALT_MODIFIER : 0);
    }

    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// ---------------------------------------------------------------------------
// [SECTION] Steps, and where a second actor's take place
// ---------------------------------------------------------------------------

// One thing an actor does in a race, or a timer's callback does when it fires.
enum class StepKind : uint8_t {
    DiscardControl,
    DiscardPanel,
    Convert,
    Revert,
    ToggleAbove,  // chains one of the callbacks above, or unchains it when it is there
    CallCommit,   // calls the control's callbacks with EVENT_COMMIT, as CallCtrlCallback does
    Create,
    StartTimer,
    StopTimer,
    Quit,
    Count,
};

constexpr const char *kStepNames[] = {"discard control",
                                      "discard panel",
                                      "convert",
                                      "revert",
                                      "chain or unchain above",
                                      "call with a commit",
                                      "create password control",
                                      "start timer",
                                      "stop timer",
                                      "quit the loop"};
static_assert(std::size(kStepNames) == static_cast<size_t>(StepKind::Count));

// The steps of a race. Typing stays out: a conversion on one thread while the other types
// may leave the field a mask off until its next redraw, which the password control allows.
constexpr StepKind kRaceSteps[] = {StepKind::DiscardControl, StepKind::DiscardControl,
                                   StepKind::DiscardPanel,   StepKind::Convert,
                                   StepKind::Convert,        StepKind::Revert,
                                   StepKind::ToggleAbove,    StepKind::ToggleAbove,
                                   StepKind::CallCommit,     StepKind::Create};
// What a timer's callback does, on the loop's thread.
constexpr StepKind kTimerSteps[] = {
    StepKind::DiscardControl, StepKind::DiscardPanel, StepKind::Convert, StepKind::Revert,
    StepKind::ToggleAbove,    StepKind::CallCommit,   StepKind::Create,  StepKind::StartTimer,
    StepKind::StopTimer,      StepKind::StopTimer,    StepKind::Quit};
// What the second actor does while the loop runs and types: timers mostly, and no conversion
// or call (whose commit may set a password), for the same reason as above.
constexpr StepKind kBesideLoopSteps[] = {
    StepKind::StartTimer,     StepKind::StartTimer,   StepKind::StopTimer, StepKind::StopTimer,
    StepKind::DiscardControl, StepKind::DiscardPanel, StepKind::Revert,    StepKind::ToggleAbove};

// A callback that an application chains above a control's other callbacks (and so, once
// the control is converted, below or above its password control): on one event it reverts
// the control, or unchains the other such link, or its own.
enum class AboveAction : uint8_t {
    Nothing,
    RevertControl,
    UnchainOther,
    UnchainItself,
    Count,
};

constexpr const char *kAboveNames[] = {"Above A", "Above B"};

struct AboveLink {
    int which = 0;  // index into kAboveNames
    int event = 0;
    AboveAction action = AboveAction::Nothing;
};

struct TimerTask;

struct Step {
    StepKind kind = StepKind::Quit;
    int panel = 0;
    int control = 0;
    AboveLink above;            // ToggleAbove: the link to chain
    TimerTask *task = nullptr;  // StartTimer, StopTimer: whose timer
};

// A timer that a step starts (once at most) and whose callback runs a step of its own.
// Afterwards it has fired once or been stopped before it fired, never both.
struct TimerTask {
    Step step;
    int delay = 0;  // milliseconds
    std::atomic<bool> claimed{false};
    std::atomic<int> handle{0};
    std::atomic<int> fired{0};
    std::atomic<bool> running{false};
    std::atomic<int> stopped{0};  // StopTimer calls that returned 0 for it
};

// Where a second actor's step takes place when both actors share the driver's one thread.
enum class Point : uint8_t {
    Now,           // as soon as the steps planned before it have run
    After,         // once the first actor's operation has returned
    InDiscard,     // in a control's own callback, during EVENT_DISCARD
    InKey,         // in a control's own callback, during EVENT_KEYPRESS
    InCommit,      // in a control's own callback, during EVENT_COMMIT
    InConversion,  // in a conversion, its record attached and locked (the conversion hook)
    InAbove,       // in a callback chained above, during any event
    InTimer,       // in a timer's callback, before its own step
    Count,
};

// One step of the second actor. On a thread of its own it runs in its turn, after a pause;
// inline it waits for its point, letting `skip` of them pass first, and whatever has not
// run by the end of the first actor's operation runs then.
struct Planned {
    std::function<void()> work;
    Point point = Point::Now;
    int skip = 0;
    int pauseMicroseconds = 0;
};

// ---------------------------------------------------------------------------
// [SECTION] The driver
// ---------------------------------------------------------------------------

constexpr size_t kPanelSlots = 2;
constexpr size_t kMostControls = 16;
// The other thread answers slowly on a busy machine: often enough to tell which
// operation left a lock held, seldom enough to keep the driver fast.
constexpr long kProbeEvery = 256;
constexpr char kSentinel = static_cast<char>(0xA5);
constexpr size_t kTimerTasks = 4;
// The bound on a loop with timers on two threads, which the second actor ends once it is
// done; reached, it tells that the loop slept through the second actor's wake-up.
constexpr int kLoopBoundMilliseconds = 20000;
constexpr int kQuitByStep = 77;
constexpr int kQuitBySecondActor = 78;
constexpr int kQuitByBound = 79;

// True when every byte of [begin, end) still holds the sentinel.
bool Untouched(const char *begin, const char *end) {
    static const std::array<char, 512> sentinels = [] {
        std::array<char, 512> filled;
        filled.fill(kSentinel);
        return filled;
    }();
    return end - begin <= static_cast<ptrdiff_t>(sentinels.size()) &&
           std::memcmp(begin, sentinels.data(), static_cast<size_t>(end - begin)) == 0;
}

// What a step meets when the other actor got there first: its control or panel gone or
// being discarded.
bool Gone(int result) { return result == UIE_INVALID_PANEL || result == UIE_INVALID_CONTROL; }

// ... or no password control there (any more, or already), or its record being removed.
bool Refused(int result) {
    return Gone(result) || result == PWCTRL_ERR_NOT_PASSWORD_CTRL ||
           result == PWCTRL_ERR_RECORD_INVALID;
}

// An action that a control's own callback performs on the next commit it receives.
enum class Action : uint8_t {
    None,
    SetValue,
    SetMaxLength,
    SetMask,
    Revert,
    Convert,
    DiscardCtrl,
    DiscardPanel,
    MoveCaret,
    Count,
};

struct ArmedAction {
    Action action = Action::None;
    int panel = 0;
    int control = 0;
    int number = 0;
    std::string text;
};

struct PanelSlot {
    int handle = 0;             // 0: no panel in this slot now
    std::vector<int> controls;  // every control made on the panel, gone ones included
};

struct TraceEntry {
    const char *actor = "";
    const char *what = "";
    int panel = 0;
    int control = 0;
    long long value = 0;
};

// The actor whose operations the calling thread notes: the second one while it runs a step.
thread_local const char *actorOfThread = "";
// The timer task whose callback the calling thread runs now, if any.
thread_local TimerTask *runningTask = nullptr;
// How many of the driver's callbacks (or conversions, past the hook) the calling thread is
// inside of: there a discard may be deferred, elsewhere it is carried out before it returns.
thread_local int callbacksOnThread = 0;

struct InsideCallback {
    InsideCallback() { ++callbacksOnThread; }
    ~InsideCallback() { --callbacksOnThread; }
    InsideCallback(const InsideCallback &) = delete;
    InsideCallback &operator=(const InsideCallback &) = delete;
};

class Driver;
Driver &TheDriver();

class Driver {
  public:
    void Start() {
        DisableBreakOnLibraryErrors();  // failing calls are expected here by the thousand
        uirt::test::StartHeadless();
        probe_ = new LockProbe();  // lives as long as the process
        PasswordCtrlTesting_SetConversionHook(ConversionHook);
        probe_->Run({});  // the registry list exists from here on
        baselineBlocks_ = ToolboxTesting_LiveBlocks();
    }

    SequenceResult Run(const uint8_t *data, size_t size, long maxOperations,
                       Interleaving interleaving) {
        ByteReader in(data, size);
        SequenceResult result;

        interleaving_ = interleaving;
        // Inline, a wait for a timer takes no time, so that an input replays alike; on two
        // threads the loop truly waits, for the other thread's wake-up among others.
        uirt::test::UseFakeClock(interleaving == Interleaving::InInput);
        {
            std::lock_guard lock(shared_);
            failure_.clear();
            trace_.clear();
            armed_ = {};
            swallowing_.clear();
        }
        uirt::test::ClearRecords();
        while (!in.Empty() && result.operations < maxOperations && !Failed()) {
            Operate(in);
            ++result.operations;
            MergeMadeControls();
            if (!Failed())
                CheckAskedDiscards();
            if (!Failed())
                Check();
            if (!Failed() && result.operations % kProbeEvery == 0)
                Probe();
        }
        for (PanelSlot &slot : panels_) {
            if (slot.handle != 0)
                DiscardPanel(slot.handle);
            slot = {};
        }
        {
            std::lock_guard lock(shared_);
            aboveLinks_.clear();
            made_.clear();
            asked_.clear();
        }
        if (!Failed())
            CheckNothingLeft();
        if (!Failed())
            Probe();
        std::lock_guard lock(shared_);
        result.failure = failure_.empty() ? std::string() : failure_ + "\n" + Trace();
        return result;
    }

    // ---------------------------------------------------------------------------
    // [SECTION] Called by the controls' own callbacks, the callbacks above and the timers
    // ---------------------------------------------------------------------------

    int OwnCallback(int panel, int control, int event) {
        const InsideCallback inside;
        switch (event) {
        case EVENT_KEYPRESS: ReachPoint(Point::InKey); return Swallowing(panel, control) ? 1 : 0;
        case EVENT_COMMIT:
            ReachPoint(Point::InCommit);
            RunArmedAction();
            return 0;
        case EVENT_DISCARD:
            CheckReadDuringDiscard(panel, control);
            ReachPoint(Point::InDiscard);
            return 0;
        default: return 0;
        }
    }

    // A fired timer: counts itself, lets a step planned inside a timer run, then runs its own.
    void TimerFired(TimerTask &task) {
        const InsideCallback inside;
        if (task.running.exchange(true))
            Fail("a timer's callback ran while it was running already");
        if (task.fired.fetch_add(1) != 0)
            Fail("a timer fired twice");
        TimerTask *outer = runningTask;
        runningTask = &task;
        ReachPoint(Point::InTimer);
        RunStep(task.step);
        runningTask = outer;
        task.running.store(false);
    }

    // Runs the second actor's next step when it waits for this point (inline only; on two
    // threads it lets the other thread in where a window is widest).
    void ReachPoint(Point point) {
        if (interleaving_ == Interleaving::OnThreads) {
            if (point == Point::InConversion || point == Point::InDiscard)
                std::this_thread::yield();
            return;
        }
        if (runningPlanned_ || planned_.empty() || planned_.front().point != point)
            return;
        if (planned_.front().skip > 0) {
            --planned_.front().skip;
            return;
        }
        RunPlannedFront();
        RunPlannedNow();
    }

  private:
    // ---------------------------------------------------------------------------
    // [SECTION] Failures and the trace of the last operations
    // ---------------------------------------------------------------------------

    void Fail(const std::string &what) {
        std::lock_guard lock(shared_);
        if (failure_.empty())
            failure_ = what;
    }

    bool Failed() {
        std::lock_guard lock(shared_);
        return !failure_.empty();
    }

    void Note(const char *what, int panel = 0, int control = 0, long long value = 0) {
        std::lock_guard lock(shared_);
        trace_.push_back({actorOfThread, what, panel, control, value});
        if (trace_.size() > 32)
            trace_.erase(trace_.begin());
    }

    // The caller holds shared_.
    std::string Trace() const {
        std::ostringstream text;
        text << "last operations (panel, control, value):";
        for (const TraceEntry &entry : trace_)
            text << "\n  " << entry.actor << entry.what << " " << entry.panel << " "
                 << entry.control << " " << entry.value;
        return text.str();
    }

    // ---------------------------------------------------------------------------
    // [SECTION] What the callbacks share with the driver, on any thread
    // ---------------------------------------------------------------------------

    bool Swallowing(int panel, int control) {
        std::lock_guard lock(shared_);
        return swallowing_.count({panel, control}) != 0;
    }

    // A control's own callback that swallowed keys would keep the masks from the field of
    // a password control it became.
    void StopSwallowing(int panel, int control) {
        std::lock_guard lock(shared_);
        swallowing_.erase({panel, control});
    }

    // A link's data stays put while the link may still be called, so each chaining gets one
    // of its own; all go at the end of a sequence, after the panels.
    AboveLink *KeepAboveLink(const AboveLink &link) {
        std::lock_guard lock(shared_);
        return &aboveLinks_.emplace_back(link);
    }

    // A discard that returned 0: once the operation that asked for it is over (deferred ones
    // included), its control or panel (control 0) is gone.
    void AskedDiscard(int panel, int control) {
        std::lock_guard lock(shared_);
        asked_.push_back({panel, control});
    }

    // A control made by a step, which the driver's own thread adds to its panel's list.
    void MadeControl(int panel, int control) {
        std::lock_guard lock(shared_);
        made_.push_back({panel, control});
    }

    void MergeMadeControls() {
        std::vector<std::pair<int, int>> made;
        {
            std::lock_guard lock(shared_);
            made.swap(made_);
        }
        for (const auto &[panel, control] : made) {
            for (PanelSlot &slot : panels_) {
                if (slot.handle == panel)
                    slot.controls.push_back(control);
            }
        }
    }

    // ---------------------------------------------------------------------------
    // [SECTION] What exists
    // ---------------------------------------------------------------------------

    static bool PanelExists(int panel) {
        int visible = 0;
        return panel > 0 && GetPanelAttribute(panel, ATTR_PANEL_VISIBLE, &visible) >= 0;
    }

    static int StyleOf(int panel, int control) {
        int style = 0;
        return GetCtrlAttribute(panel, control, ATTR_CTRL_STYLE, &style) < 0 ? 0 : style;
    }

    static bool DiscardBegun(int panel, int control) {
        int begun = 0;
        return GetCtrlAttribute(panel, control, ATTR_DISCARD_BEGUN, &begun) >= 0 && begun != 0;
    }

    // Whether a panel's discard is under way, as its first control tells (true for a panel
    // with none left: nothing tells).
    static bool PanelDiscardBegun(int panel) {
        int first = 0;
        return GetPanelAttribute(panel, ATTR_PANEL_FIRST_CTRL, &first) < 0 || first == 0 ||
               DiscardBegun(panel, first);
    }

    static PasswordCtrlData *RecordOf(int panel, int control) {
        void *data = nullptr;
        if (GetChainedCallbackData(panel, control, PWCTRL_CHAIN_NAME, &data) < 0)
            return nullptr;
        return static_cast<PasswordCtrlData *>(data);
    }

    // Operations mostly stay on the panel and the control of the one before, so that
    // sequences on one field (select all, then type) come often.
    PanelSlot &SlotOf(ByteReader &in) {
        const uint8_t choice = in.Byte();
        if (choice >= 224)
            currentSlot_ = choice % kPanelSlots;
        PanelSlot &slot = panels_[currentSlot_];
        if (slot.handle != 0 && !PanelExists(slot.handle))
            slot = {};  // discarded from inside a callback
        if (slot.handle == 0)
            MakePanel(slot);
        return slot;
    }

    int ControlOf(ByteReader &in, const PanelSlot &slot) {
        const uint8_t choice = in.Byte();
        if (choice >= 192 || currentControl_ >= slot.controls.size())
            currentControl_ = choice % std::max<size_t>(slot.controls.size(), 1);
        return slot.controls.empty() ? 1 : slot.controls[currentControl_];
    }

    // A control of a panel, chosen afresh (for the target of an action).
    static int AnyControlOf(ByteReader &in, const PanelSlot &slot) {
        return slot.controls.empty() ? 1 : slot.controls[in.Byte() % slot.controls.size()];
    }

    // ---------------------------------------------------------------------------
    // [SECTION] Making panels and controls
    // ---------------------------------------------------------------------------

    static int OwnCallbackEntry(int panel, int control, int event, void *data, intptr_t, intptr_t) {
        return static_cast<Driver *>(data)->OwnCallback(panel, control, event);
    }

    int MakeControl(PanelSlot &slot, int style, const char *label, const char *value) {
        const int top = static_cast<int>(slot.controls.size()) * 30;
        const int control = NewCtrl(slot.handle, style, label, top, 10);
        if (control < 0) {
            Fail("NewCtrl failed: " + std::to_string(control));
            return control;
        }
        slot.controls.push_back(control);
        InstallCtrlCallback(slot.handle, control, OwnCallbackEntry, this);
        if (value != nullptr)
            SetCtrlVal(slot.handle, control, value);
        return control;
    }

    // A panel with two plain fields, a converted field and a created password field,
    // a button and a label.
    void MakePanel(PanelSlot &slot) {
        slot = {};
        slot.handle = NewPanel(0, "driven", 0, 0, 600, 400);
        Note("new panel", slot.handle);
        if (slot.handle < 0) {
            Fail("NewPanel failed: " + std::to_string(slot.handle));
            slot.handle = 0;
            return;
        }
        DisplayPanel(slot.handle);
        MakeControl(slot, CTRL_STRING, "plain", "");
        MakeControl(slot, CTRL_STRING, "plain with text", "plain text");
        const int converted = MakeControl(slot, CTRL_STRING, "converted", "abc");
        if (PasswordCtrl_ConvertFromString(slot.handle, converted) != converted)
            Fail("converting a new field failed");
        const int created = PasswordCtrl_Create(slot.handle, "created", 400, 10);
        if (created < 0)
            Fail("PasswordCtrl_Create failed: " + std::to_string(created));
        else
            slot.controls.push_back(created);
        MakeControl(slot, CTRL_COMMAND_BUTTON, "button", nullptr);
        MakeControl(slot, CTRL_TEXT_MSG, "label", nullptr);
    }

    // ---------------------------------------------------------------------------
    // [SECTION] The operations
    // ---------------------------------------------------------------------------

    void Operate(ByteReader &in) {
        PanelSlot &slot = SlotOf(in);
        if (slot.handle == 0)
            return;
        const int panel = slot.handle;
        const uint8_t operation = in.Byte();
        const int control = ControlOf(in, slot);

        // Keys and clicks most often; discards seldom, so that panels live long.
        switch (operation % 32) {
        case 7: LoopWithTimers(in, slot, control); break;
        case 8: RemoveBesideKeys(in, panel, control); break;
        case 9: ChainAbove(in, panel, control); break;
        case 10: {
            const int count = 1 + in.Byte() % 16;
            Note("typing", panel, control, count);
            for (int i = 0; i < count; ++i)
                uirt::test::PressKey(panel, control, 0x20 + in.Byte() % 95);
            break;
        }
        case 11: {
            const int position = in.Number();
            Note("left click", panel, control, position);
            uirt::test::LeftClick(panel, control, position);
            break;
        }
        case 12:
            Note("double click", panel, control);
            uirt::test::DoubleClick(panel, control);
            break;
        case 13:
            // A password control ignores double clicks: code is how its text gets selected.
            Note("select all by code", panel, control);
            SetCtrlAttribute(panel, control, ATTR_SELECTION_START, 0);
            SetCtrlAttribute(panel, control, ATTR_SELECTION_LENGTH, INT_MAX);
            break;
        case 14:
            Note("right click", panel, control);
            uirt::test::RightClick(panel, control);
            break;
        case 15: {
            const int start = in.Number();
            Note("caret by code", panel, control, start);
            SetCtrlAttribute(panel, control, ATTR_SELECTION_START, start);
            break;
        }
        case 16: {
            const int length = in.Number();
            Note("selection length by code", panel, control, length);
            SetCtrlAttribute(panel, control, ATTR_SELECTION_LENGTH, length);
            break;
        }
        case 17: {
            const int most = in.Number();
            Note("maximum length", panel, control, most);
            SetMaxLength(panel, control, most);
            break;
        }
        case 18: {
            const int mask = in.Number();
            Note("mask character", panel, control, mask);
            PasswordCtrl_SetAttribute(panel, control, PWCTRL_ATTR_MASK_CHARACTER, mask);
            break;
        }
        case 19: SetValue(in, panel, control); break;
        case 20: UnknownAttribute(in, panel, control); break;
        case 21:
            Note("convert", panel, control);
            Convert(panel, control);
            break;
        case 22:
            Note("revert", panel, control);
            Revert(panel, control);
            break;
        case 23: Create(in, slot); break;
        case 24:
            Note("discard control", panel, control);
            DiscardControl(panel, control);
            break;
        case 25:
            if (in.Byte() & 1) {
                Note("discard panel", panel);
                DiscardWholePanel(slot);
            }
            break;
        case 26: Arm(in); break;
        case 27:
            Note("commit", panel, control);
            uirt::test::Commit(panel, control);
            break;
        case 28: FailAllocation(in, slot, control); break;
        case 29: PlainOnly(in, panel, control); break;
        case 30:
            Note("focus", panel, control);
            SetActivePanel(panel);
            SetActiveCtrl(panel, control);
            break;
        case 31: Race(in, slot, control); break;
        default: {
            const int key = in.Key();
            Note("key", panel, control, key);
            uirt::test::PressKey(panel, control, key);
            break;
        }
        }
    }

    static int AboveCallback(int panel, int control, int event, void *data, intptr_t, intptr_t) {
        const AboveLink *link = static_cast<const AboveLink *>(data);
        const InsideCallback inside;
        TheDriver().ReachPoint(Point::InAbove);
        if (event != link->event)
            return 0;
        switch (link->action) {
        case AboveAction::RevertControl: PasswordCtrl_RevertToString(panel, control); break;
        case AboveAction::UnchainOther:
            UnchainCtrlCallback(panel, control, kAboveNames[1 - link->which]);
            break;
        case AboveAction::UnchainItself:
            UnchainCtrlCallback(panel, control, kAboveNames[link->which]);
            break;
        default: break;
        }
        return 0;
    }

    static bool HasAboveLink(int panel, int control) {
        for (const char *name : kAboveNames) {
            void *data = nullptr;
            if (GetChainedCallbackData(panel, control, name, &data) >= 0)
                return true;
        }
        return false;
    }

    static AboveLink ReadAboveLink(ByteReader &in) {
        static constexpr int kEvents[] = {EVENT_KEYPRESS, EVENT_COMMIT, EVENT_DISCARD,
                                          EVENT_VAL_CHANGED};
        AboveLink link;
        link.which = in.Byte() & 1;
        link.event = kEvents[in.Byte() % std::size(kEvents)];
        link.action = static_cast<AboveAction>(in.Byte() % static_cast<int>(AboveAction::Count));
        return link;
    }

    // Chains (or, when there, unchains) one of two callbacks above the control.
    void ChainAbove(ByteReader &in, int panel, int control) {
        const AboveLink link = ReadAboveLink(in);
        const char *name = kAboveNames[link.which];
        void *data = nullptr;
        if (GetChainedCallbackData(panel, control, name, &data) >= 0) {
            Note("unchain above", panel, control, link.which);
            if (UnchainCtrlCallback(panel, control, name) != 1)
                Fail(std::string("unchaining ") + name + " failed");
            return;
        }
        Note("chain above", panel, control,
             link.which * 100 + link.event * 10 + static_cast<int>(link.action));
        const int result =
            ChainCtrlCallback(panel, control, AboveCallback, KeepAboveLink(link), name);
        if (StyleOf(panel, control) != 0 && result != 0)
            Fail(std::string("chaining ") + name + " gave " + std::to_string(result));
    }

    // A revert or a discard by the second actor while the first types into the control: on
    // two threads at once, inline before the keys or inside the own callback of one of them.
    void RemoveBesideKeys(ByteReader &in, int panel, int control) {
        const bool discard = (in.Byte() & 3) == 0;
        const int keys = 1 + in.Byte() % 8;
        const uint8_t when = in.Byte();
        const bool wasPassword = RecordOf(panel, control) != nullptr;
        const bool existed = StyleOf(panel, control) != 0;
        // A callback chained above may revert the control while a key arrives, first.
        const bool contested = HasAboveLink(panel, control);
        Note(discard ? "discard beside keys" : "revert beside keys", panel, control, keys);
        int result = 0;
        Planned removal;
        removal.work = [&] {
            result = RunStep({discard ? StepKind::DiscardControl : StepKind::Revert,
                              panel,
                              control,
                              {},
                              nullptr});
        };
        removal.point = (when & 1) ? Point::InKey : Point::Now;
        removal.skip = (when >> 1) % keys;
        Interleave({std::move(removal)}, [&] {
            for (int i = 0; i < keys; ++i)
                uirt::test::PressKey(panel, control, 'a' + i);
        });
        if (discard && existed && (result != 0 || StyleOf(panel, control) != 0))
            Fail("discarding a control beside keys gave " + std::to_string(result) +
                 " and left it in place");
        const bool refusedAsRemoved =
            result == PWCTRL_ERR_RECORD_INVALID || result == PWCTRL_ERR_NOT_PASSWORD_CTRL;
        if (!discard && wasPassword &&
            ((result != control && !(contested && refusedAsRemoved)) ||
             RecordOf(panel, control) != nullptr))
            Fail("reverting a password control beside keys gave " + std::to_string(result));
        if (!discard && !wasPassword && result >= 0)
            Fail("reverting a plain control beside keys gave " + std::to_string(result));
    }

    // Two actors on (mostly) the same control, each discarding, converting, reverting,
    // chaining, calling or creating: the second on a thread of its own at the same time, or
    // inline at a point of the first's operation that the input chooses.
    void Race(ByteReader &in, PanelSlot &slot, int control) {
        const Step first = ReadStep(in, slot, control, kRaceSteps, {});
        const Step second = ReadStep(in, slot, control, kRaceSteps, {});
        Planned planned = ReadPlan(in);
        Note("race", slot.handle, control,
             static_cast<int>(first.kind) * 100 + static_cast<int>(second.kind) * 10 +
                 static_cast<int>(planned.point));
        // On two threads the steps start together: no pause.
        planned.pauseMicroseconds = 0;
        planned.work = [this, second] { RunStep(second); };
        Interleave({std::move(planned)}, [&] { RunStep(first); });
    }

    // The event loop runs on the driver's thread with timers, each of which runs a step when
    // it fires, and a few inputs of the script, while the second actor starts and stops those
    // timers (a timer starts once at most), discards, reverts and chains. On two threads a
    // bound keeps the loop running until the second actor ends it; inline the loop ends once
    // the script and the timers are used up.
    void LoopWithTimers(ByteReader &in, PanelSlot &slot, int control) {
        std::array<TimerTask, kTimerTasks> tasks;
        for (TimerTask &task : tasks) {
            task.delay = in.Byte() % 3;
            task.step = ReadStep(in, slot, control, kTimerSteps, tasks);
        }
        const size_t startedFirst = in.Byte() % (kTimerTasks + 1);
        const int inputs = in.Byte() % 8;
        const int actions = in.Byte() % 6;
        std::vector<Planned> second;
        for (int i = 0; i < actions; ++i) {
            const Step step = ReadStep(in, slot, control, kBesideLoopSteps, tasks);
            Planned planned = ReadPlan(in);
            planned.work = [this, step] { RunStep(step); };
            second.push_back(std::move(planned));
        }
        Note("loop with timers", slot.handle, control,
             static_cast<long long>(startedFirst * 100 + inputs * 10 + actions));

        uirt::test::ClearQueue();
        SetActivePanel(slot.handle);
        SetActiveCtrl(slot.handle, control);
        for (int i = 0; i < inputs; ++i) {
            const uint8_t kind = in.Byte();
            if (kind % 4 == 0)
                uirt::test::QueuePause(std::chrono::milliseconds(1));
            else if (kind % 4 == 1)
                uirt::test::QueueLeftClick(slot.handle, AnyControlOf(in, slot), in.Number());
            else
                uirt::test::QueueKey(in.Key());
        }
        for (size_t i = 0; i < startedFirst; ++i)
            RunStep({StepKind::StartTimer, 0, 0, {}, &tasks[i]});

        std::atomic<bool> boundReached{false};
        std::atomic<int> quitTimer{0};
        int bound = 0;
        if (interleaving_ == Interleaving::OnThreads) {
            bound = StartTimer(kLoopBoundMilliseconds, QuitAtBound, &boundReached);
            Planned quit;
            quit.work = [&quitTimer] {
                quitTimer.store(StartTimer(0, QuitWith,
                                           reinterpret_cast<void *>(intptr_t{kQuitBySecondActor})));
            };
            second.push_back(std::move(quit));
        }
        int result = 0;
        Interleave(std::move(second), [&result] { result = RunUserInterface(); });
        uirt::test::ClearQueue();
        if (bound > 0)
            StopTimer(bound);
        if (quitTimer.load() > 0)
            StopTimer(quitTimer.load());
        if (boundReached.load())
            Fail("the loop slept through the second thread's wake-up");
        if (result != UIE_INPUT_EXHAUSTED && result != kQuitByStep && result != kQuitBySecondActor)
            Fail("the loop with timers ended with " + std::to_string(result));
        CheckTimers(tasks);
    }

    static void QuitWith(void *value) {
        QuitUserInterface(static_cast<int>(reinterpret_cast<intptr_t>(value)));
    }

    static void QuitAtBound(void *reached) {
        static_cast<std::atomic<bool> *>(reached)->store(true);
        QuitUserInterface(kQuitByBound);
    }

    // Once the loop is over, every timer left is stopped: then each that started has fired
    // once or was stopped before it fired, never both.
    void CheckTimers(std::array<TimerTask, kTimerTasks> &tasks) {
        for (TimerTask &task : tasks) {
            const int handle = task.handle.load();
            if (handle != 0) {
                const int stopped = StopTimer(handle);
                if (stopped == 0)
                    task.stopped.fetch_add(1);
                else if (stopped != UIE_INVALID_TIMER)
                    Fail("stopping a timer after the loop gave " + std::to_string(stopped));
            }
            const int fired = task.fired.load();
            const int stopped = task.stopped.load();
            if (handle != 0 && fired + stopped != 1)
                Fail("a timer fired " + std::to_string(fired) + " times and was stopped " +
                     std::to_string(stopped) + " times");
        }
    }

    // ---------------------------------------------------------------------------
    // [SECTION] Steps and their interleaving
    // ---------------------------------------------------------------------------

    // A step of one of the kinds given, on the control given or, as the input chooses,
    // another one of its panel or one of the other panel; a timer step names one of tasks.
    Step ReadStep(ByteReader &in, PanelSlot &slot, int control, std::span<const StepKind> kinds,
                  std::span<TimerTask> tasks) {
        Step step;
        step.kind = kinds[in.Byte() % kinds.size()];
        step.panel = slot.handle;
        step.control = control;
        const uint8_t target = in.Byte();
        if (target >= 224) {
            PanelSlot &other =
                panels_[(static_cast<size_t>(&slot - panels_.data()) + 1) % kPanelSlots];
            if (other.handle == 0 || !PanelExists(other.handle))
                MakePanel(other);
            step.panel = other.handle;
            step.control = AnyControlOf(in, other);
        } else if (target >= 160) {
            step.control = AnyControlOf(in, slot);
        }
        if (step.kind == StepKind::ToggleAbove)
            step.above = ReadAboveLink(in);
        if ((step.kind == StepKind::StartTimer || step.kind == StepKind::StopTimer) &&
            !tasks.empty())
            step.task = &tasks[in.Byte() % tasks.size()];
        return step;
    }

    // Where (inline) or after what pause (on two threads) a second actor's step runs.
    static Planned ReadPlan(ByteReader &in) {
        const uint8_t choice = in.Byte();
        Planned planned;
        planned.point = static_cast<Point>(choice % static_cast<int>(Point::Count));
        planned.skip = (choice >> 4) % 3;
        planned.pauseMicroseconds = (choice >> 6) * 100;
        return planned;
    }

    // The first actor's operation with the second actor's steps: on two threads, each on its
    // own at the same time; inline, each of the second's at its point.
    void Interleave(std::vector<Planned> second, const std::function<void()> &first) {
        if (interleaving_ == Interleaving::OnThreads) {
            // Made at the first threaded run, so that the fuzzer runs on one thread.
            if (second_ == nullptr)
                second_ = new SecondThread();  // lives as long as the process
            second_->Start([&second] {
                actorOfThread = "second thread: ";
                for (const Planned &planned : second) {
                    if (planned.pauseMicroseconds > 0)
                        std::this_thread::sleep_for(
                            std::chrono::microseconds(planned.pauseMicroseconds));
                    planned.work();
                }
                actorOfThread = "";
            });
            first();
            second_->Finish();
            return;
        }
        planned_.assign(std::make_move_iterator(second.begin()),
                        std::make_move_iterator(second.end()));
        RunPlannedNow();
        first();
        while (!planned_.empty())
            RunPlannedFront();
    }

    void RunPlannedFront() {
        Planned planned = std::move(planned_.front());
        planned_.pop_front();
        runningPlanned_ = true;
        actorOfThread = "second actor: ";
        planned.work();
        actorOfThread = "";
        runningPlanned_ = false;
    }

    void RunPlannedNow() {
        while (!runningPlanned_ && !planned_.empty() && planned_.front().point == Point::Now)
            RunPlannedFront();
    }

    static void ConversionHook(int, int) {
        const InsideCallback inside;
        TheDriver().ReachPoint(Point::InConversion);
    }

    static void TimerEntry(void *task) { TheDriver().TimerFired(*static_cast<TimerTask *>(task)); }

    // Runs one step on the calling thread. What it meets depends on the other actor, so
    // only the results that no order of the two could give are failures; what must hold
    // whatever the order is checked after the operation.
    int RunStep(const Step &step) {
        const int panel = step.panel;
        const int control = step.control;
        int result = 0;
        Note(kStepNames[static_cast<int>(step.kind)], panel, control);
        switch (step.kind) {
        case StepKind::DiscardControl:
            result = DiscardCtrl(panel, control);
            if (result == 0) {
                AskedDiscard(panel, control);
                // Read in this order: a discard under way stays so until the control is gone.
                if (callbacksOnThread == 0 && !DiscardBegun(panel, control) &&
                    StyleOf(panel, control) != 0)
                    Fail("a discard asked for outside every callback returned with its control "
                         "in place, and no discard of it under way");
            } else if (!Gone(result)) {
                Fail("discarding a control gave " + std::to_string(result));
            }
            break;
        case StepKind::DiscardPanel:
            result = DiscardPanel(panel);
            if (result == 0) {
                AskedDiscard(panel, 0);
                if (callbacksOnThread == 0 && !PanelDiscardBegun(panel) && PanelExists(panel))
                    Fail("a discard asked for outside every callback returned with its panel "
                         "in place, and no discard of it under way");
            } else if (result != UIE_INVALID_PANEL) {
                Fail("discarding a panel gave " + std::to_string(result));
            }
            break;
        case StepKind::Convert: {
            const int style = StyleOf(panel, control);
            if (style != CTRL_STRING && style != 0)
                break;
            StopSwallowing(panel, control);
            result = PasswordCtrl_ConvertFromString(panel, control);
            if (result != control && !Refused(result))
                Fail("converting a control gave " + std::to_string(result));
            break;
        }
        case StepKind::Revert:
            result = PasswordCtrl_RevertToString(panel, control);
            if (result != control && !Refused(result))
                Fail("reverting a control gave " + std::to_string(result));
            break;
        case StepKind::ToggleAbove: result = ToggleAbove(step); break;
        case StepKind::CallCommit: {
            int returned = 0;
            result = CallCtrlCallback(panel, control, EVENT_COMMIT, 0, 0, &returned);
            if (result != 0 && result != 1 && !Gone(result))
                Fail("calling a control's callbacks gave " + std::to_string(result));
            break;
        }
        case StepKind::Create: result = CreateBy(panel); break;
        case StepKind::StartTimer: result = StartTask(step.task); break;
        case StepKind::StopTimer: result = StopTask(step.task); break;
        case StepKind::Quit: result = QuitUserInterface(kQuitByStep); break;
        default: break;
        }
        return result;
    }

    int ToggleAbove(const Step &step) {
        const char *name = kAboveNames[step.above.which];
        void *data = nullptr;
        if (GetChainedCallbackData(step.panel, step.control, name, &data) >= 0) {
            const int result = UnchainCtrlCallback(step.panel, step.control, name);
            if (result != 1 && result != 0 && !Gone(result))
                Fail(std::string("unchaining ") + name + " gave " + std::to_string(result));
            return result;
        }
        const int result = ChainCtrlCallback(step.panel, step.control, AboveCallback,
                                             KeepAboveLink(step.above), name);
        if (result != 0 && result != CHAIN_ERR_NAME && !Gone(result))
            Fail(std::string("chaining ") + name + " gave " + std::to_string(result));
        return result;
    }

    int CreateBy(int panel) {
        for (const PanelSlot &slot : panels_) {
            if (slot.handle == panel && slot.controls.size() >= kMostControls)
                return 0;
        }
        const int result = PasswordCtrl_Create(panel, "made", 500, 10);
        if (result > 0)
            MadeControl(panel, result);
        else if (!Refused(result))
            Fail("creating a password control gave " + std::to_string(result));
        return result;
    }

    int StartTask(TimerTask *task) {
        if (task == nullptr || task->claimed.exchange(true))
            return 0;
        const int handle = StartTimer(task->delay, TimerEntry, task);
        if (handle <= 0)
            Fail("starting a timer gave " + std::to_string(handle));
        else
            task->handle.store(handle);
        return handle;
    }

    // StopTimer: 0 while the timer waits, so that it never fires; from its own callback it
    // says so; otherwise it returns once the callback is over.
    int StopTask(TimerTask *task) {
        const int handle = task != nullptr ? task->handle.load() : 0;
        if (handle == 0)
            return 0;
        const int result = StopTimer(handle);
        if (result == 0) {
            task->stopped.fetch_add(1);
        } else if (result == UIE_TIMER_RUNNING) {
            if (runningTask != task)
                Fail("StopTimer said that the timer's callback runs on a thread that runs none");
        } else if (result == UIE_INVALID_TIMER) {
            if (runningTask == task)
                Fail("StopTimer from the timer's own callback did not say that it runs");
            else if (task->running.load())
                Fail("StopTimer returned while the timer's callback still ran");
        } else {
            Fail("stopping a timer gave " + std::to_string(result));
        }
        return result;
    }

    void SetMaxLength(int panel, int control, int most) {
        const bool isPassword = RecordOf(panel, control) != nullptr;
        const int result = PasswordCtrl_SetAttribute(panel, control, PWCTRL_ATTR_MAX_LENGTH, most);
        if (!isPassword)
            return;
        int stored = -1;
        char value[256] = "x";
        PasswordCtrl_GetAttribute(panel, control, PWCTRL_ATTR_MAX_LENGTH, &stored);
        PasswordCtrl_GetAttribute(panel, control, PWCTRL_ATTR_VALUE, value);
        if (result != 0 || stored != std::clamp(most, 0, 255) || value[0] != '\0')
            Fail("setting the maximum length to " + std::to_string(most) + " gave " +
                 std::to_string(result) + ", stored " + std::to_string(stored) + ", password of " +
                 std::to_string(std::strlen(value)) + " bytes");
    }

    void SetValue(ByteReader &in, int panel, int control) {
        const bool null = (in.Byte() & 7) == 0;
        const std::string text = null ? std::string() : in.Text();
        Note(null ? "value null" : "value", panel, control, static_cast<long long>(text.size()));
        const bool isPassword = RecordOf(panel, control) != nullptr;
        int most = 0;
        PasswordCtrl_GetAttribute(panel, control, PWCTRL_ATTR_MAX_LENGTH, &most);
        const int result = PasswordCtrl_SetAttribute(panel, control, PWCTRL_ATTR_VALUE,
                                                     null ? nullptr : text.c_str());
        if (!isPassword)
            return;
        char value[256] = {};
        PasswordCtrl_GetAttribute(panel, control, PWCTRL_ATTR_VALUE, value);
        if (result != 0 || value != text.substr(0, static_cast<size_t>(most)))
            Fail("setting a value of " + std::to_string(text.size()) + " bytes (maximum " +
                 std::to_string(most) + ") gave " + std::to_string(result) + " and a password of " +
                 std::to_string(std::strlen(value)) + " bytes");
    }

    // Unknown attributes and a missing output pointer are refused and change nothing.
    void UnknownAttribute(ByteReader &in, int panel, int control) {
        static constexpr int kUnknown[] = {0, 999, 1003, ATTR_MAX_ENTRY_LENGTH, -1, INT_MAX};
        const int attribute = kUnknown[in.Byte() % std::size(kUnknown)];
        Note("unknown attribute", panel, control, attribute);
        const bool isPassword = RecordOf(panel, control) != nullptr;
        char buffer[512];
        std::memset(buffer, kSentinel, sizeof buffer);
        const int set = PasswordCtrl_SetAttribute(panel, control, attribute, 7);
        const int get = PasswordCtrl_GetAttribute(panel, control, attribute, buffer);
        const int null = PasswordCtrl_GetAttribute(panel, control, PWCTRL_ATTR_VALUE, nullptr);
        if (!Untouched(buffer, buffer + sizeof buffer))
            Fail("a refused read wrote into the caller's buffer");
        if (null != PWCTRL_ERR_NULL_POINTER)
            Fail("a read into a null pointer gave " + std::to_string(null));
        if (isPassword &&
            (set != PWCTRL_ERR_UNKNOWN_ATTRIBUTE || get != PWCTRL_ERR_UNKNOWN_ATTRIBUTE))
            Fail("attribute " + std::to_string(attribute) + " was not refused as unknown");
        if (!isPassword && (set >= 0 || get >= 0))
            Fail("an attribute of a control that is no password control was accepted");
    }

    // Converts a control; a plain string control must come out a password control
    // holding its former text.
    void Convert(int panel, int control) {
        StopSwallowing(panel, control);
        const int style = StyleOf(panel, control);
        // The conversion takes string controls: a button or a label can show no masks.
        if (style != CTRL_STRING && style != 0)
            return;
        const bool wasPassword = RecordOf(panel, control) != nullptr;
        char before[256] = {};
        GetCtrlValBounded(panel, control, before, sizeof before);
        const int live = PasswordCtrlTesting_LiveRecords();
        const int result = PasswordCtrl_ConvertFromString(panel, control);
        if (style == 0) {
            if (result >= 0)
                Fail("a control that does not exist was converted");
            return;
        }
        if (wasPassword) {
            if (result != PWCTRL_ERR_NOT_PASSWORD_CTRL || PasswordCtrlTesting_LiveRecords() != live)
                Fail("converting a password control again gave " + std::to_string(result));
            return;
        }
        if (result != control) {
            Fail("converting a plain string control gave " + std::to_string(result));
            return;
        }
        char value[256] = {};
        PasswordCtrl_GetAttribute(panel, control, PWCTRL_ATTR_VALUE, value);
        if (std::strcmp(value, before) != 0)
            Fail("a converted control does not hold its former text as its password");
    }

    // Reverts a control; a password control keeps showing its masks.
    void Revert(int panel, int control) {
        const bool wasPassword = RecordOf(panel, control) != nullptr;
        const std::string shown = uirt::test::Text(panel, control);
        const int result = PasswordCtrl_RevertToString(panel, control);
        if (!wasPassword) {
            if (result >= 0)
                Fail("reverting a control that is no password control gave " +
                     std::to_string(result));
            return;
        }
        if (result != control || RecordOf(panel, control) != nullptr ||
            uirt::test::Text(panel, control) != shown)
            Fail("reverting a password control gave " + std::to_string(result));
    }

    void Create(ByteReader &in, PanelSlot &slot) {
        const bool password = in.Byte() & 1;
        Note(password ? "create password control" : "create plain control", slot.handle);
        if (slot.controls.size() >= kMostControls)
            return;
        if (!password) {
            MakeControl(slot, CTRL_STRING, "made", nullptr);
            return;
        }
        const int control = PasswordCtrl_Create(slot.handle, "made", 500, 10);
        if (control < 0) {
            Fail("PasswordCtrl_Create failed: " + std::to_string(control));
            return;
        }
        slot.controls.push_back(control);
    }

    void DiscardControl(int panel, int control) {
        const bool exists = StyleOf(panel, control) != 0;
        const int result = DiscardCtrl(panel, control);
        if (exists && (result != 0 || StyleOf(panel, control) != 0))
            Fail("discarding a control gave " + std::to_string(result) + " and left it in place");
        if (!exists && result >= 0)
            Fail("discarding a control that does not exist gave " + std::to_string(result));
    }

    void DiscardWholePanel(PanelSlot &slot) {
        const int result = DiscardPanel(slot.handle);
        if (result != 0 || PanelExists(slot.handle))
            Fail("discarding a panel gave " + std::to_string(result) + " and left it in place");
        slot = {};
    }

    void Arm(ByteReader &in) {
        ArmedAction action;
        action.action = static_cast<Action>(in.Byte() % static_cast<int>(Action::Count));
        PanelSlot &target = panels_[in.Byte() % kPanelSlots];
        action.panel = target.handle;
        action.control = AnyControlOf(in, target);
        action.number = in.Number();
        action.text = in.Text();
        Note("arm action", action.panel, action.control, static_cast<int>(action.action));
        std::lock_guard lock(shared_);
        armed_ = std::move(action);
    }

    // Runs inside a control's own callback: the run time defers what must wait.
    void RunArmedAction() {
        ArmedAction action;
        {
            std::lock_guard lock(shared_);
            action = std::move(armed_);
            armed_ = {};
        }
        const int panel = action.panel;
        const int control = action.control;
        switch (action.action) {
        case Action::SetValue:
            PasswordCtrl_SetAttribute(panel, control, PWCTRL_ATTR_VALUE, action.text.c_str());
            break;
        case Action::SetMaxLength:
            PasswordCtrl_SetAttribute(panel, control, PWCTRL_ATTR_MAX_LENGTH, action.number);
            break;
        case Action::SetMask:
            PasswordCtrl_SetAttribute(panel, control, PWCTRL_ATTR_MASK_CHARACTER, action.number);
            break;
        case Action::Revert: PasswordCtrl_RevertToString(panel, control); break;
        case Action::Convert:
            StopSwallowing(panel, control);
            if (StyleOf(panel, control) == CTRL_STRING)
                PasswordCtrl_ConvertFromString(panel, control);
            break;
        case Action::DiscardCtrl:
            if (DiscardCtrl(panel, control) == 0)
                AskedDiscard(panel, control);
            break;
        case Action::DiscardPanel:
            if (DiscardPanel(panel) == 0)
                AskedDiscard(panel, 0);
            break;
        case Action::MoveCaret:
            SetCtrlAttribute(panel, control, ATTR_SELECTION_START, action.number);
            break;
        default: break;
        }
    }

    // The next allocation of the password control or of the toolbox fails, during a
    // conversion or a creation: either the operation fails and leaves nothing, or it
    // did not need that allocation.
    void FailAllocation(ByteReader &in, PanelSlot &slot, int control) {
        const uint8_t how = in.Byte();
        const int nth = 1 + (how >> 2) % 4;
        Note((how & 1) ? "toolbox allocation fails" : "record allocation fails", slot.handle,
             control, nth);
        if (how & 1)
            ToolboxTesting_FailAllocation(nth);
        else
            PasswordCtrlTesting_FailAllocation(nth);
        if ((how & 2) && StyleOf(slot.handle, control) == CTRL_STRING) {
            const std::string before = uirt::test::Text(slot.handle, control);
            const bool wasPlain = RecordOf(slot.handle, control) == nullptr;
            StopSwallowing(slot.handle, control);
            const int result = PasswordCtrl_ConvertFromString(slot.handle, control);
            if (wasPlain && result < 0 &&
                (RecordOf(slot.handle, control) != nullptr ||
                 uirt::test::Text(slot.handle, control) != before))
                Fail("a failed conversion left a record or changed the field");
        } else if (!(how & 2) && slot.controls.size() < kMostControls) {
            const int created = PasswordCtrl_Create(slot.handle, "made", 500, 10);
            if (created >= 0)
                slot.controls.push_back(created);
        }
        ToolboxTesting_FailAllocation(0);
        PasswordCtrlTesting_FailAllocation(0);
    }

    // Run-time operations that would go behind a password control's back: plain
    // controls only.
    void PlainOnly(ByteReader &in, int panel, int control) {
        const uint8_t how = in.Byte();
        if (RecordOf(panel, control) != nullptr)
            return;
        switch (how % 3) {
        case 0: {
            const std::string text = in.Text();
            Note("plain value", panel, control, static_cast<long long>(text.size()));
            SetCtrlVal(panel, control, text.c_str());
            break;
        }
        case 1: {
            const int most = in.Number();
            Note("plain maximum entry length", panel, control, most);
            SetCtrlAttribute(panel, control, ATTR_MAX_ENTRY_LENGTH, most);
            break;
        }
        default: {
            Note("plain swallows keys", panel, control);
            std::lock_guard lock(shared_);
            if (!swallowing_.insert({panel, control}).second)
                swallowing_.erase({panel, control});
            break;
        }
        }
    }

    // ---------------------------------------------------------------------------
    // [SECTION] The checks
    // ---------------------------------------------------------------------------

    // Inside the own callback of a control being discarded: its record is gone, and a
    // read of its password is refused without writing anything.
    void CheckReadDuringDiscard(int panel, int control) {
        char buffer[512];
        std::memset(buffer, kSentinel, sizeof buffer);
        const int result = PasswordCtrl_GetAttribute(panel, control, PWCTRL_ATTR_VALUE, buffer);
        if (result >= 0 || !Untouched(buffer, buffer + sizeof buffer))
            Fail("a control's own callback could still read the password during its discard");
    }

    void CheckPasswordControl(int panel, int control, const PasswordCtrlData *record) {
        const std::string where =
            " (panel " + std::to_string(panel) + ", control " + std::to_string(control) + ")";
        if (record->valid.load() != 1)
            return Fail("a record in service is marked invalid" + where);
        if (ReleaseThreadLock(record->lockHandle) != UIE_LOCK_NOT_HELD)
            return Fail("a record's lock was left held" + where);
        if (record->maxPasswordLength < 0 || record->maxPasswordLength > 255)
            return Fail("the record's maximum is " + std::to_string(record->maxPasswordLength) +
                        where);
        if (record->password[record->maxPasswordLength] != '\0')
            return Fail("the password is not terminated at its maximum" + where);

        int most = -1;
        char mask = 0;
        char value[512];
        std::memset(value, kSentinel, sizeof value);
        if (PasswordCtrl_GetAttribute(panel, control, PWCTRL_ATTR_MAX_LENGTH, &most) != 0 ||
            PasswordCtrl_GetAttribute(panel, control, PWCTRL_ATTR_MASK_CHARACTER, &mask) != 0 ||
            PasswordCtrl_GetAttribute(panel, control, PWCTRL_ATTR_VALUE, value) != 0)
            return Fail("reading a password control's attributes failed" + where);
        const size_t length = strnlen(value, sizeof value);
        if (most != record->maxPasswordLength)
            return Fail("the maximum read differs from the record's" + where);
        if (length > static_cast<size_t>(most))
            return Fail("a password of " + std::to_string(length) + " bytes exceeds its maximum " +
                        std::to_string(most) + where);
        if (length < sizeof value && !Untouched(value + length + 1, value + sizeof value))
            return Fail("reading the password wrote past its terminator" + where);
        if (mask == '\0')
            return Fail("the mask character is zero" + where);

        const std::string shown = uirt::test::Text(panel, control);
        if (shown != std::string(length, mask))
            return Fail("the field shows \"" + shown + "\" for a password of " +
                        std::to_string(length) + " bytes with mask '" + std::string(1, mask) + "'" +
                        where);
        int entryLimit = -2;
        GetCtrlAttribute(panel, control, ATTR_MAX_ENTRY_LENGTH, &entryLimit);
        if (entryLimit != most)
            return Fail("the field's maximum entry length " + std::to_string(entryLimit) +
                        " differs from the password's maximum " + std::to_string(most) + where);
    }

    void CheckCaret(int panel, int control) {
        const int length = static_cast<int>(uirt::test::Text(panel, control).size());
        const int caret = uirt::test::Caret(panel, control);
        const int selected = uirt::test::SelectionLength(panel, control);
        if (caret < 0 || caret > length || selected < 0 || selected > length - caret)
            Fail("caret " + std::to_string(caret) + " and selection " + std::to_string(selected) +
                 " lie outside a text of " + std::to_string(length) + " bytes (panel " +
                 std::to_string(panel) + ", control " + std::to_string(control) + ")");
    }

    // The records, links and registry rows alive are those of the password controls alive.
    void Check() {
        int passwordControls = 0;
        int links = 0;
        std::vector<std::pair<int, int>> rows;

        for (PanelSlot &slot : panels_) {
            if (slot.handle != 0 && !PanelExists(slot.handle))
                slot = {};
            if (slot.handle == 0)
                continue;
            int onPanel = 0;
            int linksOnPanel = 0;
            for (int control : slot.controls) {
                const int style = StyleOf(slot.handle, control);
                if (style == CTRL_STRING)
                    CheckCaret(slot.handle, control);
                if (style == 0)
                    continue;
                for (const char *name : kAboveNames) {
                    void *data = nullptr;
                    linksOnPanel += GetChainedCallbackData(slot.handle, control, name, &data) >= 0;
                }
                const PasswordCtrlData *record = RecordOf(slot.handle, control);
                if (record == nullptr)
                    continue;
                ++onPanel;
                CheckPasswordControl(slot.handle, control, record);
                if (Failed())
                    return;
            }
            passwordControls += onPanel;
            linksOnPanel += onPanel;
            links += linksOnPanel;
            if (linksOnPanel > 0)
                rows.push_back({slot.handle, linksOnPanel});
        }
        CheckCounts(passwordControls, links, rows);
    }

    // Counted once the loop is back at the top, when every removal deferred during an
    // event has been carried out.
    void CheckCounts(int passwordControls, int links, std::vector<std::pair<int, int>> rows) {
        std::vector<std::pair<int, int>> registry = ToolboxTesting_RegistryRows();
        std::sort(rows.begin(), rows.end());
        std::sort(registry.begin(), registry.end());
        const int records = PasswordCtrlTesting_LiveRecords();
        const int blocks = ToolboxTesting_LiveBlocks();
        if (records != passwordControls)
            Fail(std::to_string(records) + " records alive for " +
                 std::to_string(passwordControls) + " password controls");
        else if (registry != rows)
            Fail("the registry rows differ from the panels' links");
        else if (blocks != baselineBlocks_ + 2 * links)
            Fail(std::to_string(blocks - baselineBlocks_) + " toolbox blocks alive for " +
                 std::to_string(links) + " links of two blocks each");
    }

    void CheckNothingLeft() { CheckCounts(0, 0, {}); }

    void Probe() {
        std::vector<int> locks;
        for (const PanelSlot &slot : panels_) {
            for (int control : slot.controls) {
                if (const PasswordCtrlData *record = RecordOf(slot.handle, control))
                    locks.push_back(record->lockHandle);
            }
        }
        probe_->Run(locks);
    }

    // A discard asked for (and answered 0) during the operation has been carried out by
    // its end, on whichever thread: deferred ones too.
    void CheckAskedDiscards() {
        std::vector<std::pair<int, int>> asked;
        {
            std::lock_guard lock(shared_);
            asked.swap(asked_);
        }
        for (const auto &[panel, control] : asked) {
            if (control == 0 ? PanelExists(panel) : StyleOf(panel, control) != 0)
                return Fail("a discard that answered 0 left " +
                            (control == 0 ? "panel " + std::to_string(panel)
                                          : "control " + std::to_string(control) + " of panel " +
                                                std::to_string(panel)) +
                            " in place after the operation");
        }
    }

    std::array<PanelSlot, kPanelSlots> panels_;
    size_t currentSlot_ = 0;
    size_t currentControl_ = 0;
    Interleaving interleaving_ = Interleaving::InInput;
    LockProbe *probe_ = nullptr;
    SecondThread *second_ = nullptr;
    // The second actor's steps still to come at their points (inline), and whether one runs.
    std::deque<Planned> planned_;
    bool runningPlanned_ = false;
    int baselineBlocks_ = 0;

    // What callbacks may reach from either thread.
    std::mutex shared_;
    ArmedAction armed_;
    std::set<std::pair<int, int>> swallowing_;
    std::string failure_;
    std::vector<TraceEntry> trace_;
    std::deque<AboveLink> aboveLinks_;
    std::vector<std::pair<int, int>> made_;   // controls made by steps, for their panels' lists
    std::vector<std::pair<int, int>> asked_;  // discards answered 0 (control 0: the panel)
};

// Lives as long as the process, as the run time does: the exit teardown may still
// deliver events to its callbacks.
Driver &TheDriver() {
    static Driver *driver = new Driver();
    return *driver;
}

}  // namespace

void StartEventDriver() {
    static std::once_flag started;
    std::call_once(started, [] { TheDriver().Start(); });
}

SequenceResult RunEventSequence(const uint8_t *data, size_t size, long maxOperations,
                                Interleaving interleaving) {
    return TheDriver().Run(data, size, maxOperations, interleaving);
}

SoakResult RunRandomSequences(uint64_t seed, long operations, Interleaving interleaving) {
    std::mt19937_64 random(seed);
    SoakResult soak;
    while (soak.operations < operations && soak.failure.empty()) {
        // Sequences of a few to a few thousand operations, so that panels come and go.
        std::vector<uint8_t> input(64 + random() % 16384);
        for (uint8_t &byte : input)
            byte = static_cast<uint8_t>(random());
        SequenceResult result = RunEventSequence(input.data(), input.size(),
                                                 operations - soak.operations, interleaving);
        soak.operations += result.operations;
        ++soak.sequences;
        if (!result.failure.empty()) {
            soak.failure = result.failure;
            soak.failingInput = std::move(input);
        }
    }
    return soak;
}

}  // namespace hardening
