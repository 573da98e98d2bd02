// The game framework over the engine loop: the fixed order of a level start, level changes at the end
// of the frame with the map events and a surviving game instance, failed level changes, possession and
// view targets, the viewport's widget layers and input mode, world timers, tickables and modules.

#include "Engine/EngineLoop.h"
#include "Engine/GameInstance.h"
#include "Engine/GameViewportClient.h"
#include "Engine/World.h"
#include "GameFramework/GameModeBase.h"
#include "GameFramework/HUD.h"
#include "GameFramework/Pawn.h"
#include "GameFramework/PlayerController.h"
#include "Kismet/GameplayStatics.h"
#include "Misc/CoreDelegates.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "Subsystems/GameInstanceSubsystem.h"
#include "Subsystems/WorldSubsystem.h"
#include "Tickable.h"
#include "UObject/WeakObjectPtr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <vector>

namespace
{
// The log is built on the first call, so it does not matter in which order static objects are set
// up.
std::vector<FString>& Events()
{
    static std::vector<FString> Log;
    return Log;
}
// True only between SetUp and TearDown of the GameFramework fixture. The world subsystem below
// comes with a world without being asked for, so worlds of other tests would otherwise write to
// the log.
bool& Recording()
{
    static bool bRecording = false;
    return bRecording;
}
void Record(const FString& Event)
{
    if (Recording())
    {
        Events().push_back(Event);
    }
}

class ATestPawn : public APawn
{
    DECLARE_CLASS(ATestPawn, APawn)
public:
    // The root component gives the pawn a place in the world; the first level test reads its
    // location.
    ATestPawn() { SetRootComponent(CreateDefaultSubobject<USceneComponent>("Root")); }

protected:
    void BeginPlay() override
    {
        // Recorded before the base class runs, so whatever that sets off comes later in the log.
        Record("Pawn BeginPlay");
        Super::BeginPlay();
    }
};

class ATestHUD : public AHUD
{
    DECLARE_CLASS(ATestHUD, AHUD)
public:
    void EndPlay(EEndPlayReason::Type Reason) override
    {
        // The reason tells a level change from the end of the game, and two tests below depend on
        // the difference.
        Record(Reason == EEndPlayReason::LevelTransition ? "HUD EndPlay LevelTransition" : "HUD EndPlay");
        Super::EndPlay(Reason);
    }

protected:
    void BeginPlay() override
    {
        // The longer text shows that the controller was already set as owner when play began. A
        // HUD spawned first and given its owner later would record the short one.
        Record(GetOwningPlayerController() ? "HUD BeginPlay with owner" : "HUD BeginPlay");
        Super::BeginPlay();
    }
};

class ATestPlayerController : public APlayerController
{
    DECLARE_CLASS(ATestPlayerController, APlayerController)
public:
    // Counts calls and does nothing else; the base class is left out.
    void PlayerTick(float DeltaTime) override { ++PlayerTicks; }
    int32 PlayerTicks = 0;

protected:
    void BeginPlay() override
    {
        // Tells whether possession came before BeginPlay, which the fixed order of a level start
        // requires.
        Record(GetPawn() ? "Controller BeginPlay with pawn" : "Controller BeginPlay");
        Super::BeginPlay();
    }
};

class ATestGameMode : public AGameModeBase
{
    DECLARE_CLASS(ATestGameMode, AGameModeBase)
public:
    ATestGameMode()
    {
        // Set in the constructor, so the classes are known before the mode spawns a controller, a
        // HUD or a pawn from them.
        PlayerControllerClass = ATestPlayerController::StaticClass();
        HUDClass = ATestHUD::StaticClass();
        DefaultPawnClass = ATestPawn::StaticClass();
    }
    void InitGame(const FString& MapName, const FString& Options, FString& ErrorMessage) override
    {
        Record("InitGame " + MapName);
        Super::InitGame(MapName, Options, ErrorMessage);
    }
    void RestartPlayer(AController* NewPlayer) override
    {
        Record("RestartPlayer");
        Super::RestartPlayer(NewPlayer);
    }
    void StartPlay() override
    {
        // The two records enclose the base call, so the BeginPlay events between them in the log
        // happened inside it.
        Record("StartPlay");
        Super::StartPlay();
        Record("StartPlay done");
    }
};

// No test creates this subsystem. Its events appear because a world makes one for itself, which
// also shows when that happens during a level start.
class UTestRecordingWorldSubsystem : public UWorldSubsystem
{
    DECLARE_CLASS(UTestRecordingWorldSubsystem, UWorldSubsystem)
public:
    void Initialize(FSubsystemCollectionBase&) override { Record("World subsystem Initialize"); }
    void OnWorldBeginPlay(UWorld&) override { Record("World subsystem BeginPlay"); }
};

// The second base class brings the subsystem into the frame's ticks, so the tests can count frames
// across level changes.
class UTestGameInstanceSubsystem : public UGameInstanceSubsystem, public FTickableGameObject
{
    DECLARE_CLASS(UTestGameInstanceSubsystem, UGameInstanceSubsystem)
public:
    void Tick(float DeltaTime) override
    {
        ++Ticks;
        // Ticked after the world: the world's frame counter has already moved on.
        const UWorld* World = GetWorld();
        // There may be no world, as after a level that failed to parse; the stored number is then
        // 0.
        WorldFrameAtTick = World ? World->GetFrameCounter() : 0;
    }
    // The class default object is an instance with the same base class, so it has to be kept from
    // ticking, and so does one already marked as garbage.
    bool IsTickable() const override { return !HasAnyFlags(RF_ClassDefaultObject) && !IsGarbage(); }
    void Deinitialize() override { Record("Game instance subsystem Deinitialize"); }
    int32 Ticks = 0;
    uint64 WorldFrameAtTick = 0;
};

class UTestGameInstance : public UGameInstance
{
    DECLARE_CLASS(UTestGameInstance, UGameInstance)
public:
    void OnStart() override { Record("OnStart"); }
    void HandleTravelFailure(const FString& LevelPath, const FString& Error) override
    {
        // Keeps the paths in the order of the failures, so a test can tell which level failed and
        // how often.
        FailedLevels.push_back(LevelPath);
    }
    std::vector<FString> FailedLevels;
};
} // namespace

