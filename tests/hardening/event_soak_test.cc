// The suite's soak: ten thousand random operations of the event-sequence driver through
// the headless front end, each followed by the driver's checks (see event_driver.h).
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

}  // namespace
