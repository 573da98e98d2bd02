/*
 * Keeps the player's settings as config properties of the game user settings object and carries
 * them between the config, the secret store and the engine. Loading fills the fields through the
 * base class, looks up the host password in the secret store, repairs the steering speed and then
 * logs values outside the range they are read in. Applying hands some fields to console variables
 * and ends in a save. Saving first runs the one-shot RestoreBeforeSave hook, so that fields
 * changed only for a while are put back before the password and the config are written.
 */
#include "VQUserSettings.h"

#include "Engine/World.h"
#include "HAL/IConsoleManager.h"
#include "Logging/LogMacros.h"
#include "Online/SecretStore.h"
#include "Physics/VQPhysicsSubsystemSchedule.h"
#include "UObject/Casts.h"

#include <algorithm>
#include <charconv>
#include <cmath>

DEFINE_LOG_CATEGORY_STATIC(LogVQUserSettings, Log);

// Each setting is registered under a text name and marked with CPF_Config. A new setting needs its
// own entry here, and a line in SetToDefaults if a reset is to bring back its default.
// ShouldSaveConfigProperty finds the password by its registered name, so those two texts must stay
// equal.
IMPLEMENT_CLASS(UVQUserSettings, "Blechballett")
{
    Class.SetConfigName("GameUserSettings");
    Class.AddProperty("FieldOfView", &UVQUserSettings::FieldOfView).SetPropertyFlags(CPF_Config);
    Class.AddProperty("bMotionBlur", &UVQUserSettings::bMotionBlur).SetPropertyFlags(CPF_Config);
    Class.AddProperty("bShowFPS", &UVQUserSettings::bShowFPS).SetPropertyFlags(CPF_Config);
    Class.AddProperty("bShowMinimap", &UVQUserSettings::bShowMinimap).SetPropertyFlags(CPF_Config);
    Class.AddProperty("TrafficDensity", &UVQUserSettings::TrafficDensity).SetPropertyFlags(CPF_Config);
    Class.AddProperty("Brightness", &UVQUserSettings::Brightness).SetPropertyFlags(CPF_Config);
    Class.AddProperty("RenderScalePercent", &UVQUserSettings::RenderScalePercent)
        .SetPropertyFlags(CPF_Config);
    Class.AddProperty("AntiAliasingMethod", &UVQUserSettings::AntiAliasingMethod)
        .SetPropertyFlags(CPF_Config);
    Class.AddProperty("CockpitFieldOfView", &UVQUserSettings::CockpitFieldOfView)
        .SetPropertyFlags(CPF_Config);
    Class.AddProperty("bHeadMovement", &UVQUserSettings::bHeadMovement).SetPropertyFlags(CPF_Config);
    Class.AddProperty("HeadMovementStrength", &UVQUserSettings::HeadMovementStrength)
        .SetPropertyFlags(CPF_Config);
    Class.AddProperty("bImpactShake", &UVQUserSettings::bImpactShake).SetPropertyFlags(CPF_Config);
    Class.AddProperty("ChaseDistance", &UVQUserSettings::ChaseDistance).SetPropertyFlags(CPF_Config);
    Class.AddProperty("ChaseHeight", &UVQUserSettings::ChaseHeight).SetPropertyFlags(CPF_Config);
    Class.AddProperty("bCockpitMouseLook", &UVQUserSettings::bCockpitMouseLook).SetPropertyFlags(CPF_Config);
    Class.AddProperty("HudScale", &UVQUserSettings::HudScale).SetPropertyFlags(CPF_Config);
    Class.AddProperty("bShowSpeedometer", &UVQUserSettings::bShowSpeedometer).SetPropertyFlags(CPF_Config);
    Class.AddProperty("bShowDamage", &UVQUserSettings::bShowDamage).SetPropertyFlags(CPF_Config);
    Class.AddProperty("MasterVolume", &UVQUserSettings::MasterVolume).SetPropertyFlags(CPF_Config);
    Class.AddProperty("EngineVolume", &UVQUserSettings::EngineVolume).SetPropertyFlags(CPF_Config);
    Class.AddProperty("EffectsVolume", &UVQUserSettings::EffectsVolume).SetPropertyFlags(CPF_Config);
    Class.AddProperty("MenuMusicVolume", &UVQUserSettings::MenuMusicVolume).SetPropertyFlags(CPF_Config);
    Class.AddProperty("PlayerName", &UVQUserSettings::PlayerName).SetPropertyFlags(CPF_Config);
    Class.AddProperty("bUseMph", &UVQUserSettings::bUseMph).SetPropertyFlags(CPF_Config);
    Class.AddProperty("bAutomaticGearbox", &UVQUserSettings::bAutomaticGearbox).SetPropertyFlags(CPF_Config);
    Class.AddProperty("bABS", &UVQUserSettings::bABS).SetPropertyFlags(CPF_Config);
    Class.AddProperty("bTCS", &UVQUserSettings::bTCS).SetPropertyFlags(CPF_Config);
    Class.AddProperty("KeyboardSteerSpeed", &UVQUserSettings::KeyboardSteerSpeed)
        .SetPropertyFlags(CPF_Config);
    Class.AddProperty("SpeedSensitiveSteering", &UVQUserSettings::SpeedSensitiveSteering)
        .SetPropertyFlags(CPF_Config);
    Class.AddProperty("PhysicsRate", &UVQUserSettings::PhysicsRate).SetPropertyFlags(CPF_Config);
    Class.AddProperty("SuspensionStyle", &UVQUserSettings::SuspensionStyle).SetPropertyFlags(CPF_Config);
    Class.AddProperty("DamageModel", &UVQUserSettings::DamageModel).SetPropertyFlags(CPF_Config);
    Class.AddProperty("PaintColor", &UVQUserSettings::PaintColor).SetPropertyFlags(CPF_Config);
    Class.AddProperty("Vehicle", &UVQUserSettings::Vehicle).SetPropertyFlags(CPF_Config);
    Class.AddProperty("KeyBindings", &UVQUserSettings::KeyBindings).SetPropertyFlags(CPF_Config);
    Class.AddProperty("AxisBindings", &UVQUserSettings::AxisBindings).SetPropertyFlags(CPF_Config);
    Class.AddProperty("ButtonBindings", &UVQUserSettings::ButtonBindings).SetPropertyFlags(CPF_Config);
    Class.AddProperty("WheelRotationDeg", &UVQUserSettings::WheelRotationDeg).SetPropertyFlags(CPF_Config);
    Class.AddProperty("bForceFeedback", &UVQUserSettings::bForceFeedback).SetPropertyFlags(CPF_Config);
    Class.AddProperty("ForceFeedbackStrength", &UVQUserSettings::ForceFeedbackStrength)
        .SetPropertyFlags(CPF_Config);
    Class.AddProperty("ForceFeedbackDevice", &UVQUserSettings::ForceFeedbackDevice)
        .SetPropertyFlags(CPF_Config);
    Class.AddProperty("GamepadDeadzone", &UVQUserSettings::GamepadDeadzone).SetPropertyFlags(CPF_Config);
    Class.AddProperty("MasterServerUrl", &UVQUserSettings::MasterServerUrl).SetPropertyFlags(CPF_Config);
    Class.AddProperty("FavoriteServers", &UVQUserSettings::FavoriteServers).SetPropertyFlags(CPF_Config);
    Class.AddProperty("LastDirectAddress", &UVQUserSettings::LastDirectAddress).SetPropertyFlags(CPF_Config);
    Class.AddProperty("HostServerName", &UVQUserSettings::HostServerName).SetPropertyFlags(CPF_Config);
    Class.AddProperty("HostPort", &UVQUserSettings::HostPort).SetPropertyFlags(CPF_Config);
    Class.AddProperty("HostMaxPlayers", &UVQUserSettings::HostMaxPlayers).SetPropertyFlags(CPF_Config);
    // The password carries the config flag so that one standing in the file is still read;
    // ShouldSaveConfigProperty keeps it from being written back.
    Class.AddProperty("HostPassword", &UVQUserSettings::HostPassword).SetPropertyFlags(CPF_Config);
}