// The class gets the path /Script/FrameworkTests.TestPawn: the package name given here, then the
// class name without its prefix. The "game=" options below find the game mode by such a path.
IMPLEMENT_CLASS(ATestPawn, "FrameworkTests") {}
IMPLEMENT_CLASS(ATestHUD, "FrameworkTests") {}
IMPLEMENT_CLASS(ATestPlayerController, "FrameworkTests") {}
IMPLEMENT_CLASS(ATestGameMode, "FrameworkTests") {}
IMPLEMENT_CLASS(UTestRecordingWorldSubsystem, "FrameworkTests") {}
IMPLEMENT_CLASS(UTestGameInstanceSubsystem, "FrameworkTests") {}
IMPLEMENT_CLASS(UTestGameInstance, "FrameworkTests") {}

namespace
{
// NAME in capitals is a placeholder that SetUp replaces. The search tells case apart, so the
// "Name" keys do not match it.
constexpr const char* SmallLevel = R"({"Format": "VQLevel", "Version": 1, "Name": "NAME", "Actors": [
  {"Class": "/Script/Engine.PlayerStart", "Name": "Start", "Components": [
    {"Name": "SceneComponent", "Properties": {"RelativeLocation": [100, 200, 300]}}]}]})";

// A project folder of its own with two small levels, One and Two.
class GameFramework : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The project folder is shared by the whole program, so TearDown has to put the old one
        // back for the tests that follow.
        SavedProjectDir = FPaths::ProjectDir();
        Dir =
            (std::filesystem::temp_directory_path() / ("vq_framework_" + std::to_string(getpid()))).string() +
            "/";
        std::filesystem::create_directories(Dir + "Content/Maps");
        for (const char* Name : {"One", "Two"})
        {
            FString Text = SmallLevel;
            // 4 is the length of NAME; the new name may have another length.
            Text.replace(Text.find("NAME"), 4, Name);
            ASSERT_TRUE(FFileHelper::SaveStringToFile(Text, Dir + "Content/Maps/" + Name + ".json"));
        }
        // From here on /Game/Maps/One means Content/Maps/One.json below Dir, so this has to come
        // before a level is loaded.
        FPaths::SetProjectDir(Dir);
        Loop.Init("-fixedframetime=0.02");
        GameInstance = NewObject<UTestGameInstance>();
        // The fixture's raw pointer does not keep the instance alive; the loop holds it from here
        // until Exit.
        Loop.SetGameInstance(GameInstance);
        // The log outlives a single test, so it is emptied before recording starts.
        Events().clear();
        Recording() = true;
    }
    void TearDown() override
    {
        // Recording stops first, so the events of the shutdown stay out of the log. The loop ends
        // before its project folder is taken away.
        Recording() = false;
        Loop.Exit();
        FPaths::SetProjectDir(SavedProjectDir);
        std::filesystem::remove_all(Dir);
    }

    FString SavedProjectDir;
    FString Dir;
    FEngineLoop Loop;
    UTestGameInstance* GameInstance = nullptr;
};
} // namespace

