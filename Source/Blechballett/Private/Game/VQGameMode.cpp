// The in-game game mode: the player's car at the chosen start, the test runner and the traffic.

#include "VQGameMode.h"

#include "Engine/World.h"
#include "GameFramework/PlayerStart.h"
#include "Logging/LogMacros.h"
#include "Misc/Parse.h"
#include "Misc/StringUtil.h"
#include "Tests/VQTestMode.h"
#include "VQGameInstance.h"
#include "VQHUD.h"
#include "VQNetSubsystem.h"
#include "VQPlayerController.h"
#include "VQRoadNetwork.h"
#include "VQTestRunner.h"
#include "VQTrafficManager.h"
#include "VQUserSettings.h"
#include "VQVehicle.h"

#include <algorithm>

// Decides what a game session contains once its world starts: the test runner, the traffic and the
// local player's car. StartPlay handles the first two, and RestartPlayer handles the car by
// passing the transform from ChooseSpawnTransform to SpawnPlayerVehicle. Cars and traffic are
// spawned deferred, so their fields are filled in before spawning finishes. Test mode changes both
// paths: RestartPlayer spawns no car, and traffic appears only if the test list mentions it. The
// spawn functions take their world from a context object and keep no state here.
DEFINE_LOG_CATEGORY_STATIC(LogVQGameMode, Log);

IMPLEMENT_CLASS(AVQGameMode, "Blechballett") {}

namespace
{
// Indexed by the traffic density setting, 0 to 3. The clamp in TrafficTargetCars has to match the
// length of this table.
constexpr int32 TrafficCarsByDensity[4] = {0, 4, 8, 14};
// Without a settings object.
constexpr int32 DefaultTrafficDensity = 2;

// The engine's value parser that reads a value whole, commas included.
FString ReadTestList()
{
    FString Value;
    FParse::Value(FCommandLine::Get(), "VQTest=", Value);
    return Value;
}

// One road of a class other than Track is enough. An empty network gives false, so StartPlay then
// spawns no traffic manager.
bool HasDrivableRoad(const AVQRoadNetwork& Network)
{
    return std::any_of(Network.Roads.begin(), Network.Roads.end(),
                       [](const FVQRoad& Road) { return Road.Class != EVQRoadClass::Track; });
}
} // namespace

AVQGameMode::AVQGameMode()
{
    PlayerControllerClass = AVQPlayerController::StaticClass();
    HUDClass = AVQHUD::StaticClass();
    // With no default pawn class, the player's car comes from RestartPlayer, which picks the
    // vehicle and the start itself.
    DefaultPawnClass = nullptr;
}

// Densities outside the table are clamped to its ends: 7 becomes 3 and gives 14 cars, -1 becomes 0
// and gives none.
int32 AVQGameMode::TrafficTargetCars(int32 Density)
{
    return TrafficCarsByDensity[std::clamp(Density, 0, 3)];
}

// Test runs get no traffic unless the list contains "traffic" in any letter case. It is a
// substring search, so a longer test name containing that word also turns traffic on, at the
// density from the settings.
int32 AVQGameMode::ChooseTrafficDensity(bool bTestMode, FStringView TestList)
{
    if (bTestMode && FStringUtil::ToLower(TestList).find("traffic") == FString::npos)
    {
        return 0;
    }
    const UVQUserSettings* Settings = UVQUserSettings::Get();
    return Settings ? Settings->TrafficDensity : DefaultTrafficDensity;
}

void AVQGameMode::StartPlay()
{
    Super::StartPlay();
    UWorld* World = GetWorld();
    if (!World)
    {
        return;
    }
    const bool bTestMode = IsTestMode();
    if (bTestMode)
    {
        World->SpawnActor<AVQTestRunner>(AVQTestRunner::StaticClass());
    }
    const auto* GameInstance = World->GetGameInstance<UVQGameInstance>();
    // A client of a session spawns no traffic manager of its own. HostLocalServer sets this mode
    // too, so the player who hosts counts as a client here.
    const bool bClient = GameInstance && GameInstance->SessionMode == EVQSessionMode::Client;
    const int32 Density = ChooseTrafficDensity(bTestMode, ReadTestList());
    if (bClient || Density <= 0)
    {
        return;
    }
    const AVQRoadNetwork* Roads = AVQRoadNetwork::Get(World);
    if (!Roads || !HasDrivableRoad(*Roads))
    {
        return;
    }
    AVQTrafficManager* Traffic =
        World->SpawnActorDeferred<AVQTrafficManager>(AVQTrafficManager::StaticClass(), FTransform::Identity);
    if (Traffic)
    {
        // The target has to be set between the deferred spawn and FinishSpawningActor, so that the
        // manager already has it when its spawning completes.
        Traffic->TargetCars = TrafficTargetCars(Density);
        World->FinishSpawningActor(Traffic, FTransform::Identity);
    }
}

