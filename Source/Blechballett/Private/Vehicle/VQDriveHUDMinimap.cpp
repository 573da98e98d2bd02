// The drive HUD's minimap: a round map turning with the car (heading up) with water or ground, land,
// parks, footprints and roads by class, other cars as dots, the view wedge, the player's arrow, the
// north marker and the speed-limit sign beside it. Everything is clipped to the map's circle here,
// so nothing is drawn outside the rim.

#include "Vehicle/VQDriveHUD.h"

#include "Engine/World.h"
#include "UI/VQStyle.h"
#include "VQRoadNetwork.h"
#include "VQVehicle.h"

#include <cmath>
#include <cstdio>

namespace
{
constexpr float TwoPi = 6.28318530717958647692f;

FLinearColor RoadClassColor(EVQRoadClass Class)
{
    switch (Class)
    {
    case EVQRoadClass::Highway:
        return {0.96f, 0.66f, 0.24f, 1.f};
    case EVQRoadClass::Main:
        return {0.7f, 0.71f, 0.74f, 1.f};
    case EVQRoadClass::Country:
        return {0.62f, 0.58f, 0.48f, 1.f};
    case EVQRoadClass::Ramp:
        return {0.86f, 0.6f, 0.26f, 1.f};
    case EVQRoadClass::Track:
        return {0.42f, 0.38f, 0.32f, 1.f};
    default:
        return {0.47f, 0.48f, 0.52f, 1.f};
    }
}

// The corners go around the box, not across it; the winding test, the clipping and the fill in
// DrawMapArea all treat neighbours in the array as edges.
void BoxCorners(const FBox2D& Box, FVector2D Out[4])
{
    Out[0] = {Box.Min.X, Box.Min.Y};
    Out[1] = {Box.Max.X, Box.Min.Y};
    Out[2] = {Box.Max.X, Box.Max.Y};
    Out[3] = {Box.Min.X, Box.Max.Y};
}
} // namespace

// Cuts the subject with one edge of the clip polygon after another (Sutherland-Hodgman). The clip
// polygon must be convex and ordered by rising angle, as PaintMinimap builds it, because inside
// means a cross product of 0 or more. The subject's own winding does not matter. A convex subject
// gains at most one corner per edge, so a quad cut by 48 edges ends with 52 at most.
FVQMapPolygon SVQDriveHud::ClipPolygonToConvex(std::span<const FVector2f> Subject,
                                               std::span<const FVector2f> Clip)
{
    FVQMapPolygon Current;
    for (const FVector2f& Point : Subject)
    {
        Current.Add(Point);
    }
    const int32 ClipCount = int32(Clip.size());
    // Fewer than three points left means nothing remains to fill, so the loop stops early. The
    // caller has to test Count, since the result can be empty or a leftover of one or two points.
    for (int32 I = 0; I < ClipCount && Current.Count >= 3; ++I)
    {
        const FVector2f C0 = Clip[I];
        const FVector2f Edge = Clip[(I + 1) % ClipCount] - C0;
        FVQMapPolygon Next;
        for (int32 J = 0; J < Current.Count; ++J)
        {
            const FVector2f P0 = Current.Points[J];
            const FVector2f P1 = Current.Points[(J + 1) % Current.Count];
            const float W0 = FVector2f::CrossProduct(Edge, P0 - C0);
            const float W1 = FVector2f::CrossProduct(Edge, P1 - C0);
            const bool bIn0 = W0 >= 0.f;
            const bool bIn1 = W1 >= 0.f;
            if (bIn0)
            {
                Next.Add(P0);
            }
            if (bIn0 != bIn1)
            {
                // The signs differ here, so W0 - W1 cannot be 0. With W0 = 3 and W1 = -1 the cut
                // lies at 0.75 of the way from P0 to P1. Adding it after P0 keeps the points in
                // order around the outline.
                Next.Add(P0 + (P1 - P0) * (W0 / (W0 - W1)));
            }
        }
        Current = Next;
    }
    return Current;
}

