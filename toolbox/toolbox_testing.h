// For tests only: the toolbox's allocation hook, its calls into the run time and a view
// of its registry of panels and of a control's chain.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "userint.h"

// Makes the toolbox's n-th allocation from now fail (1 = the very next one); 0 stops failing.
void ToolboxTesting_FailAllocation(int n);
// Number of toolbox heap blocks (links, name copies, registry list) alive now.
int ToolboxTesting_LiveBlocks();
// The registry rows in order, as (panel, linkCount) pairs.
std::vector<std::pair<int, int>> ToolboxTesting_RegistryRows();
// The names of the links on the control's chain, top to bottom; empty when it has none.
std::vector<std::string> ToolboxTesting_ChainNames(int panel, int control);

// The run-time operations the toolbox calls to make and discard its shared state and to
// install a control's callback pair; a test may stand in for any of them.
struct ToolboxRunTime {
    int (*atExit)(void (*cleanUp)(void));
    int (*newThreadLock)(const char *name, int options, int *lockHandle);
    int (*newThreadSafeVar)(size_t size, int *tsvHandle);
    int (*runTimeHasBeenDetached)(void);
    int (*installCtrlCallback)(int panel, int control, CtrlCallbackPtr callback,
                               void *callbackData);
};
// The operations the toolbox calls now; the run time's own (and std::atexit) at start.
ToolboxRunTime ToolboxTesting_RunTime();
// Makes the toolbox call these from now on; a test gives back what it read to restore.
void ToolboxTesting_SetRunTime(const ToolboxRunTime &replacement);
