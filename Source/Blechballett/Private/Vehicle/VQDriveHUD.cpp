/*
 * Draws the driving HUD in two passes that each gather their own frame of data through Source.
 * Tick turns raw vehicle values into eased state: smoothed speed and revs, fades, flashes and
 * countdowns. OnPaint is const, reads that state and hands it to the painted units, which draw
 * through a few Slate helpers. A paint context carries the scale and opacity from unit to unit, so
 * a unit that changes it has to put it back. The units on the left also share a running height,
 * which makes their painting order matter.
 */
#include "Vehicle/VQDriveHUD.h"

#include "Fonts/FontMeasure.h"
#include "Misc/StringUtil.h"
#include "Physics/VQPhysicsSubsystemSchedule.h"
#include "Physics/VQSoftBody.h"
#include "UI/VQStyle.h"
#include "VQPhysicsSubsystem.h"
#include "VQUserSettings.h"
#include "VQVehicle.h"
#include "Vehicle/VQDriveHUDZones.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// Smoothing toward a target with a rate: an exponential ease that snaps once it is close.
void SmoothToward(float& Current, float Target, float Rate, float Dt)
{
    // The clamped factor keeps a long frame from overshooting: with a rate of 16 and 1/60 s about
    // 27 % of the gap closes, and from 1/16 s on all of it does. The squared test snaps to the
    // target once the gap is below 0.0001, so the value does reach it.
    const float Diff = Target - Current;
    if (Diff * Diff >= 1e-8f)
    {
        Current += FMath::Clamp(Rate * Dt, 0.f, 1.f) * Diff;
    }
    else
    {
        Current = Target;
    }
}

// Scales only the alpha; the colour itself stays as it is.
FLinearColor WithOpacity(const FLinearColor& Color, float Opacity)
{
    return FLinearColor(Color.R, Color.G, Color.B, Color.A * Opacity);
}

const FSlateBrush* WhiteBox()
{
    // Looked up at the first call and reused for the rest of the run.
    static const FSlateBrush* Brush = FCoreStyle::GetBrush("GenericWhiteBox");
    return Brush;
}
} // namespace

void SVQDriveHud::Construct(const FArguments& InArgs)
{
    Source = InArgs._Source;
    // The fades, timers and smoothed values advance only in Tick, so the widget has to be ticked
    // for OnPaint to show anything but their starting values.
    SetCanTick(true);
    SetVisibility(EVisibility::HitTestInvisible);
}