// Solves |A + t * D| = Radius for a circle around the origin and keeps the part of t between 0 and
// 1. From (-20, 0) to (0, 0) with radius 10 the roots are 0.5 and 1.5, so A moves to (-10, 0) and
// B stays. When it returns false, A and B are unchanged.
bool SVQDriveHud::ClipSegmentToCircle(FVector2f& A, FVector2f& B, float Radius)
{
    const FVector2f D = B - A;
    const float Qa = D.SizeSquared();
    const float Qc = A.SizeSquared() - Radius * Radius;
    // A segment of almost no length would divide by zero below, so it is treated as a point: kept
    // inside the circle, dropped outside.
    if (Qa < 1e-6f)
    {
        return Qc <= 0.f;
    }
    const float Qb = 2.f * FVector2f::DotProduct(A, D);
    const float Disc = Qb * Qb - 4.f * Qa * Qc;
    if (Disc <= 0.f)
    {
        return false;
    }
    const float Root = std::sqrt(Disc);
    const float T0 = std::max((-Qb - Root) / (2.f * Qa), 0.f);
    const float T1 = std::min((Root - Qb) / (2.f * Qa), 1.f);
    // The endless line meets the circle, but not within the segment.
    if (T0 >= T1)
    {
        return false;
    }
    // A is overwritten first, and B must still be computed from the old start.
    const FVector2f Start = A;
    A = Start + D * T0;
    B = Start + D * T1;
    return true;
}

// Takes four world corners in order around a convex shape. Up to the clipping the points are
// relative to the car, with the map's centre at the origin, because the clip polygon is built
// around the origin too.
void SVQDriveHud::DrawMapArea(const FVQHudPaintContext& Ctx, const FVQMinimapView& View,
                              const FVector2D Corners[4], const FLinearColor& Color) const
{
    FVector2f P[4];
    for (int32 I = 0; I < 4; ++I)
    {
        P[I] = View.Map(Corners[I]);
    }
    // The map transform mirrors orientation; keep the polygon's winding one way.
    if ((P[2].Y - P[0].Y) * (P[1].X - P[0].X) - (P[1].Y - P[0].Y) * (P[2].X - P[0].X) < 0.f)
    {
        // Swapping the outer and the inner pair reverses the order of the corners without breaking
        // the outline.
        std::swap(P[0], P[3]);
        std::swap(P[1], P[2]);
    }
    const float Rc = View.ClipRadius;
    float MinX = P[0].X, MaxX = P[0].X, MinY = P[0].Y, MaxY = P[0].Y;
    bool bCrossesRim = false;
    for (const FVector2f& Point : P)
    {
        MinX = std::min(MinX, Point.X);
        MaxX = std::max(MaxX, Point.X);
        MinY = std::min(MinY, Point.Y);
        MaxY = std::max(MaxY, Point.Y);
        // If all four corners are inside the circle, the whole convex shape is, and the costly
        // clipping can be skipped. A large area with all its corners outside can still cover the
        // map, so it must go through the clipping.
        bCrossesRim |= Point.SizeSquared() >= Rc * Rc;
    }
    // A cheap test on the bounding box. A shape near a corner of the map's square can pass it and
    // still miss the circle; the clipping then leaves fewer than three points.
    if (MaxX < -Rc || MinX > Rc || MaxY < -Rc || MinY > Rc)
    {
        return;
    }
    FVQMapPolygon Shape;
    if (bCrossesRim)
    {
        Shape = ClipPolygonToConvex(P, View.ClipPolygon);
    }
    else
    {
        for (const FVector2f& Point : P)
        {
            Shape.Add(Point);
        }
    }
    if (Shape.Count < 3)
    {
        return;
    }
    for (int32 I = 0; I < Shape.Count; ++I)
    {
        // The move to the screen position has to come after the clipping.
        Shape.Points[I] += View.Centre;
    }
    FillConvexPolygon(Ctx, std::span<const FVector2f>(Shape.Points.data(), Shape.Count), Color, 2);
}

void SVQDriveHud::DrawArrowMarker(const FVQHudPaintContext& Ctx, const FVector2f& Centre, float Size,
                                  const FLinearColor& Color, int32 Layer) const
{
    const float G = Ctx.Scale * Size;
    const FVector2f Points[4] = {Centre + FVector2f(0.f, -12.f) * G, Centre + FVector2f(9.f, 10.f) * G,
                                 Centre + FVector2f(0.f, 5.f) * G, Centre + FVector2f(-9.f, 10.f) * G};
    FillConvexPolygon(Ctx, Points, Color, Layer);
}