// Sets nothing itself, so the defaults are the member initialisers of the class.
UVQUserSettings::UVQUserSettings() = default;

// Gives null when there is no settings object or it is of another class, so callers have to test
// the result. The IsA check must come before the static_cast, which checks nothing at run time.
UVQUserSettings* UVQUserSettings::Get()
{
    UGameUserSettings* Settings = UGameUserSettings::GetGameUserSettings();
    return Settings && Settings->IsA(StaticClass()) ? static_cast<UVQUserSettings*>(Settings) : nullptr;
}

namespace
{
// The ranges the readers hold the stored values to where they use them (the camera rig, the HUD,
// the car, the game mode, the apply, the physics rate the controller hands on).
struct FReadRange
{
    const char* Key;
    double Min;
    double Max;
    // Returns the field as a double, so that float and integer settings share one table. The
    // lambdas below capture nothing and therefore convert to this plain function pointer.
    double (*Read)(const UVQUserSettings&);
};
// The table serves the report and clamps nothing; both ends belong to the range. ApplySettings and
// TonemapperGammaText hold the limits for RenderScalePercent (50 to 200) and Brightness (0.5 to
// 1.5) as numbers of their own, so a change has to be made in both places.
const FReadRange ReadRanges[] = {
    {"FieldOfView", 40.0, 120.0, [](const UVQUserSettings& S) { return double(S.FieldOfView); }},
    {"CockpitFieldOfView", 40.0, 120.0,
     [](const UVQUserSettings& S) { return double(S.CockpitFieldOfView); }},
    {"ChaseDistance", 300.0, 1200.0, [](const UVQUserSettings& S) { return double(S.ChaseDistance); }},
    {"ChaseHeight", 60.0, 450.0, [](const UVQUserSettings& S) { return double(S.ChaseHeight); }},
    {"HeadMovementStrength", 0.0, 2.0,
     [](const UVQUserSettings& S) { return double(S.HeadMovementStrength); }},
    {"HudScale", 0.5, 2.0, [](const UVQUserSettings& S) { return double(S.HudScale); }},
    {"TrafficDensity", 0.0, 3.0, [](const UVQUserSettings& S) { return double(S.TrafficDensity); }},
    {"RenderScalePercent", 50.0, 200.0,
     [](const UVQUserSettings& S) { return double(S.RenderScalePercent); }},
    {"Brightness", 0.5, 1.5, [](const UVQUserSettings& S) { return double(S.Brightness); }},
    {"SuspensionStyle", 0.0, 1.0, [](const UVQUserSettings& S) { return double(S.SuspensionStyle); }},
    {"DamageModel", 0.0, 1.0, [](const UVQUserSettings& S) { return double(S.DamageModel); }},
    {"PhysicsRate", FVQPhysicsSchedule::MinSubstepRate, FVQPhysicsSchedule::MaxSubstepRate,
     [](const UVQUserSettings& S) { return double(S.PhysicsRate); }},
};

// Set with the game-setting priority, so a value typed at the console stays; a variable the
// engine does not have is skipped.
void SetGameSetting(FStringView Name, FStringView Value)
{
    if (IConsoleVariable* Variable = IConsoleManager::Get().FindConsoleVariable(Name))
    {
        Variable->Set(Value, ECVF_SetByGameSetting);
    }
}

void SetGameSetting(FStringView Name, int32 Value)
{
    // The temporary text lives until the end of this statement, so the view stays valid during the
    // call.
    SetGameSetting(Name, FStringView(std::to_string(Value)));
}
} // namespace

