// The allocation hook of the run time's failure sweeps: a test program built with
// failing_allocation.cc has every operator new counted, and may have any one of them fail
// as when memory is exhausted.
#pragma once

namespace failing_allocation {

// Makes the n-th allocation from now on the calling thread fail (1 = the very next one);
// 0 stops failing.
void FailAllocation(int n);
// True once the allocation that FailAllocation armed has failed.
bool Failed();
// Blocks from operator new alive now, on every thread.
long LiveBlocks();

}  // namespace failing_allocation
