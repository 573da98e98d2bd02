// Components and helpers of the render module that work as plain data (no window, no GL).

#include "Camera/CameraActor.h"
#include "Components/InstancedStaticMeshComponent.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "Rendering/RenderModule.h"
#include "Rendering/RenderOverlay.h"
#include "Rendering/Screenshot.h"
#include "UObject/UObjectArray.h"

#include <gtest/gtest.h>

#include <filesystem>

// Exercises render classes through the values they hold: per-instance floats, camera choice,
// overlay order, PNG files and visibility flags. The tests that need actors create a world of
// their own, spawn into it and destroy it at the end. Cameras and overlays are chosen or
// registered through static functions, so those tests also undo what they set before they return.
// The image test works in a folder below the system's temporary directory and empties it first.
TEST(InstancedStaticMesh, CustomDataFollowsItsInstances)
{
    UWorld* World = UWorld::CreateWorld(EWorldType::Game, "InstanceWorld");
    AActor* Actor = World->SpawnActor<AActor>();
    UInstancedStaticMeshComponent* Component = NewObject<UInstancedStaticMeshComponent>(Actor, "Instances");
    Actor->SetRootComponent(Component);
    Component->RegisterComponent();
    for (int32 I = 0; I < 3; ++I)
    {
        Component->AddInstance(FTransform(FVector(100.0 * I, 0, 0)));
    }
    // Three instances with two floats each: instance indices 0 to 2 and value indices 0 to 1 are
    // valid, and the two refused writes below each go one past an end.
    Component->SetNumCustomDataFloats(2);
    EXPECT_TRUE(Component->SetCustomDataValue(1, 1, 0.5f));
    EXPECT_TRUE(Component->SetCustomDataValue(2, 0, 0.25f));
    EXPECT_FALSE(Component->SetCustomDataValue(3, 0, 1.f));
    EXPECT_FALSE(Component->SetCustomDataValue(0, 2, 1.f));

    // Growing keeps the values, a new instance starts at zero, removing takes its values along.
    Component->SetNumCustomDataFloats(3);
    EXPECT_FLOAT_EQ(Component->GetCustomDataValue(1, 1), 0.5f);
    Component->AddInstance(FTransform::Identity);
    // Four instances times three floats: the added instance brought its own slots along.
    EXPECT_EQ(Component->PerInstanceSMCustomData.size(), 12u);
    EXPECT_TRUE(Component->RemoveInstance(1));
    // Instances behind the removed one move down by one, so the 0.25 set on instance 2 is now read
    // at 1. Moving the last instance into the gap would give 0 here.
    EXPECT_FLOAT_EQ(Component->GetCustomDataValue(1, 0), 0.25f);

    // A batch replaces transforms from the start index on, within the instances there are.
    const uint32 Serial = Component->GetRenderStateSerial();
    // Three instances are left and the batch starts at 1, so only two of the five transforms find
    // a place. The zero scale tells a replaced instance from an untouched one.
    const std::vector<FTransform> Parked(5,
                                         FTransform(FQuat::Identity, FVector(0, 0, -100000), FVector(0.0)));
    EXPECT_TRUE(Component->BatchUpdateInstancesTransforms(1, Parked, true, true, true));
    EXPECT_NE(Component->GetRenderStateSerial(), Serial);
    FTransform Out;
    ASSERT_TRUE(Component->GetInstanceTransform(2, Out, true));
    EXPECT_TRUE(Out.GetScale3D().IsNearlyZero());
    ASSERT_TRUE(Component->GetInstanceTransform(0, Out));
    EXPECT_TRUE(Out.GetScale3D().Equals(FVector(1.0)));
    // The start index equals the instance count, so there is nothing to replace and the call
    // reports failure.
    EXPECT_FALSE(Component->BatchUpdateInstancesTransforms(3, Parked));
    World->DestroyWorld();
}

