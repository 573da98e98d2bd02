#pragma once

// Shared helpers of the drivetrain and tyre tests: the fixture car, flat ground, and a rig that moves
// the whole car as one translating rigid body under gravity and its tyre forces, so that tyres and
// driveline can be watched in motion without the beam solver.

#include "Physics/VQSoftBody.h"
#include "Physics/VQVehicleDefLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace VQDriveTest
{
inline constexpr float SubstepSeconds = 0.0005f;
inline constexpr int32 SubstepsPerFrame = 33;

// The fixture car: a 928 kg box on four 30 cm wheels 2.6 m apart, front left, front right, rear
// left, rear right (knuckle nodes H, LBJ, UBJ, TR at 8 + 4 w ..); rear-wheel drive, five-speed
// automatic (3.2, 2.1, 1.5, 1.15, 0.92; final drive 3.7), idle 900, redline 6500, limiter 6800.
inline std::shared_ptr<FVQVehicleDef> LoadDriveCar()
{
    FString Error;
    const std::shared_ptr<FVQVehicleDef> Def =
        LoadVehicleDefinition(VQ_TESTS_DIR "Physics/Drivetrain/Fixtures/DriveCar.vqbeam.json", Error);
    EXPECT_TRUE(Def) << Error;
    // A private copy: cases change definition values, and the loader's cache shares its result.
    return Def ? std::make_shared<FVQVehicleDef>(*Def) : std::make_shared<FVQVehicleDef>();
}

inline bool IsFinite(const FVector3f& V)
{
    return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.Z);
}

// A car on a flat ground plane at z = 0 (two triangles, 2 km across), stepped as a translating rigid
// body: every node gets gravity, the tyre and driveline add their forces, and the sum accelerates all
// nodes alike.
struct FRigidCarRig
{
    FVQSoftBody Body;
    FVQWorldCollision World;
    FVector3f Gravity = FVector3f(0.f, 0.f, -9.81f);
    float Time = 0.f;

    // Places the car with its tyres pressed in by SinkMetres (by default about its static deflection).
    bool Init(std::shared_ptr<const FVQVehicleDef> Def, float Friction = 0.7f, float SinkMetres = 0.0095f)
    {
        if (!Body.Build(std::move(Def), FTransform(FVector(0.0, 0.0, -100.0 * SinkMetres))))
        {
            return false;
        }
        World.AddTriangle(FVector3f(-1000.f, -1000.f, 0.f), FVector3f(1000.f, -1000.f, 0.f),
                          FVector3f(-1000.f, 1000.f, 0.f), FVQWorldCollision::TriangleThickness, Friction);
        World.AddTriangle(FVector3f(1000.f, -1000.f, 0.f), FVector3f(1000.f, 1000.f, 0.f),
                          FVector3f(-1000.f, 1000.f, 0.f), FVQWorldCollision::TriangleThickness, Friction);
        for (FVQWheelState& Wheel : Body.Wheels)
        {
            Wheel.Candidates.Reset();
            Wheel.Candidates.Add({FVQPrimitiveRef::KindTriangle, 0});
            Wheel.Candidates.Add({FVQPrimitiveRef::KindTriangle, 1});
        }
        return true;
    }

    // Every node moves at V and every wheel rolls with it.
    void SetVelocity(const FVector3f& V)
    {
        for (FVector3f& Velocity : Body.Velocities)
        {
            Velocity = V;
        }
        for (size_t W = 0; W < Body.Wheels.size(); ++W)
        {
            Body.Wheels[W].Spin = V.X / Body.Def->wheels[W].radius;
        }
    }

    FVector3f Velocity() const { return Body.Velocities[0]; }
    FVector3f Position() const { return Body.Positions[0]; }

    void Substep()
    {
        const float H = SubstepSeconds;
        for (int32 I = 0; I < Body.NumNodes(); ++I)
        {
            Body.Forces[I] = Gravity * Body.Masses[I];
        }
        Body.UpdateDrivetrain(H, World);
        FVector3f Total(0.f);
        for (const FVector3f& Force : Body.Forces)
        {
            Total += Force;
        }
        const FVector3f DeltaV = Total * (H / Body.BodyMass);
        for (int32 I = 0; I < Body.NumNodes(); ++I)
        {
            Body.Velocities[I] += DeltaV;
            Body.Positions[I] += Body.Velocities[I] * H;
        }
        Time += H;
    }

    // One 1/60 s frame: the gearbox, then the sub-steps.
    void Frame()
    {
        Body.UpdateGearbox(SubstepsPerFrame * SubstepSeconds);
        for (int32 S = 0; S < SubstepsPerFrame; ++S)
        {
            Substep();
        }
    }
};
} // namespace VQDriveTest
