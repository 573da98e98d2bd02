// The keyboard and gamepad page and the key cells it is made of.

#include "UI/Settings/VQBindingDisplay.h"
#include "UI/Settings/VQSettingsBindings.h"
#include "UI/Settings/VQSettingsPanel.h"
#include "UI/Settings/VQSettingsValues.h"
#include "UI/VQStyle.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Layout/SBorder.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/SPanel.h"
#include "Widgets/Text/STextBlock.h"

#include <fmt/format.h>

// Builds the keyboard and gamepad page: a row with two clickable key cells per action, three
// steering sliders and a reset button. The widgets are made once and then pull what they show from
// the settings object and the panel's Capture through bound lambdas. A click on a cell goes to
// StartKeyCapture; the cell then marks itself for as long as Capture reports that it is the one
// being captured. Sliders and the reset button write straight to the settings object, so no code
// here has to refresh a widget after a change.
#define LOCTEXT_NAMESPACE "VQSettings"

namespace
{
// Shared by the capturing and the normal frame, so the cell keeps its shape when a capture starts
// or ends.
constexpr float KeyCellRadius = 7.f;

// Identity converter for SetConverted, for a setting that is stored in the same unit as its slider
// shows.
float Same(float Value)
{
    return Value;
}
} // namespace

// The lambdas hold a raw pointer to the panel, so a cell must not outlive the panel whose Capture
// it reads. Action and bSecondary are copied into each of them and stay fixed for the cell's life.
TSharedRef<SWidget> SVQSettingsPanel::MakeKeyCell(EVQAction Action, bool bSecondary)
{
    TSharedPtr<SButton> Button;
    // Action number 3 in the second column gets "Key_3_1", and its text block "Key_3_1_Text". The
    // number is the enum value, so reordering EVQAction changes the tags.
    const FString Tag = fmt::format("Key_{}_{}", int32(Action), bSecondary ? 1 : 0);
    // The frame reads the button's hover, so it is bound once the button exists.
    TSharedRef<SBorder> Frame = SNew(SBorder).Padding(
        FMargin(12.f, 8.f, 12.f, 8.f))[SNew(STextBlock)
                                           .Tag(FName(Tag + "_Text"))
                                           .Text(
                                               [this, Action, bSecondary] {
                                                   // Capture is passed here as well as the settings, so
                                                   // the text can depend on a running capture; the
                                                   // colour below depends on the settings and the cell
                                                   // alone.
                                                   return FVQBindingDisplay::KeyCellText(
                                                       Capture, UVQUserSettings::Get(), Action, bSecondary);
                                               })
                                           .Font(FVQStyle::Font(13.5f, 2))
                                           .ColorAndOpacity(
                                               [Action, bSecondary] {
                                                   return FVQBindingDisplay::KeyCellColor(
                                                       UVQUserSettings::Get(), Action, bSecondary);
                                               })];
    // The bare style and zero content padding leave the whole look of the cell to Frame, which
    // becomes the button's content.
    SAssignNew(Button, SButton)
        .Tag(FName(Tag))
        .ButtonStyle(&FVQStyle::GetBareButtonStyle())
        .ContentPadding(FMargin(0.f))
        .OnClicked([this, Action, bSecondary] { return StartKeyCapture(Action, bSecondary); })[Frame];
    // A raw pointer on purpose: the button owns Frame and Frame owns the lambda, so a shared
    // pointer in it would close a cycle and the cell would never be freed. It stays valid because
    // the frame lives inside the button.
    SButton* Hovered = Button.get();
    Frame->SetBorderImage(TAttribute<const FSlateBrush*>::Create(
        [this, Action, bSecondary, Hovered]
        {
            // Tested before hover, so the capturing cell keeps its accent frame wherever the mouse
            // is. Action and column must both match, which leaves the neighbouring cell of the
            // same action unmarked.
            if (Capture.IsCapturingKey(Action, bSecondary))
            {
                return FVQStyle::GetRoundedOutlineBrush(FVQStyle::ScaleAlpha(FVQStyle::Accent, 0.18f),
                                                        KeyCellRadius, FVQStyle::Accent, 1.5f);
            }
            const bool bHover = Hovered->IsHovered();
            return FVQStyle::GetRoundedOutlineBrush(FLinearColor(1.f, 1.f, 1.f, bHover ? 0.10f : 0.05f),
                                                    KeyCellRadius,
                                                    FLinearColor(1.f, 1.f, 1.f, bHover ? 0.26f : 0.11f), 1.f);
        }));
    return Button;
}

