// Scene components' world transforms: what a parent's move makes of its children, bit for bit, and
// the move that leaves some children for their owner to place.

#include "Components/SceneComponent.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// Counts its transform updates, so a test can tell a component that was passed over from one that
// was computed again with the same result.
class UCountingSceneComponent : public USceneComponent
{
    DECLARE_CLASS(UCountingSceneComponent, USceneComponent)

public:
    int32 Updates = 0;

protected:
    void OnUpdateTransform(ETeleportType Teleport) override
    {
        Super::OnUpdateTransform(Teleport);
        ++Updates;
    }
};
} // namespace

IMPLEMENT_CLASS(UCountingSceneComponent, "FrameworkTests") {}

namespace
{
// Compares the raw bytes, which is stricter than ==: 0.0 and -0.0 differ, while a NaN matches a
// NaN with the same bits. Going part by part keeps any padding between the parts out of the
// comparison.
bool SameBits(const FTransform& A, const FTransform& B)
{
    const auto Same = [](const auto& X, const auto& Y) { return std::memcmp(&X, &Y, sizeof(X)) == 0; };
    return Same(A.GetRotation(), B.GetRotation()) && Same(A.GetLocation(), B.GetLocation()) &&
           Same(A.GetScale3D(), B.GetScale3D());
}

// The world transform of a component under a parent, worked out the long way: the relative
// transform times the parent's, then the absolute parts put back.
FTransform ExpectedWorld(const USceneComponent& Child, const FTransform& Parent)
{
    const FTransform Relative(Child.RelativeRotation.Quaternion(), Child.RelativeLocation,
                              Child.RelativeScale3D);
    // The order matters: the relative transform is applied first and the parent's after it. Each
    // flag below then replaces only its own part, so a child with just an absolute location still
    // takes rotation and scale from this product.
    FTransform World = Relative * Parent;
    if (Child.bAbsoluteLocation)
    {
        World.SetTranslation(Child.RelativeLocation);
    }
    if (Child.bAbsoluteRotation)
    {
        World.SetRotation(Relative.GetRotation());
    }
    if (Child.bAbsoluteScale)
    {
        World.SetScale3D(Child.RelativeScale3D);
    }
    return World;
}

// Gives each test a world with one actor and a registered root that counts its updates. Further
// components are added below it with Attach.
class SceneComponentTransforms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld(EWorldType::Game, "SceneComponentWorld");
        Actor = World->SpawnActor<AActor>();
        Root = NewObject<UCountingSceneComponent>(Actor, "Root");
        Actor->SetRootComponent(Root);
        Root->RegisterComponent();
    }
    void TearDown() override { World->DestroyWorld(); }

    // The parent is set before the component is registered, so it enters the world already in its
    // place in the hierarchy. All children share the actor as their outer, so each needs a name of
    // its own.
    UCountingSceneComponent* Attach(USceneComponent* Parent, const char* Name)
    {
        auto* Child = NewObject<UCountingSceneComponent>(Actor, Name);
        Child->SetupAttachment(Parent);
        Child->RegisterComponent();
        return Child;
    }

    UWorld* World = nullptr;
    AActor* Actor = nullptr;
    UCountingSceneComponent* Root = nullptr;
};
} // namespace

