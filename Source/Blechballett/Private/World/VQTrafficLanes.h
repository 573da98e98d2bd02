#pragma once

// The driving lanes of the traffic, derived once from the road network: lanes offset to the right of
// each road's centreline, one set per direction of travel, joined by links where a lane ends near
// another (turns and road joins) and where a lane starts beside the middle of another (branches).
// Lengths are centimetres in world space; distances along a lane are horizontal.

#include "CoreMinimal.h"
#include "Math/RandomStream.h"

#include <vector>

class AVQRoadNetwork;

struct FVQLaneLink
{
    // Distance along this lane at which the link is taken.
    float FromDistance = 0.f;
    int32 ToLane = -1;
    // Where the car continues on the target lane.
    float ToDistance = 0.f;
};

struct FVQTrafficLane
{
    // Polyline in driving order.
    std::vector<FVector> Points;
    // Per point: horizontal distance from the first point along the polyline.
    std::vector<float> Distances;
    float Length = 0.f;
    float SpeedKmh = 50.f;
    int32 Road = -1;
    // +1 along the road's point order, -1 against it.
    int32 Direction = 1;
    // The road is closed (its ends meet).
    bool bLoop = false;
    // Junction at the lane's end, -1 for none and for loops.
    int32 EndJunction = -1;
    // Sorted by FromDistance.
    std::vector<FVQLaneLink> Links;
};

namespace VQTrafficLanes
{
// Cells of the temporary segment grid that link search uses, cm.
constexpr double LinkCellSize = 5000.0;
// The most end links a lane keeps (the nearest; the lane build warns of lanes that had more), so
// that choosing among them needs no allocation while driving.
constexpr int32 MaxEndLinks = 16;

// Rebuilds OutLanes from the network's roads (empty without a network).
void BuildLanes(const AVQRoadNetwork* Network, std::vector<FVQTrafficLane>& OutLanes);

// The point at a distance along the lane (wrapping on a loop, clamped to the ends otherwise) and the
// horizontal unit tangent of its segment.
FVector LanePointAt(const FVQTrafficLane& Lane, float Distance, FVector* OutTangent = nullptr);

// The speed (m/s) that keeps the lateral acceleration at 3 m/s^2 over the sharpest 5 m step between
// From and From + Range; 99 for no limit.
float CurvatureSpeed(const FVQTrafficLane& Lane, float From, float Range);

// The index into the lane's links that a car at Distance will take, or -1: each branch reached
// (at least 15 m ahead) is taken with a chance of one in four; otherwise an end link drawn with
// weights that favour going straight on.
int32 ChooseNextLink(const std::vector<FVQTrafficLane>& Lanes, int32 LaneIndex, float Distance,
                     FRandomStream& Random);
} // namespace VQTrafficLanes
