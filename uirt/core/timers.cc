// Timers and the run time's clock: what bounds the event loop's wait for input.
#include <algorithm>
#include <climits>

#include "core.h"
#include "test_hooks.h"

namespace uirt::core {

std::atomic<bool> fakeClock{false};
std::atomic<Clock::rep> fakeClockTicks{0};

// Moves the fake clock forward only: with 100 stored, a call for 80 changes nothing. A failed
// exchange reloads now, so a later time stored by another thread ends the loop.
void AdvanceFakeClockTo(Clock::time_point at) {
    const Clock::rep ticks = at.time_since_epoch().count();
    Clock::rep now = fakeClockTicks.load();
    while (now < ticks && !fakeClockTicks.compare_exchange_weak(now, ticks)) {
    }
}

namespace {

// The listed timer with that handle, if any.
std::vector<Timer>::iterator FindTimer(const Held &rt, int timer) {
    return std::find_if(rt->timers.begin(), rt->timers.end(),
                        [timer](const Timer &candidate) { return candidate.handle == timer; });
}

bool Waiting(const Timer &timer) { return timer.runningOn == std::thread::id(); }

// A fired timer's callback, run through CallTimer. While it runs the timer is marked running
// on this thread, so that StopTimer can wait for it; it goes as soon as the callback returns,
// before the events it queued are delivered.
void RunFiredTimer(void *data) {
    const Timer &timer = *static_cast<const Timer *>(data);
    timer.callback(timer.callbackData);
    Runtime &runtime = Rt();
    {
        Held rt(runtime);
        rt->timers.erase(FindTimer(rt, timer.handle));
    }
    runtime.timerCallbackEnded.notify_all();
}

}  // namespace

int FireDueTimers() {
    Runtime &runtime = Rt();
    const Clock::time_point now = uirt::Now();
    int fired = 0;
    int startedBefore = 0;
    {
        Held rt(runtime);
        startedBefore = rt->nextTimerHandle;
    }
    for (;;) {
        Timer timer;
        {
            Held rt(runtime);
            auto first = rt->timers.end();
            for (auto it = rt->timers.begin(); it != rt->timers.end(); ++it) {
                if (Waiting(*it) && it->due <= now && it->handle < startedBefore &&
                    (first == rt->timers.end() || it->due < first->due)) {
                    first = it;
                }
            }
            if (first == rt->timers.end()) {
                return fired;
            }
            first->runningOn = std::this_thread::get_id();
            timer = *first;
        }
        CallTimer(RunFiredTimer, &timer);
        ++fired;
    }
}

Deadline NextTimerDeadline() {
    Held rt(Rt());
    Deadline first;
    for (const Timer &timer : rt->timers) {
        if (Waiting(timer) && (!first || timer.due < *first)) {
            first = timer.due;
        }
    }
    return first;
}

}  // namespace uirt::core

namespace uirt {

Clock::time_point Now() {
    if (core::fakeClock.load()) {
        return Clock::time_point(Clock::duration(core::fakeClockTicks.load()));
    }
    return Clock::now();
}

// Gives -1 without a deadline and 0 once it has passed.
int MillisecondsUntil(const Deadline &deadline) {
    if (!deadline) {
        return -1;
    }
    const Clock::duration left = *deadline - Now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    // Rounds up: 0.3 ms left gives 1, as 0 would report the deadline as reached too early.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(milliseconds)>(milliseconds, INT_MAX));
}

}  // namespace uirt

using namespace uirt::core;

int StartTimer(int milliseconds, TimerCallbackPtr callback, void *callbackData) {
    Runtime &runtime = Rt();
    if (callback == nullptr) {
        return ReportError(UIE_NULL_POINTER);
    }
    if (milliseconds < 0) {
        return ReportError(UIE_INVALID_VALUE);
    }
    const uirt::Clock::time_point due = uirt::Now() + std::chrono::milliseconds(milliseconds);
    int handle = 0;
    {
        Held rt(runtime);
        if (!MakeRoom(rt->timers, rt->timers.size() + 1)) {
            return ReportError(UIE_OUT_OF_MEMORY);
        }
        handle = rt->nextTimerHandle++;
        rt->timers.push_back({handle, due, callback, callbackData, {}});
    }
    // A loop that waits on another thread learns of the new deadline.
    if (runtime.frontEnd != nullptr) {
        runtime.frontEnd->Wake();
    }
    return handle;
}

int StopTimer(int timer) {
    Held rt(Rt());
    auto listed = FindTimer(rt, timer);
    if (listed != rt->timers.end() && Waiting(*listed)) {
        rt->timers.erase(listed);
        return 0;
    }
    // Its callback, up the calling thread's stack, cannot end while this call waits.
    if (listed != rt->timers.end() && listed->runningOn == std::this_thread::get_id()) {
        rt.Release();
        return ReportError(UIE_TIMER_RUNNING);
    }
    rt.Wait(rt->timerCallbackEnded, [&] { return FindTimer(rt, timer) == rt->timers.end(); });
    rt.Release();
    return ReportError(UIE_INVALID_TIMER);
}
