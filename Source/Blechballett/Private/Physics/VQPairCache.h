#pragma once

#include "CoreTypes.h"

#include <atomic>
#include <utility>
#include <vector>

// The candidate node pairs of two cars whose bounds overlap (node of the first car, node of the
// second), refreshed every few sub-steps and kept by the physics subsystem across frames.
struct FVQPairCache
{
    std::vector<std::pair<int32, int32>> Candidates;
    // Sub-steps left until the candidates are rebuilt; 0 for a new cache.
    int32 RefreshCountdown = 0;

    // Scratch of the candidate refresh: the second car's nodes near the overlap as (packed grid cell,
    // node), sorted, i.e. the spatial hash. Emptied after each refresh but its storage is kept, so a
    // refresh allocates nothing once the pair's working size is reached.
    std::vector<std::pair<int64, int32>> Grid;

    // The candidate beam pairs (beam of the first car, beam of the second), refreshed with the node
    // pairs, and the scratch of their refresh: the second car's beams by grid cell, and per beam of
    // the second car the last beam of the first car it was paired with.
    std::vector<std::pair<int32, int32>> BeamCandidates;
    std::vector<std::pair<int64, int32>> BeamGrid;
    std::vector<int32> BeamStamps;
};

// A number that tells soft bodies apart for as long as the process runs: every body gets a new one
// when it is made, copied or assigned, so a key built from it can never name another body (or an
// earlier build), unlike the body's address, which a later body may reuse.
class FVQBodySerial
{
public:
    FVQBodySerial() : Value(Next()) {}
    FVQBodySerial(const FVQBodySerial&) : Value(Next()) {}
    FVQBodySerial& operator=(const FVQBodySerial&)
    {
        Value = Next();
        return *this;
    }

    uint64 Get() const { return Value; }
    // Gives the body a new number (when it is rebuilt in place).
    void Renew() { Value = Next(); }

private:
    static uint64 Next()
    {
        static std::atomic<uint64> Counter{0};
        return Counter.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    uint64 Value;
};
