// Renders the pictures the menus show, from the game itself: for every map of the map table a view
// of its level from behind the car at its first spawn point (a map whose level does not exist yet
// gets a view of CrashTest from another spawn point, until it has its own), for every car of the
// vehicle table a view of it in the showroom, and loading backgrounds from CrashTest's spawn
// points. Needs a display (xvfb-run -a build/release/bin/MenuPictures [content folder]).
//
// Map and car pictures are written at half the window's size, loading backgrounds at full size, as
// 8-bit RGB PNG files under <content>/Slate.

#include "Camera/CameraActor.h"
#include "Engine/EngineLoop.h"
#include "Engine/LevelLoader.h"
#include "Engine/World.h"
#include "Game/VQTypeRegistration.h"
#include "Game/VQViewportSync.h"
#include "Misc/Parse.h"
#include "Misc/Paths.h"
#include "Rendering/RenderModule.h"
#include "Rendering/Screenshot.h"
#include "SDLInputPump.h"
#include "Tests/VQTestMode.h"
#include "UObject/UObjectGlobals.h"
#include "VQGameInstance.h"
#include "VQMenuPlayerController.h"
#include "VQUserSettings.h"

#include <cstdio>
#include <filesystem>

namespace
{
void Tick(FEngineLoop& Loop, int32 Frames)
{
    for (int32 I = 0; I < Frames; ++I)
    {
        Loop.Tick();
    }
}

// The next frame's 3D scene (no widgets) as pixels.
bool Shoot(FEngineLoop& Loop, UVQGameInstance* GameInstance, int32& OutWidth, int32& OutHeight,
           std::vector<FColor>& OutPixels)
{
    const FString File = (std::filesystem::temp_directory_path() / "vq_menu_picture.png").string();
    if (!RequestScreenshot(GameInstance, File, false))
    {
        return false;
    }
    Tick(Loop, 1);
    FString Error;
    const bool bRead = FImageWriter::ReadPng(File, OutWidth, OutHeight, OutPixels, Error);
    std::filesystem::remove(File);
    return bRead;
}

// Averages each 2 x 2 block.
std::vector<FColor> Half(const std::vector<FColor>& Pixels, int32 Width, int32 Height)
{
    std::vector<FColor> Out(static_cast<size_t>(Width / 2) * (Height / 2));
    for (int32 Y = 0; Y < Height / 2; ++Y)
    {
        for (int32 X = 0; X < Width / 2; ++X)
        {
            int32 R = 0, G = 0, B = 0;
            for (int32 K = 0; K < 4; ++K)
            {
                const FColor& P = Pixels[static_cast<size_t>(2 * Y + K / 2) * Width + 2 * X + K % 2];
                R += P.R;
                G += P.G;
                B += P.B;
            }
            Out[static_cast<size_t>(Y) * (Width / 2) + X] =
                FColor(uint8(R / 4), uint8(G / 4), uint8(B / 4), 255);
        }
    }
    return Out;
}

bool Write(const FString& Path, int32 Width, int32 Height, const std::vector<FColor>& Pixels)
{
    FString Error;
    if (!FImageWriter::WritePng(Path, Width, Height, Pixels, Error))
    {
        std::fprintf(stderr, "MenuPictures: %s: %s\n", Path.c_str(), Error.c_str());
        return false;
    }
    std::printf("MenuPictures: wrote %s (%d x %d)\n", Path.c_str(), Width, Height);
    return true;
}

bool Picture(FEngineLoop& Loop, UVQGameInstance* GameInstance, const FString& Path, bool bHalf)
{
    int32 W = 0, H = 0;
    std::vector<FColor> Pixels;
    if (!Shoot(Loop, GameInstance, W, H, Pixels))
    {
        std::fprintf(stderr, "MenuPictures: no picture for %s\n", Path.c_str());
        return false;
    }
    return bHalf ? Write(Path, W / 2, H / 2, Half(Pixels, W, H)) : Write(Path, W, H, Pixels);
}

// The car at a spawn point of a level, settled, seen by its camera.
bool OpenAt(FEngineLoop& Loop, UVQGameInstance* GameInstance, const FVQMapInfo& Map, const FString& SpawnTag)
{
    GameInstance->PendingSpawnTag = SpawnTag;
    FString Error;
    if (!Loop.Browse(Map.Path, UVQGameInstance::GameModeOptions, Error))
    {
        std::fprintf(stderr, "MenuPictures: %s: %s\n", Map.Path.c_str(), Error.c_str());
        return false;
    }
    Tick(Loop, 90);
    return true;
}
} // namespace

