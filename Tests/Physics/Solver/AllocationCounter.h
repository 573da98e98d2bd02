#pragma once

// Counts the heap allocations of the calling thread while a FVQAllocationScope is alive. The test
// executable replaces the global allocation functions (AllocationCounter.cpp) to do so.

#include "CoreTypes.h"

namespace VQSolverTest
{
// Allocations made by the calling thread since it started counting.
int64 ThreadAllocationCount();
void SetThreadCountingAllocations(bool bCount);

struct FVQAllocationScope
{
    FVQAllocationScope() { SetThreadCountingAllocations(true); }
    ~FVQAllocationScope() { SetThreadCountingAllocations(false); }
    FVQAllocationScope(const FVQAllocationScope&) = delete;
    FVQAllocationScope& operator=(const FVQAllocationScope&) = delete;
};
} // namespace VQSolverTest
