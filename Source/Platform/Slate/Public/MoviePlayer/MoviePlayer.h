#pragma once

// The movie player: what shows a loading screen while a level loads. The game sets up the screen
// (a widget and how long it stays at least) before the load; the engine loop's level load then
// shows it: the widget is ticked and painted on the game thread at every loading checkpoint, and
// after the load the screen stays, still drawn, until its minimum time has passed (unless it waits
// for a manual stop). There are no movies here, only the widget. Without a window the player is not
// enabled and a load shows nothing and waits for nothing.

#include "CoreMinimal.h"
#include "Templates/SharedPointer.h"

#include <vector>

class SWidget;

enum EMoviePlaybackType : uint8
{
    MT_Normal,
    MT_Looped,
    MT_LoadingLoop,
};

struct FLoadingScreenAttributes
{
    TSharedPtr<SWidget> WidgetLoadingScreen;
    std::vector<FString> MoviePaths;
    float MinimumLoadingScreenDisplayTime = -1.f;
    bool bAutoCompleteWhenLoadingCompletes = true;
    bool bMoviesAreSkippable = true;
    bool bWaitForManualStop = false;
    bool bAllowInEarlyStartup = false;
    bool bAllowEngineTick = false;
    EMoviePlaybackType PlaybackType = MT_Normal;
};

class IGameMoviePlayer
{
public:
    virtual ~IGameMoviePlayer() = default;
    // Whether a loading screen can be shown (a game window exists and "-nomovie" was not given).
    virtual bool IsMovieEnabled() const = 0;
    // The screen for the next level load (a later call replaces an earlier one not yet shown).
    virtual void SetupLoadingScreen(const FLoadingScreenAttributes& Attributes) = 0;
    virtual const FLoadingScreenAttributes& GetLoadingScreenAttributes() const = 0;
    // Ends the screen that is shown (the level load that waits for a manual stop goes on).
    virtual void StopMovie() = 0;
    virtual bool IsMovieCurrentlyPlaying() const = 0;
    // Draws one frame of the screen now (the loading checkpoints call this).
    virtual void PumpLoadingScreen() = 0;
    // Frames drawn since the program started (tests).
    virtual int32 GetFramesDrawn() const = 0;
};

IGameMoviePlayer* GetMoviePlayer();
