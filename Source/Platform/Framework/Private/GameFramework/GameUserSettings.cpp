/*
 * Keeps the player's video and quality settings, loads and saves them through the config cache and
 * passes them to a video target, if one is set. Two video modes are tracked: the chosen one, which
 * is applied, and the last confirmed one, which is written to the file and restored on revert. A
 * typical change sets values, applies them, then either confirms and saves or reverts and applies
 * again. A resolution that nobody chose is marked provisional, so the desktop size can replace it
 * once a video target arrives.
 */
#include "GameFramework/GameUserSettings.h"

#include "Logging/LogMacros.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/FileHelper.h"
#include "Misc/Parse.h"
#include "UObject/PropertyText.h"
#include "UObject/UObjectGlobals.h"

#include <charconv>

DEFINE_LOG_CATEGORY_STATIC(LogGameUserSettings, Log);

IMPLEMENT_ENUM(EWindowMode::Type, "EWindowMode",
               {{"Fullscreen", 0}, {"WindowedFullscreen", 1}, {"Windowed", 2}, {"NumWindowModes", 3}})

IMPLEMENT_CLASS(UGameUserSettings, "Engine")
{
    Class.SetConfigName("GameUserSettings");
    // These names are also the keys in the config file. LoadConfigSections looks up
    // "ResolutionSizeX" and "Version" by the same text, so a rename has to be made in both places.
    Class.AddProperty("ResolutionSizeX", &UGameUserSettings::ResolutionSizeX).SetPropertyFlags(CPF_Config);
    Class.AddProperty("ResolutionSizeY", &UGameUserSettings::ResolutionSizeY).SetPropertyFlags(CPF_Config);
    Class.AddProperty("FullscreenMode", &UGameUserSettings::FullscreenMode).SetPropertyFlags(CPF_Config);
    Class.AddProperty("bUseVSync", &UGameUserSettings::bUseVSync).SetPropertyFlags(CPF_Config);
    Class.AddProperty("FrameRateLimit", &UGameUserSettings::FrameRateLimit).SetPropertyFlags(CPF_Config);
    Class.AddProperty("LastCPUBenchmarkResult", &UGameUserSettings::LastCPUBenchmarkResult)
        .SetPropertyFlags(CPF_Config);
    Class.AddProperty("LastGPUBenchmarkResult", &UGameUserSettings::LastGPUBenchmarkResult)
        .SetPropertyFlags(CPF_Config);
    Class.AddProperty("Version", &UGameUserSettings::Version).SetPropertyFlags(CPF_Config);
}

namespace
{
constexpr FStringView ConfigName = "GameUserSettings";
constexpr FStringView ScalabilitySection = "ScalabilityGroups";
constexpr FStringView EngineSection = "/Script/Engine.Engine";

UGameUserSettings* GSettings = nullptr;
// Not owned here, and null until a target is set. Whoever set it must set another or null before
// the target goes away, as the methods below call through it whenever it is not null.
IVideoSettingsTarget* GVideoTarget = nullptr;
} // namespace

UGameUserSettings::UGameUserSettings()
{
    // The confirmed mode starts equal to the chosen one, so a revert or save before any load has a
    // usable mode to work with.
    TakeDefaultResolution();
    LastConfirmedResolution = GetScreenResolution();
    LastConfirmedFullscreenMode = GetFullscreenMode();
}

UGameUserSettings* UGameUserSettings::GetGameUserSettings()
{
    return IsValid(GSettings) ? GSettings : nullptr;
}

UGameUserSettings* UGameUserSettings::CreateEngineSettings()
{
    // Calling again returns the existing object and does not reload it.
    if (GetGameUserSettings())
    {
        return GSettings;
    }
    UClass* SettingsClass = StaticClass();
    FString ClassName;
    // The engine config may name a subclass to use. A name that is unknown, abstract or not a
    // settings class is logged, and this class is used.
    if (FConfigCacheIni::Get().GetString(EngineSection, "GameUserSettingsClassName", ClassName, "Engine"))
    {
        FString Unquoted = ClassName;
        // A value written in quotes is unquoted for the class lookup; a bare one is used as it
        // stands.
        if (!ClassName.empty() && ClassName.front() == '"')
        {
            FPropertyText::UnquoteString(ClassName, Unquoted);
        }
        UClass* Configured = UClass::FindClass(Unquoted);
        if (Configured && Configured->IsChildOf(StaticClass()) && !Configured->IsAbstract())
        {
            SettingsClass = Configured;
        }
        else
        {
            UE_LOG(LogGameUserSettings, Warning,
                   "GameUserSettingsClassName {} is not a settings class; using {}", ClassName,
                   StaticClass()->GetPathName());
        }
    }
    GSettings = NewObject<UGameUserSettings>(nullptr, SettingsClass, FName("GameUserSettings"));
    if (GSettings)
    {
        // Loading only fills the object. Nothing reaches the video target until the settings are
        // applied.
        GSettings->LoadSettings(false);
    }
    return GSettings;
}

