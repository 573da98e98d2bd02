/*
 * Applies the panel's edits and runs the countdown that guards a new display mode. ApplyAndSave
 * either saves straight away or sets KeepDeadline; the wait then ends in KeepDisplaySettings or
 * RevertDisplaySettings, through the player's answer or, for the revert, also through Tick or the
 * destructor. KeepDeadline says whether a countdown runs, and bKeepSimulated keeps its end from
 * touching the settings. bCloseAfterKeep remembers during the wait that the player wanted to
 * leave.
 */
#include "UI/Settings/VQDisplayConfirmation.h"

#include "HAL/PlatformTime.h"
#include "Internationalization/Culture.h"
#include "UI/Settings/VQResolutionList.h"
#include "VQUserSettings.h"

#include <cmath>

#define LOCTEXT_NAMESPACE "VQSettings"

FVQDisplayConfirmation::FVQDisplayConfirmation(std::function<double()> InClock) : Clock(std::move(InClock)) {}

FVQDisplayConfirmation::~FVQDisplayConfirmation()
{
    // A mode nobody confirmed does not outlive the panel that asked for the confirmation.
    if (IsKeepPending() && !bKeepSimulated)
    {
        bCloseAfterKeep = false;
        RevertDisplaySettings();
    }
}

double FVQDisplayConfirmation::Now() const
{
    return Clock ? Clock() : FPlatformTime::Seconds();
}

float FVQDisplayConfirmation::GetKeepSecondsLeft() const
{
    // With the deadline at 115, a clock of 103.5 gives 11.5 and a clock of 116 gives 0, not a
    // negative number.
    return KeepDeadline > 0.0 ? float(FMath::Max(KeepDeadline - Now(), 0.0)) : 0.f;
}

void FVQDisplayConfirmation::SetStatus(const FText& Message, float Seconds)
{
    StatusMessage = Message;
    StatusSecondsLeft = Seconds;
}

bool FVQDisplayConfirmation::ApplyAndSave()
{
    UVQUserSettings* Settings = UVQUserSettings::Get();
    if (!Settings)
    {
        return false;
    }
    // Read before ApplySettings: both checks compare the chosen mode with the one in use, and
    // these match once it is applied.
    const bool bDisplayChange = Settings->IsScreenResolutionDirty() || Settings->IsFullscreenModeDirty();
    Settings->ApplySettings(false);
    if (bDisplayChange)
    {
        KeepDeadline = Now() + KeepSeconds;
        bKeepSimulated = false;
        return true;
    }
    // The display mode did not change, so it is confirmed without asking, and before the save so
    // that the confirmed values are the ones written.
    Settings->ConfirmVideoMode();
    Settings->SaveSettings();
    SetStatus(LOCTEXT("Saved", "Einstellungen gespeichert"), SavedMessageSeconds);
    return false;
}

void FVQDisplayConfirmation::RestoreDefaults()
{
    if (UVQUserSettings* Settings = UVQUserSettings::Get())
    {
        Settings->SetToDefaults();
        ApplyAndSave();
    }
}

void FVQDisplayConfirmation::Back()
{
    // A pending confirmation postpones leaving until KeepDisplaySettings; a revert drops the wish
    // and the panel stays. Without a settings object ApplyAndSave returns false, so OnBack still
    // runs.
    if (ApplyAndSave())
    {
        bCloseAfterKeep = true;
    }
    else if (OnBack)
    {
        OnBack();
    }
}

void FVQDisplayConfirmation::KeepDisplaySettings()
{
    if (!bKeepSimulated)
    {
        if (UVQUserSettings* Settings = UVQUserSettings::Get())
        {
            Settings->ConfirmVideoMode();
            Settings->SaveSettings();
        }
        SetStatus(LOCTEXT("Saved", "Einstellungen gespeichert"), SavedMessageSeconds);
    }
    // The countdown is cleared before OnBack runs, so the callback finds nothing pending.
    KeepDeadline = 0.0;
    bKeepSimulated = false;
    if (bCloseAfterKeep)
    {
        bCloseAfterKeep = false;
        if (OnBack)
        {
            OnBack();
        }
    }
}

