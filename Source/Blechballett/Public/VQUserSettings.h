#pragma once

// The player's saved settings: one object for the whole process, made and loaded by the engine as
// its user settings (the project names this class in DefaultEngine.ini), reached through
// UVQUserSettings::Get. Every reader handles a null result with built-in values of its own, and
// clamps stored values where it uses them: the object keeps them as stored.
//
// The three input-binding lists live here too: keys per action (FVQKeyBinding), a device axis per
// analogue action (FVQAxisBinding) and a device button per named action (FVQButtonBinding).
//
// Game thread only.

#include "CoreMinimal.h"
#include "GameFramework/GameUserSettings.h"
#include "InputCoreTypes.h"
#include "Internationalization/Text.h"

#include <functional>
#include <vector>

// The digital actions a key can be bound to; Count is the loop bound.
UENUM()
enum class EVQAction : uint8
{
    Throttle,
    Brake,
    SteerLeft,
    SteerRight,
    Handbrake,
    Clutch,
    ShiftUp,
    ShiftDown,
    Camera,
    Reset,
    Recover,
    Lights,
    Pause,
    DebugView,
    SlowMotion,
    LookBack,
    Horn,
    CameraNext,
    Count
};
DECLARE_ENUM(EVQAction)

// The analogue actions a device axis can be bound to; Count is the loop bound.
UENUM()
enum class EVQAxisAction : uint8
{
    Steering,
    Throttle,
    Brake,
    Clutch,
    Handbrake,
    Count
};
DECLARE_ENUM(EVQAxisAction)

// Keys for one action: compared by key name; the none key is unbound. The settings panel shows
// Secondary as the gamepad column or a second key.
USTRUCT()
struct FVQKeyBinding
{
    DECLARE_STRUCT(FVQKeyBinding)

    UPROPERTY(config)
    EVQAction Action = EVQAction::Throttle;
    UPROPERTY(config)
    FKey Primary;
    UPROPERTY(config)
    FKey Secondary;
};

// One analogue device axis for one axis action. Axis indexes X, Y, Z, RX, RY, RZ, Slider 1,
// Slider 2 (0..7; larger values read axis 7), -1 is unbound. Steering uses DeadzoneLow as a centred
// dead zone; the pedals map the axis to 0..1 with both dead zones and Gamma.
USTRUCT()
struct FVQAxisBinding
{
    DECLARE_STRUCT(FVQAxisBinding)

    UPROPERTY(config)
    EVQAxisAction Action = EVQAxisAction::Steering;
    // The device's GUID text.
    UPROPERTY(config)
    FString DeviceGuid;
    // The product name when it was bound, for display only.
    UPROPERTY(config)
    FString DeviceName;
    UPROPERTY(config)
    int32 Axis = -1;
    UPROPERTY(config)
    bool bInvert = false;
    UPROPERTY(config)
    float DeadzoneLow = 0.02f;
    UPROPERTY(config)
    float DeadzoneHigh = 0.02f;
    UPROPERTY(config)
    float Gamma = 1.0f;
};

// One device button for a named button action ("ShiftUp", "Gear1".."Gear6", "GearR", "Handbrake",
// "Camera", "CameraNext", "Reset", "Lights"; compared without regard to case). Button 0..127, -1 is
// unbound.
USTRUCT()
struct FVQButtonBinding
{
    DECLARE_STRUCT(FVQButtonBinding)

    UPROPERTY(config)
    FString Action;
    UPROPERTY(config)
    FString DeviceGuid;
    UPROPERTY(config)
    FString DeviceName;
    UPROPERTY(config)
    int32 Button = -1;
};

UCLASS(config = GameUserSettings)
class UVQUserSettings : public UGameUserSettings
{
    DECLARE_CLASS(UVQUserSettings, UGameUserSettings)

public:
    UVQUserSettings();

    // The engine's settings object when it exists and is one of these; null otherwise. Caches
    // nothing, so it may be called every frame.
    static UVQUserSettings* Get();

