// The event-sequence driver; see event_driver.h.
//
// Index of this file
// [SECTION] Reading choices from the bytes
// [SECTION] A second thread that takes the shared locks
// [SECTION] The driver
#include "event_driver.h"

#include <algorithm>
#include <array>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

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
// [SECTION] A second thread that takes the shared locks
// ---------------------------------------------------------------------------

// Takes every record lock it is given and the chaining and registry locks (by chaining
// and unchaining a callback on a panel of its own) from another thread. A lock left
// held by the driver's thread makes it wait for ever: the fuzzer's or the suite's
// time limit reports that.
class LockProbe {
  public:
    LockProbe() {
        panel_ = NewPanel(0, "probe", 0, 0, 10, 10);
        control_ = NewCtrl(panel_, CTRL_STRING, "probe", 0, 0);
        thread_ = std::thread([this] { Serve(); });
        thread_.detach();
    }

    int Panel() const { return panel_; }

    // Returns once the other thread has taken and released every lock.
    void Run(const std::vector<int> &recordLocks) {
        std::unique_lock lock(mutex_);
        locks_ = recordLocks;
        ++requested_;
        wake_.notify_all();
        wake_.wait(lock, [this] { return served_ == requested_; });
    }

  private:
    static int Ignore(int, int, int, void *, intptr_t, intptr_t) { return 0; }

    void Serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return served_ != requested_; });
            for (int handle : locks_) {
                GetThreadLock(handle);
                ReleaseThreadLock(handle);
            }
            ChainCtrlCallback(panel_, control_, Ignore, nullptr, "lock probe");
            UnchainCtrlCallback(panel_, control_, "lock probe");
            served_ = requested_;
            wake_.notify_all();
        }
    }

    int panel_ = 0;
    int control_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<int> locks_;
    long requested_ = 0;
    long served_ = 0;
    std::thread thread_;
};

// Removes a control from another thread (a revert, or a discard) while the driver's
// thread goes on typing into it: each key meets a live record or a plain field, and the
// removal completes whichever thread lets go of the control last.
class Remover {
  public:
    Remover() {
        thread_ = std::thread([this] { Serve(); });
        thread_.detach();
    }

    // Starts the removal; Finish waits for it and gives its result.
    void Start(int panel, int control, bool discard) {
        std::lock_guard lock(mutex_);
        panel_ = panel;
        control_ = control;
        discard_ = discard;
        ++requested_;
        wake_.notify_all();
    }

    int Finish() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return served_ == requested_; });
        return result_;
    }

  private:
    void Serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return served_ != requested_; });
            const int panel = panel_;
            const int control = control_;
            const bool discard = discard_;
            lock.unlock();
            const int result =
                discard ? DiscardCtrl(panel, control) : PasswordCtrl_RevertToString(panel, control);
            lock.lock();
            result_ = result;
            served_ = requested_;
            wake_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    int panel_ = 0;
    int control_ = 0;
    bool discard_ = false;
    int result_ = 0;
    long requested_ = 0;
    long served_ = 0;
    std::thread thread_;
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

struct PanelSlot {
    int handle = 0;             // 0: no panel in this slot now
    std::vector<int> controls;  // every control made on the panel, gone ones included
};

struct TraceEntry {
    const char *what = "";
    int panel = 0;
    int control = 0;
    long long value = 0;
};

class Driver {
  public:
    void Start() {
        DisableBreakOnLibraryErrors();  // failing calls are expected here by the thousand
        uirt::test::StartHeadless();
        probe_ = new LockProbe();  // lives as long as the process
        remover_ = new Remover();
        probe_->Run({});  // the registry list exists from here on
        baselineBlocks_ = ToolboxTesting_LiveBlocks();
    }

    SequenceResult Run(const uint8_t *data, size_t size, long maxOperations) {
        ByteReader in(data, size);
        SequenceResult result;

        failure_.clear();
        trace_.clear();
        armed_ = {};
        swallowing_.clear();
        uirt::test::ClearRecords();
        while (!in.Empty() && result.operations < maxOperations && failure_.empty()) {
            Operate(in);
            ++result.operations;
            if (failure_.empty())
                Check();
            if (failure_.empty() && result.operations % kProbeEvery == 0)
                Probe();
        }
        for (PanelSlot &slot : panels_) {
            if (slot.handle != 0)
                DiscardPanel(slot.handle);
            slot = {};
        }
        above_.clear();
        if (failure_.empty())
            CheckNothingLeft();
        if (failure_.empty())
            Probe();
        result.failure = failure_.empty() ? std::string() : failure_ + "\n" + Trace();
        return result;
    }

    // ---------------------------------------------------------------------------
    // [SECTION] Called by the controls' own callbacks
    // ---------------------------------------------------------------------------

    int OwnCallback(int panel, int control, int event) {
        switch (event) {
        case EVENT_KEYPRESS: return swallowing_.count({panel, control}) != 0 ? 1 : 0;
        case EVENT_COMMIT: RunArmedAction(); return 0;
        case EVENT_DISCARD: CheckReadDuringDiscard(panel, control); return 0;
        default: return 0;
        }
    }

  private:
    // ---------------------------------------------------------------------------
    // [SECTION] Failures and the trace of the last operations
    // ---------------------------------------------------------------------------

    void Fail(const std::string &what) {
        if (failure_.empty())
            failure_ = what;
    }