TSharedRef<SWidget> SVQSettingsPanel::MakeControlsPage()
{
    TSharedRef<SVerticalBox> Page = SNew(SVerticalBox);
    Page->AddSlot().AutoHeight().Padding(FMargin(14.f, 0.f, 14.f, 6.f))[MakeHintText(LOCTEXT(
        "CtrlHint", "Klicke auf eine Taste und drücke danach die neue Taste (Esc bricht ab). Die zweite "
                    "Spalte ist für das Gamepad oder eine Zweittaste."))];
    Page->AddSlot().AutoHeight().Padding(
        FMargin(14.f, 16.f, 14.f, 4.f))[FVQStyle::MakeSectionHeader(LOCTEXT("SKeys", "Tastenbelegung"))];
    // Relies on the EVQAction values running from 0 to Count without gaps. An action added before
    // Count gets its row here without further work.
    for (int32 Index = 0; Index < int32(EVQAction::Count); ++Index)
    {
        const EVQAction Action = EVQAction(Index);
        // Both cells fill with weight 1 and so share the width equally, with a gap of 5 + 5 = 10
        // units. The left one edits the primary binding (false), the right one the secondary
        // (true).
        Page->AddSlot().AutoHeight()[MakeRow(UVQUserSettings::GetActionDisplayName(Action),
                                             SNew(SHorizontalBox) +
                                                 SHorizontalBox::Slot().FillWidth(1.f).Padding(FMargin(
                                                     0.f, 0.f, 5.f, 0.f))[MakeKeyCell(Action, false)] +
                                                 SHorizontalBox::Slot().FillWidth(1.f).Padding(
                                                     FMargin(5.f, 0.f, 0.f, 0.f))[MakeKeyCell(Action, true)],
                                             FText::GetEmpty())];
    }

    Page->AddSlot().AutoHeight().Padding(
        FMargin(14.f, 22.f, 14.f, 4.f))[FVQStyle::MakeSectionHeader(LOCTEXT("SSteer", "Lenkung"))];
    using namespace VQSettingsBindings;
    // Scale 1 and Same pass the number through unchanged: 2.5 on the slider is stored as 2.5.
    Page->AddSlot().AutoHeight()[MakeSliderRow(LOCTEXT("KbSteer", "Lenkgeschwindigkeit (Tastatur)"),
                                               GetScaled(&UVQUserSettings::KeyboardSteerSpeed, 1.f),
                                               SetConverted(&UVQUserSettings::KeyboardSteerSpeed, &Same), 1.f,
                                               6.f, "%.1f", 0.1f, FText::GetEmpty())];
    // Stored as a factor but shown in percent: the getter's scale turns 0.35 into 35, and
    // PercentToFactor converts back. Scale and converter must stay inverse to each other, or the
    // slider would jump after each change.
    Page->AddSlot().AutoHeight()[MakeSliderRow(
        LOCTEXT("SpeedSteer", "Geschwindigkeitsabhängige Lenkung"),
        GetScaled(&UVQUserSettings::SpeedSensitiveSteering, 100.f),
        SetConverted(&UVQUserSettings::SpeedSensitiveSteering, &FVQSettingsValues::PercentToFactor), 0.f,
        80.f, "%.0f %%", 1.f, FText::GetEmpty())];
    Page->AddSlot().AutoHeight()[MakeSliderRow(
        LOCTEXT("Dz", "Gamepad-Totzone"), GetScaled(&UVQUserSettings::GamepadDeadzone, 100.f),
        SetConverted(&UVQUserSettings::GamepadDeadzone, &FVQSettingsValues::PercentToFactor), 0.f, 40.f,
        "%.0f %%", 1.f, FText::GetEmpty())];

    Page->AddSlot()
        .AutoHeight()
        .HAlign(HAlign_Left)
        .Padding(FMargin(14.f, 14.f, 0.f, 0.f))[SNew(SVQButton)
                                                    .Tag("ResetControls")
                                                    .Text(LOCTEXT("ResetCtrl", "Steuerung zurücksetzen"))
                                                    .Variant(1)
                                                    .FontSize(12.5f)
                                                    .Padding(FMargin(16.f, 8.f, 16.f, 8.f))
                                                    .OnClicked(
                                                        []
                                                        {
                                                            if (UVQUserSettings* Settings =
                                                                    UVQUserSettings::Get())
                                                            {
                                                                // The key cells need no rebuild, since their text
                                                                // and colour are read from the settings again.
                                                                Settings->ResetBindings();
                                                            }
                                                            return FReply::Handled();
                                                        })];
    return Page;
}

#undef LOCTEXT_NAMESPACE
