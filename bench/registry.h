// Every benchmark of sentry_bench is registered through SENTRY_BENCHMARK, so that the
// runner can fix the iterations of all of them (--fixed_iterations=N): instruction counts
// under callgrind come from two runs of known iteration counts, whose difference cancels
// the start-up and set-up costs.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

namespace sentry_bench {

std::vector<benchmark::internal::Benchmark *> &Registered();

inline void Remember(benchmark::internal::Benchmark *benchmark) {
    Registered().push_back(benchmark);
}

}  // namespace sentry_bench

#define SENTRY_BENCHMARK(fn) BENCHMARK(fn)->Apply(sentry_bench::Remember)
