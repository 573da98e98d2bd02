// The damage texture of a real car as data: its format and material parameters, what a broken or
// bent beam writes where, the rebuild thresholds and interval, broken lights, and the reset.

#include "Camera/CameraComponent.h"
#include "Engine/Texture2D.h"
#include "Engine/World.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "Physics/PhysicsModule.h"
#include "Physics/VQSoftBody.h"
#include "UObject/UObjectGlobals.h"
#include "VQVehicle.h"
#include "Vehicle/VQVehicleDamage.h"

#include <gtest/gtest.h>

namespace
{
class DamageTexture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FPhysicsModule::Startup();
        World = UWorld::CreateWorld(EWorldType::Game, "DamageTextureTestWorld");
        World->BeginPlay();
        Car = World->SpawnActor<AVQVehicle>(FTransform(FRotator(0.0, 120.0, 0.0), FVector(0.0, 0.0, 200.0)));
        ASSERT_TRUE(Car && Car->SoftBody && Car->DamageTex);
        Car->SoftBody->bTestNoGravity = true;
    }
    void TearDown() override
    {
        UCameraComponent::SetViewCamera(nullptr);
        World->DestroyWorld();
        CollectGarbage();
    }

    // Breaks every Normal beam with both ends in the parts (or, with Side, at that end of the car).
    void BreakBeams(bool (*Select)(const FVQNodeDef&, const FVQNodeDef&))
    {
        FVQSoftBody& Body = *Car->SoftBody;
        const std::vector<FVQNodeDef>& Nodes = Body.Def->nodes;
        for (int32 Beam = 0; Beam < Body.NumBeams(); ++Beam)
        {
            if (Body.BeamType[Beam] == EVQBeamType::Normal &&
                Select(Nodes[Body.BeamNodeA[Beam]], Nodes[Body.BeamNodeB[Beam]]))
            {
                Body.bBeamBroken[Beam] = 1;
            }
        }
        Body.DeformationSum += 1000.f;
    }

    // Runs the next check at once.
    void Rebuild(float Seconds = 0.f)
    {
        Car->DamageTimer = 0.f;
        Car->UpdateDamageTexture(Seconds);
    }

    // The largest deformation byte (R) in the texture's cells of mesh X from First to Last.
    uint8 MaxRed(int32 FirstX, int32 LastX) const
    {
        uint8 Result = 0;
        for (int32 Y = 0; Y < 12; ++Y)
        {
            for (int32 Z = 0; Z < 10; ++Z)
            {
                for (int32 X = FirstX; X <= LastX; ++X)
                {
                    Result = FMath::Max(Result, Car->DamageTex->GetPixel(Z * 32 + X, Y).R);
                }
            }
        }
        return Result;
    }

    bool IsBlank() const
    {
        for (int32 Y = 0; Y < 12; ++Y)
        {
            for (int32 X = 0; X < 320; ++X)
            {
                const FColor Pixel = Car->DamageTex->GetPixel(X, Y);
                if (Pixel.R != 0 || Pixel.G != 0 || Pixel.B != 0 || Pixel.A != 255)
                {
                    return false;
                }
            }
        }
        return true;
    }

    UWorld* World = nullptr;
    AVQVehicle* Car = nullptr;
};

bool FrontBeam(const FVQNodeDef& A, const FVQNodeDef& B)
{
    return A.pos.X > 1.7f && B.pos.X > 1.7f;
}

bool KnuckleBeam(const FVQNodeDef& A, const FVQNodeDef& B)
{
    return A.part.ToString().starts_with("knuckle") && B.part.ToString().starts_with("knuckle");
}
} // namespace

TEST_F(DamageTexture, FormatAndMaterialParameters)
{
    const UTexture2D& Tex = *Car->DamageTex;
    EXPECT_EQ(Tex.GetSizeX(), 320);
    EXPECT_EQ(Tex.GetSizeY(), 12);
    EXPECT_EQ(Tex.GetPixelFormat(), PF_B8G8R8A8);
    EXPECT_EQ(Tex.Filter, TF_Bilinear);
    EXPECT_EQ(Tex.AddressX, TA_Clamp);
    EXPECT_EQ(Tex.AddressY, TA_Clamp);
    EXPECT_FALSE(Tex.SRGB);
    EXPECT_TRUE(IsBlank());
    const UMaterialInstanceDynamic& Paint = *Car->PaintMID;
    EXPECT_EQ(Paint.K2_GetTextureParameterValue("DamageTex"), Car->DamageTex);
    EXPECT_EQ(Paint.K2_GetVectorParameterValue("DamageGrid"), FLinearColor(32.f, 12.f, 10.f, 0.f));
    const FLinearColor Min = Paint.K2_GetVectorParameterValue("DamageMin");
    const FLinearColor Size = Paint.K2_GetVectorParameterValue("DamageSize");
    // The box is the nodes' box grown by 8 cm: the Vortice's front bumper reaches 233 cm.
    EXPECT_NEAR(Min.R + Size.R, 233.f + 8.f, 1.e-3f);
    EXPECT_NEAR(Car->DamageMin.X, Min.R, 1.e-3);
    EXPECT_NEAR(Size.A, 0.f, 0.f);
}

