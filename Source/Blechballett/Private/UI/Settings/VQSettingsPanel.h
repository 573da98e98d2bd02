#pragma once

// The settings screen: a title, a bar of seven tabs, one scrolling page per tab, a footer with a
// status line and "Standardwerte", "Übernehmen" and "Zurück", and over it all the dialog that asks
// to keep a changed display mode. The main menu shows it as its settings page, the pause menu as
// its settings sub-page (with a way back through OnBack).
//
// Every row is bound to a getter and a setter of the user settings object: the getter is read
// every frame (so "Standardwerte" or a change made elsewhere shows at once), the setter writes the
// object in memory only. What reaches the window and the settings file, and when, is the display
// confirmation's business (FVQDisplayConfirmation, owned by the panel: it reverts a pending mode
// when the panel goes and runs its countdown on the platform clock). Key, axis and button capture
// is FVQRebindCapture, also owned by the panel.
//
// The panel's sources: VQSettingsPanel.cpp (frame, tabs, footer, row builders, saving),
// VQSettingsPanelDisplay.cpp (graphics page), VQSettingsPanelPages.cpp (audio, camera & HUD,
// gameplay, network), VQSettingsPanelControls.cpp (keyboard & gamepad page, key cells),
// VQSettingsPanelWheel.cpp (wheel & pedals page, device list), VQSettingsPanelInput.cpp (tick and
// input handlers, the capture starters).

#include "CoreMinimal.h"
#include "InputCoreTypes.h"
#include "Internationalization/Text.h"
#include "Math/IntPoint.h"
#include "Misc/Attribute.h"
#include "UI/Settings/VQDisplayConfirmation.h"
#include "Settings/VQDirectInputManager.h"
#include "UI/Settings/VQRebindCapture.h"
#include "VQUserSettings.h"
#include "Widgets/SCompoundWidget.h"

#include <functional>
#include <memory>
#include <vector>

class SButton;
class SEditableTextBox;
class SVerticalBox;
class SVQButton;
class SVQRow;
class SWidgetSwitcher;

class SVQSettingsPanel : public SCompoundWidget
{
public:
    // Page indices (also the walk-through's tab indices); the tab bar shows them in another order.
    enum EPage : int32
    {
        DisplayPage = 0,
        AudioPage = 1,
        ControlsPage = 2,
        WheelPage = 3,
        GameplayPage = 4,
        CameraPage = 5,
        NetworkPage = 6,
        NumPages = 7,
    };

    using FBoolGetter = std::function<bool()>;
    using FBoolSetter = std::function<void(bool)>;
    using FIntGetter = std::function<int32()>;
    using FIntSetter = std::function<void(int32)>;
    using FFloatGetter = std::function<float()>;
    using FFloatSetter = std::function<void(float)>;

    SLATE_BEGIN_ARGS(SVQSettingsPanel) {}
    // Leaving the panel; unbound in the main menu (no "Zurück" then).
    SLATE_EVENT(FSimpleDelegate, OnBack)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    ~SVQSettingsPanel() override;

    // ---- Frame ----
    // Shows a page (EPage); cancels a running capture without binding; the wheel page rebuilds its
    // device list every time. Nothing is applied, saved or reverted.
    void SetActiveTab(int32 Page);
    int32 GetActivePage() const { return ActivePage; }

    // ---- Saving and display confirmation ----
    // True when a changed resolution or window mode now awaits confirmation.
    bool ApplyAndSave();
    void KeepDisplaySettings();
    void RevertDisplaySettings();
    // The walk-through's countdown: shows the dialog, keeping or reverting changes nothing.
    void StartSimulatedKeepCountdown();
    // The walk-through ends its simulated countdown (a real one is left alone).
    void EndSimulatedKeepCountdown();
    // 0 when no confirmation is pending.
    float GetKeepSecondsLeft() const;
    bool IsKeepSimulated() const;
    FText GetKeepDialogText() const;
    const FText& GetStatusMessage() const;
    float GetStatusSecondsLeft() const;
    FVQDisplayConfirmation& GetConfirmation() { return *Confirmation; }
    // Tests: the confirmation again, on the given clock (no confirmation may be pending).
    void SetConfirmationClockForTesting(std::function<double()> Clock);

    // The footer's buttons; each is handled.
    FReply OnDefaultsClicked();
    FReply OnApplyClicked();
    FReply OnBackClicked();

    // ---- Graphics page ----
    // "Automatisch erkennen": shows its status line first and runs the hardware benchmark on the next
    // frame (so the window is never frozen without a word); only scalability levels change.
    FReply AutoDetectQuality();
    // The resolution combo's entries: built once per construction.
    void BuildResolutionList();
    FText GetAspectRatioLabel() const;

    // ---- Rebinding capture (VQSettingsPanelInput.cpp) ----
    FReply StartKeyCapture(EVQAction Action, bool bSecondary);
    void StartAxisCapture(EVQAxisAction Axis);
    void StartDeviceButtonCapture(FStringView ActionName);
    FVQRebindCapture& GetCapture() { return Capture; }
    // The wheel page's detected-device list, made again from the device manager.
    void RebuildDeviceList();

