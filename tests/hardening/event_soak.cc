// The soak: a million random operations (or as many as asked) of the event-sequence
// driver through the headless front end; `make soak` runs it under AddressSanitizer, and
// with --threads under ThreadSanitizer too.
//
//   event_soak [--threads] [OPERATIONS [SEED]]
//
// With --threads the driver's second actor runs on a thread of its own, at the same time
// as the first; without, at points that the input chooses (see event_driver.h). A failure
// prints what broke and the last operations, and saves the failing sequence in
// tests/fuzz/findings/ (or FINDINGS_DIR) for fuzz_events to replay, which it does inline.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "event_driver.h"

int main(int argc, char **argv) {
    const bool threads = argc > 1 && std::strcmp(argv[1], "--threads") == 0;
    const int first = threads ? 2 : 1;
    const long operations = argc > first ? std::atol(argv[first]) : 1000000;
    const unsigned long long seed =
        argc > first + 1 ? std::strtoull(argv[first + 1], nullptr, 0) : 20240601;
    if (operations <= 0) {
        std::fprintf(stderr, "usage: event_soak [--threads] [OPERATIONS [SEED]]\n");
        return 2;
    }

    hardening::StartEventDriver();
    const auto start = std::chrono::steady_clock::now();
    const hardening::SoakResult soak = hardening::RunRandomSequences(
        seed, operations,
        threads ? hardening::Interleaving::OnThreads : hardening::Interleaving::InInput);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const char *mode = threads ? "on two threads" : "interleaved in the input";
    std::printf(
        "soak (%s): %ld operations in %ld sequences, seed %llu, %.1f s (%.0f operations/s)\n", mode,
        soak.operations, soak.sequences, seed, seconds, soak.operations / seconds);
    if (soak.failure.empty())
        return 0;

    const char *folder = std::getenv("FINDINGS_DIR");
    const std::filesystem::path findings = folder != nullptr ? folder : SENTRY_FINDINGS_DIR;
    std::filesystem::create_directories(findings);
    const std::filesystem::path saved =
        findings / (std::string(threads ? "soak-threads-" : "soak-") + std::to_string(seed) + "-" +
                    std::to_string(soak.sequences));
    std::ofstream(saved, std::ios::binary)
        .write(reinterpret_cast<const char *>(soak.failingInput.data()),
               static_cast<std::streamsize>(soak.failingInput.size()));
    std::printf("soak: FAILED: %s\nsoak: the failing sequence is saved as %s\n",
                soak.failure.c_str(), saved.c_str());
    return 1;
}
