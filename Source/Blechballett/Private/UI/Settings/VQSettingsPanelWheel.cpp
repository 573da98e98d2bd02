// The wheel and pedals page and its list of detected devices.

#include "UI/Settings/VQBindingDisplay.h"
#include "UI/Settings/VQDeviceCard.h"
#include "UI/Settings/VQSettingsBindings.h"
#include "UI/Settings/VQSettingsPanel.h"
#include "UI/Settings/VQSettingsValues.h"
#include "UI/VQStyle.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/SPanel.h"
#include "Widgets/Text/STextBlock.h"

#define LOCTEXT_NAMESPACE "VQSettings"

namespace
{
// Has the same 14 and 22 as the other pages' later headings, plus a right margin. The first
// section uses it too, because a hint text stands above it.
TSharedRef<SWidget> SectionHeader(const FText& Label)
{
    return SNew(SBox).Padding(FMargin(14.f, 22.f, 14.f, 4.f))[FVQStyle::MakeSectionHeader(Label)];
}

// Text and colour are attributes, so they are worked out again whenever the block reads them; a
// binding row thus follows a running capture or a changed setting without being rebuilt.
TSharedRef<STextBlock> BindingText(FName Tag, TAttribute<FText> Text, TAttribute<FLinearColor> Color)
{
    return SNew(STextBlock)
        .Tag(Tag)
        .Text(std::move(Text))
        .Font(FVQStyle::Font(12.5f, 1))
        .ColorAndOpacity(std::move(Color));
}

// "Invertieren": the same binding with bInvert flipped; nothing without a binding.
void FlipInvert(EVQAxisAction Axis)
{
    UVQUserSettings* Settings = UVQUserSettings::Get();
    const FVQAxisBinding* Bound = Settings ? Settings->FindAxisBinding(Axis) : nullptr;
    if (Bound)
    {
        // Bound points to a const binding held by the settings, so the flip is made on a copy and
        // handed back through SetAxisBinding. The copy carries all other fields along, which keeps
        // the device and axis as they were.
        FVQAxisBinding Flipped = *Bound;
        Flipped.bInvert = !Flipped.bInvert;
        Settings->SetAxisBinding(Flipped);
    }
}

// "Entfernen" of a button row: an unbound binding of that name removes every one of that name.
void ClearButton(const FString& ActionName)
{
    if (UVQUserSettings* Settings = UVQUserSettings::Get())
    {
        // Only the name is filled in; the remaining fields keep their defaults, and that is what
        // makes the binding count as unbound.
        FVQButtonBinding None;
        None.Action = ActionName;
        Settings->SetButtonBinding(None);
    }
}
} // namespace

void SVQSettingsPanel::RebuildDeviceList()
{
    // The list widget is created by MakeWheelPage, so a call before that page has been built does
    // nothing; the page fills the list itself at its end.
    if (DeviceList)
    {
        FillDeviceList(*DeviceList, Capture.GetDevices());
    }
}