FString UVQUserSettings::TonemapperGammaText(float InBrightness)
{
    const float Gamma = 2.2f / FMath::Clamp(InBrightness, 0.5f, 1.5f);
    // Six significant digits like "%g", but with a point whatever the process locale.
    char Buffer[32];
    const auto Result =
        std::to_chars(Buffer, Buffer + sizeof(Buffer), double(Gamma), std::chars_format::general, 6);
    // to_chars writes no terminating zero, so the end pointer it returns marks where the text
    // stops.
    return FString(Buffer, Result.ptr);
}

// Passes 0, 1 and 2 through and turns any other number into 4, so a stored 3 and a stored -1 both
// apply method 4. The setting itself is not changed.
int32 UVQUserSettings::AntiAliasingMethodToApply(int32 Stored)
{
    return Stored >= 0 && Stored <= 2 ? Stored : 4;
}

// The base class applies its own settings before the console variables are set. Limits affect only
// the value handed over: a RenderScalePercent of 30 is applied as 50 and stays 30 in the field.
void UVQUserSettings::ApplySettings(bool bCheckForCommandLineOverrides)
{
    Super::ApplySettings(bCheckForCommandLineOverrides);
    SetGameSetting("r.MotionBlurQuality", bMotionBlur ? 4 : 0);
    SetGameSetting("r.AntiAliasingMethod", AntiAliasingMethodToApply(AntiAliasingMethod));
    SetGameSetting("r.ScreenPercentage", FMath::Clamp(RenderScalePercent, 50, 200));
    SetGameSetting("r.TonemapperGamma", FStringView(TonemapperGammaText(Brightness)));
    // The save also runs a pending RestoreBeforeSave hook, so an apply can change fields in
    // memory.
    SaveSettings();
}