void SVQDriveHud::Tick(const FGeometry& AllottedGeometry, const double InCurrentTime, const float InDeltaTime)
{
    const float Dt = InDeltaTime;
    HudTime += Dt;
    // Moves 5 % of the way per tick, so the reading settles by frame count and not by time. The
    // floor of 1 ms avoids a division by zero and limits a single sample to 1000 FPS.
    FpsSmoothed += (1.f / FMath::Max(Dt, 0.001f) - FpsSmoothed) * 0.05f;

    // Starting from a fresh frame keeps pointers of an earlier tick from surviving when Source
    // fills in nothing.
    Frame = FVQDriveHudFrame();
    Frame.Settings = ReadHudSettings();
    const bool bOwner = Source && Source(Frame);
    // The frame's vehicle counts only if Source reported success. A non-null Body therefore
    // implies a non-null Vehicle, which the code after the early return relies on.
    AVQVehicle* Vehicle = bOwner ? Frame.Vehicle : nullptr;
    FVQSoftBody* Body = Vehicle ? Vehicle->SoftBody.get() : nullptr;

    const float Visible = (bOwner && Frame.bShowHud && Body) ? 1.f : 0.f;
    const float Step = 4.f * Dt;
    // A linear fade of 4 per second, so a full change takes a quarter of a second; at 60 FPS a
    // tick moves it by about 0.067. Clamping the remaining distance to one step prevents an
    // overshoot. It also runs without a vehicle, so the next one fades in from wherever the alpha
    // has got to.
    HudAlpha += FMath::Clamp(Visible - HudAlpha, -Step, Step);
    if ((Visible - HudAlpha) * (Visible - HudAlpha) < 1e-8f)
    {
        HudAlpha = Visible;
    }

    ChatAge += Dt;
    // Any difference in the running count, up or down, restarts the age and so brings the chat
    // lines back to full opacity.
    if (bOwner && Frame.Net && Frame.Net->ChatLinesReceived != LastChatCount)
    {
        LastChatCount = Frame.Net->ChatLinesReceived;
        ChatAge = 0.f;
    }

    // Counted down before the early return, so a toast also runs out while there is no vehicle.
    CameraToastTime = FMath::Max(0.f, CameraToastTime - Dt);

    if (!Body)
    {
        return;
    }

    const int32 Mode = static_cast<int32>(Vehicle->CameraMode);
    // -1 means that no mode has been seen yet: the first one is recorded without a toast, and only
    // later changes announce themselves.
    if (Mode != LastCameraMode)
    {
        if (LastCameraMode != -1)
        {
            CameraToastTime = 1.8f;
            ReadCameraModeName(Vehicle->CameraMode, CameraToastText);
        }
        LastCameraMode = Mode;
    }

    SmoothToward(RpmSmoothed, Vehicle->GetEngineRpm(), 16.f, Dt);
    // The absolute value makes reversing count as positive speed, for the map zoom and the
    // speeding test below as well.
    SmoothToward(SpeedSmoothed, FMath::Abs(Vehicle->GetSpeedKmh()), 12.f, Dt);

    const FString Gear = Vehicle->GetGearText();
    // The flash is set before the decay below, so it already loses a little in the same tick and
    // is gone after 0.4 s.
    if (Gear != GearText)
    {
        GearText = Gear;
        GearFlash = 1.f;
    }
    GearFlash = FMath::Max(0.f, GearFlash - 2.5f * Dt);

    // The map zooms out with speed: 15000 at standstill and 28000 at 100 km/h. It uses the speed
    // smoothed just above, and its low rate of 1.5 makes the zoom lag gently behind.
    SmoothToward(MinimapRadius, 15000.f + 130.f * SpeedSmoothed, 1.5f, Dt);

    const USceneComponent* Root = Vehicle->GetRootComponent();
    const FVQHudRoadQuery Roads = QueryHudRoads(Frame.World, Root ? Root->GetComponentLocation() : FVector());
    // Without a road network the limit disappears at once. A limit that was found is held for 2 s
    // after the last hit, so short gaps between roads do not make the sign flicker. A value of -1
    // stands for no known limit.
    if (!Roads.bHasRoadNetwork)
    {
        SpeedLimit = -1.f;
    }
    else if (Roads.SpeedLimit >= 0.f)
    {
        SpeedLimit = Roads.SpeedLimit;
        SpeedLimitHold = 2.f;
    }
    else
    {
        SpeedLimitHold -= Dt;
        if (SpeedLimitHold <= 0.f)
        {
            SpeedLimit = -1.f;
        }
    }

    // Three km/h of tolerance: with a limit of 50 the warning fades in only above 53. The test for
    // a positive limit keeps the -1 from counting as one.
    SmoothToward(SpeedingAlpha, (SpeedLimit > 0.f && SpeedSmoothed > SpeedLimit + 3.f) ? 1.f : 0.f, 6.f, Dt);

    const float Damage = Vehicle->GetDamagePercent();
    // Compares with the previous tick, so only a jump of more than 0.4 flashes and slow creep does
    // not. Because the last value is stored each time, a drop after a repair sets a new, lower
    // base.
    if (Damage > LastDamagePercent + 0.4f)
    {
        DamageFlash = 1.f;
    }
    LastDamagePercent = Damage;
    DamageFlash = FMath::Max(0.f, DamageFlash - 1.2f * Dt);

    ZoneTimer -= Dt;
    // The zones are evaluated about four times a second instead of on each tick. The timer starts
    // at 0, so the first tick with a body fills them in, and it is set rather than added to, so a
    // long frame causes no catch-up.
    if (ZoneTimer <= 0.f)
    {
        ZoneTimer = 0.25f;
        const FVQHudZones Zones = EvaluateHudZones(*Body);
        ZoneDamage = Zones.Damage;
        WheelAlarm = Zones.WheelAlarm;
    }
}

// ---- Drawing helpers ----

void SVQDriveHud::DrawBox(const FVQHudPaintContext& Ctx, const FVector2f& TopLeft, const FVector2f& Size,
                          float Radius, const FLinearColor& Color, int32 Layer) const
{
    // Rounds the radius to the nearest half, 2.3 to 2.5 for example, so nearly equal radii ask for
    // the same brush. Below 0.25 it becomes 0 and the plain white box is used. Both brushes are
    // white, so the tint alone gives the colour.
    const float R = std::floor(2.f * Radius + 0.5f) * 0.5f;
    const FSlateBrush* Brush = R > 0.f ? FVQStyle::GetRoundedBrush(FLinearColor::White, R) : WhiteBox();
    FSlateDrawElement::MakeBox(*Ctx.Out, Ctx.BaseLayer + Layer, Ctx.Geometry->ToPaintGeometry(TopLeft, Size),
                               Brush, ESlateDrawEffect::None, WithOpacity(Color, Ctx.Opacity));
}

void SVQDriveHud::DrawDisc(const FVQHudPaintContext& Ctx, const FVector2f& C, float R,
                           const FLinearColor& Color, int32 Layer) const
{
    // With the corner radius at half the side length, the rounded box becomes a circle.
    DrawBox(Ctx, C - FVector2f(R, R), FVector2f(2.f * R, 2.f * R), R, Color, Layer);
}

void SVQDriveHud::DrawLine(const FVQHudPaintContext& Ctx, const FVector2f& A, const FVector2f& B,
                           const FLinearColor& Color, float Thickness, int32 Layer) const
{
    const FVector2f Points[2] = {A, B};
    // The paint geometry covers the whole widget, so the points stay in its local space.
    FSlateDrawElement::MakeLines(*Ctx.Out, Ctx.BaseLayer + Layer, Ctx.Geometry->ToPaintGeometry(), Points,
                                 ESlateDrawEffect::None, WithOpacity(Color, Ctx.Opacity), true, Thickness);
}