    // The engine's apply (video, scalability), then "r.MotionBlurQuality", "r.AntiAliasingMethod",
    // "r.ScreenPercentage" and "r.TonemapperGamma" at game-setting priority (a variable the engine
    // lacks is skipped), then a save: applying always writes the file.
    void ApplySettings(bool bCheckForCommandLineOverrides) override;
    // The engine's load, the host password from the secret store, then the default keys merged in;
    // a stored value outside the range its reader holds it to is logged (see ReportOutOfRange).
    void LoadSettings(bool bForceReload = false) override;
    // The engine's save; the host password goes to the secret store, never into the file. A pending
    // RestoreBeforeSave runs (once) first.
    void SaveSettings() override;

    // Set by a caller that changed values in memory only, for a while (the wheel-input test): run
    // once before the next save, so the file keeps the player's own values even when the game
    // saves, or quits, while those values are changed.
    std::function<void()> RestoreBeforeSave;
    // The engine's defaults, then every "default" property back to its constructor value, the
    // default key table, no axis or button bindings. Keeps traffic density, player name, paint,
    // vehicle, force-feedback device and the multiplayer fields. Does not save.
    void SetToDefaults() override;

    // Bindings.
    FVQKeyBinding* FindKeyBinding(EVQAction Action);
    const FVQKeyBinding* FindKeyBinding(EVQAction Action) const;
    FVQAxisBinding* FindAxisBinding(EVQAxisAction Action);
    const FVQAxisBinding* FindAxisBinding(EVQAxisAction Action) const;
    // Sets the action's Secondary (bSecondary) or Primary key, adding an entry for the action when
    // it has none. Other actions keep their keys, so a key may end up on several actions.
    void SetKey(EVQAction Action, FKey Key, bool bSecondary);
    // Replaces every binding of the binding's action with a copy of it.
    void SetAxisBinding(const FVQAxisBinding& Binding);
    void RemoveAxisBinding(EVQAxisAction Action);
    // Removes every binding of the action name (ignoring case), then adds a copy when its Button is
    // 0 or more: a Button of -1 clears the action.
    void SetButtonBinding(const FVQButtonBinding& Binding);
    // Default key table; no axis or button bindings. Does not save.
    void ResetBindings();
    static std::vector<FVQKeyBinding> MakeDefaultKeyBindings();
    // Adds the default entry of every action that has none, leaving out a default key that some
    // entry already uses; an empty list becomes the whole default table.
    void MergeDefaultKeyBindings();
    // A key name the key registry does not know (a typing error, a stray line break) is refused with
    // a warning naming it: the action's default key for that column takes its place, unless another
    // entry already uses it. An empty key stays: the player unbound it.
    void RefuseUnknownKeys();
    // The short name of the action's Primary key, else of its Secondary, else "-".
    FText GetActionKeyText(EVQAction Action) const;
    static FText GetActionDisplayName(EVQAction Action);
    static FText GetAxisDisplayName(EVQAxisAction Action);

    // The values ApplySettings gives the console variables: the anti-aliasing method (0, 1, 2 as
    // stored, anything else 4) and the tone-mapper gamma text for a brightness.
    static int32 AntiAliasingMethodToApply(int32 Stored);
    static FString TonemapperGammaText(float Brightness);
    // Logs a warning for every value outside the range its reader holds it to, naming the key and
    // the range, once per key for this object (the values themselves stay as stored). The keys
    // reported this time.
    std::vector<FString> ReportOutOfRange();

    // Where the host password is kept (FSecretStore, the user's keyring); its key.
    static constexpr const char* HostPasswordSecretKey = "HostPassword";

