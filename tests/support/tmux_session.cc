#include "tmux_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "scratch.h"
#include "wait.h"
#include "x_server.h"

namespace test_support {

namespace {

// The terminal window's look: a monospace face, with Hangul from a face whose syllables
// fill two cells as the terminal counts them. At the size of the narrow face the Hangul
// face draws its syllables a third narrower than two cells, and words look spaced out;
// 19 pixels fills them.
constexpr char kFace[] = "DejaVu Sans Mono";
constexpr char kWideFace[] = "NanumGothicCoding:pixelsize=19";
constexpr char kFaceSize[] = "12";

// Ends a program started with Spawn and reaps it.
void EndProgram(pid_t pid) {
    // To kill, 0 means the caller's own process group and -1 every process it may signal, so the
    // result of a failed start must not get there.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

}  // namespace

TmuxSession::TmuxSession(const std::filesystem::path &folder, const std::string &name)
    : folder_(folder), name_(name) {
    // Written before any command runs, since the server reads its configuration only when it
    // starts.
    WriteFile(folder_ / "tmux.conf", "set -g default-terminal tmux-256color\n");
}

TmuxSession::~TmuxSession() { Kill(); }

bool TmuxSession::Available() { return Run({"tmux", "-V"}).status == 0; }

RunResult TmuxSession::Command(std::vector<std::string> args) const {
    args.insert(args.begin(), {"tmux", "-u", "-S", (folder_ / "tmux.socket").string(), "-f",
                               (folder_ / "tmux.conf").string()});
    // A tmux server the test runs inside must not take the command for itself.
    RunOptions options;
    options.unset = {"TMUX"};
    return Run(args, options);
}

bool TmuxSession::Start(int cols, int rows, const std::vector<std::string> &command) {
    std::vector<std::string> args = {
        "new-session", "-d", "-s", name_, "-x", std::to_string(cols), "-y", std::to_string(rows)};
    args.insert(args.end(), command.begin(), command.end());
    return Command(args).status == 0;
}

bool TmuxSession::StartInShell(int cols, int rows, const std::string &command) {
    // The trap is a no-op handler, not an ignored signal: a handler is reset in the programs the
    // shell starts, so Ctrl+C still ends command while the shell goes on to print EXIT. The read
    // holds command back until RecordAndGo sends a line. command is pasted in as it is and may use
    // $d for the folder.
    const std::string script =
        "trap : INT; d='" + folder_.string() +
        "'; echo BEFORE; stty -g > \"$d/before\"; IFS= read -r go; " + command +
        "; echo \"EXIT=$?\"; stty -g > \"$d/after\"; "
        "if cmp -s \"$d/before\" \"$d/after\"; then echo TTY_SAME; else echo TTY_CHANGED; fi; "
        "exec sleep 600";
    return Start(cols, rows, {"sh", "-c", script});
}

bool TmuxSession::Record(const std::filesystem::path &file) {
    return Command({"pipe-pane", "-t", name_, "-o", "cat >> '" + file.string() + "'"}).status == 0;
}

bool TmuxSession::RecordAndGo(const std::filesystem::path &file,
                              std::chrono::milliseconds patience) {
    // The order matters: recording starts while the shell still waits in read, so nothing command
    // prints is missed. A step that fails stops the ones after it.
    return WaitForScreen({"BEFORE"}, {}, patience) && Record(file) && Keys({"go", "Enter"});
}

std::string TmuxSession::Screen() const { return Command({"capture-pane", "-p", "-t", name_}).out; }

std::string TmuxSession::Format(const std::string &format) const {
    std::string out = Command({"display-message", "-p", "-t", name_, format}).out;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

bool TmuxSession::WaitForScreen(const std::vector<std::string> &shown,
                                const std::vector<std::string> &gone,
                                std::chrono::milliseconds patience) const {
    return WaitUntil(
        [&] {
            const std::string screen = Screen();
            bool all = true;
            for (const std::string &text : shown)
                all = all && screen.find(text) != std::string::npos;
            for (const std::string &text : gone)
                all = all && screen.find(text) == std::string::npos;
            return all;
        },
        patience, std::chrono::milliseconds(25));
}

bool TmuxSession::Screenshot(const std::filesystem::path &file, std::string *error) const {
    for (const char *tool : {"Xvfb", "xterm", "xdotool", "import"}) {
        if (!HaveProgram(tool)) {
            *error = std::string(tool) + " is not installed";
            return false;
        }
    }
    if (Command({"set-option", "-t", name_, "status", "off"}).status != 0) {
        *error = "tmux refused to switch the status line off";
        return false;
    }
    const std::string cols = Format("#{pane_width}");
    const std::string rows = Format("#{pane_height}");
    XServer server;
    if (!server.Start("1920x1200x24", error))
        return false;
    RunOptions options;
    options.env = {{"DISPLAY", server.display()}, {"LC_ALL", "C.UTF-8"}};
    options.unset = {"TMUX"};
    // xterm draws the lines of boxes itself, unbroken from row to row, whatever the face.
    std::vector<std::string> argv = {
        "xterm",   "-fbx", "-fa",     kFace,       "-fd",
        kWideFace, "-fs",  kFaceSize, "-geometry", cols + "x" + rows + "+0+0"};
    // A client that ignores its own size leaves the window as the test made it.
    argv.insert(argv.end(), {"-e", "tmux", "-u", "-S", (folder_ / "tmux.socket").string(), "-f",
                             (folder_ / "tmux.conf").string(), "attach-session", "-r", "-f",
                             "ignore-size", "-t", name_});
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t xterm = Spawn(argv, options, null, null);
    if (null >= 0)
        close(null);
    if (xterm < 0) {
        *error = "cannot start xterm";
        return false;
    }
    // The window is there once xdotool finds it, and drawn once the client is attached and
    // two captures a moment apart agree.
    std::string window;
    std::string previous;
    const bool settled = WaitUntil(
        [&] {
            if (window.empty()) {
                const std::vector<std::string> found =
                    Lines(Run({"xdotool", "search", "--pid", std::to_string(xterm)}, options).out);
                if (!found.empty())
                    window = found.front();
                return false;
            }
            if (Command({"list-clients", "-t", name_}).out.empty())
                return false;
            RunResult shot = Run({"import", "-window", window, "-strip", "png:-"}, options);
            if (shot.status != 0)
                return false;
            const bool same = !shot.out.empty() && shot.out == previous;
            previous = std::move(shot.out);
            return same;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(250));
    EndProgram(xterm);
    if (!settled) {
        *error = window.empty() ? "the xterm window never appeared" : "the xterm never settled";
        return false;
    }
    WriteFile(file, previous);
    return true;
}

bool TmuxSession::Keys(const std::vector<std::string> &keys) const {
    std::vector<std::string> args = {"send-keys", "-t", name_};
    args.insert(args.end(), keys.begin(), keys.end());
    return Command(args).status == 0;
}

// With -l tmux looks up no key names: "Enter" is typed as five letters, where Keys would press the
// key.
bool TmuxSession::Type(const std::string &text) const {
    return Command({"send-keys", "-t", name_, "-l", text}).status == 0;
}

void TmuxSession::Kill() {
    // Without a socket there is no server to end, so a test may call this itself and the
    // destructor again later.
    if (std::filesystem::exists(folder_ / "tmux.socket"))
        Command({"kill-server"});
}

}  // namespace test_support
