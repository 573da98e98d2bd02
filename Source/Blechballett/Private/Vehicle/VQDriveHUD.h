#pragma once

// The in-game heads-up display: one leaf widget over the whole viewport that paints everything
// itself each frame (frame-rate line, rev counter and damage panel, minimap, slow-motion pill,
// camera toast, debug line, help, player list and chat lines). It keeps a little smoothed state in
// its Tick and takes no input (hit-test invisible). The HUD actor puts it on the viewport at Z
// order 5.

#include "CoreMinimal.h"
#include "Fonts/SlateFontInfo.h"
#include "Vehicle/VQDriveHUDMinimap.h"
#include "Vehicle/VQDriveHUDSources.h"
#include "VQUserSettings.h"
#include "Widgets/SLeafWidget.h"

#include <array>
#include <span>

class AVQVehicle;
class FVQSoftBody;
class UVQUserSettings;

// The drive HUD's colours: its dark panels, its orange accent and its white text and lines, each at
// the opacity the part asks for.
namespace VQHudColours
{
inline FLinearColor Panel(float Alpha)
{
    return FLinearColor(0.012f, 0.015f, 0.022f, Alpha);
}
inline FLinearColor White(float Alpha)
{
    return FLinearColor(1.f, 1.f, 1.f, Alpha);
}
inline const FLinearColor Accent(1.f, 0.42f, 0.08f, 1.f);
} // namespace VQHudColours
enum class EVQAction : uint8;

// Handed to every drawing helper of one paint.
struct FVQHudPaintContext
{
    FSlateWindowElementList* Out = nullptr;
    const FGeometry* Geometry = nullptr;
    int32 BaseLayer = 0;
    float Scale = 1.f;
    float Opacity = 1.f;
};

