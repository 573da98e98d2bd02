#pragma once

#include "CoreTypes.h"

#include <utility>
#include <vector>

// The candidate node pairs of two cars whose bounds overlap (node of the first car, node of the
// second), refreshed every few sub-steps and kept by the physics subsystem across frames.
struct FVQPairCache
{
    std::vector<std::pair<int32, int32>> Candidates;
    // Sub-steps left until the candidates are rebuilt; 0 for a new cache.
    int32 RefreshCountdown = 0;
};