// The base load has to come first, because the later steps complete or check the values it read.
// If the secret store gives no password either, HostPassword stays empty.
void UVQUserSettings::LoadSettings(bool bForceReload)
{
    Super::LoadSettings(bForceReload);
    // A password in the file is one an older version wrote in clear text: it is kept and moves to
    // the secret store with the next save. Otherwise the store has it (or nobody does).
    if (HostPassword.empty())
    {
        FString Stored;
        if (FSecretStore::Get().Load(HostPasswordSecretKey, Stored))
        {
            HostPassword = Stored;
        }
    }
    RefuseUnknownKeys();
    MergeDefaultKeyBindings();
    // At or below zero the keyboard would steer one way only, or not at all.
    if (!(KeyboardSteerSpeed > 0.f && std::isfinite(KeyboardSteerSpeed)))
    {
        // The condition is a negated "above 0" so that NaN, which fails every such comparison,
        // lands here too; infinity is caught by isfinite. Unlike the range report this overwrites
        // the field, so the next save stores the replacement.
        UE_LOG(LogVQUserSettings, Warning, "Settings: KeyboardSteerSpeed {} must be above 0; {} is used",
               KeyboardSteerSpeed, DefaultKeyboardSteerSpeed);
        KeyboardSteerSpeed = DefaultKeyboardSteerSpeed;
    }
    ReportOutOfRange();
}

// Logs the settings that are outside their range and returns only the keys newly reported by this
// call. ReportedOutOfRange lasts between calls: with FieldOfView at 130 the first call warns and
// returns that key, while the second skips it although the value is still 130.
std::vector<FString> UVQUserSettings::ReportOutOfRange()
{
    std::vector<FString> Reported;
    for (const FReadRange& Range : ReadRanges)
    {
        const double Value = Range.Read(*this);
        // A NaN is outside every range too.
        if ((Value >= Range.Min && Value <= Range.Max) ||
            std::find(ReportedOutOfRange.begin(), ReportedOutOfRange.end(), Range.Key) !=
                ReportedOutOfRange.end())
        {
            continue;
        }
        UE_LOG(LogVQUserSettings, Warning,
               "Setting {} = {:g} is outside {:g}..{:g}, the range it is read in (the stored value stays as "
               "it is)",
               Range.Key, Value, Range.Min, Range.Max);
        // Keys are not taken out again here, so a setting that returns to its range and leaves it
        // once more gives no second warning.
        ReportedOutOfRange.push_back(Range.Key);
        Reported.push_back(Range.Key);
    }
    return Reported;
}