void UGameUserSettings::SaveEngineSettings()
{
    if (UGameUserSettings* Settings = GetGameUserSettings())
    {
        Settings->SaveSettings();
    }
}

void UGameUserSettings::SetGameUserSettingsForTesting(UGameUserSettings* Settings)
{
    GSettings = Settings;
}

void UGameUserSettings::SetVideoSettingsTarget(IVideoSettingsTarget* Target)
{
    GVideoTarget = Target;
    // Settings created before the video target could not know the desktop size, so they get a
    // chance to take it now.
    if (UGameUserSettings* Settings = GetGameUserSettings(); Settings && Target)
    {
        Settings->AdoptDesktopResolution();
    }
}

void UGameUserSettings::TakeDefaultResolution()
{
    const FIntPoint Resolution = GetDefaultResolution();
    ResolutionSizeX = Resolution.X;
    ResolutionSizeY = Resolution.Y;
    // Provisional if no target could be asked or the answer equals the fallback. A desktop that
    // really has the fallback size is marked as well, which does no harm: taking the default again
    // gives the same size.
    bResolutionIsStandIn = !GVideoTarget || Resolution == FallbackResolution;
}

void UGameUserSettings::AdoptDesktopResolution()
{
    if (!bResolutionIsStandIn)
    {
        return;
    }
    const FIntPoint StandIn = GetScreenResolution();
    TakeDefaultResolution();
    // The confirmed size moves along only if it was the same provisional value; a size confirmed
    // separately is kept.
    if (LastConfirmedResolution == StandIn)
    {
        LastConfirmedResolution = GetScreenResolution();
    }
}

IVideoSettingsTarget* UGameUserSettings::GetVideoSettingsTarget()
{
    return GVideoTarget;
}

FIntPoint UGameUserSettings::GetDefaultResolution()
{
    if (GVideoTarget)
    {
        const FIntPoint Desktop = GVideoTarget->GetDesktopResolution();
        // Both sides must reach the minimum. A desktop reported with a good width but a height of
        // 0 gives the whole fallback size, not a mix of the two.
        if (Desktop.X >= MinResolutionSize && Desktop.Y >= MinResolutionSize)
        {
            return Desktop;
        }
    }
    return FallbackResolution;
}

void UGameUserSettings::SetScreenResolution(FIntPoint Resolution)
{
    ResolutionSizeX = Resolution.X;
    ResolutionSizeY = Resolution.Y;
    // An explicit size counts as a choice, so a video target that arrives later does not replace
    // it.
    bResolutionIsStandIn = false;
}

EWindowMode::Type UGameUserSettings::GetFullscreenMode() const
{
    // The stored number can come from the config file and may be anything. 0 to 2 are kept; -1 or
    // 3, the value of NumWindowModes, reads as WindowedFullscreen.
    return FullscreenMode >= 0 && FullscreenMode < EWindowMode::NumWindowModes
               ? static_cast<EWindowMode::Type>(FullscreenMode)
               : EWindowMode::WindowedFullscreen;
}

void UGameUserSettings::ValidateSettings()
{
    // One side below the minimum replaces both, so a valid width is not paired with a default
    // height.
    if (ResolutionSizeX < MinResolutionSize || ResolutionSizeY < MinResolutionSize)
    {
        TakeDefaultResolution();
    }
    FullscreenMode = GetFullscreenMode();
    // Written as a negated test so that NaN, which fails every comparison, is caught too. A limit
    // of 1000 stays, while -5 and 1000.5 both become 0.
    if (!(FrameRateLimit >= 0.f) || FrameRateLimit > 1000.f)
    {
        FrameRateLimit = 0.f;
    }
    for (int32 I = 0; I < Scalability::NumGroups; ++I)
    {
        ScalabilityQuality.Set(Scalability::EQualityGroup(I), ScalabilityQuality.Levels[I]);
    }
}

void UGameUserSettings::ApplySettings(bool bCheckForCommandLineOverrides)
{
    // The save that follows writes the last confirmed mode, not the one just applied. To make a
    // new mode last, call ConfirmVideoMode and then save.
    ApplyResolutionSettings(bCheckForCommandLineOverrides);
    SaveSettings();
}

