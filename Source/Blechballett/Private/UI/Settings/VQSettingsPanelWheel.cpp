// The wheel and pedals page and its list of detected devices.

#include "UI/Settings/VQBindingDisplay.h"
#include "UI/Settings/VQDeviceCard.h"
#include "UI/Settings/VQSettingsPanel.h"
#include "UI/Settings/VQSettingsValues.h"
#include "UI/VQStyle.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/SPanel.h"
#include "Widgets/Text/STextBlock.h"

#include <fmt/format.h>

#define LOCTEXT_NAMESPACE "VQSettings"

namespace
{
template <typename F> void Edit(F&& Change)
{
    if (UVQUserSettings* Settings = UVQUserSettings::Get())
    {
        Change(*Settings);
    }
}

TSharedRef<SWidget> SectionHeader(const FText& Label)
{
    return SNew(SBox).Padding(FMargin(14.f, 22.f, 14.f, 4.f))[FVQStyle::MakeSectionHeader(Label)];
}
} // namespace

void SVQSettingsPanel::RebuildDeviceList()
{
    if (DeviceList)
    {
        FillDeviceList(*DeviceList, Capture.GetDevices());
    }
}

TSharedRef<SWidget> SVQSettingsPanel::MakeWheelPage()
{
    FVQDirectInputManager& Devices = Capture.GetDevices();
    TSharedRef<SVerticalBox> Page = SNew(SVerticalBox);
    Page->AddSlot().AutoHeight().Padding(FMargin(14.f, 0.f, 14.f, 6.f))[MakeHintText(LOCTEXT(
        "WheelHint", "Lenkräder, Pedale, Shifter und Handbremsen werden über DirectInput erkannt "
                     "(Logitech, Thrustmaster, Fanatec, Moza …). Klicke auf „Erkennen“ und bewege dann "
                     "die Achse bzw. drücke die Taste."))];
    Page->AddSlot().AutoHeight()[SectionHeader(LOCTEXT("Devices", "Erkannte Geräte"))];
    Page->AddSlot().AutoHeight().Padding(
        FMargin(14.f, 4.f, 14.f, 0.f))[SAssignNew(DeviceList, SVerticalBox).Tag("DeviceList")];
    TSharedRef<SVQButton> Rescan = MakeSmallButton(LOCTEXT("Rescan", "Geräte neu suchen"), 1,
                                                   [this, &Devices]
                                                   {
                                                       Devices.Enumerate();
                                                       RebuildDeviceList();
                                                       return FReply::Handled();
                                                   });
    Rescan->SetTag("Rescan");
    Page->AddSlot().AutoHeight().HAlign(HAlign_Left).Padding(FMargin(14.f, 6.f, 0.f, 0.f))[Rescan];

    Page->AddSlot().AutoHeight()[SectionHeader(LOCTEXT("Axes", "Achsen"))];
    for (int32 Index = 0; Index < int32(EVQAxisAction::Count); ++Index)
    {
        const EVQAxisAction Axis = EVQAxisAction(Index);
        const FString Tag = fmt::format("Axis_{}", Index);
        auto Binding = [Axis]() -> const FVQAxisBinding*
        {
            const UVQUserSettings* Settings = UVQUserSettings::Get();
            return Settings ? Settings->FindAxisBinding(Axis) : nullptr;
        };
        TSharedRef<SHorizontalBox> Control =
            SNew(SHorizontalBox) +
            SHorizontalBox::Slot().FillWidth(1.f).VAlign(VAlign_Center)
                [SNew(SVerticalBox) +
                 SVerticalBox::Slot().AutoHeight()[SNew(STextBlock)
                                                       .Tag(FName(Tag + "_Text"))
                                                       .Text(
                                                           [this, Axis]
                                                           {
                                                               const UVQUserSettings* Settings =
                                                                   UVQUserSettings::Get();
                                                               return Settings
                                                                          ? FVQBindingDisplay::AxisRowText(
                                                                                Capture, *Settings, Axis)
                                                                          : FText::GetEmpty();
                                                           })
                                                       .Font(FVQStyle::Font(12.5f, 1))
                                                       .ColorAndOpacity(
                                                           [this, Axis]
                                                           {
                                                               const UVQUserSettings* Settings =
                                                                   UVQUserSettings::Get();
                                                               return Settings
                                                                          ? FVQBindingDisplay::AxisRowColor(
                                                                                Capture, *Settings, Axis)
                                                                          : FVQStyle::TextMuted;
                                                           })] +
                 SVerticalBox::Slot().AutoHeight().Padding(
                     FMargin(0.f, 6.f, 0.f, 0.f))[SNew(SVQLiveBar)
                                                      .Tag(FName(Tag + "_Bar"))
                                                      .Height(6.f)
                                                      .Fraction(
                                                          [&Devices, Axis]
                                                          {
                                                              const UVQUserSettings* Settings =
                                                                  UVQUserSettings::Get();
                                                              return Settings
                                                                         ? FVQBindingDisplay::AxisRowFraction(
                                                                               *Settings, Devices, Axis)
                                                                         : 0.f;
                                                          })]];
        const auto AddButton = [&](const FText& Text, uint8 Variant, const char* Suffix, FOnClicked OnClicked)
        {
            TSharedRef<SVQButton> Button = MakeSmallButton(Text, Variant, std::move(OnClicked));
            Button->SetTag(FName(Tag + Suffix));
            Control->AddSlot().AutoWidth().VAlign(VAlign_Center).Padding(FMargin(6.f, 0.f, 0.f, 0.f))[Button];
        };
        AddButton(LOCTEXT("DetectAxis", "Erkennen"), 0, "_Detect",
                  [this, Axis]
                  {
                      StartAxisCapture(Axis);
                      return FReply::Handled();
                  });
        AddButton(LOCTEXT("Inv", "Invertieren"), 1, "_Invert",
                  [Binding]
                  {
                      if (const FVQAxisBinding* Bound = Binding())
                      {
                          FVQAxisBinding Flipped = *Bound;
                          Flipped.bInvert = !Flipped.bInvert;
                          Edit([&Flipped](UVQUserSettings& S) { S.SetAxisBinding(Flipped); });
                      }
                      return FReply::Handled();
                  });
        AddButton(LOCTEXT("ClearAxis", "Entfernen"), 2, "_Clear",
                  [Axis]
                  {
                      Edit([Axis](UVQUserSettings& S) { S.RemoveAxisBinding(Axis); });
                      return FReply::Handled();
                  });
        Page->AddSlot()
            .AutoHeight()[MakeRow(UVQUserSettings::GetAxisDisplayName(Axis), Control, FText::GetEmpty())];
    }

    Page->AddSlot().AutoHeight()[SectionHeader(LOCTEXT("SFfb", "Lenkrad & Force Feedback"))];
    Page->AddSlot().AutoHeight()[MakeSliderRow(
        LOCTEXT("WheelRot", "Lenkradwinkel (Anschlag zu Anschlag)"),
        []
        {
            const UVQUserSettings* Settings = UVQUserSettings::Get();
            return Settings ? Settings->WheelRotationDeg : 900.f;
        },
        [](float Value)
        {
            Edit([Value](UVQUserSettings& S)
                 { S.WheelRotationDeg = FVQSettingsValues::WheelRotationFromSlider(Value); });
        },
        180.f, 1080.f, "%.0f°", 10.f, FText::GetEmpty())];
    Page->AddSlot().AutoHeight()[MakeToggleRow(
        LOCTEXT("Ffb", "Force Feedback"),
        []
        {
            const UVQUserSettings* Settings = UVQUserSettings::Get();
            return Settings && Settings->bForceFeedback;
        },
        [](bool bOn) { Edit([bOn](UVQUserSettings& S) { S.bForceFeedback = bOn; }); }, FText::GetEmpty())];
    TSharedRef<SVQRow> Strength = MakeSliderRow(
        LOCTEXT("FfbStr", "Force-Feedback-Stärke"),
        []
        {
            const UVQUserSettings* Settings = UVQUserSettings::Get();
            return Settings ? FVQSettingsValues::FactorToPercent(Settings->ForceFeedbackStrength) : 0.f;
        },
        [](float Value)
        {
            Edit([Value](UVQUserSettings& S)
                 { S.ForceFeedbackStrength = FVQSettingsValues::PercentToFactor(Value); });
        },
        0.f, 150.f, "%.0f %%", 1.f, FText::GetEmpty(),
        TAttribute<bool>::Create(
            []
            {
                const UVQUserSettings* Settings = UVQUserSettings::Get();
                return Settings && Settings->bForceFeedback;
            }));
    Strength->SetTag("FfbStrengthRow");
    Page->AddSlot().AutoHeight()[Strength];

    Page->AddSlot().AutoHeight()[SectionHeader(
        LOCTEXT("Buttons", "Tasten am Lenkrad (Schaltwippen, H-Schaltung, Lenkradtasten)"))];
    for (const FVQWheelButtonAction& Action : FVQBindingDisplay::GetWheelButtonActions())
    {
        const FString Name = Action.Name;
        const FString Tag = "Button_" + Name;
        TSharedRef<SHorizontalBox> Control =
            SNew(SHorizontalBox) +
            SHorizontalBox::Slot().FillWidth(1.f).VAlign(
                VAlign_Center)[SNew(STextBlock)
                                   .Tag(FName(Tag + "_Text"))
                                   .Text(
                                       [this, Name]
                                       {
                                           const UVQUserSettings* Settings = UVQUserSettings::Get();
                                           return Settings ? FVQBindingDisplay::ButtonRowText(Capture,
                                                                                              *Settings, Name)
                                                           : FText::GetEmpty();
                                       })
                                   .Font(FVQStyle::Font(12.5f, 1))
                                   .ColorAndOpacity(
                                       [this, Name]
                                       {
                                           const UVQUserSettings* Settings = UVQUserSettings::Get();
                                           return Settings ? FVQBindingDisplay::ButtonRowColor(
                                                                 Capture, *Settings, Name)
                                                           : FVQStyle::TextMuted;
                                       })];
        TSharedRef<SVQButton> Detect = MakeSmallButton(LOCTEXT("DetectBtn", "Erkennen"), 0,
                                                       [this, Name]
                                                       {
                                                           StartDeviceButtonCapture(Name);
                                                           return FReply::Handled();
                                                       });
        Detect->SetTag(FName(Tag + "_Detect"));
        TSharedRef<SVQButton> Clear =
            MakeSmallButton(LOCTEXT("ClearBtn", "Entfernen"), 2,
                            [Name]
                            {
                                FVQButtonBinding None;
                                None.Action = Name;
                                Edit([&None](UVQUserSettings& S) { S.SetButtonBinding(None); });
                                return FReply::Handled();
                            });
        Clear->SetTag(FName(Tag + "_Clear"));
        Control->AddSlot().AutoWidth().VAlign(VAlign_Center).Padding(FMargin(6.f, 0.f, 0.f, 0.f))[Detect];
        Control->AddSlot().AutoWidth().VAlign(VAlign_Center).Padding(FMargin(6.f, 0.f, 0.f, 0.f))[Clear];
        Page->AddSlot().AutoHeight()[MakeRow(Action.Label, Control, FText::GetEmpty())];
    }

    RebuildDeviceList();
    return Page;
}

#undef LOCTEXT_NAMESPACE
