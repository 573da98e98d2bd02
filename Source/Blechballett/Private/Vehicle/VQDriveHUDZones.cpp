/*
 * Sorts the car's beams into four zones by where their midpoints lie in the undeformed definition,
 * so a beam keeps its zone however the body bends. Each zone's level is the scaled average of its
 * beams' damage; wheel alarms come from a separate pass over the wheels. A body without a
 * definition or nodes reports no damage.
 */
#include "Vehicle/VQDriveHUDZones.h"

#include "Physics/VQSoftBody.h"

#include <algorithm>

FVQHudZones EvaluateHudZones(const FVQSoftBody& Body)
{
    FVQHudZones Zones;
    if (!Body.Def)
    {
        return Zones;
    }
    const FVQVehicleDef& Def = *Body.Def;
    const int32 NodeCount = static_cast<int32>(Def.nodes.size());
    if (NodeCount == 0)
    {
        return Zones;
    }

    float MinX = Def.nodes[0].pos.X, MaxX = MinX;
    float MinY = Def.nodes[0].pos.Y, MaxY = MinY;
    for (const FVQNodeDef& Node : Def.nodes)
    {
        MinX = std::min(MinX, Node.pos.X);
        MaxX = std::max(MaxX, Node.pos.X);
        MinY = std::min(MinY, Node.pos.Y);
        MaxY = std::max(MaxY, Node.pos.Y);
    }
    // The floor keeps the divisions below finite for a layout that is flat along an axis.
    const float SpanX = std::max(MaxX - MinX, 0.1f);
    const float SpanY = std::max(MaxY - MinY, 0.1f);

    std::array<float, 4> Sum = {0.f, 0.f, 0.f, 0.f};
    std::array<int32, 4> Count = {0, 0, 0, 0};
    const size_t Beams =
        std::min({Body.BeamNodeA.size(), Body.BeamNodeB.size(), Body.BeamType.size(), Body.bBeamBroken.size(),
                  Body.RestLength.size(), Body.InitialLength.size()});
    for (size_t B = 0; B < Beams; ++B)
    {
        const EVQBeamType Type = Body.BeamType[B];
        if (Type != EVQBeamType::Normal && Type != EVQBeamType::Steer)
        {
            continue;
        }
        const int32 A = Body.BeamNodeA[B];
        const int32 C = Body.BeamNodeB[B];
        if (A < 0 || A >= NodeCount || C < 0 || C >= NodeCount)
        {
            continue;
        }
        // A broken beam counts 0.8, whatever its stretch.
        float Value = 0.8f;
        if (!Body.bBeamBroken[B])
        {
            const float L0 = Body.InitialLength[B];
            const float Strain = std::abs(Body.RestLength[B] - L0) / std::max(L0, 0.001f);
            // Length changes up to 0.4 % count as none; about 10.9 % reaches 1.
            Value = std::clamp((Strain - 0.004f) * 9.5f, 0.f, 1.f);
        }
        const FVector3f Mid = (Def.nodes[A].pos + Def.nodes[C].pos) * 0.5f;
        const float U = (Mid.X - MinX) / SpanX;
        int32 Zone = 0;
        if (U > 0.72f)
        {
            Zone = 0;
        }
        else if (U < 0.28f)
        {
            Zone = 1;
        }
        else
        {
            Zone = (Mid.Y - MinY) / SpanY < 0.5f ? 2 : 3;
        }
        Sum[Zone] += Value;
        ++Count[Zone];
    }
    for (int32 Zone = 0; Zone < 4; ++Zone)
    {
        // An average of 0.25 already fills the zone: 5 broken beams among 16 give 0.8 * 5 / 16 * 4
        // = 1.
        Zones.Damage[Zone] =
            Count[Zone] > 0 ? std::clamp(Sum[Zone] / static_cast<float>(Count[Zone]) * 4.f, 0.f, 1.f) : 0.f;
    }

    const size_t Wheels = std::min(Body.Wheels.size(), Def.wheels.size());
    const float CentreX = (MinX + MaxX) * 0.5f;
    for (size_t W = 0; W < Wheels; ++W)
    {
        const FVQWheelDef& Wheel = Def.wheels[W];
        const int32 Slot = HudWheelSlot(CentreX < Wheel.center.X, Wheel.side);
        // Wheels sharing a slot are combined, so one detached wheel is enough to raise it.
        Zones.WheelAlarm[Slot] |= Body.Wheels[W].bDetached ? 1 : 0;
    }
    return Zones;
}