void UGameUserSettings::ApplyResolutionSettings(bool bCheckForCommandLineOverrides)
{
    ValidateSettings();
    // Command line overrides go into this copy and not into the members, so they affect the
    // running session and are never saved.
    FVideoSettings Video;
    Video.Resolution = GetScreenResolution();
    Video.WindowMode = GetFullscreenMode();
    Video.bVSync = bUseVSync;
    Video.FrameRateLimit = FrameRateLimit;
    if (bCheckForCommandLineOverrides)
    {
        const FString& CommandLine = FCommandLine::Get();
        int32 Size = 0;
        // Each side is overridden on its own: with settings of 2560x1440, ResX=1920 alone asks for
        // 1920x1440, provided 1920 reaches the minimum.
        if (FParse::Value(CommandLine, "ResX=", Size) && Size >= MinResolutionSize)
        {
            Video.Resolution.X = Size;
        }
        if (FParse::Value(CommandLine, "ResY=", Size) && Size >= MinResolutionSize)
        {
            Video.Resolution.Y = Size;
        }
        // If both switches are present, windowed wins.
        if (FParse::Param(CommandLine, "windowed"))
        {
            Video.WindowMode = EWindowMode::Windowed;
        }
        else if (FParse::Param(CommandLine, "fullscreen"))
        {
            Video.WindowMode = EWindowMode::Fullscreen;
        }
    }
    // Recorded even when there is no target to receive it.
    AppliedVideo = Video;
    if (GVideoTarget)
    {
        GVideoTarget->ApplyVideoSettings(Video);
    }
}

void UGameUserSettings::ConfirmVideoMode()
{
    // Validated first, so that a later revert cannot bring back an unusable mode.
    ValidateSettings();
    LastConfirmedResolution = GetScreenResolution();
    LastConfirmedFullscreenMode = GetFullscreenMode();
}

void UGameUserSettings::RevertVideoMode()
{
    // Changes the object only; the settings have to be applied again before the target switches
    // back.
    SetScreenResolution(LastConfirmedResolution);
    SetFullscreenMode(LastConfirmedFullscreenMode);
}

bool UGameUserSettings::IsScreenResolutionDirty() const
{
    FIntPoint Current;
    EWindowMode::Type Mode = EWindowMode::Windowed;
    // Without a target, or if the target cannot report its mode, there is nothing to compare with
    // and the setting counts as not dirty.
    return GVideoTarget && GVideoTarget->GetCurrentVideoMode(Current, Mode) &&
           Current != GetScreenResolution();
}

bool UGameUserSettings::IsFullscreenModeDirty() const
{
    FIntPoint Current;
    EWindowMode::Type Mode = EWindowMode::Windowed;
    return GVideoTarget && GVideoTarget->GetCurrentVideoMode(Current, Mode) && Mode != GetFullscreenMode();
}

bool UGameUserSettings::GetSupportedFullscreenResolutions(std::vector<FIntPoint>& OutResolutions)
{
    // Emptied up front, so a caller without a video target gets false and no leftover entries.
    OutResolutions.clear();
    return GVideoTarget && GVideoTarget->GetSupportedFullscreenResolutions(OutResolutions);
}

FIntPoint UGameUserSettings::GetDesktopResolution() const
{
    return GVideoTarget ? GVideoTarget->GetDesktopResolution() : FIntPoint(0, 0);
}

void UGameUserSettings::LoadSettings(bool bForceReload)
{
    if (bForceReload)
    {
        FConfigCacheIni::Get().Reload(ConfigName);
    }
    // The order matters: values from the file are put in range before they are taken as confirmed.
    // Confirming them also keeps the next save from writing the mode held before the load.
    LoadConfigSections();
    ValidateSettings();
    ConfirmVideoMode();
}

void UGameUserSettings::SaveSettings()
{
    Version = CurrentVersion;
    SaveConfigSections();
    FConfigCacheIni::Get().Flush(ConfigName);
}

void UGameUserSettings::SetToDefaults()
{
    // Resets the chosen values in memory only. The confirmed mode and benchmark results stay, and
    // nothing is applied or saved.
    TakeDefaultResolution();
    FullscreenMode = EWindowMode::WindowedFullscreen;
    bUseVSync = false;
    FrameRateLimit = 0.f;
    ScalabilityQuality = Scalability::FQualityLevels();
}

