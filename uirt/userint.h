// The user-interface run time: panels and controls, callbacks and the event loop,
// message popups, thread locks and thread-safe variables, panel resources.
//
// Every operation is safe to call from any thread. Operations that can fail return
// a negative code from the table below; GetUILErrorString gives its text.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// [SECTION] Callbacks, events, attributes, key codes
// ---------------------------------------------------------------------------

// A control callback. Event data are pointer-sized: EVENT_KEYPRESS passes the
// key code in eventData1 and the address of an int holding it in eventData2.
typedef int (*CtrlCallbackPtr)(int panel, int control, int event, void *callbackData,
                               intptr_t eventData1, intptr_t eventData2);

enum {
    EVENT_NONE = 0,
    EVENT_COMMIT = 1,       // Enter in a string control; a command button pressed
    EVENT_VAL_CHANGED = 2,  // the user changed a string control's text
    EVENT_LEFT_CLICK = 3,   // eventData1: row, eventData2: character index clicked
    EVENT_LEFT_DOUBLE_CLICK = 4,
    EVENT_RIGHT_CLICK = 5,
    EVENT_KEYPRESS = 7,  // eventData1: key code, eventData2: int * to the key code
    EVENT_GOT_FOCUS = 8,
    EVENT_LOST_FOCUS = 9,
    EVENT_DISCARD = 16,  // the control is about to be discarded
};

// Control styles (kinds), as given to NewCtrl and read through ATTR_CTRL_STYLE.
enum {
    CTRL_STRING = 150,  // single-line text entry
    CTRL_COMMAND_BUTTON = 160,
    CTRL_TEXT_MSG = 170,  // a label; never takes the focus
};

// The longest label, title or password text in bytes; its buffers hold one byte more.
enum { VAL_MAX_TEXT_LENGTH = 255 };

// Control attributes. Values are ints unless noted.
enum {
    ATTR_CALLBACK_DATA = 510,              // void *
    ATTR_CALLBACK_FUNCTION_POINTER = 513,  // CtrlCallbackPtr
    ATTR_LABEL_TEXT =
        520,  // const char * to set; char * buffer (VAL_MAX_TEXT_LENGTH + 1 bytes) to get
    ATTR_VISIBLE = 530,
    ATTR_NEXT_CTRL = 531,  // read only: the id of the next control in panel order, 0 after the last
    ATTR_TOP = 541,
    ATTR_LEFT = 542,
    ATTR_WIDTH = 543,
    ATTR_HEIGHT = 544,
    ATTR_CTRL_STYLE = 549,        // read only
    ATTR_TEXT_BOLD = 550,         // 1: the label or text is drawn bold, as a heading
    ATTR_MAX_ENTRY_LENGTH = 760,  // -1: no limit; 0: accepts nothing
    ATTR_SELECTION_START = 762,   // the caret when nothing is selected
    ATTR_SELECTION_LENGTH = 763,
    ATTR_TEXT_LENGTH = 770,  // read only
    // 1: the string control takes a secret, so front ends may warn of Caps Lock and say why
    // a typed character was refused; the text itself is drawn as it stands.
    ATTR_SECRET_ENTRY = 780,
    // Read only: 1 once the control's discard, or its panel's, has begun. From then on no one
    // but the discard's own callbacks may pin it or set its callback, and nothing new should
    // hang on it.
    ATTR_DISCARD_BEGUN = 790,
};

// Panel attributes (GetPanelAttribute / SetPanelAttribute).
enum {
    ATTR_TITLE = 1101,  // const char * to set; char * buffer (VAL_MAX_TEXT_LENGTH + 1 bytes) to get
    ATTR_PANEL_TOP = 1102,
    ATTR_PANEL_LEFT = 1103,
    ATTR_PANEL_WIDTH = 1104,
    ATTR_PANEL_HEIGHT = 1105,
    ATTR_PANEL_VISIBLE = 1106,  // read only: DisplayPanel / HidePanel change it
    ATTR_PANEL_FIRST_CTRL =
        1107,  // read only: the id of the first control in panel order, 0 when none
};