void SVQDriveHud::DrawPolyline(const FVQHudPaintContext& Ctx, std::span<const FVector2f> Points,
                               const FLinearColor& Color, float Thickness, int32 Layer) const
{
    if (Points.size() < 2)
    {
        return;
    }
    FSlateDrawElement::MakeLines(*Ctx.Out, Ctx.BaseLayer + Layer, Ctx.Geometry->ToPaintGeometry(), Points,
                                 ESlateDrawEffect::None, WithOpacity(Color, Ctx.Opacity), true, Thickness);
}

int32 SVQDriveHud::ArcSegments(float StartAngle, float EndAngle)
{
    const float Sweep = FMath::Abs(EndAngle - StartAngle);
    // A sweep that is not finite would ask for no end of points; one full turn more is never needed.
    if (!std::isfinite(Sweep))
    {
        return 2;
    }
    // 144 segments per half turn: a quarter turn gives 72 and a full turn 288. The clamp works on
    // the float, before the cast, because a huge finite sweep would not fit an int32.
    const float N = std::ceil(Sweep * 144.f / UE_PI);
    return static_cast<int32>(FMath::Clamp(N, 2.f, static_cast<float>(MaxArcSegments)));
}

void SVQDriveHud::DrawArc(const FVQHudPaintContext& Ctx, const FVector2f& Centre, float Radius,
                          float StartAngle, float EndAngle, const FLinearColor& Color, float Thickness,
                          int32 Layer) const
{
    const int32 N = ArcSegments(StartAngle, EndAngle);
    // N segments need N + 1 points, hence the extra element; the upper limit in ArcSegments is
    // what keeps the loop inside this array.
    std::array<FVector2f, MaxArcSegments + 1> Points;
    for (int32 I = 0; I <= N; ++I)
    {
        const float Angle =
            StartAngle + static_cast<float>(I) / static_cast<float>(N) * (EndAngle - StartAngle);
        Points[I] = Centre + FVector2f(std::cos(Angle), std::sin(Angle)) * Radius;
    }
    DrawPolyline(Ctx, std::span<const FVector2f>(Points.data(), N + 1), Color, Thickness, Layer);
}

void SVQDriveHud::FillConvexPolygon(const FVQHudPaintContext& Ctx, std::span<const FVector2f> Points,
                                    const FLinearColor& Color, int32 Layer) const
{
    constexpr size_t MaxPoints = 128;
    // Fewer than three points enclose no area. At the other end, points past the 128th are
    // dropped, which keeps the fixed arrays below within bounds.
    if (Points.size() < 3)
    {
        return;
    }
    const size_t Count = std::min(Points.size(), MaxPoints);
    const FColor Vertex = WithOpacity(Color, Ctx.Opacity).ToFColor(true);
    // Custom vertices take no paint geometry, unlike the boxes, lines and text, so the points are
    // brought out of local space here.
    const FSlateRenderTransform Transform = Ctx.Geometry->GetAccumulatedRenderTransform();
    std::array<FSlateVertex, MaxPoints> Vertices;
    std::array<SlateIndex, (MaxPoints - 2) * 3> Indices;
    for (size_t I = 0; I < Count; ++I)
    {
        Vertices[I] = FSlateVertex::Make(Transform.TransformPoint(Points[I]), FVector2f(), Vertex);
    }
    size_t IndexCount = 0;
    // A triangle fan around point 0, which covers the shape correctly only if it is convex. Five
    // points give (0,1,2), (0,2,3) and (0,3,4), so 9 indices; 128 points give 378, the size of the
    // array.
    for (size_t I = 1; I + 1 < Count; ++I)
    {
        Indices[IndexCount++] = 0;
        Indices[IndexCount++] = static_cast<SlateIndex>(I);
        Indices[IndexCount++] = static_cast<SlateIndex>(I + 1);
    }
    FSlateDrawElement::MakeCustomVerts(*Ctx.Out, Ctx.BaseLayer + Layer, {WhiteBox()},
                                       std::span<const FSlateVertex>(Vertices.data(), Count),
                                       std::span<const SlateIndex>(Indices.data(), IndexCount));
}

FVector2f SVQDriveHud::MeasureText(FStringView Text, const FSlateFontInfo& Font)
{
    // Measured at scale 1 because callers have already multiplied the font size by the HUD scale.
    return FSlateFontMeasure::Measure(Text, Font, 1.f);
}

FSlateFontInfo SVQDriveHud::WithLetterSpacing(const FSlateFontInfo& Font, int32 Spacing)
{
    // Works on a copy, so the caller's font keeps its own spacing.
    FSlateFontInfo Result = Font;
    Result.LetterSpacing = Spacing;
    return Result;
}