TEST_F(GameFramework, ALevelStartsInTheFixedOrder)
{
    FString Error;
    ASSERT_TRUE(
        GameInstance->StartGameInstance("/Game/Maps/One", "game=/Script/FrameworkTests.TestGameMode", Error))
        << Error;
    // RestartPlayer comes before StartPlay, which is why the controller already has its pawn when
    // its BeginPlay runs. OnStart comes last, when the level is fully in play.
    const std::vector<FString> Expected = {
        "World subsystem Initialize",
        "InitGame One",
        "RestartPlayer",
        "World subsystem BeginPlay",
        "StartPlay",
        // Actors in spawn order: the level's start, the game mode, the controller (which already has
        // its pawn), its HUD, the pawn.
        "Controller BeginPlay with pawn",
        "HUD BeginPlay with owner",
        "Pawn BeginPlay",
        "StartPlay done",
        "OnStart",
    };
    EXPECT_EQ(Events(), Expected);

    UWorld* World = Loop.GetGameWorld();
    auto* Controller = Cast<ATestPlayerController>(World->GetFirstPlayerController());
    ASSERT_NE(Controller, nullptr);
    ASSERT_NE(Controller->GetPawn(), nullptr);
    // The place of the PlayerStart in SmallLevel.
    EXPECT_EQ(Controller->GetPawn()->GetActorLocation(), FVector(100, 200, 300));
    EXPECT_EQ(Controller->GetViewTarget(), Controller->GetPawn());
    EXPECT_TRUE(Controller->GetPawn()->IsLocallyControlled());
    EXPECT_TRUE(World->GetAuthGameMode()->HasMatchStarted());
    EXPECT_EQ(World->GetGameInstance(), GameInstance);

    Loop.Tick();
    EXPECT_EQ(Controller->PlayerTicks, 1);
}

TEST_F(GameFramework, UnknownGameOptionFallsBackToTheDefaultGameMode)
{
    FString Error;
    GameInstance->DefaultGameModeClass = ATestGameMode::StaticClass();
    // The option names a class that exists but is a pawn and no game mode, so it is passed over
    // for the instance's default. Browse changes the level at once, without waiting for a tick.
    ASSERT_TRUE(Loop.Browse("/Game/Maps/One", "game=/Script/FrameworkTests.TestPawn", Error)) << Error;
    EXPECT_NE(Loop.GetGameWorld()->GetAuthGameMode<ATestGameMode>(), nullptr);
    // With neither an option nor a default left, the base game mode itself is used.
    GameInstance->DefaultGameModeClass = nullptr;
    ASSERT_TRUE(Loop.Browse("/Game/Maps/Two", "", Error)) << Error;
    AGameModeBase* Mode = Loop.GetGameWorld()->GetAuthGameMode();
    ASSERT_NE(Mode, nullptr);
    EXPECT_EQ(Mode->GetClass(), AGameModeBase::StaticClass());
    // The base mode has no pawn class: a controller without a pawn.
    EXPECT_EQ(Loop.GetGameWorld()->GetFirstPlayerController()->GetPawn(), nullptr);
}

