// Real drawing into an OpenGL 3.3 core context (run under xvfb-run with Mesa's software renderer):
// each test draws a small known scene off screen, reads the pixels back and checks what must be
// there.

#include "Components/InstancedStaticMeshComponent.h"
#include "Components/LightActors.h"
#include "Components/PoseableMeshComponent.h"
#include "Engine/EngineLoop.h"
#include "Engine/LevelLoader.h"
#include "Engine/SkeletalMeshLoader.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/Texture2D.h"
#include "Engine/World.h"
#include "Camera/CameraActor.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "Misc/Paths.h"
#include "Rendering/RenderModule.h"
#include "Rendering/RenderOverlay.h"
#include "Rendering/RenderWindow.h"
#include "Rendering/SceneRenderer.h"
#include "Rendering/Screenshot.h"
#include "UObject/UObjectGlobals.h"

#include "../SkinFixture.h"
#include "Support/VQTestRenderWindow.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{
constexpr int32 Size = 64;

struct FColorSample
{
    float R = 0, G = 0, B = 0;
};

class FRenderWindowTest : public ::testing::Test
{
public:
    static void SetUpTestSuite() { OpenTestRenderWindow(Size, Window, Renderer, Target); }
    static void TearDownTestSuite() { CloseTestRenderWindow(Window, Renderer, Target); }

protected:
    void SetUp() override
    {
        ASSERT_NE(Renderer, nullptr);
        World = UWorld::CreateWorld(EWorldType::Game, "RenderTestWorld");
        SpawnOverheadTestSun(World);
    }
    void TearDown() override { World->DestroyWorld(); }

    UMaterial* LitMaterial(const FLinearColor& Color)
    {
        UMaterial* Material = NewObject<UMaterial>();
        Material->ShaderName = "Lit";
        Material->VectorParameterValues.push_back({"BaseColor", Color});
        return Material;
    }

    AStaticMeshActor* AddMesh(const char* Shape, const FTransform& Transform, UMaterialInterface* Material)
    {
        AStaticMeshActor* Actor = World->SpawnActor<AStaticMeshActor>(Transform);
        Actor->GetStaticMeshComponent()->SetStaticMesh(
            LoadObject<UStaticMesh>(nullptr, FString("/Engine/BasicShapes/") + Shape));
        Actor->GetStaticMeshComponent()->SetMaterial(0, Material);
        return Actor;
    }

    // Looking along +X from 500 cm before the origin, or straight down from 500 cm above it.
    static FSceneView Front()
    {
        FSceneView View;
        View.ViewLocation = FVector(-500, 0, 0);
        View.FieldOfView = 60.f;
        return View;
    }
    static FSceneView Above()
    {
        FSceneView View;
        View.ViewLocation = FVector(0, 0, 500);
        View.ViewRotation = FRotator(-90, 0, 0).Quaternion();
        View.FieldOfView = 60.f;
        return View;
    }

    void Render(const FSceneView& View)
    {
        Renderer->RenderWorld(World, View, Size, Size, Target->GetFramebuffer());
        ASSERT_TRUE(FSceneRenderer::ReadPixels(Target->GetFramebuffer(), Size, Size, Pixels));
    }

    // The mean colour (0..1) of a 5 x 5 patch around pixel (X, Y), Y from the top.
    FColorSample At(int32 X, int32 Y) const
    {
        FColorSample S;
        for (int32 Dy = -2; Dy <= 2; ++Dy)
        {
            for (int32 Dx = -2; Dx <= 2; ++Dx)
            {
                const FColor& C = Pixels[size_t(FMath::Clamp(Y + Dy, 0, Size - 1) * Size +
                                                FMath::Clamp(X + Dx, 0, Size - 1))];
                S.R += C.R / (255.f * 25.f);
                S.G += C.G / (255.f * 25.f);
                S.B += C.B / (255.f * 25.f);
            }
        }
        return S;
    }
    // The clear colour, where nothing was drawn.
    static bool IsSky(const FColorSample& S)
    {
        return std::abs(S.R - 0.62f) < 0.02f && std::abs(S.G - 0.72f) < 0.02f &&
               std::abs(S.B - 0.84f) < 0.02f;
    }
    static bool Dominant(const FColorSample& S, int32 Channel)
    {
        const float V[3] = {S.R, S.G, S.B};
        return V[Channel] > 0.2f && V[Channel] > 2.f * V[(Channel + 1) % 3] &&
               V[Channel] > 2.f * V[(Channel + 2) % 3];
    }

