/*
 * Generates a whole city from one seed: a street grid with its blocks, a highway ring, a winding
 * country road around it, links between them, then trees, hills and spawn points. Build does the
 * work in a fixed order, starting from Clear. One random stream runs through all the stages, so
 * the same seed repeats the same city only as long as the sequence of draws stays the same. Roads
 * are appended to a shared list and dressed straight afterwards, and the trees outside the town
 * are placed last because they are tested against the finished road list.
 */
#include "VQCityGenerator.h"

#include "UObject/ReflectedFunction.h"

#include <cmath>

IMPLEMENT_CLASS(AVQCityGenerator, "Blechballett")
{
    Class.AddProperty("Seed", &AVQCityGenerator::Seed).SetPropertyFlags(CPF_Edit);
    Class.AddProperty("LampJunction", &AVQCityGenerator::LampJunction);
    Class.AddProperty("LampAlongX", &AVQCityGenerator::LampAlongX);
    Class.AddProperty("LampSlot", &AVQCityGenerator::LampSlot);
    Class.AddProperty("SpawnNames", &AVQCityGenerator::SpawnNames);
    Class.AddProperty("SpawnTransforms", &AVQCityGenerator::SpawnTransforms);
    Class.AddFunction("Build", &AVQCityGenerator::Build);
    Class.AddFunction("Clear", &AVQCityGenerator::Clear);
    Class.AddFunction("GetSpawns", &AVQCityGenerator::GetSpawns);
}

namespace
{
// The grid's lines n = -8..8 lie at n x 100 m: the outer ring road, the avenues -4, 0 and 4, and the
// streets between.
float RoadWidth(int32 N)
{
    // The outer lines must be tested first, because 8 is also a multiple of 4 and would otherwise
    // get an avenue's width. The remainder of a negative multiple is 0 too, so -4 counts as an
    // avenue.
    return std::abs(N) == 8 ? 1600.f : N % 4 == 0 ? 2000.f : 1200.f;
}
float HalfWidth(int32 N)
{
    return RoadWidth(N) / 2.f;
}
// Markings stop this far from the centre of a crossing with line N.
float Trim(int32 N)
{
    // Gives 1600 for an avenue, 1400 for the outer ring road and 1200 for a street.
    return HalfWidth(N) + 600.f;
}

constexpr double Cell = 10000.0;
} // namespace

AVQCityGenerator::AVQCityGenerator()
{
    PrimaryActorTick.bCanEverTick = true;
    Seed = 1337;
    MapDisplayName = "Großstadt";
}

// Appends the road at the end of Roads; Build relies on this when it passes Roads.back() to
// DressRoad right after the call.
void AVQCityGenerator::AddCityRoad(const std::vector<FVector>& Points, float Width, int32 LanesPerDir,
                                   float Speed, EVQRoadClass Class, bool bMedian)
{
    FVQRoad Road;
    Road.Points = Points;
    Road.Width = Width;
    Road.LanesPerDir = LanesPerDir;
    Road.SpeedKmh = Speed;
    Road.Class = Class;
    Road.bOneWay = false;
    Road.bMedian = bMedian;
    Roads.push_back(std::move(Road));
}

// Adds to two parallel lists, so a name and its transform share an index. The point is raised by
// 30 cm above the given location.
void AVQCityGenerator::AddSpawn(const FString& Name, const FVector& Location, float Yaw)
{
    SpawnNames.push_back(Name);
    SpawnTransforms.emplace_back(FRotator(0.0, Yaw, 0.0).Quaternion(), Location + FVector(0, 0, 30),
                                 FVector(1, 1, 1));
}

void AVQCityGenerator::GetSpawns(std::vector<FString>& Names, std::vector<FTransform>& Transforms) const
{
    Names = SpawnNames;
    Transforms = SpawnTransforms;
}

// Build only appends to these lists, so without this a second Build would stack a new city on the
// old one. The spatial index is dropped along with the roads it was made from.
void AVQCityGenerator::Clear()
{
    ClearInstanceComponents(true);
    Roads.clear();
    Junctions.clear();
    Footprints.clear();
    GreenAreas.clear();
    LampJunction.clear();
    LampAlongX.clear();
    LampSlot.clear();
    SpawnNames.clear();
    SpawnTransforms.clear();
    CityBatches.clear();
    InvalidateSpatialIndex();
}