TEST_F(GameFramework, OpenLevelWaitsForTheEndOfTheFrameAndKeepsTheGameInstance)
{
    FString Error;
    ASSERT_TRUE(
        GameInstance->StartGameInstance("/Game/Maps/One", "game=/Script/FrameworkTests.TestGameMode", Error));
    UWorld* OldWorld = Loop.GetGameWorld();
    // The tick below destroys the old world, so from then on only the weak pointer may be asked
    // about it.
    const TWeakObjectPtr<UWorld> WeakOld(OldWorld);
    auto* Service = GameInstance->GetSubsystem<UTestGameInstanceSubsystem>();
    ASSERT_NE(Service, nullptr);

    bool bOldWorldAliveAtPreLoad = false;
    FString PreLoadName;
    UWorld* PostLoadWorld = nullptr;
    // Both handlers run inside the tick. They hold references to locals of this test, so they have
    // to be removed before it can return.
    const FDelegateHandle Pre = FCoreUObjectDelegates::PreLoadMap().AddLambda(
        [&](const FString& Name)
        {
            PreLoadName = Name;
            // PreLoadMap is announced while the old world is still in place, so a listener can
            // still read from it.
            bOldWorldAliveAtPreLoad = WeakOld.IsValid() && Loop.GetGameWorld() == OldWorld;
        });
    const FDelegateHandle Post = FCoreUObjectDelegates::PostLoadMapWithWorld().AddLambda(
        [&](UWorld* World) { PostLoadWorld = World; });

    UGameplayStatics::OpenLevel(OldWorld->GetFirstPlayerController(), "/Game/Maps/Two", true,
                                "game=/Script/FrameworkTests.TestGameMode");
    EXPECT_EQ(Loop.GetGameWorld(), OldWorld) << "nothing changes before the frame ends";
    // Drops the events of the first level start, so that the front of the log is the first event
    // of the change.
    Events().clear();
    Loop.Tick();
    // Removed ahead of the next ASSERT, which leaves the function when it fails.
    FCoreUObjectDelegates::PreLoadMap().Remove(Pre);
    FCoreUObjectDelegates::PostLoadMapWithWorld().Remove(Post);

    EXPECT_EQ(PreLoadName, "/Game/Maps/Two");
    EXPECT_TRUE(bOldWorldAliveAtPreLoad);
    EXPECT_FALSE(WeakOld.IsValid());
    ASSERT_NE(Loop.GetGameWorld(), nullptr);
    EXPECT_EQ(Loop.GetGameWorld()->GetMapName(), "Two");
    EXPECT_EQ(PostLoadWorld, Loop.GetGameWorld());
    EXPECT_EQ(Events().front(), "HUD EndPlay LevelTransition");
    // The same service, ticked after the world in the frame that changed the level, and again now.
    EXPECT_EQ(GameInstance->GetSubsystem<UTestGameInstanceSubsystem>(), Service);
    EXPECT_EQ(Service->Ticks, 1);
    Loop.Tick();
    EXPECT_EQ(Service->Ticks, 2);
    // Had the service ticked before the world, it would have stored a number one lower.
    EXPECT_EQ(Service->WorldFrameAtTick, Loop.GetGameWorld()->GetFrameCounter());
}

