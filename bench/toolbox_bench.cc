// One keypress through a control's callback, called the way the run time calls it: the
// control's callback and data are read once, then the callback is called per event. With
// no link the control's own callback is called directly; with links the chain dispatcher
// runs each chained callback and then the callback below it.
// BareDispatch is the floor for one link: the least a dispatcher can do, two
// (callback, data) pairs and a call of the second when the first returns 0, measured
// the same way.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "registry.h"
#include "testdriver.h"
#include "toolbox.h"
#include "userint.h"

namespace {

// One keypress per iteration through callback, called the way the run time calls it.
void TimeKeypresses(benchmark::State &state, CtrlCallbackPtr callback, void *data, int panel,
                    int control) {
    int key = 'a';
    for (auto _ : state) {
        key = 'a';
        benchmark::DoNotOptimize(
            callback(panel, control, EVENT_KEYPRESS, data, 'a', reinterpret_cast<intptr_t>(&key)));
    }
    state.SetItemsProcessed(state.iterations());
}

int PassOn(int, int, int, void *, intptr_t, intptr_t) { return 0; }

void ToolboxDispatch(benchmark::State &state) {
    static const int started = uirt::test::StartHeadless();
    if (started != 0) {
        state.SkipWithError("the run time did not start");
        return;
    }
    const int links = static_cast<int>(state.range(0));
    const char *names[] = {"1", "2", "3", "4", "5", "6", "7", "8"};
    int panel = NewPanel(0, "bench", 0, 0, 200, 300);
    int control = NewCtrl(panel, CTRL_STRING, "field", 10, 10);
    InstallCtrlCallback(panel, control, PassOn, nullptr);
    for (int i = 0; i < links; ++i)
        ChainCtrlCallback(panel, control, PassOn, nullptr, names[i]);
    CtrlCallbackPtr callback = nullptr;
    void *data = nullptr;
    GetCtrlAttribute(panel, control, ATTR_CALLBACK_FUNCTION_POINTER, &callback);
    GetCtrlAttribute(panel, control, ATTR_CALLBACK_DATA, &data);

    TimeKeypresses(state, callback, data, panel, control);
    DiscardPanel(panel);
}

SENTRY_BENCHMARK(ToolboxDispatch)->ArgName("links")->Arg(0)->Arg(1)->Arg(2)->Arg(8);

struct BarePair {
    CtrlCallbackPtr first;
    void *firstData;
    CtrlCallbackPtr second;
    void *secondData;
};

[[gnu::noinline]] int BareTwoCalls(int panel, int control, int event, void *callbackData,
                                   intptr_t eventData1, intptr_t eventData2) {
    const auto *pair = static_cast<const BarePair *>(callbackData);
    const int swallowed =
        pair->first(panel, control, event, pair->firstData, eventData1, eventData2);
    if (swallowed != 0) {
        return swallowed;
    }
    return pair->second(panel, control, event, pair->secondData, eventData1, eventData2);
}

void BareDispatch(benchmark::State &state) {
    const int panel = 1;
    const int control = 2;
    BarePair pair{PassOn, nullptr, PassOn, nullptr};
    CtrlCallbackPtr callback = PassOn;
    void *data = nullptr;
    if (state.range(0) != 0) {
        callback = BareTwoCalls;
        data = &pair;
    }
    // The compiler must treat the pointers as unknown, as the ones read from the run time.
    benchmark::DoNotOptimize(pair);
    benchmark::DoNotOptimize(callback);
    benchmark::DoNotOptimize(data);

    TimeKeypresses(state, callback, data, panel, control);
}

SENTRY_BENCHMARK(BareDispatch)->ArgName("links")->Arg(0)->Arg(1);

}  // namespace