    static FRenderWindow* Window;
    static FSceneRenderer* Renderer;
    static FOffscreenTarget* Target;
    UWorld* World = nullptr;
    std::vector<FColor> Pixels;
};

FRenderWindow* FRenderWindowTest::Window = nullptr;
FSceneRenderer* FRenderWindowTest::Renderer = nullptr;
FOffscreenTarget* FRenderWindowTest::Target = nullptr;
} // namespace

TEST_F(FRenderWindowTest, MeshesAppearInTheirColourWhereTheyStand)
{
    // Red straight ahead, blue to the right (+Y) and green above (+Z): 150 cm off the axis at 460 cm
    // is 17 pixels off the middle with 60 degrees over 64 pixels.
    AddMesh("Cube", FTransform(FVector(0, 0, 0)), LitMaterial(FLinearColor(0.8f, 0.02f, 0.02f)));
    AddMesh("Cube", FTransform(FQuat::Identity, FVector(0, 150, 0), FVector(0.8)),
            LitMaterial(FLinearColor(0.02f, 0.02f, 0.8f)));
    AddMesh("Cube", FTransform(FQuat::Identity, FVector(0, 0, 150), FVector(0.8)),
            LitMaterial(FLinearColor(0.02f, 0.8f, 0.02f)));
    Render(Front());
    EXPECT_TRUE(Dominant(At(32, 32), 0)) << "red in the middle";
    EXPECT_TRUE(Dominant(At(50, 32), 2)) << "blue on the right";
    EXPECT_TRUE(Dominant(At(32, 14), 1)) << "green at the top";
    EXPECT_TRUE(IsSky(At(8, 56))) << "sky in the lower left corner";
    EXPECT_GT(Renderer->GetLastStats().DrawCalls, 0);
}

TEST_F(FRenderWindowTest, HorizontalFieldOfViewSetsTheWidthOfTheView)
{
    // The cube's front face, 100 cm wide at 450 cm, in a target twice as wide as high: it spans
    // 128 * 100 / (2 * 450 * tan(fov / 2)) pixels across, 24.6 with 60 degrees and 80.6 with 20;
    // and as many rows as columns (square pixels).
    FString Error;
    std::unique_ptr<FOffscreenTarget> Wide = FOffscreenTarget::Create(128, 64, Error);
    ASSERT_NE(Wide, nullptr) << Error;
    AddMesh("Cube", FTransform(FVector(0.0)), LitMaterial(FLinearColor(0.8f, 0.02f, 0.02f)));
    const auto RedSpan = [&](bool bColumns)
    {
        int32 Count = 0;
        for (int32 I = 0; I < (bColumns ? 128 : 64); ++I)
        {
            const FColor& C = Pixels[size_t(bColumns ? 32 * 128 + I : I * 128 + 64)];
            Count += C.R > 2 * C.G && C.R > 2 * C.B;
        }
        return Count;
    };
    FSceneView View = Front();
    Renderer->RenderWorld(World, View, 128, 64, Wide->GetFramebuffer());
    ASSERT_TRUE(FSceneRenderer::ReadPixels(Wide->GetFramebuffer(), 128, 64, Pixels));
    EXPECT_NEAR(RedSpan(true), 24.6, 1.5);
    EXPECT_NEAR(RedSpan(false), 24.6, 1.5);
    View.FieldOfView = 20.f;
    Renderer->RenderWorld(World, View, 128, 64, Wide->GetFramebuffer());
    ASSERT_TRUE(FSceneRenderer::ReadPixels(Wide->GetFramebuffer(), 128, 64, Pixels));
    EXPECT_NEAR(RedSpan(true), 80.6, 1.5);
}

TEST_F(FRenderWindowTest, MirroredTransformsKeepTheirFacesOutward)
{
    // Two one-sided planes facing up, seen from above; the right one mirrored in Y. A renderer that
    // does not flip the culling for it drops it, and one that does not turn its normals lights it
    // from below.
    UMaterial* Grey = LitMaterial(FLinearColor(0.5f, 0.5f, 0.5f));
    AddMesh("Plane", FTransform(FQuat::Identity, FVector(0, -110, 0), FVector(2, 2, 1)), Grey);
    AddMesh("Plane", FTransform(FQuat::Identity, FVector(0, 110, 0), FVector(2, -2, 1)), Grey);
    Render(Above());
    const FColorSample Left = At(20, 32);
    const FColorSample Right = At(44, 32);
    EXPECT_FALSE(IsSky(Left));
    EXPECT_FALSE(IsSky(Right)) << "the mirrored plane is culled";
    EXPECT_NEAR(Left.G, Right.G, 0.03f) << "the mirrored plane is lit like the other";
}

