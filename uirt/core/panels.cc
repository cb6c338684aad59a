// Panels and controls: creation, discard, pins, values and attributes. How an event
// reaches them is delivery.cc's.
//
// Index of this file
// [SECTION] Shared steps of the operations
// [SECTION] Panels
// [SECTION] Controls
// [SECTION] Snapshot for the front ends
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>

#include "core.h"

namespace uirt::core {

// ---------------------------------------------------------------------------
// [SECTION] Shared steps of the operations
// ---------------------------------------------------------------------------

namespace {

// Counted in bytes without the closing NUL. The checks use >, so a title or label of exactly this
// length is still accepted.
constexpr size_t kMaxLabelLength = VAL_MAX_TEXT_LENGTH;

// Copies text into to: false, to as it was, when memory is short.
bool CopyText(std::string &to, std::string_view text) noexcept {
    try {
        to.assign(text);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// The active panel after `gone` disappears or hides: the newest other visible panel.
int NextActivePanel(const Held &rt, int gone) {
    for (auto it = rt->panels.rbegin(); it != rt->panels.rend(); ++it) {
        if ((*it)->handle != gone && (*it)->visible && !(*it)->discarding) {
            return (*it)->handle;
        }
    }
    return 0;
}

// Runs an operation on a panel under the run time's lock: fn(rt, panel) returns 0, a
// number, or a negative code, which is reported.
template <typename Operation>
int WithPanel(int panel, Operation &&fn) {
    Held rt(Rt());
    Panel *p = FindPanel(rt, panel);
    if (p == nullptr) {
        return ReportError(UIE_INVALID_PANEL);
    }
    const int result = fn(rt, *p);
    return result < 0 ? ReportError(result) : result;
}

// Runs an operation on a control under the run time's lock: fn(rt, panel, control)
// returns 0, a count, or a negative code, which is reported. A callback's own control,
// pinned while it runs, is not looked up again.
template <typename Operation>
int WithControl(int panel, int control, Operation &&fn) {
    Runtime &runtime = Rt();
    const DeliveredEvent *delivered = DeliveredTo(panel, control);
    Held rt(runtime);
    Panel *p = delivered != nullptr ? delivered->p : FindPanel(rt, panel);
    Control *c = delivered != nullptr ? delivered->c : FindControl(rt, p, control);
    if (c == nullptr) {
        return ReportError(p != nullptr ? UIE_INVALID_CONTROL : UIE_INVALID_PANEL);
    }
    const int result = fn(rt, *p, *c);
    return result < 0 ? ReportError(result) : result;
}

// Marks a panel or control (what find() finds) as being discarded by the
// calling thread: true when its discard is to run now, false when another discard has it,
// when it has gone, or when it waits, pinned, for its last pin. A discard's callbacks run on
// the thread that asked for it: outside every callback, a thread holding no pin waits for
// the others' pins to go. Inside a callback it cannot (the thread holding the pin may be
// waiting for that very callback), nor while it holds a pin itself: the discard is then
// deferred to the last pin, which hands it to the loop's thread (RunDeferredDiscards).
template <typename Find>
bool BeginDiscard(Held &rt, Find find) {
    auto *item = find();
    if (item == nullptr || item->discarding) {
        return false;
    }
    if (item->busy > 0) {
        item->discardRequested = true;
        if (InsideCallback() || ThreadPinsAny()) {
            return false;
        }
        ++item->discardWaiters;
        rt.Wait(rt->unpinned, [&] {
            item = find();
            return item == nullptr || item->busy == 0 || item->discarding;
        });
        if (item == nullptr) {
            return false;
        }
        --item->discardWaiters;
        if (item->discarding) {
            return false;
        }
    }
    item->discarding = true;
    return true;
}

// Whether work others start on the control (a pin, a callback installed) must be refused:
// its discard, or its panel's, has begun. The discard's own callbacks may still pin it (a
// removal of their own pins it) and set its callback (a chain puts back the pair below its
// link).
bool DiscardBegun(const Held &, int panel, int control, const Panel &p, const Control &c) {
    if (!c.discarding && !p.discarding) {
        return false;
    }
    const DeliveredEvent *delivered = DeliveredTo(panel, control);
    return delivered == nullptr || delivered->event != EVENT_DISCARD;
}

// Takes a discarded control out of its panel.
void EraseControl(const Held &rt, Panel &panel, int control) {
    auto it = std::find_if(panel.controls.begin(), panel.controls.end(),
                           [control](const auto &c) { return c->id == control; });
    if (it == panel.controls.end()) {
        return;
    }
    panel.controls.erase(it);
    if (panel.activeControl == control) {
        panel.activeControl = 0;
    }
    Touch(rt);
}

// Takes a discarded panel out of the run time.
void ErasePanel(const Held &rt, int panel) {
    auto it = std::find_if(rt->panels.begin(), rt->panels.end(),
                           [panel](const auto &p) { return p->handle == panel; });
    if (it == rt->panels.end()) {
        return;
    }
    std::unique_ptr<Panel> gone = std::move(*it);
    rt->panels.erase(it);
    if (rt->activePanel == panel) {
        rt->activePanel = NextActivePanel(rt, panel);
    }
    Touch(rt);
}

// Ends a control's discard once its EVENT_DISCARD has been delivered: the discard's own pin
// (see DiscardCtrl) goes, and the control with it, or with the last pin that another thread
// still holds on it; a panel discard that waited for it may go on.
void FinishControlDiscard(int panel, int control) {
    Runtime &runtime = Rt();
    AfterUnpin after;
    {
        Held rt(runtime);
        Panel *p = FindPanel(rt, panel);
        Control *c = FindControl(rt, p, control);
        if (c == nullptr) {
            return;
        }
        c->eraseWhenUnpinned = true;
        UnpinLocked(rt, p, c, after);
    }
    RunAfterUnpin(panel, control, after);
}

void FinishPanelDiscard(int panel) {
    Held rt(Rt());
    Panel *p = FindPanel(rt, panel);
    if (p == nullptr) {
        return;
    }
    if (p->busy > 0) {
        p->eraseWhenUnpinned = true;
        return;
    }
    ErasePanel(rt, panel);
}

}  // namespace

constinit thread_local int threadPins = 0;

namespace {

// A discard asked for while the item was pinned, now that its last pin has gone: the threads
// waiting to run it themselves are woken, or else it goes to after.
template <typename Item>
void LetDiscardGo(const Held &rt, const Item &item, bool &discard) {
    if (item.discardWaiters > 0) {
        rt->unpinned.notify_all();
    } else {
        discard = true;
    }
}

}  // namespace

void UnpinLocked(const Held &rt, Panel *p, Control *c, AfterUnpin &after) {
    if (c != nullptr) {
        NoteThreadUnpin();
        if (--c->busy == 0) {
            after.releases.swap(c->releasesWhenUnpinned);
            if (c->eraseWhenUnpinned) {
                EraseControl(rt, *p, c->id);
            } else if (c->discardRequested) {
                LetDiscardGo(rt, *c, after.discardControl);
            }
        }
    }
    if (p != nullptr && --p->busy == 0) {
        if (p->eraseWhenUnpinned) {
            ErasePanel(rt, p->handle);
            after.discardControl = false;  // it went with its panel
        } else if (p->discardRequested) {
            LetDiscardGo(rt, *p, after.discardPanel);
        }
    }
}

// Adds a control built by the resource loader or NewCtrl.
int AddControl(const Held &, Panel &panel, std::unique_ptr<Control> control) {
    if (!MakeRoom(panel.controls, panel.controls.size() + 1)) {
        return UIE_OUT_OF_MEMORY;
    }
    const int id = control->id;
    panel.nextControlId = std::max(panel.nextControlId, id + 1);
    panel.controls.push_back(std::move(control));
    return id;
}

// Adds a panel built in full.
int AddPanel(const Held &rt, std::unique_ptr<Panel> panel) {
    if (!MakeRoom(rt->panels, rt->panels.size() + 1)) {
        return UIE_OUT_OF_MEMORY;
    }
    panel->handle = rt->nextPanelHandle++;
    const int handle = panel->handle;
    rt->panels.push_back(std::move(panel));
    Touch(rt);
    return handle;
}

}  // namespace uirt::core

using namespace uirt::core;

// ---------------------------------------------------------------------------
// [SECTION] Panels
// ---------------------------------------------------------------------------

int NewPanel(int, const char *title, int top, int left, int height, int width) {
    Runtime &runtime = Rt();
    if (height < 0 || width < 0) {
        return ReportError(UIE_INVALID_VALUE);
    }
    std::unique_ptr<Panel> panel(new (std::nothrow) Panel);
    if (panel == nullptr || !CopyText(panel->title, title != nullptr ? title : "")) {
        return ReportError(UIE_OUT_OF_MEMORY);
    }
    panel->top = top;
    panel->left = left;
    panel->height = height;
    panel->width = width;
    Held rt(runtime);
    const int handle = AddPanel(rt, std::move(panel));
    return handle < 0 ? ReportError(handle) : handle;
}

int DisplayPanel(int panel) {
    return WithPanel(panel, [&](const Held &rt, Panel &p) {
        if (p.discarding) {
            return static_cast<int>(UIE_INVALID_PANEL);
        }
        p.visible = true;
        rt->activePanel = panel;
        if (FindControl(rt, &p, p.activeControl) == nullptr) {
            for (const auto &control : p.controls) {
                if (Focusable(*control)) {
                    p.activeControl = control->id;
                    break;
                }
            }
        }
        Touch(rt);
        return 0;
    });
}

int HidePanel(int panel) {
    return WithPanel(panel, [&](const Held &rt, Panel &p) {
        p.visible = false;
        if (rt->activePanel == panel) {
            rt->activePanel = NextActivePanel(rt, panel);
        }
        Touch(rt);
        return 0;
    });
}

// The panel's controls go one at a time, in panel order, each marked as it is taken: no list
// of them is made, so that a discard never needs memory. A discarding panel gets no new
// control, so the controls not yet marked run out.
int DiscardPanel(int panel) {
    Runtime &runtime = Rt();
    {
        Held rt(runtime);
        if (FindPanel(rt, panel) == nullptr) {
            return ReportError(UIE_INVALID_PANEL);
        }
        if (!BeginDiscard(rt, [&] { return FindPanel(rt, panel); })) {
            return 0;
        }
    }
    for (;;) {
        int id = 0;
        {
            Held rt(runtime);
            Panel *p = FindPanel(rt, panel);
            for (const auto &control : p->controls) {
                if (!control->discarding) {
                    control->discarding = true;
                    id = control->id;
                    break;
                }
            }
        }
        if (id == 0) {
            break;
        }
        InvokeCallback(panel, id, EVENT_DISCARD, 0, 0);
    }
    FinishPanelDiscard(panel);
    return 0;
}

int GetPanelAttribute(int panel, int attribute, void *value) {
    if (value == nullptr) {
        return ReportError(UIE_NULL_POINTER);
    }
    return WithPanel(panel, [&](const Held &, Panel &p) {
        int *number = static_cast<int *>(value);
        switch (attribute) {
        case ATTR_TITLE: std::memcpy(value, p.title.c_str(), p.title.size() + 1); return 0;
        case ATTR_PANEL_TOP: *number = p.top; return 0;
        case ATTR_PANEL_LEFT: *number = p.left; return 0;
        case ATTR_PANEL_WIDTH: *number = p.width; return 0;
        case ATTR_PANEL_HEIGHT: *number = p.height; return 0;
        case ATTR_PANEL_VISIBLE: *number = p.visible ? 1 : 0; return 0;
        case ATTR_PANEL_FIRST_CTRL:
            *number = p.controls.empty() ? 0 : p.controls.front()->id;
            return 0;
        default: return static_cast<int>(UIE_INVALID_ATTRIBUTE);
        }
    });
}

int SetPanelAttribute(int panel, int attribute, ...) {
    va_list args;
    va_start(args, attribute);
    const int result = WithPanel(panel, [&](const Held &rt, Panel &p) {
        int code = 0;
        switch (attribute) {
        case ATTR_TITLE: {
            const char *title = va_arg(args, const char *);
            if (title == nullptr) {
                code = UIE_NULL_POINTER;
            } else if (std::strlen(title) > kMaxLabelLength) {
                code = UIE_TEXT_TOO_LONG;
            } else if (!CopyText(p.title, title)) {
                code = UIE_OUT_OF_MEMORY;
            }
            break;
        }
        case ATTR_PANEL_TOP: p.top = va_arg(args, int); break;
        case ATTR_PANEL_LEFT: p.left = va_arg(args, int); break;
        case ATTR_PANEL_WIDTH: p.width = std::max(0, va_arg(args, int)); break;
        case ATTR_PANEL_HEIGHT: p.height = std::max(0, va_arg(args, int)); break;
        default: code = UIE_INVALID_ATTRIBUTE; break;
        }
        Touch(rt);
        return code;
    });
    va_end(args);
    return result;
}

int SetActivePanel(int panel) {
    return WithPanel(panel, [&](const Held &rt, Panel &p) {
        if (p.discarding) {
            return static_cast<int>(UIE_INVALID_PANEL);
        }
        rt->activePanel = panel;
        Touch(rt);
        return 0;
    });
}

int GetActivePanel(void) {
    Held rt(Rt());
    return rt->activePanel;
}

// ---------------------------------------------------------------------------
// [SECTION] Controls
// ---------------------------------------------------------------------------

namespace {

// A control of the style with its label, on no panel yet; null when memory is short.
std::unique_ptr<Control> MakeControl(int style, std::string_view label) noexcept {
    std::unique_ptr<Control> control;
    try {
        control = std::make_unique<Control>();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    control->style = style;
    if (!CopyText(control->label, label) ||
        (style == CTRL_TEXT_MSG && !control->text.Assign(label))) {
        return nullptr;
    }
    return control;
}

}  // namespace

int NewCtrl(int panel, int style, const char *label, int top, int left) {
    Runtime &runtime = Rt();
    const std::string_view labelText = label != nullptr ? label : "";
    int width = 0;
    int height = 0;
    switch (style) {
    case CTRL_STRING:
        width = 160;
        height = 24;
        break;
    case CTRL_COMMAND_BUTTON:
        width = 100;
        height = 28;
        break;
    case CTRL_TEXT_MSG:
        width = 8 * static_cast<int>(labelText.size());
        height = 16;
        break;
    default: return ReportError(UIE_INVALID_VALUE);
    }
    if (labelText.size() > kMaxLabelLength) {
        return ReportError(UIE_TEXT_TOO_LONG);
    }
    std::unique_ptr<Control> control = MakeControl(style, labelText);
    if (control == nullptr) {
        return ReportError(UIE_OUT_OF_MEMORY);
    }
    control->top = top;
    control->left = left;
    control->width = width;
    control->height = height;
    Held rt(runtime);
    Panel *p = FindPanel(rt, panel);
    if (p == nullptr || p->discarding) {
        return ReportError(UIE_INVALID_PANEL);
    }
    control->id = p->nextControlId;
    const int id = AddControl(rt, *p, std::move(control));
    if (id < 0) {
        return ReportError(id);
    }
    Touch(rt);
    return id;
}

int DiscardCtrl(int panel, int control) {
    Runtime &runtime = Rt();
    {
        Held rt(runtime);
        Panel *p = FindPanel(rt, panel);
        Control *c = FindControl(rt, p, control);
        if (c == nullptr) {
            return ReportError(p ? UIE_INVALID_CONTROL : UIE_INVALID_PANEL);
        }
        if (!BeginDiscard(rt, [&] { return FindControl(rt, FindPanel(rt, panel), control); })) {
            return 0;
        }
        // Pinned from the moment its discard begins: a discard of its panel on another thread
        // passes over a control being discarded, and must not erase the panel before this
        // one's EVENT_DISCARD has been delivered.
        p = FindPanel(rt, panel);
        PinLocked(rt, *p, *FindControl(rt, p, control));
    }
    InvokeCallback(panel, control, EVENT_DISCARD, 0, 0);
    FinishControlDiscard(panel, control);
    return 0;
}

int PinCtrl(int panel, int control) {
    return WithControl(panel, control, [&](const Held &rt, Panel &p, Control &c) {
        if (DiscardBegun(rt, panel, control, p, c)) {
            return static_cast<int>(UIE_INVALID_CONTROL);
        }
        PinLocked(rt, p, c);
        return 0;
    });
}

int UnpinCtrl(int panel, int control) {
    Runtime &runtime = Rt();
    AfterUnpin after;
    {
        Held rt(runtime);
        Panel *p = FindPanel(rt, panel);
        Control *c = FindControl(rt, p, control);
        if (c == nullptr) {
            return ReportError(p != nullptr ? UIE_INVALID_CONTROL : UIE_INVALID_PANEL);
        }
        if (c->busy == 0) {
            return ReportError(UIE_NOT_PINNED);
        }
        UnpinLocked(rt, p, c, after);
    }
    RunAfterUnpin(panel, control, after);
    return 0;
}

int CallWhenCtrlUnpinned(int panel, int control, void (*release)(void *data), void *data) {
    Runtime &runtime = Rt();
    if (release == nullptr) {
        return ReportError(UIE_NULL_POINTER);
    }
    {
        Held rt(runtime);
        Control *c = FindControl(rt, FindPanel(rt, panel), control);
        if (c != nullptr && c->busy > 0) {
            try {
                c->releasesWhenUnpinned.push_back({release, data});
            } catch (const std::bad_alloc &) {
                return ReportError(UIE_OUT_OF_MEMORY);
            }
            return 0;
        }
    }
    release(data);
    return 0;
}

int GetCtrlVal(int panel, int control, char *text) {
    // SIZE_MAX switches truncation off, so text must have room for the whole value and its NUL.
    // The length returned on success is turned into 0.
    const int result = GetCtrlValBounded(panel, control, text, SIZE_MAX);
    return result < 0 ? result : 0;
}

int GetCtrlValBounded(int panel, int control, char *text, size_t capacity) {
    if (text == nullptr) {
        return ReportError(UIE_NULL_POINTER);
    }
    return WithControl(panel, control, [&](const Held &, Panel &, Control &c) {
        if (c.style == CTRL_COMMAND_BUTTON) {
            return static_cast<int>(UIE_WRONG_CONTROL_KIND);
        }
        if (capacity == 0) {
            return static_cast<int>(UIE_TEXT_TOO_LONG);
        }
        const std::string_view value = c.text.View();
        const size_t copied = std::min(value.size(), capacity - 1);
        std::memcpy(text, value.data(), copied);
        text[copied] = '\0';
        return static_cast<int>(value.size());
    });
}

int SetCtrlVal(int panel, int control, const char *text) {
    if (text == nullptr) {
        return ReportError(UIE_NULL_POINTER);
    }
    return WithControl(panel, control, [&](const Held &rt, Panel &, Control &c) {
        if (c.style == CTRL_COMMAND_BUTTON) {
            return static_cast<int>(UIE_WRONG_CONTROL_KIND);
        }
        if (!c.text.Assign(text)) {
            return static_cast<int>(UIE_OUT_OF_MEMORY);
        }
        c.selectionStart = TextLength(c);
        c.selectionLength = 0;
        Touch(rt);
        return 0;
    });
}

namespace {

// The caret, selection and text length of a string control: SharedInts, which a callback
// reads without the lock on its own control. False for another attribute.
[[gnu::always_inline]] inline bool ReadSelectionAttribute(const Control &c, int attribute,
                                                          int *number) {
    switch (attribute) {
    // The values are clamped on reading, through a const control, so the stored fields stay as
    // they are.
    case ATTR_SELECTION_START: *number = ClampedSelection(c).start; return true;
    case ATTR_SELECTION_LENGTH: *number = ClampedSelection(c).length; return true;
    case ATTR_TEXT_LENGTH: *number = TextLength(c); return true;
    default: return false;
    }
}

int ReadControlAttribute(const Held &, const Control &c, int attribute, void *value) {
    int *number = static_cast<int *>(value);
    const bool isString = c.style == CTRL_STRING;
    switch (attribute) {
    case ATTR_CALLBACK_DATA: *static_cast<void **>(value) = c.callbackData; return 0;
    case ATTR_CALLBACK_FUNCTION_POINTER:
        *static_cast<CtrlCallbackPtr *>(value) = c.callback;
        return 0;
    case ATTR_LABEL_TEXT: std::memcpy(value, c.label.c_str(), c.label.size() + 1); return 0;
    case ATTR_VISIBLE: *number = c.visible ? 1 : 0; return 0;
    case ATTR_TOP: *number = c.top; return 0;
    case ATTR_LEFT: *number = c.left; return 0;
    case ATTR_WIDTH: *number = c.width; return 0;
    case ATTR_HEIGHT: *number = c.height; return 0;
    case ATTR_CTRL_STYLE: *number = c.style; return 0;
    case ATTR_TEXT_BOLD: *number = c.bold ? 1 : 0; return 0;
    default: break;
    }
    if (!isString) {
        return UIE_INVALID_ATTRIBUTE;
    }
    if (attribute == ATTR_MAX_ENTRY_LENGTH) {
        *number = c.maxEntryLength;
        return 0;
    }
    if (attribute == ATTR_SECRET_ENTRY) {
        *number = c.secretEntry ? 1 : 0;
        return 0;
    }
    return ReadSelectionAttribute(c, attribute, number) ? 0 : UIE_INVALID_ATTRIBUTE;
}

}  // namespace

namespace {

[[gnu::noinline]] int ReadAttributeLocked(int panel, int control, int attribute, void *value) {
    if (value == nullptr) {
        return ReportError(UIE_NULL_POINTER);
    }
    return WithControl(panel, control, [&](const Held &rt, Panel &p, Control &c) {
        if (attribute == ATTR_NEXT_CTRL) {
            auto it = std::find_if(
                p.controls.begin(), p.controls.end(),
                [&c](const std::unique_ptr<Control> &candidate) { return candidate.get() == &c; });
            *static_cast<int *>(value) = it + 1 < p.controls.end() ? (*(it + 1))->id : 0;
            return 0;
        }
        if (attribute == ATTR_DISCARD_BEGUN) {
            *static_cast<int *>(value) = c.discarding || p.discarding ? 1 : 0;
            return 0;
        }
        return ReadControlAttribute(rt, c, attribute, value);
    });
}

}  // namespace

int GetCtrlAttribute(int panel, int control, int attribute, void *value) {
    // A key filter reads these of its own control for every event: no lock for them.
    const DeliveredEvent *own = DeliveredTo(panel, control);
    // The style is tested here because ReadSelectionAttribute does not check it. A null value or
    // another attribute falls through to the locked path, which reports the error or reads the
    // field.
    if (own != nullptr && value != nullptr && own->c->style == CTRL_STRING &&
        ReadSelectionAttribute(*own->c, attribute, static_cast<int *>(value))) {
        return 0;
    }
    return ReadAttributeLocked(panel, control, attribute, value);
}

namespace {

int SetControlAttribute(const Held &rt, Control &c, int attribute, va_list args) {
    switch (attribute) {
    case ATTR_CALLBACK_DATA: c.callbackData = va_arg(args, void *); return 0;
    case ATTR_CALLBACK_FUNCTION_POINTER: c.callback = va_arg(args, CtrlCallbackPtr); return 0;
    case ATTR_LABEL_TEXT: {
        const char *label = va_arg(args, const char *);
        if (label == nullptr) {
            return UIE_NULL_POINTER;
        }
        if (std::strlen(label) > kMaxLabelLength) {
            return UIE_TEXT_TOO_LONG;
        }
        // A text message shows its label as its text: both change, or neither.
        std::string copy;
        if (!CopyText(copy, label) || (c.style == CTRL_TEXT_MSG && !c.text.Assign(label))) {
            return UIE_OUT_OF_MEMORY;
        }
        c.label.swap(copy);
        Touch(rt);
        return 0;
    }
    case ATTR_VISIBLE:
        c.visible = va_arg(args, int) != 0;
        Touch(rt);
        return 0;
    case ATTR_TOP:
        c.top = va_arg(args, int);
        Touch(rt);
        return 0;
    case ATTR_LEFT:
        c.left = va_arg(args, int);
        Touch(rt);
        return 0;
    case ATTR_WIDTH:
        c.width = std::max(0, va_arg(args, int));
        Touch(rt);
        return 0;
    case ATTR_HEIGHT:
        c.height = std::max(0, va_arg(args, int));
        Touch(rt);
        return 0;
    case ATTR_TEXT_BOLD:
        c.bold = va_arg(args, int) != 0;
        Touch(rt);
        return 0;
    default: break;
    }
    if (c.style != CTRL_STRING) {
        return UIE_INVALID_ATTRIBUTE;
    }
    switch (attribute) {
    case ATTR_MAX_ENTRY_LENGTH: {
        const int maximum = va_arg(args, int);
        if (maximum < -1) {
            return UIE_INVALID_VALUE;
        }
        c.maxEntryLength = maximum;
        return 0;
    }
    case ATTR_SECRET_ENTRY:
        c.secretEntry = va_arg(args, int) != 0;
        Touch(rt);
        return 0;
    case ATTR_SELECTION_START:
        c.selectionStart = va_arg(args, int);
        ClampSelection(rt, c);
        Touch(rt);
        return 0;
    case ATTR_SELECTION_LENGTH:
        c.selectionLength = va_arg(args, int);
        ClampSelection(rt, c);
        Touch(rt);
        return 0;
    default: return UIE_INVALID_ATTRIBUTE;
    }
}

}  // namespace

int SetCtrlAttribute(int panel, int control, int attribute, ...) {
    va_list args;
    va_start(args, attribute);
    const int result = WithControl(panel, control, [&](const Held &rt, Panel &p, Control &c) {
        if ((attribute == ATTR_CALLBACK_DATA || attribute == ATTR_CALLBACK_FUNCTION_POINTER) &&
            DiscardBegun(rt, panel, control, p, c)) {
            return static_cast<int>(UIE_INVALID_CONTROL);
        }
        return SetControlAttribute(rt, c, attribute, args);
    });
    va_end(args);
    return result;
}

int InstallCtrlCallback(int panel, int control, CtrlCallbackPtr callback, void *callbackData) {
    return WithControl(panel, control, [&](const Held &rt, Panel &p, Control &c) {
        if (DiscardBegun(rt, panel, control, p, c)) {
            return static_cast<int>(UIE_INVALID_CONTROL);
        }
        c.callback = callback;
        c.callbackData = callbackData;
        return 0;
    });
}

int SetActiveCtrl(int panel, int control) {
    return WithControl(panel, control, [&](const Held &rt, Panel &p, Control &c) {
        if (c.discarding) {
            return static_cast<int>(UIE_INVALID_CONTROL);
        }
        if (!Focusable(c)) {
            return static_cast<int>(UIE_WRONG_CONTROL_KIND);
        }
        return MoveFocus(rt, p, control) ? 0 : static_cast<int>(UIE_OUT_OF_MEMORY);
    });
}

int GetActiveCtrl(int panel) {
    return WithPanel(panel, [](const Held &, Panel &p) { return p.activeControl; });
}

// ---------------------------------------------------------------------------
// [SECTION] Snapshot for the front ends
// ---------------------------------------------------------------------------

namespace uirt {

void SnapshotPanels(std::vector<PanelView> &views) {
    core::Held rt(core::Rt());
    size_t panelCount = 0;
    for (const auto &panel : rt->panels) {
        if (!panel->visible || panel->discarding) {
            continue;
        }
        if (panelCount == views.size()) {
            views.emplace_back();
        }
        PanelView &view = views[panelCount++];
        view.handle = panel->handle;
        view.title.assign(panel->title);
        view.top = panel->top;
        view.left = panel->left;
        view.width = panel->width;
        view.height = panel->height;
        view.active = panel->handle == rt->activePanel;
        size_t controlCount = 0;
        for (const auto &control : panel->controls) {
            if (control->discarding) {
                continue;
            }
            if (controlCount == view.controls.size()) {
                view.controls.emplace_back();
            }
            ControlView &cv = view.controls[controlCount++];
            cv.id = control->id;
            cv.style = control->style;
            cv.label.assign(control->label);
            cv.text.assign(control->text.View());
            cv.selectionStart = control->selectionStart;
            cv.selectionLength = control->selectionLength;
            cv.top = control->top;
            cv.left = control->left;
            cv.width = control->width;
            cv.height = control->height;
            cv.visible = control->visible;
            cv.focused = view.active && control->id == panel->activeControl;
            cv.bold = control->bold;
            cv.secretEntry = control->secretEntry;
            if (panel->handle == rt->hintPanel && control->id == rt->hintControl) {
                cv.hint.assign(core::NotAsciiHint(rt));
            } else {
                cv.hint.clear();
            }
        }
        view.controls.resize(controlCount);
    }
    views.resize(panelCount);
}

std::vector<PanelView> SnapshotPanels() {
    // Starts from an empty vector, so this form allocates anew on each call; the overload above
    // avoids that for repeated use.
    std::vector<PanelView> views;
    SnapshotPanels(views);
    return views;
}

}  // namespace uirt