// Keeps the password out of the saved config whatever the base class would answer; for other
// properties the base class decides.
bool UVQUserSettings::ShouldSaveConfigProperty(const FProperty& Property) const
{
    return Property.Name != FName("HostPassword") && Super::ShouldSaveConfigProperty(Property);
}

void UVQUserSettings::SaveSettings()
{
    if (RestoreBeforeSave)
    {
        // The hook is moved out and cleared before it is called, so it works once, and a save
        // started from inside it would not run it again. The explicit nullptr is needed because a
        // moved-from std::function has no specified content. All this comes before the two writes
        // below, so that they store the restored values.
        const std::function<void()> Restore = std::move(RestoreBeforeSave);
        RestoreBeforeSave = nullptr;
        Restore();
    }
    // Stored only when it changed (the store remembers what it holds), so saving on every apply
    // does not ask the keyring to unlock every time. Without a secret service it is not kept.
    FSecretStore::Get().Store(HostPasswordSecretKey, HostPassword);
    Super::SaveSettings();
}

// Takes the values from the class default object, so no default is repeated here. Fields that are
// not copied, such as PlayerName, Vehicle and FavoriteServers, keep what the base call leaves in
// them.
void UVQUserSettings::SetToDefaults()
{
    Super::SetToDefaults();
    const UVQUserSettings* Defaults = GetClass()->GetDefaultObject<UVQUserSettings>();
    // The default object has nothing to copy from itself, and returning early also leaves its
    // bindings alone.
    if (!Defaults || Defaults == this)
    {
        return;
    }
    FieldOfView = Defaults->FieldOfView;
    bMotionBlur = Defaults->bMotionBlur;
    bShowFPS = Defaults->bShowFPS;
    bShowMinimap = Defaults->bShowMinimap;
    Brightness = Defaults->Brightness;
    RenderScalePercent = Defaults->RenderScalePercent;
    AntiAliasingMethod = Defaults->AntiAliasingMethod;
    CockpitFieldOfView = Defaults->CockpitFieldOfView;
    bHeadMovement = Defaults->bHeadMovement;
    HeadMovementStrength = Defaults->HeadMovementStrength;
    bImpactShake = Defaults->bImpactShake;
    ChaseDistance = Defaults->ChaseDistance;
    ChaseHeight = Defaults->ChaseHeight;
    bCockpitMouseLook = Defaults->bCockpitMouseLook;
    HudScale = Defaults->HudScale;
    bShowSpeedometer = Defaults->bShowSpeedometer;
    bShowDamage = Defaults->bShowDamage;
    MasterVolume = Defaults->MasterVolume;
    EngineVolume = Defaults->EngineVolume;
    EffectsVolume = Defaults->EffectsVolume;
    MenuMusicVolume = Defaults->MenuMusicVolume;
    bUseMph = Defaults->bUseMph;
    bAutomaticGearbox = Defaults->bAutomaticGearbox;
    bABS = Defaults->bABS;
    bTCS = Defaults->bTCS;
    KeyboardSteerSpeed = Defaults->KeyboardSteerSpeed;
    SpeedSensitiveSteering = Defaults->SpeedSensitiveSteering;
    PhysicsRate = Defaults->PhysicsRate;
    SuspensionStyle = Defaults->SuspensionStyle;
    DamageModel = Defaults->DamageModel;
    WheelRotationDeg = Defaults->WheelRotationDeg;
    bForceFeedback = Defaults->bForceFeedback;
    ForceFeedbackStrength = Defaults->ForceFeedbackStrength;
    GamepadDeadzone = Defaults->GamepadDeadzone;
    // The key, axis and button bindings are not among the copies above; they are left to this
    // call.
    ResetBindings();
}