void AVQGameMode::RestartPlayer(AController* NewPlayer)
{
    // In test mode the test runner spawns and places its own car.
    if (!NewPlayer || IsTestMode())
    {
        return;
    }
    // Outside a session the index stays 0, which selects the first start. In a session the player
    // id spreads the players over the starts.
    int32 PlayerIndex = 0;
    const UVQNetSubsystem* Net = GetNetSubsystem(GetWorld() ? GetWorld()->GetGameInstance() : nullptr);
    if (Net && Net->IsInSession())
    {
        PlayerIndex = Net->LocalPlayerId;
    }
    const FTransform Transform = ChooseSpawnTransform(this, PlayerIndex);
    SpawnPlayerVehicle(this, NewPlayer, UVQGameInstance::GetSelectedVehicleId(), Transform);
}

// Picks a start in three steps: find the wanted tag, collect the matching starts, then let the
// player index choose among them. The tag is the pending one from the game instance or, if that is
// empty, the first spawn listed for the current map.
FTransform AVQGameMode::ChooseSpawnTransform(const UObject* WorldContextObject, int32 PlayerIndex)
{
    UWorld* World = WorldContextObject ? WorldContextObject->GetWorld() : nullptr;
    FString Tag;
    if (const auto* GameInstance = World ? World->GetGameInstance<UVQGameInstance>() : nullptr)
    {
        Tag = GameInstance->PendingSpawnTag;
        if (Tag.empty())
        {
            const FVQMapInfo* Map = UVQGameInstance::FindMap(GameInstance->CurrentMapId);
            if (Map && !Map->Spawns.empty())
            {
                Tag = Map->Spawns.front().Tag;
            }
        }
    }
    std::vector<APlayerStart*> All;
    std::vector<APlayerStart*> Tagged;
    for (TActorIterator<APlayerStart> It(World); It; ++It)
    {
        if (It->IsActorBeingDestroyed())
        {
            continue;
        }
        All.push_back(*It);
        if (!Tag.empty() && It->PlayerStartTag == FName(Tag))
        {
            Tagged.push_back(*It);
        }
    }
    // A tag that matches no start falls back to all starts instead of failing.
    std::vector<APlayerStart*>& Candidates = Tagged.empty() ? All : Tagged;
    // Sorting by name ties each index to a fixed start, whatever order the actor iterator delivers
    // them in.
    std::stable_sort(Candidates.begin(), Candidates.end(),
                     [](const APlayerStart* A, const APlayerStart* B)
                     { return FStringUtil::CompareIgnoreCase(A->GetName(), B->GetName()) < 0; });
    if (Candidates.empty())
    {
        return FTransform(FQuat::Identity, FVector(0.0, 0.0, NoStartHeight), FVector(1.0));
    }
    // A negative index (no player id yet) counts from the first start.
    const int32 Count = static_cast<int32>(Candidates.size());
    const int32 Index = std::max(PlayerIndex, 0);
    const APlayerStart* Start = Candidates[static_cast<size_t>(Index % Count)];
    // Players beyond the number of starts go into further rows, shifted along the start's own
    // right axis. With 4 starts, index 5 gives start 1 and row 1, so that car stands one RowOffset
    // beside the car of index 1. With a single tagged start, every player after the first is
    // shifted.
    const int32 Row = Index / Count;
    const USceneComponent* Root = Start->GetRootComponent();
    const FTransform StartTransform = Root ? Root->GetComponentTransform() : FTransform::Identity;
    const FQuat Rotation = StartTransform.GetRotation();
    const FVector Right = Rotation.RotateVector(FVector(0.0, 1.0, 0.0));
    FVector Location = StartTransform.GetLocation() + Right * (RowOffset * Row);
    // This lift is the fallback height. If TraceGround finds no suitable ground it leaves the
    // transform alone, and the car starts StartHeight above the player start.
    Location.Z += StartHeight;
    FTransform Result(Rotation, Location, FVector(1.0));
    TraceGround(World, Result, GroundClearance);
    return Result;
}

