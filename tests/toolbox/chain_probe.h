// Callbacks that record what reaches them, and small readers of a control's callback
// pair and of the toolbox registry, shared by the chained-callback tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "toolbox_testing.h"
#include "userint.h"

namespace chain_probe {

// One call that reached a probe.
struct Call {
    std::string name;
    int panel;
    int control;
    int event;
    intptr_t eventData1;
    int keyBehindEventData2;  // for EVENT_KEYPRESS: the key code eventData2 points at, else 0
};

// Data of ProbeCallback: what it is called, where it records, what it returns.
struct Probe {
    std::string name;
    std::vector<Call> *log = nullptr;
    int result = 0;        // returned for every event
    int rewriteKeyTo = 0;  // non-zero: EVENT_KEYPRESS rewrites the key behind eventData2
    std::function<void(int panel, int control, int event)> during;  // runs inside the call
};

inline int ProbeCallback(int panel, int control, int event, void *callbackData, intptr_t eventData1,
                         intptr_t eventData2) {
    Probe *probe = static_cast<Probe *>(callbackData);
    int key = 0;
    if (event == EVENT_KEYPRESS && eventData2 != 0) {
        key = *reinterpret_cast<int *>(eventData2);
        if (probe->rewriteKeyTo != 0)
            *reinterpret_cast<int *>(eventData2) = probe->rewriteKeyTo;
    }
    probe->log->push_back(Call{probe->name, panel, control, event, eventData1, key});
    if (probe->during)
        probe->during(panel, control, event);
    return probe->result;
}

// The names that received the event, in order.
inline std::vector<std::string> Receivers(const std::vector<Call> &log, int event) {
    std::vector<std::string> names;
    for (const Call &call : log) {
        if (call.event == event)
            names.push_back(call.name);
    }
    return names;
}

// A control's callback and callback data as the run time holds them.
struct CallbackPair {
    CtrlCallbackPtr callback = nullptr;
    void *data = nullptr;
    bool operator==(const CallbackPair &) const = default;
};

inline CallbackPair PairOf(int panel, int control) {
    CallbackPair pair;
    GetCtrlAttribute(panel, control, ATTR_CALLBACK_FUNCTION_POINTER, &pair.callback);
    GetCtrlAttribute(panel, control, ATTR_CALLBACK_DATA, &pair.data);
    return pair;
}

// Whether the registry holds a row for the panel.
inline bool HasRow(int panel) {
    for (const std::pair<int, int> &row : ToolboxTesting_RegistryRows()) {
        if (row.first == panel)
            return true;
    }
    return false;
}

// The panel's link count in the registry; 0 when it has no row.
inline int LinkCount(int panel) {
    for (const std::pair<int, int> &row : ToolboxTesting_RegistryRows()) {
        if (row.first == panel)
            return row.second;
    }
    return 0;
}

}  // namespace chain_probe
