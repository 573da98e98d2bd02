#include "World/VQTrafficDriver.h"

#include "Physics/VQSoftBody.h"

#include <algorithm>
#include <cmath>

namespace VQTrafficDriver
{
namespace
{
// The aim point's distance, cm: grows with the square of the speed the curve ahead allows and with
// the car's speed, between a floor and a cap.
constexpr float LookAheadPerCurveSpeedSquared = 26.66667f;
constexpr float LookAheadCurveBase = 250.f;
constexpr float LookAheadPerSpeed = 50.f;
constexpr float LookAheadSpeedBase = 450.f;
constexpr float LookAheadMax = 3000.f;
constexpr float LookAheadMin = 350.f;
// Pure pursuit never aims closer than this (cm), nor divides by a steering lock below this (degrees).
constexpr float PursuitMinDistance = 300.f;
constexpr float PursuitMinLockDeg = 10.f;
// Turns sharper than this (degrees) are slowed for: the speed around a junction of the given radius
// (m; 8 m when unknown, at least 4 m) at the turn's angle (114.59 = 2 x 180 / pi), within limits (m/s),
// reached by a braking of 2.5 m/s^2 that ends 6 m before the lane's end.
constexpr float TurnMinAngleDeg = 8.f;
constexpr float TurnDefaultRadiusM = 8.f;
constexpr float TurnMinRadiusM = 4.f;
constexpr float TurnAnglePerRadian = 114.59156f;
constexpr float TurnMinSpeed = 4.5f;
constexpr float TurnMaxSpeed = 25.f;
constexpr float TurnBrakeEndsBeforeM = 6.f;
constexpr float TurnBrakeTwiceDecel = 5.f;
// Stopping: the speed from which 3 m/s^2 stops the car in the distance left.
constexpr float StopTwiceDecel = 6.f;
// A red light is stopped for while the line is not passed by more than 1 m and the car can stop (its
// braking distance at 4 m/s^2, less 1 m) or is slow; within 15 m the car counts as waiting.
constexpr float RedPassedM = -1.f;
constexpr float RedBrakePerSpeedSquared = 0.125f;
constexpr float RedSlowSpeed = 3.f;
constexpr float RedWaitingWithinM = 15.f;
// Following: a car 2 .. 55 m ahead and within 2.6 m to the side is kept 8.6 m off, the speed falling
// by 1 m/s per 1.4 m of gap.
constexpr float FollowMinAheadM = 2.f;
constexpr float FollowMaxAheadM = 55.f;
constexpr float FollowMaxSideM = 2.6f;
constexpr float FollowGapM = 8.6f;
constexpr float FollowSpeedPerGapM = 0.7142857f;
// Pedals: held on the handbrake when it wants to stand and nearly does; throttle and brake in
// proportion to the speed error (m/s), the brake only past a dead band.
constexpr float HoldWantedBelow = 0.4f;
constexpr float HoldSpeedBelow = 0.8f;
constexpr float ThrottlePerError = 0.3f;
constexpr float ThrottleBase = 0.12f;
constexpr float ThrottleMax = 0.85f;
constexpr float BrakeDeadBand = -0.4f;
constexpr float BrakePerError = 0.22f;
} // namespace
float LookAheadDistance(float CurvatureSpeed, float ForwardSpeed)
{
    const float L =
        std::min({CurvatureSpeed * CurvatureSpeed * LookAheadPerCurveSpeedSquared + LookAheadCurveBase,
                  ForwardSpeed * LookAheadPerSpeed + LookAheadSpeedBase, LookAheadMax});
    return std::max(L, LookAheadMin);
}

float PursuitSteer(const FVector& AimLocal, float WheelbaseCm, float MaxWheelAngleDeg)
{
    const float Alpha = float(std::atan2(AimLocal.Y, AimLocal.X));
    const float L =
        std::max(float(std::sqrt(AimLocal.X * AimLocal.X + AimLocal.Y * AimLocal.Y)), PursuitMinDistance);
    const float Delta = std::atan(2.f * WheelbaseCm * std::sin(Alpha) / L);
    const float DeltaDeg = Delta * (180.f / UE_PI);
    return std::clamp(DeltaDeg / std::max(MaxWheelAngleDeg, PursuitMinLockDeg), -1.f, 1.f);
}

float TurnLimitedSpeed(float S, float RemainingM, float ThetaDeg, float JunctionRadiusM)
{
    if (ThetaDeg <= TurnMinAngleDeg)
    {
        return S;
    }
    const float B = JunctionRadiusM >= 0.f ? JunctionRadiusM : TurnDefaultRadiusM;
    const float VTurn =
        std::clamp(std::sqrt(2.f * std::max(B, TurnMinRadiusM) * TurnAnglePerRadian / ThetaDeg), TurnMinSpeed,
                   TurnMaxSpeed);
    return std::min(
        S, std::sqrt(std::max(RemainingM - TurnBrakeEndsBeforeM, 0.f) * TurnBrakeTwiceDecel + VTurn * VTurn));
}

float StopSpeed(float StopDistanceM, float S)
{
    return std::min(std::sqrt(std::max(StopDistanceM, 0.f) * StopTwiceDecel), S);
}

FVQSignalDecision RedLightSpeed(float S, float StopDistanceM, float ForwardSpeed)
{
    const float X = StopDistanceM;
    const float A = ForwardSpeed;
    if (X > RedPassedM && (X > A * A * RedBrakePerSpeedSquared - 1.f || A < RedSlowSpeed))
    {
        return {StopSpeed(X, S), X < RedWaitingWithinM};
    }
    return {S, false};
}

float FollowingSpeed(float S, float AheadM, float SideM)
{
    if (AheadM >= FollowMinAheadM && AheadM <= FollowMaxAheadM && SideM <= FollowMaxSideM)
    {
        return std::min(S, std::max((AheadM - FollowGapM) * FollowSpeedPerGapM, 0.f));
    }
    return S;
}

void SetPedals(float TargetSpeed, float ForwardSpeed, FVQDriveInput& Input)
{
    if (TargetSpeed < HoldWantedBelow && ForwardSpeed < HoldSpeedBelow)
    {
        Input.Handbrake = 1.f;
        return;
    }
    const float E = TargetSpeed - ForwardSpeed;
    if (E > 0.f)
    {
        Input.Throttle = std::clamp(ThrottlePerError * E + ThrottleBase, 0.f, ThrottleMax);
    }
    else if (E < BrakeDeadBand)
    {
        Input.Brake = std::clamp(-BrakePerError * E, 0.f, 1.f);
    }
}
} // namespace VQTrafficDriver
