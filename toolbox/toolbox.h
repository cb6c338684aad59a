// Chained control callbacks: named callbacks stacked in front of a control's own
// callback. Each sees the control's events before the callbacks below it and may
// swallow one by returning non-zero.
#pragma once

#include <cstdint>

#include "userint.h"

// Result of ChainCtrlCallback when the control has a link of that name already, and of
// the data's get and set when it has none.
enum { CHAIN_ERR_NAME = -45 };

// Chains callback (with its data) on top of the control's callbacks under a non-empty name
// ("" : UIE_INVALID_VALUE); UIE_INVALID_CONTROL once the control's discard has begun.
int ChainCtrlCallback(int panel, int control, CtrlCallbackPtr callback, void *callbackData,
                      const char *name);
// Writes the data of the link named name ("" : the control's own callback data).
int GetChainedCallbackData(int panel, int control, const char *name, void **callbackData);
// Replaces the data of the link named name ("" : the control's own callback data); a callback
// that receives it on another thread sees what the caller wrote behind it before.
int SetChainedCallbackData(int panel, int control, const char *name, void *callbackData);
// Removes the link named name; 1 when removed, 0 when the control carries none. Safe from a
// chained callback during any event, for its own link or any other: a link removed before
// its turn does not see the event, and is freed once the event is done.
int UnchainCtrlCallback(int panel, int control, const char *name);
// Removes the link named name (not "") only while it carries callbackData, so that an owner
// never removes a newer link of the same name; 1 when removed, 0 when there is none such.
int UnchainCtrlCallbackIfData(int panel, int control, const char *name, void *callbackData);
// Calls the control's current callback (its whole chain); 1 when called, 0 when it has none;
// UIE_INVALID_CONTROL once the control's discard has begun.
int CallCtrlCallback(int panel, int control, int event, intptr_t eventData1, intptr_t eventData2,
                     int *callbackReturnValue);