void AVQCityGenerator::Build()
{
    Clear();
    FRandomStream Stream(Seed);

    AddCityInstance("Ground", FVector(0, 0, -50), FVector(900000, 900000, 100), 0.f);

    // Grid roads. Each index pair (j, k) gives its road along y and then its road along x, so the two
    // directions interleave in Roads.
    for (int32 J = -8; J <= 8; ++J)
    {
        // K numbers the piece between lines K and K + 1, so it ends at 7 while J, the line itself,
        // runs to 8.
        for (int32 K = -8; K <= 7; ++K)
        {
            for (const bool bAlongY : {true, false})
            {
                const FVector P = bAlongY ? FVector(J * Cell, K * Cell, 0) : FVector(K * Cell, J * Cell, 0);
                const FVector Q =
                    bAlongY ? FVector(J * Cell, (K + 1) * Cell, 0) : FVector((K + 1) * Cell, J * Cell, 0);
                const float Width = RoadWidth(J);
                const bool bMain = Width > 1500.f;
                AddCityRoad({P, Q}, Width, bMain ? 2 : 1, 50.f,
                            bMain ? EVQRoadClass::Main : EVQRoadClass::Street, false);
                DressRoad(Roads.back(), bAlongY ? 2.0f : 2.4f, Trim(K), Trim(K + 1));
                const FVector Dir = (Q - P).GetSafeNormal();
                AddStreetLamps(P + Dir * Trim(K), Q - Dir * Trim(K + 1), Width / 2.f + 200.f);
            }
        }
    }

    // Grid junctions: (J, i) has the index (J + 8) x 17 + (i + 8).
    for (int32 J = -8; J <= 8; ++J)
    {
        for (int32 I = -8; I <= 8; ++I)
        {
            FVQJunction Junction;
            Junction.Location = FVector(J * Cell, I * Cell, 0);
            Junction.Radius = FMath::Max(RoadWidth(J), RoadWidth(I)) / 2.f + 300.f;
            // Drawn for every junction, with or without signals, so changing which ones have
            // signals does not shift the stream.
            Junction.PhaseOffset = 24.f * Stream.GetFraction();
            Junction.bSignal = J % 4 == 0 && I % 4 == 0 && std::abs(J) < 8 && std::abs(I) < 8;
            Junctions.push_back(Junction);
            if (!Junction.bSignal)
            {
                continue;
            }
            const FVector2D C(Junction.Location.X, Junction.Location.Y);
            // The junction is already in the list, so its index is the size minus one.
            AddJunctionSignals(Junction.Location, int32(Junctions.size()) - 1, HalfWidth(I), HalfWidth(J));
            struct FCrossing
            {
                float Width, CrossWidth, Yaw;
                FVector2D Along, Across;
            };
            // One entry for each road through the junction: first the one along y, whose width
            // comes from J, then the one along x. Along follows the road, Across is perpendicular
            // to it, and S picks the arm on either side of the centre.
            const FCrossing Crossings[2] = {{RoadWidth(J), RoadWidth(I), 90.f, {0, 1}, {1, 0}},
                                            {RoadWidth(I), RoadWidth(J), 0.f, {1, 0}, {0, -1}}};
            for (const FCrossing& X : Crossings)
            {
                for (const double S : {-1.0, 1.0})
                {
                    // Stripes 50 wide at a spacing of 100, kept 60 from the road's edges: on a
                    // 2000 wide avenue, O runs from -940 to 860, which makes 19.
                    for (double O = 60.0 - X.Width / 2.0; O <= X.Width / 2.0 - 60.0; O += 100.0)
                    {
                        const FVector2D P =
                            C + X.Along * (S * (X.CrossWidth / 2.0 + 350.0)) - X.Across * (S * O);
                        AddCityInstance("LineWhite", FVector(P.X, P.Y, 3), FVector(400, 50, 2), X.Yaw);
                    }
                    // A bar over one half of the road, on opposite halves for the two arms. On an
                    // avenue its middle is 1650 from the centre of the crossing, behind the
                    // stripes, which end at 1550, and it spans 20 to 980 across.
                    const FVector2D P =
                        C + X.Along * (S * (X.CrossWidth / 2.0 + 650.0)) + X.Across * (S * (X.Width / 4.0));
                    AddCityInstance("LineWhite", FVector(P.X, P.Y, 3), FVector(40, X.Width / 2.0 - 40.0, 2),
                                    X.Yaw);
                }
            }
        }
    }

    for (int32 Bx = -8; Bx <= 7; ++Bx)
    {
        for (int32 By = -8; By <= 7; ++By)
        {
            FillBlock(float(Bx * Cell + HalfWidth(Bx)), float(By * Cell + HalfWidth(By)),
                      float((Bx + 1) * Cell - HalfWidth(Bx + 1)), float((By + 1) * Cell - HalfWidth(By + 1)),
                      Stream);
        }
    }

    // The highway ring, counter-clockwise: four straight edges, each followed by its corner arc.
    const FVector2D Corners[4] = {{110000, 110000}, {-110000, 110000}, {-110000, -110000}, {110000, -110000}};
    // The corners are the centres of the arcs, so the straight edges lie at 110000 + 30000 =
    // 140000 from the axes.
    constexpr double CornerRadius = 30000.0;
    std::vector<FVector> Ring;
    for (int32 K = 0; K < 4; ++K)
    {
        const float Angle = FMath::DegreesToRadians(float(K) * 90.f);
        const FVector2D U(std::cos(Angle), std::sin(Angle));
        const FVector2D From = Corners[(K + 3) % 4] + U * CornerRadius;
        const FVector2D To = Corners[K] + U * CornerRadius;
        const int32 N = int32(std::ceil((To - From).Size() / 20000.0));
        // The end point is left out, because the arc below starts on it. The first edge is 220000
        // long and gives 11 steps of 20000.
        for (int32 M = 0; M < N; ++M)
        {
            const FVector2D P = From + (To - From) * (double(M) / N);
            Ring.emplace_back(P.X, P.Y, 0);
        }
        // Twelve steps of 7.5 degrees stop at 82.5; the 90 degree point is the start of the next
        // edge.
        for (int32 M = 0; M < 12; ++M)
        {
            const float A = Angle + FMath::DegreesToRadians(float(M) * 7.5f);
            Ring.emplace_back(Corners[K].X + CornerRadius * std::cos(A),
                              Corners[K].Y + CornerRadius * std::sin(A), 0);
        }
    }
    Ring.push_back(Ring.front());
    AddCityRoad(Ring, 2400.f, 2, 120.f, EVQRoadClass::Highway, true);
    DressRoad(Roads.back(), 2.2f, 0.f, 0.f);

    const FVector2D Axes[4] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
    std::vector<FVector2D> InnerJoins;
    for (const FVector2D& G : Axes)
    {
        // From the outer ring road at 80000 to the inner edge of the highway: its centre line at
        // 140000 less half its width of 2400.
        const FVector Start(G.X * 80000, G.Y * 80000, 0);
        const FVector End(G.X * 138800, G.Y * 138800, 0);
        AddCityRoad({Start, End}, 2000.f, 2, 70.f, EVQRoadClass::Main, false);
        DressRoad(Roads.back(), 2.3f, 1400.f, 1500.f);
        AddStreetLamps(FVector(G.X * 81500, G.Y * 81500, 0), FVector(G.X * 137300, G.Y * 137300, 0), 1200.f);
        InnerJoins.emplace_back(End.X, End.Y);
        FVQJunction Junction;
        Junction.Location = FVector(G.X * 140000, G.Y * 140000, 0);
        Junction.Radius = 2200.f;
        // These come after the 17 x 17 grid junctions, so the index formula above stays valid.
        Junctions.push_back(Junction);
    }

    // The radius stays between 263000 and 337000. Theta has whole-number factors, so the curve
    // meets itself after a full turn.
    const auto LoopRadius = [](float Theta)
    { return 300000.f + 25000.f * std::sin(3.f * Theta) + 12000.f * std::sin(7.f * Theta + 1.f); };
    std::vector<FVector> Loop;
    // The step is 3 degrees; K = 120 is included so that the last point closes the loop.
    for (int32 K = 0; K <= 120; ++K)
    {
        const float Theta = float(K) * 0.05235988f;
        const float R = LoopRadius(Theta);
        Loop.emplace_back(R * std::cos(Theta), R * std::sin(Theta), 0);
    }
    AddCityRoad(Loop, 750.f, 1, 100.f, EVQRoadClass::Country, false);
    DressRoad(Roads.back(), 2.1f, 0.f, 0.f);

    const FVector2D Bases[4] = {{70000, 140000}, {140000, -70000}, {-70000, -140000}, {-140000, 70000}};
    const FVector2D Outward[4] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
    std::vector<FVector2D> OuterJoins;
    for (int32 K = 0; K < 4; ++K)
    {
        const FVector2D& B = Bases[K];
        const FVector2D& D = Outward[K];
        const FVector2D S = B + D * 1200.0;
        // Aims at a point 300000 outwards from the base, but uses only its direction: E is then
        // put on the loop's curve at that angle. For the first base that is (70000, 440000), about
        // 81 degrees.
        const float Phi = std::atan2(float(B.Y + 300000.0 * D.Y), float(B.X + 300000.0 * D.X));
        const FVector2D E = FVector2D(std::cos(Phi), std::sin(Phi)) * double(LoopRadius(Phi));
        std::vector<FVector> Link;
        for (int32 L = 0; L <= 24; ++L)
        {
            const double T = L / 24.0;
            // An S-bend that is zero at both ends, so the link still starts at S and ends at E. It
            // swings 4500 to one side at T = 0.25 and 1500 to the other at T = 0.75.
            const double W = 6000.0 * std::sin(2.0 * double(UE_PI) * T) * (1.0 - T);
            const FVector2D P = S + (E - S) * T + FVector2D(-D.Y, D.X) * W;
            Link.emplace_back(P.X, P.Y, 0);
        }
        AddCityRoad(Link, 750.f, 1, 100.f, EVQRoadClass::Country, false);
        DressRoad(Roads.back(), 2.15f, 1500.f, 1000.f);
        OuterJoins.push_back(S);
        FVQJunction AtBase;
        AtBase.Location = FVector(B.X, B.Y, 0);
        AtBase.Radius = 1800.f;
        Junctions.push_back(AtBase);
        FVQJunction AtLoop;
        AtLoop.Location = FVector(E.X, E.Y, 0);
        AtLoop.Radius = 1000.f;
        Junctions.push_back(AtLoop);
    }

    AddBarrierLine(Ring, 0.f, {});
    // The offsets lie 40 outside the road's half width of 1200. The ring runs counter-clockwise,
    // so the positive offset is the inner side, where the roads from the town end at 138800; the
    // links start on the outer side at 141200.
    AddBarrierLine(Ring, 1240.f, InnerJoins);
    AddBarrierLine(Ring, -1240.f, OuterJoins);

    // The tree loops below ask FindNearestRoad, so this has to come after the last AddCityRoad.
    RebuildSpatialIndex();

    // Roadside trees along the country roads.
    for (const FVQRoad& Road : Roads)
    {
        if (Road.Class != EVQRoadClass::Country || Road.Points.size() < 2)
        {
            continue;
        }
        for (size_t I = 0; I + 1 < Road.Points.size(); ++I)
        {
            const FVector P = Road.Points[I];
            const FVector Delta(Road.Points[I + 1].X - P.X, Road.Points[I + 1].Y - P.Y, 0);
            const double L = Delta.Size();
            if (!(L > 0.0))
            {
                continue;
            }
            const FVector Dir = Delta / L;
            const FVector Left(-Dir.Y, Dir.X, 0);
            double S = 0.0;
            // S starts again at 0 on each segment and the body runs before the test, so even a
            // segment shorter than one step gets its chance of trees.
            do
            {
                for (const double Side : {-1.0, 1.0})
                {
                    if (Stream.GetFraction() >= 0.7f)
                    {
                        continue;
                    }
                    const float Q = Stream.GetFraction();
                    const float U3 = Stream.GetFraction();
                    // Between 11 and 26 m from the centre line. The spot is clear of this segment,
                    // but it can fall on another road or a bend, hence the check below.
                    const FVector At = P + Dir * S + Left * (Side * (1100.0 + 1500.0 * U3));
                    if (FindNearestRoad(FVector(At.X, At.Y, 0), 900.f) >= 0)
                    {
                        continue;
                    }
                    const float Trunk = 32.f + 28.f * Q;
                    AddCityInstance("Trunk", FVector(At.X, At.Y, 160.f + 140.f * Q),
                                    FVector(Trunk, Trunk, 320.f + 280.f * Q), 0.f);
                    // Drawn only for a tree that is really planted; a rejected spot uses fewer
                    // numbers, so moving a road also changes the trees after it.
                    const float U4 = Stream.GetFraction();
                    const float Crown = 480.f + 420.f * Q;
                    AddCityInstance("Crown", FVector(At.X, At.Y, 416.f + 364.f * Q),
                                    FVector(Crown, Crown, 560.f + 490.f * Q), 360.f * U4);
                }
                S += 1800.0 + 2700.0 * Stream.GetFraction();
            } while (S < L);
        }
    }

    for (int32 Forest = 0; Forest < 26; ++Forest)
    {
        const float Angle = 2.f * UE_PI * Stream.GetFraction();
        const float Distance = 180000.f + 200000.f * Stream.GetFraction();
        const FVector2D C(Distance * std::cos(Angle), Distance * std::sin(Angle));
        for (int32 Tree = 0; Tree < 40; ++Tree)
        {
            // One factor from 1 to 2 scales the whole tree. The trunk's centre is at half its
            // height, so it stands on the ground at z = 0.
            const float P = 1.f + Stream.GetFraction();
            const float Y0 = Stream.GetFraction();
            const float X0 = Stream.GetFraction();
            const FVector At(C.X - 9000.0 + 18000.0 * X0, C.Y - 9000.0 + 18000.0 * Y0, 0);
            if (FindNearestRoad(At, 900.f) >= 0)
            {
                continue;
            }
            AddCityInstance("Trunk", FVector(At.X, At.Y, 160.f * P), FVector(32.f * P, 32.f * P, 320.f * P),
                            0.f);
            const float U6 = Stream.GetFraction();
            AddCityInstance("Crown", FVector(At.X, At.Y, 416.f * P), FVector(480.f * P, 480.f * P, 560.f * P),
                            360.f * U6);
        }
        // Added even if roads have ruled out some of the 40 trees.
        GreenAreas.emplace_back(C - FVector2D(9000, 9000), C + FVector2D(9000, 9000));
    }

    for (int32 N = 0; N < 44; ++N)
    {
        const float U1 = Stream.GetFraction();
        const float U2 = Stream.GetFraction();
        const float U3 = Stream.GetFraction();
        const float U4 = Stream.GetFraction();
        const float U5 = Stream.GetFraction();
        // The step is a full turn divided by 44, and the jitter of at most 0.04 either way is too
        // small to swap neighbours.
        const float Alpha = float(N) * 0.14279967f + 0.08f * U1 - 0.04f;
        const float R = 430000.f + 25000.f * U2;
        const float Sx = 55000.f + 45000.f * U3;
        const float H = 6000.f + 18000.f * U4;
        const float Sy = (0.6f + 0.4f * U5) * Sx;
        // With a height of 2H centred at -0.2H, the top reaches 0.8H: H = 10000 gives 8000 above
        // the ground. The yaw turns the longer side Sx away from the city's middle.
        AddCityInstance("Hill", FVector(R * std::cos(Alpha), R * std::sin(Alpha), -0.2f * H),
                        FVector(Sx, Sy, 2.f * H), FMath::RadiansToDegrees(Alpha));
    }

    // Each spawn faces the way its own lane runs: traffic keeps right, so a car standing right of a
    // road's centre line drives with the road's direction on its left.
    const FVector2D Unit = FVector2D(3112.7109375, 1163.0625).GetSafeNormal();
    AddSpawn("Innenstadt", FVector(750, -35000, 0), 90.f + 180.f);
    AddSpawn("Autobahn", FVector(140712, -60000, 0), 90.f + 180.f);
    // 310097.65625 is the loop's radius at Theta = 0. The road's direction here is (Unit.Y,
    // Unit.X), about 69.5 degrees, and (Unit.X, -Unit.Y) is perpendicular to it, so the car stands
    // 190 from the centre line. A change to LoopRadius has to be carried over to these numbers by
    // hand.
    AddSpawn("Landstraße", FVector(310097.65625 + 190.0 * Unit.X, -190.0 * Unit.Y, 0),
             float(FMath::RadiansToDegrees(std::atan2(Unit.X, Unit.Y))) + 180.f);
    AddSpawn("Stadtrand", FVector(-55000, -80400, 0), 0.f + 180.f);

    CreateCityComponents();
    RebuildSpatialIndex();
}
