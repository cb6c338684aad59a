// Fuzz target: the event-sequence driver (see event_driver.h). The bytes choose the
// operations; a broken check prints what broke and the last operations, and aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "event_driver.h"

namespace {

// Enough for long sequences, few enough that each input stays quick.
constexpr long kMostOperations = 4000;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    hardening::StartEventDriver();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    hardening::SequenceResult result = hardening::RunEventSequence(data, size, kMostOperations);
    if (!result.failure.empty()) {
        std::fprintf(stderr, "event sequence: %s\n", result.failure.c_str());
        std::abort();
    }
    return 0;
}
