#pragma once

// The main menu's update overlay while the updater is busy: a dark screen with the title, the installed
// version, the updater's status text and its progress bar (a busy bar while checking). Texts and
// progress are read from the updater (through a weak reference) every frame.

#include "CoreMinimal.h"
#include "Fonts/SlateFontInfo.h"
#include "Internationalization/Text.h"
#include "UObject/WeakObjectPtr.h"
#include "Widgets/SLeafWidget.h"

#include <optional>
#include <vector>

class UVQUpdater;

class SVQUpdateOverlay : public SLeafWidget
{
public:
    static constexpr float BoxWidth = 620.f;
    static constexpr float BarHeight = 10.f;

    SLATE_BEGIN_ARGS(SVQUpdateOverlay) {}
    SLATE_ARGUMENT(UVQUpdater*, Updater)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);

    static FText GetTitleText();
    static FText GetVersionText();
    // Empty when the updater is gone.
    FText GetStatusText() const;
    // None (the busy animation) while checking or when the updater is gone.
    std::optional<float> GetPercent() const;
    // The text in lines no wider than Width (broken between words).
    static std::vector<FString> WrapText(FStringView Text, const FSlateFontInfo& Font, float Width);

    void Tick(const FGeometry& AllottedGeometry, const double InCurrentTime,
              const float InDeltaTime) override;
    FVector2f ComputeDesiredSize(float) const override { return {BoxWidth, 200.f}; }

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    TWeakObjectPtr<UVQUpdater> Updater;
    // Phase of the busy bar, 0..1.
    float BusyPhase = 0.f;
};
