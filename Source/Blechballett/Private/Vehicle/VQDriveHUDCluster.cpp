// The instrument cluster at the bottom right: the rev counter with speed and gear, and the damage
// panel with the car seen from above, the damage figure and the indicator pills.

#include "Physics/VQSoftBody.h"
#include "UI/VQStyle.h"
#include "VQVehicle.h"
#include "Vehicle/VQDriveHUD.h"

#include <cmath>
#include <cstdio>

namespace
{
// Angles grow clockwise because screen y points down. 3/4 pi is 135 degrees, the lower left of the
// dial, and the sweep of 270 degrees runs over the top to the lower right, leaving the gap at the
// bottom for the gear box.
constexpr float DialStart = 3.f * UE_PI / 4.f;
constexpr float DialSweep = 3.f * UE_PI / 2.f;
const FLinearColor Red(0.93f, 0.16f, 0.1f, 1.f);
const FLinearColor Orange(1.f, 0.42f, 0.08f, 1.f);

FLinearColor Mix(const FLinearColor& A, const FLinearColor& B, float T)
{
    return A + (B - A) * T;
}

FVector2f Direction(float Angle)
{
    return {std::cos(Angle), std::sin(Angle)};
}
} // namespace

// Rounds the limiter up to a full thousand with at least 300 rpm of headroom, so the limiter never
// sits at the very end of the scale. A limiter of 6500 gives ceil(6.8), a dial to 7000, while 6800
// gives ceil(7.1), a dial to 8000.
float SVQDriveHud::DialMaxRpm(float LimiterRpm)
{
    const float Rmax = std::ceil(LimiterRpm / 1000.f + 0.3f) * 1000.f;
    // A limiter of 0 or less (or not a number) would give a dial of nothing and divide by zero; one
    // beyond the last tick would draw ticks without end.
    if (!(Rmax >= 1000.f))
    {
        return 1000.f;
    }
    return FMath::Min(Rmax, 500.f * static_cast<float>(MaxDialTicks));
}

// Colour for one body zone, with D as a fraction from 0 to 1. Below 0.03 it is a faint white. The
// two ramps meet at 0.5, where both give (1, 0.66, 0.18, 1), so change their constants together.
// At 1 the result is the alarm red (0.93, 0.16, 0.1); D is not clamped here.
FLinearColor SVQDriveHud::GetDamageColor(float D)
{
    if (D < 0.03f)
    {
        return {1.f, 1.f, 1.f, 0.2f};
    }
    if (D < 0.5f)
    {
        return {1.f, 0.86f - 0.4f * D, 0.5f - 0.64f * D, 0.8f + 0.4f * D};
    }
    const float T = 2.f * (D - 0.5f);
    return {1.f - 0.07f * T, 0.66f - 0.5f * T, 0.18f - 0.08f * T, 1.f};
}

// The same idea for the damage bar, but P is a percentage. It runs from green at 0 to amber at 30,
// where both branches give (1, 0.66, 0.18), and on to red, which is reached at 80 because (80 -
// 30) * 0.02 is 1.
FLinearColor SVQDriveHud::GetDamageBarColor(float P)
{
    if (P < 30.f)
    {
        return {0.35f + 0.02166667f * P, 0.9f - 0.008f * P, 0.45f - 0.009f * P, 1.f};
    }
    const float T = FMath::Clamp((P - 30.f) * 0.02f, 0.f, 1.f);
    return {1.f - 0.07f * T, 0.66f - 0.5f * T, 0.18f - 0.08f * T, 1.f};
}

