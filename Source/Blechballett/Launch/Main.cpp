// Blechballett's entry point. Until the menus and the game framework exist, this stands in for the
// game's start: it loads the CrashTest level, puts a car at its start, shows it through its chase
// camera in the game window (headless with -nullrhi or where no display opens), lets it settle for a
// second and then drives it at full throttle, printing once per simulated second where the car is,
// how fast it goes and what the physics step costs.
//
// Platform switches (see Engine/EngineLoop.h): -fixedframetime=<seconds> for a reproducible run as
// fast as the machine goes; without it the frames follow the clock at up to 60 per second.
// Game keys: VQCar=<vehicle id> (default Vortice).

#include "Camera/CameraComponent.h"
#include "CoreTypes.h"
#include "Engine/EngineLoop.h"
#include "Engine/World.h"
#include "Game/VQTypeRegistration.h"
#include "GameFramework/PlayerStart.h"
#include "Misc/Parse.h"
#include "Physics/VQSoftBody.h"
#include "SDLInputPump.h"
#include "VQPhysicsSubsystem.h"
#include "VQVehicle.h"

#include <cmath>
#include <cstdio>

namespace
{
constexpr const char* LevelPath = "/Game/Maps/CrashTest";
constexpr int32 SimulatedSeconds = 5;
// The car rests this long before it drives off, s.
constexpr double SettleSeconds = 1.0;

FTransform FindStart(UWorld* World)
{
    for (TActorIterator<APlayerStart> It(World); It; ++It)
    {
        if (It->PlayerStartTag == FName("Start"))
        {
            return It->GetActorTransform();
        }
    }
    return FTransform::Identity;
}
} // namespace

int main(int ArgC, char** ArgV)
{
    FCommandLine::SetFromArguments(ArgC, ArgV);
    FVQTypeRegistration::RegisterAll();
    const FString& CommandLine = FCommandLine::Get();
    std::printf("Blechballett %s (stand-in start: one car on the CrashTest ground)\n",
                VQ_PROJECT_VERSION);

    FInputModule::Startup();
    FEngineLoop Loop;
    Loop.Init(CommandLine);
    if (Loop.GetFixedFrameSeconds() <= 0.f)
    {
        Loop.MaxFrameRate = 60.f;
    }
    FString Error;
    UWorld* World = Loop.LoadMap(LevelPath, Error);
    if (!World)
    {
        std::fprintf(stderr, "Cannot load %s: %s\n", LevelPath, Error.c_str());
        return 1;
    }
    UVQPhysicsSubsystem* Physics = World->GetSubsystem<UVQPhysicsSubsystem>();

    FString CarName = "Vortice";
    FParse::Value(CommandLine, "VQCar=", CarName);
    const FTransform Start = FindStart(World);
    AVQVehicle* Car = World->SpawnActorDeferred<AVQVehicle>(AVQVehicle::StaticClass(), Start);
    if (Car)
    {
        Car->VehicleName = CarName;
        World->FinishSpawningActor(Car);
    }
    if (!Physics || !Car || !Car->SoftBody)
    {
        std::fprintf(stderr, "The car \"%s\" could not be built (see the log above).\n", CarName.c_str());
        Loop.Exit();
        return 1;
    }
    // The window shows the world through the car's own camera.
    UCameraComponent::SetViewCamera(Car->Camera);
    std::printf("%s at the start of %s; %d nodes, %d beams, sub-steps at %.0f Hz\n", CarName.c_str(),
                World->GetMapName().c_str(), Car->SoftBody->NumNodes(), Car->SoftBody->NumBeams(),
                Physics->SubstepRate);

    int32 Printed = 0;
    int32 Frames = 0;
    int64 Substeps = 0;
    double PhysicsMs = 0.0;
    while (Printed < SimulatedSeconds && !Loop.IsExitRequested())
    {
        FVQSoftBody& Body = *Car->SoftBody;
        Body.Input.Throttle = World->GetTimeSeconds() >= SettleSeconds ? 1.f : 0.f;
        Loop.Tick();
        ++Frames;
        Substeps += Physics->StepsThisFrame;
        PhysicsMs += Physics->TotalMs;
        if (World->GetTimeSeconds() + 1.e-6 >= Printed + 1)
        {
            ++Printed;
            const FVector Location = Body.Origin + FVector(Body.GetCenterOfMass());
            std::printf("t=%d s  position (%8.2f, %7.2f, %5.2f) m  speed %6.1f km/h  gear %2d  "
                        "%5.1f sub-steps/frame  physics %6.3f ms/frame\n",
                        Printed, Location.X, Location.Y, Location.Z, Body.GetVelocity().Size() * 3.6f,
                        Body.Gear, double(Substeps) / Frames, PhysicsMs / Frames);
            Frames = 0;
            Substeps = 0;
            PhysicsMs = 0.0;
        }
    }
    Loop.Exit();
    return 0;
}