TEST_F(FRenderWindowTest, InstancesShowTheirCustomColourAndParkedOnesNothing)
{
    AActor* Actor = World->SpawnActor<AActor>();
    UInstancedStaticMeshComponent* Instances = NewObject<UInstancedStaticMeshComponent>(Actor, "Instances");
    Actor->SetRootComponent(Instances);
    Instances->RegisterComponent();
    Instances->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cube"));
    UMaterial* ByInstance = LitMaterial(FLinearColor::White);
    ByInstance->ScalarParameterValues.push_back({"CustomColor", 1.f});
    Instances->SetMaterial(0, ByInstance);
    Instances->SetNumCustomDataFloats(3);
    const struct
    {
        FVector Location;
        double Scale;
        FLinearColor Color;
    } Cases[] = {{FVector(0, -150, 0), 1.0, FLinearColor(0.02f, 0.8f, 0.02f)},
                 {FVector(0, 150, 0), 1.0, FLinearColor(0.02f, 0.02f, 0.8f)},
                 // Parked in the middle: scaled to nothing, it must not be drawn.
                 {FVector(0, 0, 0), 0.0, FLinearColor(0.8f, 0.02f, 0.02f)}};
    for (const auto& Case : Cases)
    {
        const int32 Index =
            Instances->AddInstance(FTransform(FQuat::Identity, Case.Location, FVector(Case.Scale)));
        Instances->SetCustomDataValue(Index, 0, Case.Color.R);
        Instances->SetCustomDataValue(Index, 1, Case.Color.G);
        Instances->SetCustomDataValue(Index, 2, Case.Color.B, true);
    }
    FSceneView View = Front();
    View.ViewLocation = FVector(-700, 0, 0);
    Render(View);
    EXPECT_TRUE(Dominant(At(18, 32), 1)) << "green instance on the left";
    EXPECT_TRUE(Dominant(At(46, 32), 2)) << "blue instance on the right";
    EXPECT_TRUE(IsSky(At(32, 32))) << "the parked instance is not drawn";

    // A new colour shows once the render state is marked, and the parked instance, unparked, appears.
    Instances->SetCustomDataValue(0, 0, 0.8f);
    Instances->SetCustomDataValue(0, 1, 0.02f);
    Instances->UpdateInstanceTransform(2, FTransform(FVector(0.0)), false);
    Render(View);
    EXPECT_TRUE(Dominant(At(18, 32), 0));
    EXPECT_TRUE(Dominant(At(32, 32), 0));
}

TEST_F(FRenderWindowTest, InstancesOutOfViewOrBeyondTheirCullDistanceAreNotDrawn)
{
    AActor* Actor = World->SpawnActor<AActor>();
    UInstancedStaticMeshComponent* Instances = NewObject<UInstancedStaticMeshComponent>(Actor, "Instances");
    Actor->SetRootComponent(Instances);
    Instances->RegisterComponent();
    Instances->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cube"));
    Instances->SetMaterial(0, LitMaterial(FLinearColor(0.8f, 0.1f, 0.1f)));
    // Two in front of the eye, two behind it, one far ahead, each in a cluster of its own.
    Instances->AddInstances({FTransform(FVector(0, -150, 0)), FTransform(FVector(0, 150, 0)),
                             FTransform(FVector(-50000, 0, 0)), FTransform(FVector(-80000, 0, 0)),
                             FTransform(FVector(90000, 0, 0))},
                            false);
    FSceneView View = Front();
    View.ViewLocation = FVector(-700, 0, 0);
    View.FarClipPlane = 1e6f;
    Render(View);
    EXPECT_EQ(Renderer->GetLastStats().InstancesDrawn, 3) << "the two behind the eye are left out";
    EXPECT_EQ(Renderer->GetLastStats().DrawCalls, 1) << "the visible instances in one call";
    EXPECT_TRUE(Dominant(At(18, 32), 0));

    Instances->SetCullDistances(0, 20000);
    Render(View);
    EXPECT_EQ(Renderer->GetLastStats().InstancesDrawn, 2) << "the far one lies beyond the cull distance";
    EXPECT_TRUE(Dominant(At(18, 32), 0));
    EXPECT_TRUE(Dominant(At(46, 32), 0));

    // Turned round, the eye sees the two that were behind it.
    View.ViewLocation = FVector(-1000, 0, 0);
    View.ViewRotation = FRotator(0, 180, 0).Quaternion();
    Instances->SetCullDistances(0, 0);
    Render(View);
    EXPECT_EQ(Renderer->GetLastStats().InstancesDrawn, 2);
}

