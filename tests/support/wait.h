// Waiting for something another process or thread brings about, without waiting for ever.
#pragma once

#include <chrono>
#include <thread>

namespace test_support {

// A pause that yields the processor instead of sleeping, for a wait on another thread's
// next step.
inline constexpr std::chrono::milliseconds kYield{0};

// Asks predicate until it holds, pause apart, for at most patience; whether it held.
template <typename Predicate>
bool WaitUntil(Predicate &&predicate, std::chrono::milliseconds patience,
               std::chrono::milliseconds pause = std::chrono::milliseconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (predicate())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (pause == kYield)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(pause);
    }
}

}  // namespace test_support
