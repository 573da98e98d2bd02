// The generated roads' slabs, lane markings, street lamps and highway barriers.

#include "VQCityGenerator.h"

#include <cmath>

namespace
{
// A segment from P to Q in the plane: its unit direction (zero for a degenerate one), 2D length,
// yaw in degrees and left normal.
struct FSegment
{
    FVector Dir = FVector::ZeroVector;
    double Length = 0.0;
    float Yaw = 0.f;
    FVector Normal = FVector::ZeroVector;

    FSegment(const FVector& P, const FVector& Q)
    {
        const FVector D(Q.X - P.X, Q.Y - P.Y, 0.0);
        const double Squared = D.X * D.X + D.Y * D.Y;
        Length = std::sqrt(Squared);
        // Points less than 0.0001 cm apart count as one. Dividing by such a length would give a
        // meaningless direction, or not a number at zero; instead the direction and normal stay
        // zero and the yaw becomes 0.
        if (Squared >= 1e-8)
        {
            Dir = D / Length;
        }
        Yaw = float(FMath::RadiansToDegrees(std::atan2(Dir.Y, Dir.X)));
        Normal = FVector(-Dir.Y, Dir.X, 0.0);
    }
};

// One marking along a road: its offset from the centre line along the segment's normal, its dash
// and gap lengths, and its own width, all in cm. A gap of 0 makes AddLineMarking draw a solid
// line.
struct FLine
{
    float Offset;
    float Dash;
    float Gap;
    float Width;
};

std::vector<FLine> MarkingsOf(const FVQRoad& Road)
{
    const float W = Road.Width;
    switch (Road.Class)
    {
    case EVQRoadClass::Highway:
    {
        std::vector<FLine> Lines;
        for (const float Side : {-1.f, 1.f})
        {
            // Highway lines sit at fixed offsets and ignore the road's width: two solid ones on
            // each side with a dashed one midway between them.
            Lines.push_back({Side * 150.f, 0.f, 0.f, 20.f});
            Lines.push_back({Side * 525.f, 600.f, 1200.f, 15.f});
            Lines.push_back({Side * 900.f, 0.f, 0.f, 25.f});
        }
        return Lines;
    }
    case EVQRoadClass::Main:
    case EVQRoadClass::Ramp:
    {
        std::vector<FLine> Lines = {{-12.f, 0.f, 0.f, 12.f}, {12.f, 0.f, 0.f, 12.f}};
        if (Road.LanesPerDir >= 2)
        {
            // The lane divider lies halfway between centre and edge: a road 1400 cm wide gets
            // dashes at 350 and -350.
            Lines.push_back({W / 4.f, 300.f, 600.f, 12.f});
            Lines.push_back({-W / 4.f, 300.f, 600.f, 12.f});
        }
        return Lines;
    }
    case EVQRoadClass::Street:
        return {{0.f, 300.f, 600.f, 12.f}};
    case EVQRoadClass::Country:
        // The solid edge lines run 30 cm inside the road's edges, at 320 and -320 for a width of
        // 700.
        return {
            {0.f, 400.f, 800.f, 12.f}, {W / 2.f - 30.f, 0.f, 0.f, 12.f}, {-(W / 2.f - 30.f), 0.f, 0.f, 12.f}};
    case EVQRoadClass::Track:
        break;
    }
    return {};
}
} // namespace

void AVQCityGenerator::DressRoad(const FVQRoad& Road, float SurfaceHeight, float StartTrim, float EndTrim)
{
    const size_t NumPoints = Road.Points.size();
    if (NumPoints < 2)
    {
        return;
    }
    // Slabs of a bent road run a little past their points, so the corners between them close.
    const double Extension = NumPoints >= 3 ? 0.24 * Road.Width : 0.0;
    const std::vector<FLine> Lines = MarkingsOf(Road);
    for (size_t I = 0; I + 1 < NumPoints; ++I)
    {
        FVector P = Road.Points[I];
        FVector Q = Road.Points[I + 1];
        const FSegment Segment(P, Q);
        // The slab is 10 cm thick and centred 5 cm down, so its top lies at SurfaceHeight above
        // the mean height of the two points. It is laid before the trims, which shorten only the
        // markings. Half the extension goes to each end: 120 cm for a width of 1000.
        AddCityInstance("Road",
                        FVector((P.X + Q.X) / 2, (P.Y + Q.Y) / 2, (P.Z + Q.Z) / 2 + SurfaceHeight - 5.0),
                        FVector(Segment.Length + Extension, Road.Width, 10.0), Segment.Yaw);
        // The trims apply at the road's two outer ends only; a road of two points gets both on its
        // single segment.
        if (I == 0)
        {
            P += Segment.Dir * StartTrim;
        }
        if (I + 2 == NumPoints)
        {
            Q -= Segment.Dir * EndTrim;
        }
        // The product keeps its sign, unlike a length, so it also catches trims that overlap. A
        // 500 cm segment trimmed by 300 at each end gives -100 and gets no markings.
        if (FVector::DotProduct(Q - P, Segment.Dir) <= 100.0)
        {
            continue;
        }
        for (const FLine& Line : Lines)
        {
            AddLineMarking(P, Q, Line.Offset, Line.Dash, Line.Gap, SurfaceHeight + 0.6f, "LineWhite",
                           Line.Width);
        }
    }
}

