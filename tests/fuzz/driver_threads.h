// The threads of the event-sequence driver: one that takes the shared locks, to show that
// none was left held, and one that runs a second actor's steps at the same time as the
// driver's own (the threaded soak; the fuzzer interleaves in its input instead).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace hardening {

// Takes every record lock it is given and the chaining and registry locks (by chaining
// and unchaining a callback on a panel of its own) from another thread. A lock left
// held by the driver's thread makes it wait for ever: the fuzzer's or the suite's
// time limit reports that.
class LockProbe {
  public:
    LockProbe();

    // Returns once the other thread has taken and released every lock.
    void Run(const std::vector<int> &recordLocks);

  private:
    void Serve();

    int panel_ = 0;
    int control_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<int> locks_;
    long requested_ = 0;
    long served_ = 0;
    std::thread thread_;
};

// Runs work on a thread of its own. Start returns as that thread begins it, so that what
// the caller does next overlaps it; Finish waits for it to end.
class SecondThread {
  public:
    SecondThread();

    void Start(std::function<void()> work);
    void Finish();

  private:
    void Serve();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> work_;
    std::atomic<bool> begun_{false};
    long requested_ = 0;
    long served_ = 0;
    std::thread thread_;
};

}  // namespace hardening
