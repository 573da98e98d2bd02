#pragma once

// The traffic manager's rules for where and how cars appear, how finely they are simulated and when
// they go: named numbers and the arithmetic on them as pure functions, so each is tested alone.
// Distances are horizontal, in cm.

#include "CoreMinimal.h"

#include <algorithm>
#include <cmath>

namespace VQTrafficRules
{
// Spawning: one try every SpawnIntervalSeconds while cars are missing, SpawnTries random lane
// points per try.
inline constexpr float SpawnIntervalSeconds = 0.4f;
inline constexpr int32 SpawnTries = 25;
// Lanes shorter than this get no car; a car starts at least SpawnLaneMargin from either lane end.
inline constexpr float MinSpawnLaneLength = 6000.f;
inline constexpr float SpawnLaneMargin = 2500.f;
// Out of sight but not out of reach of the player.
inline constexpr double MinSpawnFromPlayer = 9000.0;
inline constexpr double MaxSpawnFromPlayer = 36000.0;
// No other car within this of the spawn point.
inline constexpr double SpawnClearance = 3000.0;
// The ground under the spawn point: traced from above to below, no step higher than
// MaxSpawnGroundStep from the lane, no slope steeper than MinSpawnGroundNormalZ allows.
inline constexpr double SpawnTraceUp = 400.0;
inline constexpr double SpawnTraceDown = 600.0;
inline constexpr double MaxSpawnGroundStep = 150.0;
inline constexpr double MinSpawnGroundNormalZ = 0.8;
// The room the car needs: a box of these half extents, its centre this high over the ground.
inline constexpr double SpawnBoxHalfLength = 250.0;
inline constexpr double SpawnBoxHalfWidth = 110.0;
inline constexpr double SpawnBoxHalfHeight = 60.0;
inline constexpr double SpawnBoxLift = 95.0;
// The car's root this high over the ground.
inline constexpr double SpawnLift = 3.0;
// Share of cars of the table's first vehicle; the others share the rest.
inline constexpr float FirstVehicleShare = 0.75f;
// Each car drives at a factor of the lane speed in [SpeedFactorMin, SpeedFactorMin + SpeedFactorRange].
inline constexpr float SpeedFactorMin = 0.88f;
inline constexpr float SpeedFactorRange = 0.17f;

// Start speed, m/s: 80 % of the lane speed, at most that of 50 km/h.
inline constexpr float StartSpeedLimitKmh = 50.f;
// 80 % of a km/h in m/s.
inline constexpr float StartSpeedPerKmh = 0.2222222f;
inline float StartSpeed(float LaneSpeedKmh)
{
    return std::min(LaneSpeedKmh, StartSpeedLimitKmh) * StartSpeedPerKmh;
}
// The gear that fits the start speed: one more every 9.72 m/s (35 km/h), 1..6.
inline constexpr float StartGearPerMetrePerSecond = 0.1028571f;
inline int32 StartGear(float StartSpeedMetresPerSecond)
{
    return std::clamp(int32(std::ceil(StartSpeedMetresPerSecond * StartGearPerMetrePerSecond)), 1, 6);
}

// Sub-step batching by distance from the player: every sub-step near, every second, every fourth far.
inline constexpr double FullRateWithin = 7000.0;
inline constexpr double HalfRateWithin = 18000.0;
inline int32 SubstepBatching(double FromPlayer)
{
    return FromPlayer < FullRateWithin ? 1 : (FromPlayer < HalfRateWithin ? 2 : 4);
}

// A car is stuck when it has not moved for StuckSeconds, or when it stands at the end of a lane
// that leads nowhere (within StuckAtLaneEnd of it).
inline constexpr float StuckSeconds = 20.f;
inline constexpr float StuckAtLaneEnd = 300.f;
inline bool IsStuck(float StuckTime, bool bHasNextLink, bool bLoop, float Distance, float LaneLength)
{
    return StuckTime > StuckSeconds || (!bHasNextLink && !bLoop && Distance > LaneLength - StuckAtLaneEnd);
}

// Cars go beyond RemoveBeyond, a crashed one beyond RemoveCrashedBeyond, a stuck one beyond
// RemoveStuckBeyond.
inline constexpr double RemoveBeyond = 45000.0;
inline constexpr double RemoveCrashedBeyond = 15000.0;
inline constexpr double RemoveStuckBeyond = 8000.0;
inline bool ShouldRemove(double FromPlayer, bool bCrashed, bool bStuck)
{
    return FromPlayer > RemoveBeyond || (bCrashed && FromPlayer > RemoveCrashedBeyond) ||
           (bStuck && FromPlayer > RemoveStuckBeyond);
}
// ---- The drive step ----

// A car crosses onto its next link this far before the link, wraps round a loop this far before its
// end, and picks a link again this far before the end of a lane it had none for.
inline constexpr float LinkSwitchBefore = 300.f;
inline constexpr float LoopWrapBefore = 200.f;
inline constexpr float ChooseLinkBeforeEnd = 1500.f;
// How far ahead the curvature is read: for the aim point, and for the speed.
inline constexpr float AimCurvatureRange = 1500.f;
inline constexpr float SpeedCurvatureRange = 6000.f;
// Without a usable definition: the wheelbase (cm) and the steering lock (degrees) steered with.
inline constexpr float DefaultWheelbase = 262.f;
inline constexpr float MinWheelbase = 150.f;
inline constexpr float DefaultMaxWheelAngleDeg = 34.f;
inline constexpr float KmhToMetresPerSecond = 0.2777778f;
// The turn at a lane's end is read between these points: before the end, and past the link's target.
inline constexpr float TurnProbeBeforeEnd = 100.f;
inline constexpr float TurnProbeAfterLink = 300.f;
// Cars stop this far (m) before a junction's edge, and only while they have not passed the line by
// more than StopLinePassedM.
inline constexpr float StopLineBeforeJunctionM = 1.5f;
inline constexpr float StopLinePassedM = -1.f;

// A junction without signals is claimed first come: a car within JunctionClaimReachM of its edge
// claims it, and the holder keeps it while within JunctionHoldReach (cm) of the edge.
inline constexpr double JunctionClaimReachM = 14.0;
inline constexpr double JunctionHoldReach = 1200.0;
inline bool ClaimsJunction(double FromCentre, float RadiusCm)
{
    return FromCentre / 100.0 < RadiusCm / 100.0 + JunctionClaimReachM;
}
inline bool HolderKeepsJunction(double FromCentre, float RadiusCm)
{
    return FromCentre <= RadiusCm + JunctionHoldReach;
}

// A car counts as standing still (its stuck time grows) when it wants to go faster than
// StuckMinWantedSpeed but goes slower than StuckMaxSpeed (m/s) and moved less than StuckMaxMovement
// (cm) along its lane this frame.
inline constexpr float StuckMinWantedSpeed = 2.f;
inline constexpr float StuckMaxSpeed = 0.5f;
inline constexpr float StuckMaxMovement = 1.f;
inline bool IsStandingStill(float WantedSpeed, float Speed, float Moved)
{
    return WantedSpeed > StuckMinWantedSpeed && Speed < StuckMaxSpeed && std::abs(Moved) < StuckMaxMovement;
}
} // namespace VQTrafficRules