    void Note(const char *what, int panel = 0, int control = 0, long long value = 0) {
        trace_.push_back({what, panel, control, value});
        if (trace_.size() > 32)
            trace_.erase(trace_.begin());
    }

    std::string Trace() const {
        std::ostringstream text;
        text << "last operations (panel, control, value):";
        for (const TraceEntry &entry : trace_)
            text << "\n  " << entry.what << " " << entry.panel << " " << entry.control << " "
                 << entry.value;
        return text.str();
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
        case 8: RemoveOnAnotherThread(in, panel, control); break;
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

    // Chains (or, when there, unchains) one of two callbacks above the control.
    void ChainAbove(ByteReader &in, int panel, int control) {
        static constexpr int kEvents[] = {EVENT_KEYPRESS, EVENT_COMMIT, EVENT_DISCARD,
                                          EVENT_VAL_CHANGED};
        AboveLink link;
        link.which = in.Byte() & 1;
        link.event = kEvents[in.Byte() % std::size(kEvents)];
        link.action = static_cast<AboveAction>(in.Byte() % static_cast<int>(AboveAction::Count));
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
        AboveLink &kept = above_[{panel, control, link.which}];
        kept = link;
        const int result = ChainCtrlCallback(panel, control, AboveCallback, &kept, name);
        if (StyleOf(panel, control) != 0 && result != 0)
            Fail(std::string("chaining ") + name + " gave " + std::to_string(result));
    }

    // A revert or a discard on the other thread, while this one types into the control.
    void RemoveOnAnotherThread(ByteReader &in, int panel, int control) {
        const bool discard = (in.Byte() & 3) == 0;
        const int keys = 1 + in.Byte() % 8;
        const bool wasPassword = RecordOf(panel, control) != nullptr;
        const bool existed = StyleOf(panel, control) != 0;
        // A callback chained above may revert the control while a key arrives, first.
        const bool contested = HasAboveLink(panel, control);
        Note(discard ? "discard on another thread" : "revert on another thread", panel, control,
             keys);
        remover_->Start(panel, control, discard);
        for (int i = 0; i < keys; ++i)
            uirt::test::PressKey(panel, control, 'a' + i);
        const int result = remover_->Finish();
        if (discard && existed && (result != 0 || StyleOf(panel, control) != 0))
            Fail("discarding a control on another thread gave " + std::to_string(result) +
                 " and left it in place");
        const bool refusedAsRemoved =
            result == PWCTRL_ERR_RECORD_INVALID || result == PWCTRL_ERR_NOT_PASSWORD_CTRL;
        if (!discard && wasPassword &&
            ((result != control && !(contested && refusedAsRemoved)) ||
             RecordOf(panel, control) != nullptr))
            Fail("reverting a password control on another thread gave " + std::to_string(result));
        if (!discard && !wasPassword && result >= 0)
            Fail("reverting a plain control on another thread gave " + std::to_string(result));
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
        swallowing_.erase({panel, control});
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
        armed_ = std::move(action);
    }

    // Runs inside a control's own callback: the run time defers what must wait.
    void RunArmedAction() {
        ArmedAction action = std::move(armed_);
        armed_ = {};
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
            swallowing_.erase({panel, control});
            if (StyleOf(panel, control) == CTRL_STRING)
                PasswordCtrl_ConvertFromString(panel, control);
            break;
        case Action::DiscardCtrl: DiscardCtrl(panel, control); break;
        case Action::DiscardPanel: DiscardPanel(panel); break;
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
            swallowing_.erase({slot.handle, control});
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
        default:
            Note("plain swallows keys", panel, control);
            if (!swallowing_.insert({panel, control}).second)
                swallowing_.erase({panel, control});
            break;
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
                if (!failure_.empty())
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

    std::array<PanelSlot, kPanelSlots> panels_;
    size_t currentSlot_ = 0;
    size_t currentControl_ = 0;
    ArmedAction armed_;
    std::set<std::pair<int, int>> swallowing_;
    std::string failure_;
    std::vector<TraceEntry> trace_;
    LockProbe *probe_ = nullptr;
    Remover *remover_ = nullptr;
    // The data of the links chained above, by panel, control and name; a node stays put
    // while its link may still be called, and all go with the panels at the end of a run.
    std::map<std::tuple<int, int, int>, AboveLink> above_;
    int baselineBlocks_ = 0;
};

// Lives as long as the process, as the run time does: the exit teardown may still
// deliver events to its callbacks.
Driver &TheDriver() {
    static Driver *driver = new Driver();
    return *driver;
}

}  // namespace

void StartEventDriver() { TheDriver().Start(); }

SequenceResult RunEventSequence(const uint8_t *data, size_t size, long maxOperations) {
    return TheDriver().Run(data, size, maxOperations);
}

SoakResult RunRandomSequences(uint64_t seed, long operations) {
    std::mt19937_64 random(seed);
    SoakResult soak;
    while (soak.operations < operations && soak.failure.empty()) {
        // Sequences of a few to a few thousand operations, so that panels come and go.
        std::vector<uint8_t> input(64 + random() % 16384);
        for (uint8_t &byte : input)
            byte = static_cast<uint8_t>(random());
        SequenceResult result =
            RunEventSequence(input.data(), input.size(), operations - soak.operations);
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