// Draws from the smoothed values held in the HUD (RpmSmoothed, SpeedSmoothed, GearFlash,
// GearText), not from the raw engine state. SoftBody and its Def are dereferenced without a test,
// so the caller must pass a vehicle that has both.
void SVQDriveHud::PaintRevCounter(const FVQHudPaintContext& Ctx, const AVQVehicle& Vehicle,
                                  const FVQHudSettings& Settings) const
{
    const FVQSoftBody& Body = *Vehicle.SoftBody;
    const FVQEngineDef& Engine = Body.Def->drivetrain.engine;
    const float S = Ctx.Scale;
    const FVector2f Size = Ctx.Geometry->GetLocalSize();
    const FVector2f C(Size.X - 186.f * S, Size.Y - 178.f * S);
    const float Rmax = DialMaxRpm(Engine.limiterRpm);
    // A redline of 0 (or less) would make every engine speed "above the redline" and divide by zero
    // in the arc colours; such a car's dial shows no red zone instead.
    const float Redline = Engine.redlineRpm > 0.f ? Engine.redlineRpm : Rmax;
    const float U = Settings.bUseMph ? 0.621371f : 1.f;
    // Engine speed to dial angle. The clamp holds values outside the scale at its ends, so a
    // redline above Rmax just gives a red zone of no length.
    const auto Phi = [Rmax](float V) { return DialStart + FMath::Clamp(V / Rmax, 0.f, 1.f) * DialSweep; };

    const bool bNearRedline = RpmSmoothed > 0.965f * Redline;
    // Blink is 0 away from the redline and otherwise switches between 1 and 0.35, nine times per
    // unit of HudTime. Both the glow of the disc and the arc colour below use it, so they flash in
    // step.
    const float Blink = bNearRedline ? (std::fmod(HudTime * 9.f, 1.f) >= 0.5f ? 0.35f : 1.f) : 0.f;

    DrawDisc(Ctx, {C.X, C.Y + 4.f * S}, 148.f * S, FLinearColor(0.f, 0.f, 0.f, 0.28f), 0);
    DrawDisc(Ctx, C, 142.f * S, VQHudColours::Panel(0.7f), 0);
    DrawDisc(Ctx, C, 92.f * S, VQHudColours::White(0.025f), 1);
    if (bNearRedline)
    {
        DrawDisc(Ctx, C, 142.f * S, FLinearColor(0.93f, 0.16f, 0.1f, 0.1f * Blink), 1);
    }

    const float ArcRadius = 120.f * S;
    const float ArcThickness = 7.f * S;
    DrawArc(Ctx, C, ArcRadius, DialStart, DialStart + DialSweep, VQHudColours::White(0.09f), ArcThickness, 1);
    DrawArc(Ctx, C, ArcRadius, Phi(Redline), DialStart + DialSweep, FLinearColor(0.93f, 0.16f, 0.1f, 0.45f),
            ArcThickness, 2);

    const float Sweep = FMath::Clamp(RpmSmoothed / Rmax, 0.f, 1.f) * DialSweep;
    // One piece per two degrees, since 90 / pi is half of the radian to degree factor; a full
    // sweep of 270 degrees takes 135 pieces. The minimum of 1 keeps the divisions by Segments
    // valid when the engine stands still.
    const int32 Segments = FMath::Max(1, static_cast<int32>(std::ceil(Sweep * 90.f / UE_PI)));
    const float RpmOverRedline = RpmSmoothed / Redline;
    for (int32 I = 0; I < Segments; ++I)
    {
        // Q is the engine speed at the middle of this piece as a fraction of the redline. With 60
        // pieces at half the redline, the last one has 59.5 / 60 * 0.5, about 0.496, and stays
        // white. The colour thus belongs to a place on the dial and does not slide as the arc
        // grows.
        const float Q = (static_cast<float>(I) + 0.5f) / static_cast<float>(Segments) * RpmOverRedline;
        FLinearColor Color;
        if (Q < 0.72f)
        {
            Color = FLinearColor(0.96f, 0.97f, 1.f, 0.92f);
        }
        else if (Q < 1.f)
        {
            // The factor is 1 / 0.22, so the change from white to orange is complete at Q = 0.94
            // and the colour holds there until the redline.
            const float T = FMath::Clamp((Q - 0.72f) * 4.5454545f, 0.f, 1.f);
            Color = FLinearColor(0.96f + 0.04f * T, 0.97f - 0.55f * T, 1.f - 0.92f * T, 0.92f + 0.08f * T);
        }
        else
        {
            Color = Red;
        }
        if (bNearRedline)
        {
            // Near the redline the whole arc flashes, not just its end: fully red at Blink 1, and
            // 35 percent of the way to red at 0.35.
            Color = Mix(Color, Red, Blink);
        }
        const float A0 = DialStart + static_cast<float>(I) / static_cast<float>(Segments) * Sweep;
        // The extra 0.01 radians lets a piece overlap the next one, which hides the seams between
        // them.
        const float A1 = DialStart + 0.01f + static_cast<float>(I + 1) / static_cast<float>(Segments) * Sweep;
        DrawArc(Ctx, C, ArcRadius, A0, A1, Color, ArcThickness, 3);
    }
    DrawDisc(Ctx, C + Direction(DialStart + Sweep) * ArcRadius, 5.f * S, VQHudColours::White(0.95f), 4);

    const FSlateFontInfo LabelFont = FVQStyle::CondensedFont(13.f * S, 1);
    // A tick per 500 rpm, with the loop including both ends: a dial to 7000 has 14 steps and 15
    // ticks. DialMaxRpm caps Rmax, which bounds this count.
    const int32 Ticks = static_cast<int32>(Rmax / 500.f);
    for (int32 K = 0; K <= Ticks; ++K)
    {
        const float V = static_cast<float>(K) * 500.f;
        const FVector2f D = Direction(Phi(V));
        const bool bMajor = K % 2 == 0;
        const bool bRed = V >= Redline;
        const float L = bMajor ? 27.f : 21.f;
        const FLinearColor TickColor = bRed ? FLinearColor(0.93f, 0.16f, 0.1f, 0.9f)
                                            : FLinearColor(1.f, 1.f, 1.f, bMajor ? 0.75f : 0.35f);
        // Ticks start at radius 110 and point inwards, to 99 for the full thousands and 105 for
        // the halves. The numbers sit further in, at 84.
        DrawLine(Ctx, C + D * (110.f * S), C + D * ((126.f - L) * S), TickColor, bMajor ? 2.2f * S : 1.4f * S,
                 2);
        if (bMajor)
        {
            char Label[16];
            std::snprintf(Label, sizeof(Label), "%d", K / 2);
            DrawHudText(Ctx, Label, C + D * (84.f * S), LabelFont, bRed ? Red : VQHudColours::White(0.72f),
                        0.5f, 0.5f, 2, 0.f);
        }
    }

    char Speed[32];
    std::snprintf(Speed, sizeof(Speed), "%.0f", U * SpeedSmoothed);
    DrawHudText(Ctx, Speed, {C.X, C.Y - 8.f * S}, FVQStyle::CondensedFont(60.f * S, 2),
                VQHudColours::White(0.98f), 0.5f, 0.5f, 4, 0.4f);
    DrawHudText(Ctx, Settings.bUseMph ? "MPH" : "KM/H", {C.X, C.Y + 30.f * S},
                WithLetterSpacing(FVQStyle::Font(10.f * S, 2), 220), VQHudColours::White(0.5f), 0.5f, 0.5f, 4,
                0.f);
    DrawHudText(Ctx, "x1000 U/MIN", {C.X, C.Y + 32.f * S + 0.6f * 126.f * S},
                WithLetterSpacing(FVQStyle::Font(7.5f * S, 1), 160), VQHudColours::White(0.32f), 0.5f, 0.5f,
                4, 0.f);

    // Centre of the gear box, 75.6 units below the dial's centre and so in the open part of the
    // arc.
    const FVector2f G(C.X, C.Y + 0.6f * 126.f * S);
    // The orange box is 1.5 units larger on each side than the dark one drawn over it, so what
    // remains visible is a border. GearFlash raises its alpha from 0.35 to 0.95.
    DrawBox(Ctx, {G.X - 24.5f * S, G.Y - 21.5f * S}, {49.f * S, 43.f * S}, 9.f * S,
            FLinearColor(1.f, 0.42f, 0.08f, 0.35f + 0.6f * GearFlash), 3);
    DrawBox(Ctx, {G.X - 23.f * S, G.Y - 20.f * S}, {46.f * S, 40.f * S}, 8.f * S,
            FLinearColor(0.03f, 0.035f, 0.045f, 0.95f), 4);
    // White at rest and orange (1, 0.42, 0.08) at a GearFlash of 1. Reverse and neutral replace
    // this colour, so for them just the border flashes.
    FLinearColor GearColor(1.f, 1.f - 0.58f * GearFlash, 1.f - 0.92f * GearFlash, 1.f);
    if (GearText == "R")
    {
        GearColor = Red;
    }
    else if (GearText == "N")
    {
        GearColor = VQHudColours::White(0.55f);
    }
    DrawHudText(Ctx, GearText, {G.X, G.Y + S}, FVQStyle::CondensedFont(30.f * S, 2), GearColor, 0.5f, 0.5f, 5,
                0.f);
    DrawHudText(Ctx, Body.Input.bAutomatic ? "AUTO" : "MAN", {G.X + 33.f * S, G.Y},
                WithLetterSpacing(FVQStyle::Font(8.5f * S, 2), 120), VQHudColours::White(0.45f), 0.f, 0.5f, 4,
                0.f);
}