void UGameUserSettings::LoadConfigSections()
{
    FConfigCacheIni& Config = FConfigCacheIni::Get();
    const FString Section = GetClass()->GetPathName();
    FString VersionText;
    if (Config.GetString(Section, "Version", VersionText, ConfigName))
    {
        int32 FileVersion = 0;
        // The parse stops at the first character that is not a digit, so "4x" reads as 4. Text
        // with no leading number is an error and causes no backup.
        const auto Result =
            std::from_chars(VersionText.data(), VersionText.data() + VersionText.size(), FileVersion);
        // A file of another version is kept as it was beside the one this version writes, and the
        // values this version understands are read from it: nothing the player set is lost.
        if (Result.ec == std::errc() && FileVersion != CurrentVersion)
        {
            // The copy is made from the file on disk during loading, before a save can replace its
            // contents. If it fails, loading continues all the same.
            const FString Path = FConfigCacheIni::GetUserConfigPath(ConfigName);
            const FString Backup = Path + ".bak";
            FString Text;
            if (FFileHelper::LoadFileToString(Text, Path) && FFileHelper::SaveStringToFile(Text, Backup))
            {
                UE_LOG(LogGameUserSettings, Warning,
                       "{}: settings of version {} are not this version's ({}); the file is kept as {} and "
                       "the values this version knows are read from it",
                       Path, VersionText, CurrentVersion, Backup);
            }
            else
            {
                UE_LOG(LogGameUserSettings, Warning,
                       "{}: settings of version {} are not this version's ({}); {} cannot be written, the "
                       "values this version knows are read",
                       Path, VersionText, CurrentVersion, Backup);
            }
        }
    }
    FString ResolutionText;
    // Only the presence of the key matters here; the value itself is read by the load below. A
    // width in the file means the size was saved before, so the desktop size must not replace it.
    if (Config.GetString(Section, "ResolutionSizeX", ResolutionText, ConfigName))
    {
        bResolutionIsStandIn = false;
    }
    FConfigProperties::Load(*this, ConfigName, Section);
    // The load may have put the file's older or newer number here.
    Version = CurrentVersion;
    if (const FConfigSection* Groups = Config.GetConfig(ConfigName).FindSection(ScalabilitySection))
    {
        for (int32 I = 0; I < Scalability::NumGroups; ++I)
        {
            const auto Group = Scalability::EQualityGroup(I);
            const FString* Text = Groups->FindLast(Scalability::GetGroupName(Group));
            int32 Level = 0;
            // A missing or unreadable entry leaves the group's level as it was: "2" sets level 2,
            // while "high" changes nothing. If a key occurs more than once, the last one counts.
            if (Text && std::from_chars(Text->data(), Text->data() + Text->size(), Level).ec == std::errc())
            {
                ScalabilityQuality.Set(Group, Level);
            }
        }
    }
}

void UGameUserSettings::SaveConfigSections()
{
    // The file gets the confirmed mode; the object keeps the chosen one.
    const FIntPoint Chosen = GetScreenResolution();
    // SetScreenResolution clears this flag, so it is remembered here and put back after the size
    // is restored.
    const bool bChosenIsStandIn = bResolutionIsStandIn;
    const int32 ChosenMode = FullscreenMode;
    // With 1920x1080 confirmed and 2560x1440 chosen, the file receives 1920x1080 and the object
    // ends up at 2560x1440 again. An unconfirmed mode that turns out to be unusable is therefore
    // not there at the next start.
    SetScreenResolution(LastConfirmedResolution);
    FullscreenMode = LastConfirmedFullscreenMode;
    FConfigProperties::Save(*this, ConfigName, GetClass()->GetPathName(),
                            [this](const FProperty& Property) { return ShouldSaveConfigProperty(Property); });
    SetScreenResolution(Chosen);
    bResolutionIsStandIn = bChosenIsStandIn;
    FullscreenMode = ChosenMode;
    FConfigCacheIni& Config = FConfigCacheIni::Get();
    // Quality levels are not class properties, so they are written by hand, one key per group, in
    // the section LoadConfigSections reads.
    for (int32 I = 0; I < Scalability::NumGroups; ++I)
    {
        const auto Group = Scalability::EQualityGroup(I);
        Config.SetString(ScalabilitySection, Scalability::GetGroupName(Group),
                         std::to_string(ScalabilityQuality.Get(Group)), ConfigName);
    }
}

void UGameUserSettings::RunHardwareBenchmark(float WorkScale)
{
    LastCPUBenchmarkResult = Scalability::RunCPUBenchmark(WorkScale);
    // -1 records that there was no video target to run the GPU part.
    LastGPUBenchmarkResult = GVideoTarget ? GVideoTarget->RunGPUBenchmark(WorkScale) : -1.f;
}

void UGameUserSettings::ApplyHardwareBenchmarkResults()
{
    // A negative CPU result means there is no measurement to use, so levels and file stay
    // untouched. A negative GPU result does not stop the method and is passed on as it is.
    if (LastCPUBenchmarkResult < 0.f)
    {
        return;
    }
    ScalabilityQuality =
        Scalability::BenchmarkQualityLevels({LastCPUBenchmarkResult, LastGPUBenchmarkResult});
    // Saves the new levels without applying the video settings; as with any save, the file gets
    // the confirmed video mode.
    SaveSettings();
}