TEST(Camera, HorizontalFieldOfViewGivesTheVerticalOneByAspect)
{
    UCameraComponent* Camera = NewObject<UCameraComponent>();
    Camera->SetFieldOfView(90.f);
    EXPECT_NEAR(Camera->GetVerticalFieldOfView(1.f), 90.f, 1e-3f);
    // tan(45 deg) / (16 / 9) = 0.5625: 2 atan(0.5625) = 58.72 deg.
    EXPECT_NEAR(Camera->GetVerticalFieldOfView(16.f / 9.f), 58.7155f, 1e-3f);
    // Too large an angle is limited to the maximum. The NaN after it must not get into the field,
    // which still has to equal that maximum.
    Camera->SetFieldOfView(400.f);
    EXPECT_FLOAT_EQ(Camera->FieldOfView, UCameraComponent::MaxFieldOfView);
    Camera->SetFieldOfView(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(Camera->FieldOfView, UCameraComponent::MaxFieldOfView);
}

TEST(Camera, TheViewCameraIsTheChosenOneWhileItLives)
{
    UWorld* World = UWorld::CreateWorld(EWorldType::Game, "CameraWorld");
    EXPECT_EQ(UCameraComponent::GetViewCamera(World), nullptr);
    ACameraActor* First = World->SpawnActor<ACameraActor>();
    ACameraActor* Second = World->SpawnActor<ACameraActor>();
    // Nothing has been chosen yet, so the camera spawned first is used.
    EXPECT_EQ(UCameraComponent::GetViewCamera(World), First->GetCameraComponent());
    UCameraComponent::SetViewCamera(Second->GetCameraComponent());
    EXPECT_EQ(UCameraComponent::GetViewCamera(World), Second->GetCameraComponent());
    // Another world does not draw through this world's camera.
    UWorld* Other = UWorld::CreateWorld(EWorldType::Game, "OtherWorld");
    EXPECT_EQ(UCameraComponent::GetViewCamera(Other), nullptr);
    // Destroying the actor of the chosen camera ends the choice, and the lookup falls back to the
    // remaining camera.
    Second->Destroy();
    EXPECT_EQ(UCameraComponent::GetViewCamera(World), First->GetCameraComponent());
    // An inactive camera does not count for the fallback, and with no other left the result is
    // null.
    First->GetCameraComponent()->SetActive(false);
    EXPECT_EQ(UCameraComponent::GetViewCamera(World), nullptr);
    UCameraComponent::SetViewCamera(nullptr);
    Other->DestroyWorld();
    World->DestroyWorld();
}

TEST(RenderModule, WithoutAWindowThereIsNoRendererAndNoScreenshot)
{
    EXPECT_TRUE(FRenderModule::IsNullRHI());
    // Both start at a non-zero value so that the check on the width proves a failed call
    // overwrites it with 0.
    int32 Width = 1, Height = 1;
    EXPECT_FALSE(FRenderModule::GetViewportSize(Width, Height));
    EXPECT_EQ(Width, 0);
    EXPECT_FALSE(FScreenshotRequest::RequestScreenshot("shot.png", true));
    EXPECT_FALSE(FScreenshotRequest::IsScreenshotRequested());
}

TEST(RenderOverlays, PaintInOrderAndMayUnregisterWhilePainting)
{
    // Appends its number to a log shared by all three overlays, so the log's content is the paint
    // order.
    struct FRecorder : IRenderOverlay
    {
        std::vector<int32>* Log = nullptr;
        int32 Id = 0;
        bool bUnregisterSelf = false;
        void PaintOverlay(int32 W, int32 H) override
        {
            Log->push_back(Id);
            EXPECT_EQ(W, 64);
            EXPECT_EQ(H, 32);
            if (bUnregisterSelf)
            {
                // This runs while PaintAll is going through the overlays, which must still reach
                // the ones after this one.
                FRenderOverlays::Unregister(this);
            }
        }
    };
    std::vector<int32> Log;
    FRecorder Hud, Menu, Late;
    Hud.Log = Menu.Log = Late.Log = &Log;
    Hud.Id = 1;
    Hud.bUnregisterSelf = true;
    Menu.Id = 2;
    Late.Id = 3;
    // Lower order values paint first. Menu and Late share the value 10, so the order of
    // registration decides between them.
    FRenderOverlays::Register(&Menu, 10);
    FRenderOverlays::Register(&Hud, 5);
    FRenderOverlays::Register(&Late, 10);
    // A second registration neither moves Hud nor adds it twice: with order 50 it would paint
    // last, but the log starts with 1.
    FRenderOverlays::Register(&Hud, 50);
    FRenderOverlays::PaintAll(64, 32);
    FRenderOverlays::PaintAll(64, 32);
    // The first pass logs 1, 2, 3. Hud leaves during it, so the second logs 2, 3.
    EXPECT_EQ(Log, (std::vector<int32>{1, 2, 3, 2, 3}));
    // The overlays are local variables registered by address, so they have to be taken out before
    // the scope ends. Hud has already removed itself.
    FRenderOverlays::Unregister(&Menu);
    FRenderOverlays::Unregister(&Late);
    EXPECT_TRUE(FRenderOverlays::GetOverlays().empty());
}

TEST(ImageWriter, PngRoundTripLeavesNoTemporaryFile)
{
    const std::filesystem::path Dir =
        std::filesystem::temp_directory_path() / "VQRenderTests" / "Shots" / "Nested";
    // With the whole folder gone, WritePng has to create the nested directories itself.
    std::filesystem::remove_all(Dir);
    const FString File = (Dir / "shot.png").string();
    std::vector<FColor> Pixels(3 * 2);
    for (size_t I = 0; I < Pixels.size(); ++I)
    {
        // The pixels all differ and alpha runs from 100 to 105, so swapped channels, misplaced
        // rows or a lost alpha would show in the comparison.
        Pixels[I] = FColor(uint8(40 * I), uint8(255 - I), 7, uint8(100 + I));
    }
    FString Error;
    ASSERT_TRUE(FImageWriter::WritePng(File, 3, 2, Pixels, Error)) << Error;
    EXPECT_FALSE(std::filesystem::exists(File + ".tmp"));
    int32 Width = 0, Height = 0;
    std::vector<FColor> Read;
    ASSERT_TRUE(FImageWriter::ReadPng(File, Width, Height, Read, Error)) << Error;
    EXPECT_EQ(Width, 3);
    EXPECT_EQ(Height, 2);
    EXPECT_EQ(Read, Pixels);

    // 4 x 2 asks for 8 pixels, but the vector holds 6.
    EXPECT_FALSE(FImageWriter::WritePng(File, 4, 2, Pixels, Error)) << "size and pixels disagree";
    std::filesystem::create_directories(Dir / "blocker");
    EXPECT_FALSE(FImageWriter::WritePng((Dir / "blocker").string(), 3, 2, Pixels, Error))
        << "a folder is in the way";
    EXPECT_FALSE(FImageWriter::ReadPng((Dir / "missing.png").string(), Width, Height, Read, Error));
}

TEST(SceneComponent, VisibilityReachesAttachedComponentsOnlyWhenAskedTo)
{
    UWorld* World = UWorld::CreateWorld(EWorldType::Game, "VisibilityWorld");
    AActor* Actor = World->SpawnActor<AActor>();
    USceneComponent* Root = NewObject<USceneComponent>(Actor, "Root");
    Actor->SetRootComponent(Root);
    USceneComponent* Wheel = NewObject<USceneComponent>(Actor, "SteeringWheel");
    USceneComponent* Spoke = NewObject<USceneComponent>(Actor, "Spoke");
    Wheel->SetupAttachment(Root);
    Spoke->SetupAttachment(Wheel);
    for (USceneComponent* C : {Root, Wheel, Spoke})
    {
        C->RegisterComponent();
    }
    // With the second argument true the change goes down to Spoke, but not up to Root.
    Wheel->SetVisibility(false, true);
    EXPECT_FALSE(Spoke->IsVisible());
    EXPECT_TRUE(Root->IsVisible());
    // Without the second argument only Wheel changes, and Spoke stays hidden although its parent
    // is visible again.
    Wheel->SetVisibility(true);
    EXPECT_TRUE(Wheel->IsVisible());
    EXPECT_FALSE(Spoke->IsVisible());
    // The change passes through Wheel and reaches Spoke two levels down.
    Root->SetVisibility(true, true);
    EXPECT_TRUE(Spoke->IsVisible());
    World->DestroyWorld();
}
