// The Sentry program: its state, the three commands behind the main panel's
// buttons, the texts they show, and the one function that starts and ends it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "userint.h"

// ---------------------------------------------------------------------------
// [SECTION] Application state
// ---------------------------------------------------------------------------

enum {
    kSentryPasswordMax = 49,  // the longest password PWord can hold
    kSentryHashMax = 255,     // the longest InitialPasswordHash
    // A field's value is read unbounded, so each read goes into room for the longest
    // password a field can ever hold, even though the fields are limited to 49.
    kSentryEntryCapacity = VAL_MAX_TEXT_LENGTH + 1,
};

// Handle of the loaded main panel; set by SentryMain, read by the commands.
extern int mainPanelHandle;
// Control ids of the login, current-password, new-password and repeat fields.
extern int passwordCtrlID0;
extern int passwordCtrlID1;
extern int passwordCtrlID2;
extern int passwordCtrlID3;
// The current password, NUL-terminated.
extern char PWord[kSentryPasswordMax + 1];

// ---------------------------------------------------------------------------
// [SECTION] Commands (control callbacks; each acts on EVENT_COMMIT only)
// ---------------------------------------------------------------------------

// Checks the login field against PWord; on a match fills the current-password field.
int cmd_Login(int panel, int control, int event, void *callbackData, intptr_t eventData1,
              intptr_t eventData2);
// Replaces PWord after checking the current-password field and the two new entries.
int cmd_CPass(int panel, int control, int event, void *callbackData, intptr_t eventData1,
              intptr_t eventData2);
// Ends the event loop.
int cmd_Closed(int panel, int control, int event, void *callbackData, intptr_t eventData1,
               intptr_t eventData2);

// The configuration's hash of the initial password, "" when it set the password in the
// clear; until an entry has proved right, the program knows the password only by it.
extern char currentPasswordHash[kSentryHashMax + 1];

// Checks an entry (a buffer of kSentryEntryCapacity bytes) against the current password: 0
// when it is the current password, 1 when not, UIE_OUT_OF_MEMORY when it cannot tell. Until
// an entry has proved right it computes the entry's hash (the panel drawn first, the keys and
// clicks of the wait dropped), and a right entry goes into PWord.
int CheckCurrentPassword(const char *entry);
// Keeps the answer of the check made for a press of the command that reads field first, for
// that command to take instead of checking again.
void KeepCheck(int field, int verdict);
// Takes the answer kept for field: 1 with *verdict set, 0 when none is kept.
int TakeCheck(int field, int *verdict);

// Non-zero when the two texts differ, as strcmp would say, for any two buffers of at
// least kSentryPasswordMax + 1 bytes of which one ends within them. Always reads all
// of those bytes, so that its time tells nothing of where the texts part.
int PasswordsDiffer(const char *text, const char *other);
// Reads a password field's value into zeroed secret memory of kSentryEntryCapacity
// bytes, which the caller releases with SecretMemory_Free; null when memory is exhausted.
char *ReadPasswordEntry(int control);

// The program's name table for callback binding: the three commands, sorted by name.
extern const UirtSymbolEntry kSentrySymbolTable[];
extern const int kSentrySymbolCount;

// ---------------------------------------------------------------------------
// [SECTION] Texts shown by the commands (code page 949)
// ---------------------------------------------------------------------------

extern const char kSentryTitleError[];
extern const char kSentryTitleLogin[];
// Marks the boxes titled kSentryTitleError as errors and those titled kSentryTitleLogin as
// information, for their icons; 0, or the run time's negative result code.
int SetUpMessageKinds(void);
extern const char kSentryMessagePasswordMismatch[];
extern const char kSentryMessagePasswordMatch[];
extern const char kSentryMessageNewPasswordMismatch[];
extern const char kSentryMessageEnterPassword[];
extern const char kSentryMessagePasswordChanged[];

// ---------------------------------------------------------------------------
// [SECTION] The pause after repeated wrong passwords
// ---------------------------------------------------------------------------

// Shown with the seconds of the pause left before it (code page 949).
extern const char kSentryNoticeWait[];

// Chains the pause's hold under name on a control whose callback is cmd_Login or cmd_CPass:
// it counts the wrong passwords and holds the command's answer back while a pause runs.
// Returns 0, with nothing chained on any other control, or a negative code.
int ChainCommitHold(int control, const char *name);
// Chains the pause's key hold under name on a password field: it takes no key but Tab
// during a pause. Returns 0 or a negative code.
int ChainKeyHold(int field, const char *name);
// Adds the pause's notice, hidden, to the loaded main panel. Returns 0 or a negative code.
int AddPauseNotice(void);
// Stops a pause still running once the event loop has ended.
void EndWrongPasswordPause(void);

