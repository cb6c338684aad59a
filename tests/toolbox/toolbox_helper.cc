// A process of its own for what only a fresh process or its exit shows: the exit clean-up
// of the registry, the first chaining of a process (under memory exhaustion, when the
// shared state cannot be created, from two threads at once), and an exit after the run
// time has been detached. Usage: toolbox_helper MODE. It prints what it sees, one fact a
// line, on standard output; the tests compare those lines.
//
// The toolbox reaches atexit, NewThreadLock, NewThreadSafeVar and RunTimeHasBeenDetached
// through its test seam here, so that the helper can count, slow down or refuse what the
// toolbox asks of them.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testdriver.h"
#include "toolbox.h"
#include "toolbox_testing.h"
#include "userint.h"

// ---------------------------------------------------------------------------
// [SECTION] The run time as the toolbox sees it
// ---------------------------------------------------------------------------

namespace {

std::atomic<int> atexitCalls{0};
std::atomic<int> lockCreations{0};
std::atomic<int> variableCreations{0};
std::atomic<int> refuseNextLockCreation{0};  // non-zero: the next creation returns it
std::atomic<int> refuseNextVariableCreation{0};
std::atomic<bool> slowCreations{false};  // creations take 50 ms, widening a race
std::atomic<bool> pretendDetached{false};

void SlowDownWhenAsked() {
    if (slowCreations.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

int CountedAtExit(void (*function)(void)) {
    atexitCalls.fetch_add(1);
    return std::atexit(function);
}

int CountedNewThreadLock(const char *name, int options, int *lockHandle) {
    lockCreations.fetch_add(1);
    SlowDownWhenAsked();
    int refusal = refuseNextLockCreation.exchange(0);
    return refusal != 0 ? refusal : NewThreadLock(name, options, lockHandle);
}

int CountedNewThreadSafeVar(size_t size, int *tsvHandle) {
    variableCreations.fetch_add(1);
    SlowDownWhenAsked();
    int refusal = refuseNextVariableCreation.exchange(0);
    return refusal != 0 ? refusal : NewThreadSafeVar(size, tsvHandle);
}

int DetachedOrPretending(void) { return pretendDetached.load() ? 1 : RunTimeHasBeenDetached(); }

void StandInForTheRunTime() {
    ToolboxRunTime runTime = ToolboxTesting_RunTime();
    runTime.atExit = CountedAtExit;
    runTime.newThreadLock = CountedNewThreadLock;
    runTime.newThreadSafeVar = CountedNewThreadSafeVar;
    runTime.runTimeHasBeenDetached = DetachedOrPretending;
    ToolboxTesting_SetRunTime(runTime);
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Reporting
// ---------------------------------------------------------------------------

namespace {

void Line(const std::string &text) {
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Callback data: the name under which a callback reports its EVENT_DISCARD.
struct Label {
    char text[32];
};

int ReportDiscard(int, int, int event, void *callbackData, intptr_t, intptr_t) {
    if (event == EVENT_DISCARD) {
        Line(std::string("discard ") + static_cast<Label *>(callbackData)->text +
             " break=" + std::to_string(GetBreakOnLibraryErrors()));
    }
    return 0;
}

// Labels live in static storage: they must outlast every exit clean-up.
Label labels[32];
int labelCount = 0;

Label *NewLabel(const char *text) {
    Label *label = &labels[labelCount++];
    std::snprintf(label->text, sizeof label->text, "%s", text);
    return label;
}

// A panel with one string control; the control's id goes to *control.
int NewPanelWithControl(int *control) {
    int panel = NewPanel(0, "helper", 0, 0, 200, 300);
    *control = NewCtrl(panel, CTRL_STRING, "field", 10, 10);
    return panel;
}

int NewField(int panel) { return NewCtrl(panel, CTRL_STRING, "field", 50, 10); }

Label *InstallOwnCallback(int panel, int control, const char *label) {
    Label *own = NewLabel(label);
    InstallCtrlCallback(panel, control, ReportDiscard, own);
    return own;
}

int Chain(int panel, int control, const char *label, const char *name) {
    return ChainCtrlCallback(panel, control, ReportDiscard, NewLabel(label), name);
}

std::string State(int panel, int control, CtrlCallbackPtr ownCallback, void *ownData) {
    CtrlCallbackPtr callback = nullptr;
    void *data = nullptr;
    GetCtrlAttribute(panel, control, ATTR_CALLBACK_FUNCTION_POINTER, &callback);
    GetCtrlAttribute(panel, control, ATTR_CALLBACK_DATA, &data);
    bool unchanged = callback == ownCallback && data == ownData;
    return "blocks " + std::to_string(ToolboxTesting_LiveBlocks()) + ", rows " +
           std::to_string(ToolboxTesting_RegistryRows().size()) +
           (unchanged ? ", control unchanged" : ", control changed");
}

// Registered before the toolbox's clean-ups, so that it runs right after them.
void ReportAfterCleanUps(void) {
    Line("after clean-ups: blocks " + std::to_string(ToolboxTesting_LiveBlocks()) + ", rows " +
         std::to_string(ToolboxTesting_RegistryRows().size()) +
         ", break=" + std::to_string(GetBreakOnLibraryErrors()));
    pretendDetached.store(false);
}

void PretendDetached(void) { pretendDetached.store(true); }

// ---------------------------------------------------------------------------
// [SECTION] Modes
// ---------------------------------------------------------------------------

// Three panels carry links at exit, a fourth carries none.
int ExitWithThreePanelsRegistered() {
    int c1 = 0, c2 = 0, c3 = 0, c4 = 0;
    int p1 = NewPanelWithControl(&c1);
    int p2 = NewPanelWithControl(&c2);
    int c2b = NewField(p2);
    int p3 = NewPanelWithControl(&c3);
    int p4 = NewPanelWithControl(&c4);
    InstallOwnCallback(p1, c1, "p1.c1.own");
    InstallOwnCallback(p2, c2, "p2.c1.own");
    InstallOwnCallback(p2, c2b, "p2.c2.own");
    InstallOwnCallback(p3, c3, "p3.c1.own");
    InstallOwnCallback(p4, c4, "p4.c1.own");
    std::atexit(ReportAfterCleanUps);

    // Registry order p2, p3, p1: not the order of the handles.
    int failures = 0;
    failures += Chain(p2, c2, "p2.c1.A", "A") != 0;
    failures += Chain(p2, c2, "p2.c1.B", "B") != 0;
    failures += Chain(p3, c3, "p3.c1.A", "A") != 0;
    failures += Chain(p1, c1, "p1.c1.A", "A") != 0;
    failures += Chain(p2, c2b, "p2.c2.A", "A") != 0;
    Line("chained with " + std::to_string(failures) + " failures");
    return 0;
}

// Sweeps allocation failures over the first chaining of the process.
int SweepTheFirstChaining() {
    int control = 0;
    int panel = NewPanelWithControl(&control);
    Label *own = InstallOwnCallback(panel, control, "p1.c1.own");
    Label *sweep = NewLabel("p1.c1.Sweep");

    int result = UIE_OUT_OF_MEMORY;
    for (int n = 1; n <= 16 && result == UIE_OUT_OF_MEMORY; ++n) {
        ToolboxTesting_FailAllocation(n);
        result = ChainCtrlCallback(panel, control, ReportDiscard, sweep, "Sweep");
        ToolboxTesting_FailAllocation(0);
        if (result != 0) {
            Line("allocation " + std::to_string(n) + " failed: result " + std::to_string(result) +
                 ", " + State(panel, control, ReportDiscard, own));
        }
    }
    Line("chained: result " + std::to_string(result) + ", blocks " +
         std::to_string(ToolboxTesting_LiveBlocks()) + ", rows " +
         std::to_string(ToolboxTesting_RegistryRows().size()));
    return 0;
}

// The shared state cannot be created at first; a later chaining creates it.
int RefuseTheSharedStateAtFirst() {
    int control = 0;
    int panel = NewPanelWithControl(&control);
    Label *own = InstallOwnCallback(panel, control, "p1.c1.own");
    Label *late = NewLabel("p1.c1.Late");
    lockCreations = 0;
    variableCreations = 0;
    atexitCalls = 0;

    int result = ChainCtrlCallback(panel, control, ReportDiscard, late, nullptr);
    Line("null name: result " + std::to_string(result) + ", lock creations " +
         std::to_string(lockCreations.load()));

    refuseNextLockCreation = UIE_INVALID_LOCK;
    result = ChainCtrlCallback(panel, control, ReportDiscard, late, "Late");
    Line("lock refused: result " + std::to_string(result) + ", " +
         State(panel, control, ReportDiscard, own));

    refuseNextVariableCreation = UIE_INVALID_TSV;
    result = ChainCtrlCallback(panel, control, ReportDiscard, late, "Late");
    Line("variable refused: result " + std::to_string(result) + ", " +
         State(panel, control, ReportDiscard, own));

    result = ChainCtrlCallback(panel, control, ReportDiscard, late, "Late");
    Line("chained: result " + std::to_string(result) + ", lock creations " +
         std::to_string(lockCreations.load()) + ", variable creations " +
         std::to_string(variableCreations.load()) + ", exit clean-ups " +
         std::to_string(atexitCalls.load()) + ", rows " +
         std::to_string(ToolboxTesting_RegistryRows().size()));
    return 0;
}

// Two threads chain for the first time at once.
int ChainFromTwoThreadsAtOnce() {
    int controls[2] = {0, 0};
    int panels[2] = {NewPanelWithControl(&controls[0]), NewPanelWithControl(&controls[1])};
    Label *names[2] = {NewLabel("p1.c1.Race"), NewLabel("p2.c1.Race")};
    int results[2] = {-1000, -1000};
    lockCreations = 0;
    variableCreations = 0;
    atexitCalls = 0;
    slowCreations = true;

    std::latch start(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            results[i] = ChainCtrlCallback(panels[i], controls[i], ReportDiscard, names[i], "Race");
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    slowCreations = false;

    std::vector<std::pair<int, int>> rows = ToolboxTesting_RegistryRows();
    int linksOfBoth = 0;
    for (const std::pair<int, int> &row : rows) {
        if ((row.first == panels[0] || row.first == panels[1]) && row.second == 1)
            ++linksOfBoth;
    }
    Line("results " + std::to_string(results[0]) + " " + std::to_string(results[1]));
    Line("lock creations " + std::to_string(lockCreations.load()) + ", variable creations " +
         std::to_string(variableCreations.load()) + ", exit clean-ups " +
         std::to_string(atexitCalls.load()));
    Line("rows " + std::to_string(rows.size()) +
         ", one link on each panel: " + (linksOfBoth == 2 ? "yes" : "no"));
    return 0;
}

// The run time reports itself detached when the toolbox's clean-ups run.
int ExitAfterTheRunTimeIsDetached() {
    int control = 0;
    int panel = NewPanelWithControl(&control);
    InstallOwnCallback(panel, control, "p1.c1.own");
    std::atexit(ReportAfterCleanUps);
    int result = Chain(panel, control, "p1.c1.Kept", "Kept");
    std::atexit(PretendDetached);
    Line("chained: result " + std::to_string(result));
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    struct Mode {
        const char *name;
        int (*run)();
    };
    const Mode modes[] = {
        {"exit-with-three-panels", ExitWithThreePanelsRegistered},
        {"sweep-first-chaining", SweepTheFirstChaining},
        {"refuse-shared-state", RefuseTheSharedStateAtFirst},
        {"first-use-race", ChainFromTwoThreadsAtOnce},
        {"exit-detached", ExitAfterTheRunTimeIsDetached},
    };
    if (argc != 2) {
        std::fputs("usage: toolbox_helper MODE\n", stderr);
        return 2;
    }
    StandInForTheRunTime();
    for (const Mode &mode : modes) {
        if (std::strcmp(argv[1], mode.name) == 0) {
            if (uirt::test::StartHeadless() != 0) {
                std::fputs("toolbox_helper: the run time did not start\n", stderr);
                return 1;
            }
            EnableBreakOnLibraryErrors();
            return mode.run();
        }
    }
    std::fprintf(stderr, "toolbox_helper: unknown mode %s\n", argv[1]);
    return 2;
}