TEST_F(FRenderWindowTest, TextureRegionUpdatesShowInTheNextFrame)
{
    // A car-paint plane under a damage grid of 2 x 1 x 2 cells, the plane in the upper Z slice; the
    // texture holds the two slices side by side (texels: slice 0 x 0, slice 0 x 1, slice 1 x 0,
    // slice 1 x 1), filtered as the car's is.
    UMaterial* Paint = LoadObject<UMaterial>(nullptr, "/Game/Materials/M_CarPaint");
    ASSERT_NE(Paint, nullptr);
    AStaticMeshActor* Plane =
        AddMesh("Plane", FTransform(FQuat::Identity, FVector(0.0), FVector(3, 3, 1)), nullptr);
    UMaterialInstanceDynamic* Instance =
        Plane->GetStaticMeshComponent()->CreateDynamicMaterialInstance(0, Paint);
    ASSERT_NE(Instance, nullptr);
    UTexture2D* Damage = UTexture2D::CreateTransient(4, 1);
    Damage->Filter = TF_Bilinear;
    Damage->SRGB = false;
    Damage->AddressX = Damage->AddressY = TA_Clamp;
    Instance->SetTextureParameterValue("DamageTex", Damage);
    Instance->SetVectorParameterValue("BaseColor", FLinearColor(0.8f, 0.8f, 0.8f));
    // In the mesh's own frame: the plane is 100 cm square before the component's scale.
    Instance->SetVectorParameterValue("DamageMin", FLinearColor(-50, -50, -15, 0));
    Instance->SetVectorParameterValue("DamageSize", FLinearColor(100, 100, 20, 0));
    Instance->SetVectorParameterValue("DamageGrid", FLinearColor(2, 1, 2, 0));
    const auto Dent = [Damage](uint32 Texel)
    {
        uint8* Pixel = new uint8[4]{0, 0, 255, 255};
        FUpdateTextureRegion2D* Region = new FUpdateTextureRegion2D(Texel, 0, 0, 0, 1, 1);
        Damage->UpdateTextureRegions(0, 1, Region, 4, 4, Pixel, 4,
                                     [](uint8* Data, const FUpdateTextureRegion2D* Regions)
                                     {
                                         delete[] Data;
                                         delete Regions;
                                     });
    };
    // Seen from above, +X is up: row 46 lies over the -X cell, row 18 over the +X cell.
    Render(Above());
    const FColorSample LowBefore = At(32, 46);
    const FColorSample HighBefore = At(32, 18);

    // Slice 0's +X cell lies beside slice 1 in the texture: filtering must not reach it.
    Dent(1);
    Render(Above());
    EXPECT_NEAR(At(32, 46).G, LowBefore.G, 0.01f) << "another slice's damage bleeds in";
    EXPECT_NEAR(At(32, 18).G, HighBefore.G, 0.01f);

    Dent(2);
    Render(Above());
    EXPECT_LT(At(32, 46).G, LowBefore.G * 0.9f) << "the dented cell is darker";
    EXPECT_NEAR(At(32, 18).G, HighBefore.G, 0.01f) << "the other cell is unchanged";
}