// Key code of EVENT_KEYPRESS: bits 0-7 the character (0 for a key without one),
// bits 8-15 the virtual key, and modifier bits above them. An Alt chord carries no
// character, so that it never types into a field: its key's character lies in bits
// 24-30 instead (VAL_ALT_CHARACTER_MASK), for a callback that wants the chord.
enum {
    VAL_ASCII_KEY_MASK = 0x00FF,
    VAL_VKEY_MASK = 0xFF00,
    VAL_FWD_DELETE_VKEY = 0x0100,
    VAL_BACKSPACE_VKEY = 0x0200,
    VAL_ESC_VKEY = 0x0300,
    VAL_TAB_VKEY = 0x0400,
    VAL_ENTER_VKEY = 0x0500,
    VAL_UP_ARROW_VKEY = 0x0600,
    VAL_DOWN_ARROW_VKEY = 0x0700,
    VAL_LEFT_ARROW_VKEY = 0x0800,
    VAL_RIGHT_ARROW_VKEY = 0x0900,
    VAL_INSERT_VKEY = 0x0A00,
    VAL_HOME_VKEY = 0x0B00,
    VAL_END_VKEY = 0x0C00,
    VAL_PAGE_UP_VKEY = 0x0D00,
    VAL_PAGE_DOWN_VKEY = 0x0E00,
    VAL_F1_VKEY = 0x0F00,  // F1-F12: 0x0F00-0x1A00, one step of 0x100 each
    VAL_F12_VKEY = 0x1A00,
    VAL_SHIFT_MODIFIER = 0x20000,
    VAL_CTRL_MODIFIER = 0x40000,
    VAL_ALT_MODIFIER = 0x80000,
    VAL_ALT_CHARACTER_SHIFT = 24,
    VAL_ALT_CHARACTER_MASK = 0x7F000000,
};

// The front end a program asks for (the third argument of InitRunTimeEx).
enum {
    FRONTEND_AUTO = 0,      // desktop when a display is there, else terminal
    FRONTEND_HEADLESS = 1,  // scripted input only (tests, automation)
    FRONTEND_TERMINAL = 2,
    FRONTEND_DESKTOP = 3,
};

// ---------------------------------------------------------------------------
// [SECTION] Result codes
// ---------------------------------------------------------------------------

enum {
    UIE_NO_ERROR = 0,
    UIE_NOT_STARTED = -1,             // the run time has not been started (no front end)
    UIE_NO_FRONTEND = -2,             // no front end could be started
    UIE_INVALID_PANEL = -4,           // no panel with that handle
    UIE_INVALID_CONTROL = -5,         // no control with that id on the panel
    UIE_INVALID_ATTRIBUTE = -6,       // the attribute does not apply to this control or panel
    UIE_INVALID_VALUE = -7,           // a value out of range
    UIE_WRONG_CONTROL_KIND = -8,      // the operation does not apply to this kind of control
    UIE_FILE_NOT_FOUND = -9,          // the resource file cannot be found or read
    UIE_BAD_RESOURCE = -10,           // the resource file is malformed (see GetResourceErrorText)
    UIE_PANEL_NOT_IN_RESOURCE = -11,  // the resource has no panel with that id
    UIE_OUT_OF_MEMORY = -12,
    UIE_INVALID_LOCK = -14,     // no thread lock with that handle
    UIE_LOCK_NOT_HELD = -15,    // releasing a lock that the calling thread does not hold
    UIE_INVALID_TSV = -16,      // no thread-safe variable with that handle
    UIE_ENCODING = -17,         // a text cannot be converted between encodings
    UIE_TEXT_TOO_LONG = -18,    // a text does not fit its destination
    UIE_POPUP_OPEN = -19,       // a popup is open already on this thread
    UIE_INPUT_EXHAUSTED = -20,  // RunUserInterface: the scripted input is used up
    UIE_NOT_PINNED = -21,       // unpinning a control that is not pinned
    UIE_INVALID_TIMER = -22,    // no timer with that handle waits to fire
    UIE_TIMER_RUNNING = -23,    // StopTimer: the timer's callback runs on the calling thread
    UIE_NULL_POINTER = -65,     // a required pointer argument is null
};

// The text of a result code ("unknown error" for a code not in the table), in the user's
// language (UTF-8).
const char *GetUILErrorString(int code);

// ---------------------------------------------------------------------------
// [SECTION] Start-up, the event loop, popups
// ---------------------------------------------------------------------------

