// The headless front end's script and records, shared with the test driver.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "frontend.h"
#include "testdriver.h"

namespace uirt::headless {

// One step of the script: an input, or a time in which the user does nothing.
struct Step {
    InputEvent input;
    Clock::duration pause{};  // a pause when positive
};

struct Script {
    std::mutex mutex;
    std::deque<Step> queue;
    std::vector<test::PopupRecord> popups;
    std::function<void(const test::PopupRecord &)> popupHook;
    int beeps = 0;
};

// The one script of the process; never destroyed.
Script &TheScript();

}  // namespace uirt::headless
