// What the test driver and the headless front end set inside the core: a clock of their
// own in the place of the real one, and the front end that starts. The core reads them
// where it keeps the time (timers.cc) and where it chooses a front end (runtime.cc).
#pragma once

#include <atomic>

#include "frontend.h"

namespace uirt::core {

// The clock the test driver put in the place of the real one, if any: its time since the
// clock's epoch, moved only by the test driver and the headless front end.
extern std::atomic<bool> fakeClock;
extern std::atomic<Clock::rep> fakeClockTicks;
// Moves the fake clock forward to at (never back).
void AdvanceFakeClockTo(Clock::time_point at);

// The front end chosen by the test driver, if any; see testdriver.h.
extern std::atomic<bool> forceHeadless;
extern std::atomic<bool> refuseFrontEnd;

}  // namespace uirt::core