// Guards the terminal the program was started from, when the program is in its foreground
// there: from now on the terminal does not echo; once InitRunTimeEx has chosen a front end
// that does not read that terminal, what is typed there is read and dropped as it comes
// (before, it waits, typed ahead for a panel in the terminal); at the end (return from main, exit,
// a signal that ends the process, a crash) what still waits there is dropped and the terminal's
// modes go back to what they were before the program. Called first thing. A program that the run
// time starts in the process's place (see InitRunTimeEx) guards it again from its start, and
// puts back the modes the first one found.
void GuardTerminalInput(void);
// Starts the run time with the chosen FRONTEND_* ; non-zero when ready, 0 when no front end can
// start. argv is the program's command line, for a program built without the desktop front
// end: its window runs in the program beside it named "<program>-desktop", which this process
// becomes (execv) with the same command line. When that window program cannot open its window
// under FRONTEND_AUTO, it becomes "<program>" again, with "--frontend terminal" added to the
// command line, where standard input and output are terminals: the programs take that option,
// the last one given counting.
int InitRunTimeEx(void *module, char **argv, int frontend);
// Why the last InitRunTimeEx returned 0, or RunUserInterface UIE_NO_FRONTEND (one line, no
// trailing newline), in the user's language and in UTF-8.
const char *GetRunTimeInitError(void);
// Writes text and a line end to standard error, as one of the program's start-up lines. While
// the process may still hand its user interface over to another program (a window program until
// its first window is on the screen), the lines wait, in order: they are written once it cannot,
// or when the program ends, and dropped when it does hand over, since the program started in its
// place says them again. So each start says each line once.
void WriteStartupLine(const char *text);
// Shows title and text (UTF-8) in a window of the window program as well, when standard
// error is no terminal and DISPLAY names a display, and returns once the user has closed it;
// returns at once otherwise. 0, or -1 when the window could not be shown.
int ShowStartupWindow(const char *title, const char *text);
// The window program's message mode, "<program> --show-message TITLE TEXT", which
// ShowStartupWindow runs: shows the window and returns the program's exit status (0 closed,
// 1 not shown); -1 when argv asks for no such thing or this program has no toolkit.
int RunMessageWindowMode(int argc, char **argv);
// Runs the event loop until QuitUserInterface; returns its value (or UIE_INPUT_EXHAUSTED,
// headless; UIE_NO_FRONTEND when the front end did not come up after all, its display not
// answering in time before its first window was on the screen).
int RunUserInterface(void);
// Ends RunUserInterface (and an open popup) once the running callback returns.
int QuitUserInterface(int result);
// Shows a modal message box (title and message in code page 949); returns when dismissed.
int MessagePopup(const char *title, const char *message);
// What a message box tells, for the icon a front end shows beside its message.
enum {
    POPUP_KIND_NONE = 0,  // no icon
    POPUP_KIND_INFORMATION = 1,
    POPUP_KIND_WARNING = 2,
    POPUP_KIND_ERROR = 3,
};
// Gives the message boxes titled title (code page 949) a POPUP_KIND_*; POPUP_KIND_NONE forgets it.
int SetPopupKind(const char *title, int kind);
// Refuses the key (or commit) being handled, as the run time refuses every key it cannot
// take: what the user hears and reads is the run time's one decision (the front end's beep;
// a hint showing stays). A callback that swallows a key to refuse it calls this.
void Beep(void);
// Draws the displayed panels now, inside a callback too; another thread's call has the loop draw.
int RefreshPanels(void);
// Drops the keys, clicks and pastes that wait for the panels (loop's thread only); closes stay.
int DropPendingInput(void);
// Non-zero once the run time's exit teardown has run.
int RunTimeHasBeenDetached(void);

// ---------------------------------------------------------------------------
// [SECTION] Timers
// ---------------------------------------------------------------------------
// A timer bounds the event loop's wait for input: when it comes due, RunUserInterface calls
// its callback on the loop's thread with no lock held, as it calls a control's callback (the
// operations the callback calls queue their events until it returns). One that comes due
// while a popup is open fires once the popup has closed. Time is the run time's clock, which
// tests may replace (see testdriver.h).

// A timer's callback.
typedef void (*TimerCallbackPtr)(void *callbackData);

