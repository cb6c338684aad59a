/*
 * Starts programs as child processes and watches and steers their windows over one Xlib connection
 * to an X server that the session runs itself. Start must have succeeded before the window calls,
 * which use x_ without checking it. Titles, properties, pixels and focus are read over that
 * connection, while keys, clicks and window moves go through xdotool on the same display.
 * ReadEvents alone takes events off the connection's queue and sorts them into the bell count and
 * the drawn rectangles, so the calls that report either go through it first.
 */
#include "x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

#include "wait.h"

namespace desktop_test {

namespace {

// A child's options: our environment with the test display, when there is one, for DISPLAY,
// unless the options name a display of their own.
test_support::RunOptions OnDisplay(const std::string &display,
                                   test_support::RunOptions options = test_support::RunOptions()) {
    if (!display.empty()) {
        // emplace leaves an entry that is already there, which is how a DISPLAY in the options
        // wins.
        options.env.emplace("DISPLAY", display);
    }
    return options;
}

// Gives an empty string for a window without a name, and for one that has gone since it was
// listed.
std::string Name(Display *x, Window window) {
    char *name = nullptr;
    std::string result;
    if (XFetchName(x, window, &name) != 0 && name != nullptr) {
        result = name;
        XFree(name);
    }
    return result;
}

// Viewable windows titled exactly title among the children of parent; depth 1 looks into
// the children's children too, where a window manager's frames hold the top-level windows.
void ViewableWindows(Display *x, Window parent, const std::string &title, int depth,
                     std::vector<Window> *found) {
    Window root = 0, itsParent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x, parent, &root, &itsParent, &children, &count) == 0) {
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        // A window that is not viewable is skipped with all below it, since nothing inside an
        // unmapped window can be viewable.
        XWindowAttributes attributes;
        if (XGetWindowAttributes(x, children[i], &attributes) == 0 ||
            attributes.map_state != IsViewable) {
            continue;
        }
        // A window that matches is not looked into, so a nested one of the same title is not
        // counted again.
        if (Name(x, children[i]) == title) {
            found->push_back(children[i]);
        } else if (depth > 0) {
            ViewableWindows(x, children[i], title, depth - 1, found);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
}

// Viewable top-level windows titled exactly title, framed or not.
std::vector<Window> ViewableWindows(Display *x, const std::string &title) {
    std::vector<Window> found;
    ViewableWindows(x, DefaultRootWindow(x), title, 1, &found);
    return found;
}

// Windows that vanish between listing and asking must not end the test.
int IgnoreXErrors(Display *, XErrorEvent *) { return 0; }

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Child
// ---------------------------------------------------------------------------

Child::~Child() {
    // A child not yet reaped is killed and waited for, so a test that stops half way leaves
    // neither a running program nor a zombie. The flags keep the kill from a pid that was reaped
    // and may since belong to another process.
    if (pid_ > 0 && !exited && !signalled) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

bool Child::Start(const std::vector<std::string> &argv, const std::string &display,
                  const std::string &logPath, const test_support::RunOptions &options) {
    // Clears the results of an earlier run, so that the destructor does not take the new child for
    // one already reaped. The earlier child must have been waited for, as its pid is overwritten
    // below.
    exited = signalled = false;
    exitCode = -1;
    signal = 0;
    // Truncated at each start, so a test that uses one path again reads the latest child's lines
    // alone.
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) {
        return false;
    }
    pid_ = test_support::Spawn(argv, OnDisplay(display, options),
                               options.terminal.empty() ? log : -1, log);
    close(log);
    return pid_ > 0;
}

// False means the child was not seen to end in time, and leaves the result fields as they were.
// After true the child is reaped, so a second call has nothing to collect and runs into its
// timeout.
bool Child::Wait(std::chrono::milliseconds timeout) {
    int status = 0;
    if (!test_support::WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout,
                                 10ms)) {
        return false;
    }
    exited = WIFEXITED(status);
    // Just one of the two results is set: a return of 255 gives exitCode 255 and signal 0, an end
    // by SIGKILL gives exitCode -1 and signal 9.
    exitCode = exited ? WEXITSTATUS(status) : -1;
    signalled = WIFSIGNALED(status);
    signal = signalled ? WTERMSIG(status) : 0;
    return true;
}

void Child::Signal(int sig) const {
    if (pid_ > 0) {
        kill(pid_, sig);
    }
}

// The result is the tool's exit status, or -1 when a signal ended it, so 0 can only mean that it
// ended by itself with success.
int RunTool(const std::vector<std::string> &argv, const std::string &display, std::string *output) {
    const test_support::RunResult run = test_support::Run(argv, OnDisplay(display));
    if (output != nullptr) {
        *output = run.out;
    }
    return run.signal == 0 ? run.status : -1;
}

// ---------------------------------------------------------------------------
// [SECTION] XSession
// ---------------------------------------------------------------------------

XSession::~XSession() {
    if (x_ != nullptr) {
        XCloseDisplay(x_);
    }
}

void XSession::Kill() {
    // The connection goes before the server, because Xlib ends the whole process when it finds its
    // server gone. With x_ null the destructor does not close it again.
    if (x_ != nullptr) {
        XCloseDisplay(x_);
        x_ = nullptr;
    }
    server_.Kill();
}

bool XSession::Start(std::string *error) {
    if (!server_.Start("800x600x24", error)) {
        return false;
    }
    x_ = XOpenDisplay(server_.display().c_str());
    if (x_ == nullptr) {
        *error = "cannot connect to " + server_.display();
        return false;
    }
    // Xlib's default handler ends the process on an error such as BadWindow. The handler belongs
    // to the whole process, not to this connection alone.
    XSetErrorHandler(&IgnoreXErrors);
    // The server tells every client that asks of each bell a program rings.
    int opcode = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    // xkbEvent_ receives the event code that ReadEvents compares with. The mask is given twice:
    // once to choose the bell bit, once to turn it on.
    if (XkbQueryExtension(x_, &opcode, &xkbEvent_, &errorBase, &major, &minor) &&
        XkbSelectEvents(x_, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask)) {
        return true;
    }
    *error = "the X server tells no one of its bells";
    return false;
}

void XSession::ReadEvents() {
    // The round trip brings in the events the server had already sent, so the loop below does not
    // miss one that was still on its way.
    XSync(x_, False);
    while (XPending(x_) > 0) {
        XEvent event;
        XNextEvent(x_, &event);
        // All XKB events share one event code and differ in xkb_type, whereas a damage event is
        // known by its offset from the extension's first code.
        if (event.type == xkbEvent_ &&
            reinterpret_cast<XkbEvent *>(&event)->any.xkb_type == XkbBellNotify) {
            ++bells_;
        } else if (damageEvent_ >= 0 && event.type == damageEvent_ + XDamageNotify) {
            const auto &damage = reinterpret_cast<const XDamageNotifyEvent &>(event);
            // Events of a damage object from an earlier WatchDrawing may still be queued; they are
            // dropped here.
            if (damage.damage == damage_) {
                drawn_.push_back(
                    {damage.area.x, damage.area.y, damage.area.width, damage.area.height});
            }
        }
    }
}

// The count runs on from Start and is not reset: the bells of one step are the difference of two
// readings, so 3 before and 4 after mean one.
int XSession::Bells() {
    ReadEvents();
    return bells_;
}

bool XSession::WatchDrawing(unsigned long window) {
    int errorBase = 0;
    // A negative damageEvent_ means the extension has not been found. It is put back to -1 on
    // failure, so that ReadEvents does not test for a code that does not exist.
    if (damageEvent_ < 0 && !XDamageQueryExtension(x_, &damageEvent_, &errorBase)) {
        damageEvent_ = -1;
        return false;
    }
    if (damage_ != 0) {
        XDamageDestroy(x_, damage_);
    }
    // Every drawing is told as it is done, however much of the window it covers already.
    damage_ = XDamageCreate(x_, window, XDamageReportRawRectangles);
    // Takes in what was queued up to now and throws the rectangles away, so DrawnSince starts from
    // this call. Bells met on the way are still counted.
    ReadEvents();
    drawn_.clear();
    return true;
}

std::vector<XSession::Drawn> XSession::DrawnSince() {
    ReadEvents();
    // Hands over the list and leaves it empty, so each call reports what was drawn since the one
    // before.
    return std::exchange(drawn_, {});
}

// Gives 0 when the time runs out. Among several windows of one title the first found is taken, and
// XQueryTree lists siblings from the bottom of the stack up.
unsigned long XSession::WaitForWindow(const std::string &title, std::chrono::milliseconds timeout) {
    unsigned long window = 0;
    test_support::WaitUntil(
        [&] {
            std::vector<Window> windows = ViewableWindows(x_, title);
            window = windows.empty() ? 0 : windows.front();
            return window != 0;
        },
        timeout, 10ms);
    return window;
}

bool XSession::WaitForNoWindow(const std::string &title, std::chrono::milliseconds timeout) {
    return test_support::WaitUntil([&] { return ViewableWindows(x_, title).empty(); }, timeout,
                                   10ms);
}

std::string XSession::Utf8Property(unsigned long window, const char *property) {
    Atom name = XInternAtom(x_, property, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::string value;
    // The length is in units of four bytes, so up to 262144 bytes are read. A property that is
    // missing, or not made of 8-bit items, gives an empty string.
    if (XGetWindowProperty(x_, window, name, 0, 1 << 16, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 8) {
            value.assign(reinterpret_cast<char *>(data), count);
        }
        XFree(data);
    }
    return value;
}

std::string XSession::WaitForUtf8Property(unsigned long window, const char *property,
                                          std::chrono::milliseconds timeout) {
    std::string value;
    // An empty property looks the same as a missing one, so waiting for either lasts the whole
    // timeout.
    test_support::WaitUntil([&] { return !(value = Utf8Property(window, property)).empty(); },
                            timeout, 10ms);
    return value;
}

// Sends the message a window manager sends for its close button. It asks the program to close and
// destroys nothing, so the caller must still wait for the window to go.
void XSession::RequestClose(unsigned long window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window.
    XSendEvent(x_, window, False, NoEventMask, &event);
    XSync(x_, False);
}

void XSession::WindowSize(unsigned long window, int *width, int *height) {
    // Zeroed first, so a window that has gone gives a size of 0 by 0.
    XWindowAttributes attributes{};
    XGetWindowAttributes(x_, window, &attributes);
    *width = attributes.width;
    *height = attributes.height;
}

void XSession::WindowPosition(unsigned long window, int *left, int *top) {
    Window child = 0;
    // Translated to the root because the position in a window's attributes is relative to its
    // parent, which may be a window manager's frame.
    XTranslateCoordinates(x_, window, DefaultRootWindow(x_), 0, 0, left, top, &child);
}

bool XSession::SizeLimits(unsigned long window, int *minWidth, int *minHeight, int *maxWidth,
                          int *maxHeight) {
    XSizeHints hints{};
    long supplied = 0;
    // Both limits must be set: a window with a minimum alone gives false, and the caller's four
    // values stay as they were.
    if (XGetWMNormalHints(x_, window, &hints, &supplied) == 0 ||
        (hints.flags & (PMinSize | PMaxSize)) != (PMinSize | PMaxSize)) {
        return false;
    }
    *minWidth = hints.min_width;
    *minHeight = hints.min_height;
    *maxWidth = hints.max_width;
    *maxHeight = hints.max_height;
    return true;
}

std::vector<long> XSession::Property32(unsigned long window, const char *property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(x_, window, XInternAtom(x_, property, False), 0, 1 << 10, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            // Xlib hands over 32-bit items as an array of long, even where a long has 64 bits, so
            // they must not be read as 32-bit integers.
            const long *words = reinterpret_cast<const long *>(data);
            values.assign(words, words + count);
        }
        XFree(data);
    }
    return values;
}

std::vector<std::string> XSession::AtomNames(unsigned long window, const char *property) {
    std::vector<std::string> names;
    for (long atom : Property32(window, property)) {
        char *name = XGetAtomName(x_, static_cast<Atom>(atom));
        if (name != nullptr) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    return names;
}

void XSession::ScreenSize(int *width, int *height) {
    *width = DisplayWidth(x_, DefaultScreen(x_));
    *height = DisplayHeight(x_, DefaultScreen(x_));
}

bool XSession::WindowManagerRuns() {
    if (XGetSelectionOwner(x_, XInternAtom(x_, "WM_S0", False)) == None) {
        return false;
    }
    // The root names a window that must carry the same property, naming itself. A value left on
    // the root by a manager that has ended fails here, as its window no longer answers.
    const std::vector<long> check = Property32(DefaultRootWindow(x_), "_NET_SUPPORTING_WM_CHECK");
    return check.size() == 1 &&
           Property32(static_cast<Window>(check[0]), "_NET_SUPPORTING_WM_CHECK") == check;
}

// The pixels come row by row from the top, so (x, y) is at y * width + x. The list is empty when
// the server refuses the image, as it does for a window that is not viewable or an area reaching
// off the screen.
std::vector<unsigned long> XSession::Pixels(unsigned long window, int left, int top, int width,
                                            int height) {
    std::vector<unsigned long> pixels;
    XImage *image = XGetImage(x_, window, left, top, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return pixels;
    }
    pixels.reserve(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels.push_back(XGetPixel(image, x, y));
        }
    }
    XDestroyImage(image);
    return pixels;
}

void XSession::UnlockCapsLock() {
    // The first mask says which modifiers to change and the second their new state, so locks other
    // than Caps Lock stay as they are.
    XkbLockModifiers(x_, XkbUseCoreKbd, LockMask, 0);
    XSync(x_, False);
}

void XSession::LockCapsLock() {
    XkbLockModifiers(x_, XkbUseCoreKbd, LockMask, LockMask);
    XSync(x_, False);
}

void XSession::FocusNothing() {
    // With None for the focus the server discards key presses until a focus is set again.
    XSetInputFocus(x_, None, RevertToNone, CurrentTime);
    XSync(x_, False);
}

void XSession::Move(unsigned long window, int left, int top) {
    RunTool({"xdotool", "windowmove", "--sync", std::to_string(window), std::to_string(left),
             std::to_string(top)},
            server_.display());
}

bool XSession::Focus(unsigned long window, std::chrono::milliseconds timeout) {
    // xdotool gives up quietly; keys typed then would go to whatever has the focus.
    RunTool({"xdotool", "windowfocus", "--sync", std::to_string(window)}, server_.display());
    return WaitForFocus(window, timeout);
}

bool XSession::WaitForFocus(unsigned long window, std::chrono::milliseconds timeout) {
    return test_support::WaitUntil(
        [&] {
            Window focused = 0;
            int revert = 0;
            XGetInputFocus(x_, &focused, &revert);
            // Only the very window counts: focus on a child inside it does not.
            return focused == window;
        },
        timeout, 10ms);
}

void XSession::Type(const std::string &text) {
    // The "--" ends xdotool's options, so a text that begins with a dash is typed and not parsed.
    RunTool({"xdotool", "type", "--delay", "15", "--", text}, server_.display());
}

// Gives each character of the UTF-8 text that no key produces a spare key of its own, which it
// keeps, so typing it later needs no change to the keyboard map. When the spare keys run out, the
// remaining characters are left as they are.
void XSession::KeepKeysFor(const std::string &characters) {
    int first = 0, last = 0, perKey = 0;
    XDisplayKeycodes(x_, &first, &last);
    KeySym *map = XGetKeyboardMapping(x_, first, last - first + 1, &perKey);
    if (map == nullptr) {
        return;
    }
    int keycode = last;
    for (size_t i = 0; i < characters.size();) {
        // One UTF-8 sequence; its keysym is Latin-1's own code or the Unicode range's.
        auto byte = static_cast<unsigned char>(characters[i]);
        int length = byte < 0x80 ? 1 : byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
        // The lead byte keeps its low bits and each further byte adds six. The bytes c3 a9 give 3,
        // then e9, which is its own keysym; ed 95 9c give d, 355, then d55c, whose keysym is
        // 100d55c.
        unsigned long code = length == 1 ? byte : byte & (0x3f >> (length - 1));
        for (int k = 1; k < length && i + k < characters.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(characters[i + k]) & 0x3f);
        }
        i += length;
        KeySym keysym = code < 0x100 ? code : 0x1000000 + code;
        if (XKeysymToKeycode(x_, keysym) != 0) {
            continue;
        }
        // A key with no symbol at all is spare.
        auto spare = [&](int key) {
            for (int s = 0; s < perKey; ++s) {
                // The map holds perKey symbols for each keycode, starting at first: with first 8
                // and perKey 7, key 10 begins at index 14.
                if (map[(key - first) * perKey + s] != NoSymbol) {
                    return false;
                }
            }
            return true;
        };
        // The search goes down from the highest keycode and resumes where the last character left
        // it.
        while (keycode >= first && !spare(keycode)) {
            --keycode;
        }
        if (keycode < first) {
            break;
        }
        // The same symbol without and with Shift, so the character comes out in either state.
        KeySym symbols[2] = {keysym, keysym};
        XChangeKeyboardMapping(x_, keycode, 2, symbols, 1);
        // Marks the key as taken in the local copy too, or the next character would find it spare
        // and replace this one.
        map[(keycode - first) * perKey] = keysym;
    }
    XFree(map);
    XSync(x_, False);
}

void XSession::Key(const std::string &keys) {
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "15"};
    size_t start = 0;
    while (start < keys.size()) {
        size_t end = keys.find(' ', start);
        if (end == std::string::npos) {
            end = keys.size();
        }
        // Runs of spaces add no empty arguments: "ctrl+a  Return" becomes the two keys "ctrl+a"
        // and "Return", pressed in that order.
        if (end > start) {
            argv.push_back(keys.substr(start, end - start));
        }
        start = end + 1;
    }
    RunTool(argv, server_.display());
}

void XSession::Click(unsigned long window, int x, int y, int repeat) {
    // The move and the clicks share one xdotool run. x and y count from the window's own corner,
    // and repeated clicks of button 1 come 60 ms apart.
    RunTool({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(x),
             std::to_string(y), "click", "--repeat", std::to_string(repeat), "--delay", "60", "1"},
            server_.display());
}

bool XSession::Screenshot(const std::string &path) {
    return RunTool({"import", "-window", "root", path}, server_.display()) == 0;
}

}  // namespace desktop_test
