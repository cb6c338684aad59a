// The time the window program's own connection to the X server has, from its opening until
// its first window is on the screen: as long as the display probe has. Xlib waits without
// end in any request that a display does not answer (one that answered the probe may still
// hold the next connection), and meanwhile the program would neither show its window nor
// give the terminal up. The time runs while the connection is used, and stands still while
// the program only sets up its panels between the two.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

typedef struct _XDisplay Display;

namespace uirt::desktop {

class DisplayDeadline {
  public:
    // The time starts running.
    DisplayDeadline();
    ~DisplayDeadline();
    DisplayDeadline(const DisplayDeadline &) = delete;
    DisplayDeadline &operator=(const DisplayDeadline &) = delete;

    // Opens the display named by DISPLAY within the time left. XOpenDisplay cannot be
    // interrupted, so it runs in a thread of its own, left behind when the time runs out.
    // Null, with one line in *error, when the display cannot be opened or has not opened
    // in time.
    Display *Open(std::string *error);
    // Watches the opened display's connection: when the time runs out, its reading side is
    // shut down, and Xlib's waits on it end as if the server had gone.
    void Watch(Display *display);
    // Stops the time, or lets it run on.
    void Pause();
    void Resume();
    // Stops it for good.
    void Finish();
    // True once the time has run out.
    bool Expired() const { return expired_.load(); }

  private:
    void Keep();

    std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = true;
    bool finished_ = false;
    std::chrono::steady_clock::time_point deadline_;  // while running
    std::chrono::steady_clock::duration left_{};      // while paused
    int connection_ = -1;
    std::atomic<bool> expired_{false};
    std::thread keeper_;
};

}  // namespace uirt::desktop
