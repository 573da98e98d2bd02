#pragma once

// The game mode of every game level (single player and client sessions): the session's classes
// (player controller AVQPlayerController, HUD AVQHUD, no default pawn), the player's car at the
// chosen spawn point, and, when play starts, the test runner in test mode and one traffic manager
// when the level has drivable roads. SpawnVehicle and TraceGround are the one way cars are spawned for
// players and the one downward ground trace; the test runner, the multiplayer client and the car's
// recovery use them too.

#include "CoreMinimal.h"
#include "GameFramework/GameModeBase.h"

class AController;
class AVQVehicle;
class UObject;
class UWorld;

UCLASS(config = Game)
class AVQGameMode : public AGameModeBase
{
    DECLARE_CLASS(AVQGameMode, AGameModeBase)

public:
    // Spawn choice, cm.
    static constexpr double RowOffset = 450.0;
    static constexpr double StartHeight = -80.0;
    static constexpr double TraceUp = 250.0;
    static constexpr double TraceDown = 600.0;
    static constexpr double MinGroundNormalZ = 0.6;
    static constexpr double GroundClearance = 3.0;
    static constexpr double NoStartHeight = 50.0;

    AVQGameMode();

    void StartPlay() override;
    void RestartPlayer(AController* NewPlayer) override;

    // The start for that player index: the tagged starts (the pending spawn tag, else the current map's
    // first spawn), else all starts, sorted by name; rows beyond the starts are offset to the right;
    // dropped onto the ground when the trace finds it.
    static FTransform ChooseSpawnTransform(const UObject* WorldContextObject, int32 PlayerIndex);
    // Spawns a car of that vehicle id (painted from the settings) at the transform, possessed by the
    // controller when one is given. Null when it cannot be spawned. The id may come from another
    // player: one that is not in the vehicle table (a path, a typing error) spawns the table's first
    // car, with a warning, so no file outside the vehicles is ever opened for it.
    static AVQVehicle* SpawnVehicle(const UObject* WorldContextObject, AController* Controller,
                                    FStringView VehicleId, const FTransform& Transform,
                                    bool bMustBePlayable = false);
    // The player's car: as SpawnVehicle, but a car whose definition or body mesh does not load
    // does not start a session with nothing to see: the game returns to the main menu with a
    // message naming the car (the log names the file). Null then, or a car that does so once its
    // begin-play comes (a world not yet begun).
    static AVQVehicle* SpawnPlayerVehicle(const UObject* WorldContextObject, AController* Controller,
                                          FStringView VehicleId, const FTransform& Transform);
    // Back to the main menu with the message about the car, which is left unpossessed.
    static void ReturnToMenuForUnplayableCar(AVQVehicle* Car);

    // Cars the traffic manager keeps around the player for a density (clamped to 0..3).
    static int32 TrafficTargetCars(int32 Density);
    // The traffic density for this start: 0 in test mode unless the test list names traffic, else the
    // setting (2 without settings).
    static int32 ChooseTrafficDensity(bool bTestMode, FStringView TestList);
};

// Drops the transform's location onto world-static ground found from 250 cm above to 600 cm below
// it, HeightOffset above the hit, when the ground's normal Z is at least 0.6. False (transform
// unchanged) otherwise or without a world.
bool TraceGround(const UWorld* World, FTransform& InOutTransform, double HeightOffset);
