// Delivering a keypress to a string control with a callback, through the standard
// processing: the cost of every key a user types, before any component adds to it.
#include <benchmark/benchmark.h>

#include "registry.h"
#include "testdriver.h"
#include "userint.h"

namespace {

int PassThrough(int, int, int, void *, intptr_t, intptr_t) { return 0; }

void BM_KeypressThroughStandardProcessing(benchmark::State &state) {
    uirt::test::StartHeadless();
    const int panel = NewPanel(0, "bench", 0, 0, 100, 200);
    const int field = NewCtrl(panel, CTRL_STRING, "", 0, 0);
    InstallCtrlCallback(panel, field, PassThrough, nullptr);
    // A character and a Backspace per round keep the text short and the work constant.
    for (auto _ : state) {
        uirt::test::PressKey(panel, field, 'a');
        uirt::test::PressKey(panel, field, VAL_BACKSPACE_VKEY);
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.counters["ns_per_key"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 2),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    DiscardPanel(panel);
}
SENTRY_BENCHMARK(BM_KeypressThroughStandardProcessing);

}  // namespace
