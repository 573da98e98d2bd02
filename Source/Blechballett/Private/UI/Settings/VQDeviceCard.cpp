/*
 * Shows the input devices the manager lists as live cards. FillDeviceList empties a box and adds a
 * card for each listed device, or one framed note when there are none. A card takes the name and
 * the force-feedback flag once, at construction, while its bars and its pressed-button text are
 * bound functions that ask FVQBindingDisplay with the stored GUID whenever they are read.
 * SVQLiveBar draws such a value as a track with a fill. Cards hold a plain pointer to the manager,
 * so it has to outlive them.
 */
#include "UI/Settings/VQDeviceCard.h"

#include "Settings/VQDirectInputManager.h"
#include "UI/Settings/VQBindingDisplay.h"
#include "UI/VQStyle.h"
#include "Widgets/Layout/SBorder.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/Layout/SSpacer.h"
#include "Widgets/SPanel.h"
#include "Widgets/Text/STextBlock.h"

#include <algorithm>

#define LOCTEXT_NAMESPACE "VQSettings"

namespace
{
constexpr float BarRadius = 3.f;
constexpr float CardRadius = 10.f;
const FMargin CardPadding(18.f, 14.f, 18.f, 14.f);

// The frame of a card and of the "no device" note.
TSharedRef<SWidget> MakeCardFrame(TSharedRef<SWidget> Content)
{
    return SNew(SBorder)
        .BorderImage(FVQStyle::GetRoundedOutlineBrush(FLinearColor(1.f, 1.f, 1.f, 0.045f), CardRadius,
                                                      FLinearColor(1.f, 1.f, 1.f, 0.08f), 1.f))
        .Padding(CardPadding)[Content];
}
} // namespace

// Keeps the attribute itself, not its current value, so a function bound to Fraction is asked
// again on each GetFraction call.
void SVQLiveBar::Construct(const FArguments& InArgs)
{
    Fraction = InArgs._Fraction;
    Height = InArgs._Height;
}

float SVQLiveBar::GetFraction() const
{
    // Without a Fraction attribute the bar counts as empty, and the clamp keeps a value such as
    // 1.2 from drawing the fill beyond the track.
    return std::clamp(Fraction.Get(0.f), 0.f, 1.f);
}

int32 SVQLiveBar::OnPaint(const FPaintArgs&, const FGeometry& AllottedGeometry, const FSlateRect&,
                          FSlateWindowElementList& OutDrawElements, int32 LayerId,
                          const FWidgetStyle& InWidgetStyle, bool) const
{
    const FVector2f Size = AllottedGeometry.GetLocalSize();
    const FSlateBrush* Rounded = FVQStyle::GetRoundedBrush(FLinearColor::White, BarRadius);
    FVQStyle::DrawBox(OutDrawElements, LayerId, AllottedGeometry, FVector2f(0.f, 0.f), Size, Rounded,
                      InWidgetStyle.Tinted(FLinearColor(1.f, 1.f, 1.f, 0.08f)));
    // At a width of 200, an axis at 0.5 arrives as (1 + 0.5) / 2 = 0.75 and fills 150 units. A
    // fraction of 0 leaves just the track.
    const float Filled = GetFraction() * Size.X;
    if (Filled > 0.f)
    {
        FVQStyle::DrawBox(OutDrawElements, LayerId + 1, AllottedGeometry, FVector2f(0.f, 0.f),
                          FVector2f(Filled, Size.Y), Rounded, InWidgetStyle.Tinted(FVQStyle::Accent));
    }
    // The track lies on LayerId and the fill on LayerId + 1, so the returned layer is above both,
    // also when no fill was drawn.
    return LayerId + 2;
}

