// The settings panel's frame: construction and layout, the tab bar, the footer, the keep dialog,
// the row builders every page is made of, and the hand-over to the display confirmation.

#include "UI/Settings/VQSettingsPanel.h"

#include "Framework/Application/SlateApplication.h"
#include "Settings/VQDirectInputManager.h"
#include "UI/Settings/VQSettingsValues.h"
#include "UI/VQStyle.h"
#include "Widgets/Images/SImage.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Layout/SBorder.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/Layout/SScrollBox.h"
#include "Widgets/SPanel.h"
#include "Widgets/Text/STextBlock.h"

#define LOCTEXT_NAMESPACE "VQSettings"

namespace
{
struct FTabEntry
{
    FText Label;
    int32 Page;
};

// Left to right; the pages keep their own indices.
std::vector<FTabEntry> MakeTabs()
{
    return {{LOCTEXT("TGfx", "Grafik"), SVQSettingsPanel::DisplayPage},
            {LOCTEXT("TCam", "Kamera & HUD"), SVQSettingsPanel::CameraPage},
            {LOCTEXT("TAudio", "Audio"), SVQSettingsPanel::AudioPage},
            {LOCTEXT("TCtrl", "Tastatur & Gamepad"), SVQSettingsPanel::ControlsPage},
            {LOCTEXT("TWheel", "Lenkrad & Pedale"), SVQSettingsPanel::WheelPage},
            {LOCTEXT("TGame", "Gameplay"), SVQSettingsPanel::GameplayPage},
            {LOCTEXT("TNet", "Netzwerk"), SVQSettingsPanel::NetworkPage}};
}

TSharedRef<SWidget> MakeRule()
{
    return SNew(SBox).HeightOverride(1.f)[SNew(SImage).Image(FVQStyle::GetColorBrush(FVQStyle::Hairline))];
}

const FLinearColor StatusGreen{0.25f, 0.85f, 0.4f, 1.f};
} // namespace

void SVQSettingsPanel::Construct(const FArguments& InArgs)
{
    OnBack = InArgs._OnBack;
    Confirmation = std::make_unique<FVQDisplayConfirmation>();
    Confirmation->OnBack = [this]
    {
        if (OnBack)
        {
            OnBack();
        }
    };
    BuildResolutionList();
    FVQDirectInputManager::Get().Enumerate();

    SAssignNew(PageSwitcher, SWidgetSwitcher)
            .Tag("SettingsPages")
            .WidgetIndex(TAttribute<int32>::Create([this] { return ActivePage; })) +
        SWidgetSwitcher::Slot()[MakePage(MakeDisplayPage())] +
        SWidgetSwitcher::Slot()[MakePage(MakeAudioPage())] +
        SWidgetSwitcher::Slot()[MakePage(MakeControlsPage())] +
        SWidgetSwitcher::Slot()[MakePage(MakeWheelPage())] +
        SWidgetSwitcher::Slot()[MakePage(MakeGameplayPage())] +
        SWidgetSwitcher::Slot()[MakePage(MakeCameraPage())] +
        SWidgetSwitcher::Slot()[MakePage(MakeNetworkPage())];

    TSharedRef<SWidget> Footer =
        SNew(SHorizontalBox) +
        SHorizontalBox::Slot().FillWidth(1.f).VAlign(
            VAlign_Center)[SNew(STextBlock)
                               .Tag("SettingsStatus")
                               .Text(TAttribute<FText>::Create([this] { return GetStatusMessage(); }))
                               .Font(FVQStyle::Font(13.f, 1))
                               .ColorAndOpacity(TAttribute<FLinearColor>::Create(
                                   [this] {
                                       return FVQStyle::ScaleAlpha(
                                           StatusGreen, FMath::Clamp(GetStatusSecondsLeft(), 0.f, 1.f));
                                   }))] +
        SHorizontalBox::Slot().AutoWidth().Padding(
            0.f, 0.f, 10.f, 0.f)[SNew(SVQButton)
                                     .Tag("SettingsDefaults")
                                     .Variant(2)
                                     .Text(LOCTEXT("Defaults", "Standardwerte"))
                                     .OnClicked([this] { return OnDefaultsClicked(); })] +
        SHorizontalBox::Slot().AutoWidth().Padding(0.f, 0.f, 10.f,
                                                   0.f)[SNew(SVQButton)
                                                            .Tag("SettingsApply")
                                                            .Variant(0)
                                                            .Text(LOCTEXT("Apply", "Übernehmen"))
                                                            .OnClicked([this] { return OnApplyClicked(); })] +
        SHorizontalBox::Slot()
            .AutoWidth()[SNew(SVQButton)
                             .Tag("SettingsBack")
                             .Variant(1)
                             .Text(LOCTEXT("Back", "Zurück"))
                             .Visibility(OnBack ? EVisibility::Visible : EVisibility::Collapsed)
                             .OnClicked([this] { return OnBackClicked(); })];

    ChildSlot.Widget =
        SNew(SOverlay) +
        SOverlay::Slot()
            [SNew(SVerticalBox) +
             SVerticalBox::Slot().AutoHeight().Padding(0.f, 0.f, 0.f, 18.f)[FVQStyle::MakePageTitle(
                 LOCTEXT("Title", "EINSTELLUNGEN"),
                 LOCTEXT("Sub", "Grafik, Kamera, Steuerung und Komfort. Änderungen werden mit „Übernehmen“ "
                                "gespeichert."))] +
             SVerticalBox::Slot().AutoHeight().Padding(0.f, 0.f, 0.f, 6.f)[MakeTabBar()] +
             SVerticalBox::Slot().AutoHeight()[MakeRule()] +
             SVerticalBox::Slot().FillHeight(1.f)[PageSwitcher] +
             SVerticalBox::Slot().AutoHeight()[MakeRule()] +
             SVerticalBox::Slot().AutoHeight().Padding(0.f, 16.f, 0.f, 0.f)[Footer]] +
        SOverlay::Slot()[MakeKeepDialog()];
}