// Builds the view from the car's position and yaw, then paints from the ground upwards: areas,
// roads, other cars, wedge and arrow, rim and north marker, and the limit sign last. The sign
// comes last because its branches return early; anything added after it would be missing whenever
// no limit is shown.
void SVQDriveHud::PaintMinimap(const FVQHudPaintContext& Ctx, const FVQDriveHudFrame& InFrame,
                               const FVQHudSettings& Settings) const
{
    const AVQVehicle* Vehicle = InFrame.Vehicle;
    UWorld* World = InFrame.World;
    if (!Vehicle || !World)
    {
        return;
    }
    const float S = Ctx.Scale;
    const float H = Ctx.Geometry->GetLocalSize().Y;
    const float R = 118.f * S;
    const FVector2f M(168.f * S, H - 168.f * S);

    FVQMinimapView View;
    const FVector Location = Vehicle->GetActorLocation();
    View.Car = FVector2D(Location.X, Location.Y);
    const USceneComponent* Root = Vehicle->GetRootComponent();
    const double Theta = Root ? Root->GetComponentRotation().Yaw * (UE_DOUBLE_PI / 180.0) : 0.0;
    // Forward and Right are the car's axes in the world plane: at yaw 0 they are +x and +y, at yaw
    // 90 they are +y and -x.
    View.Forward = FVector2D(std::cos(Theta), std::sin(Theta));
    View.Right = FVector2D(-std::sin(Theta), std::cos(Theta));
    // Screen units per world unit, chosen so that MinimapRadius reaches the edge of the map. The
    // lower bound of 1 prevents a division by zero.
    View.Zoom = R / std::max(MinimapRadius, 1.f);
    View.ClipRadius = R - S;
    View.Centre = M;
    for (int32 I = 0; I < 48; ++I)
    {
        const float Angle = float(I) * TwoPi / 48.f;
        // The 48 corners lie on the clip circle with rising angle, the winding ClipPolygonToConvex
        // needs. The middle of an edge is about 0.2 percent nearer to the centre, a quarter of a
        // unit at a radius of 117.
        View.ClipPolygon[I] = FVector2f(std::cos(Angle), std::sin(Angle)) * View.ClipRadius;
    }
    const float Rc = View.ClipRadius;
    // The queries reach 30 percent beyond the visible radius; what turns out to be outside is
    // removed by the clipping.
    const float Candidates = 1.3f * MinimapRadius;

    // Without a road network the map still shows its disc, the other cars, the arrow and the north
    // marker.
    AVQRoadNetwork* Network = AVQRoadNetwork::Get(World);
    const bool bSea = Network && Network->bHasSea;
    DrawDisc(Ctx, M + FVector2f(0.f, 4.f * S), 130.f * S, FLinearColor(0.f, 0.f, 0.f, 0.3f), 0);
    DrawDisc(Ctx, M, 124.f * S, VQHudColours::Panel(0.85f), 0);
    DrawDisc(Ctx, M, 118.f * S,
             bSea ? FLinearColor(0.055f, 0.13f, 0.21f, 0.96f) : FLinearColor(0.085f, 0.095f, 0.105f, 0.94f),
             1);

    if (Network)
    {
        FVector2D Corners[4];
        if (bSea)
        {
            // The queries fill the scratch lists with indices into the network's own arrays, so a
            // list is used right after its query and against the same network.
            Network->QueryLandAreas(View.Car, Candidates, MinimapScratch.LandAreas);
            for (const int32 Index : MinimapScratch.LandAreas)
            {
                BoxCorners(Network->LandAreas[Index], Corners);
                DrawMapArea(Ctx, View, Corners, FLinearColor(0.115f, 0.135f, 0.115f, 0.97f));
            }
        }
        for (const FBox2D& Area : Network->GreenAreas)
        {
            const double HalfDiagonal = (Area.Max - Area.Min).Size() * 0.5;
            // Compares against a circle around the park, so its shape and direction do not matter.
            // A park of 60 by 80 has a half diagonal of 50; with a map radius of 100 it is
            // considered while its centre is less than 210 away.
            if ((Area.GetCenter() - View.Car).Size() < HalfDiagonal + 1.6 * MinimapRadius)
            {
                BoxCorners(Area, Corners);
                DrawMapArea(Ctx, View, Corners, FLinearColor(0.12f, 0.2f, 0.12f, 0.95f));
            }
        }
        Network->QueryFootprints(View.Car, Candidates, MinimapScratch.Footprints);
        for (const int32 Index : MinimapScratch.Footprints)
        {
            Network->GetFootprintCorners(Index, Corners);
            DrawMapArea(Ctx, View, Corners, FLinearColor(0.2f, 0.21f, 0.23f, 0.97f));
        }

        Network->QueryRoadSegments(View.Car, Candidates, MinimapScratch.Segments);
        // All dark outlines come first and all coloured surfaces second. Drawing each road
        // completely in turn would let the outline of one run across the surface of another at a
        // junction.
        for (int32 Pass = 0; Pass < 2; ++Pass)
        {
            const float ClipRadius = Pass == 0 ? Rc : Rc - S;
            for (const auto& [RoadIndex, Segment] : MinimapScratch.Segments)
            {
                const FVQRoad& Road = Network->Roads[RoadIndex];
                const FVector& P0 = Road.Points[Segment];
                const FVector& P1 = Road.Points[Segment + 1];
                FVector2f A = View.Map(FVector2D(P0.X, P0.Y));
                FVector2f B = View.Map(FVector2D(P1.X, P1.Y));
                const FVector2f AB = B - A;
                // Two road points at the same place have no direction; a zero vector avoids the
                // division by zero and leaves the ends where they are.
                const FVector2f U = AB.SizeSquared() > 1e-8f ? AB / AB.Size() : FVector2f(0.f, 0.f);
                // The true width at this zoom, but at least 2.4 units so that narrow roads stay
                // visible on a wide map.
                const float W = std::max(float(View.Zoom) * Road.Width, 2.4f * S);
                // Extended by half the width (and a little) so joined segments meet without notches.
                A -= U * (0.45f * W);
                B += U * (0.45f * W);
                // Clipping follows the extension, otherwise the lengthened ends could stick out
                // past the rim.
                if (!ClipSegmentToCircle(A, B, ClipRadius))
                {
                    continue;
                }
                const FVector2f Points[2] = {M + A, M + B};
                if (Pass == 0)
                {
                    DrawPolyline(Ctx, Points, FLinearColor(0.02f, 0.022f, 0.026f, 0.95f), W + 3.f * S, 3);
                }
                else
                {
                    DrawLine(Ctx, Points[0], Points[1], RoadClassColor(Road.Class), W, 4);
                }
            }
        }
    }

    // The largest dot has a radius of 6, so at this limit it reaches 117 - 5 + 6 = 118 units,
    // exactly the map's radius.
    const float DotLimit = Rc - 5.f * S;
    for (AActor* Actor : World->GetActors())
    {
        const AVQVehicle* Other = Cast<AVQVehicle>(Actor);
        if (!Other || Other == Vehicle || !IsValid(Other))
        {
            continue;
        }
        const FVector Where =
            Other->GetRootComponent() ? Other->GetRootComponent()->GetComponentLocation() : FVector(0.0);
        const FVector2f P = View.Map(FVector2D(Where.X, Where.Y));
        if (P.SizeSquared() > DotLimit * DotLimit)
        {
            continue;
        }
        // Remotely controlled cars get a larger blue dot with a white edge, the others a small
        // light one with a dark edge.
        if (Other->bRemoteControlled)
        {
            DrawDisc(Ctx, M + P, 6.f * S, VQHudColours::White(0.95f), 5);
            DrawDisc(Ctx, M + P, 4.5f * S, FLinearColor(0.25f, 0.6f, 1.f, 1.f), 6);
        }
        else
        {
            DrawDisc(Ctx, M + P, 4.5f * S, FLinearColor(0.f, 0.f, 0.f, 0.6f), 5);
            DrawDisc(Ctx, M + P, 3.f * S, FLinearColor(0.92f, 0.93f, 0.95f, 0.95f), 6);
        }
    }

    // The view wedge: 52 degrees centred straight up.
    FVector2f Wedge[12];
    Wedge[0] = M;
    for (int32 I = 0; I <= 10; ++I)
    {
        // Starts at -116 degrees and takes ten steps of 5.2 degrees to -64, with straight up at
        // -90. Together with the centre in slot 0, the eleven arc points fill the array of 12.
        const float Alpha = -2.024582f + float(I) * 0.09075712f;
        Wedge[I + 1] = M + FVector2f(std::cos(Alpha), std::sin(Alpha)) * (0.62f * R);
    }
    FillConvexPolygon(Ctx, Wedge, VQHudColours::White(0.07f), 5);

    // The same arrow, 1.35 times as large and dark, lies underneath as an outline that keeps the
    // white one readable on light roads.
    DrawArrowMarker(Ctx, M, 1.35f, FLinearColor(0.f, 0.f, 0.f, 0.75f), 6);
    DrawArrowMarker(Ctx, M, 1.f, VQHudColours::White(1.f), 7);
    DrawArc(Ctx, M, R + 0.5f * S, 0.f, TwoPi, VQHudColours::White(0.16f), 1.5f * S, 7);

    // North is world +x.
    const FVector2f North = FVector2f(float(-std::sin(Theta)), float(-std::cos(Theta))).GetSafeNormal();
    for (int32 K = 1; K <= 3; ++K)
    {
        const float Turn = float(K) * 0.5f * UE_PI;
        // Turns the north direction by a quarter, a half and three quarters for the other three
        // marks. North itself is left out because it gets the disc with the letter.
        const FVector2f D(North.X * std::cos(Turn) - North.Y * std::sin(Turn),
                          North.X * std::sin(Turn) + North.Y * std::cos(Turn));
        DrawLine(Ctx, M + D * (R - 7.f * S), M + D * (R + S), VQHudColours::White(0.45f), 1.6f * S, 7);
    }
    DrawDisc(Ctx, M + North * R, 11.5f * S, FLinearColor(0.03f, 0.035f, 0.045f, 1.f), 8);
    DrawHudText(Ctx, "N", M + North * R + FVector2f(0.f, 0.5f * S), FVQStyle::CondensedFont(13.f * S, 2),
                VQHudColours::Accent, 0.5f, 0.5f, 9, 0.f);

    // SpeedLimit has three meanings: below 0 there is no sign, exactly 0 is the end of a limit,
    // and above 0 it is the limit in km/h.
    if (SpeedLimit < 0.f)
    {
        return;
    }
    // Up and to the right at 45 degrees. 0.74 * 122 is about 90 units along both axes, or 128 from
    // the centre, so the sign sits across the rim.
    const FVector2f Sign = M + FVector2f(1.f, -1.f) * (0.74f * (R + 4.f * S));
    const float R0 = 27.f * S;
    if (SpeedingAlpha > 0.01f)
    {
        const float Q = std::sin(HudTime * 9.f);
        // The glow swings between 6 and 9 units beyond the sign, and its alpha between 0.225 and
        // 0.45, scaled by SpeedingAlpha.
        DrawDisc(Ctx, Sign, 27.f * S + (7.5f + 1.5f * Q) * S,
                 FLinearColor(0.93f, 0.16f, 0.1f, (0.3375f + 0.1125f * Q) * SpeedingAlpha), 9);
    }
    DrawDisc(Ctx, Sign + FVector2f(0.f, 2.f * S), R0 + 2.f * S, FLinearColor(0.f, 0.f, 0.f, 0.45f), 9);
    const FLinearColor White(0.97f, 0.97f, 0.97f, 1.f);
    if (SpeedLimit == 0.f)
    {
        // End of the limit: a white sign crossed by five dark stripes.
        DrawDisc(Ctx, Sign, R0, White, 10);
        DrawArc(Ctx, Sign, R0 - S, 0.f, TwoPi, FLinearColor(0.25f, 0.25f, 0.25f, 0.8f), 1.2f * S, 11);
        const float InvSqrt2 = 0.70710678f;
        for (int32 K = -2; K <= 2; ++K)
        {
            const float O = 4.6f * float(K) * S;
            // Half the length of a chord at distance O from the centre, in a circle 4 units
            // smaller than the sign. The middle stripe gets 23 units and the outer ones, at 9.2,
            // about 21, so their ends follow the round edge.
            const float Half = std::sqrt(std::max((R0 - 4.f * S) * (R0 - 4.f * S) - O * O, 0.f));
            const FVector2f C = Sign + FVector2f(-InvSqrt2, -InvSqrt2) * O;
            const FVector2f Along(InvSqrt2, -InvSqrt2);
            DrawLine(Ctx, C - Along * Half, C + Along * Half, FLinearColor(0.2f, 0.2f, 0.2f, 1.f), 1.8f * S,
                     12);
        }
        return;
    }
    DrawDisc(Ctx, Sign, R0, White, 10);
    // Together with the white disc drawn next, this leaves a red ring from 25.4 down to 19.8
    // units, inside a thin white edge.
    DrawDisc(Ctx, Sign, R0 - 1.6f * S, FLinearColor(0.8f, 0.04f, 0.05f, 1.f), 11);
    DrawDisc(Ctx, Sign, R0 - 7.2f * S, White, 12);
    // The factor is 0.621371 / 5, so the limit is rounded to the nearest 5 mph: 50 km/h gives
    // floor(6.71) * 5 = 30, and 100 km/h gives 60.
    const float Shown = Settings.bUseMph ? std::floor(SpeedLimit * 0.124274194f + 0.5f) * 5.f : SpeedLimit;
    char Number[16];
    // snprintf returns the length the full text would have, or a negative value on failure. The
    // clamp keeps the view within the characters the buffer can hold.
    const int32 Length =
        std::clamp(std::snprintf(Number, sizeof(Number), "%.0f", Shown), 0, int32(sizeof(Number)) - 1);
    DrawHudText(Ctx, FStringView(Number, Length), FVector2f(Sign.X, Sign.Y + 0.5f * S),
                FVQStyle::CondensedFont((Length < 3 ? 22.f : 17.5f) * S, 1),
                FLinearColor(0.03f, 0.03f, 0.03f, 1.f), 0.5f, 0.5f, 13, 0.f);
}
