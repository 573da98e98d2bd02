#pragma once

// The loading-screen module "BlechballettLoadingScreen", obtained through the module manager (loaded
// on demand). The game instance hands it the texts of the level being loaded before each load; it
// keeps them for the next loading screen, and the request that the coming load shows one.
//
// The loading-screen widget itself (title, description, car, tips, progress) comes with the menu
// work; until then a request is recorded and the level loads without a screen.

#include "CoreMinimal.h"
#include "Internationalization/Text.h"
#include "Modules/ModuleInterface.h"

class IVQLoadingScreenModule : public IModuleInterface
{
public:
    static constexpr const char* ModuleName = "BlechballettLoadingScreen";

    // Map title, map description, car name, car description.
    virtual void SetLoadingInfo(const FText& MapTitle, const FText& MapDescription, const FText& CarName,
                                const FText& CarDescription) = 0;
    // For the coming level load: with bPlayUntilStopped false the screen ends when loading completes,
    // but not before MinimumDisplaySeconds.
    virtual void StartInGameLoadingScreen(bool bPlayUntilStopped, float MinimumDisplaySeconds) = 0;
};

// The stored texts and the last request, as the module keeps them.
class FVQLoadingScreenModule : public IVQLoadingScreenModule
{
public:
    void SetLoadingInfo(const FText& InMapTitle, const FText& InMapDescription, const FText& InCarName,
                        const FText& InCarDescription) override;
    void StartInGameLoadingScreen(bool bInPlayUntilStopped, float InMinimumDisplaySeconds) override;

    FText MapTitle;
    FText MapDescription;
    FText CarName;
    FText CarDescription;
    // Requests made since the module started.
    int32 ScreenRequests = 0;
    bool bPlayUntilStopped = false;
    float MinimumDisplaySeconds = 0.f;
};