void FVQDisplayConfirmation::RevertDisplaySettings()
{
    if (!bKeepSimulated)
    {
        if (UVQUserSettings* Settings = UVQUserSettings::Get())
        {
            // RevertVideoMode puts the last confirmed mode back into the settings object, and
            // ApplyResolutionSettings then brings it to the window, so the order matters.
            Settings->RevertVideoMode();
            Settings->ApplyResolutionSettings(false);
            Settings->SaveSettings();
        }
        SetStatus(LOCTEXT("Reverted", "Vorherige Anzeigeeinstellungen wiederhergestellt"),
                  RevertedMessageSeconds);
    }
    KeepDeadline = 0.0;
    bKeepSimulated = false;
    bCloseAfterKeep = false;
}

void FVQDisplayConfirmation::StartSimulatedKeepCountdown()
{
    KeepDeadline = Now() + KeepSeconds;
    bKeepSimulated = true;
}

void FVQDisplayConfirmation::EndSimulatedKeepCountdown()
{
    // A real countdown is left running here.
    if (bKeepSimulated)
    {
        KeepDeadline = 0.0;
        bKeepSimulated = false;
    }
}

void FVQDisplayConfirmation::AutoDetectQuality()
{
    UVQUserSettings* Settings = UVQUserSettings::Get();
    if (!Settings)
    {
        return;
    }
    Settings->RunHardwareBenchmark(10.f);
    Settings->ApplyHardwareBenchmarkResults();
    // Rounds halves up: 87.5 becomes 88 and 87.4 becomes 87.
    const auto Rounded = [](float Score) { return int32(std::floor(Score + 0.5f)); };
    SetStatus(FText::Format(LOCTEXT("Detected", "Empfohlene Stufen gesetzt (CPU {0}, GPU {1})"),
                            FText::AsNumber(Rounded(Settings->GetLastCPUBenchmarkResult()),
                                            FNumberFormattingOptions::DefaultWithGrouping()),
                            FText::AsNumber(Rounded(Settings->GetLastGPUBenchmarkResult()),
                                            FNumberFormattingOptions::DefaultWithGrouping())),
              DetectedMessageSeconds);
}

void FVQDisplayConfirmation::Tick(float DeltaSeconds)
{
    StatusSecondsLeft = FMath::Max(StatusSecondsLeft - DeltaSeconds, 0.f);
    // At exactly the deadline the seconds left are 0 and IsKeepPending is already false, so >=
    // reverts in that same tick. The clock decides here, not the sum of DeltaSeconds.
    if (KeepDeadline > 0.0 && Now() >= KeepDeadline)
    {
        RevertDisplaySettings();
    }
}

FText FVQDisplayConfirmation::GetWindowModeName(int32 Mode)
{
    switch (Mode)
    {
    case 0:
        return LOCTEXT("MFs", "Vollbild");
    case 1:
        return LOCTEXT("MWfs", "Randloses Fenster");
    default:
        return LOCTEXT("MWnd", "Fenster");
    }
}

FText FVQDisplayConfirmation::GetKeepDialogText() const
{
    const UVQUserSettings* Settings = UVQUserSettings::Get();
    const int32 Mode = Settings ? int32(Settings->GetFullscreenMode()) : 2;
    const FIntPoint Size = Settings ? Settings->GetScreenResolution() : FIntPoint(0, 0);
    // The seconds are rounded up, so 14.2 left reads 15 and a last fraction such as 0.3 still
    // reads 1.
    return FText::Format(LOCTEXT("KeepBody",
                                 "{0} · {1}. Ohne Bestätigung wird die vorherige Einstellung in {2} "
                                 "Sekunden wiederhergestellt."),
                         GetWindowModeName(Mode), FVQResolutionList::FormatSize(Size),
                         FText::AsNumber(int32(std::ceil(GetKeepSecondsLeft())),
                                         FNumberFormattingOptions::DefaultWithGrouping()));
}

#undef LOCTEXT_NAMESPACE
