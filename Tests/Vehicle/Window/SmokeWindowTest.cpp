// Smoke drawn for real: one puff in front of a lit wall reads as a soft sprite (densest in its
// middle, nothing at its rim, no hard edge), thins as its density does, and an opaque block in
// front of it stays as it is (the puff is depth-tested).

#include "Components/InstancedStaticMeshComponent.h"
#include "Components/LightActors.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "Materials/MaterialInterface.h"
#include "Rendering/RenderWindow.h"
#include "Rendering/SceneRenderer.h"
#include "UObject/UObjectGlobals.h"

#include "Support/VQTestRenderWindow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr int32 Size = 128;

class SmokeWindow : public ::testing::Test
{
public:
    static void SetUpTestSuite() { OpenTestRenderWindow(Size, Window, Renderer, Target); }
    static void TearDownTestSuite() { CloseTestRenderWindow(Window, Renderer, Target); }

protected:
    void SetUp() override
    {
        ASSERT_NE(Renderer, nullptr);
        World = UWorld::CreateWorld(EWorldType::Game, "SmokeWindowTestWorld");
        World->BeginPlay();
        ADirectionalLight* Sun =
            World->SpawnActor<ADirectionalLight>(FTransform(FRotator(-60, 0, 0), FVector(0.0)));
        Sun->LightComponent->SetCastShadows(false);
        // A dark wall 10 m ahead of the eye fills the picture behind the puff.
        Block(FVector(1000.0, 0.0, 0.0), FVector(0.1, 20.0, 20.0), "/Game/Materials/M_Asphalt.M_Asphalt");
        AActor* Holder = World->SpawnActor<AActor>(FTransform(FVector(0.0)));
        Puffs = NewObject<UInstancedStaticMeshComponent>(Holder);
        Puffs->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Sphere"));
        Puffs->SetMaterial(0, LoadObject<UMaterialInterface>(nullptr, "/Game/FX/M_Smoke.M_Smoke"));
        Puffs->SetNumCustomDataFloats(1);
        Puffs->RegisterComponent();
        // A puff 1.6 m across, 5 m ahead of the eye: about 40 pixels across.
        Puffs->AddInstance(FTransform(FQuat::Identity, FVector(500.0, 0.0, 0.0), FVector(1.6)), true);
    }
    void TearDown() override
    {
        World->DestroyWorld();
        CollectGarbage();
    }

    AStaticMeshActor* Block(const FVector& At, const FVector& Scale, const char* Material)
    {
        AStaticMeshActor* Actor = World->SpawnActor<AStaticMeshActor>(FTransform(FQuat::Identity, At, Scale));
        Actor->GetStaticMeshComponent()->SetStaticMesh(
            LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cube"));
        Actor->GetStaticMeshComponent()->SetMaterial(0, LoadObject<UMaterialInterface>(nullptr, Material));
        return Actor;
    }

    std::vector<FColor> Render(float Density)
    {
        Puffs->SetCustomDataValue(0, 0, Density, true);
        FSceneView View;
        View.ViewLocation = FVector(0.0);
        View.ViewRotation = FQuat::Identity;
        View.FieldOfView = 60.f;
        Renderer->RenderWorld(World, View, Size, Size, Target->GetFramebuffer());
        std::vector<FColor> Pixels;
        EXPECT_TRUE(FSceneRenderer::ReadPixels(Target->GetFramebuffer(), Size, Size, Pixels));
        return Pixels;
    }

    // How much the puff brightens the pixel at (X, Y) over the picture without it.
    static float Lift(const std::vector<FColor>& With, const std::vector<FColor>& Without, int32 X, int32 Y)
    {
        const FColor& A = With[size_t(Y * Size + X)];
        const FColor& B = Without[size_t(Y * Size + X)];
        return (float(A.R) + A.G + A.B - float(B.R) - B.G - B.B) / 3.f;
    }

    static FRenderWindow* Window;
    static FSceneRenderer* Renderer;
    static FOffscreenTarget* Target;
    UWorld* World = nullptr;
    UInstancedStaticMeshComponent* Puffs = nullptr;
};

FRenderWindow* SmokeWindow::Window = nullptr;
FSceneRenderer* SmokeWindow::Renderer = nullptr;
FOffscreenTarget* SmokeWindow::Target = nullptr;
} // namespace

TEST_F(SmokeWindow, APuffIsSoftToItsRimAndThinsWithItsDensity)
{
    const std::vector<FColor> Clear = Render(0.f);
    const std::vector<FColor> Thick = Render(0.22f);
    const std::vector<FColor> Thin = Render(0.05f);
    // The puff's radius on the picture: 80 cm at 5 m with 60 degrees across 128 pixels.
    const float Radius = 80.f / (500.f * std::tan(FMath::DegreesToRadians(30.f))) * Size * 0.5f;
    const int32 Centre = Size / 2;
    const float Middle = Lift(Thick, Clear, Centre, Centre);
    EXPECT_GT(Middle, 20.f) << "the puff shows in its middle";
    // Along a radius the lift only falls, and is all but gone near the silhouette: no rim.
    float Previous = Middle + 1.f;
    for (float Share : {0.f, 0.25f, 0.5f, 0.75f, 0.9f})
    {
        const float At = Lift(Thick, Clear, Centre + int32(Share * Radius), Centre);
        EXPECT_LE(At, Previous + 1.f) << "at " << Share << " of the radius";
        Previous = At;
    }
    EXPECT_LT(Lift(Thick, Clear, Centre + int32(0.9f * Radius), Centre), 0.2f * Middle) << "soft at the rim";
    EXPECT_LT(std::abs(Lift(Thick, Clear, Centre + int32(1.3f * Radius), Centre)), 1.5f) << "nothing outside";
    EXPECT_LT(Lift(Thin, Clear, Centre, Centre), 0.5f * Middle) << "a thinner puff lets more through";
}

TEST_F(SmokeWindow, ABlockInFrontOfThePuffStaysVisible)
{
    // An opaque block 2 m ahead of the eye covering the left half of the puff.
    Block(FVector(200.0, -40.0, 0.0), FVector(0.1, 0.8, 2.0), "/Game/Materials/M_PaintBlue.M_PaintBlue");
    const std::vector<FColor> Clear = Render(0.f);
    const std::vector<FColor> Thick = Render(0.22f);
    const int32 Centre = Size / 2;
    for (int32 X = Centre - 12; X < Centre - 2; ++X)
    {
        EXPECT_LT(std::abs(Lift(Thick, Clear, X, Centre)), 1.5f)
            << "the block is drawn over the smoke at x " << X;
    }
    EXPECT_GT(Lift(Thick, Clear, Centre + 6, Centre), 10.f) << "beside the block the puff shows";
}