FVector2f SVQDriveHud::DrawHudText(const FVQHudPaintContext& Ctx, FStringView Text, const FVector2f& Anchor,
                                   const FSlateFontInfo& Font, const FLinearColor& Color, float AlignX,
                                   float AlignY, int32 Layer, float Shadow) const
{
    const FVector2f Size = MeasureText(Text, Font);
    // The alignments say which part of the text sits on the anchor: 0 is left or top, 0.5 the
    // middle, 1 right or bottom. A text 40 wide, anchored at x = 308 with AlignX 1, starts at 268.
    const FVector2f TopLeft = Anchor - FVector2f(AlignX * Size.X, AlignY * Size.Y);
    if (Shadow > 0.f)
    {
        // The shadow takes in the text's own alpha and the context's opacity, so both fade
        // together. It lies on the given layer and the text one above, so a call occupies two
        // layers.
        const FLinearColor ShadowColor(0.f, 0.f, 0.f, Shadow * Color.A * Ctx.Opacity);
        FSlateDrawElement::MakeText(
            *Ctx.Out, Ctx.BaseLayer + Layer,
            Ctx.Geometry->ToPaintGeometry(TopLeft + FVector2f(0.f, 1.5f * Ctx.Scale), Size), Text, Font,
            ESlateDrawEffect::None, ShadowColor);
    }
    FSlateDrawElement::MakeText(*Ctx.Out, Ctx.BaseLayer + Layer + 1,
                                Ctx.Geometry->ToPaintGeometry(TopLeft, Size), Text, Font,
                                ESlateDrawEffect::None, WithOpacity(Color, Ctx.Opacity));
    return Size;
}

// ---- Paint ----

int32 SVQDriveHud::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                           const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                           int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    // Gathered anew rather than reusing what Tick found, so the pointers painted from belong to
    // this paint.
    Frame = FVQDriveHudFrame();
    Frame.Settings = ReadHudSettings();
    if (!Source || !Source(Frame) || !Frame.World)
    {
        return LayerId;
    }
    const FVQHudSettings& Settings = Frame.Settings;
    const float H = AllottedGeometry.GetLocalSize().Y;
    // The layout is designed for a height of 1080: 2160 gives 2. The clamp takes hold below 648
    // and above 2700.
    const float S0 = FMath::Clamp(H / 1080.f, 0.6f, 2.5f);

    FVQHudPaintContext Ctx;
    Ctx.Out = &OutDrawElements;
    Ctx.Geometry = &AllottedGeometry;
    Ctx.BaseLayer = LayerId;
    Ctx.Scale = S0;
    // The frame-rate line is painted at full opacity and without the user's HUD scale, and before
    // the HudAlpha test, so it stays visible while the rest of the HUD is hidden.
    Ctx.Opacity = 1.f;
    float CursorY = 18.f * S0;

    if (Settings.bHasSettings && Settings.bShowFPS)
    {
        char Line[192];
        int32 Length = std::snprintf(Line, sizeof(Line), "%.0f FPS", FpsSmoothed);
        if (const UVQPhysicsSubsystem* Physics = FindHudPhysics(Frame.World))
        {
            Length += std::snprintf(Line + Length, sizeof(Line) - Length,
                                    "   \xC2\xB7   Physik %.0f Hz \xC2\xB7 %d Schritte \xC2\xB7 %.2f ms%s",
                                    FVQPhysicsSchedule::EffectiveRate(Physics->SubstepRate),
                                    Physics->StepsThisFrame, Physics->TotalMs,
                                    // The flag is of the last frame that stepped: a parked car
                                    // (0 steps) is not behind real time.
                                    Physics->bSlowerThanRealTime && Physics->StepsThisFrame > 0
                                        ? "  (langsamer als Echtzeit)"
                                        : "");
        }
        // snprintf returns the length the full text would need, which can exceed the buffer, or a
        // negative value on failure. Clamping to 0..191 keeps the view inside the characters
        // written.
        Length = FMath::Clamp(Length, 0, static_cast<int32>(sizeof(Line)) - 1);
        const FStringView Text(Line, Length);
        const FSlateFontInfo Font = FVQStyle::Font(10.5f * S0, 1);
        // A dark backing, so that the light text reads on the light sky too.
        const FVector2f Padding(8.f * S0, 4.f * S0);
        DrawBox(Ctx, FVector2f(22.f * S0, 18.f * S0) - Padding, MeasureText(Text, Font) + Padding * 2.f,
                4.f * S0, FLinearColor(0.02f, 0.03f, 0.04f, 0.5f), 1);
        DrawHudText(Ctx, Text, {22.f * S0, 18.f * S0}, Font, VQHudColours::White(0.62f), 0.f, 0.f, 2,
                    0.55f);
        // The next free height on the left side: 42 instead of 18 at scale 1 once this line is
        // shown. The units below start from it.
        CursorY = 18.f * S0 + 24.f * S0;
    }

    const float S = Settings.bHasSettings ? S0 * FMath::Clamp(Settings.HudScale, 0.5f, 2.f) : S0;
    Ctx.Scale = S;
    Ctx.Opacity = HudAlpha;
    const AVQVehicle* Vehicle = Frame.Vehicle;
    // The vehicle is tested again because HudAlpha may still be fading after it is gone. The text
    // above reaches LayerId + 3, so the returned layer has to lie above that.
    if (HudAlpha <= 0.01f || !Vehicle || !Vehicle->SoftBody)
    {
        return LayerId + 6;
    }

    if (Settings.bShowSpeedometer)
    {
        PaintRevCounter(Ctx, *Vehicle, Settings);
    }
    if (Settings.bShowDamage)
    {
        PaintDamagePanel(Ctx, *Vehicle, Settings.bShowSpeedometer);
    }
    if (Settings.bShowMinimap)
    {
        PaintMinimap(Ctx, Frame, Settings);
    }

    // The result tells the toast whether its usual place is taken, so the pill has to be painted
    // first.
    const bool bPill = PaintSlowMotionPill(Ctx, Frame.TimeScale);
    if (CameraToastTime > 0.f)
    {
        PaintCameraToast(Ctx, bPill);
    }
    if (Vehicle->DebugView > 0)
    {
        // Advances CursorY, so it must come before the help panel and the player list, which place
        // themselves below it.
        PaintDebugLine(Ctx, *Vehicle, CursorY);
    }
    if (Frame.bShowHelp)
    {
        PaintHelpPanel(Ctx, Settings, CursorY);
    }
    else
    {
        PaintHelpHint(Ctx);
    }
    if (Frame.Net && Frame.Net->bInSession)
    {
        PaintPlayerList(Ctx, *Frame.Net, CursorY);
        PaintChatLines(Ctx, *Frame.Net, Frame, Settings, S0);
    }
    return LayerId + 16;
}

