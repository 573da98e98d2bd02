#pragma once

// The test harness's services that the game framework uses: the test-mode switch, the drive-input
// switch of the simulated wheel test, screenshots into the saved "VQTests" folder and the menu
// walk-through's flow log.

#include "CoreMinimal.h"

class UObject;

// The command line holds the key "VQTest=" (with any value).
bool IsTestMode();

// The wheel-test pass-through flag: false except while the harness's simulated wheel-input test runs;
// while it is false in test mode the in-game player controller sends no drive input.
extern bool GVQWheelTestPassThrough;
// The game's reading of that flag.
inline bool TestDriveInputEnabled()
{
    return GVQWheelTestPassThrough;
}

// The saved folder's "VQTests/", where results, shots and the flow log go.
FString GetTestOutputDir();

// Asks the game viewport of the context's game instance for a screenshot to FilePath, with the user
// interface when bShowUI; only when the viewport exists, is at least 64 x 64 pixels and usable.
// Returns whether it was requested.
bool RequestScreenshot(const UObject* WorldContextObject, FStringView FilePath, bool bShowUI);
// "VQTests/<Name>.png", with the user interface.
bool TakeMenuShot(const UObject* WorldContextObject, FStringView Name);
// "VQTests/<FileName>" (a name that already ends in ".png"), with the user interface: the walk-through's
// in-game shots.
bool TakeFlowShot(const UObject* WorldContextObject, FStringView FileName);
// The same shot as the game's own code asks for it (the network test's picture).
inline bool TakeGameShot(const UObject* WorldContextObject, FStringView FileName)
{
    return TakeFlowShot(WorldContextObject, FileName);
}

// Appends the line and a line feed to "VQTests/flow.txt" (UTF-8, no byte-order mark).
void AppendFlowLog(FStringView Line);
