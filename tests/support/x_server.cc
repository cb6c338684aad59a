/*
 * Runs Xvfb as a child process and learns its display number through a pipe. Start blocks until
 * the number has come; End, behind both Kill and the destructor, signals the child and reaps it.
 */
#include "x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process.h"

namespace test_support {

XServer::~XServer() { End(SIGTERM); }

void XServer::Kill() { End(SIGKILL); }

void XServer::End(int signal) {
    if (pid_ > 0) {
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    // Forgetting the id makes a second End, as after Kill, do nothing.
    pid_ = -1;
}

bool XServer::Start(const std::string &geometry, std::string *error) {
    int fds[2];
    if (pipe(fds) != 0) {
        *error = "pipe failed";
        return false;
    }
    // Only the write end is for Xvfb to inherit.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", geometry,
                  "-nolisten", "tcp", "-noreset"},
                 RunOptions(), null, null);
    // With this copy closed, read reports the end if Xvfb exits without writing.
    close(fds[1]);
    if (null >= 0)
        close(null);
    if (pid_ < 0) {
        close(fds[0]);
        *error = "cannot start Xvfb";
        return false;
    }
    std::string number;
    pollfd readable{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&readable, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        *error = "Xvfb did not report its display";
        return false;
    }
    display_ = ":" + number;
    return true;
}

}  // namespace test_support
