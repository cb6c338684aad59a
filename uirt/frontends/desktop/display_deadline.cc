#include "display_deadline.h"

#include <X11/Xlib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstdlib>
#include <memory>

#include "display_probe.h"

namespace uirt::desktop {

namespace {

// One opening of the display, which the program may give up waiting for.
struct Opening {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    Display *display = nullptr;
};

// A server whose only client was the probe (a bare Xvfb) resets once the probe leaves,
// and refuses connections for that moment: a refusal right after a good answer is asked
// again, for up to a second.
Display *OpenWithRetries() {
    constexpr int kOpenAttempts = 20;
    constexpr std::chrono::milliseconds kOpenRetryPause{50};
    Display *display = XOpenDisplay(nullptr);
    for (int attempt = 1; display == nullptr && attempt < kOpenAttempts; ++attempt) {
        std::this_thread::sleep_for(kOpenRetryPause);
        display = XOpenDisplay(nullptr);
    }
    return display;
}

// Starts a thread with every signal blocked: signals go to the program's own thread, whose
// waits they must interrupt.
template <typename Function>
std::thread QuietThread(Function function) {
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::thread thread(std::move(function));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
}

std::string DisplayName() {
    const char *name = std::getenv("DISPLAY");
    return name != nullptr ? name : "";
}

}  // namespace

DisplayDeadline::DisplayDeadline()
    : deadline_(std::chrono::steady_clock::now() + kDisplayPatience) {}

DisplayDeadline::~DisplayDeadline() { Finish(); }

Display *DisplayDeadline::Open(std::string *error) {
    auto opening = std::make_shared<Opening>();
    QuietThread([opening] {
        Display *display = OpenWithRetries();
        std::lock_guard lock(opening->mutex);
        if (opening->abandoned && display != nullptr) {
            XCloseDisplay(display);
            display = nullptr;
        }
        opening->display = display;
        opening->finished = true;
        opening->done.notify_all();
    }).detach();

    std::chrono::steady_clock::time_point deadline;
    {
        std::lock_guard lock(mutex_);
        deadline = deadline_;
    }
    std::unique_lock lock(opening->mutex);
    if (!opening->done.wait_until(lock, deadline, [&] { return opening->finished; })) {
        opening->abandoned = true;
        expired_ = true;
        *error = NoAnswerText(DisplayName());
        return nullptr;
    }
    if (opening->display == nullptr) {
        *error = NotOpenedText(DisplayName());
    }
    return opening->display;
}

void DisplayDeadline::Watch(Display *display) {
    std::lock_guard lock(mutex_);
    connection_ = ConnectionNumber(display);
    keeper_ = QuietThread([this] { Keep(); });
}

void DisplayDeadline::Pause() {
    std::lock_guard lock(mutex_);
    if (running_) {
        left_ = deadline_ - std::chrono::steady_clock::now();
        running_ = false;
        changed_.notify_all();
    }
}

void DisplayDeadline::Resume() {
    std::lock_guard lock(mutex_);
    if (!running_ && !finished_) {
        deadline_ = std::chrono::steady_clock::now() + left_;
        running_ = true;
        changed_.notify_all();
    }
}

void DisplayDeadline::Finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }
    if (keeper_.joinable()) {
        keeper_.join();
    }
}

// The keeper's thread: waits for the deadline while the time runs.
void DisplayDeadline::Keep() {
    std::unique_lock lock(mutex_);
    while (!finished_) {
        if (!running_) {
            changed_.wait(lock);
        } else if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && running_ &&
                   !finished_ && std::chrono::steady_clock::now() >= deadline_) {
            // Only the reading side: a write to a connection shut down would raise SIGPIPE,
            // while the end of what can be read stops Xlib in its reads and in its writes
            // alike (it reads while it waits to write). Shut before it is told, so that the
            // connection is never closed under it.
            shutdown(connection_, SHUT_RD);
            expired_ = true;
            return;
        }
    }
}

}  // namespace uirt::desktop
