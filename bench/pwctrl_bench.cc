// One typed key through the whole path on a password control against the same key on a
// plain string control: delivery, the control's callbacks (for the password control the
// chain dispatcher and its handler, which also runs for the queued value change), the
// standard processing and the queued events. Characters and Backspace alternate so that
// the text stays short. The parts of the handler's cost are measured beside it.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "pwctrl.h"
#include "registry.h"
#include "testdriver.h"
#include "userint.h"

namespace {

int PassOn(int, int, int, void *, intptr_t, intptr_t) { return 0; }

bool Started(benchmark::State &state) {
    static const int started = uirt::test::StartHeadless();
    if (started != 0) {
        state.SkipWithError("the run time did not start");
    }
    return started == 0;
}

// A displayed panel with one string control carrying a plain callback; converted on request.
struct Field {
    int panel = 0;
    int control = 0;

    Field(bool password) {
        panel = NewPanel(0, "bench", 0, 0, 200, 300);
        control = NewCtrl(panel, CTRL_STRING, "field", 10, 10);
        InstallCtrlCallback(panel, control, PassOn, nullptr);
        DisplayPanel(panel);
        SetActiveCtrl(panel, control);
        if (password) {
            PasswordCtrl_ConvertFromString(panel, control);
        }
    }
    ~Field() { DiscardPanel(panel); }
};

void TypeAndErase(benchmark::State &state, bool password) {
    if (!Started(state)) {
        return;
    }
    Field field(password);
    int i = 0;
    for (auto _ : state) {
        const int key = (i++ & 1) != 0 ? int{VAL_BACKSPACE_VKEY} : int{'a'};
        benchmark::DoNotOptimize(uirt::test::PressKey(field.panel, field.control, key));
    }
    state.SetItemsProcessed(state.iterations());
}

void PlainStringCtrlKey(benchmark::State &state) { TypeAndErase(state, false); }

void PasswordCtrlKey(benchmark::State &state) { TypeAndErase(state, true); }

// The chain dispatcher and the password control's handler for one value change, as the
// run time calls them: the record's lock and the three attribute reads, no edit.
void PasswordCtrlChainEvent(benchmark::State &state) {
    if (!Started(state)) {
        return;
    }
    Field field(true);
    void *link = nullptr;
    GetCtrlAttribute(field.panel, field.control, ATTR_CALLBACK_DATA, &link);
    CtrlCallbackPtr dispatcher = nullptr;
    GetCtrlAttribute(field.panel, field.control, ATTR_CALLBACK_FUNCTION_POINTER, &dispatcher);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            dispatcher(field.panel, field.control, EVENT_VAL_CHANGED, link, 0, 0));
    }
    state.SetItemsProcessed(state.iterations());
}

// One attribute read of the run time, three of which the handler makes per event.
void RunTimeAttributeRead(benchmark::State &state) {
    if (!Started(state)) {
        return;
    }
    Field field(false);
    int value = 0;
    for (auto _ : state) {
        GetCtrlAttribute(field.panel, field.control, ATTR_SELECTION_START, &value);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}

// One take and release of a thread lock, as the handler makes per event.
void ThreadLockTakeAndRelease(benchmark::State &state) {
    if (!Started(state)) {
        return;
    }
    int lock = 0;
    NewThreadLock(nullptr, 0, &lock);
    for (auto _ : state) {
        GetThreadLock(lock);
        ReleaseThreadLock(lock);
    }
    DiscardThreadLock(lock);
    state.SetItemsProcessed(state.iterations());
}

SENTRY_BENCHMARK(PlainStringCtrlKey);
SENTRY_BENCHMARK(PasswordCtrlKey);
SENTRY_BENCHMARK(PasswordCtrlChainEvent);
SENTRY_BENCHMARK(RunTimeAttributeRead);
SENTRY_BENCHMARK(ThreadLockTakeAndRelease);

}  // namespace