void SVQDeviceCard::Construct(const FArguments& InArgs)
{
    Devices = InArgs._Devices;
    Guid = InArgs._Guid;

    TSharedRef<SHorizontalBox> Axes = SNew(SHorizontalBox);
    for (int32 Axis = 0; Axis < FVQInputDevice::MaxAxes; ++Axis)
    {
        // The row's outer edges get no padding, so the bars line up with the header above them;
        // between two neighbours 5 + 5 leaves a gap of 10.
        Axes->AddSlot().FillWidth(1.f).Padding(FMargin(
            Axis == 0 ? 0.f : 5.f, 0.f, Axis + 1 == FVQInputDevice::MaxAxes ? 0.f : 5.f,
            0.f))[SNew(SVerticalBox) +
                  SVerticalBox::Slot()
                      .AutoHeight()[SNew(STextBlock)
                                        .Text(FText::FromString(FVQDirectInputManager::GetAxisName(Axis)))
                                        .Font(FVQStyle::LabelFont(9.5f))
                                        .ColorAndOpacity(FVQStyle::TextMuted)] +
                  SVerticalBox::Slot().AutoHeight().Padding(FMargin(
                      0.f, 4.f, 0.f, 0.f))[SNew(SVQLiveBar)
                                               .Tag(FName("DeviceAxisBar"))
                                               .Height(5.f)
                                               .Fraction(
                                                   [this, Axis] {
                                                       // Runs whenever the bar reads its fraction.
                                                       // Capturing this works because the bar is a child
                                                       // held by the card; Axis is captured by value, as
                                                       // the loop is long over by then.
                                                       return Devices ? FVQBindingDisplay::DeviceAxisFraction(
                                                                            *Devices, Guid, Axis)
                                                                      : 0.f;
                                                   })]];
    }

    // The spacer in the header row takes the remaining width and so pushes the pressed buttons to
    // the right edge. The tag's visibility is fixed at construction, and a collapsed tag takes no
    // room.
    ChildSlot[MakeCardFrame(
        SNew(SVerticalBox) +
        SVerticalBox::Slot().AutoHeight()
            [SNew(SHorizontalBox) +
             SHorizontalBox::Slot().AutoWidth().VAlign(
                 VAlign_Center)[SNew(STextBlock)
                                    .Text(FText::FromString(InArgs._ProductName))
                                    .Font(FVQStyle::Font(15.f, 2))
                                    .ColorAndOpacity(FVQStyle::TextPrimary)] +
             SHorizontalBox::Slot()
                 .AutoWidth()
                 .VAlign(VAlign_Center)
                 .Padding(FMargin(10.f, 0.f, 0.f, 0.f))
                     [SNew(SBorder)
                          .Tag(FName("FfbTag"))
                          .Visibility(InArgs._bForceFeedback ? EVisibility::Visible : EVisibility::Collapsed)
                          .BorderImage(
                              FVQStyle::GetRoundedBrush(FVQStyle::ScaleAlpha(FVQStyle::Accent, 0.18f), 5.f))
                          .Padding(FMargin(8.f, 2.f, 8.f, 2.f))[SNew(STextBlock)
                                                                    .Text(LOCTEXT("FfbTag", "FORCE FEEDBACK"))
                                                                    .Font(FVQStyle::LabelFont(9.5f))
                                                                    .ColorAndOpacity(FVQStyle::Accent)]] +
             SHorizontalBox::Slot().FillWidth(1.f)[SNew(SSpacer)] +
             SHorizontalBox::Slot().AutoWidth().VAlign(
                 VAlign_Center)[SNew(STextBlock)
                                    .Tag(FName("PressedButtons"))
                                    .Text(
                                        [this, Cache = FVQPressedButtonsCache()]() mutable {
                                            // The cache lives inside this lambda, one per card,
                                            // and the lambda is mutable because PressedButtonsText
                                            // updates the cache through a non-const reference.
                                            return Devices ? FVQBindingDisplay::PressedButtonsText(
                                                                 *Devices, Guid, Cache)
                                                           : FText::GetEmpty();
                                        })
                                    .Font(FVQStyle::Font(12.f, 0))
                                    .ColorAndOpacity(FVQStyle::TextMuted)]] +
        SVerticalBox::Slot().AutoHeight().Padding(FMargin(0.f, 12.f, 0.f, 0.f))[Axes])];
}

void FillDeviceList(SVerticalBox& List, FVQDirectInputManager& Devices)
{
    // Old cards go first, so the function can be called again after the device list changed
    // without showing a device twice.
    List.ClearChildren();
    const std::vector<FVQInputDevice>& Listed = Devices.GetDevices();
    if (Listed.empty())
    {
        List.AddSlot().AutoHeight().Padding(FMargin(0.f, 4.f, 0.f, 4.f))[MakeCardFrame(
            SNew(STextBlock)
                .Tag(FName("NoDevice"))
                .Text(LOCTEXT("NoDev",
                              "Kein Lenkrad und kein Joystick gefunden. Gamepads (XInput) funktionieren "
                              "automatisch."))
                .Font(FVQStyle::Font(13.f, 0))
                .ColorAndOpacity(FVQStyle::TextMuted)
                .AutoWrapText(true))];
        return;
    }
    for (const FVQInputDevice& Device : Listed)
    {
        // The card stores its own copy of the GUID, so it does not depend on this record staying
        // in place. A changed name or force-feedback flag shows after the next FillDeviceList
        // call.
        List.AddSlot().AutoHeight().Padding(
            FMargin(0.f, 4.f, 0.f, 4.f))[SNew(SVQDeviceCard)
                                             .Tag(FName("DeviceCard"))
                                             .Devices(&Devices)
                                             .Guid(Device.Guid)
                                             .ProductName(Device.ProductName)
                                             .bForceFeedback(Device.bHasForceFeedback)];
    }
}

#undef LOCTEXT_NAMESPACE
