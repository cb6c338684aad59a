// The soak: a million random operations (or as many as asked) of the event-sequence
// driver through the headless front end; `make soak` runs it under AddressSanitizer.
//
//   event_soak [OPERATIONS [SEED]]
//
// A failure prints what broke and the last operations, and saves the failing sequence
// in tests/fuzz/findings/ (or FINDINGS_DIR) for fuzz_events to replay.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "event_driver.h"

int main(int argc, char **argv) {
    const long operations = argc > 1 ? std::atol(argv[1]) : 1000000;
    const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 0) : 20240601;
    if (operations <= 0) {
        std::fprintf(stderr, "usage: event_soak [OPERATIONS [SEED]]\n");
        return 2;
    }

    hardening::StartEventDriver();
    const auto start = std::chrono::steady_clock::now();
    const hardening::SoakResult soak = hardening::RunRandomSequences(seed, operations);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("soak: %ld operations in %ld sequences, seed %llu, %.1f s (%.0f operations/s)\n",
                soak.operations, soak.sequences, seed, seconds, soak.operations / seconds);
    if (soak.failure.empty())
        return 0;

    const char *folder = std::getenv("FINDINGS_DIR");
    const std::filesystem::path findings = folder != nullptr ? folder : SENTRY_FINDINGS_DIR;
    std::filesystem::create_directories(findings);
    const std::filesystem::path saved =
        findings / ("soak-" + std::to_string(seed) + "-" + std::to_string(soak.sequences));
    std::ofstream(saved, std::ios::binary)
        .write(reinterpret_cast<const char *>(soak.failingInput.data()),
               static_cast<std::streamsize>(soak.failingInput.size()));
    std::printf("soak: FAILED: %s\nsoak: the failing sequence is saved as %s\n",
                soak.failure.c_str(), saved.c_str());
    return 1;
}
