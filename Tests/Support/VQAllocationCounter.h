#pragma once

// Counts heap allocations for the tests that check a steady state allocates nothing (all but the
// task pool's own). The test programs that use it link VQAllocationCounter.cpp, which replaces the
// global allocation functions (once per program, so only those programs link it).

#include "CoreTypes.h"

namespace VQTestAllocations
{
// Every thread's allocations from StartCountingAllocations to StopCountingAllocations, which
// returns how many there were.
void StartCountingAllocations();
int64 StopCountingAllocations();

// Allocations made by the calling thread since it started counting.
int64 ThreadAllocationCount();
void SetThreadCountingAllocations(bool bCount);

// Counts the calling thread's allocations while alive.
struct FVQAllocationScope
{
    FVQAllocationScope() { SetThreadCountingAllocations(true); }
    ~FVQAllocationScope() { SetThreadCountingAllocations(false); }
    FVQAllocationScope(const FVQAllocationScope&) = delete;
    FVQAllocationScope& operator=(const FVQAllocationScope&) = delete;
};
} // namespace VQTestAllocations
