#pragma once

// A built-in car on the CrashTest level (or another one), stepped headless at 2000 Hz in 1/60 s frames as the
// physics subsystem steps it: pre-step, sub-steps, post-step, with the collision world's per-frame coupling.

#include "DrivetrainTestUtil.h"

#include "Engine/LevelLoader.h"
#include "Engine/World.h"
#include "Physics/PhysicsModule.h"
#include "UObject/UObjectArray.h"

namespace VQDriveTest
{
inline constexpr float FrameDelta = 1.f / 60.f;

class FDrivingRun
{
public:
    FVQSoftBody Body;
    float Time = 0.f;

    ~FDrivingRun()
    {
        if (World)
        {
            World->DestroyWorld();
        }
        CollectGarbage();
    }

    bool Init(const char* Car, const FTransform& Spawn, const char* Map = "/Game/Maps/CrashTest")
    {
        FPhysicsModule::Startup();
        FString Error;
        World = FLevelLoader::LoadLevel(Map, EWorldType::Game, Error);
        EXPECT_NE(World, nullptr) << Error;
        if (!World)
        {
            return false;
        }
        Collision.Build(World);
        const std::shared_ptr<FVQVehicleDef> Def = LoadVehicleDefinition(
            FString(VQ_TESTS_DIR "../Content/Vehicles/") + Car + "/" + Car + ".vqbeam.json", Error);
        EXPECT_TRUE(Def) << Error;
        if (!Def || !Body.Build(Def, Spawn))
        {
            return false;
        }
        Body.bMaySleep = false;
        return true;
    }

    void Frame()
    {
        const float H = SubstepSeconds;
        const float Budget = FrameDelta + Carry;
        const int32 Steps = static_cast<int32>(Budget / H);
        Carry = Budget - Steps * H;
        Collision.RefreshDynamicBodies();
        Body.PreStep(Collision, FMath::Max(H, Steps * H));
        for (int32 S = 0; S < Steps; ++S)
        {
            Body.Substep(H, Collision);
            Collision.AdvanceDynamicBodies(H);
        }
        Collision.ApplyBodyResults();
        Body.PostStep(FMath::Max(Steps * H, 0.0001f));
        Time += Steps * H;
    }

    // The main body's centre of mass, world metres.
    FVector Centre() const { return Body.Origin + FVector(Body.GetCenterOfMass()); }
    FVector3f Forward() const { return FVector3f(Body.GetBodyTransform().GetRotation().GetAxisX()); }
    float ForwardSpeed() const { return Forward() | Body.GetVelocity(); }

    // Lets the car settle on its springs, held by the handbrake (the service brake held at a
    // standstill would make the automatic engage reverse).
    void Settle(float Seconds)
    {
        Body.Input = FVQDriveInput();
        Body.Input.Handbrake = 1.f;
        while (Time < Seconds)
        {
            Frame();
        }
        Body.Input.Handbrake = 0.f;
    }

    // Puts the (settled) car in neutral and sets it rolling straight ahead at Speed, body and wheels
    // alike, then gives the tyres half a second to take the speed up.
    void CoastInNeutral(float Speed, bool bEngineOn)
    {
        Body.Input = FVQDriveInput();
        Body.Input.bEngineOn = bEngineOn;
        Body.Input.bAutomatic = false;
        Body.Input.GearRequest = 0;
        Frame();
        Body.Input.GearRequest = FVQDriveInput::NoGearRequest;
        const FVector3f Push = Forward() * Speed;
        for (FVector3f& Velocity : Body.Velocities)
        {
            Velocity += Push;
        }
        for (size_t W = 0; W < Body.Wheels.size(); ++W)
        {
            Body.Wheels[W].Spin = Speed / Body.Def->wheels[W].radius;
        }
        for (int32 Taken = 0; Taken < 30; ++Taken)
        {
            Frame();
        }
    }

    bool IsSound() const
    {
        for (int32 I = 0; I < Body.NumNodes(); ++I)
        {
            if (!IsFinite(Body.Positions[I]) || !IsFinite(Body.Velocities[I]))
            {
                return false;
            }
        }
        return true;
    }

private:
    UWorld* World = nullptr;
    FVQWorldCollision Collision;
    float Carry = 0.f;
};

} // namespace VQDriveTest
