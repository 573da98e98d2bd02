#pragma once

// The arithmetic of the traffic driver, kept apart from the actors so each rule can be checked
// alone: the look-ahead of the pursuit, the steering toward the aim point, the speed limits of a
// turn, a red light, a claimed junction and the car ahead, and the pedals for a target speed.
// Distances in centimetres where they are lane distances, metres where they are stopping and
// following distances; speeds in m/s.

#include "CoreMinimal.h"

struct FVQDriveInput;

namespace VQTrafficDriver
{
// How far ahead the car aims (cm), from the curvature speed of the next 15 m and the forward speed.
float LookAheadDistance(float CurvatureSpeed, float ForwardSpeed);

// Pure pursuit: the steering (-1..1) toward an aim point in the car's frame (cm).
float PursuitSteer(const FVector& AimLocal, float WheelbaseCm, float MaxWheelAngleDeg);

// The speed a car can enter a turn of ThetaDeg at a junction of RadiusM (negative: none), eased in
// over the RemainingM to the lane end; the target speed S stays when the turn is gentle.
float TurnLimitedSpeed(float S, float RemainingM, float ThetaDeg, float JunctionRadiusM);

// The speed that brings the car to a halt at StopDistanceM (3 m/s^2), at most S.
float StopSpeed(float StopDistanceM, float S);

struct FVQSignalDecision
{
    float Speed = 0.f;
    bool bWaiting = false;
};
// At a red light: stop when the car still can (or is slow), else drive through.
FVQSignalDecision RedLightSpeed(float S, float StopDistanceM, float ForwardSpeed);

// The speed that keeps an 8.6 m gap to a car AheadM ahead and SideM to the side of the lane.
float FollowingSpeed(float S, float AheadM, float SideM);

// Handbrake at a standstill, throttle or brake otherwise; coasting within a small dead band.
void SetPedals(float TargetSpeed, float ForwardSpeed, FVQDriveInput& Input);
} // namespace VQTrafficDriver