TEST_F(FRenderWindowTest, SkinnedMeshesDrawTheirPoseOnTheGpu)
{
    FString Error;
    FSkinFixture Fixture = FSkinFixture::Bar();
    // Make the bar a wide flat ribbon facing up, from x = 0 to 200 cm, one quad per bone segment.
    Fixture.Positions = {{-0.4f, 0, 0}, {0.4f, 0, 0},  {-0.4f, 0, 1},
                         {0.4f, 0, 1},  {-0.4f, 0, 2}, {0.4f, 0, 2}};
    Fixture.Normals.assign(6, {0, 1, 0});
    Fixture.VertexJoints = {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0},
                            {1, 0, 0, 0}, {2, 0, 0, 0}, {2, 0, 0, 0}};
    Fixture.VertexWeights.assign(6, {1, 0, 0, 0});
    Fixture.MeshNodes = {{"Ribbon", {{0, {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5}}}}};
    USkeletalMesh* Mesh = FSkeletalMeshLoader::LoadFromFile(Fixture.Write("Ribbon"), "Ribbon", Error);
    ASSERT_NE(Mesh, nullptr) << Error;
    AActor* Actor = World->SpawnActor<AActor>();
    UPoseableMeshComponent* Body = NewObject<UPoseableMeshComponent>(Actor, "Body");
    Actor->SetRootComponent(Body);
    Body->RegisterComponent();
    Body->SetSkeletalMesh(Mesh);
    Body->SetMaterial(0, LitMaterial(FLinearColor(0.8f, 0.02f, 0.02f)));
    Body->SetWorldLocation(FVector(-100, 0, 0));
    Body->RefreshBoneTransforms();
    Render(Above());
    // Seen from above, +X is up in the image: the ribbon runs from the centre row to the top.
    EXPECT_TRUE(Dominant(At(32, 24), 0)) << "the ribbon in its reference pose";
    EXPECT_TRUE(IsSky(At(50, 24)));

    // Swing the middle bone a quarter turn: the outer half now points to +Y (right in the image).
    Body->BoneSpaceTransforms[1] = FTransform(FRotator(0, 90, 0), FVector(100, 0, 0));
    Body->RefreshBoneTransforms();
    Render(Above());
    EXPECT_TRUE(Dominant(At(39, 32), 0)) << "the swung half on the right";
    EXPECT_TRUE(IsSky(At(32, 22))) << "nothing left where it was";

    // Mirrored in Y (as a mirrored fit places a body), the swung half is on the left, still facing up.
    const FColorSample Lit = At(39, 32);
    Body->SetWorldScale3D(FVector(1, -1, 1));
    Render(Above());
    EXPECT_TRUE(Dominant(At(25, 32), 0)) << "the mirrored half on the left";
    EXPECT_NEAR(At(25, 32).R, Lit.R, 0.03f) << "lit from above like before";
}

TEST(RenderShaders, AShaderThatDoesNotCompileIsNamedInTheError)
{
    FString Error;
    FRenderWindowDesc Desc;
    Desc.Width = Desc.Height = 16;
    Desc.bHidden = true;
    Desc.bAllowOffscreenDriver = true;
    std::unique_ptr<FRenderWindow> Window = FRenderWindow::Open(Desc, Error);
    ASSERT_NE(Window, nullptr) << Error;
    const std::filesystem::path Dir =
        std::filesystem::temp_directory_path() / "VQRenderTests" / "BrokenShaders";
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    const std::filesystem::path Source = FPaths::Combine({FPaths::ProjectContentDir(), "Shaders"});
    for (const auto& Entry : std::filesystem::directory_iterator(Source))
    {
        // The scene's shaders only; other painters keep theirs in subfolders.
        if (Entry.is_regular_file())
        {
            std::filesystem::copy_file(Entry.path(), Dir / Entry.path().filename());
        }
    }
    std::ofstream(Dir / "Glass.frag") << "void main() { FragColor = vec4(Undeclared, 1.0); }\n";
    FSceneRenderer::FSettings Settings;
    Settings.ShaderDir = Dir.string();
    EXPECT_EQ(FSceneRenderer::Create(Settings, Error), nullptr);
    EXPECT_NE(Error.find("Glass.frag"), FString::npos) << Error;
    EXPECT_NE(Error.find("Undeclared"), FString::npos) << Error;

    std::filesystem::remove(Dir / "Lit.frag");
    std::filesystem::remove(Dir / "Glass.frag");
    EXPECT_EQ(FSceneRenderer::Create(Settings, Error), nullptr);
    EXPECT_NE(Error.find("Lit.frag"), FString::npos) << Error;
}

