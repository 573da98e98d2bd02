#pragma once

// How far a side hit has pushed the left front door in: a measure for the side-impact checks (the
// tests and VehicleCheck), read off a car's nodes without touching its state.

#include "Physics/VQSoftBody.h"

#include <vector>

// For every node of the left front door still held by the body, its distance across the car from
// the mean of the far (right-hand) sill nodes, in the car's own frame, against the same distance at
// rest.
class FVQDoorIntrusion
{
public:
    explicit FVQDoorIntrusion(const FVQSoftBody& Body)
    {
        for (int32 I = 0; I < Body.NumNodes(); ++I)
        {
            const FVQNodeDef& Node = Body.Def->nodes[I];
            if (Node.part == FName("door_fl"))
            {
                Door.push_back(I);
            }
            else if (Node.tag == FName("sill") && Node.pos.Y > 0.f)
            {
                FarSill.push_back(I);
            }
        }
        if (IsValid())
        {
            Rest = Widths(Body.RestPositions);
        }
    }

    // False for a car without a left front door or right-hand sill nodes.
    bool IsValid() const { return !Door.empty() && !FarSill.empty(); }

    // The deepest held door node's intrusion now, m; -1 once the whole door has come off.
    float Measure(const FVQSoftBody& Body) const
    {
        if (!IsValid())
        {
            return -1.f;
        }
        // The nodes taken back into the design frame, where the rest shape is.
        std::vector<FVector3f> Local;
        Local.reserve(Body.Positions.size());
        const FTransform Frame = Body.GetBodyTransform();
        for (const FVector3f& P : Body.Positions)
        {
            Local.push_back(
                FVector3f(Frame.InverseTransformPosition(FVector(P) * 100.0 + Body.Origin * 100.0)) / 100.f);
        }
        const std::vector<float> Now = Widths(Local);
        float Max = -1.f;
        for (size_t I = 0; I < Now.size(); ++I)
        {
            if (Body.NodePart[Door[I]] == Body.BodyPart)
            {
                Max = FMath::Max(Max, Rest[I] - Now[I]);
            }
        }
        return Max;
    }

private:
    std::vector<float> Widths(const std::vector<FVector3f>& Positions) const
    {
        float Far = 0.f;
        for (const int32 S : FarSill)
        {
            Far += Positions[S].Y;
        }
        Far /= static_cast<float>(FarSill.size());
        std::vector<float> Out;
        for (const int32 D : Door)
        {
            Out.push_back(Far - Positions[D].Y);
        }
        return Out;
    }

    std::vector<int32> Door;
    std::vector<int32> FarSill;
    std::vector<float> Rest;
};
