#pragma once

// The full-screen loading screen, painted from primitives without child widgets: a slowly zooming,
// drifting background picture under dark shades, the brand (level loads), the status and the map
// being loaded with its description, a rotating tip, the car being loaded (level loads with a car),
// a progress bar and a spinner that run on time (there is no real progress to show). Everything
// fades in over the first 0.6 s. Sizes follow the height (1080 lines = scale 1).

#include "CoreMinimal.h"
#include "Fonts/SlateFontInfo.h"
#include "Internationalization/Text.h"
#include "Widgets/SLeafWidget.h"

#include <memory>
#include <vector>

class SVQLoadingScreen : public SLeafWidget
{
public:
    static constexpr float TipSeconds = 7.f;

    SLATE_BEGIN_ARGS(SVQLoadingScreen) : _bIsStartup(false) {}
    SLATE_ARGUMENT(bool, bIsStartup)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    void Tick(const FGeometry& AllottedGeometry, const double InCurrentTime,
              const float InDeltaTime) override;
    FVector2f ComputeDesiredSize(float) const override { return {1920.f, 1080.f}; }

    int32 GetCurrentTip() const { return CurrentTip; }
    float GetTipTimer() const { return TipTimer; }
    const std::vector<FText>& GetTips() const { return Tips; }
    // The heading of a level-load screen: the map name in upper case with ß as SS.
    static FText MakeHeading(const FText& MapName);
    // Greedy word wrap: a word joins the line while the longer line fits in MaxWidth.
    static void WrapWords(const FString& Text, const FSlateFontInfo& Font, float MaxWidth,
                          std::vector<FString>& OutLines);
    // Seconds on the process clock at construction (the animation's origin).
    double GetStartTime() const { return StartTime; }
    // Seconds since construction on the process clock; tests may pin it.
    double GetElapsed() const;
    void SetElapsedOverride(double Seconds) { ElapsedOverride = Seconds; }

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    bool bIsStartup = false;
    FText MapName;
    FText MapDescription;
    FText VehicleName;
    FText VehicleDescription;
    FText Heading;
    FText VehicleHeading;
    std::shared_ptr<FSlateBrush> BackgroundBrush;
    std::vector<FText> Tips;
    int32 CurrentTip = 0;
    float TipTimer = 0.f;
    double StartTime = 0.0;
    double ElapsedOverride = -1.0;
    // Wrapped description lines, made once (the description does not change).
    std::vector<FString> DescriptionLines;
    float DescriptionWrapScale = -1.f;
    mutable std::vector<FVector2f> Points;
};