// ---- Overlays ----

FString SVQDriveHud::FormatTimeScale(float TimeScale)
{
    // Rounds to hundredths, halves upward: 0.333 becomes 33.8, then 33, then 0.33. For 0.5 the
    // text "0.50" loses one zero and then gets its comma; for 1 the loop stops at "1.0", because
    // the zero left follows the point.
    const double Rounded = std::floor(static_cast<double>(TimeScale) * 100.0 + 0.5) * 0.01;
    char Buffer[64];
    std::snprintf(Buffer, sizeof(Buffer), "%.2f", Rounded);
    FString Text(Buffer);
    // At least one fractional digit, no trailing zeros.
    while (Text.size() > 1 && Text.back() == '0' && Text[Text.size() - 2] != '.')
    {
        Text.pop_back();
    }
    std::replace(Text.begin(), Text.end(), '.', ',');
    return Text;
}

bool SVQDriveHud::PaintSlowMotionPill(const FVQHudPaintContext& Ctx, float TimeScale) const
{
    // Written as a negation so that a value that is not a number shows no pill either.
    if (!(TimeScale < 0.99f))
    {
        return false;
    }
    const float S = Ctx.Scale;
    const float W = Ctx.Geometry->GetLocalSize().X;
    char Text[96];
    std::snprintf(Text, sizeof(Text), "ZEITLUPE  \xC3\x97%s", FormatTimeScale(TimeScale).c_str());
    const FSlateFontInfo Font = WithLetterSpacing(FVQStyle::CondensedFont(17.f * S, 1), 120);
    const FVector2f TextSize = MeasureText(Text, Font);
    const FVector2f PillSize(TextSize.X + 36.f * S, TextSize.Y + 14.f * S);
    const FVector2f TopLeft(W * 0.5f - PillSize.X * 0.5f, 40.f * S);
    DrawBox(Ctx, TopLeft, PillSize, PillSize.Y * 0.5f, FLinearColor(1.f, 0.42f, 0.08f, 0.9f), 1);
    DrawHudText(Ctx, Text, TopLeft + PillSize * 0.5f, Font, FLinearColor(0.06f, 0.04f, 0.02f, 1.f), 0.5f,
                0.5f, 3, 0.f);
    return true;
}

void SVQDriveHud::PaintCameraToast(FVQHudPaintContext& Ctx, bool bPillShown) const
{
    const float T = CameraToastTime;
    // The time counts down from the 1.8 s set in Tick, and the two numbers must agree. The first
    // factor fades in over 0.12 s, the second fades out over the last 0.35 s: with 1.74 s left the
    // opacity is 0.5, and with 0.175 s left it is 0.5 again.
    const float A = FMath::Clamp((1.8f - T) * 8.333334f, 0.f, 1.f) * FMath::Clamp(T * 2.857143f, 0.f, 1.f);
    const float SavedOpacity = Ctx.Opacity;
    // Replaces the opacity instead of multiplying it, so the toast follows its own fade and not
    // HudAlpha. The saved value is restored at the end, since later units use the same context.
    Ctx.Opacity = A;
    const float S = Ctx.Scale;
    const float W = Ctx.Geometry->GetLocalSize().X;
    const FSlateFontInfo LabelFont = WithLetterSpacing(FVQStyle::Font(9.5f * S, 2), 200);
    const FSlateFontInfo NameFont = FVQStyle::CondensedFont(19.f * S, 1);
    const FVector2f LabelSize = MeasureText("KAMERA", LabelFont);
    const FVector2f NameSize = MeasureText(CameraToastText, NameFont);
    // The 54 is made up of 26 before the label, 12 between label and name, and 16 after the name.
    const float Width = LabelSize.X + NameSize.X + 54.f * S;
    const float Left = W * 0.5f - Width * 0.5f;
    // The toast slides down 8 units as it appears and back up as it fades, and starts lower when
    // the pill occupies the top.
    const float Top = (bPillShown ? 92.f * S : 40.f * S) - (1.f - A) * 8.f * S;
    DrawBox(Ctx, {Left, Top}, {Width, 38.f * S}, 10.f * S, VQHudColours::Panel(0.78f), 1);
    DrawBox(Ctx, {Left + 14.f * S, Top + 11.f * S}, {3.f * S, 16.f * S}, 1.5f * S, VQHudColours::Accent, 2);
    DrawHudText(Ctx, "KAMERA", {Left + 26.f * S, Top + 19.f * S}, LabelFont, VQHudColours::White(0.5f), 0.f,
                0.5f, 3, 0.f);
    DrawHudText(Ctx, CameraToastText, {Left + 26.f * S + LabelSize.X + 12.f * S, Top + 19.f * S}, NameFont,
                FLinearColor::White, 0.f, 0.5f, 3, 0.f);
    Ctx.Opacity = SavedOpacity;
}

