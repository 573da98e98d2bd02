#pragma once

// The loading-screen module "BlechballettLoadingScreen", obtained through the module manager (loaded
// on demand). Before each level load the game instance hands it the texts of the map and car being
// loaded and asks for an in-game loading screen; the movie player shows it while the level loads
// (at least for the minimum time). It also makes loading widgets for callers that show them
// themselves, and keeps the fonts the widget paints with.
//
// Everything here runs on the game thread: the movie player draws the screen there, at the level
// loader's checkpoints, so the texts and the font cache are never shared between threads.

#include "CoreMinimal.h"
#include "Fonts/SlateFontInfo.h"
#include "Internationalization/Text.h"
#include "Modules/ModuleInterface.h"
#include "Templates/SharedPointer.h"

class SWidget;

class IVQLoadingScreenModule : public IModuleInterface
{
public:
    static constexpr const char* ModuleName = "BlechballettLoadingScreen";

    // For the coming level load: with bPlayUntilStopped false the screen ends when loading completes,
    // but not before PlayTime seconds.
    virtual void StartInGameLoadingScreen(bool bPlayUntilStopped, float PlayTime) = 0;
    virtual void StopInGameLoadingScreen() = 0;
    // Map name, map description, car name, car description of the next loading screen.
    virtual void SetLoadingInfo(const FText& MapName, const FText& MapDescription, const FText& VehicleName,
                                const FText& VehicleDescription) = 0;
    // A new level-load screen with the current texts.
    virtual TSharedRef<SWidget> CreateLoadingWidget() = 0;
};

// The texts of the next loading screen.
struct FVQLoadingInfo
{
    FText MapName;
    FText MapDescription;
    FText VehicleName;
    FText VehicleDescription;
};
FVQLoadingInfo& GetLoadingInfo();

// A font of Content/Slate/Fonts, looked for once per file name (any letter case); a missing file
// gives the engine's default font with the typeface at the size rounded half up.
FSlateFontInfo GetLoadingFont(FStringView FileName, float Size, FName TypefaceName, int32 LetterSpacing);

class FVQLoadingScreenModule : public IVQLoadingScreenModule
{
public:
    void StartupModule() override;
    void StartInGameLoadingScreen(bool bPlayUntilStopped, float PlayTime) override;
    void StopInGameLoadingScreen() override;
    void SetLoadingInfo(const FText& MapName, const FText& MapDescription, const FText& VehicleName,
                        const FText& VehicleDescription) override;
    TSharedRef<SWidget> CreateLoadingWidget() override;

    bool IsGameModule() const { return true; }
    bool SupportsDynamicReloading() const { return true; }
    bool SupportsAutomaticShutdown() const { return true; }
};
