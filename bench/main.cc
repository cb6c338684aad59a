// The benchmark runner: Google Benchmark's own flags, plus --fixed_iterations=N, which runs
// each selected benchmark exactly N times once (the library's --benchmark_min_time only
// takes seconds here).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "registry.h"

namespace sentry_bench {

std::vector<benchmark::internal::Benchmark *> &Registered() {
    static std::vector<benchmark::internal::Benchmark *> registered;
    return registered;
}

}  // namespace sentry_bench

int main(int argc, char **argv) {
    const char flag[] = "--fixed_iterations=";
    long long iterations = 0;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, sizeof flag - 1) == 0) {
            char *end = nullptr;
            iterations = std::strtoll(argv[i] + sizeof flag - 1, &end, 10);
            if (end == argv[i] + sizeof flag - 1 || *end != '\0' || iterations <= 0) {
                std::fprintf(stderr, "%s: %s wants a positive whole number\n", argv[0], argv[i]);
                return 2;
            }
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (iterations > 0) {
        for (benchmark::internal::Benchmark *registered : sentry_bench::Registered()) {
            registered->Iterations(iterations);
        }
    }
    const size_t ran = benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A filter that matches nothing is a mistake of the caller, not an empty record.
    return ran > 0 ? 0 : 1;
}