// Builds the page once. The binding rows then keep themselves current through the functions given
// to their texts, colours and bars, while the device list is fixed content that changes only
// through RebuildDeviceList.
TSharedRef<SWidget> SVQSettingsPanel::MakeWheelPage()
{
    using namespace VQSettingsBindings;
    // The functions below capture this by reference, which binds them to the manager behind
    // Capture and not to the local name. They stay valid after this function returns for as long
    // as that manager exists.
    FVQDirectInputManager& Devices = Capture.GetDevices();
    TSharedRef<SVerticalBox> Page = SNew(SVerticalBox);
    Page->AddSlot().AutoHeight().Padding(FMargin(14.f, 0.f, 14.f, 6.f))[MakeHintText(LOCTEXT(
        "WheelHint", "Lenkräder, Pedale, Shifter und Handbremsen werden automatisch erkannt "
                     "(Logitech, Thrustmaster, Fanatec, Moza …). Klicke auf „Erkennen“ und bewege dann "
                     "die Achse bzw. drücke die Taste."))];
    Page->AddSlot().AutoHeight()[SectionHeader(LOCTEXT("Devices", "Erkannte Geräte"))];
    // SAssignNew stores the box in DeviceList and places it on the page in one step; it is still
    // empty until RebuildDeviceList runs below.
    Page->AddSlot().AutoHeight().Padding(
        FMargin(14.f, 4.f, 14.f, 0.f))[SAssignNew(DeviceList, SVerticalBox).Tag("DeviceList")];
    TSharedRef<SVQButton> Rescan = MakeSmallButton(LOCTEXT("Rescan", "Geräte neu suchen"), 1,
                                                   [this, &Devices]
                                                   {
                                                       // The search has to come first, as the rebuild lists
                                                       // what the manager holds at that moment.
                                                       Devices.Enumerate();
                                                       RebuildDeviceList();
                                                       return FReply::Handled();
                                                   });
    Rescan->SetTag("Rescan");
    Page->AddSlot().AutoHeight().HAlign(HAlign_Left).Padding(FMargin(14.f, 6.f, 0.f, 0.f))[Rescan];

    Page->AddSlot().AutoHeight()[SectionHeader(LOCTEXT("Axes", "Achsen"))];
    // An axis added to the enum before Count gets its row without any change here. The widget tags
    // contain the index, though, so inserting one in the middle shifts the tags of those after it:
    // "Axis_2_Text" would then belong to another axis.
    for (int32 Index = 0; Index < int32(EVQAxisAction::Count); ++Index)
    {
        const EVQAxisAction Axis = EVQAxisAction(Index);
        const FString Tag = "Axis_" + std::to_string(Index);
        TSharedRef<SHorizontalBox> Control =
            SNew(SHorizontalBox) +
            SHorizontalBox::Slot().FillWidth(1.f).VAlign(
                VAlign_Center)[SNew(SVerticalBox) +
                               SVerticalBox::Slot().AutoHeight()[BindingText(
                                   FName(Tag + "_Text"),
                                   [this, Axis, Cache = FVQRowTextCache()]() mutable {
                                       // Each row's function owns its cache and changes it while
                                       // reading, hence the mutable. Sharing one cache between
                                       // rows would make them overwrite each other's text.
                                       return FVQBindingDisplay::AxisRowText(Capture, UVQUserSettings::Get(),
                                                                             Axis, Cache);
                                   },
                                   [this, Axis] {
                                       return FVQBindingDisplay::AxisRowColor(Capture, UVQUserSettings::Get(),
                                                                              Axis);
                                   })] +
                               SVerticalBox::Slot().AutoHeight().Padding(FMargin(
                                   0.f, 6.f, 0.f, 0.f))[SNew(SVQLiveBar)
                                                            .Tag(FName(Tag + "_Bar"))
                                                            .Height(6.f)
                                                            .Fraction(
                                                                [&Devices, Axis] {
                                                                    // The bar reads the device through the stored
                                                                    // binding and takes nothing from the capture, so it
                                                                    // moves with the pedal or wheel at any time.
                                                                    return FVQBindingDisplay::AxisRowFraction(
                                                                        UVQUserSettings::Get(), Devices,
                                                                        Axis);
                                                                })]];
        // Appends a button to the right of the text, so the order of the calls is the order on
        // screen. The tag joins row and suffix, such as "Axis_0_Detect". Capturing everything by
        // reference is fine here because the helper is used only within this pass of the loop; the
        // click handlers live on with their buttons and therefore capture by value.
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
                  [Axis]
                  {
                      FlipInvert(Axis);
                      return FReply::Handled();
                  });
        AddButton(LOCTEXT("ClearAxis", "Entfernen"), 2, "_Clear",
                  [Axis]
                  {
                      if (UVQUserSettings* Settings = UVQUserSettings::Get())
                      {
                          Settings->RemoveAxisBinding(Axis);
                      }
                      return FReply::Handled();
                  });
        Page->AddSlot()
            .AutoHeight()[MakeRow(UVQUserSettings::GetAxisDisplayName(Axis), Control, FText::GetEmpty())];
    }

    Page->AddSlot().AutoHeight()[SectionHeader(LOCTEXT("SFfb", "Lenkrad & Force Feedback"))];
    // The slider shows the stored degrees unscaled, from half a turn to three full turns between
    // the stops; WheelRotationFromSlider has the last word on what is stored.
    Page->AddSlot().AutoHeight()[MakeSliderRow(
        LOCTEXT("WheelRot", "Lenkradwinkel (Anschlag zu Anschlag)"),
        GetScaled(&UVQUserSettings::WheelRotationDeg, 1.f),
        SetConverted(&UVQUserSettings::WheelRotationDeg, &FVQSettingsValues::WheelRotationFromSlider), 180.f,
        1080.f, "%.0f°", 10.f, FText::GetEmpty())];
    Page->AddSlot().AutoHeight()[MakeToggleRow(LOCTEXT("Ffb", "Force Feedback"),
                                               GetBool(&UVQUserSettings::bForceFeedback),
                                               SetBool(&UVQUserSettings::bForceFeedback), FText::GetEmpty())];
    // Works like the percent rows of the other pages, so 150 is the top of the range and stands
    // for a factor of 1.5. The last argument makes the row follow the force feedback toggle above
    // it.
    TSharedRef<SVQRow> Strength = MakeSliderRow(
        LOCTEXT("FfbStr", "Force-Feedback-Stärke"), GetScaled(&UVQUserSettings::ForceFeedbackStrength, 100.f),
        SetConverted(&UVQUserSettings::ForceFeedbackStrength, &FVQSettingsValues::PercentToFactor), 0.f,
        150.f, "%.0f %%", 1.f, FText::GetEmpty(),
        TAttribute<bool>::Create(GetBool(&UVQUserSettings::bForceFeedback)));
    Page->AddSlot().AutoHeight()[Strength];

    Page->AddSlot().AutoHeight()[SectionHeader(
        LOCTEXT("Buttons", "Tasten am Lenkrad (Schaltwippen, H-Schaltung, Lenkradtasten)"))];
    for (const FVQWheelButtonAction& Action : FVQBindingDisplay::GetWheelButtonActions())
    {
        // A copy of the name as a string of its own, because the handlers and text functions below
        // capture it and are called long after this loop has ended. It also forms the tags and is
        // the key under which the binding is stored.
        const FString Name = Action.Name;
        const FString Tag = "Button_" + Name;
        TSharedRef<SVQButton> Detect = MakeSmallButton(LOCTEXT("DetectBtn", "Erkennen"), 0,
                                                       [this, Name]
                                                       {
                                                           StartDeviceButtonCapture(Name);
                                                           return FReply::Handled();
                                                       });
        Detect->SetTag(FName(Tag + "_Detect"));
        TSharedRef<SVQButton> Clear = MakeSmallButton(LOCTEXT("ClearBtn", "Entfernen"), 2,
                                                      [Name]
                                                      {
                                                          ClearButton(Name);
                                                          return FReply::Handled();
                                                      });
        Clear->SetTag(FName(Tag + "_Clear"));
        // Detect and Clear are built beforehand because the slots take finished widgets. The text
        // gets the remaining width, which pushes both buttons to the right edge.
        TSharedRef<SHorizontalBox> Control =
            SNew(SHorizontalBox) +
            SHorizontalBox::Slot().FillWidth(1.f).VAlign(VAlign_Center)[BindingText(
                FName(Tag + "_Text"),
                [this, Name, Cache = FVQRowTextCache()]() mutable
                { return FVQBindingDisplay::ButtonRowText(Capture, UVQUserSettings::Get(), Name, Cache); },
                [this, Name]
                { return FVQBindingDisplay::ButtonRowColor(Capture, UVQUserSettings::Get(), Name); })] +
            SHorizontalBox::Slot()
                .AutoWidth()
                .VAlign(VAlign_Center)
                .Padding(FMargin(6.f, 0.f, 0.f, 0.f))[Detect] +
            SHorizontalBox::Slot()
                .AutoWidth()
                .VAlign(VAlign_Center)
                .Padding(FMargin(6.f, 0.f, 0.f, 0.f))[Clear];
        Page->AddSlot().AutoHeight()[MakeRow(Action.Label, Control, FText::GetEmpty())];
    }

    // This first fill must come after DeviceList has been assigned above, or RebuildDeviceList
    // would do nothing or fill the box of an earlier page.
    RebuildDeviceList();
    return Page;
}

#undef LOCTEXT_NAMESPACE
