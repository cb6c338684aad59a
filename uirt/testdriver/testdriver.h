// Drives the run time in tests: starts it with the headless front end, delivers
// keys and clicks to controls exactly as a front end does, scripts the input of
// RunUserInterface and popups, and reads back what a user would see.
#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace uirt::test {

// Starts the run time with the headless front end; later InitRunTimeEx calls get it too.
int StartHeadless();
// Makes every later InitRunTimeEx fail as if no front end could start (false undoes it).
void RefuseFrontEnd(bool refuse);

// ---------------------------------------------------------------------------
// [SECTION] Direct delivery: each returns what the control's callback returned, or a negative code
// ---------------------------------------------------------------------------

// Queued events (value changed, focus, commit) are delivered before these return.

// Delivers a keypress to the control, then its standard processing unless swallowed.
int PressKey(int panel, int control, int keyCode);
// Presses one key per byte of text (each byte as a character key).
int TypeText(int panel, int control, std::string_view text);
// A left click placing the caret at a character index.
int LeftClick(int panel, int control, int position = 0);
// A left double click.
int DoubleClick(int panel, int control);
// A right click.
int RightClick(int panel, int control);
// Delivers EVENT_COMMIT, as Enter in a string control or a pressed button does.
int Commit(int panel, int control);
// What every front end does when the user types a character that is not ASCII (a Hangul
// syllable, an accented letter): refuses it.
void TypeNotAscii();
// Hands the bytes to the active control of the active panel as a front end hands a paste
// from its buffer, which is wiped afterwards.
void Paste(std::span<char> bytes);

// ---------------------------------------------------------------------------
// [SECTION] Scripted input for RunUserInterface and for popups
// ---------------------------------------------------------------------------

// Queues a key for the active control (or the open popup).
void QueueKey(int keyCode);
// Queues one character key per byte.
void QueueText(std::string_view text);
// Queues a left click on a control (a command button is pressed by it).
void QueueLeftClick(int panel, int control, int position = 0);
// Queues a double click on a control.
void QueueDoubleClick(int panel, int control);
// Queues a paste of the bytes, which stay the caller's: they are wiped once taken.
void QueuePaste(std::span<char> bytes);
// Queues the closing of the window, which ends the loop like QuitUserInterface(0).
void QueueClose();
// Queues a time in which the user does nothing: the loop (or a popup) waits that long,
// firing the timers that come due meanwhile, before it takes the next scripted input.
void QueuePause(std::chrono::milliseconds length);
// Drops everything queued.
void ClearQueue();
// Number of scripted inputs not yet used.
int QueuedInputCount();

// ---------------------------------------------------------------------------
// [SECTION] The run time's clock
// ---------------------------------------------------------------------------

// Puts a clock that only tests and the script move in the place of the real one (false:
// the real one again). A wait for a timer then moves it straight to the timer's deadline.
void UseFakeClock(bool fake);
// Moves the fake clock on.
void AdvanceClock(std::chrono::milliseconds by);
// The time on the run time's clock, from its epoch.
std::chrono::milliseconds ClockTime();

// ---------------------------------------------------------------------------
// [SECTION] What the user saw
// ---------------------------------------------------------------------------

struct PopupRecord {
    std::string title;  // code page 949 bytes, as given to MessagePopup
    std::string message;
    int kind = 0;  // POPUP_KIND_*, as SetPopupKind gave the title
};

// Popups shown so far, oldest first.
std::vector<PopupRecord> Popups();
// Forgets the popups and beeps seen so far.
void ClearRecords();
// When set, each popup calls the hook and is dismissed when it returns (scripted keys untouched).
void SetPopupHook(std::function<void(const PopupRecord &)> hook);
// Beeps sounded so far.
int BeepCount();

// A control's text, caret (selection start) and selection length.
std::string Text(int panel, int control);
int Caret(int panel, int control);
int SelectionLength(int panel, int control);
// The hint a front end shows for the control, in code page 949; empty when none.
std::string Hint(int panel, int control);

}  // namespace uirt::test