void SVQDriveHud::PaintDebugLine(const FVQHudPaintContext& Ctx, const AVQVehicle& Vehicle,
                                 float& CursorY) const
{
    const FVQSoftBody& Body = *Vehicle.SoftBody;
    const float S = Ctx.Scale;
    char Text[128];
    std::snprintf(Text, sizeof(Text), "Nodes %d   Beams %d   verformt %d   gebrochen %d", Body.NumNodes(),
                  Body.NumBeams(), Body.DeformedBeamCount, Body.BrokenBeamCount);
    DrawHudText(Ctx, Text, {22.f * S, CursorY}, FVQStyle::Font(11.f * S, 1),
                FLinearColor(0.45f, 0.8f, 1.f, 1.f), 0.f, 0.f, 2, 0.55f);
    // Passed back to OnPaint by reference, so whatever follows starts one line lower.
    CursorY += 24.f * S;
}

void SVQDriveHud::PaintHelpHint(const FVQHudPaintContext& Ctx) const
{
    const float S = Ctx.Scale;
    const FVector2f Size = Ctx.Geometry->GetLocalSize();
    const float Mid = Size.X * 0.5f;
    const float H = Size.Y;
    DrawBox(Ctx, {Mid - 48.f * S, H - 37.f * S}, {26.f * S, 21.f * S}, 5.f * S, VQHudColours::White(0.14f),
            1);
    // The anchor is the centre of the key cap: -48 + 13 = -35 across and -37 + 10.5 = -26.5 down.
    DrawHudText(Ctx, "F1", {Mid - 35.f * S, H - 26.5f * S}, FVQStyle::Font(9.5f * S, 2),
                VQHudColours::White(0.75f), 0.5f, 0.5f, 2, 0.f);
    DrawHudText(Ctx, "Hilfe", {Mid - 14.f * S, H - 26.5f * S}, FVQStyle::Font(10.5f * S, 1),
                VQHudColours::White(0.5f), 0.f, 0.5f, 2, 0.f);
}

namespace
{
// A help row's key: up to two actions (their bound keys joined with " / ") or a fixed text.
struct FHelpRow
{
    EVQAction ActionA;
    EVQAction ActionB;
    const char* FixedKey;
    const char* Description;
};

// Marks an unused action slot. A row without a first action must carry a fixed key, since
// HelpKeyText looks up ActionA without testing for this value.
constexpr EVQAction NoAction = EVQAction::Count;

// The rows appear in this order, and the panel's height follows their number. Some literals are
// split after a hex escape because the escape would otherwise swallow a following letter that is
// also a hex digit, such as the c after \xBC or the e after \x9F.
constexpr FHelpRow HelpRows[] = {
    {EVQAction::Throttle, EVQAction::Brake, nullptr,
     "Gas / Bremse (im Stand r\xC3\xBC"
     "ckw\xC3\xA4rts)"},
    {EVQAction::SteerLeft, EVQAction::SteerRight, nullptr, "Lenken"},
    {EVQAction::Handbrake, NoAction, nullptr, "Handbremse"},
    {EVQAction::ShiftDown, EVQAction::ShiftUp, nullptr, "Schalten (manuell)"},
    {EVQAction::Camera, NoAction, nullptr,
     "Innen- / Au\xC3\x9F"
     "enansicht"},
    {EVQAction::CameraNext, NoAction, nullptr,
     "Au\xC3\x9F"
     "enkamera wechseln"},
    {NoAction, NoAction, "Rechte Maus", "Umschauen / Kamera drehen"},
    {EVQAction::LookBack, NoAction, nullptr, "Nach hinten schauen"},
    {EVQAction::Reset, NoAction, nullptr, "Reparieren"},
    {EVQAction::Recover, NoAction, nullptr, "Aufrichten"},
    {EVQAction::SlowMotion, NoAction, nullptr, "Zeitlupe"},
    {EVQAction::Lights, NoAction, nullptr, "Licht"},
    {EVQAction::Horn, NoAction, nullptr, "Hupe"},
    {EVQAction::DebugView, NoAction, nullptr, "Node/Beam-Ansicht"},
    {NoAction, NoAction, "F2", "HUD aus / an"},
    {NoAction, NoAction, "Enter", "Chat (online)"},
    {EVQAction::Pause, NoAction, nullptr, "Men\xC3\xBC"},
};
constexpr int32 HelpRowCount = static_cast<int32>(std::size(HelpRows));

void HelpKeyText(const FHelpRow& Row, const UVQUserSettings* Settings, FString& Out)
{
    if (Row.FixedKey)
    {
        Out.assign(Row.FixedKey);
        return;
    }
    Out = SVQDriveHud::GetActionKeyLabel(Settings, Row.ActionA);
    if (Row.ActionB != NoAction)
    {
        Out.append(" / ");
        Out.append(SVQDriveHud::GetActionKeyLabel(Settings, Row.ActionB));
    }
}
} // namespace

