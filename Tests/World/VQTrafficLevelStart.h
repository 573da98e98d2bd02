#pragma once

// A level with roads run headless through the game framework with the in-game game mode, and the
// traffic manager that mode starts on it.

#include "VQTrafficManager.h"

#include "Engine/EngineLoop.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "Physics/PhysicsModule.h"

#include <gtest/gtest.h>

// Fails the calling set-up at the first step that does not work.
inline void StartTrafficLevel(FEngineLoop& Loop, const char* Map, UWorld*& OutWorld,
                              AVQTrafficManager*& OutManager)
{
    FPhysicsModule::Startup();
    Loop.Init("-nullrhi -fixedframetime=0.0166667");
    Loop.SetGameInstance(NewObject<UGameInstance>());
    FString Error;
    ASSERT_TRUE(Loop.Browse(Map, "game=/Script/Blechballett.VQGameMode", Error)) << Error;
    OutWorld = Loop.GetGameWorld();
    ASSERT_NE(OutWorld, nullptr);
    for (TActorIterator<AVQTrafficManager> It(OutWorld); It; ++It)
    {
        OutManager = *It;
    }
    ASSERT_NE(OutManager, nullptr) << "the game mode starts traffic on a level with roads";
}