    // ---- Engine overrides (VQSettingsPanelInput.cpp) ----
    // Tick must call TickFrame first.
    void Tick(const FGeometry& AllottedGeometry, const double InCurrentTime,
              const float InDeltaTime) override;
    FReply OnKeyDown(const FGeometry& MyGeometry, const FKeyEvent& InKeyEvent) override;
    FReply OnMouseButtonDown(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent) override;
    // A gamepad stick or trigger moved (routed by the application to the focused path).
    FReply OnAnalogValueChanged(const FGeometry& MyGeometry,
                                const FAnalogInputEvent& InAnalogInputEvent) override;

    // The frame's own per-frame work (the deferred quality detection); the panel's Tick calls it
    // before the capture. The confirmation countdown and the status timer tick themselves.
    void TickFrame(float DeltaSeconds);

    // ---- Row builders ----
    TSharedRef<SVQRow> MakeRow(const FText& Label, TSharedRef<SWidget> Control, const FText& Hint,
                               TAttribute<bool> Enabled = TAttribute<bool>(true));
    TSharedRef<SVQRow> MakeToggleRow(const FText& Label, FBoolGetter Getter, FBoolSetter Setter,
                                     const FText& Hint);
    TSharedRef<SWidget> MakeChipRow(const std::vector<FText>& Options, FIntGetter Getter, FIntSetter Setter);
    TSharedRef<SVQRow> MakeOptionRow(const FText& Label, const std::vector<FText>& Options, FIntGetter Getter,
                                     FIntSetter Setter, const FText& Hint);
    TSharedRef<SVQRow> MakeSliderRow(const FText& Label, FFloatGetter Getter, FFloatSetter Setter, float Min,
                                     float Max, FStringView Pattern, float Step, const FText& Hint,
                                     TAttribute<bool> Enabled = TAttribute<bool>(true));
    static FString FormatSliderValue(FStringView Pattern, float Value);
    TSharedRef<SWidget> MakeHintText(const FText& Text);
    TSharedRef<SVQButton> MakeSmallButton(const FText& Text, uint8 Variant, FOnClicked OnClicked);
    // VQSettingsPanelControls.cpp.
    TSharedRef<SWidget> MakeKeyCell(EVQAction Action, bool bSecondary);
    TSharedRef<SWidget> MakePage(TSharedRef<SWidget> Content);
    TSharedRef<SWidget> MakeTabBar();

    // ---- Page builders ----
    TSharedRef<SWidget> MakeDisplayPage();
    TSharedRef<SWidget> MakeAudioPage();
    TSharedRef<SWidget> MakeControlsPage();
    TSharedRef<SWidget> MakeWheelPage();
    TSharedRef<SWidget> MakeGameplayPage();
    TSharedRef<SWidget> MakeCameraPage();
    TSharedRef<SWidget> MakeNetworkPage();
    TSharedRef<SWidget> MakeResolutionCombo();
    TSharedRef<SWidget> MakeResolutionItem(TSharedPtr<FIntPoint> Item);
    TSharedRef<SVQRow> MakeQualityRow(const FText& Label, FIntGetter Getter, FIntSetter Setter);
    TSharedRef<SWidget> MakeKeepDialog();
    // A text box that shows a settings value (Read) and stores the player's text when it is
    // committed (Commit, Enter or leaving the box); while nobody types in it, it follows the value.
    using FTextReader = std::function<void(FString&)>;
    using FTextCommitter = std::function<void(FStringView)>;
    TSharedRef<SWidget> MakeBoundTextBox(FName Tag, FTextReader Read, FTextCommitter Commit,
                                         const FText& HintText);

private:
    // Gives the panel keyboard focus while a real confirmation waits; true then.
    bool FocusIfKeepPending();
    void MakeConfirmation(std::function<double()> Clock);
    void SyncTextBox(FName Tag);
    void SyncTextBoxes();

public:
    // ---- Members ----
    FSimpleDelegate OnBack;
    TSharedPtr<SWidgetSwitcher> PageSwitcher;
    int32 ActivePage = DisplayPage;
    // The wheel page's detected-device list (VQSettingsPanelWheel.cpp).
    TSharedPtr<SVerticalBox> DeviceList;
    // Capture state, action, axis, button action, baselines and elapsed time.
    FVQRebindCapture Capture{FVQDirectInputManager::Get()};
    std::vector<FIntPoint> Resolutions;
    std::vector<TSharedPtr<FIntPoint>> ResolutionOptions;
    FIntPoint DesktopResolution{0, 0};
    // The chosen resolution's aspect label, made again only when the resolution changes.
    mutable FIntPoint AspectLabelSize{-1, -1};
    mutable FText AspectLabel;
    // The keep countdown, its simulated flag, the close-after-keep flag and the status message.
    std::unique_ptr<FVQDisplayConfirmation> Confirmation;
    struct FBoundTextBox
    {
        FName Tag;
        TWeakPtr<SEditableTextBox> Box;
        FTextReader Read;
        FString Shown;
    };
    std::vector<FBoundTextBox> BoundTextBoxes;
    FString Scratch;
    // "Automatisch erkennen" was pressed: the benchmark runs when this counts down to 0 in
    // TickFrame, one frame after the frame that painted its status line.
    int32 DetectFramesLeft = 0;
};