TEST_F(GameFramework, AMissingLevelKeepsTheWorldAndTellsTheGameInstance)
{
    FString Error;
    ASSERT_TRUE(GameInstance->StartGameInstance("/Game/Maps/One", "", Error));
    UWorld* World = Loop.GetGameWorld();
    // Harbor has no file, and that is noticed before the old world is given up. Broken, further
    // down, has a file and fails only when its content is read, which is too late to keep the
    // world.
    UGameplayStatics::OpenLevel(GameInstance, "/Game/Maps/Harbor");
    Loop.Tick();
    EXPECT_EQ(Loop.GetGameWorld(), World);
    EXPECT_EQ(GameInstance->FailedLevels, std::vector<FString>{"/Game/Maps/Harbor"});

    // A level whose file does not parse: the old world has gone, the loop runs on without one.
    ASSERT_TRUE(FFileHelper::SaveStringToFile("{ not json", Dir + "Content/Maps/Broken.json"));
    UGameplayStatics::OpenLevel(GameInstance, "/Game/Maps/Broken");
    Loop.Tick();
    EXPECT_EQ(Loop.GetGameWorld(), nullptr);
    EXPECT_EQ(GameInstance->FailedLevels.size(), 2u);
    // A frame without a world has to pass without harm, also for the test subsystem, whose tick
    // then gets a null world.
    Loop.Tick();
    // The game instance serves as context because there is no world left to ask through; opening a
    // level has to work from this state too.
    UGameplayStatics::OpenLevel(GameInstance, "/Game/Maps/One");
    Loop.Tick();
    EXPECT_NE(Loop.GetGameWorld(), nullptr);
}

TEST_F(GameFramework, ExitEndsPlayThenShutsTheGameInstanceDownAndQuitGameAsksForIt)
{
    FString Error;
    ASSERT_TRUE(
        GameInstance->StartGameInstance("/Game/Maps/One", "game=/Script/FrameworkTests.TestGameMode", Error));
    // Only asks for the end. The world stays usable until the owner of the loop calls Exit.
    UKismetSystemLibrary::QuitGame(Loop.GetGameWorld());
    EXPECT_TRUE(Loop.IsExitRequested());
    Events().clear();
    Loop.Exit();
    // Play ends before the game instance's subsystems shut down, so actors can still reach them in
    // EndPlay. The reason is not a level change this time, hence the short HUD text.
    const std::vector<FString> Expected = {"HUD EndPlay", "Game instance subsystem Deinitialize"};
    EXPECT_EQ(Events(), Expected);
}

TEST(Possession, OnePawnPerControllerAndViewTargets)
{
    UWorld* World = UWorld::CreateWorld(EWorldType::Game);
    // No engine loop runs here, so the test begins play itself and destroys the world at the end.
    World->BeginPlay();
    auto* First = World->SpawnActor<APlayerController>(APlayerController::StaticClass());
    auto* Second = World->SpawnActor<APlayerController>(APlayerController::StaticClass());
    auto* Pawn = World->SpawnActor<APawn>(APawn::StaticClass());
    AActor* Camera = World->SpawnActor<AActor>(AActor::StaticClass());

    // Without a pawn, a controller is its own view target.
    EXPECT_EQ(First->GetViewTarget(), First);
    First->Possess(Pawn);
    EXPECT_EQ(Pawn->GetController(), First);
    EXPECT_EQ(First->GetViewTarget(), Pawn);
    // Taking over a pawn that is already possessed has to release it from the first controller,
    // whose view falls back to itself.
    Second->Possess(Pawn);
    EXPECT_EQ(First->GetPawn(), nullptr);
    EXPECT_EQ(First->GetViewTarget(), First);
    EXPECT_EQ(Pawn->GetController(), Second);

    Second->SetViewTarget(Camera);
    EXPECT_EQ(Second->GetViewTarget(), Camera);
    // When a view target is destroyed the view falls back by steps: from the camera to the pawn,
    // and once the pawn has gone too, to the controller.
    Camera->Destroy();
    EXPECT_EQ(Second->GetViewTarget(), Pawn);
    Pawn->Destroy();
    EXPECT_EQ(Second->GetPawn(), nullptr);
    EXPECT_EQ(Second->GetViewTarget(), Second);
    World->DestroyWorld();
}

namespace
{
// The framework holds widgets without knowing them; any object can stand in for one here.
std::shared_ptr<SWidget> FakeWidget()
{
    auto Storage = std::make_shared<int>(0);
    return std::shared_ptr<SWidget>(Storage, reinterpret_cast<SWidget*>(Storage.get()));
}
} // namespace