// ---------------------------------------------------------------------------
// [SECTION] The change form's own behaviour
// ---------------------------------------------------------------------------

// Shown beside the repeat field (code page 949): the new entries agree, or differ.
extern const char kSentryMarkMatch[];
extern const char kSentryMarkMismatch[];

// Chains under name on the current or the new password field: Enter moves on to the next
// field. Returns 0, UIE_INVALID_CONTROL for another field, or a negative code.
int ChainEnterMovesOn(int field, const char *name);
// Chains under name on the new or the repeat field: the mark beside the repeat field follows
// the two new entries as they are typed. Returns 0 or a negative code.
int ChainMatchMark(int field, const char *name);
// Shows whether the two new entries agree, while both were typed since their last seal;
// else nothing.
void ShowMatchMark(void);

// ---------------------------------------------------------------------------
// [SECTION] Sealed entries
// ---------------------------------------------------------------------------

// Seals a password field's entry: it stays as it is, and the next edit key replaces it
// whole. Done when a command reads or checks it, when the program fills it, and when its
// field takes the focus holding text.
void SealEntry(int control);
// Non-zero when the field's entry was typed since its last seal (an empty one included).
int EntryTypedSinceSeal(int control);
// Chains under name on a password field: it seals its entry when it takes the focus holding
// text, and replaces a sealed entry at the next edit key. Returns 0, UIE_INVALID_CONTROL for
// a control that is none of the four fields, or a negative code.
int ChainSealedEntry(int field, const char *name);

// ---------------------------------------------------------------------------
// [SECTION] The password fields and their callback chains
// ---------------------------------------------------------------------------

// One link of a password field's chain: its name, and how start-up chains it on a control
// under that name (null for the password control, which the field's conversion chains).
struct SentryChainLink {
    const char *name;
    int (*chain)(int control, const char *name);
};

enum {
    kSentryFieldCount = 4,
    kSentryChainLinksMax = 5,  // the links of the longest chain
};

// A password field, from its resource id to the control id its conversion sets, and its
// chain top to bottom (the first link sees an event first), null after the last link.
// Below the last, the callback the resource gives the field, if any.
struct SentryFieldChain {
    int resourceId;
    int *ctrlId;
    const SentryChainLink *links[kSentryChainLinksMax];
};

// The four fields in the order of their conversion: repeat, new, current, login.
extern const SentryFieldChain kSentryFieldChains[kSentryFieldCount];

// On the loaded main panel: chains each field's links below the password control and the
// pause's hold on each other control that carries a command, adds the pause's notice,
// converts the fields in the table's order, then chains the links above the password
// control. Returns 0, or a negative code after one line on stderr.
int SetUpPasswordFields(void);

// ---------------------------------------------------------------------------
// [SECTION] Start-up and shut-down
// ---------------------------------------------------------------------------

// Everything main does: reads the options and the configuration, starts the run
// time, loads and converts the panel, runs the event loop, discards the panel.
// Returns 0 after the close command, -1 when start-up fails (after one line on
// stderr), 2 for a command-line mistake; 0 after --help or --version.
int SentryMain(int argc, char **argv);

// Writes "sentry: " and text to stderr as one line (one of the run time's start-up lines).
// Control characters and bytes that are not UTF-8, which a file, a path or an argument may
// bring into text, are written as \xNN.
void PrintErrorLine(const char *text);

// sentry --set-password: asks for a new password (twice without echo on a terminal, one
// line of a script's input) and writes its hash into configFile, or the user's configuration
// when null, after the trust rule. The exit status: 0 done, 1 the entries refused, 255 a file
// that cannot be trusted, read or written.
int SetPasswordCommand(const char *configFile);
// sentry --hash-password: asks the same way and prints the hash alone; the same statuses.
int HashPasswordCommand(void);

// Reads the configuration's setting (configFile, when not null, else the usual places):
// InitialPasswordHash into hash (kSentryHashMax + 1 bytes), or InitialPassword of a file
// written before into password (kSentryPasswordMax + 1 bytes of secret memory); the other
// one is left "". Returns 0, or -1 after one line on stderr naming the file and the problem.
int ReadInitialSetting(const char *configFile, char *password, char *hash);

// Writes the one-line notice of the configuration that ReadInitialPassword read, when it
// has one: the shipped configuration, whose password is public, or a user's that others may
// read.
void ReportConfigNotice(void);
