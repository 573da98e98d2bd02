// The Testplatz island drawn as a player sees it: from behind each start of the map table, and from
// high above, where the sea lies all round the island. VQ_TEST_SHOTS=<folder> keeps the pictures.

#include "VQGameInstance.h"

#include "Engine/LevelLoader.h"
#include "Engine/World.h"
#include "GameFramework/PlayerStart.h"
#include "Support/VQTestRenderWindow.h"

#include <gtest/gtest.h>

namespace
{
constexpr int32 Size = 512;

class TestplatzWindow : public ::testing::Test
{
public:
    static void SetUpTestSuite() { OpenTestRenderWindow(Size, Window, Renderer, Target); }
    static void TearDownTestSuite() { CloseTestRenderWindow(Window, Renderer, Target); }

protected:
    void SetUp() override
    {
        ASSERT_NE(Renderer, nullptr);
        FString Error;
        World = FLevelLoader::LoadLevel("/Game/Maps/CrashTest", EWorldType::Game, Error);
        ASSERT_NE(World, nullptr) << Error;
        World->BeginPlay();
        ADirectionalLight* Sun =
            World->SpawnActor<ADirectionalLight>(FTransform(FRotator(-50, 30, 0), FVector(0.0)));
        Sun->LightComponent->SetIntensity(2.f);
    }
    void TearDown() override
    {
        if (World)
        {
            World->DestroyWorld();
        }
        CollectGarbage();
    }

    void Render(const FVector& Eye, const FRotator& Rotation, const FString& Name)
    {
        FSceneView View;
        View.ViewLocation = Eye;
        View.ViewRotation = Rotation.Quaternion();
        View.FieldOfView = 90.f;
        Renderer->RenderWorld(World, View, Size, Size, Target->GetFramebuffer());
        ASSERT_TRUE(FSceneRenderer::ReadPixels(Target->GetFramebuffer(), Size, Size, Pixels));
        KeepTestShot(Pixels, Size, "_" + Name);
    }

    // Row 0 is the picture's top.
    const FColor& At(int32 X, int32 Y) const { return Pixels[size_t(Y * Size + X)]; }

    static bool IsSea(const FColor& C) { return C.B > C.R + 20 && C.B > C.G; }

    UWorld* World = nullptr;
    std::vector<FColor> Pixels;
    static FRenderWindow* Window;
    static FSceneRenderer* Renderer;
    static FOffscreenTarget* Target;
};

FRenderWindow* TestplatzWindow::Window = nullptr;
FSceneRenderer* TestplatzWindow::Renderer = nullptr;
FOffscreenTarget* TestplatzWindow::Target = nullptr;
} // namespace

TEST_F(TestplatzWindow, FromBehindEachStartTheGroundIsDrawnBeforeTheCar)
{
    const FVQMapInfo* Map = UVQGameInstance::FindMap("CrashTest");
    ASSERT_NE(Map, nullptr);
    for (const FVQSpawnInfo& Spawn : Map->Spawns)
    {
        for (TActorIterator<APlayerStart> It(World); It; ++It)
        {
            if (It->PlayerStartTag != FName(Spawn.Tag))
            {
                continue;
            }
            // A chase camera's place: 8 m behind, 3 m up, looking a little down along the start.
            const FRotator Yaw(0.0, It->GetActorRotation().Yaw, 0.0);
            const FVector Eye = It->GetActorLocation() - Yaw.Vector() * 800.0 + FVector(0.0, 0.0, 200.0);
            Render(Eye, FRotator(-12.0, Yaw.Yaw, 0.0), It->GetName());
            // Straight ahead and below the horizon there is ground, not the clear colour of the top
            // row's sky.
            const FColor Sky = At(Size / 2, 0);
            const FColor Ground = At(Size / 2, Size - 20);
            EXPECT_NE(Ground, Sky) << It->GetName();
        }
    }
}

TEST_F(TestplatzWindow, FromAboveTheSeaSurroundsTheIsland)
{
    // 700 m above the island's middle looking straight down (image up is +X): the 1200 m x 880 m
    // island fills the middle, the sea every corner.
    Render(FVector(-16000.0, 0.0, 70000.0), FRotator(-90.0, 0.0, 0.0), "Above");
    for (const auto& [X, Y] : {std::pair{4, 4}, {Size - 5, 4}, {4, Size - 5}, {Size - 5, Size - 5}})
    {
        EXPECT_TRUE(IsSea(At(X, Y))) << X << ", " << Y;
    }
    EXPECT_FALSE(IsSea(At(Size / 2, Size / 2))) << "the apron";
    EXPECT_FALSE(IsSea(At(Size / 2, Size / 2 - 150))) << "the grass north of it";
}