TEST(GameViewport, LayersByZOrderInputModeAndCursor)
{
    FEngineLoop Loop;
    Loop.Init("");
    UGameInstance* GameInstance = NewObject<UGameInstance>();
    Loop.SetGameInstance(GameInstance);
    UGameViewportClient* Viewport = Loop.GetGameViewport();
    ASSERT_NE(Viewport, nullptr);

    const auto Hud = FakeWidget(), Menu = FakeWidget(), Pause = FakeWidget(), Overlay = FakeWidget();
    // Added out of order on purpose: the layers have to come out as 5, 10, 50, 50, and the two
    // with 50 keep the order in which they were added.
    Viewport->AddViewportWidgetContent(Pause, 50);
    Viewport->AddViewportWidgetContent(Hud, 5);
    Viewport->AddViewportWidgetContent(Overlay, 50);
    Viewport->AddViewportWidgetContent(Menu, 10);
    // The second call has to change nothing. If 60 counted, Hud would move behind Overlay or
    // appear twice.
    Viewport->AddViewportWidgetContent(Hud, 60); // already shown
    std::vector<std::shared_ptr<SWidget>> Order;
    for (const UGameViewportClient::FLayer& Layer : Viewport->GetWidgetLayers())
    {
        Order.push_back(Layer.Widget);
    }
    EXPECT_EQ(Order, (std::vector<std::shared_ptr<SWidget>>{Hud, Menu, Pause, Overlay}));
    Viewport->RemoveViewportWidgetContent(Menu);
    EXPECT_FALSE(Viewport->HasWidget(Menu));
    EXPECT_EQ(Viewport->GetWidgetLayers().size(), 3u);

    UWorld* World = UWorld::CreateWorld(EWorldType::Game);
    Loop.SetGameWorld(World);
    // The test spawns no controller; one has to be there once the loop has been given the world.
    APlayerController* Controller = World->GetFirstPlayerController();
    ASSERT_NE(Controller, nullptr);
    // Set on the controller but read from the viewport below, so the controller has to pass the
    // mode on.
    Controller->SetInputMode(FInputModeUIOnly().SetWidgetToFocus(Pause));
    Controller->bShowMouseCursor = true;
    EXPECT_EQ(Viewport->GetInputMode(), EInputModeKind::UIOnly);
    EXPECT_EQ(Viewport->GetFocusWidget(), Pause);
    EXPECT_TRUE(Viewport->ShouldShowMouseCursor());
    // Going back to game input also has to drop the focus widget, or the viewport would keep
    // holding Pause.
    Controller->SetInputMode(FInputModeGameOnly());
    Controller->bShowMouseCursor = false;
    EXPECT_EQ(Viewport->GetFocusWidget(), nullptr);
    EXPECT_FALSE(Viewport->ShouldShowMouseCursor());
    Loop.Exit();
}

TEST(WorldTimers, OneShotInGameTimeOwnedAndOrdered)
{
    UWorld* World = UWorld::CreateWorld(EWorldType::Game);
    World->BeginPlay();
    FTimerManager& Timers = World->GetTimerManager();
    std::vector<FString> Fired;
    AActor* Owner = World->SpawnActor<AActor>(AActor::StaticClass());
    FTimerHandle Late, Early, Owned, Cleared, Chained;
    // The callbacks refer to locals of this test, so the world must not tick after the function
    // has ended. They are set up out of order, Late before Early, to show that the due time
    // decides.
    Timers.SetTimer(
        Late, [&] { Fired.push_back("late"); }, 0.5f);
    Timers.SetTimer(
        Early, [&] { Fired.push_back("early"); }, 0.3f);
    Timers.SetTimer(
        Owned, Owner, [&] { Fired.push_back("owned"); }, 0.1f);
    Timers.SetTimer(
        Cleared, [&] { Fired.push_back("cleared"); }, 0.1f);
    Timers.SetTimer(
        Chained,
        [&]
        {
            Fired.push_back("chain");
            // The handle only names the timer, so the timer runs on after this local has gone.
            FTimerHandle Next;
            World->GetTimerManager().SetTimer(
                Next, [&] { Fired.push_back("next"); }, 0.01f);
        },
        0.2f);
    // Clearing a timer also resets the caller's handle.
    Timers.ClearTimer(Cleared);
    EXPECT_FALSE(Cleared.IsValid());
    Owner->Destroy();

    World->SetPaused(true);
    // One second would be enough for every timer set so far, if time passed while paused.
    World->Tick(1.f);
    EXPECT_TRUE(Fired.empty()) << "no time passes while paused";
    World->SetPaused(false);
    // Only the chained timer, due at 0.2, is left to run by 0.25. The one it sets for 0.01 seconds
    // later does not run within the same tick.
    World->Tick(0.25f);
    EXPECT_EQ(Fired, std::vector<FString>{"chain"});
    // One long tick makes three timers due at once. They still run by due time: "next" shortly
    // after 0.25, "early" at 0.3, "late" at 0.5.
    World->Tick(1.f);
    // In the order they fell due; the owner of "owned" is gone.
    EXPECT_EQ(Fired, (std::vector<FString>{"chain", "next", "early", "late"}));
    EXPECT_FALSE(Timers.IsTimerActive(Late));
    World->Tick(1.f);
    EXPECT_EQ(Fired.size(), 4u) << "one-shot";
    World->DestroyWorld();
}