SVQSettingsPanel::~SVQSettingsPanel() = default;

TSharedRef<SWidget> SVQSettingsPanel::MakeTabBar()
{
    TSharedRef<SHorizontalBox> Bar = SNew(SHorizontalBox).Tag("SettingsTabs");
    for (const FTabEntry& Tab : MakeTabs())
    {
        const int32 Page = Tab.Page;
        Bar->AddSlot().AutoWidth().Padding(
            0.f, 0.f, 28.f,
            0.f)[SNew(SVQTab)
                     .Tag(FName("SettingsTab" + std::to_string(Page)))
                     .Label(Tab.Label)
                     .IsSelected(TAttribute<bool>::Create([this, Page] { return ActivePage == Page; }))
                     .OnClicked(
                         [this, Page]
                         {
                             SetActiveTab(Page);
                             return FReply::Handled();
                         })];
    }
    return Bar;
}

void SVQSettingsPanel::SetActiveTab(int32 Page)
{
    ActivePage = Page;
    if (PageSwitcher)
    {
        PageSwitcher->SetActiveWidgetIndex(Page);
    }
    Capture.Cancel();
    if (Page == WheelPage)
    {
        RebuildDeviceList();
    }
}

TSharedRef<SWidget> SVQSettingsPanel::MakePage(TSharedRef<SWidget> Content)
{
    return SNew(SScrollBox)
               .ScrollBarStyle(&FVQStyle::GetScrollBarStyle())
               .ScrollBarThickness(FVector2f(6.f, 6.f)) +
           SScrollBox::Slot().Padding(0.f, 10.f, 14.f, 18.f)[Content];
}

// ---- Saving and display confirmation ----

bool SVQSettingsPanel::ApplyAndSave()
{
    Confirmation->ApplyAndSave();
    return FocusIfKeepPending();
}

bool SVQSettingsPanel::FocusIfKeepPending()
{
    if (!Confirmation->IsKeepPending() || Confirmation->IsKeepSimulated())
    {
        return false;
    }
    // Enter keeps and Escape reverts: the keys must reach this panel.
    FSlateApplication::Get().SetKeyboardFocus(shared_from_this(), EFocusCause::SetDirectly);
    return true;
}

void SVQSettingsPanel::KeepDisplaySettings()
{
    Confirmation->KeepDisplaySettings();
}

void SVQSettingsPanel::RevertDisplaySettings()
{
    Confirmation->RevertDisplaySettings();
}