// Lays everything out from the panel's top left corner, Left and Top, in units multiplied by the
// HUD scale. Like the rev counter it needs a vehicle with a soft body.
void SVQDriveHud::PaintDamagePanel(const FVQHudPaintContext& Ctx, const AVQVehicle& Vehicle,
                                   bool bRevCounterShown) const
{
    const FVQSoftBody& Body = *Vehicle.SoftBody;
    const float S = Ctx.Scale;
    const FVector2f Size = Ctx.Geometry->GetLocalSize();
    const float W = Size.X;
    const float H = Size.Y;
    const FVector2f PanelSize(312.f * S, 108.f * S);
    const float Top = H - 160.f * S;
    // With the rev counter shown, the panel's right edge is at W - 342, 8 units left of the dial's
    // shadow, which begins at W - 186 - 148 = W - 334. Without it the panel moves into the corner,
    // 44 units from the edge. Moving or resizing the dial means changing this too.
    const float Left = bRevCounterShown ? W - 654.f * S : W - 356.f * S;

    DrawBox(Ctx, {Left, Top + 3.f * S}, PanelSize, 14.f * S, FLinearColor(0.f, 0.f, 0.f, 0.2f), 0);
    DrawBox(Ctx, {Left, Top}, PanelSize, 14.f * S, VQHudColours::Panel(0.66f), 0);

    const FVector2f B(Left + 26.f * S, Top + 13.f * S);
    // Order is upper left, upper right, lower left, lower right, and WheelAlarm is read with the
    // same index. The body is drawn over the wheels, so 4.5 of their 7 units stick out on either
    // side.
    const FVector2f WheelOffsets[4] = {{-4.5f, 12.f}, {39.5f, 12.f}, {-4.5f, 54.f}, {39.5f, 54.f}};
    for (int32 Slot = 0; Slot < 4; ++Slot)
    {
        const FLinearColor Color =
            WheelAlarm[Slot] ? FLinearColor(0.93f, 0.16f, 0.1f, 0.55f + 0.2f * std::sin(HudTime * 6.f))
                             : FLinearColor(0.75f, 0.77f, 0.8f, 0.85f);
        DrawBox(Ctx, B + WheelOffsets[Slot] * S, {7.f * S, 16.f * S}, 2.5f * S, Color, 1);
    }
    DrawBox(Ctx, B, {42.f * S, 82.f * S}, 13.f * S, FLinearColor(0.13f, 0.14f, 0.16f, 1.f), 2);
    struct FZoneBox
    {
        FVector2f Offset;
        FVector2f Size;
        float Radius;
    };
    // Upper end, lower end, left side, right side. The index is also the one into ZoneDamage, so
    // the order must match on both sides.
    const FZoneBox ZoneBoxes[4] = {
        {{2.f, 2.f}, {38.f, 22.f}, 11.f},
        {{2.f, 58.f}, {38.f, 22.f}, 11.f},
        {{2.f, 26.f}, {6.f, 30.f}, 3.f},
        {{34.f, 26.f}, {6.f, 30.f}, 3.f},
    };
    for (int32 Zone = 0; Zone < 4; ++Zone)
    {
        DrawBox(Ctx, B + ZoneBoxes[Zone].Offset * S, ZoneBoxes[Zone].Size * S, ZoneBoxes[Zone].Radius * S,
                GetDamageColor(ZoneDamage[Zone]), 3);
    }
    DrawBox(Ctx, {B.X + 11.f * S, B.Y + 28.f * S}, {20.f * S, 26.f * S}, 5.f * S,
            FLinearColor(0.05f, 0.06f, 0.075f, 1.f), 4);
    if (DamageFlash > 0.01f)
    {
        // This lies below the opaque body box and is 3 units larger all round, so the flash shows
        // as a red halo around the car without hiding the zone colours.
        DrawBox(Ctx, {B.X - 3.f * S, B.Y - 3.f * S}, {48.f * S, 88.f * S}, 15.f * S,
                FLinearColor(0.93f, 0.16f, 0.1f, 0.25f * DamageFlash), 1);
    }

    const float P = FMath::Clamp(Vehicle.GetDamagePercent(), 0.f, 100.f);
    DrawHudText(Ctx, "SCHADEN", {Left + 92.f * S, Top + 16.f * S},
                WithLetterSpacing(FVQStyle::Font(9.f * S, 2), 200), VQHudColours::White(0.5f), 0.f, 0.f, 2,
                0.f);
    char Value[32];
    std::snprintf(Value, sizeof(Value), "%.0f %%", P);
    const float F = DamageFlash;
    DrawHudText(Ctx, Value, {Left + 294.f * S, Top + 9.f * S}, FVQStyle::CondensedFont(20.f * S, 2),
                FLinearColor(1.f - 0.07f * F, 1.f - 0.84f * F, 1.f - 0.9f * F, 0.92f + 0.08f * F), 1.f, 0.f,
                2, 0.f);
    const FVector2f Track(Left + 92.f * S, Top + 42.f * S);
    DrawBox(Ctx, Track, {202.f * S, 6.f * S}, 3.f * S, VQHudColours::White(0.09f), 1);
    // The figure above is rounded to whole percent, so the bar appears just when the text leaves
    // "0 %".
    if (P > 0.5f)
    {
        // The width never falls below the bar's height of 6, which leaves room for the rounded
        // ends. At 1 percent the true width would be 2.02 units and 6 are drawn; at 50 percent it
        // is 101.
        DrawBox(Ctx, Track, {FMath::Max(P * 0.01f * 202.f * S, 6.f * S), 6.f * S}, 3.f * S,
                GetDamageBarColor(P), 2);
    }

    bool bAbsActive = false;
    for (const FVQWheelState& Wheel : Body.Wheels)
    {
        bAbsActive = bAbsActive || Wheel.bAbsActive;
    }
    const bool bHandbrake = Body.Input.Handbrake > 0.1f;
    struct FPill
    {
        const char* Label;
        bool bEnabled;
        bool bActive;
    };
    // Active wins over enabled in the loop below. The handbrake pill passes the same flag twice,
    // so it is either lit or dim, and the light pill never gets the amber look.
    const FPill Pills[4] = {
        {"ABS", Body.Input.bABS, bAbsActive},
        {"TCS", Body.Input.bTCS, Body.TcsFactor < 0.97f},
        {"P", bHandbrake, bHandbrake},
        {"LICHT", Vehicle.bLightsOn, false},
    };
    const FSlateFontInfo PillFont = WithLetterSpacing(FVQStyle::Font(9.f * S, 2), 120);
    float X = Left + 92.f * S;
    const float Y = Top + 64.f * S;
    for (const FPill& Pill : Pills)
    {
        // The width follows the measured label plus 9 units on either side, and X moves on by that
        // width and a gap of 6, so a longer label pushes the later pills to the right.
        const float Width = MeasureText(Pill.Label, PillFont).X + 18.f * S;
        FLinearColor LabelColor;
        if (Pill.bActive)
        {
            DrawBox(Ctx, {X, Y}, {Width, 24.f * S}, 6.f * S, FLinearColor(1.f, 0.66f, 0.18f, 1.f), 1);
            LabelColor = FLinearColor(0.05f, 0.04f, 0.02f, 1.f);
        }
        else if (Pill.bEnabled)
        {
            DrawBox(Ctx, {X, Y}, {Width, 24.f * S}, 6.f * S, VQHudColours::White(0.3f), 1);
            DrawBox(Ctx, {X + 1.2f * S, Y + 1.2f * S}, {Width - 2.4f * S, 21.6f * S}, 5.f * S,
                    FLinearColor(0.03f, 0.035f, 0.045f, 0.92f), 2);
            LabelColor = VQHudColours::White(0.85f);
        }
        else
        {
            DrawBox(Ctx, {X, Y}, {Width, 24.f * S}, 6.f * S, VQHudColours::White(0.05f), 1);
            LabelColor = VQHudColours::White(0.25f);
        }
        DrawHudText(Ctx, Pill.Label, {X + Width * 0.5f, Y + 12.f * S}, PillFont, LabelColor, 0.5f, 0.5f, 3,
                    0.f);
        X += Width + 6.f * S;
    }
}
