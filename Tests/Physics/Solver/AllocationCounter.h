#pragma once

// The shared allocation counter, under the solver tests' names.

#include "Support/VQAllocationCounter.h"

namespace VQSolverTest
{
using VQTestAllocations::FVQAllocationScope;
using VQTestAllocations::SetThreadCountingAllocations;
using VQTestAllocations::ThreadAllocationCount;
} // namespace VQSolverTest