TEST_F(SceneComponentTransforms, ChildrenFollowTheParentWithEveryMixOfAbsoluteParts)
{
    // A scaled parent, so that a child that takes the parent's scale shows it.
    Root->SetRelativeScale3D(FVector(1.5, 0.5, 2.0));
    std::vector<UCountingSceneComponent*> Children;
    // The bits of Mix stand for location (1), rotation (2) and scale (4), so 0 to 7 covers all
    // combinations. Mix 5, for example, is 4 + 1: location and scale are absolute and the rotation
    // follows the parent.
    for (int32 Mix = 0; Mix < 8; ++Mix)
    {
        UCountingSceneComponent* Child = Attach(Root, ("Child" + std::to_string(Mix)).c_str());
        Child->bAbsoluteLocation = (Mix & 1) != 0;
        Child->bAbsoluteRotation = (Mix & 2) != 0;
        Child->bAbsoluteScale = (Mix & 4) != 0;
        // Location and yaw depend on Mix, so no two children share a transform and a mix-up
        // between them would show. The flags are set first, as they decide how these values are
        // read.
        Child->SetRelativeLocationAndRotation(FVector(10.0 * Mix, -3.0, 7.5),
                                              FRotator(12.0, 30.0 + Mix, -4.0));
        Child->SetRelativeScale3D(FVector(0.75, 1.25, 3.0));
        Children.push_back(Child);
    }
    for (const FQuat& Turn :
         {FRotator(3.0, 97.0, -11.0).Quaternion(), FRotator(-45.0, 0.0, 170.0).Quaternion()})
    {
        // The location is the same in both rounds, so in the second only the turn changes and the
        // children must still follow.
        Root->SetWorldLocationAndRotation(FVector(120.0, -40.0, 8.0), Turn);
        for (const UCountingSceneComponent* Child : Children)
        {
            // The expected value starts from the transform the root really has, so that only the
            // step from parent to child is tested.
            EXPECT_TRUE(SameBits(Child->GetComponentTransform(),
                                 ExpectedWorld(*Child, Root->GetComponentTransform())))
                << Child->GetName();
        }
    }
}

TEST_F(SceneComponentTransforms, ARotatorWrittenDirectlyIsTakenAtTheNextUpdate)
{
    UCountingSceneComponent* Child = Attach(Root, "Child");
    const double Nan = std::numeric_limits<double>::quiet_NaN();
    // Each row is written straight into the member (as a level load or game code may), then
    // the parent moves; repeated rotators and zeros of either sign must not reuse a stale
    // quaternion.
    const FRotator Rows[] = {
        FRotator(10.0, 20.0, 30.0), FRotator(10.0, 20.0, 30.0), FRotator(10.0, 20.0, 31.0),
        FRotator(0.0, 0.0, 0.0),    FRotator(-0.0, 0.0, -0.0),  FRotator(0.0, -0.0, 0.0),
        FRotator(Nan, 5.0, 0.0),    FRotator(0.0, 5.0, 0.0),    FRotator(10.0, 20.0, 30.0)};
    double X = 0.0;
    // The second row repeats the first, the third differs only in roll, and the last returns to
    // the first after others came between. This catches a stored quaternion that is reused when it
    // no longer fits the rotator.
    for (const FRotator& Row : Rows)
    {
        Child->RelativeRotation = Row;
        // X grows with each row, so the root moves every time and the child is brought up to date
        // even when its rotator has not changed.
        Root->SetWorldLocation(FVector(X += 1.0, 0.0, 0.0));
        const FQuat Expected = Row.Quaternion();
        // The root is never turned in this test, so the child's world rotation must be its own
        // quaternion. Bytes are compared because a NaN is not equal to itself and zeros of either
        // sign would pass as equal.
        EXPECT_EQ(std::memcmp(&Expected, &Child->GetComponentTransform().GetRotation(), sizeof(FQuat)), 0)
            << Row.Pitch << " " << Row.Yaw << " " << Row.Roll;
        const FQuat FromRelative = Child->GetRelativeTransform().GetRotation();
        EXPECT_EQ(std::memcmp(&Expected, &FromRelative, sizeof(FQuat)), 0);
    }
    // Written after the last update and read before the next one.
    Child->RelativeRotation = FRotator(1.0, 2.0, 3.0);
    // Nothing moves between the write and this read, so the relative transform has to notice the
    // new rotator without an update.
    const FQuat Expected = FRotator(1.0, 2.0, 3.0).Quaternion();
    const FQuat FromRelative = Child->GetRelativeTransform().GetRotation();
    EXPECT_EQ(std::memcmp(&Expected, &FromRelative, sizeof(FQuat)), 0);
}

