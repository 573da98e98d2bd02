#pragma once

// The damage panel's view of a car: how damaged its four zones are and which wheels are gone,
// from the soft body's beams and wheels against the definition's layout.

#include "CoreMinimal.h"

#include <array>

class FVQSoftBody;

// Which side of the car a wheel's "side" value puts it on, as the vehicle file defines it: 1 (the
// default) for the left-hand wheels, negative for the right-hand ones, which the visuals draw turned
// half a turn. (The light slots go by their own "_L"/"_R" names.)
inline constexpr bool IsLeftWheelSide(int32 Side)
{
    return Side >= 0;
}

// The damage panel's wheel slots: 0 front left, 1 front right, 2 rear left, 3 rear right.
inline constexpr int32 HudWheelSlot(bool bFront, int32 Side)
{
    return (bFront ? 0 : 2) + (IsLeftWheelSide(Side) ? 0 : 1);
}

struct FVQHudZones
{
    // 0 front, 1 rear, 2 middle low-y side, 3 middle high-y side; 0..1.
    std::array<float, 4> Damage = {0.f, 0.f, 0.f, 0.f};
    // Non-zero when a wheel of the slot is detached.
    std::array<uint8, 4> WheelAlarm = {0, 0, 0, 0};
};

// Beams that are not Normal or Steer, lie beyond the rest-length array or name nodes outside the
// definition are left out.
FVQHudZones EvaluateHudZones(const FVQSoftBody& Body);
