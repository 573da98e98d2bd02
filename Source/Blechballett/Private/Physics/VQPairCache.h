#pragma once

#include "CoreTypes.h"
#include "Math/Vector.h"

#include <atomic>
#include <utility>
#include <vector>

// The candidate node pairs of two cars whose bounds overlap (node of the first car, node of the
// second), kept by the physics subsystem across frames and made again once the cars' nodes may have
// moved far enough for a pair left out to have come into contact.
struct FVQPairCache
{
    std::vector<std::pair<int32, int32>> Candidates;
    // How far apart each candidate's nodes were when the candidates were made, m.
    std::vector<float> CandidateDistances;
    // Where each car's nodes stood when the candidates were made (the second car's in the first car's
    // frame); empty before the first.
    std::vector<FVector3f> MadeFromA;
    std::vector<FVector3f> MadeFromB;
    // How many times the candidates were made (a diagnostic).
    int32 Refreshes = 0;
    // Makes the candidates again at every call: the reference the kept ones must match (tests).
    bool bRefreshEveryCall = false;

    // Scratch of the candidate refresh: the second car's nodes near the overlap as (packed grid cell,
    // node), sorted, i.e. the spatial hash. Emptied after each refresh but its storage is kept, so a
    // refresh allocates nothing once the pair's working size is reached.
    std::vector<std::pair<int64, int32>> Grid;

    // The candidate beam pairs (beam of the first car, beam of the second), refreshed with the node
    // pairs, and the scratch of their refresh: the second car's beams by grid cell, and per beam of
    // the second car the last beam of the first car it was paired with.
    std::vector<std::pair<int32, int32>> BeamCandidates;
    // How far apart each candidate's centre lines were when the candidates were made, m.
    std::vector<float> BeamCandidateDistances;

    // Scratch of the beam refresh, emptied after each use with its storage kept: each car's beams near
    // the other car (while the near list below is made), and one beam's partners within reach with
    // the key that puts them in the order they are taken in.
    struct FBeamSpan
    {
        // The beam's ends (in the first car's frame) and the box of its centre line.
        FVector3f P0;
        FVector3f P1;
        FVector3f Low;
        FVector3f High;
        int32 Beam;
    };
    struct FBeamMatch
    {
        // Of the two centre lines when the candidates were made, m.
        float Distance;
        int32 BeamB;
        int32 BeamA;
    };
    std::vector<FBeamSpan> SpansA;
    std::vector<FBeamSpan> SpansB;
    std::vector<FBeamMatch> Matches;

    // The beam pairs that can come within the candidate radius before both cars' colliding nodes
    // have together moved a margin away from where they stood when the list was made: a pair is kept
    // when a lower bound of its centre lines' distance then (Low) lay within the radius plus the
    // margin. Grouped by the first car's beam in the order of its collision beams. A refresh tests
    // only the pairs whose bound, less how far their four ends have moved since, is still in reach.
    struct FNearBeams
    {
        int32 BeamA;
        int32 BeamB;
        // The second car's beam's nodes.
        int32 NodeB0;
        int32 NodeB1;
        float Low;
    };
    std::vector<FNearBeams> NearBeams;
    // Where each car's nodes stood when the list was made (the second car's in the first car's frame),
    // and how far each node has moved since, as of the last refresh. Empty when there is no list.
    std::vector<FVector3f> NearFromA;
    std::vector<FVector3f> NearFromB;
    std::vector<float> MovedA;
    std::vector<float> MovedB;
    // The beam counts the near list was made for.
    int32 NearBeamsOfA = -1;
    int32 NearBeamsOfB = -1;

    // Per beam of the second car, what a refresh found of it: whether its box meets the first car's
    // box grown by the radius, and the cells of its box; valid while Stamp is the refresh's.
    struct FBeamCells
    {
        uint32 Stamp;
        bool bNear;
        int32 Min[3];
        int32 Max[3];
    };
    std::vector<FBeamCells> CellsOfB;
    uint32 RefreshStamp = 0;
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