FString SVQDriveHud::GetActionKeyLabel(const UVQUserSettings* Settings, EVQAction Action)
{
    return Settings ? Settings->GetActionKeyText(Action).ToString() : FString("-");
}

const std::vector<FString>& SVQDriveHud::GetHelpKeyLabels(const UVQUserSettings* Settings) const
{
    const auto SameBindings = [](const std::vector<FVQKeyBinding>& A, const std::vector<FVQKeyBinding>& B)
    {
        // With both end iterators given, lists of different length compare as unequal instead of
        // being read past their end.
        return std::equal(A.begin(), A.end(), B.begin(), B.end(),
                          [](const FVQKeyBinding& X, const FVQKeyBinding& Y) {
                              return X.Action == Y.Action && X.Primary == Y.Primary &&
                                     X.Secondary == Y.Secondary;
                          });
    };
    static const std::vector<FVQKeyBinding> NoBindings;
    const std::vector<FVQKeyBinding>& Bindings = Settings ? Settings->KeyBindings : NoBindings;
    // The size test covers the first call, when nothing has been built. The bindings are compared
    // by value with a stored copy, because they can change while the settings object keeps its
    // address.
    if (HelpKeyLabels.size() != size_t(HelpRowCount) || Settings != HelpKeyLabelsSettings ||
        !SameBindings(Bindings, HelpKeyLabelsBindings))
    {
        HelpKeyLabels.resize(HelpRowCount);
        for (int32 I = 0; I < HelpRowCount; ++I)
        {
            HelpKeyText(HelpRows[I], Settings, HelpKeyLabels[I]);
        }
        HelpKeyLabelsSettings = Settings;
        HelpKeyLabelsBindings = Bindings;
    }
    return HelpKeyLabels;
}

void SVQDriveHud::PaintHelpPanel(const FVQHudPaintContext& Ctx, const FVQHudSettings& Settings,
                                 float CursorY) const
{
    const float S = Ctx.Scale;
    const float H = Ctx.Geometry->GetLocalSize().Y;
    const FSlateFontInfo KeyFont = FVQStyle::Font(10.5f * S, 2);
    const FSlateFontInfo DescFont = FVQStyle::Font(11.5f * S, 0);

    const std::vector<FString>& Keys = GetHelpKeyLabels(Settings.Object);
    std::array<float, HelpRowCount> KeyWidths;
    // The key column is as wide as the widest key plus padding, but at least 90, so all
    // descriptions begin at the same x. The widths are kept for the caps drawn further down.
    float K = 90.f * S;
    for (int32 I = 0; I < HelpRowCount; ++I)
    {
        KeyWidths[I] = MeasureText(Keys[I], KeyFont).X;
        K = FMath::Max(K, KeyWidths[I] + 16.f * S);
    }
    const float Width = 270.f * S + K;
    const float Height = (static_cast<float>(HelpRowCount) * 29.f + 70.f) * S;
    const float Left = 28.f * S;
    // Sits 60 above the vertical centre, but never higher than just below the lines already
    // painted. With 17 rows at scale 1 the height is 563, which puts the top at 198.5 in a view
    // 1080 high.
    const float Top = FMath::Max(H * 0.5f - Height * 0.5f - 60.f * S, CursorY + 10.f * S);

    DrawBox(Ctx, {Left, Top + 4.f * S}, {Width, Height}, 14.f * S, FLinearColor(0.f, 0.f, 0.f, 0.25f), 0);
    DrawBox(Ctx, {Left, Top}, {Width, Height}, 14.f * S, VQHudColours::Panel(0.88f), 0);
    DrawBox(Ctx, {Left + 22.f * S, Top + 22.f * S}, {4.f * S, 18.f * S}, 2.f * S, VQHudColours::Accent, 1);
    DrawHudText(Ctx, "STEUERUNG", {Left + 36.f * S, Top + 19.f * S},
                WithLetterSpacing(FVQStyle::CondensedFont(19.f * S, 2), 120), FLinearColor::White, 0.f, 0.f,
                2, 0.f);
    DrawHudText(Ctx, "F1 schlie\xC3\x9Ft", {Left + Width - 22.f * S, Top + 23.f * S},
                FVQStyle::Font(10.f * S, 1), VQHudColours::White(0.4f), 1.f, 0.f, 2, 0.f);
    for (int32 I = 0; I < HelpRowCount; ++I)
    {
        const FVector2f Origin(Left + 22.f * S, Top + 60.f * S + static_cast<float>(I) * 29.f * S);
        const float CapWidth = KeyWidths[I] + 16.f * S;
        DrawBox(Ctx, Origin, {CapWidth, 22.f * S}, 5.f * S, VQHudColours::White(0.12f), 1);
        DrawHudText(Ctx, Keys[I], {Origin.X + CapWidth * 0.5f, Origin.Y + 11.f * S}, KeyFont,
                    FLinearColor::White, 0.5f, 0.5f, 2, 0.f);
        DrawHudText(Ctx, HelpRows[I].Description, {Origin.X + K + 14.f * S, Origin.Y + 11.f * S}, DescFont,
                    VQHudColours::White(0.8f), 0.f, 0.5f, 2, 0.f);
    }
}

