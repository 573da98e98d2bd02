#pragma once

// The engine's user settings: one object per process, of the class the project names
// ([/Script/Engine.Engine] GameUserSettingsClassName in DefaultEngine.ini, this class when it names
// none or an unknown one), created and loaded when the engine starts and saved once more when it
// exits. Its config properties live in the "GameUserSettings" config file (Misc/ConfigCacheIni.h).
//
// It holds the engine's video settings (resolution, window mode, vertical sync, frame-rate limit)
// and the scalability levels. Applying them hands the video settings to the window through a
// settable IVideoSettingsTarget; without a window (-nullrhi, tests) they are kept as data only.
//
// A new resolution or window mode is unconfirmed until ConfirmVideoMode: the settings file always
// keeps the last confirmed resolution and window mode, whoever saves, so that a mode the player
// cannot see (and so cannot confirm) never comes back at the next start. RevertVideoMode chooses
// the confirmed mode again.

#include "CoreMinimal.h"
#include "Math/IntPoint.h"
#include "Scalability.h"
#include "UObject/Object.h"
#include "UObject/UnrealType.h"

#include <vector>

namespace EWindowMode
{
enum Type : uint8
{
    Fullscreen,
    WindowedFullscreen,
    Windowed,
    NumWindowModes
};
}
DECLARE_ENUM(EWindowMode::Type)

// What a window needs to take on the video settings.
struct FVideoSettings
{
    FIntPoint Resolution{1920, 1080};
    EWindowMode::Type WindowMode = EWindowMode::WindowedFullscreen;
    bool bVSync = false;
    // Frames per second; 0 for no limit.
    float FrameRateLimit = 0.f;

    bool operator==(const FVideoSettings& Other) const = default;
};

// Implemented by the renderer's window. Game thread only.
class IVideoSettingsTarget
{
public:
    virtual ~IVideoSettingsTarget() = default;

    // The size of the display the window is on; the default resolution.
    virtual FIntPoint GetDesktopResolution() const = 0;
    // Resizes the window or switches its mode, sets the swap interval and the frame pacing.
    virtual void ApplyVideoSettings(const FVideoSettings& Settings) = 0;
    // The sizes the display offers for fullscreen; false when it cannot tell.
    virtual bool GetSupportedFullscreenResolutions(std::vector<FIntPoint>& OutResolutions) const
    {
        return false;
    }
    // The resolution and window mode the window has now; false without a window.
    virtual bool GetCurrentVideoMode(FIntPoint& OutResolution, EWindowMode::Type& OutMode) const
    {
        return false;
    }
    // A GPU performance index (100 typical), or a negative value when the GPU cannot be measured.
    virtual float RunGPUBenchmark(float WorkScale) { return -1.f; }
};

UCLASS(config = GameUserSettings)
class UGameUserSettings : public UObject
{
    DECLARE_CLASS(UGameUserSettings, UObject)

public:
    // Used when no window says otherwise.
    static constexpr FIntPoint FallbackResolution{1920, 1080};
    // Resolutions smaller than this are not applied (a hand-edited 0x0 must not hide the window).
    static constexpr int32 MinResolutionSize = 320;

    UGameUserSettings();

    // The engine's settings object; null before the engine started it (or after a test let it go).
    static UGameUserSettings* GetGameUserSettings();

    // The engine's start-up and shut-down (the framework's engine-loop hook calls these): makes and
    // loads the settings object of the configured class once per process; saves it.
    static UGameUserSettings* CreateEngineSettings();
    static void SaveEngineSettings();
    // Tests: makes the given object the engine's settings object (null: none).
    static void SetGameUserSettingsForTesting(UGameUserSettings* Settings);

    // The window the video settings go to; null (the default) keeps them as data.
    static void SetVideoSettingsTarget(IVideoSettingsTarget* Target);
    static IVideoSettingsTarget* GetVideoSettingsTarget();

    // Applies the video settings to the window and the scalability levels, then saves. With
    // bCheckForCommandLineOverrides, "-ResX=", "-ResY=", "-windowed" and "-fullscreen" on the
    // command line win for this run (they are not saved).
    virtual void ApplySettings(bool bCheckForCommandLineOverrides);
    // Only the video settings to the window (the same overrides); no save.
    void ApplyResolutionSettings(bool bCheckForCommandLineOverrides);
    // The chosen resolution and window mode become the confirmed ones (what the file keeps).
    void ConfirmVideoMode();
    // The confirmed resolution and window mode are chosen again (applied by the next apply).
    void RevertVideoMode();
    FIntPoint GetLastConfirmedScreenResolution() const { return LastConfirmedResolution; }
    EWindowMode::Type GetLastConfirmedFullscreenMode() const { return LastConfirmedFullscreenMode; }
    // Whether the chosen resolution / window mode differs from what the window has now; false
    // without a window.
    bool IsScreenResolutionDirty() const;
    bool IsFullscreenModeDirty() const;
    // The display's fullscreen sizes (empty without a window that can tell).
    static bool GetSupportedFullscreenResolutions(std::vector<FIntPoint>& OutResolutions);
    // The desktop's size; (0, 0) without a window.
    FIntPoint GetDesktopResolution() const;
    // Loads the config properties from the config files (again when bForceReload); a file whose
    // version is not this one's is ignored and the defaults stay.
    virtual void LoadSettings(bool bForceReload = false);
    // Writes every config property to the user's config file (atomically).
    virtual void SaveSettings();
    // The engine's defaults for the video settings and the scalability levels.
    virtual void SetToDefaults();
    // Corrects what cannot be used (too small a resolution, an unknown window mode) in place.
    virtual void ValidateSettings();