    // The 49 config properties, in their saved order.
    UPROPERTY(config)
    float FieldOfView = 75.f;
    UPROPERTY(config)
    bool bMotionBlur = true;
    UPROPERTY(config)
    bool bShowFPS = true;
    UPROPERTY(config)
    bool bShowMinimap = true;
    // 0 off .. 3 high.
    UPROPERTY(config)
    int32 TrafficDensity = 2;
    UPROPERTY(config)
    float Brightness = 1.0f;
    UPROPERTY(config)
    int32 RenderScalePercent = 100;
    // 0 none, 1 FXAA, 2 TAA, 4 TSR.
    UPROPERTY(config)
    int32 AntiAliasingMethod = 4;
    UPROPERTY(config)
    float CockpitFieldOfView = 80.f;
    UPROPERTY(config)
    bool bHeadMovement = true;
    UPROPERTY(config)
    float HeadMovementStrength = 1.0f;
    UPROPERTY(config)
    bool bImpactShake = true;
    // cm.
    UPROPERTY(config)
    float ChaseDistance = 560.f;
    UPROPERTY(config)
    float ChaseHeight = 175.f;
    UPROPERTY(config)
    bool bCockpitMouseLook = true;
    UPROPERTY(config)
    float HudScale = 1.0f;
    UPROPERTY(config)
    bool bShowSpeedometer = true;
    UPROPERTY(config)
    bool bShowDamage = true;
    UPROPERTY(config)
    float MasterVolume = 0.8f;
    UPROPERTY(config)
    float EngineVolume = 1.0f;
    UPROPERTY(config)
    float EffectsVolume = 1.0f;
    UPROPERTY(config)
    float MenuMusicVolume = 0.6f;
    UPROPERTY(config)
    FString PlayerName = "Fahrer";
    UPROPERTY(config)
    bool bUseMph = false;
    UPROPERTY(config)
    bool bAutomaticGearbox = true;
    UPROPERTY(config)
    bool bABS = true;
    UPROPERTY(config)
    bool bTCS = true;
    UPROPERTY(config)
    float KeyboardSteerSpeed = DefaultKeyboardSteerSpeed;
    static constexpr float DefaultKeyboardSteerSpeed = 2.6f;
    UPROPERTY(config)
    float SpeedSensitiveSteering = 0.55f;
    // Sub-steps per second.
    UPROPERTY(config)
    int32 PhysicsRate = 2000;
    UPROPERTY(config)
    int32 SuspensionStyle = 1;
    // 0 robust, 1 realistic.
    UPROPERTY(config)
    int32 DamageModel = 0;
    UPROPERTY(config)
    FLinearColor PaintColor = FLinearColor(0.42f, 0.02f, 0.015f, 1.0f);
    UPROPERTY(config)
    FString Vehicle = "Vortice";
    UPROPERTY(config)
    std::vector<FVQKeyBinding> KeyBindings;
    UPROPERTY(config)
    std::vector<FVQAxisBinding> AxisBindings;
    UPROPERTY(config)
    std::vector<FVQButtonBinding> ButtonBindings;
    UPROPERTY(config)
    float WheelRotationDeg = 900.f;
    UPROPERTY(config)
    bool bForceFeedback = true;
    UPROPERTY(config)
    float ForceFeedbackStrength = 0.7f;
    // GUID text of the device that gets force feedback.
    UPROPERTY(config)
    FString ForceFeedbackDevice;
    UPROPERTY(config)
    float GamepadDeadzone = 0.12f;
    // Empty: no master server.
    UPROPERTY(config)
    FString MasterServerUrl;
    UPROPERTY(config)
    std::vector<FString> FavoriteServers;
    UPROPERTY(config)
    FString LastDirectAddress = "127.0.0.1:47010";
    UPROPERTY(config)
    FString HostServerName = "Blechballett Server";
    UPROPERTY(config)
    int32 HostPort = 47010;
    UPROPERTY(config)
    int32 HostMaxPlayers = 8;
    // Empty: an open server. Kept in the secret store, never written to the settings file.
    UPROPERTY(config)
    FString HostPassword;

protected:
    bool ShouldSaveConfigProperty(const FProperty& Property) const override;

private:
    // Keys ReportOutOfRange has logged already.
    std::vector<FString> ReportedOutOfRange;
};