void SVQDriveHud::PaintPlayerList(const FVQHudPaintContext& Ctx, const FVQHudNet& Net, float CursorY) const
{
    const float S = Ctx.Scale;
    const int32 N = static_cast<int32>(Net.Players.size());
    const float Top = CursorY + 6.f * S;
    DrawBox(Ctx, {22.f * S, Top}, {300.f * S, (static_cast<float>(N) * 22.f + 54.f) * S}, 12.f * S,
            VQHudColours::Panel(0.7f), 0);
    DrawHudText(Ctx, FStringUtil::LeftUtf8(Net.ServerName, FVQHudNet::MaxServerNameBytes),
                {36.f * S, Top + 10.f * S}, FVQStyle::CondensedFont(15.f * S, 2), FLinearColor::White, 0.f,
                0.f, 2, 0.f);
    char Summary[64];
    std::snprintf(Summary, sizeof(Summary), "%d Spieler \xC2\xB7 %d ms", N, Net.PingMs);
    // Right-aligned at 308, which leaves 14 to the panel's right edge at 322.
    DrawHudText(Ctx, Summary, {308.f * S, Top + 13.f * S}, FVQStyle::Font(10.f * S, 1),
                VQHudColours::White(0.55f), 1.f, 0.f, 2, 0.f);
    const FSlateFontInfo NameFont = FVQStyle::Font(11.f * S, 1);
    for (int32 K = 0; K < N; ++K)
    {
        const FVQHudPlayer& Player = Net.Players[K];
        const float RowY = Top + 44.f * S + static_cast<float>(K) * 22.f * S;
        DrawDisc(Ctx, {42.f * S, RowY + 8.f * S}, 4.5f * S, Player.Color, 1);
        char Name[160];
        // The name is passed with its length, so it needs no terminator. The returned length is
        // clamped as for the frame-rate line, since a long name may need more than the 159
        // characters that fit.
        const int32 Length =
            std::snprintf(Name, sizeof(Name), "%.*s%s", static_cast<int>(Player.Name.size()),
                          Player.Name.data(), Player.Id == Net.LocalPlayerId ? "  (du)" : "");
        DrawHudText(Ctx, FStringView(Name, FMath::Clamp(Length, 0, static_cast<int32>(sizeof(Name)) - 1)),
                    {54.f * S, RowY}, NameFont, VQHudColours::White(0.88f), 0.f, 0.f, 2, 0.f);
    }
}

void SVQDriveHud::PaintChatLines(FVQHudPaintContext& Ctx, const FVQHudNet& Net,
                                 const FVQDriveHudFrame& InFrame, const FVQHudSettings& Settings,
                                 float BaseScale) const
{
    // Lines stay fully visible for 12 s after the latest arrival, are at half opacity at 13 s and
    // gone at 14 s. An open chat keeps them up regardless of age.
    const float A = InFrame.bChatOpen ? 1.f : FMath::Clamp((14.f - ChatAge) * 0.5f, 0.f, 1.f);
    const int32 Count = static_cast<int32>(Net.ChatLines.size());
    if (Count == 0 || A <= 0.01f)
    {
        return;
    }
    const float S = Ctx.Scale;
    const float H = Ctx.Geometry->GetLocalSize().Y;
    // Only the newest seven are shown: with ten lines the first is index 3.
    const int32 First = FMath::Max(0, Count - 7);
    const int32 Shown = Count - First;
    const FSlateFontInfo Font = FVQStyle::Font(12.f * S, 1);
    float Widest = 0.f;
    for (int32 I = First; I < Count; ++I)
    {
        // Measured with the same byte limit as when drawn, so the panel fits what is shown.
        Widest = FMath::Max(
            Widest,
            MeasureText(FStringUtil::LeftUtf8(Net.ChatLines[I], FVQHudNet::MaxChatLineBytes), Font).X);
    }
    const float Width = FMath::Min(Widest + 28.f * S, 560.f * S);
    const float Height = (static_cast<float>(Shown) * 22.f + 18.f) * S;
    float Bottom = Settings.bShowMinimap ? H - 320.f * S : H - 140.f * S;
    if (InFrame.bChatOpen)
    {
        // While the chat is open the lines move up if needed: at scale 1 with the minimap shown,
        // from 320 to 368 above the bottom. This distance uses the scale without the user's HUD
        // factor, so it stays put when that is changed.
        Bottom = FMath::Min(Bottom, H - 368.f * BaseScale);
    }
    const float Top = Bottom - Height;
    const float SavedOpacity = Ctx.Opacity;
    // Combines the chat's own fade with that of the whole HUD, and is undone after the last line
    // because the context belongs to the caller.
    Ctx.Opacity = HudAlpha * A;
    DrawBox(Ctx, {26.f * S, Top}, {Width, Height}, 10.f * S, VQHudColours::Panel(0.55f), 0);
    for (int32 J = 0; J < Shown; ++J)
    {
        DrawHudText(Ctx, FStringUtil::LeftUtf8(Net.ChatLines[First + J], FVQHudNet::MaxChatLineBytes),
                    {40.f * S, Top + 9.f * S + static_cast<float>(J) * 22.f * S}, Font,
                    VQHudColours::White(0.94f), 0.f, 0.f, 2, 0.5f);
    }
    Ctx.Opacity = SavedOpacity;
}
