// Runs a program of the build as a user would from a script: standard input from
// /dev/null, standard output and error captured, an environment without a display or
// the user's configuration.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace hardening {

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

inline std::string ReadWhole(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs program with args; scratch is a folder for the captured output. The environment
// is this process's without DISPLAY, WAYLAND_DISPLAY and XDG_CONFIG_HOME, HOME set to
// scratch, plus env.
inline RunResult RunProgram(const std::filesystem::path &program, const std::vector<std::string> &args,
                            const std::filesystem::path &scratch,
                            const std::map<std::string, std::string> &env = {})
{
    std::map<std::string, std::string> variables;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const char *dropped : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME"})
        variables.erase(dropped);
    variables["HOME"] = scratch.string();
    for (const auto &[key, value] : env)
        variables[key] = value;

    std::vector<std::string> envText;
    for (const auto &[key, value] : variables)
        envText.push_back(key + "=" + value);
    std::vector<char *> envp;
    for (std::string &text : envText)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    std::vector<std::string> argText = {program.string()};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &text : argText)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    const std::filesystem::path outFile = scratch / "stdout.txt";
    const std::filesystem::path errFile = scratch / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    RunResult result;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.err = "cannot start " + program.string();
        return result;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadWhole(outFile);
    result.err = ReadWhole(errFile);
    return result;
}

}  // namespace hardening
