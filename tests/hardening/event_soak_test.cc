// The suite's soak: random operations of the event-sequence driver through the headless
// front end, each followed by the driver's checks (see event_driver.h): with the second
// actor's steps interleaved in the input, and on a thread of their own.
#include <gtest/gtest.h>

#include "event_driver.h"

namespace {

TEST(EventSoak, TenThousandRandomOperationsKeepEveryInvariant) {
    hardening::StartEventDriver();
    const hardening::SoakResult soak = hardening::RunRandomSequences(7, 10000);
    EXPECT_EQ(soak.failure, "");
    EXPECT_EQ(soak.operations, 10000);
    EXPECT_GT(soak.sequences, 1) << "panels must come and go during the soak";
}

// Discards racing conversions, reverts, chaining, calls and creations, and timers started
// and stopped while the loop runs them; under ThreadSanitizer too (the label "threads").
TEST(EventSoak, RacesOnTwoThreadsKeepEveryInvariant) {
    hardening::StartEventDriver();
    const hardening::SoakResult soak =
        hardening::RunRandomSequences(11, 5000, hardening::Interleaving::OnThreads);
    EXPECT_EQ(soak.failure, "");
    EXPECT_EQ(soak.operations, 5000);
    EXPECT_GT(soak.sequences, 1) << "panels must come and go during the soak";
}

}  // namespace