namespace
{
// Kept outside the classes because the module manager creates the modules and the shutdown order
// has to be read after they have ended.
int32 ModuleStarts = 0;
std::vector<FString> ModuleShutdowns;
class FTestModuleA : public IModuleInterface
{
public:
    void StartupModule() override { ++ModuleStarts; }
    void ShutdownModule() override { ModuleShutdowns.push_back("A"); }
};
class FTestModuleB : public IModuleInterface
{
public:
    // No StartupModule here, so ModuleStarts counts module A alone.
    void ShutdownModule() override { ModuleShutdowns.push_back("B"); }
};
} // namespace
// Makes the module known by name without starting it; the test below still finds it not loaded.
IMPLEMENT_MODULE(FTestModuleA, "FrameworkTestModuleA")
IMPLEMENT_MODULE(FTestModuleB, "FrameworkTestModuleB")

TEST(Modules, LoadedOnDemandByNameAndShutDownInReverse)
{
    FModuleManager& Manager = FModuleManager::Get();
    EXPECT_FALSE(Manager.IsModuleLoaded("FrameworkTestModuleA"));
    EXPECT_EQ(Manager.LoadModule("NoSuchModule"), nullptr);
    // Names are compared without regard to case. Loading it again returns the same object and does
    // not start it a second time.
    IModuleInterface* A = Manager.LoadModule("frameworktestmodulea");
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(Manager.LoadModule("FrameworkTestModuleA"), A);
    EXPECT_EQ(ModuleStarts, 1);
    ASSERT_NE(FModuleManager::LoadModulePtr<FTestModuleB>("FrameworkTestModuleB"), nullptr);
    // B was loaded last and ends first, so a module can still use those loaded before it while it
    // shuts down.
    Manager.ShutdownModules();
    EXPECT_EQ(ModuleShutdowns, (std::vector<FString>{"B", "A"}));
    EXPECT_FALSE(Manager.IsModuleLoaded("FrameworkTestModuleA"));
}

TEST(LevelOptions, ParseOption)
{
    struct FCase
    {
        const char* Options;
        const char* Key;
        const char* Expected;
        bool bHas;
    };
    // Options are separated by question marks, and a leading one is allowed. Keys ignore case but
    // have to match as a whole, so "game" is not found in "gamemode=X".
    const FCase Cases[] = {
        {"game=/Script/Blechballett.VQGameMode", "game", "/Script/Blechballett.VQGameMode", true},
        {"?listen?Game=X", "game", "X", true},
        {"listen", "listen", "", true},
        {"gamemode=X", "game", "", false},
        {"", "game", "", false},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(UGameplayStatics::ParseOption(Case.Options, Case.Key), Case.Expected) << Case.Options;
        // An option without a value and a missing option both parse to an empty string; only
        // HasOption tells "listen" from a missing key.
        EXPECT_EQ(UGameplayStatics::HasOption(Case.Options, Case.Key), Case.bHas) << Case.Options;
    }
}
