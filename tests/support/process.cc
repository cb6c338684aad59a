/*
 * Turns RunOptions into a posix_spawnp call and gathers what the program did. Run makes unnamed
 * files for the input and outputs, Spawn duplicates them onto the child's standard descriptors,
 * WaitFor reaps the child within the time limit, and the output files are then read back. Spawn
 * called on its own leaves the reaping to its caller.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "wait.h"

extern char **environ;

namespace test_support {

namespace {

// An unnamed file for a child's input or output; -1 when none can be made.
int UnnamedFile() {
    // mkostemp writes the chosen name over the X's, so unlink removes the right entry; the open
    // descriptor keeps the file alive. O_CLOEXEC keeps this descriptor out of children, while the
    // copies that dup2 makes at spawn lack the flag and stay open in the program.
    std::string path = (std::filesystem::temp_directory_path() / "sentry-test-io-XXXXXX").string();
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0)
        unlink(path.c_str());
    return fd;
}

std::string ReadFrom(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    // The child wrote through a duplicate that shares this descriptor's offset, which now stands
    // after the output; without the rewind the read would find nothing.
    lseek(fd, 0, SEEK_SET);
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    return text;
}

// Waits for pid, killing it once limit has passed (when limit is not 0).
int WaitFor(pid_t pid, std::chrono::milliseconds limit, bool *timedOut) {
    int status = 0;
    pid_t done = 0;
    if (limit.count() > 0) {
        const bool ended = WaitUntil(
            [&] {
                done = waitpid(pid, &status, WNOHANG);
                return done != 0 && !(done < 0 && errno == EINTR);
            },
            limit);
        if (ended)
            return done == pid ? status : -1;
        *timedOut = true;
        kill(pid, SIGKILL);
    }
    // Reached with no limit or after the kill: blocks until the child is reaped, so a killed one
    // leaves no zombie.
    while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return done == pid ? status : -1;
}

// The environment a child gets under options, as NAME=value entries.
std::vector<std::string> ChildEnvironment(const RunOptions &options) {
    std::map<std::string, std::string> variables;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // Removals come before additions, so a name in env wins even when it is also in unset or is
    // DISPLAY itself.
    variables.erase("DISPLAY");
    variables.erase("WAYLAND_DISPLAY");
    for (const std::string &name : options.unset)
        variables.erase(name);
    for (const auto &[name, value] : options.env)
        variables[name] = value;
    std::vector<std::string> environment;
    for (const auto &[name, value] : variables)
        environment.push_back(name + "=" + value);
    return environment;
}

// Null-terminated pointers into texts, for exec-style calls; valid while texts is.
std::vector<char *> Pointers(std::vector<std::string> &texts) {
    std::vector<char *> pointers;
    for (std::string &text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

RunOptions UserOptions(const std::string &home, const std::map<std::string, std::string> &env) {
    RunOptions options;
    options.unset = {"XDG_CONFIG_HOME"};
    options.env = env;
    // emplace leaves an existing key alone, so a HOME given in env wins over home.
    options.env.emplace("HOME", home);
    return options;
}

pid_t Spawn(const std::vector<std::string> &argv, const RunOptions &options, int outFd, int errFd,
            int inFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (!options.terminal.empty()) {
        // A session leader without a terminal takes the first one it opens as its own.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        // The session is created before the file actions run, so this open, made in the child,
        // gives it the controlling terminal. O_RDWR lets the same descriptor serve as output
        // below.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, options.terminal.c_str(), O_RDWR,
                                         0);
        if (outFd == -1)
            posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
    } else if (inFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, inFd, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    for (const auto &[fd, output] : {std::pair{outFd, STDOUT_FILENO}, {errFd, STDERR_FILENO}}) {
        if (fd >= 0)
            posix_spawn_file_actions_adddup2(&actions, fd, output);
        else if (fd == kClosedFd)
            posix_spawn_file_actions_addclose(&actions, output);
    }
    // The pointer arrays point into these local copies, which must stay alive and unchanged in
    // size until posix_spawnp returns.
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = ChildEnvironment(options);
    std::vector<char *> argPointers = Pointers(args);
    std::vector<char *> envPointers = Pointers(environment);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argPointers[0], &actions, &attributes,
                                     argPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned == 0 ? pid : -1;
}

RunResult Run(const std::vector<std::string> &argv, const RunOptions &options) {
    RunResult result;
    const int in = options.input.empty() ? -1 : UnnamedFile();
    const int out = UnnamedFile();
    const int err = UnnamedFile();
    if (in >= 0) {
        // The child's input shares this offset, so it must go back to 0; left behind the written
        // bytes, the program would see end of file at once.
        if (write(in, options.input.data(), options.input.size()) ==
            static_cast<ssize_t>(options.input.size()))
            lseek(in, 0, SEEK_SET);
    }
    const pid_t pid = out >= 0 && err >= 0 ? Spawn(argv, options, out, err, in) : -1;
    if (pid < 0) {
        result.err = "cannot start " + argv.front();
    } else {
        const int status = WaitFor(pid, options.limit, &result.timedOut);
        result.signal = status >= 0 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        result.status = status < 0 ? -1 : ShellStatus(status);
        result.out = ReadFrom(out);
        result.err = ReadFrom(err);
    }
    for (int fd : {in, out, err}) {
        if (fd >= 0)
            close(fd);
    }
    return result;
}

int ShellStatus(int waitStatus) {
    // Exit status 3 stays 3; a program ended by SIGKILL (9) gives 137.
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a", since start then equals the size;
    // empty text gives no lines.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool HaveProgram(const std::string &name) {
    const char *path = std::getenv("PATH");
    const std::string paths = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // For "/usr/bin:/bin" (13 characters) start goes 0, 9, 14, and 14 ends the loop.
    while (start <= paths.size()) {
        size_t end = paths.find(':', start);
        if (end == std::string::npos)
            end = paths.size();
        if (access((paths.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace test_support