    FIntPoint GetScreenResolution() const { return {ResolutionSizeX, ResolutionSizeY}; }
    void SetScreenResolution(FIntPoint Resolution);
    EWindowMode::Type GetFullscreenMode() const;
    void SetFullscreenMode(EWindowMode::Type Mode) { FullscreenMode = int32(Mode); }
    bool IsVSyncEnabled() const { return bUseVSync; }
    void SetVSyncEnabled(bool bEnable) { bUseVSync = bEnable; }
    float GetFrameRateLimit() const { return FrameRateLimit; }
    void SetFrameRateLimit(float Limit) { FrameRateLimit = Limit; }
    // The desktop resolution when a window can tell it, else FallbackResolution.
    static FIntPoint GetDefaultResolution();

    // What the window got at the last apply (with command-line overrides), for tests and the HUD.
    const FVideoSettings& GetAppliedVideoSettings() const { return AppliedVideo; }

    // Scalability.
    const Scalability::FQualityLevels& GetQualityLevels() const { return ScalabilityQuality; }
    void SetQualityLevels(const Scalability::FQualityLevels& Levels) { ScalabilityQuality = Levels; }
    // -1 when the groups differ.
    int32 GetOverallScalabilityLevel() const { return ScalabilityQuality.GetSingleQualityLevel(); }
    void SetOverallScalabilityLevel(int32 Level) { ScalabilityQuality.SetFromSingleQualityLevel(Level); }
    int32 GetQualityLevel(Scalability::EQualityGroup Group) const { return ScalabilityQuality.Get(Group); }
    void SetQualityLevel(Scalability::EQualityGroup Group, int32 Level)
    {
        ScalabilityQuality.Set(Group, Level);
    }

    // Measures CPU (and GPU, when the window can) and remembers the indices.
    void RunHardwareBenchmark(float WorkScale = 1.f);
    // Sets the scalability levels the last benchmark recommends and saves (nothing without one).
    // Only scalability is applied: a resolution or window mode chosen and not yet applied stays
    // as it is, and the file keeps the confirmed one.
    void ApplyHardwareBenchmarkResults();
    float GetLastCPUBenchmarkResult() const { return LastCPUBenchmarkResult; }
    float GetLastGPUBenchmarkResult() const { return LastGPUBenchmarkResult; }

    // Config properties (engine names, saved in the class's section).
    UPROPERTY(config)
    int32 ResolutionSizeX = 0;
    UPROPERTY(config)
    int32 ResolutionSizeY = 0;
    // An EWindowMode value.
    UPROPERTY(config)
    int32 FullscreenMode = EWindowMode::WindowedFullscreen;
    UPROPERTY(config)
    bool bUseVSync = false;
    UPROPERTY(config)
    float FrameRateLimit = 0.f;
    UPROPERTY(config)
    float LastCPUBenchmarkResult = -1.f;
    UPROPERTY(config)
    float LastGPUBenchmarkResult = -1.f;
    // Bumped when the meaning of saved values changes; a file with another version is not loaded.
    UPROPERTY(config)
    int32 Version = 0;

    static constexpr int32 CurrentVersion = 1;

protected:
    // A config property that must not go into the file (a secret kept elsewhere) answers false;
    // a value of it found in the user's file is removed at the save.
    virtual bool ShouldSaveConfigProperty(const FProperty& Property) const { return true; }

    // Loads or saves this object's config section and the scalability section.
    void LoadConfigSections();
    void SaveConfigSections();

    // Saved in its own section, [ScalabilityGroups], as "sg.<Group>Quality=<level>".
    Scalability::FQualityLevels ScalabilityQuality;
    FVideoSettings AppliedVideo;
    // Set by the constructor and the load (what the file holds is confirmed), then by ConfirmVideoMode.
    FIntPoint LastConfirmedResolution;
    EWindowMode::Type LastConfirmedFullscreenMode = EWindowMode::WindowedFullscreen;
    // The resolution is the stand-in taken while no window could tell its desktop (the settings load
    // before the game window opens): the first window's desktop replaces it.
    bool bResolutionIsStandIn = false;

private:
    void TakeDefaultResolution();
    void AdoptDesktopResolution();
};
