#include "tmux_session.h"

#include <thread>

#include "scratch.h"

namespace test_support {

TmuxSession::TmuxSession(const std::filesystem::path &folder, const std::string &name)
    : folder_(folder), name_(name) {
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
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string screen = Screen();
        bool all = true;
        for (const std::string &text : shown)
            all = all && screen.find(text) != std::string::npos;
        for (const std::string &text : gone)
            all = all && screen.find(text) == std::string::npos;
        if (all)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

bool TmuxSession::Keys(const std::vector<std::string> &keys) const {
    std::vector<std::string> args = {"send-keys", "-t", name_};
    args.insert(args.end(), keys.begin(), keys.end());
    return Command(args).status == 0;
}

bool TmuxSession::Type(const std::string &text) const {
    return Command({"send-keys", "-t", name_, "-l", text}).status == 0;
}

void TmuxSession::Kill() {
    if (std::filesystem::exists(folder_ / "tmux.socket"))
        Command({"kill-server"});
}

}  // namespace test_support