void SVQSettingsPanel::StartSimulatedKeepCountdown()
{
    Confirmation->StartSimulatedKeepCountdown();
}

void SVQSettingsPanel::EndSimulatedKeepCountdown()
{
    Confirmation->EndSimulatedKeepCountdown();
}

float SVQSettingsPanel::GetKeepSecondsLeft() const
{
    return Confirmation->GetKeepSecondsLeft();
}

bool SVQSettingsPanel::IsKeepSimulated() const
{
    return Confirmation->IsKeepSimulated();
}

FText SVQSettingsPanel::GetKeepDialogText() const
{
    return Confirmation->GetKeepDialogText();
}

const FText& SVQSettingsPanel::GetStatusMessage() const
{
    return Confirmation->GetStatusMessage();
}

float SVQSettingsPanel::GetStatusSecondsLeft() const
{
    return Confirmation->GetStatusSecondsLeft();
}

FReply SVQSettingsPanel::OnDefaultsClicked()
{
    Confirmation->RestoreDefaults();
    FocusIfKeepPending();
    return FReply::Handled();
}

FReply SVQSettingsPanel::OnApplyClicked()
{
    ApplyAndSave();
    return FReply::Handled();
}

FReply SVQSettingsPanel::OnBackClicked()
{
    // Leaves at once, or after the player keeps a changed display mode.
    Confirmation->Back();
    FocusIfKeepPending();
    return FReply::Handled();
}

void SVQSettingsPanel::TickFrame(float)
{
    // The status line "Messe …" has been painted once by now; the benchmark may hold this frame.
    if (bDetectPending)
    {
        bDetectPending = false;
        Confirmation->AutoDetectQuality();
    }
}

TSharedRef<SWidget> SVQSettingsPanel::MakeKeepDialog()
{
    return SNew(SBorder);
}

// ---- Row builders ----

TSharedRef<SVQRow> SVQSettingsPanel::MakeRow(const FText& Label, TSharedRef<SWidget> Control,
                                             const FText& Hint, TAttribute<bool> Enabled)
{
    return SNew(SVQRow).IsEnabled(std::move(Enabled))[Control];
}

TSharedRef<SVQRow> SVQSettingsPanel::MakeToggleRow(const FText& Label, FBoolGetter Getter, FBoolSetter Setter,
                                                   const FText& Hint)
{
    return MakeRow(Label, SNew(SBox), Hint);
}

TSharedRef<SWidget> SVQSettingsPanel::MakeChipRow(const std::vector<FText>& Options, FIntGetter Getter,
                                                  FIntSetter Setter)
{
    return SNew(SBox);
}

TSharedRef<SVQRow> SVQSettingsPanel::MakeOptionRow(const FText& Label, const std::vector<FText>& Options,
                                                   FIntGetter Getter, FIntSetter Setter, const FText& Hint)
{
    return MakeRow(Label, MakeChipRow(Options, std::move(Getter), std::move(Setter)), Hint);
}

TSharedRef<SVQRow> SVQSettingsPanel::MakeSliderRow(const FText& Label, FFloatGetter Getter,
                                                   FFloatSetter Setter, float Min, float Max,
                                                   FStringView Pattern, float Step, const FText& Hint,
                                                   TAttribute<bool> Enabled)
{
    return MakeRow(Label, SNew(SBox), Hint, std::move(Enabled));
}

FString SVQSettingsPanel::FormatSliderValue(FStringView Pattern, float Value)
{
    return FVQSettingsValues::FormatSliderValue(Pattern, Value);
}

TSharedRef<SWidget> SVQSettingsPanel::MakeHintText(const FText& Text)
{
    return SNew(STextBlock)
        .Text(Text)
        .Font(FVQStyle::Font(12.5f, 0))
        .ColorAndOpacity(FVQStyle::TextMuted)
        .AutoWrapText(true);
}

TSharedRef<SVQButton> SVQSettingsPanel::MakeSmallButton(const FText& Text, uint8 Variant,
                                                        FOnClicked OnClicked)
{
    return SNew(SVQButton)
        .Variant(Variant)
        .FontSize(12.f)
        .Padding(FMargin(13.f, 7.f, 13.f, 7.f))
        .Text(Text)
        .OnClicked(std::move(OnClicked));
}

#undef LOCTEXT_NAMESPACE