int main(int ArgC, char** ArgV)
{
    FCommandLine::SetFromArguments(ArgC, ArgV);
    FVQTypeRegistration::RegisterAll();
    FInputModule::Startup();
    FRenderModule::Startup();
    FVQViewportSync::Startup();
    FEngineLoop Loop;
    Loop.Init("-fixedframetime=0.02 -nomovie");
    if (!FRenderModule::GetWindow())
    {
        std::fprintf(stderr, "MenuPictures needs a display: run it under xvfb-run -a\n");
        Loop.Exit();
        return 1;
    }
    const FString Content = ArgC > 1 && ArgV[1][0] != '-' ? FString(ArgV[1]) : FPaths::ProjectContentDir();
    const FString Slate = FPaths::Combine({Content, "Slate"});
    std::filesystem::create_directories(FPaths::Combine({Slate, "Maps"}));
    std::filesystem::create_directories(FPaths::Combine({Slate, "Vehicles"}));

    UVQGameInstance* GameInstance = NewObject<UVQGameInstance>();
    Loop.SetGameInstance(GameInstance);
    FString Error;
    if (!GameInstance->StartGameInstance(UVQGameInstance::MainMenuPath, UVQGameInstance::MenuGameModeOptions,
                                         Error))
    {
        std::fprintf(stderr, "MenuPictures: %s\n", Error.c_str());
        Loop.Exit();
        return 1;
    }
    bool bOk = true;
    const FVQMapInfo* Stand = UVQGameInstance::FindMap("CrashTest");
    int32 StandIn = 0;
    for (const FVQMapInfo& Map : UVQGameInstance::GetMaps())
    {
        FString LevelFile;
        const bool bExists = FLevelLoader::FindLevelFile(Map.Path, LevelFile);
        // A map whose level is not there yet is shown by CrashTest from one of its later spawns.
        const FVQMapInfo& Shown = bExists || !Stand ? Map : *Stand;
        const FString Spawn = bExists ? (Map.Spawns.empty() ? FString() : Map.Spawns.front().Tag)
                                      : Stand->Spawns[(1 + StandIn++) % Stand->Spawns.size()].Tag;
        bOk = OpenAt(Loop, GameInstance, Shown, Spawn) &&
              Picture(Loop, GameInstance, FPaths::Combine({Slate, "Maps", Map.Id + ".png"}), true) && bOk;
    }
    if (Stand)
    {
        for (size_t I = 0; I < Stand->Spawns.size() && I < 3; ++I)
        {
            bOk = OpenAt(Loop, GameInstance, *Stand, Stand->Spawns[I].Tag) &&
                  Picture(Loop, GameInstance,
                          FPaths::Combine({Slate, "LoadingBG" + std::to_string(I + 1) + ".png"}), false) &&
                  bOk;
        }
    }
    // The showroom shows the settings' car; the player's own choice is put back afterwards.
    UVQUserSettings* Settings = UVQUserSettings::Get();
    const FString PlayersVehicle = Settings ? Settings->Vehicle : FString();
    for (const FVQVehicleInfo& Vehicle : UVQGameInstance::GetVehicles())
    {
        if (Settings)
        {
            Settings->Vehicle = Vehicle.Id;
        }
        if (!Loop.Browse(UVQGameInstance::MainMenuPath, UVQGameInstance::MenuGameModeOptions, Error))
        {
            bOk = false;
            continue;
        }
        Tick(Loop, 120);
        bOk = Picture(Loop, GameInstance, FPaths::Combine({Slate, "Vehicles", Vehicle.Id + ".png"}), true) &&
              bOk;
    }
    if (Settings)
    {
        Settings->Vehicle = PlayersVehicle;
    }
    Loop.Exit();
    return bOk ? 0 : 1;
}