// Calls callback(callbackData) once, when milliseconds (0 or more) have passed; returns the
// timer's handle (> 0). Callable from any thread: a loop waiting for input wakes to the new
// deadline.
int StartTimer(int milliseconds, TimerCallbackPtr callback, void *callbackData);
// Stops a timer: 0 when it had not fired, so its callback never runs. Otherwise, called from
// a thread other than the loop's, it returns once no callback of that timer runs, with
// UIE_INVALID_TIMER (fired and done, or no such timer), so that the callback's data may be
// freed after it; called from the timer's own callback (or what that callback calls) it
// returns at once with UIE_TIMER_RUNNING. Calling it while holding a lock that the callback
// takes is forbidden: each would wait for the other.
int StopTimer(int timer);

// ---------------------------------------------------------------------------
// [SECTION] Panels
// ---------------------------------------------------------------------------

// Loads panel resourceId from a panel resource; returns the panel handle.
int LoadPanel(int parentPanel, const char *fileName, int resourceId);
// The text naming file, line, column and problem of this thread's last failed LoadPanel: one
// line in the user's language (UTF-8).
const char *GetResourceErrorText(void);
// Creates an empty panel; returns its handle.
int NewPanel(int parentPanel, const char *title, int top, int left, int height, int width);
// Shows the panel and makes it the active panel.
int DisplayPanel(int panel);
// Hides the panel.
int HidePanel(int panel);
// Discards the panel; each control's callback first receives EVENT_DISCARD.
int DiscardPanel(int panel);
// Reads a panel attribute into *value.
int GetPanelAttribute(int panel, int attribute, void *value);
// Sets a panel attribute; the value's type follows the attribute.
int SetPanelAttribute(int panel, int attribute, ...);
// Makes the panel the active panel.
int SetActivePanel(int panel);
// The active panel's handle, or 0 when there is none.
int GetActivePanel(void);

// ---------------------------------------------------------------------------
// [SECTION] Controls
// ---------------------------------------------------------------------------

// Creates a control of the given CTRL_* style; returns its id.
int NewCtrl(int panel, int style, const char *label, int top, int left);
// Discards the control; its callback first receives EVENT_DISCARD.
int DiscardCtrl(int panel, int control);
// Copies a control's text with its terminator into text (which must hold it).
int GetCtrlVal(int panel, int control, char *text);
// Copies at most capacity - 1 bytes of a control's text and a terminator; returns the full length.
int GetCtrlValBounded(int panel, int control, char *text, size_t capacity);
// Replaces a control's text.
int SetCtrlVal(int panel, int control, const char *text);
// Reads a control attribute into *value.
int GetCtrlAttribute(int panel, int control, int attribute, void *value);
// Sets a control attribute; the value is a pointer for pointer attributes, an int for the others.
int SetCtrlAttribute(int panel, int control, int attribute, ...);
// Replaces the control's callback and callback data.
int InstallCtrlCallback(int panel, int control, CtrlCallbackPtr callback, void *callbackData);
// Gives the control the keyboard focus within its panel.
int SetActiveCtrl(int panel, int control);
// The id of the panel's focused control, 0 when none, or a negative code.
int GetActiveCtrl(int panel);

// ---------------------------------------------------------------------------
// [SECTION] Pins: what a callback may reach is never freed under it
// ---------------------------------------------------------------------------
// A control is pinned while one of its callbacks runs (on any thread) and while a thread
// holds a pin on it. Its discard waits for the last pin to go, and so does every release
// handed to CallWhenCtrlUnpinned: data that a running callback may still reach (a chain
// link, a record) is freed only once nothing can use it.

// Pins the control, as a running callback does, until the matching UnpinCtrl.
int PinCtrl(int panel, int control);
// Gives back one pin; the last one runs the releases and the discard that waited for it.
int UnpinCtrl(int panel, int control);
// Calls release(data) once the control is not pinned: at once when it is not, or is gone.
int CallWhenCtrlUnpinned(int panel, int control, void (*release)(void *data), void *data);

// ---------------------------------------------------------------------------
// [SECTION] Texts
// ---------------------------------------------------------------------------

// Appends the key code's low byte to the terminated text when it and a terminator fit capacity.
int AppendChar(char *text, size_t capacity, int keyCode);

// ---------------------------------------------------------------------------
// [SECTION] Callback binding by name
// ---------------------------------------------------------------------------

