#pragma once

// When the settings panel's edits reach the window and the settings file: "Übernehmen" applies and
// saves, "Standardwerte" restores the defaults first, "Zurück" applies and then leaves. A new
// resolution or window mode is applied at once but stays unconfirmed until the player keeps it;
// 15 s without that (or Escape, or "Zurücksetzen") bring the previous mode back. The walk-through
// of the menus runs the same countdown in a simulated form that changes nothing.
//
// The countdown runs on the platform clock and this object ticks itself every frame, so it keeps
// running while the panel is hidden behind another page; destroying the object (the panel going
// away) reverts a mode still awaiting confirmation; and the settings file only ever gets the
// confirmed mode (UGameUserSettings keeps that rule for every save). Game thread only.

#include "CoreMinimal.h"
#include "Internationalization/Text.h"
#include "Tickable.h"

#include <functional>

class FVQDisplayConfirmation : public FTickableGameObject
{
public:
    static constexpr float KeepSeconds = 15.f;
    static constexpr float SavedMessageSeconds = 3.f;
    static constexpr float RevertedMessageSeconds = 4.f;
    static constexpr float DetectedMessageSeconds = 5.f;

    // Clock: seconds on a monotonic clock (FPlatformTime::Seconds when empty).
    explicit FVQDisplayConfirmation(std::function<double()> InClock = {});
    ~FVQDisplayConfirmation() override;

    // Run when the player leaves the panel ("Zurück", or keeping after it); may be empty.
    std::function<void()> OnBack;

    // Applies and saves. True when the resolution or window mode changed and now awaits the
    // player's confirmation (the panel then gives itself keyboard focus for Enter and Escape).
    bool ApplyAndSave();
    // The footer's buttons.
    void RestoreDefaults();
    void Apply() { ApplyAndSave(); }
    void Back();
    // The dialog's buttons and keys (Enter keeps, Escape reverts).
    void KeepDisplaySettings();
    void RevertDisplaySettings();
    void StartSimulatedKeepCountdown();
    // The walk-through ends its simulated countdown itself.
    void EndSimulatedKeepCountdown();
    // "Automatisch erkennen": the hardware benchmark at work scale 10 (well under a second; the
    // panel shows its status line before it calls this), its levels set and saved, the rounded scores
    // in the status line for 5 s. Only scalability changes: a chosen resolution stays unapplied.
    void AutoDetectQuality();

    // Counts the status message down and reverts a countdown that ran out.
    void Tick(float DeltaSeconds) override;
    // The pause menu hosts the panel while the game is paused.
    bool IsTickableWhenPaused() const override { return true; }

    bool IsKeepPending() const { return GetKeepSecondsLeft() > 0.f; }
    bool IsKeepSimulated() const { return bKeepSimulated; }
    bool WillCloseAfterKeep() const { return bCloseAfterKeep; }
    float GetKeepSecondsLeft() const;
    // "Vollbild · 1920 × 1080. Ohne Bestätigung wird die vorherige Einstellung in 15 Sekunden
    // wiederhergestellt." with the settings' current choice.
    FText GetKeepDialogText() const;
    // Full until the message's last second, then fading to 0.
    float GetStatusAlpha() const { return FMath::Clamp(StatusSecondsLeft, 0.f, 1.f); }
    const FText& GetStatusMessage() const { return StatusMessage; }
    float GetStatusSecondsLeft() const { return StatusSecondsLeft; }
    void SetStatus(const FText& Message, float Seconds);

    static FText GetWindowModeName(int32 Mode);

private:
    double Now() const;

    std::function<double()> Clock;
    // Platform clock of the countdown's end; 0 when none runs.
    double KeepDeadline = 0.0;
    bool bKeepSimulated = false;
    bool bCloseAfterKeep = false;
    float StatusSecondsLeft = 0.f;
    FText StatusMessage;
};
