// The engine loop's frame time switch, its game world and the clean-up after each frame; spawning
// with a name and flags.

#include "Engine/EngineLoop.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "UObject/UObjectArray.h"
#include "UObject/WeakObjectPtr.h"

#include <gtest/gtest.h>

TEST(EngineLoop, FixedFrameTimeSwitch)
{
    struct FCase
    {
        const char* CommandLine;
        float Expected;
    };
    // The leading dash is optional. Text that is no number, zero, a negative number and 5 are all
    // refused and leave 0, which stands for no fixed frame time.
    const FCase Cases[] = {
        {"", 0.f},
        {"-nullrhi -fixedframetime=0.02", 0.02f},
        {"fixedframetime=0.0001", 0.0001f},
        {"-fixedframetime=abc", 0.f},
        {"-fixedframetime=0", 0.f},
        {"-fixedframetime=-0.1", 0.f},
        {"-fixedframetime=5", 0.f},
    };
    for (const FCase& Case : Cases)
    {
        FEngineLoop Loop;
        Loop.Init(Case.CommandLine);
        EXPECT_FLOAT_EQ(Loop.GetFixedFrameSeconds(), Case.Expected) << Case.CommandLine;
    }
}

TEST(EngineLoop, RunsTheGameWorldFrameByFrameAndCollectsWhatWasDestroyed)
{
    FEngineLoop Loop;
    Loop.Init("-fixedframetime=0.025");
    FString Error;
    // A failed load returns null and fills Error, and the loop can still tick afterwards.
    EXPECT_EQ(Loop.LoadMap("/Game/Maps/NoSuchLevel", Error), nullptr);
    EXPECT_FALSE(Error.empty());
    Loop.Tick(); // nothing to run

    UWorld* World = Loop.LoadMap("/Game/Maps/CrashTest", Error);
    ASSERT_NE(World, nullptr) << Error;
    EXPECT_TRUE(World->HasBegunPlay());
    AActor* Doomed = World->SpawnActor<AActor>(AActor::StaticClass());
    // A weak pointer does not keep the actor alive, so it can show whether the collection took it.
    const TWeakObjectPtr<AActor> Weak(Doomed);
    // Counted while the actor still exists, so that the count after the frames has to be lower.
    const int32 ObjectsBefore = FUObjectArray::Get().GetObjectCount();
    Doomed->Destroy();
    for (int32 Frame = 0; Frame < 4; ++Frame)
    {
        Loop.Tick();
    }
    // The step is a float widened to double. 0.025f is slightly more than 0.025, so comparing with
    // 4 * 0.025 would fail at double precision.
    EXPECT_DOUBLE_EQ(World->GetTimeSeconds(), 4 * double(0.025f));
    EXPECT_FLOAT_EQ(Loop.GetLastFrameSeconds(), 0.025f);
    // Five ticks ran in all; the one before a map was loaded is not in the count.
    EXPECT_EQ(Loop.GetFrameCount(), 4u);
    // With true, Get also returns an object that is only marked for destruction, so null here
    // means that it has been collected.
    EXPECT_FALSE(Weak.Get(true));
    EXPECT_LT(FUObjectArray::Get().GetObjectCount(), ObjectsBefore);

    // Taken before Exit, because World must not be used once the loop has let it go.
    const TWeakObjectPtr<UWorld> WeakWorld(World);
    Loop.Exit();
    EXPECT_EQ(Loop.GetGameWorld(), nullptr);
    EXPECT_FALSE(WeakWorld.Get(true));
}

TEST(EngineLoop, WallClockFramesHonourTheFrameRateLimit)
{
    FEngineLoop Loop;
    Loop.Init("");
    Loop.MaxFrameRate = 200.f;
    Loop.SetGameWorld(UWorld::CreateWorld(EWorldType::Game));
    Loop.Tick();
    // 200 frames a second make 1 / 200 = 0.005 seconds a frame; the bound sits slightly lower to
    // allow for rounding.
    EXPECT_GE(Loop.GetLastFrameSeconds(), 0.0049f);
    EXPECT_GT(Loop.GetGameWorld()->GetTimeSeconds(), 0.0);
}

TEST(Spawning, NameAndFlags)
{
    UWorld* World = UWorld::CreateWorld(EWorldType::Game);
    FActorSpawnParameters Parameters;
    Parameters.Name = "Manager";
    Parameters.ObjectFlags = RF_Transient;
    AActor* Actor = World->SpawnActor<AActor>(AActor::StaticClass(), nullptr, Parameters);
    ASSERT_NE(Actor, nullptr);
    EXPECT_EQ(Actor->GetName(), "Manager");
    EXPECT_TRUE(Actor->HasAnyFlags(RF_Transient));
    EXPECT_EQ(Actor->GetWorld(), World);
    // Names are unique within a world (compared without regard to case).
    Parameters.Name = "manager";
    EXPECT_EQ(World->SpawnActor<AActor>(AActor::StaticClass(), nullptr, Parameters), nullptr);
    // None asks for no particular name, so the spawn has to make one up. The flags are reset as
    // well because the same parameters are used again.
    Parameters.Name = NAME_None;
    Parameters.ObjectFlags = RF_NoFlags;
    AActor* Unnamed = World->SpawnActor<AActor>(AActor::StaticClass(), nullptr, Parameters);
    ASSERT_NE(Unnamed, nullptr);
    EXPECT_FALSE(Unnamed->GetFName().IsNone());
    EXPECT_FALSE(Unnamed->HasAnyFlags(RF_Transient));
    // No engine loop runs here, so the test itself has to end the world and then collect what that
    // leaves behind.
    World->DestroyWorld();
    CollectGarbage();
}