class SVQDriveHud : public SLeafWidget
{
public:
    SLATE_BEGIN_ARGS(SVQDriveHud) {}
    // Resolves the owning player controller each tick and paint.
    SLATE_ARGUMENT(FVQDriveHudSource, Source)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);

    void Tick(const FGeometry& AllottedGeometry, const double InCurrentTime,
              const float InDeltaTime) override;
    FVector2f ComputeDesiredSize(float) const override { return {64.f, 64.f}; }

    // ---- Drawing helpers (positions in the widget's local space; the layer offset is added to the
    // context's base layer; every alpha is multiplied by the context's opacity) ----

    void DrawBox(const FVQHudPaintContext& Ctx, const FVector2f& TopLeft, const FVector2f& Size, float Radius,
                 const FLinearColor& Color, int32 Layer) const;
    // A disc: a box of radius R around C.
    void DrawDisc(const FVQHudPaintContext& Ctx, const FVector2f& C, float R, const FLinearColor& Color,
                  int32 Layer) const;
    void DrawLine(const FVQHudPaintContext& Ctx, const FVector2f& A, const FVector2f& B,
                  const FLinearColor& Color, float Thickness, int32 Layer) const;
    void DrawPolyline(const FVQHudPaintContext& Ctx, std::span<const FVector2f> Points,
                      const FLinearColor& Color, float Thickness, int32 Layer) const;
    // Angles in radians with x = cos, y = sin (y down), so -pi/2 points up.
    void DrawArc(const FVQHudPaintContext& Ctx, const FVector2f& Centre, float Radius, float StartAngle,
                 float EndAngle, const FLinearColor& Color, float Thickness, int32 Layer) const;
    void FillConvexPolygon(const FVQHudPaintContext& Ctx, std::span<const FVector2f> Points,
                           const FLinearColor& Color, int32 Layer) const;
    // Returns the measured size.
    FVector2f DrawHudText(const FVQHudPaintContext& Ctx, FStringView Text, const FVector2f& Anchor,
                          const FSlateFontInfo& Font, const FLinearColor& Color, float AlignX, float AlignY,
                          int32 Layer, float Shadow) const;
    static FVector2f MeasureText(FStringView Text, const FSlateFontInfo& Font);
    static FSlateFontInfo WithLetterSpacing(const FSlateFontInfo& Font, int32 Spacing);
    // The key bound to an action as the help panel shows it; "-" without settings.
    static FString GetActionKeyLabel(const UVQUserSettings* Settings, EVQAction Action);

    // ---- Minimap helpers (VQDriveHUDMinimap.cpp) ----

    // Sutherland-Hodgman clipping of a polygon against a convex one (counter-clockwise in x right,
    // y down coordinates, as the map's 48-gon is).
    static FVQMapPolygon ClipPolygonToConvex(std::span<const FVector2f> Subject,
                                             std::span<const FVector2f> Clip);
    // Clips the segment A-B (relative to the map centre) to a circle; false when nothing is left.
    static bool ClipSegmentToCircle(FVector2f& A, FVector2f& B, float Radius);
    // A world quadrilateral filled on the map, clipped to its circle.
    void DrawMapArea(const FVQHudPaintContext& Ctx, const FVQMinimapView& View, const FVector2D Corners[4],
                     const FLinearColor& Color) const;
    // The player's arrow at the map centre, pointing up.
    void DrawArrowMarker(const FVQHudPaintContext& Ctx, const FVector2f& Centre, float Size,
                         const FLinearColor& Color, int32 Layer) const;

    // ---- Rules shared by the state and the painted units ----

    // Segments of an arc: one per 1.25 degrees, at least 2, at most MaxArcSegments.
    static int32 ArcSegments(float StartAngle, float EndAngle);
    // Dial maximum from the limiter (a 7000 rpm limiter gives 8000), guarded against limiters that
    // are not positive or so large that the ticks would run into millions.
    static float DialMaxRpm(float LimiterRpm);
    // The time scale as the slow-motion pill writes it ("0,5", "0,25", "1,0").
    static FString FormatTimeScale(float TimeScale);
    static FLinearColor GetDamageColor(float Damage);
    static FLinearColor GetDamageBarColor(float Percent);

    static constexpr int32 MaxArcSegments = 720;
    // At most this many ticks of 500 rpm on the dial (a 100 000 rpm dial).
    static constexpr int32 MaxDialTicks = 200;

    // ---- State (read by tests) ----

    FVQDriveHudSource Source;
    float RpmSmoothed = 0.f;
    float SpeedSmoothed = 0.f;
    float MinimapRadius = 16000.f;
    float SpeedLimit = -1.f;
    float SpeedLimitHold = 0.f;
    float GearFlash = 0.f;
    float FpsSmoothed = 60.f;
    float HudTime = 0.f;
    float SpeedingAlpha = 0.f;
    float DamageFlash = 0.f;
    float LastDamagePercent = 0.f;
    float HudAlpha = 0.f;
    FString GearText;
    std::array<float, 4> ZoneDamage = {0.f, 0.f, 0.f, 0.f};
    std::array<uint8, 4> WheelAlarm = {0, 0, 0, 0};
    float ZoneTimer = 0.f;
    int32 LastCameraMode = -1;
    float CameraToastTime = 0.f;
    FString CameraToastText;
    // Chat lines received as of the previous tick (a running count, see FVQHudNet).
    int64 LastChatCount = 0;
    float ChatAge = 100.f;

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    // The painted units, in painting order.
    void PaintRevCounter(const FVQHudPaintContext& Ctx, const AVQVehicle& Vehicle,
                         const FVQHudSettings& Settings) const;
    void PaintDamagePanel(const FVQHudPaintContext& Ctx, const AVQVehicle& Vehicle,
                          bool bRevCounterShown) const;
    void PaintMinimap(const FVQHudPaintContext& Ctx, const FVQDriveHudFrame& Frame,
                      const FVQHudSettings& Settings) const;
    // Returns whether the pill was shown.
    bool PaintSlowMotionPill(const FVQHudPaintContext& Ctx, float TimeScale) const;
    void PaintCameraToast(FVQHudPaintContext& Ctx, bool bPillShown) const;
    void PaintDebugLine(const FVQHudPaintContext& Ctx, const AVQVehicle& Vehicle, float& CursorY) const;
    void PaintHelpHint(const FVQHudPaintContext& Ctx) const;
    void PaintHelpPanel(const FVQHudPaintContext& Ctx, const FVQHudSettings& Settings, float CursorY) const;
    void PaintPlayerList(const FVQHudPaintContext& Ctx, const FVQHudNet& Net, float CursorY) const;
    void PaintChatLines(FVQHudPaintContext& Ctx, const FVQHudNet& Net, const FVQDriveHudFrame& Frame,
                        const FVQHudSettings& Settings, float BaseScale) const;

    void EvaluateZones(const FVQSoftBody& Body);

    // The help panel's key labels, one per row, made again only when the settings object or its
    // key bindings change, so that a frame of the open panel allocates nothing.
    const std::vector<FString>& GetHelpKeyLabels(const UVQUserSettings* Settings) const;

    // The frame gathered for the current tick or paint (kept so its views need no new storage).
    mutable FVQDriveHudFrame Frame;
    mutable FVQMinimapScratch MinimapScratch;
    mutable std::vector<FString> HelpKeyLabels;
    mutable std::vector<FVQKeyBinding> HelpKeyLabelsBindings;
    mutable const UVQUserSettings* HelpKeyLabelsSettings = nullptr;
};
