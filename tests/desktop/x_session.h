// An X server of the tests' own (Xvfb), programs started on it, and what a user does and
// sees there: windows found by title, keys and clicks through xdotool, popup texts,
// screenshots.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "process.h"
#include "x_server.h"

typedef struct _XDisplay Display;

namespace desktop_test {

using namespace std::chrono_literals;

using test_support::HaveProgram;

// A program started on the test display, its output going to a log file.
class Child {
  public:
    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child();

    // Starts argv with DISPLAY set, unless options give their own (and no WAYLAND_DISPLAY),
    // with options' variables and terminal; false when it cannot start. Its standard error (and
    // output, off a terminal) goes to the log.
    bool Start(const std::vector<std::string> &argv, const std::string &display,
               const std::string &logPath,
               const test_support::RunOptions &options = test_support::RunOptions());
    // Waits for the end; false on timeout. Sets exited/exitCode or signalled/signal.
    bool Wait(std::chrono::milliseconds timeout);
    // Sends a signal.
    void Signal(int signal) const;
    pid_t pid() const { return pid_; }

    bool exited = false;
    int exitCode = -1;
    bool signalled = false;
    int signal = 0;

  private:
    pid_t pid_ = -1;
};

// Runs a program on the display to its end; returns its exit status (-1 if it failed)
// and its standard output in *output when given.
int RunTool(const std::vector<std::string> &argv, const std::string &display,
            std::string *output = nullptr);

class XSession {
  public:
    XSession() = default;
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;
    ~XSession();

    // Starts Xvfb on a free display number of its choosing; false (with *error) when it cannot.
    bool Start(std::string *error);
    const std::string &display() const { return server_.display(); }
    // Kills the X server, as when it crashes under the programs on it (the session's own
    // connection is closed first).
    void Kill();

    // The viewable top-level window titled exactly title (inside its frame under a window
    // manager), waiting up to timeout; 0 when none.
    unsigned long WaitForWindow(const std::string &title, std::chrono::milliseconds timeout = 10s);
    // Waits until no viewable window has that title; false on timeout.
    bool WaitForNoWindow(const std::string &title, std::chrono::milliseconds timeout = 10s);
    // The UTF-8 text of a window property, empty when it is missing.
    std::string Utf8Property(unsigned long window, const char *property);
    // The text of a window property once it is set (a program may map a window before it
    // has put all its properties there), waiting up to timeout; empty when it never is.
    std::string WaitForUtf8Property(unsigned long window, const char *property,
                                    std::chrono::milliseconds timeout = 10s);
    // Asks the window to close, as a window manager does for its close button.
    void RequestClose(unsigned long window);
    // Pixel size of a window.
    void WindowSize(unsigned long window, int *width, int *height);
    // Position of a window's top-left corner on the screen.
    void WindowPosition(unsigned long window, int *left, int *top);
    // The smallest and largest size the window asks window managers to allow
    // (WM_NORMAL_HINTS); false when it asks for neither.
    bool SizeLimits(unsigned long window, int *minWidth, int *minHeight, int *maxWidth,
                    int *maxHeight);
    // The 32-bit values of a window property (format 32), empty when it is missing.
    std::vector<long> Property32(unsigned long window, const char *property);
    // The names of the atoms a window property lists, empty when it is missing.
    std::vector<std::string> AtomNames(unsigned long window, const char *property);
    // The screen's size in pixels.
    void ScreenSize(int *width, int *height);
    // Whether a window manager has taken the screen and is set up: it owns the selection
    // WM_S0 and names its check window on the root, which it does last.
    bool WindowManagerRuns();
    // The pixels of a rectangle of a window, row by row.
    std::vector<unsigned long> Pixels(unsigned long window, int left, int top, int width,
                                      int height);
    // Unlocks Caps Lock, whatever a test left it at.
    void UnlockCapsLock();
    // Locks Caps Lock without a key, as another keyboard's key or a tool would.
    void LockCapsLock();
    // The bells rung on the display since the session started, each program's among them.
    // A bell rung before a window was seen to close or open is counted once that is seen.
    int Bells();
    // A rectangle drawn in a window, in its coordinates.
    struct Drawn {
        int left, top, width, height;
    };
    // Notes from now on where a window (and no other) is drawn; false when the server
    // cannot tell (no DAMAGE extension).
    bool WatchDrawing(unsigned long window);
    // Where the watched window has been drawn since WatchDrawing or the last call, as the
    // server tells once it has done all that it was asked before this call.
    std::vector<Drawn> DrawnSince();

    // xdotool: focus (the display has no window manager), typing, keys, clicks.
    // Focus returns once the server says the window has the focus; false when it does not
    // get it within the timeout.
    bool Focus(unsigned long window, std::chrono::milliseconds timeout = 10s);
    // Waits until the window has the focus, given by anyone; false on timeout.
    bool WaitForFocus(unsigned long window, std::chrono::milliseconds timeout = 10s);
    // Takes the focus from every window, as when the user turns to another program; keys
    // then go nowhere.
    void FocusNothing();
    void Type(const std::string &text);
    // Gives each of these characters (UTF-8) beyond the keyboard's map a key of its own
    // for good. For such a character xdotool maps a spare key, types it and takes the key
    // back at once; a program that reads the key late finds it gone and sees no character.
    void KeepKeysFor(const std::string &characters);
    void Key(const std::string &keys);
    void Click(unsigned long window, int x, int y, int repeat = 1);
    // Moves a window, as a user drags it.
    void Move(unsigned long window, int left, int top);

    // Saves the whole screen as a PNG; false when the tool fails.
    bool Screenshot(const std::string &path);

  private:
    // Reads the events that have come: bells and drawing are noted, the rest dropped.
    void ReadEvents();

    test_support::XServer server_;
    Display *x_ = nullptr;
    int xkbEvent_ = -1;     // the first event code of the keyboard extension
    int damageEvent_ = -1;  // the DAMAGE extension's
    int bells_ = 0;
    unsigned long damage_ = 0;  // the watched window's
    std::vector<Drawn> drawn_;
};

}  // namespace desktop_test
