#include "x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

extern char **environ;

namespace desktop_test {

namespace {

// The environment of a child: ours without DISPLAY and WAYLAND_DISPLAY, plus the test display.
std::vector<std::string> ChildEnvironment(const std::string &display) {
    std::vector<std::string> environment;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0 && std::strncmp(*entry, "WAYLAND_DISPLAY=", 16) != 0) {
            environment.emplace_back(*entry);
        }
    }
    if (!display.empty()) {
        environment.push_back("DISPLAY=" + display);
    }
    return environment;
}

std::vector<char *> Pointers(std::vector<std::string> &strings) {
    std::vector<char *> pointers;
    for (std::string &s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Starts a program; stdout goes to outFd when >= 0, stderr to errFd when >= 0.
pid_t Spawn(const std::vector<std::string> &argv, const std::string &display, int outFd, int errFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    }
    if (errFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    }
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = ChildEnvironment(display);
    std::vector<char *> argPointers = Pointers(args);
    std::vector<char *> envPointers = Pointers(environment);
    pid_t pid = -1;
    int result = posix_spawnp(&pid, argPointers[0], &actions, nullptr, argPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

std::string Name(Display *x, Window window) {
    char *name = nullptr;
    std::string result;
    if (XFetchName(x, window, &name) != 0 && name != nullptr) {
        result = name;
        XFree(name);
    }
    return result;
}

// Viewable top-level windows (children of the root) titled exactly title.
std::vector<Window> ViewableWindows(Display *x, const std::string &title) {
    std::vector<Window> found;
    Window root = 0, parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) == 0) {
        return found;
    }
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(x, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable && Name(x, children[i]) == title) {
            found.push_back(children[i]);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// Windows that vanish between listing and asking must not end the test.
int IgnoreXErrors(Display *, XErrorEvent *) { return 0; }

}  // namespace

bool HaveProgram(const char *name) {
    const char *path = std::getenv("PATH");
    std::string paths = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= paths.size()) {
        size_t end = paths.find(':', start);
        if (end == std::string::npos) {
            end = paths.size();
        }
        std::string candidate = paths.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// ---- Child ---------------------------------------------------------------------

Child::~Child() {
    if (pid_ > 0 && !exited && !signalled) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

bool Child::Start(const std::vector<std::string> &argv, const std::string &display,
                  const std::string &logPath) {
    exited = signalled = false;
    exitCode = -1;
    signal = 0;
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) {
        return false;
    }
    pid_ = Spawn(argv, display, log, log);
    close(log);
    return pid_ > 0;
}

bool Child::Wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exited = WIFEXITED(status);
            exitCode = exited ? WEXITSTATUS(status) : -1;
            signalled = WIFSIGNALED(status);
            signal = signalled ? WTERMSIG(status) : 0;
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
}

void Child::Signal(int sig) const {
    if (pid_ > 0) {
        kill(pid_, sig);
    }
}

int RunTool(const std::vector<std::string> &argv, const std::string &display, std::string *output) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return -1;
    }
    pid_t pid = Spawn(argv, display, pipeFds[1], -1);
    close(pipeFds[1]);
    std::string collected;
    char buffer[4096];
    ssize_t n;
    while (pid > 0 && (n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        collected.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    if (pid <= 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (output != nullptr) {
        *output = collected;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- XSession ---------------------------------------------------------------------

XSession::~XSession() {
    if (x_ != nullptr) {
        XCloseDisplay(x_);
    }
    if (server_ > 0) {
        kill(server_, SIGTERM);
        int status = 0;
        waitpid(server_, &status, 0);
    }
}

void XSession::Kill() {
    if (x_ != nullptr) {
        XCloseDisplay(x_);
        x_ = nullptr;
    }
    if (server_ > 0) {
        kill(server_, SIGKILL);
        int status = 0;
        waitpid(server_, &status, 0);
        server_ = -1;
    }
}

bool XSession::Start(std::string *error) {
    // Xvfb picks a free display number itself and writes it to the descriptor.
    int fds[2];
    if (pipe(fds) != 0) {
        *error = "pipe failed";
        return false;
    }
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "800x600x24",
                                     "-nolisten", "tcp", "-noreset"};
    std::vector<std::string> environment = ChildEnvironment("");
    std::vector<char *> argPointers = Pointers(args);
    std::vector<char *> envPointers = Pointers(environment);
    int spawned = posix_spawnp(&server_, "Xvfb", &actions, nullptr, argPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        server_ = -1;
        *error = "cannot start Xvfb";
        return false;
    }
    std::string number;
    pollfd readable{fds[0], POLLIN, 0};
    char c;
    while (poll(&readable, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        *error = "Xvfb did not report its display";
        return false;
    }
    display_ = ":" + number;
    x_ = XOpenDisplay(display_.c_str());
    if (x_ == nullptr) {
        *error = "cannot connect to " + display_;
        return false;
    }
    XSetErrorHandler(&IgnoreXErrors);
    return true;
}

unsigned long XSession::WaitForWindow(const std::string &title, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        std::vector<Window> windows = ViewableWindows(x_, title);
        if (!windows.empty()) {
            return windows.front();
        }
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
}

bool XSession::WaitForNoWindow(const std::string &title, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (ViewableWindows(x_, title).empty()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

std::string XSession::Utf8Property(unsigned long window, const char *property) {
    Atom name = XInternAtom(x_, property, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::string value;
    if (XGetWindowProperty(x_, window, name, 0, 1 << 16, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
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
    auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        std::string value = Utf8Property(window, property);
        if (!value.empty()) {
            return value;
        }
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return "";
}

void XSession::RequestClose(unsigned long window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_, window, False, NoEventMask, &event);
    XSync(x_, False);
}

void XSession::WindowSize(unsigned long window, int *width, int *height) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(x_, window, &attributes);
    *width = attributes.width;
    *height = attributes.height;
}

void XSession::WindowPosition(unsigned long window, int *left, int *top) {
    Window child = 0;
    XTranslateCoordinates(x_, window, DefaultRootWindow(x_), 0, 0, left, top, &child);
}

void XSession::Move(unsigned long window, int left, int top) {
    RunTool({"xdotool", "windowmove", "--sync", std::to_string(window), std::to_string(left), std::to_string(top)},
            display_);
}

bool XSession::Focus(unsigned long window, std::chrono::milliseconds timeout) {
    // xdotool gives up quietly; keys typed then would go to whatever has the focus.
    RunTool({"xdotool", "windowfocus", "--sync", std::to_string(window)}, display_);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(x_, &focused, &revert);
        if (focused == window) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

void XSession::Type(const std::string &text) {
    RunTool({"xdotool", "type", "--delay", "15", "--", text}, display_);
}

void XSession::Key(const std::string &keys) {
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "15"};
    size_t start = 0;
    while (start < keys.size()) {
        size_t end = keys.find(' ', start);
        if (end == std::string::npos) {
            end = keys.size();
        }
        if (end > start) {
            argv.push_back(keys.substr(start, end - start));
        }
        start = end + 1;
    }
    RunTool(argv, display_);
}

void XSession::Click(unsigned long window, int x, int y, int repeat) {
    RunTool({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(x),
             std::to_string(y), "click", "--repeat", std::to_string(repeat), "--delay", "60", "1"},
            display_);
}

bool XSession::Screenshot(const std::string &path) {
    return RunTool({"import", "-window", "root", path}, display_) == 0;
}

}  // namespace desktop_test
