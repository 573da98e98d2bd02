#include "VQUserSettings.h"

#include "Engine/World.h"
#include "HAL/IConsoleManager.h"
#include "Logging/LogMacros.h"
#include "Online/SecretStore.h"
#include "UObject/Casts.h"

#include <charconv>
#include <cmath>

DEFINE_LOG_CATEGORY_STATIC(LogVQUserSettings, Log);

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
    Class.AddProperty("HostPassword", &UVQUserSettings::HostPassword).SetPropertyFlags(CPF_Config);
}

UVQUserSettings::UVQUserSettings() = default;

UVQUserSettings* UVQUserSettings::Get()
{
    UGameUserSettings* Settings = UGameUserSettings::GetGameUserSettings();
    return Settings && Settings->IsA(StaticClass()) ? static_cast<UVQUserSettings*>(Settings) : nullptr;
}

namespace
{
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
    return FString(Buffer, Result.ptr);
}

int32 UVQUserSettings::AntiAliasingMethodToApply(int32 Stored)
{
    return Stored >= 0 && Stored <= 2 ? Stored : 4;
}

void UVQUserSettings::ApplySettings(bool bCheckForCommandLineOverrides)
{
    Super::ApplySettings(bCheckForCommandLineOverrides);
    SetGameSetting("r.MotionBlurQuality", bMotionBlur ? 4 : 0);
    SetGameSetting("r.AntiAliasingMethod", AntiAliasingMethodToApply(AntiAliasingMethod));
    SetGameSetting("r.ScreenPercentage", FMath::Clamp(RenderScalePercent, 50, 200));
    SetGameSetting("r.TonemapperGamma", FStringView(TonemapperGammaText(Brightness)));
    SaveSettings();
}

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
        UE_LOG(LogVQUserSettings, Warning, "Settings: KeyboardSteerSpeed {} must be above 0; {} is used",
               KeyboardSteerSpeed, DefaultKeyboardSteerSpeed);
        KeyboardSteerSpeed = DefaultKeyboardSteerSpeed;
    }
}

bool UVQUserSettings::ShouldSaveConfigProperty(const FProperty& Property) const
{
    return Property.Name != FName("HostPassword") && Super::ShouldSaveConfigProperty(Property);
}

void UVQUserSettings::SaveSettings()
{
    // Stored only when it changed (the store remembers what it holds), so saving on every apply
    // does not ask the keyring to unlock every time. Without a secret service it is not kept.
    FSecretStore::Get().Store(HostPasswordSecretKey, HostPassword);
    Super::SaveSettings();
}

void UVQUserSettings::SetToDefaults()
{
    Super::SetToDefaults();
    const UVQUserSettings* Defaults = GetClass()->GetDefaultObject<UVQUserSettings>();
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
    ResetBindings();
}
