// The threads of the event-sequence driver; see driver_threads.h.
#include "driver_threads.h"

#include <utility>

#include "toolbox.h"
#include "userint.h"

namespace hardening {

namespace {

int Ignore(int, int, int, void *, intptr_t, intptr_t) { return 0; }

}  // namespace

LockProbe::LockProbe() {
    panel_ = NewPanel(0, "probe", 0, 0, 10, 10);
    control_ = NewCtrl(panel_, CTRL_STRING, "probe", 0, 0);
    thread_ = std::thread([this] { Serve(); });
    // Serve never returns, so the thread cannot be joined, and destroying a std::thread that is
    // still joinable ends the process. Serve keeps using this object, which must therefore outlive
    // it.
    thread_.detach();
}

void LockProbe::Run(const std::vector<int> &recordLocks) {
    std::unique_lock lock(mutex_);
    locks_ = recordLocks;
    ++requested_;
    wake_.notify_all();
    // Waiting gives up the mutex, which lets Serve in: the first call raises requested_ to 1 and
    // returns once served_ is 1 too.
    wake_.wait(lock, [this] { return served_ == requested_; });
}

void LockProbe::Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return served_ != requested_; });
        for (int handle : locks_) {
            GetThreadLock(handle);
            ReleaseThreadLock(handle);
        }
        ChainCtrlCallback(panel_, control_, Ignore, nullptr, "lock probe");
        UnchainCtrlCallback(panel_, control_, "lock probe");
        served_ = requested_;
        wake_.notify_all();
    }
}

SecondThread::SecondThread() {
    thread_ = std::thread([this] { Serve(); });
    thread_.detach();
}

void SecondThread::Start(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_ = std::move(work);
        // Cleared before the mutex is released: Serve sets it only after seeing the new count, so
        // a true left by earlier work cannot end the loop below.
        begun_.store(false);
        ++requested_;
    }
    wake_.notify_all();
    // Waking a thread takes far longer than most operations: without this wait the work
    // would mostly run after the caller's instead of beside it.
    while (!begun_.load()) {
        std::this_thread::yield();
    }
}

void SecondThread::Finish() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return served_ == requested_; });
}

void SecondThread::Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return served_ != requested_; });
        std::function<void()> work = std::move(work_);
        // The work runs without the mutex, so that Start and Finish can take it meanwhile.
        lock.unlock();
        begun_.store(true);
        work();
        lock.lock();
        // Marks all requests so far as served, so each Start needs its Finish before the next
        // Start.
        served_ = requested_;
        wake_.notify_all();
    }
}

}  // namespace hardening