TEST_F(DamageTexture, CrushedFrontDarkensTheFrontCellsAndBreaksTheHeadLights)
{
    BreakBeams(&FrontBeam);
    Rebuild();
    EXPECT_EQ(MaxRed(28, 31), 184) << "a broken beam marks its nodes with 0.722";
    EXPECT_EQ(MaxRed(0, 12), 0);
    EXPECT_EQ(Car->bLightBroken, (std::array<bool, 4>{true, true, false, false}));
    // The materials follow: head lights dark with the lights on, tail lights still glowing.
    Car->SetLights(true);
    Car->SyncVisuals(0.f);
    for (UMaterialInstanceDynamic* Head : Car->HeadMIDs)
    {
        EXPECT_EQ(Head->K2_GetScalarParameterValue("Emissive"), 0.f);
    }
    for (UMaterialInstanceDynamic* Tail : Car->TailMIDs)
    {
        EXPECT_EQ(Tail->K2_GetScalarParameterValue("Emissive"), 4.5f);
    }
}

TEST_F(DamageTexture, DamageOnlyInTheKnucklesLeavesTheTextureBlank)
{
    BreakBeams(&KnuckleBeam);
    Rebuild();
    EXPECT_TRUE(IsBlank());
}

TEST_F(DamageTexture, RebuildsOnlyForEnoughNewDamageAndAtItsInterval)
{
    FVQSoftBody& Body = *Car->SoftBody;
    BreakBeams(&FrontBeam);
    Body.DeformationSum = Car->LastDeformation + 149.f;
    Rebuild();
    EXPECT_TRUE(IsBlank()) << "149 J more is not enough";
    Body.WearSum = Car->LastWear + 0.04f;
    Rebuild();
    EXPECT_FALSE(IsBlank()) << "wear of 0.04 is";

    // The viewed car's texture is checked every 0.2 s, any other car's every 0.7 s.
    UCameraComponent::SetViewCamera(Car->Camera);
    Car->DamageTimer = 0.f;
    Car->UpdateDamageTexture(0.f);
    EXPECT_FLOAT_EQ(Car->DamageTimer, 0.2f);
    AVQVehicle* Other = World->SpawnActor<AVQVehicle>(FTransform(FVector(1000.0, 0.0, 200.0)));
    ASSERT_TRUE(Other && Other->DamageTex);
    Other->DamageTimer = 0.f;
    Other->UpdateDamageTexture(0.f);
    EXPECT_FLOAT_EQ(Other->DamageTimer, 0.7f);
    Car->UpdateDamageTexture(0.15f);
    EXPECT_NEAR(Car->DamageTimer, 0.05f, 1.e-6f);
}

TEST_F(DamageTexture, ResetRebuildsABlankTextureInTheSameCall)
{
    BreakBeams(&FrontBeam);
    Rebuild();
    ASSERT_FALSE(IsBlank());
    Car->DamageTimer = 0.5f;
    Car->ResetVehicle(true);
    EXPECT_TRUE(IsBlank());
    EXPECT_EQ(Car->bLightBroken, (std::array<bool, 4>{false, false, false, false}));
}

TEST_F(DamageTexture, CellsFollowTheRestShapeNotTheDeformedOne)
{
    // The whole front pushed 3 m back: its damage still lands in the front cells.
    FVQSoftBody& Body = *Car->SoftBody;
    for (int32 Node = 0; Node < Body.NumNodes(); ++Node)
    {
        if (Body.Def->nodes[Node].pos.X > 1.7f)
        {
            Body.Positions[Node] -= FVector3f(3.f, 0.f, 0.f);
        }
    }
    BreakBeams(&FrontBeam);
    Rebuild();
    EXPECT_EQ(MaxRed(28, 31), 184);
    EXPECT_EQ(MaxRed(0, 12), 0);
}
