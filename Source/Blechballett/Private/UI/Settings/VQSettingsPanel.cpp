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
#include "Widgets/Notifications/SProgressBar.h"
#include "Widgets/SPanel.h"
#include "Widgets/Text/STextBlock.h"

#include <cmath>

#define LOCTEXT_NAMESPACE "VQSettings"

namespace
{
// One entry of the tab bar. Page is the slot index in the page switcher and the value SetActiveTab
// takes, not the position in the bar.
struct FTabEntry
{
    FText Label;
    int32 Page;
};

// Left to right; the pages keep their own indices.
std::vector<FTabEntry> MakeTabs()
{
    // Bar order and slot order differ: the camera tab is second here, while its page is the sixth
    // slot added in Construct. Moving a line here only moves a tab; each page constant must still
    // equal its slot's index there.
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
constexpr float DisabledRowOpacity = 0.4f;

// Empties from full to nothing over the countdown.
TSharedRef<SWidget> MakeKeepBar(const SVQSettingsPanel& Panel)
{
    return SNew(SBox).HeightOverride(
        4.f)[SNew(SProgressBar)
                 .Tag("KeepBar")
                 .Percent(TAttribute<TOptional<float>>::Create(
                     [&Panel]
                     {
                         // The share of the countdown still left: half of KeepSeconds gives 0.5.
                         // The clamp keeps the bar in range if the remaining time falls outside 0
                         // to KeepSeconds.
                         return TOptional<float>(FMath::Clamp(
                             Panel.GetKeepSecondsLeft() / FVQDisplayConfirmation::KeepSeconds, 0.f, 1.f));
                     }))
                 .BackgroundImage(FVQStyle::GetRoundedBrush(FVQStyle::Hairline, 3.f))
                 .FillImage(FVQStyle::GetRoundedBrush(FLinearColor::White, 3.f))
                 .FillColorAndOpacity(FVQStyle::Accent)];
}
} // namespace

// Builds the widget tree once: the pages, then the footer, then the overlay that stacks the keep
// dialog on top. The status line, the tab marks and the dialog capture this and read the panel's
// state through attributes, so they follow changes without being rebuilt.
void SVQSettingsPanel::Construct(const FArguments& InArgs)
{
    OnBack = InArgs._OnBack;
    // Comes before any widget is built, since the status line and the keep dialog read through
    // Confirmation without a null check. The empty function means that no clock is supplied;
    // SetConfirmationClockForTesting supplies one.
    MakeConfirmation({});
    BuildResolutionList();
    FVQDirectInputManager::Get().Enumerate();

    // The page constants index these slots by their order: display 0, audio 1, controls 2, wheel
    // 3, gameplay 4, camera 5, network 6. A slot inserted in the middle shifts the pages behind
    // it, and their tabs open the wrong page unless the constants follow.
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

    // The status text fills the free width and so pushes the buttons to the right edge. Whether
    // the back button shows is decided here once, from OnBack as passed at construction; setting
    // the handler later would not bring the button up.
    TSharedRef<SWidget> Footer =
        SNew(SHorizontalBox) +
        SHorizontalBox::Slot().FillWidth(1.f).VAlign(
            VAlign_Center)[SNew(STextBlock)
                               .Tag("SettingsStatus")
                               .Text(TAttribute<FText>::Create([this] { return GetStatusMessage(); }))
                               .Font(FVQStyle::Font(13.f, 1))
                               .ColorAndOpacity(TAttribute<FLinearColor>::Create(
                                   [this] {
                                       // The seconds left serve directly as the opacity factor: 3
                                       // s is clamped to 1 and shows in full, 0.4 s gives 0.4, so
                                       // the message fades out over its last second.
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

    // Overlay slots are drawn in order, so the keep dialog in the second slot lies over title,
    // tabs, page and footer. Only the page row stretches; the other rows take the height they
    // need.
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

// Replaces the confirmation object as a whole, so a countdown or status message held by the old
// one is gone. The widgets need no rebuild: they reach it through the panel's methods, which use
// the current Confirmation at each call.
void SVQSettingsPanel::SetConfirmationClockForTesting(std::function<double()> Clock)
{
    MakeConfirmation(std::move(Clock));
}

void SVQSettingsPanel::MakeConfirmation(std::function<double()> Clock)
{
    Confirmation = std::make_unique<FVQDisplayConfirmation>(std::move(Clock));
    // The confirmation gets a forwarding function, not a copy of the panel's handler, so OnBack is
    // looked at when leaving actually happens. The captured this stays valid because the panel
    // owns the confirmation.
    Confirmation->OnBack = [this]
    {
        if (OnBack)
        {
            OnBack();
        }
    };
}

TSharedRef<SWidget> SVQSettingsPanel::MakeTabBar()
{
    TSharedRef<SHorizontalBox> Bar = SNew(SHorizontalBox).Tag("SettingsTabs");
    for (const FTabEntry& Tab : MakeTabs())
    {
        // Tab refers to an element of the temporary vector from MakeTabs, which is gone after the
        // loop, while the lambdas live on in the tab widgets. They therefore capture this copy of
        // the index. The tag carries the same index, so the tag numbers do not rise from left to
        // right.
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

// Page is used as passed, so callers hand in one of the page constants. Picking the tab that is
// already open runs the same steps: it ends a capture in progress and, on the wheel page, rebuilds
// the device list.
void SVQSettingsPanel::SetActiveTab(int32 Page)
{
    ActivePage = Page;
    // Null until Construct has created the switcher. A page chosen earlier is not lost, since the
    // switcher's index attribute reads ActivePage.
    if (PageSwitcher)
    {
        PageSwitcher->SetActiveWidgetIndex(Page);
    }
    // A capture left running would bind the next key or device movement to an action whose row is
    // no longer on screen.
    Capture.Cancel();
    if (Page == WheelPage)
    {
        RebuildDeviceList();
    }
}

TSharedRef<SWidget> SVQSettingsPanel::MakePage(TSharedRef<SWidget> Content)
{
    // Each page gets a scroll box of its own, so the pages scroll independently of each other.
    return SNew(SScrollBox)
               .Tag("PageScroll")
               .ScrollBarStyle(&FVQStyle::GetScrollBarStyle())
               .ScrollBarThickness(FVector2f(6.f, 6.f)) +
           SScrollBox::Slot().Padding(0.f, 10.f, 14.f, 18.f)[Content];
}

// ---- Saving and display confirmation ----

bool SVQSettingsPanel::ApplyAndSave()
{
    // This call can start the keep countdown, so pending is checked only afterwards; checked
    // earlier, the focus would stay on the pressed button. The result is true when a real
    // countdown waits for an answer and the panel has asked for the keyboard focus.
    Confirmation->ApplyAndSave();
    return FocusIfKeepPending();
}

bool SVQSettingsPanel::FocusIfKeepPending()
{
    // A simulated countdown is treated like none: the keyboard focus stays where it is and the
    // caller gets false.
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
    // The confirmation object holds the countdown and carries out the choice, so the panel has no
    // keep state of its own to update here or in RevertDisplaySettings.
    Confirmation->KeepDisplaySettings();
}

void SVQSettingsPanel::RevertDisplaySettings()
{
    Confirmation->RevertDisplaySettings();
}

void SVQSettingsPanel::StartSimulatedKeepCountdown()
{
    // No focus step follows, and FocusIfKeepPending would pass a simulated countdown over anyway.
    // The dialog's visibility looks only at the seconds left, not at whether the countdown is
    // simulated.
    Confirmation->StartSimulatedKeepCountdown();
}

void SVQSettingsPanel::EndSimulatedKeepCountdown()
{
    Confirmation->EndSimulatedKeepCountdown();
}

float SVQSettingsPanel::GetKeepSecondsLeft() const
{
    // Read by the dialog's visibility, its text and its bar, so all three follow one countdown. A
    // value above 0 keeps the dialog up and blocks clicks on what lies beneath it.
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
    // Copy the text rather than hold the reference, since SetConfirmationClockForTesting destroys
    // the confirmation object it comes from.
    return Confirmation->GetStatusMessage();
}

float SVQSettingsPanel::GetStatusSecondsLeft() const
{
    return Confirmation->GetStatusSecondsLeft();
}

FReply SVQSettingsPanel::OnDefaultsClicked()
{
    // Restoring can leave a countdown pending, so the focus step follows here as it does after
    // saving.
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
    // Does nothing unless Back now waits for the player's answer in the keep dialog.
    FocusIfKeepPending();
    return FReply::Handled();
}

void SVQSettingsPanel::TickFrame(float)
{
    SyncTextBoxes();
    // The status line of a pressed "Automatisch erkennen" has been painted by now; the benchmark
    // may hold this one frame (it is bounded well under a second).
    if (DetectFramesLeft > 0 && --DetectFramesLeft == 0)
    {
        // Runs once per request. With the counter at 2, for example, one tick lowers it to 1 and
        // the next to 0, which starts the detection; from then on the test for above 0 fails, so
        // the counter never drops below 0.
        Confirmation->AutoDetectQuality();
    }
}

TSharedRef<SWidget> SVQSettingsPanel::MakeKeepDialog()
{
    // Both buttons call the panel's own methods, giving pointer users the two answers that Escape
    // and Enter give on the keyboard.
    TSharedRef<SWidget> Buttons = SNew(SHorizontalBox) +
                                  SHorizontalBox::Slot().AutoWidth().Padding(
                                      0.f, 0.f, 10.f, 0.f)[SNew(SVQButton)
                                                               .Tag("KeepRevert")
                                                               .Variant(1)
                                                               .Text(LOCTEXT("Revert", "Zurücksetzen"))
                                                               .OnClicked(
                                                                   [this]
                                                                   {
                                                                       RevertDisplaySettings();
                                                                       return FReply::Handled();
                                                                   })] +
                                  SHorizontalBox::Slot().AutoWidth()[SNew(SVQButton)
                                                                         .Tag("KeepKeep")
                                                                         .Variant(0)
                                                                         .Text(LOCTEXT("Keep", "Beibehalten"))
                                                                         .OnClicked(
                                                                             [this]
                                                                             {
                                                                                 KeepDisplaySettings();
                                                                                 return FReply::Handled();
                                                                             })];
    // The dialog text changes once a second (or with the choice); it is formatted only then.
    struct FShownBody
    {
        // A running countdown does not give -1, so the first evaluation sees a difference and
        // formats the text. Mode alone would not do as the sign, since -1 there also stands for a
        // missing settings object.
        int32 Seconds = -1;
        int32 Mode = -1;
        FIntPoint Resolution{-1, -1};
        FText Text;
    };
    // Held by shared pointer because the lambda outlives this function and is const: it can change
    // the cache through the pointer, but not a struct captured by value.
    auto Body = std::make_shared<FShownBody>();
    TSharedRef<SWidget> Content =
        SNew(SVerticalBox) +
        SVerticalBox::Slot().AutoHeight()[SNew(STextBlock)
                                              .Text(LOCTEXT("KeepTitle", "Anzeigeeinstellungen beibehalten?"))
                                              .Font(FVQStyle::CondensedFont(30.f, 2))
                                              .ColorAndOpacity(FVQStyle::TextPrimary)] +
        SVerticalBox::Slot().AutoHeight().Padding(
            0.f, 8.f, 0.f, 0.f)[SNew(STextBlock)
                                    .Tag("KeepBody")
                                    .Text(TAttribute<FText>::Create(
                                        [this, Body]
                                        {
                                            const UVQUserSettings* Settings = UVQUserSettings::Get();
                                            // Rounded up, so a second counts until it is used up:
                                            // 9.2 s reads 10 and 0.3 s reads 1. The number reaches
                                            // 0 only when the time is over, and the dialog is
                                            // hidden then.
                                            const int32 Seconds = int32(std::ceil(GetKeepSecondsLeft()));
                                            const int32 Mode = Settings ? Settings->GetFullscreenMode() : -1;
                                            const FIntPoint Resolution =
                                                Settings ? Settings->GetScreenResolution() : FIntPoint();
                                            // Mode and resolution are compared too, because a new
                                            // countdown can begin at the second number shown last
                                            // but for another choice; by the seconds alone, the
                                            // earlier text would stay.
                                            if (Body->Seconds != Seconds || Body->Mode != Mode ||
                                                Body->Resolution != Resolution)
                                            {
                                                *Body = {Seconds, Mode, Resolution, GetKeepDialogText()};
                                            }
                                            return Body->Text;
                                        }))
                                    .Font(FVQStyle::Font(14.5f, 0))
                                    .ColorAndOpacity(FVQStyle::TextMuted)
                                    .AutoWrapText(true)] +
        SVerticalBox::Slot().AutoHeight().Padding(0.f, 18.f, 0.f, 0.f)[MakeKeepBar(*this)] +
        SVerticalBox::Slot().AutoHeight().Padding(0.f, 22.f, 0.f, 0.f).HAlign(HAlign_Right)[Buttons];
    // Over the whole panel while it shows, taking the pointer: nothing under it can be clicked.
    return SNew(SBorder)
        .Tag("KeepDialog")
        .BorderImage(FVQStyle::GetRoundedBrush(FLinearColor(0.f, 0.f, 0.f, 0.62f), 12.f))
        .HAlign(HAlign_Center)
        .VAlign(VAlign_Center)
        .Visibility(TAttribute<EVisibility>::Create(
            [this] { return GetKeepSecondsLeft() > 0.f ? EVisibility::Visible : EVisibility::Collapsed; }))
            [SNew(SBox).WidthOverride(
                560.f)[FVQStyle::MakeGlassPanel(Content, FMargin(30.f, 26.f, 30.f, 26.f), 14.f, 0.9f, 16.f)]];
}

// ---- Row builders ----

TSharedRef<SVQRow> SVQSettingsPanel::MakeRow(const FText& Label, TSharedRef<SWidget> Control,
                                             const FText& Hint, TAttribute<bool> Enabled)
{
    // Whether the hint shows is settled once, while the row is built. An empty hint collapses and
    // takes no height, which leaves the label centred on its own.
    TSharedRef<SWidget> Texts =
        SNew(SVerticalBox) +
        SVerticalBox::Slot().AutoHeight()[SNew(STextBlock)
                                              .Text(Label)
                                              .Font(FVQStyle::Font(15.f, 1))
                                              .ColorAndOpacity(FVQStyle::TextPrimary)] +
        SVerticalBox::Slot().AutoHeight().Padding(
            0.f, 2.f, 0.f,
            0.f)[SNew(STextBlock)
                     .Text(Hint)
                     .Font(FVQStyle::Font(12.f, 0))
                     .ColorAndOpacity(FVQStyle::TextMuted)
                     .AutoWrapText(true)
                     .Visibility(Hint.IsEmpty() ? EVisibility::Collapsed : EVisibility::Visible)];
    // Label and control share the width 42 to 58 in each row built here, which lines up the
    // controls of a page in one column.
    TSharedRef<SWidget> Columns =
        SNew(SHorizontalBox) +
        SHorizontalBox::Slot().FillWidth(0.42f).VAlign(VAlign_Center).Padding(0.f, 9.f, 18.f, 9.f)[Texts] +
        SHorizontalBox::Slot().FillWidth(0.58f).VAlign(VAlign_Center).Padding(0.f, 8.f, 0.f, 8.f)[Control];
    // A disabled row takes no input and is drawn faded, label and control alike.
    TAttribute<FLinearColor> Fade = TAttribute<FLinearColor>::Create(
        [Enabled] { return FLinearColor(1.f, 1.f, 1.f, Enabled.Get() ? 1.f : DisabledRowOpacity); });
    // Tagged with the label's key, so tests and the walk-through find a row and its controls.
    return SNew(SVQRow)
        .Tag(FName("Row." + Label.GetKey()))
        .IsEnabled(Enabled)[SNew(SBorder)
                                .BorderImage(FVQStyle::GetColorBrush(FLinearColor::Transparent))
                                .Padding(0.f)
                                .ColorAndOpacity(Fade)[SNew(SBox).MinDesiredHeight(54.f)[Columns]]];
}

TSharedRef<SVQRow> SVQSettingsPanel::MakeToggleRow(const FText& Label, FBoolGetter Getter, FBoolSetter Setter,
                                                   const FText& Hint)
{
    // Static, so both texts are made once, on the first call, and the lambda below can use them
    // without capturing them.
    static const FText On = LOCTEXT("On", "An");
    static const FText Off = LOCTEXT("Off", "Aus");
    // The toggle, the text and the text colour each hold a copy of the getter and read the stored
    // value themselves, so a change made elsewhere, such as restoring the defaults, shows in all
    // three.
    TSharedRef<SWidget> Control =
        SNew(SHorizontalBox) +
        SHorizontalBox::Slot().AutoWidth().VAlign(VAlign_Center)[SNew(SVQToggle)
                                                                     .Tag("Toggle")
                                                                     .IsOn(TAttribute<bool>::Create(Getter))
                                                                     .OnToggled(std::move(Setter))] +
        SHorizontalBox::Slot()
            .AutoWidth()
            .VAlign(VAlign_Center)
            .Padding(
                12.f, 0.f, 0.f,
                0.f)[SNew(STextBlock)
                         .Text(TAttribute<FText>::Create([Getter] { return Getter() ? On : Off; }))
                         .Font(FVQStyle::Font(13.f, 1))
                         .ColorAndOpacity(TAttribute<FLinearColor>::Create(
                             [Getter] { return Getter() ? FVQStyle::TextPrimary : FVQStyle::TextMuted; }))];
    return MakeRow(Label, Control, Hint);
}

TSharedRef<SWidget> SVQSettingsPanel::MakeChipRow(const std::vector<FText>& Options, FIntGetter Getter,
                                                  FIntSetter Setter)
{
    // The chips wrap at the width the row allots, so a long list of options continues on a further
    // line instead of running out of its column.
    TSharedRef<SWrapBox> Chips = SNew(SWrapBox).UseAllottedSize(true).InnerSlotPadding(FVector2f(6.f, 6.f));
    for (int32 Index = 0; Index < static_cast<int32>(Options.size()); ++Index)
    {
        // Index is both the chip's position and the value passed to Setter. A click does not mark
        // the chip itself: the mark appears when Getter returns the index. A getter that gives -1,
        // as GetChip does without a settings object, leaves the whole row unmarked.
        Chips->AddSlot()[SNew(SVQChip)
                             .Tag(FName("Chip" + std::to_string(Index)))
                             .Text(Options[Index])
                             .FontSize(13.f)
                             .Padding(FMargin(15.f, 8.f, 15.f, 8.f))
                             .IsSelected(
                                 TAttribute<bool>::Create([Getter, Index] { return Getter() == Index; }))
                             .OnClicked(
                                 [Setter, Index]
                                 {
                                     Setter(Index);
                                     return FReply::Handled();
                                 })];
    }
    return Chips;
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
    // The value text is formatted again only when the value changes, so a still page allocates nothing.
    struct FShown
    {
        float Value = 0.f;
        // Needed because Value starts at 0: a slider whose first value is 0 would otherwise look
        // unchanged and show an empty text.
        bool bSet = false;
        FText Text;
    };
    auto Shown = std::make_shared<FShown>();
    // The widths add up to the limit set at the end of the method: 420 for the slider, 14 of
    // padding and 76 for the value box make 510, so changing one means changing that sum. The
    // text's lambda owns a copy of Pattern, since the view passed in may point to characters that
    // are gone when the text is next read.
    TSharedRef<SWidget> Control =
        SNew(SHorizontalBox) +
        SHorizontalBox::Slot().FillWidth(1.f).VAlign(
            VAlign_Center)[SNew(SBox).MaxDesiredWidth(420.f)[SNew(SVQSlider)
                                                                 .Tag("Slider")
                                                                 .Value(TAttribute<float>::Create(Getter))
                                                                 .Min(Min)
                                                                 .Max(Max)
                                                                 .Step(Step)
                                                                 .OnValueChanged(std::move(Setter))]] +
        SHorizontalBox::Slot()
            .AutoWidth()
            .VAlign(VAlign_Center)
            .Padding(14.f, 0.f, 0.f, 0.f)[SNew(SBox).WidthOverride(
                76.f)[SNew(SBorder)
                          .BorderImage(FVQStyle::GetRoundedBrush(FLinearColor(1.f, 1.f, 1.f, 0.045f), 6.f))
                          .Padding(FMargin(8.f, 4.f, 8.f, 4.f))
                          .HAlign(HAlign_Center)
                          .VAlign(VAlign_Center)[SNew(STextBlock)
                                                     .Tag("SliderValue")
                                                     .Text(TAttribute<FText>::Create(
                                                         [Getter, Shown, Pattern = FString(Pattern)]
                                                         {
                                                             const float Value = Getter();
                                                             // An exact comparison is enough, as it only asks
                                                             // whether the number is still the one formatted
                                                             // last, and an untouched setting reads back
                                                             // unchanged.
                                                             if (!Shown->bSet || Shown->Value != Value)
                                                             {
                                                                 Shown->Value = Value;
                                                                 Shown->bSet = true;
                                                                 Shown->Text = FText::FromString(
                                                                     FormatSliderValue(Pattern, Value));
                                                             }
                                                             return Shown->Text;
                                                         }))
                                                     .Font(FVQStyle::CondensedFont(17.f, 1))
                                                     .ColorAndOpacity(FVQStyle::TextPrimary)
                                                     .Justification(ETextJustify::Center)]]];
    // The value box stays next to the slider however wide the column is.
    return MakeRow(Label, SNew(SBox).MaxDesiredWidth(420.f + 14.f + 76.f)[Control], Hint, std::move(Enabled));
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
    // Variant goes straight to the button. Elsewhere in this panel, 0 is used for apply and keep,
    // 1 for back and revert, and 2 for the defaults.
    return SNew(SVQButton)
        .Variant(Variant)
        .FontSize(12.f)
        .Padding(FMargin(13.f, 7.f, 13.f, 7.f))
        .Text(Text)
        .OnClicked(std::move(OnClicked));
}

#undef LOCTEXT_NAMESPACE
