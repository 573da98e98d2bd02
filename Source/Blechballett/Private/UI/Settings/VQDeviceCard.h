#pragma once

// The wheel page's live views of the input devices: a thin bar of a value in 0..1, and the card of
// one detected device (name, force-feedback tag, pressed buttons, a bar per axis). A card keeps
// only the device's GUID text and looks the record up again for every value it draws, so it
// follows the hardware as the manager polls it, and shows empty values once the device is gone.
// FillDeviceList makes the cards of every listed device (or the framed "no device" note).

#include "CoreMinimal.h"
#include "Widgets/SCompoundWidget.h"
#include "Widgets/SLeafWidget.h"

class FVQDirectInputManager;
class SVerticalBox;

// A rounded bar: white at alpha 0.08 behind, the accent fill over Fraction of the width.
class SVQLiveBar : public SLeafWidget
{
public:
    SLATE_BEGIN_ARGS(SVQLiveBar) : _Height(6.f) {}
    SLATE_ATTRIBUTE(float, Fraction)
    SLATE_ARGUMENT(float, Height)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    FVector2f ComputeDesiredSize(float) const override { return {40.f, Height}; }
    float GetFraction() const;

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    TAttribute<float> Fraction;
    float Height = 6.f;
};

class SVQDeviceCard : public SCompoundWidget
{
public:
    SLATE_BEGIN_ARGS(SVQDeviceCard) : _Devices(nullptr), _bForceFeedback(false) {}
    SLATE_ARGUMENT(FVQDirectInputManager*, Devices)
    SLATE_ARGUMENT(FString, Guid)
    SLATE_ARGUMENT(FString, ProductName)
    SLATE_ARGUMENT(bool, bForceFeedback)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    const FString& GetGuid() const { return Guid; }

private:
    FVQDirectInputManager* Devices = nullptr;
    FString Guid;
};

// Empties the box and fills it from the manager's device list (attached devices, then the
// remembered ones).
void FillDeviceList(SVerticalBox& List, FVQDirectInputManager& Devices);