void AVQCityGenerator::AddLineMarking(const FVector& P, const FVector& Q, float Offset, float Dash, float Gap,
                                      float Z, FName Kind, float LineWidth)
{
    const FSegment Segment(P, Q);
    const double L = Segment.Length;
    if (Gap <= 0.f)
    {
        if (L > 10.0)
        {
            const FVector Centre = (P + Q) * 0.5 + Segment.Normal * Offset;
            AddCityInstance(Kind, FVector(Centre.X, Centre.Y, Z), FVector(L, LineWidth, 2.0), Segment.Yaw);
        }
        return;
    }
    if (Gap / 2.0 + Dash > L)
    {
        return;
    }
    // Dashes start half a gap in and only whole ones are laid. With a length of 2000, a dash of
    // 300 and a gap of 600 they start at 300 and 1200; the next, at 2100, wouldn't fit.
    for (double Start = Gap / 2.0; Start + Dash <= L; Start += Dash + Gap)
    {
        const FVector Centre = P + Segment.Dir * (Start + Dash / 2.0) + Segment.Normal * Offset;
        AddCityInstance(Kind, FVector(Centre.X, Centre.Y, Z), FVector(Dash, LineWidth, 2.0), Segment.Yaw);
    }
}

void AVQCityGenerator::AddStreetLamps(const FVector& P, const FVector& Q, float Offset)
{
    const FSegment Segment(P, Q);
    const double Reach = Segment.Length - 1200.0;
    if (Reach <= 1200.0)
    {
        return;
    }
    // Lamps keep 1200 cm clear of both ends and stand in pairs every 3500 cm. A segment of 10000
    // gets them at 1200, 4700 and 8200, six in all.
    for (double S = 1200.0; S < Reach; S += 3500.0)
    {
        for (const double Side : {-1.0, 1.0})
        {
            const FVector Along = P + Segment.Dir * S;
            const FVector Pole = Along + Segment.Normal * (Side * (Offset + 90.0));
            const FVector Head = Along + Segment.Normal * (Side * Offset);
            AddCityInstance("Pole", FVector(Pole.X, Pole.Y, 410.0), FVector(22, 22, 800), 0.f);
            // Turned across the road, the 200 cm head reaches 100 cm either side of Offset and so
            // meets its pole, 90 cm further out.
            AddCityInstance("LampHead", FVector(Head.X, Head.Y, 812.0), FVector(200, 40, 16),
                            Segment.Yaw + 90.f);
        }
    }
}

void AVQCityGenerator::AddBarrierLine(const std::vector<FVector>& Points, float Offset,
                                      const std::vector<FVector2D>& GapPoints)
{
    const bool bMedian = Offset == 0.f;
    for (size_t I = 0; I + 1 < Points.size(); ++I)
    {
        const FSegment Segment(Points[I], Points[I + 1]);
        // Pieces are at most 2000 cm long: 4500 cm becomes three of 1500. The minimum of one keeps
        // a zero length from dividing by zero.
        const int32 Pieces = FMath::Max(1, int32(std::ceil(Segment.Length / 2000.0)));
        const double PieceLength = Segment.Length / Pieces;
        for (int32 M = 0; M < Pieces; ++M)
        {
            const FVector Centre =
                Points[I] + Segment.Dir * ((M + 0.5) * PieceLength) + Segment.Normal * Offset;
            bool bInGap = false;
            for (const FVector2D& Gap : GapPoints)
            {
                // Whole pieces are left out, judged by their centre alone, so the opening follows
                // the piece ends and not an exact 1500 cm circle.
                bInGap = bInGap || (Gap - FVector2D(Centre.X, Centre.Y)).Size() <= 1500.0;
            }
            if (bInGap)
            {
                continue;
            }
            if (bMedian)
            {
                // Each piece is 20 cm longer than its share, so neighbours overlap instead of
                // leaving a slit.
                AddCityInstance("Barrier", FVector(Centre.X, Centre.Y, 45.0),
                                FVector(PieceLength + 20, 60, 90), Segment.Yaw);
            }
            else
            {
                AddCityInstance("Rail", FVector(Centre.X, Centre.Y, 55.0), FVector(PieceLength + 20, 18, 35),
                                Segment.Yaw);
            }
        }
    }
}