TEST_F(SceneComponentTransforms, AMoveThatLeavesChildrenToTheOwnerEndsWhereTwoMovesEnd)
{
    // Two equal hierarchies: one moved the plain way, the other leaving its wheel (and the wheel's
    // hub) to be placed after; once the wheel is placed, every transform is the same to the bit.
    struct FParts
    {
        UCountingSceneComponent* Root;
        UCountingSceneComponent* Body;
        UCountingSceneComponent* Wheel;
        UCountingSceneComponent* Hub;
    };
    const auto Make = [this](UCountingSceneComponent* Top, const char* Prefix)
    {
        // The hub starts as null because its parent is the wheel, which exists only once this list
        // has been filled. The prefix keeps the names of the two hierarchies apart under the same
        // actor.
        FParts Parts{Top, Attach(Top, (std::string(Prefix) + "Body").c_str()),
                     Attach(Top, (std::string(Prefix) + "Wheel").c_str()), nullptr};
        Parts.Hub = Attach(Parts.Wheel, (std::string(Prefix) + "Hub").c_str());
        Parts.Body->SetRelativeLocationAndRotation(FVector(0.0, 0.0, 50.0), FRotator(0.0, 90.0, 0.0));
        // With absolute location and rotation the wheel does not travel with the root, though its
        // scale still depends on the parent. The hub is relative to the wheel and goes wherever
        // that goes.
        Parts.Wheel->bAbsoluteLocation = true;
        Parts.Wheel->bAbsoluteRotation = true;
        Parts.Wheel->SetWorldScale3D(FVector(0.9));
        Parts.Hub->SetRelativeLocation(FVector(0.0, 4.0, 0.0));
        return Parts;
    };
    // This root is not attached to the first one, so moving one hierarchy leaves the other alone.
    auto* OtherRoot = NewObject<UCountingSceneComponent>(Actor, "OtherRoot");
    OtherRoot->RegisterComponent();
    const FParts Plain = Make(Root, "Plain");
    const FParts Left = Make(OtherRoot, "Left");

    const FVector RootAt(500.0, 20.0, 30.0);
    const FQuat RootTurn = FRotator(2.0, 40.0, -1.0).Quaternion();
    const FVector WheelAt(530.0, 60.0, 35.0);
    const FQuat WheelTurn = FRotator(0.0, 40.0, 77.0).Quaternion();

    // The reference takes two full moves: the root with everything below it, then the wheel to its
    // own place.
    Plain.Root->SetWorldLocationAndRotation(RootAt, RootTurn, false, nullptr, ETeleportType::TeleportPhysics);
    Plain.Wheel->SetWorldLocationAndRotation(WheelAt, WheelTurn);

    // Read after the setup, whose setters may already have caused updates; only the differences
    // from here on matter.
    const int32 WheelUpdates = Left.Wheel->Updates;
    const int32 HubUpdates = Left.Hub->Updates;
    const int32 BodyUpdates = Left.Body->Updates;
    const FTransform WheelBefore = Left.Wheel->GetComponentTransform();
    // Only the wheel is listed. The hub hangs below it and is therefore passed over too, while the
    // body is not listed and must follow the root at once.
    USceneComponent* const Placed[] = {Left.Wheel};
    Left.Root->SetWorldLocationAndRotationPlacingChildren(RootAt, RootTurn, Placed,
                                                          ETeleportType::TeleportPhysics);
    // One more update and not two: the body is placed once in the combined move.
    EXPECT_EQ(Left.Body->Updates, BodyUpdates + 1);
    EXPECT_EQ(Left.Wheel->Updates, WheelUpdates) << "left to the owner";
    EXPECT_EQ(Left.Hub->Updates, HubUpdates);
    EXPECT_TRUE(SameBits(Left.Wheel->GetComponentTransform(), WheelBefore));
    // The owner's half of the move. It uses the same target as the reference and brings the hub
    // along.
    Left.Wheel->SetWorldLocationAndRotation(WheelAt, WheelTurn);

    // The stored rotators are compared besides the world transforms, because different relative
    // values could still lead to the same place and would matter at the next move.
    for (const auto& [A, B] : {std::pair{Plain.Root, Left.Root}, std::pair{Plain.Body, Left.Body},
                               std::pair{Plain.Wheel, Left.Wheel}, std::pair{Plain.Hub, Left.Hub}})
    {
        EXPECT_TRUE(SameBits(A->GetComponentTransform(), B->GetComponentTransform())) << B->GetName();
        EXPECT_EQ(std::memcmp(&A->RelativeRotation, &B->RelativeRotation, sizeof(FRotator)), 0)
            << B->GetName();
    }
}
