// The car drawn for real (OpenGL 3.3 core under xvfb-run with Mesa's software renderer): each test
// draws the car off screen, reads the pixels back and checks what must be there.

#include "Components/LightActors.h"
#include "Components/StaticMeshComponent.h"
#include "Engine/SkeletalMesh.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/Texture2D.h"
#include "Engine/World.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "Physics/PhysicsModule.h"
#include "Physics/VQSoftBody.h"
#include "Rendering/RenderWindow.h"
#include "Rendering/SceneRenderer.h"
#include "Rendering/Screenshot.h"
#include "UObject/UObjectGlobals.h"
#include "VQPhysicsSubsystem.h"
#include "VQVehicle.h"
#include "VQVehicleMeshComponent.h"
#include "Vehicle/VQVehicleFit.h"

#include "Support/VQTestRenderWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
constexpr int32 Size = 128;
const FLinearColor Blue(0.05f, 0.1f, 0.8f, 1.f);

class VehicleWindow : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        FPhysicsModule::Startup();
        OpenTestRenderWindow(Size, Window, Renderer, Target);
    }
    static void TearDownTestSuite() { CloseTestRenderWindow(Window, Renderer, Target); }

protected:
    void SetUp() override
    {
        ASSERT_NE(Renderer, nullptr);
        World = UWorld::CreateWorld(EWorldType::Game, "VehicleWindowTestWorld");
        World->BeginPlay();
        SpawnOverheadTestSun(World);
    }
    void TearDown() override
    {
        World->DestroyWorld();
        CollectGarbage();
    }

    AVQVehicle* SpawnCar()
    {
        AVQVehicle* Car = World->SpawnActor<AVQVehicle>(FTransform(FVector(0.0, 0.0, 0.0)));
        EXPECT_TRUE(Car && Car->SoftBody && Car->bVisualsReady && Car->PaintMID);
        if (Car && Car->SoftBody)
        {
            Car->SoftBody->bTestNoGravity = true;
            Car->PaintColor = Blue;
            Car->ApplyPaintColor();
        }
        return Car;
    }

    // From Eye toward At.
    void Render(const FVector& Eye, const FVector& At, float FieldOfView = 60.f)
    {
        FSceneView View;
        View.ViewLocation = Eye;
        View.ViewRotation = (At - Eye).Rotation().Quaternion();
        View.FieldOfView = FieldOfView;
        Renderer->RenderWorld(World, View, Size, Size, Target->GetFramebuffer());
        ASSERT_TRUE(FSceneRenderer::ReadPixels(Target->GetFramebuffer(), Size, Size, Pixels));
        KeepTestShot(Pixels, Size, std::to_string(Shot++));
    }

    const FColor& At(int32 X, int32 Y) const { return Pixels[size_t(Y * Size + X)]; }
    static bool IsBlue(const FColor& C) { return C.B > 40 && C.B > 2 * C.R && C.B > C.G + 20; }

    static FRenderWindow* Window;
    static FSceneRenderer* Renderer;
    static FOffscreenTarget* Target;
    UWorld* World = nullptr;
    std::vector<FColor> Pixels;
    int32 Shot = 0;
};

FRenderWindow* VehicleWindow::Window = nullptr;
FSceneRenderer* VehicleWindow::Renderer = nullptr;
FOffscreenTarget* VehicleWindow::Target = nullptr;
} // namespace

TEST_F(VehicleWindow, PaintColourWhereTheCarStands)
{
    AVQVehicle* Car = SpawnCar();
    ASSERT_TRUE(Car && Car->SoftBody);
    // From 7 m to the right, at door height: the middle of the picture is the right-hand door.
    Render(FVector(0.0, 700.0, 55.0), FVector(0.0, 0.0, 55.0));
    int32 BlueNearMiddle = 0;
    for (int32 Y = Size / 2 - 4; Y <= Size / 2 + 4; ++Y)
    {
        for (int32 X = Size / 2 - 4; X <= Size / 2 + 4; ++X)
        {
            BlueNearMiddle += IsBlue(At(X, Y)) ? 1 : 0;
        }
    }
    EXPECT_GE(BlueNearMiddle, 70) << "the paint colour where the car stands";
    // Far above the roof there is no car.
    EXPECT_FALSE(IsBlue(At(Size / 2, 4)));

    // Moved 20 m on, the car is drawn there, not where it was.
    Car->SoftBody->Origin += FVector(20.0, 0.0, 0.0);
    Car->SyncVisuals(0.f);
    Render(FVector(0.0, 700.0, 55.0), FVector(0.0, 0.0, 55.0));
    EXPECT_FALSE(IsBlue(At(Size / 2, Size / 2)));
    Render(FVector(2000.0, 700.0, 55.0), FVector(2000.0, 0.0, 55.0));
    EXPECT_TRUE(IsBlue(At(Size / 2, Size / 2)));
}

