// Runs toolbox_helper in a process of its own and collects what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace helper_process {

struct Run {
    int exitStatus = -1;              // the exit value, or minus the signal that ended it
    std::vector<std::string> lines;   // standard output, one entry a line
};

inline Run RunHelper(const std::string &mode)
{
    Run run;
    std::string command = "'" TOOLBOX_HELPER_PATH "' " + mode;
    FILE *output = popen(command.c_str(), "r");
    if (output == nullptr)
        return run;
    std::string line;
    for (int c = std::fgetc(output); c != EOF; c = std::fgetc(output)) {
        if (c == '\n') {
            run.lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty())
        run.lines.push_back(line);
    int status = pclose(output);
    if (WIFEXITED(status))
        run.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.exitStatus = -WTERMSIG(status);
    return run;
}

}  // namespace helper_process
