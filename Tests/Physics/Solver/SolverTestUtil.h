#pragma once

// Shared helpers of the solver tests: definitions assembled in code, hand-made collision worlds, the
// built-in cars on the CrashTest level, and a frame loop like the physics subsystem's.

#include "Physics/VQSoftBody.h"
#include "Physics/VQVehicleDefLoader.h"
#include "Physics/VQWorldCollision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace VQSolverTest
{
inline constexpr float H = 0.0005f;
inline constexpr int32 StepsPerFrame = 33;

inline bool IsFinite(const FVector3f& V)
{
    return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.Z);
}

inline void ExpectNear(const FVector3f& Actual, const FVector3f& Expected, float Tolerance)
{
    EXPECT_NEAR(Actual.X, Expected.X, Tolerance);
    EXPECT_NEAR(Actual.Y, Expected.Y, Tolerance);
    EXPECT_NEAR(Actual.Z, Expected.Z, Tolerance);
}

// A definition assembled in code. Nodes do not collide unless asked; beams are Normal and far from
// yielding unless set otherwise; there is no drag unless a test gives the body an aero section.
struct FDefBuilder
{
    std::shared_ptr<FVQVehicleDef> Def = MakeDef();

    static std::shared_ptr<FVQVehicleDef> MakeDef()
    {
        auto NewDef = std::make_shared<FVQVehicleDef>();
        NewDef->drivetrain.aero.cd = 0.f;
        return NewDef;
    }

    int32 Node(float X, float Y, float Z, float Mass = 1.f, bool bCollide = false)
    {
        FVQNodeDef& Node = Def->nodes.emplace_back();
        Node.pos = FVector3f(X, Y, Z);
        Node.mass = Mass;
        Node.collide = bCollide;
        return static_cast<int32>(Def->nodes.size()) - 1;
    }
    FVQBeamDef& Beam(int32 A, int32 B, EVQBeamType Type = EVQBeamType::Normal)
    {
        FVQBeamDef& Beam = Def->beams.emplace_back();
        Beam.a = A;
        Beam.b = B;
        Beam.type = static_cast<uint8>(Type);
        return Beam;
    }
    int32 LastBeam() const { return static_cast<int32>(Def->beams.size()) - 1; }
    // Built at the identity; the solver switches that a test does not exercise are off.
    std::unique_ptr<FVQSoftBody> Build(bool bGravity = false) const
    {
        auto Body = std::make_unique<FVQSoftBody>();
        EXPECT_TRUE(Body->Build(Def, FTransform::Identity));
        Body->bTestNoGravity = !bGravity;
        Body->bTestNoDrivetrain = true;
        Body->bMaySleep = false;
        return Body;
    }
};

// One frame as the physics subsystem runs it for a single car.
inline void StepFrame(FVQSoftBody& Body, FVQWorldCollision& World, int32 Steps = StepsPerFrame,
                      float Step = H)
{
    Body.PreStep(World, FMath::Max(Step, Steps * Step));
    for (int32 S = 0; S < Steps; ++S)
    {
        Body.Substep(Step, World);
        World.AdvanceDynamicBodies(Step);
    }
    Body.PostStep(FMath::Max(Steps * Step, 0.0001f));
}

// A flat level floor at height Z: two triangles covering x, y in [-Size, Size].
inline void AddFloor(FVQWorldCollision& World, float Z = 0.f, float Size = 20.f, float Friction = 0.7f)
{
    const FVector3f A(-Size, -Size, Z), B(Size, -Size, Z), C(Size, Size, Z), D(-Size, Size, Z);
    World.AddTriangle(A, B, C, FVQWorldCollision::TriangleThickness, Friction);
    World.AddTriangle(A, C, D, FVQWorldCollision::TriangleThickness, Friction);
}

inline std::shared_ptr<const FVQVehicleDef> LoadCar(const char* Name)
{
    const FString Path = FString(VQ_TESTS_DIR "../Content/Vehicles/") + Name + "/" + Name + ".vqbeam.json";
    FString Error;
    std::shared_ptr<const FVQVehicleDef> Def = LoadVehicleDefinition(Path, Error);
    EXPECT_TRUE(Def) << Error;
    return Def;
}

inline bool AllFinite(const FVQSoftBody& Body)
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

// What a bolt-on part has lost of its fixings: the break groups of the part (its own name, or its
// name and a suffix, as "door_fl_latch") that have a broken beam, and "torn off" once any of its nodes
// no longer hangs on the body; empty while it still holds on everything.
inline std::string LostFixings(const FVQSoftBody& Body, const std::string& Part)
{
    std::string Lost;
    std::vector<FName> Groups;
    for (int32 B = 0; B < Body.NumBeams(); ++B)
    {
        const FName Group = Body.Def->beams[B].breakGroup;
        const std::string Name = Group.IsNone() ? std::string() : Group.ToString();
        const bool bOfPart = Name == Part || Name.rfind(Part + "_", 0) == 0;
        if (bOfPart && Body.bBeamBroken[B] && std::find(Groups.begin(), Groups.end(), Group) == Groups.end())
        {
            Groups.push_back(Group);
            Lost += (Lost.empty() ? "" : ", ") + Name + " broken";
        }
    }
    for (int32 I = 0; I < Body.NumNodes(); ++I)
    {
        if (Body.Def->nodes[I].part == FName(Part) && Body.NodePart[I] != Body.BodyPart)
        {
            return Lost + (Lost.empty() ? "" : ", ") + "torn off";
        }
    }
    return Lost;
}

inline FVector TotalMomentum(const FVQSoftBody& Body)
{
    FVector Sum(0.0);
    for (int32 I = 0; I < Body.NumNodes(); ++I)
    {
        Sum += FVector(Body.Velocities[I]) * double(Body.Masses[I]);
    }
    return Sum;
}
} // namespace VQSolverTest