TEST(RenderModuleHook, TheGameWindowDrawsTheViewCameraAndOverlaysIntoScreenshots)
{
    // The engine loop opens the game window (the display comes from xvfb-run), draws the world
    // through its camera, paints the overlays and writes the requested screenshot.
    struct FCornerOverlay : IRenderOverlay
    {
        int32 Painted = 0;
        void PaintOverlay(int32 Width, int32 Height) override
        {
            ++Painted;
            glEnable(GL_SCISSOR_TEST);
            glScissor(0, Height - 8, 8, 8);
            glClearColor(1.f, 0.f, 1.f, 1.f);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
        }
    } Overlay;
    FRenderOverlays::Register(&Overlay);
    const FString Shot =
        (std::filesystem::temp_directory_path() / "VQRenderTests" / "Hook" / "shot.png").string();
    std::filesystem::remove(Shot);
    {
        FEngineLoop Loop;
        Loop.Init("-fixedframetime=0.02");
        if (FRenderModule::IsNullRHI())
        {
            FRenderOverlays::Unregister(&Overlay);
            GTEST_SKIP() << "no display (run under xvfb-run)";
        }
        int32 Width = 0, Height = 0;
        EXPECT_TRUE(FRenderModule::GetViewportSize(Width, Height));
        EXPECT_GE(Width, 64);
        UWorld* World = UWorld::CreateWorld(EWorldType::Game, "HookWorld");
        Loop.SetGameWorld(World);
        ACameraActor* Camera = World->SpawnActor<ACameraActor>(FTransform(FVector(-500, 0, 0)));
        UCameraComponent::SetViewCamera(Camera->GetCameraComponent());
        AStaticMeshActor* Cube = World->SpawnActor<AStaticMeshActor>();
        Cube->GetStaticMeshComponent()->SetStaticMesh(
            LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cube"));
        UMaterial* Red = NewObject<UMaterial>();
        Red->VectorParameterValues.push_back({"BaseColor", FLinearColor(0.8f, 0.02f, 0.02f)});
        Cube->GetStaticMeshComponent()->SetMaterial(0, Red);
        EXPECT_TRUE(FScreenshotRequest::RequestScreenshot(Shot, true));
        Loop.Tick();
        EXPECT_FALSE(FScreenshotRequest::IsScreenshotRequested());
        Loop.Exit();
    }
    FRenderOverlays::Unregister(&Overlay);
    EXPECT_EQ(Overlay.Painted, 1);
    {
        // With -nullrhi no window opens even where a display could.
        FEngineLoop Loop;
        Loop.Init("-nullrhi");
        EXPECT_TRUE(FRenderModule::IsNullRHI());
        EXPECT_EQ(FRenderModule::GetWindow(), nullptr);
        Loop.Exit();
    }
    EXPECT_TRUE(FRenderModule::IsNullRHI()) << "the window closes with the engine";

    int32 Width = 0, Height = 0;
    std::vector<FColor> Pixels;
    FString Error;
    ASSERT_TRUE(FImageWriter::ReadPng(Shot, Width, Height, Pixels, Error)) << Error;
    const FColor Corner = Pixels[size_t(2 * Width + 2)];
    EXPECT_EQ(Corner, FColor(255, 0, 255, 255)) << "the overlay is in the screenshot";
    const FColor Middle = Pixels[size_t((Height / 2) * Width + Width / 2)];
    EXPECT_GT(Middle.R, 2 * Middle.G) << "the cube seen through the view camera";
}

TEST_F(FRenderWindowTest, TheCrashTestLevelIsDrawnInItsMaterials)
{
    FString Error;
    UWorld* Level = FLevelLoader::LoadLevel("/Game/Maps/CrashTest", EWorldType::Game, Error);
    ASSERT_NE(Level, nullptr) << Error;
    // From 6 m before the pole, at head height, looking at it along +X (default sun and sky).
    FSceneView View;
    View.ViewLocation = FVector(2400, 1500, 150);
    View.FieldOfView = 40.f;
    Renderer->RenderWorld(Level, View, Size, Size, Target->GetFramebuffer());
    ASSERT_TRUE(FSceneRenderer::ReadPixels(Target->GetFramebuffer(), Size, Size, Pixels));
    const FColorSample Pole = At(32, 30);
    EXPECT_TRUE(Pole.R > 1.5f * Pole.B && Pole.G > 1.5f * Pole.B) << "the yellow pole ahead";
    const FColorSample Ground = At(10, 60);
    EXPECT_FALSE(IsSky(Ground));
    EXPECT_NEAR(Ground.R, Ground.B, 0.08f) << "grey concrete below";
    EXPECT_TRUE(IsSky(At(5, 3))) << "open sky above";
    Level->DestroyWorld();
}
