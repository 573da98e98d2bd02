#pragma once

// The drive HUD's round map: its view of the world (the car's position and heading, the zoom and
// the clip circle), a polygon of fixed capacity for clipped areas, and the storage its world
// queries reuse from paint to paint.

#include "CoreMinimal.h"
#include "Math/Vector2D.h"

#include <array>
#include <utility>
#include <vector>

// A convex polygon clipped against the map's 48-gon: at most one point more per clip edge.
struct FVQMapPolygon
{
    static constexpr int32 Capacity = 64;
    std::array<FVector2f, Capacity> Points;
    int32 Count = 0;

    void Add(const FVector2f& Point)
    {
        if (Count < Capacity)
        {
            Points[Count++] = Point;
        }
    }
};

// Where the map looks: world points relative to the car, turned so the car's heading points up.
struct FVQMinimapView
{
    FVector2D Car;
    // Forward and right in the world plane.
    FVector2D Forward;
    FVector2D Right;
    // Screen units per cm.
    double Zoom = 1.0;
    // Radius of the clip circle and its 48-gon, screen units.
    float ClipRadius = 0.f;
    // The map's centre on screen.
    FVector2f Centre;
    std::array<FVector2f, 48> ClipPolygon;

    // Relative to the map's centre.
    FVector2f Map(const FVector2D& World) const
    {
        const FVector2D D = World - Car;
        return FVector2f(float(FVector2D::DotProduct(Right, D) * Zoom),
                         float(-FVector2D::DotProduct(Forward, D) * Zoom));
    }
};

// Reused by every paint, so the map allocates nothing once it has seen its largest view.
struct FVQMinimapScratch
{
    std::vector<std::pair<int32, int32>> Segments;
    std::vector<int32> Footprints;
    std::vector<int32> LandAreas;
};
