// World subsystems: which worlds get them, the order of their life-cycle calls against the actors',
// dependencies, and lookup.

#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "Subsystems/WorldSubsystem.h"
#include "UObject/UObjectArray.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<FString>& EventLog()
{
    static std::vector<FString> Log;
    return Log;
}

class UDependencyTestSubsystem : public UWorldSubsystem
{
    DECLARE_CLASS(UDependencyTestSubsystem, UWorldSubsystem)

public:
    void Initialize(FSubsystemCollectionBase& Collection) override
    {
        EventLog().push_back("Initialize Dependency");
    }
};

// Only game and play-in-editor worlds, like the game's physics.
class UGameOnlyTestSubsystem : public UWorldSubsystem
{
    DECLARE_CLASS(UGameOnlyTestSubsystem, UWorldSubsystem)

public:
    bool ShouldCreateSubsystem(UObject* Outer) const override
    {
        const UWorld* World = Cast<UWorld>(Outer);
        return World && (World->WorldType == EWorldType::Game || World->WorldType == EWorldType::PIE);
    }
    void Initialize(FSubsystemCollectionBase& Collection) override
    {
        // Asked for here, so it is initialised before this one whatever the class order.
        Dependency = Collection.InitializeDependency<UDependencyTestSubsystem>();
        EventLog().push_back("Initialize GameOnly");
    }
    void OnWorldBeginPlay(UWorld& InWorld) override
    {
        EventLog().push_back("BeginPlay GameOnly");
        FActorSpawnParameters Parameters;
        Parameters.Name = "SpawnedBySubsystem";
        InWorld.SpawnActor<AActor>(AActor::StaticClass(), nullptr, Parameters);
    }
    void Deinitialize() override { EventLog().push_back("Deinitialize GameOnly"); }

    UWorldSubsystem* Dependency = nullptr;
};

class AEndPlayLogActor : public AActor
{
    DECLARE_CLASS(AEndPlayLogActor, AActor)

public:
    void BeginPlay() override
    {
        Super::BeginPlay();
        EventLog().push_back("BeginPlay Actor");
    }
    void EndPlay(EEndPlayReason::Type Reason) override
    {
        // The subsystem is still there while the actors end play.
        EventLog().push_back(GetWorld()->GetSubsystem<UGameOnlyTestSubsystem>() ? "EndPlay Actor (subsystem)"
                                                                                : "EndPlay Actor");
        Super::EndPlay(Reason);
    }
};
} // namespace

// Registered before its dependency, so the dependency is made on request.
IMPLEMENT_CLASS(UGameOnlyTestSubsystem, "FrameworkTests") {}
IMPLEMENT_CLASS(UDependencyTestSubsystem, "FrameworkTests") {}
IMPLEMENT_CLASS(AEndPlayLogActor, "FrameworkTests") {}

TEST(WorldSubsystem, MadeOnlyForTheWorldTypesThatAskForThem)
{
    struct FCase
    {
        EWorldType::Type Type;
        bool bGameOnly;
        bool bDefault;
    };
    const FCase Cases[] = {
        {EWorldType::Game, true, true},          {EWorldType::PIE, true, true},
        {EWorldType::Editor, false, true},       {EWorldType::EditorPreview, false, false},
        {EWorldType::GamePreview, false, false}, {EWorldType::Inactive, false, false},
    };
    for (const FCase& Case : Cases)
    {
        UWorld* World = UWorld::CreateWorld(Case.Type);
        EXPECT_EQ(World->GetSubsystem<UGameOnlyTestSubsystem>() != nullptr, Case.bGameOnly) << int(Case.Type);
        EXPECT_EQ(World->GetSubsystem<UDependencyTestSubsystem>() != nullptr, Case.bDefault)
            << int(Case.Type);
        // The abstract bases are never made, so a lookup by a base finds a concrete subsystem or nothing.
        if (UWorldSubsystem* Any = World->GetSubsystem<UWorldSubsystem>())
        {
            EXPECT_FALSE(Any->GetClass()->IsAbstract());
            EXPECT_EQ(Any->GetWorld(), World);
        }
        World->DestroyWorld();
    }
    CollectGarbage();
}

TEST(WorldSubsystem, LifeCycleAroundTheActors)
{
    EventLog().clear();
    UWorld* World = UWorld::CreateWorld(EWorldType::Game);
    auto* GameOnly = World->GetSubsystem<UGameOnlyTestSubsystem>();
    ASSERT_NE(GameOnly, nullptr);
    EXPECT_EQ(GameOnly->Dependency, World->GetSubsystem<UDependencyTestSubsystem>());
    World->SpawnActor<AEndPlayLogActor>(AEndPlayLogActor::StaticClass());
    World->BeginPlay();
    // The actor a subsystem spawned in its begin-play takes part like the level's own.
    // (The game's own subsystems are registered in every test program and may spawn actors too.)
    AActor* Spawned = nullptr;
    for (AActor* Actor : World->GetActors())
    {
        Spawned = Actor->GetName() == "SpawnedBySubsystem" ? Actor : Spawned;
    }
    ASSERT_NE(Spawned, nullptr);
    EXPECT_TRUE(Spawned->HasActorBegunPlay());
    World->DestroyWorld();
    EXPECT_EQ(EventLog(), (std::vector<FString>{"Initialize Dependency", "Initialize GameOnly",
                                                "BeginPlay GameOnly", "BeginPlay Actor",
                                                "EndPlay Actor (subsystem)", "Deinitialize GameOnly"}));
    EXPECT_EQ(World->GetSubsystem<UGameOnlyTestSubsystem>(), nullptr);
    CollectGarbage();
}
