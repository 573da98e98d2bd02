#pragma once

// Levels: JSON files of ours under Content/Maps/ ("/Game/Maps/CrashTest" is
// Content/Maps/CrashTest.json). A level lists actors by class script path; each actor lists its
// components by name, class, attachment and reflected properties. Components an actor makes in its
// constructor (e.g. "StaticMeshComponent0" of a static mesh actor) are matched by name and changed;
// others are created. Property values follow their reflected types (see Content/Maps/README.md):
//
//   { "Format": "VQLevel", "Version": 1, "Name": "CrashTest",
//     "Actors": [ { "Class": "/Script/Engine.StaticMeshActor", "Name": "Ground", "Tags": ["Floor"],
//                   "Properties": { ... },
//                   "Components": [ { "Name": "StaticMeshComponent0", "Root": true,
//                                     "Properties": { "StaticMesh": "/Game/Maps/CrashTest/Ground",
//                                                     "RelativeLocation": [0, 0, 0] } } ] } ] }
//
// A bad file gives a clear error and no world; a bad value inside an actor gives an error naming the
// actor and property, and the level is not loaded.

#include "CoreMinimal.h"
#include "Engine/EngineTypes.h"

#include <functional>

class UWorld;

struct FLevelLoader
{
    // Resolves "/Game/Maps/CrashTest" (letter case ignored) to its file. False when none exists.
    static bool FindLevelFile(FStringView LevelPath, FString& OutFilePath);

    // Makes a world of the given type from a level path or a file path; null with OutError set.
    static UWorld* LoadLevel(FStringView LevelPathOrFile, EWorldType::Type WorldType, FString& OutError);
    // Makes a world from level text; SourceName names the text in errors.
    static UWorld* LoadLevelFromString(FStringView JsonText, FStringView SourceName,
                                       EWorldType::Type WorldType, FString& OutError);
    // Adds the actors of level text to an existing world. On failure the actors added so far are
    // destroyed again.
    static bool AddLevelToWorld(UWorld* World, FStringView JsonText, FStringView SourceName,
                                FString& OutError);

    // Asked every few actors while a level loads: true stops the load (it fails with "loading was
    // stopped"), so that closing the window or ending the process is honoured during a long load.
    // The window's input pump sets it; an empty check never stops.
    static void SetStopCheck(std::function<bool()> Check);
};