// Returns null only without a world or when the actor cannot be created. An unknown vehicle id is
// replaced by the first table entry and logged. The controller may be null, and the car then stays
// without a driver.
AVQVehicle* AVQGameMode::SpawnVehicle(const UObject* WorldContextObject, AController* Controller,
                                      FStringView VehicleId, const FTransform& Transform,
                                      bool bMustBePlayable)
{
    UWorld* World = WorldContextObject ? WorldContextObject->GetWorld() : nullptr;
    if (!World)
    {
        return nullptr;
    }
    // Cars always spawn: there is no collision handling at spawn time that could refuse them.
    AVQVehicle* Car = World->SpawnActorDeferred<AVQVehicle>(AVQVehicle::StaticClass(), Transform);
    if (!Car)
    {
        return nullptr;
    }
    Car->VehicleName = UVQGameInstance::ValidateVehicleId(VehicleId);
    if (!FStringUtil::EqualsIgnoreCase(Car->VehicleName, VehicleId))
    {
        UE_LOG(LogVQGameMode, Warning, "There is no vehicle \"{}\"; the {} drives instead",
               FString(VehicleId), Car->VehicleName);
    }
    // Name, playable flag and paint have to be in place before FinishSpawningActor, because
    // begin-play can run inside that call and judges the car by them.
    Car->bMustBePlayable = bMustBePlayable;
    if (const UVQUserSettings* Settings = UVQUserSettings::Get())
    {
        Car->PaintColor = Settings->PaintColor;
    }
    World->FinishSpawningActor(Car, Transform);
    if (Controller)
    {
        Controller->Possess(Car);
    }
    return Car;
}

AVQVehicle* AVQGameMode::SpawnPlayerVehicle(const UObject* WorldContextObject, AController* Controller,
                                            FStringView VehicleId, const FTransform& Transform)
{
    AVQVehicle* Car = SpawnVehicle(WorldContextObject, Controller, VehicleId, Transform, true);
    // A car that has not begun play yet is returned unchecked, since its body and visuals cannot
    // be judged before that. After begin-play both are required, and callers get null instead of a
    // car that is about to vanish.
    if (Car && Car->HasActorBegunPlay() && !(Car->SoftBody && Car->bVisualsReady))
    {
        // Its begin-play sent the game back to the menu already.
        Car->Destroy();
        return nullptr;
    }
    return Car;
}

// The soft body tells the two failures apart: if it exists, the definition was built and only the
// mesh is missing. The controller is released first, so it no longer holds the car when the menu
// takes over.
void AVQGameMode::ReturnToMenuForUnplayableCar(AVQVehicle* Car)
{
    UE_LOG(LogVQGameMode, Warning, "The car \"{}\" has {}; back to the main menu", Car->VehicleName,
           Car->SoftBody ? "no body mesh to draw" : "no definition that builds");
    if (AController* Controller = Car->GetController())
    {
        Controller->UnPossess();
    }
    UWorld* World = Car->GetWorld();
    if (auto* GameInstance = Cast<UVQGameInstance>(World ? World->GetGameInstance() : nullptr))
    {
        GameInstance->ReturnToMainMenu(FText::Format(
            NSLOCTEXT("VQGameMode", "CarLoadFailed", "Das Auto „{0}“ konnte nicht geladen werden."),
            FText::FromString(Car->VehicleName)));
    }
}

// Moves only the height, keeping X, Y, rotation and scale. The line runs from TraceUp above the
// location to TraceDown below it and considers world-static objects only. On false the transform
// is unchanged.
bool TraceGround(const UWorld* World, FTransform& InOutTransform, double HeightOffset)
{
    if (!World)
    {
        return false;
    }
    const FVector Location = InOutTransform.GetLocation();
    FHitResult Hit;
    const bool bHit = World->LineTraceSingleByObjectType(
        Hit, Location + FVector(0.0, 0.0, AVQGameMode::TraceUp),
        Location - FVector(0.0, 0.0, AVQGameMode::TraceDown), FCollisionObjectQueryParams(ECC_WorldStatic));
    // The normal's Z is 1 on level ground and 0 on a vertical wall, so this limit refuses surfaces
    // too steep to stand a car on.
    if (!bHit || Hit.ImpactNormal.Z < AVQGameMode::MinGroundNormalZ)
    {
        return false;
    }
    InOutTransform.SetLocation(FVector(Location.X, Location.Y, Hit.ImpactPoint.Z + HeightOffset));
    return true;
}
