/*
 * Computes steering, target speeds and pedals from plain numbers, without any state between calls.
 * The speed rules take the current target S and return it or a lower value, so a caller can pass
 * the result of one into the next. SetPedals comes last and writes the outcome into the drive
 * input.
 */
#include "World/VQTrafficDriver.h"

#include "Physics/VQSoftBody.h"

#include <algorithm>
#include <cmath>

namespace VQTrafficDriver
{
float LookAheadDistance(float CurvatureSpeed, float ForwardSpeed)
{
    const float L =
        std::min({CurvatureSpeed * CurvatureSpeed * 26.66667f + 250.f, ForwardSpeed * 50.f + 450.f, 3000.f});
    return std::max(L, 350.f);
}

float PursuitSteer(const FVector& AimLocal, float WheelbaseCm, float MaxWheelAngleDeg)
{
    const float Alpha = float(std::atan2(AimLocal.Y, AimLocal.X));
    const float L = std::max(float(std::sqrt(AimLocal.X * AimLocal.X + AimLocal.Y * AimLocal.Y)), 300.f);
    const float Delta = std::atan(2.f * WheelbaseCm * std::sin(Alpha) / L);
    const float DeltaDeg = Delta * (180.f / UE_PI);
    return std::clamp(DeltaDeg / std::max(MaxWheelAngleDeg, 10.f), -1.f, 1.f);
}

float TurnLimitedSpeed(float S, float RemainingM, float ThetaDeg, float JunctionRadiusM)
{
    if (ThetaDeg <= 8.f)
    {
        return S;
    }
    const float B = JunctionRadiusM >= 0.f ? JunctionRadiusM : 8.f;
    // A 90 degree turn with B = 8 gives about 4.5 m/s. The next line allows more further out: 26 m
    // before the lane end, about 11 m/s.
    const float VTurn = std::clamp(std::sqrt(2.f * std::max(B, 4.f) * 114.59156f / ThetaDeg), 4.5f, 25.f);
    return std::min(S, std::sqrt(std::max(RemainingM - 6.f, 0.f) * 5.f + VTurn * VTurn));
}

float StopSpeed(float StopDistanceM, float S)
{
    return std::min(std::sqrt(std::max(StopDistanceM, 0.f) * 6.f), S);
}

FVQSignalDecision RedLightSpeed(float S, float StopDistanceM, float ForwardSpeed)
{
    const float X = StopDistanceM;
    const float A = ForwardSpeed;
    // At 16 m/s the car needs more than 31 m to stop and otherwise drives on. Below 3 m/s it stops
    // even when closer.
    if (X > -1.f && (X > A * A * 0.125f - 1.f || A < 3.f))
    {
        return {StopSpeed(X, S), X < 15.f};
    }
    return {S, false};
}

float FollowingSpeed(float S, float AheadM, float SideM)
{
    if (AheadM >= 2.f && AheadM <= 55.f && SideM <= 2.6f)
    {
        return std::min(S, std::max((AheadM - 8.6f) * 0.7142857f, 0.f));
    }
    return S;
}

void SetPedals(float TargetSpeed, float ForwardSpeed, FVQDriveInput& Input)
{
    if (TargetSpeed < 0.4f && ForwardSpeed < 0.8f)
    {
        Input.Handbrake = 1.f;
        return;
    }
    // Between -0.4 and 0 neither pedal is touched, so the car coasts. Being 1 m/s too slow gives a
    // throttle of 0.42.
    const float E = TargetSpeed - ForwardSpeed;
    if (E > 0.f)
    {
        Input.Throttle = std::clamp(0.3f * E + 0.12f, 0.f, 0.85f);
    }
    else if (E < -0.4f)
    {
        Input.Brake = std::clamp(-0.22f * E, 0.f, 1.f);
    }
}
} // namespace VQTrafficDriver
