// For tests only: the toolbox's allocation hook and a view of its registry of panels.
#pragma once

#include <utility>
#include <vector>

// Makes the toolbox's n-th allocation from now fail (1 = the very next one); 0 stops failing.
void ToolboxTesting_FailAllocation(int n);
// Number of toolbox heap blocks (links, name copies, registry list) alive now.
int ToolboxTesting_LiveBlocks();
// The registry rows in order, as (panel, linkCount) pairs.
std::vector<std::pair<int, int>> ToolboxTesting_RegistryRows();