TEST_F(VehicleWindow, BarrierHitDarkensTheDentedPaint)
{
    AVQVehicle* Car = SpawnCar();
    ASSERT_TRUE(Car && Car->SoftBody);
    // A concrete block 1.2 m ahead of the bumper, across the whole car.
    AStaticMeshActor* Barrier = World->SpawnActor<AStaticMeshActor>(
        FTransform(FQuat::Identity, FVector(400.0, 0.0, 60.0), FVector(0.5, 6.0, 2.0)));
    Barrier->GetStaticMeshComponent()->SetStaticMesh(
        LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cube"));
    Barrier->SetActorHiddenInGame(true);
    UVQPhysicsSubsystem* Physics = World->GetSubsystem<UVQPhysicsSubsystem>();
    ASSERT_NE(Physics, nullptr);
    Physics->RebuildWorldCollision();
    for (FVector3f& V : Car->SoftBody->Velocities)
    {
        V = FVector3f(14.f, 0.f, 0.f);
    }
    for (int32 Frame = 0; Frame < 30; ++Frame)
    {
        Physics->StepSimulation(1.f / 60.f);
    }
    ASSERT_GT(Car->SoftBody->DeformationSum, 1000.f) << "the car hit the barrier";
    Car->DamageTimer = 0.f;
    Car->SyncVisuals(0.f);

    // The same dented shape, drawn once with the damage texture and once with a blank one.
    const FVector Eye = Car->GetActorLocation() + FVector(450.0, -350.0, 250.0);
    const FVector Front = Car->GetActorLocation() + FVector(180.0, 0.0, 40.0);
    Render(Eye, Front, 50.f);
    const std::vector<FColor> Damaged = Pixels;
    UTexture2D* Blank = UTexture2D::CreateTransient(320, 12);
    Car->PaintMID->SetTextureParameterValue("DamageTex", Blank);
    Render(Eye, Front, 50.f);
    int32 Darker = 0;
    int32 Brighter = 0;
    for (size_t Index = 0; Index < Pixels.size(); ++Index)
    {
        if (!IsBlue(Pixels[Index]))
        {
            continue;
        }
        // Dents darken the paint, scrapes turn it grey: both take blue away from blue paint.
        const float Clean = Pixels[Index].B;
        const float Dented = Damaged[Index].B;
        Darker += Dented < 0.85f * Clean ? 1 : 0;
        Brighter += Dented > 1.05f * Clean + 1.f ? 1 : 0;
    }
    EXPECT_GE(Darker, 40) << "dented paint is darker";
    EXPECT_EQ(Brighter, 0);
}

TEST_F(VehicleWindow, MirroredFitIsDrawnWithItsFacesOutward)
{
    AVQVehicle* Car = SpawnCar();
    ASSERT_TRUE(Car && Car->SoftBody);
    // A body mesh authored mirrored left to right (mesh Y = -car Y), with one pane that faces the
    // car's right side: a single-sided quad whose front face points along mesh -Y.
    FVQMeshFit Mirror;
    Mirror.Sign = {1.0, -1.0, 1.0};
    USkeletalMesh* Mesh = NewObject<USkeletalMesh>();
    FReferenceSkeleton& Skeleton = Mesh->GetRefSkeleton();
    Skeleton.Add("root", INDEX_NONE, FTransform::Identity);
    for (const FVQNodeDef& Node : Car->SoftBody->Def->nodes)
    {
        if (!Node.bone.empty() && Skeleton.FindBoneIndex(FName(Node.bone)) == INDEX_NONE)
        {
            Skeleton.Add(FName(Node.bone), 0, FTransform(Mirror.CarToMesh(FVector(Node.pos) * 100.0)));
        }
    }
    Mesh->GetMaterials().push_back({nullptr, "Body_Paint"});
    FSkeletalMeshLODRenderData Lod;
    const FVector Corners[4] = {
        {-150.0, 100.0, 0.0}, {150.0, 100.0, 0.0}, {150.0, 100.0, 150.0}, {-150.0, 100.0, 150.0}};
    const FVector3f MeshNormal(Mirror.CarToMesh(FVector(0.0, 1.0, 0.0)) - Mirror.CarToMesh(FVector(0.0)));
    for (const FVector& Corner : Corners)
    {
        Lod.Positions.push_back(FVector3f(Mirror.CarToMesh(Corner)));
        Lod.Normals.push_back(MeshNormal);
        FSkinWeightInfo Weights;
        Weights.InfluenceWeights[0] = 1.f;
        Lod.SkinWeights.push_back(Weights);
    }
    // Wound so that (B - A) x (C - A) points along the pane's outward normal in mesh space.
    for (const std::array<uint32, 3>& Triangle :
         {std::array<uint32, 3>{0, 1, 2}, std::array<uint32, 3>{0, 2, 3}})
    {
        const FVector3f A = Lod.Positions[Triangle[0]];
        const bool bOutward =
            (((Lod.Positions[Triangle[1]] - A) ^ (Lod.Positions[Triangle[2]] - A)) | MeshNormal) > 0.f;
        Lod.Indices.insert(Lod.Indices.end(), {Triangle[0], bOutward ? Triangle[1] : Triangle[2],
                                               bOutward ? Triangle[2] : Triangle[1]});
    }
    Lod.RenderSections.push_back({0, 0, 2, 0, 4});
    ASSERT_TRUE(Mesh->AddLOD(std::move(Lod)));
    Mesh->PostEditChange();

    Car->Body->SetSkinnedAssetAndUpdate(Mesh, true);
    Car->Body->OverrideMaterials.clear();
    Car->PaintMID = nullptr;
    Car->SetupMaterials();
    Car->FitSkeleton();
    Car->SyncVisuals(0.f);
    ASSERT_TRUE(Car->PaintMID);
    ASSERT_TRUE(Car->GetMeshFit().IsMirrored());
    Car->PaintMID->SetVectorParameterValue("BaseColor", Blue);

    // Seen from the right the pane shows; from the left (its back) it is culled.
    Render(FVector(0.0, 700.0, 75.0), FVector(0.0, 0.0, 75.0));
    EXPECT_TRUE(IsBlue(At(Size / 2, Size / 2))) << "the pane's front faces the car's right";
    Render(FVector(0.0, -700.0, 110.0), FVector(0.0, 0.0, 110.0));
    EXPECT_FALSE(IsBlue(At(Size / 2, Size / 2))) << "its back face is not drawn";
}