enum { UIRT_SYMBOL_VARIABLE = 0, UIRT_SYMBOL_FUNCTION = 1 };

typedef struct {
    const char *name;
    void *address;
    int kind;  // UIRT_SYMBOL_FUNCTION or UIRT_SYMBOL_VARIABLE
} UirtSymbolEntry;

// Hands the run time the program's name table, sorted by byte order of the names.
int SetProgramSymbolTable(const UirtSymbolEntry *entries, int count);

// ---------------------------------------------------------------------------
// [SECTION] Thread locks and thread-safe variables
// ---------------------------------------------------------------------------

// Creates a lock that its holder may take again; writes its handle.
int NewThreadLock(const char *name, int options, int *lockHandle);
// Takes the lock, waiting while another thread holds it; 0 once held.
int GetThreadLock(int lockHandle);
// Releases one take of the lock by the calling thread.
int ReleaseThreadLock(int lockHandle);
// Discards the lock. Threads that hold it or wait for it still take and release it by its
// handle until the last one has let go; no one else takes it after the discard.
int DiscardThreadLock(int lockHandle);

// Creates a thread-safe variable of size bytes, zero-filled; writes its handle.
int NewThreadSafeVar(size_t size, int *tsvHandle);
// Replaces the variable's value with size bytes from value.
int SetThreadSafeVar(int tsvHandle, const void *value);
// Copies the variable's value into value.
int GetThreadSafeVar(int tsvHandle, void *value);
// Takes the variable's lock, waiting while another thread holds it, and writes a pointer to
// its storage; the holder may take it again, and releases it as often.
int GetThreadSafeVarPtr(int tsvHandle, void **pointer);
// Releases one take of the variable's lock by the calling thread.
int ReleaseThreadSafeVarPtr(int tsvHandle);
// Discards the variable, giving back what the calling thread holds of it. From then on no
// Set, Get or GetPtr reaches it (UIE_INVALID_TSV), not even from the thread that holds its
// pointer; a thread that holds the pointer, or waits in a call begun before the discard, still
// gets it and releases it by its handle, and the storage stays theirs until the last lets go.
int DiscardThreadSafeVar(int tsvHandle);

// Declares a named thread-safe variable of the given type and its six accessors:
// Initialize<name>, Uninitialize<name>, GetPointerTo<name>, ReleasePointerTo<name>,
// Set<name>, Get<name>. GetPointerTo takes the variable's lock; ReleasePointerTo releases it.
#define DefineThreadSafeVar(type, name)                                                            \
    [[maybe_unused]] static int name##Handle_ = 0;                                                 \
    [[maybe_unused]] static int Initialize##name(void) {                                           \
        return NewThreadSafeVar(sizeof(type), &name##Handle_);                                     \
    }                                                                                              \
    [[maybe_unused]] static void Uninitialize##name(void) {                                        \
        DiscardThreadSafeVar(name##Handle_);                                                       \
        name##Handle_ = 0;                                                                         \
    }                                                                                              \
    [[maybe_unused]] static type *GetPointerTo##name(void) {                                       \
        void *pointer_ = nullptr;                                                                  \
        return GetThreadSafeVarPtr(name##Handle_, &pointer_) < 0 ? nullptr                         \
                                                                 : static_cast<type *>(pointer_);  \
    }                                                                                              \
    [[maybe_unused]] static int ReleasePointerTo##name(void) {                                     \
        return ReleaseThreadSafeVarPtr(name##Handle_);                                             \
    }                                                                                              \
    [[maybe_unused]] static int Set##name(type value_) {                                           \
        return SetThreadSafeVar(name##Handle_, &value_);                                           \
    }                                                                                              \
    [[maybe_unused]] static type Get##name(void) {                                                 \
        type value_{};                                                                             \
        GetThreadSafeVar(name##Handle_, &value_);                                                  \
        return value_;                                                                             \
    }

// ---------------------------------------------------------------------------
// [SECTION] Debugging
// ---------------------------------------------------------------------------

// Non-zero while a failing run-time call stops an attached debugger (SIGTRAP).
int GetBreakOnLibraryErrors(void);
// Turns the stop on; returns the previous state.
int EnableBreakOnLibraryErrors(void);
// Turns the stop off; returns the previous state.
int DisableBreakOnLibraryErrors(void);
