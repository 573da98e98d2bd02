// The order of a world's frame: tick groups, prerequisites (also across groups and with cycles),
// pausing, and actors that appear or disappear during a frame.

#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "UObject/UObjectArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace
{
std::vector<FString>& TickLog()
{
    static std::vector<FString> Log;
    return Log;
}

class ATickLogActor : public AActor
{
    DECLARE_CLASS(ATickLogActor, AActor)

public:
    ATickLogActor() { PrimaryActorTick.bCanEverTick = true; }

    void Tick(float DeltaSeconds) override
    {
        TickLog().push_back(GetName());
        LastDelta = DeltaSeconds;
        if (OnTick)
        {
            OnTick();
        }
    }

    float LastDelta = 0.f;
    std::function<void()> OnTick;
};

class UTickLogComponent : public UActorComponent
{
    DECLARE_CLASS(UTickLogComponent, UActorComponent)

public:
    UTickLogComponent() { PrimaryComponentTick.bCanEverTick = true; }
    void TickComponent(float DeltaTime, ELevelTick TickType,
                       FActorComponentTickFunction* ThisTickFunction) override
    {
        TickLog().push_back(GetName());
    }
};

class ATickLogActorWithComponent : public ATickLogActor
{
    DECLARE_CLASS(ATickLogActorWithComponent, ATickLogActor)

public:
    ATickLogActorWithComponent()
    {
        SetRootComponent(CreateDefaultSubobject<USceneComponent>("Root"));
        Ticker = CreateDefaultSubobject<UTickLogComponent>("Ticker");
    }
    UTickLogComponent* Ticker = nullptr;
};
} // namespace

IMPLEMENT_CLASS(ATickLogActor, "FrameworkTests") {}
IMPLEMENT_CLASS(UTickLogComponent, "FrameworkTests") {}
IMPLEMENT_CLASS(ATickLogActorWithComponent, "FrameworkTests") {}

namespace
{
class Ticking : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TickLog().clear();
        World = UWorld::CreateWorld(EWorldType::Game, "TickWorld");
        World->BeginPlay();
    }
    void TearDown() override
    {
        World->DestroyWorld();
        CollectGarbage();
    }

    ATickLogActor* Spawn(const char* Name, ETickingGroup Group = TG_PrePhysics)
    {
        FActorSpawnParameters Parameters;
        Parameters.Name = Name;
        Parameters.bDeferConstruction = true;
        ATickLogActor* Actor =
            World->SpawnActor<ATickLogActor>(ATickLogActor::StaticClass(), nullptr, Parameters);
        Actor->PrimaryActorTick.TickGroup = Group;
        World->FinishSpawningActor(Actor);
        return Actor;
    }

    std::vector<FString> Frame(float Seconds = 0.02f)
    {
        TickLog().clear();
        World->Tick(Seconds);
        return TickLog();
    }

    UWorld* World = nullptr;
};
} // namespace

TEST_F(Ticking, GroupsRunInOrderAndPrerequisitesFirst)
{
    ATickLogActor* Post = Spawn("Post", TG_PostPhysics);
    ATickLogActor* Late = Spawn("Late");
    ATickLogActor* Early = Spawn("Early");
    Spawn("Plain");
    // Same group: Late waits for Early although it was registered first.
    Late->AddTickPrerequisiteActor(Early);
    EXPECT_EQ(Frame(), (std::vector<FString>{"Early", "Late", "Plain", "Post"}));

    // A prerequisite in a later group moves the dependent into that group.
    Early->AddTickPrerequisiteActor(Post);
    EXPECT_EQ(Frame(), (std::vector<FString>{"Plain", "Post", "Early", "Late"}));

    // A destroyed prerequisite no longer holds anyone back.
    Post->Destroy();
    EXPECT_EQ(Frame(), (std::vector<FString>{"Early", "Late", "Plain"}));
    EXPECT_FLOAT_EQ(Early->LastDelta, 0.02f);
}

TEST_F(Ticking, CycleOfPrerequisitesStillTicksEveryoneOnce)
{
    ATickLogActor* A = Spawn("A");
    ATickLogActor* B = Spawn("B");
    A->AddTickPrerequisiteActor(B);
    B->AddTickPrerequisiteActor(A);
    std::vector<FString> Order = Frame();
    std::sort(Order.begin(), Order.end());
    EXPECT_EQ(Order, (std::vector<FString>{"A", "B"}));
}

TEST_F(Ticking, ComponentsTickAndCanBePrerequisites)
{
    ATickLogActor* First = Spawn("First");
    FActorSpawnParameters Parameters;
    Parameters.Name = "Owner";
    auto* Owner = World->SpawnActor<ATickLogActorWithComponent>(ATickLogActorWithComponent::StaticClass(),
                                                                nullptr, Parameters);
    First->AddTickPrerequisiteComponent(Owner->Ticker);
    EXPECT_EQ(Frame(), (std::vector<FString>{"Ticker", "First", "Owner"}));
    Owner->Ticker->SetComponentTickEnabled(false);
    EXPECT_EQ(Frame(), (std::vector<FString>{"First", "Owner"}));
}

TEST_F(Ticking, PausedWorldRunsOnlyWhatTicksWhenPausedAndKeepsGameTime)
{
    ATickLogActor* Always = Spawn("Always");
    Always->PrimaryActorTick.bTickEvenWhenPaused = true;
    Spawn("Normal");
    ATickLogActor* Off = Spawn("Off");
    Off->SetActorTickEnabled(false);

    EXPECT_EQ(Frame(0.5f), (std::vector<FString>{"Always", "Normal"}));
    World->SetPaused(true);
    EXPECT_EQ(Frame(0.25f), (std::vector<FString>{"Always"}));
    EXPECT_DOUBLE_EQ(World->GetTimeSeconds(), 0.5);
    EXPECT_DOUBLE_EQ(World->GetRealTimeSeconds(), 0.75);
    World->SetPaused(false);
    EXPECT_EQ(Frame(0.25f), (std::vector<FString>{"Always", "Normal"}));
    EXPECT_DOUBLE_EQ(World->GetTimeSeconds(), 0.75);
}

TEST_F(Ticking, ActorsSpawnedOrDestroyedDuringAFrame)
{
    ATickLogActor* Spawner = Spawn("Spawner");
    ATickLogActor* Victim = Spawn("Victim");
    Spawn("Bystander");
    Spawner->OnTick = [&]
    {
        Victim->Destroy();
        Spawn("Newcomer");
        Spawner->OnTick = nullptr;
    };
    // The newcomer waits for the next frame; the victim does not tick once destroyed.
    EXPECT_EQ(Frame(), (std::vector<FString>{"Spawner", "Bystander"}));
    CollectGarbage();
    EXPECT_EQ(Frame(), (std::vector<FString>{"Spawner", "Bystander", "Newcomer"}));
}

TEST_F(Ticking, ActorThatCannotTickOrHasNotBegunPlayDoesNotTick)
{
    FActorSpawnParameters Parameters;
    Parameters.bDeferConstruction = true;
    auto* Deferred = World->SpawnActor<ATickLogActor>(ATickLogActor::StaticClass(), nullptr, Parameters);
    AActor* Plain = World->SpawnActor<AActor>(AActor::StaticClass());
    EXPECT_TRUE(Frame().empty());
    EXPECT_FALSE(Plain->PrimaryActorTick.IsTickFunctionRegistered());
    World->FinishSpawningActor(Deferred);
    EXPECT_EQ(Frame().size(), 1u);
}
