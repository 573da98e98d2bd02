/*
 * Checks the minimap of the drive HUD by its numbers: first the two clipping functions on their
 * own, then what a whole paint leaves in the element list. A test puts roads, footprints or cars
 * into the world, settles the rig, paints through PaintAt and looks elements up by layer, position
 * or text. The order matters: settling updates the HUD's state, so poses and limits that must be
 * exact are written again between settling and painting.
 */
#include "HudTestRig.h"

#include "VQRoadNetwork.h"

#include <cmath>

namespace
{
// The rig's view: 1080 px high, scale 1, so the map sits at (168, 912) with radius 118 and clip
// radius 117; at a map radius of 150 m one screen unit is 15000 / 118 cm.
const FVector2f MapCentre(168.f, 912.f);
constexpr float ClipRadius = 117.f;
// About 127.1 cm. It is tied to PaintAt's default radius of 15000, so positions computed with it
// are wrong for a paint at another radius.
constexpr float CmPerUnit = 15000.f / 118.f;
// Painting starts at layer 100 and layer numbers count from there: OnLayer adds the base itself,
// while BoxAt takes the sum, so its 106 is layer 6 in OnLayer.
constexpr int32 Base = 100;

struct FMinimapRig : FHudRig
{
    AVQRoadNetwork* Network = nullptr;

    explicit FMinimapRig(bool bWithNetwork = true)
    {
        if (bWithNetwork)
        {
            Network = World->SpawnActor<AVQRoadNetwork>();
        }
    }
    void PaintAt(float MapRadius = 15000.f)
    {
        Hud->MinimapRadius = MapRadius;
        Paint(Base);
    }
    // Collects elements in paint order, which lets the tests index the result. The pointers lead
    // into List, which the next paint fills anew, so fetch them again after each paint.
    std::vector<const FSlateDrawElement*> OnLayer(EElementType Type, int32 Layer) const
    {
        std::vector<const FSlateDrawElement*> Found;
        for (const FSlateDrawElement& E : List.GetElements())
        {
            if (E.GetElementType() == Type && E.GetLayer() == Base + Layer)
            {
                Found.push_back(&E);
            }
        }
        return Found;
    }
    // Line elements of the map (other parts of the HUD draw lines on the same layers).
    std::vector<const FSlateDrawElement*> MapLines(int32 Layer) const
    {
        std::vector<const FSlateDrawElement*> Found;
        for (const FSlateDrawElement* E : OnLayer(EElementType::Lines, Layer))
        {
            const auto Points = List.GetPoints(*E);
            // The first point alone decides: the map's radius is 118, so 140 leaves a margin for
            // its own lines and shuts out those drawn elsewhere on the screen.
            if (!Points.empty() && (Points[0] - MapCentre).Size() < 140.f)
            {
                Found.push_back(E);
            }
        }
        return Found;
    }
    // The filled areas (layer 2) as their vertex lists.
    std::vector<std::vector<FVector2f>> Areas() const
    {
        std::vector<std::vector<FVector2f>> Result;
        for (const FSlateDrawElement* E : OnLayer(EElementType::CustomVerts, 2))
        {
            std::vector<FVector2f>& Points = Result.emplace_back();
            for (const FSlateVertex& V : List.GetVertices(*E))
            {
                Points.push_back(V.Position);
            }
        }
        return Result;
    }
};

TEST(DriveHudMinimap, PolygonClippingAgainstTheMapCircle)
{
    std::array<FVector2f, 48> Clip;
    for (int32 I = 0; I < 48; ++I)
    {
        // The corners are 7.5 degrees apart and lie on the circle itself, so the edges run just
        // inside it and no point kept by the clipping can be more than 117 from the centre.
        const float A = float(I) * 6.2831853f / 48.f;
        Clip[I] = FVector2f(std::cos(A), std::sin(A)) * ClipRadius;
    }
    const FVector2f Inside[4] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
    const FVQMapPolygon Same = SVQDriveHud::ClipPolygonToConvex(Inside, Clip);
    ASSERT_EQ(Same.Count, 4);
    EXPECT_EQ(Same.Points[2], FVector2f(10, 10));

    // The left corners are sqrt(80 * 80 + 40 * 40) = 89.4 from the centre and stay, the right ones
    // at 204 go. The sides meet the rim near 20 degrees up and down, so the 48-gon's corners at 0,
    // 7.5 and 15 degrees on either side join the outline.
    const FVector2f Crossing[4] = {{80, -40}, {200, -40}, {200, 40}, {80, 40}};
    const FVQMapPolygon Cut = SVQDriveHud::ClipPolygonToConvex(Crossing, Clip);
    EXPECT_GT(Cut.Count, 4) << "cut along the 48-gon";
    for (int32 I = 0; I < Cut.Count; ++I)
    {
        EXPECT_LE(Cut.Points[I].Size(), ClipRadius + 1e-3f);
        EXPECT_GE(Cut.Points[I].X, 80.f - 1e-3f);
    }

    const FVector2f Outside[4] = {{130, 0}, {150, 0}, {150, 20}, {130, 20}};
    EXPECT_LT(SVQDriveHud::ClipPolygonToConvex(Outside, Clip).Count, 3);
}

TEST(DriveHudMinimap, SegmentClippingToACircle)
{
    struct FCase
    {
        FVector2f A, B;
        bool bKept;
        FVector2f ClippedA, ClippedB;
    };
    // In order: cut at both ends, wholly inside, starting inside, passing 150 from the centre,
    // beyond the rim on a line through the centre, and two of zero length. Those last two have no
    // direction to solve for, so the point decides: (20, 20) is 28.3 from the centre and stays.
    const FCase Cases[] = {
        {{-200, 0}, {200, 0}, true, {-100, 0}, {100, 0}},
        {{0, -50}, {0, 50}, true, {0, -50}, {0, 50}},
        {{0, 0}, {300, 0}, true, {0, 0}, {100, 0}},
        {{-200, 150}, {200, 150}, false, {}, {}},
        {{150, 0}, {300, 0}, false, {}, {}},
        {{20, 20}, {20, 20}, true, {20, 20}, {20, 20}},
        {{200, 200}, {200, 200}, false, {}, {}},
    };
    for (const FCase& Case : Cases)
    {
        // Clipping moves both ends in place, so the case's own points are copied first and stay
        // intact for the message.
        FVector2f A = Case.A, B = Case.B;
        EXPECT_EQ(SVQDriveHud::ClipSegmentToCircle(A, B, 100.f), Case.bKept) << Case.A.X << "," << Case.A.Y;
        if (Case.bKept)
        {
            EXPECT_TRUE(A.Equals(Case.ClippedA, 1e-3f) && B.Equals(Case.ClippedB, 1e-3f))
                << A.X << " " << B.X;
        }
    }
}

TEST(DriveHudMinimap, FootprintsInsideCrossingAndOutsideTheMap)
{
    FMinimapRig Rig;
    ASSERT_RIG(Rig);
    // Ahead of the car (world +x is up on the map at yaw 0): inside, across the rim, beyond it.
    Rig.Network->AddFootprint(FVector2D(1000, -500), FVector2D(2000, 500));
    // From 110.1 to 125.9 units ahead, so the rim at 117 runs through it; the next one begins at
    // 149.5 units and has no part on the map.
    Rig.Network->AddFootprint(FVector2D(14000, -1000), FVector2D(16000, 1000));
    Rig.Network->AddFootprint(FVector2D(19000, -500), FVector2D(19500, 500));
    Rig.Settle();
    Rig.PaintAt();

    const auto Areas = Rig.Areas();
    ASSERT_EQ(Areas.size(), 2u) << "the one outside [-rc, rc] is skipped";
    ASSERT_EQ(Areas[0].size(), 4u) << "drawn unclipped";
    float MinY = 1e9f;
    for (const FVector2f& P : Areas[0])
    {
        MinY = std::min(MinY, P.Y);
    }
    EXPECT_NEAR(MinY, MapCentre.Y - 2000.f / CmPerUnit, 1e-3f);
    EXPECT_GT(Areas[1].size(), 4u) << "cut along the 48-gon";
    for (const FVector2f& P : Areas[1])
    {
        EXPECT_LE((P - MapCentre).Size(), ClipRadius + 1e-2f);
    }
}

TEST(DriveHudMinimap, RoadWidthsFollowTheZoomWithAMinimum)
{
    FMinimapRig Rig;
    ASSERT_RIG(Rig);
    Rig.Network->AddRoadSimple({FVector(-20000, 0, 0), FVector(20000, 0, 0)}, 1000.f, 50.f, 1, 1);
    // 100 cm would be 118 * 100 / 15000 = 0.79 units wide, so the minimum of 2.4 must take over.
    // The 1000 cm road gets 7.87 and a casing 3 units wider.
    Rig.Network->AddRoadSimple({FVector(0, 3000, 0), FVector(3000, 3000, 0)}, 100.f, 20.f, 5, 1);
    Rig.Settle();
    Rig.PaintAt();

    const auto Fills = Rig.MapLines(4);
    const auto Casings = Rig.MapLines(3);
    ASSERT_EQ(Fills.size(), 2u);
    ASSERT_EQ(Casings.size(), 2u);
    EXPECT_NEAR(Fills[0]->GetThickness(), 118.f * 1000.f / 15000.f, 1e-4f);
    EXPECT_NEAR(Casings[0]->GetThickness(), 118.f * 1000.f / 15000.f + 3.f, 1e-4f);
    EXPECT_FLOAT_EQ(Fills[1]->GetThickness(), 2.4f);
    EXPECT_TRUE(Fills[0]->GetTint().Equals(FLinearColor(0.7f, 0.71f, 0.74f, 1.f)));
    EXPECT_TRUE(Fills[1]->GetTint().Equals(FLinearColor(0.42f, 0.38f, 0.32f, 1.f)));
    // The main road runs along the car's heading: vertical on the map, cut at the fill's circle.
    const auto Points = Rig.List.GetPoints(*Fills[0]);
    ASSERT_EQ(Points.size(), 2u);
    EXPECT_NEAR(Points[0].X, MapCentre.X, 1e-3f);
    EXPECT_NEAR(Points[1].X, MapCentre.X, 1e-3f);
    EXPECT_NEAR(std::abs(Points[0].Y - MapCentre.Y), ClipRadius - 1.f, 1e-2f);
}

TEST(DriveHudMinimap, NorthBadgeAndRoadsTurnWithTheHeading)
{
    FMinimapRig Rig;
    ASSERT_RIG(Rig);
    // A road along the car's heading of 45 degrees.
    Rig.Network->AddRoadSimple({FVector(-3000, -3000, 0), FVector(3000, 3000, 0)}, 1000.f, 50.f, 2, 1);
    Rig.Car->SetActorRotation(FRotator(0.0, 45.0, 0.0));
    Rig.Settle();
    Rig.Car->SetActorRotation(FRotator(0.0, 45.0, 0.0));
    Rig.PaintAt();

    const auto Fills = Rig.MapLines(4);
    ASSERT_EQ(Fills.size(), 1u);
    const auto Points = Rig.List.GetPoints(*Fills[0]);
    EXPECT_NEAR(Points[0].X, Points[1].X, 1e-2f) << "vertical on the map";

    // World +x sits 45 degrees to the left of the top.
    const FVector2f Badge = MapCentre + FVector2f(-std::sqrt(0.5f), -std::sqrt(0.5f)) * 118.f;
    // The badge is centred on the rim, 83.4 units left of and above the map's centre. BoxAt wants
    // the top left corner, hence the 11.5 taken off.
    EXPECT_NE(Rig.BoxAt(Badge - FVector2f(11.5f, 11.5f), 108), nullptr);
    const FSlateDrawElement* N = Rig.Text("N");
    ASSERT_NE(N, nullptr);
    // Texts go one layer above the layer asked for (their shadows' layer).
    EXPECT_EQ(N->GetLayer(), Base + 10);
}

TEST(DriveHudMinimap, OtherCarsWithinTheDotCircleOnly)
{
    FMinimapRig Rig;
    ASSERT_RIG(Rig);
    // The two cars lie 0.1 units inside and 0.2 outside the limit of 112, which is 13 and 25 cm in
    // the world. So small a drift while settling would turn the result, so both are placed again
    // before the paint.
    AVQVehicle* Near = Rig.World->SpawnActor<AVQVehicle>(FTransform(FVector(111.9 * CmPerUnit, 0.0, 40.0)));
    AVQVehicle* Far = Rig.World->SpawnActor<AVQVehicle>(FTransform(FVector(0.0, 112.2 * CmPerUnit, 40.0)));
    Far->bRemoteControlled = true;
    Rig.Settle();
    Near->SetActorLocation(FVector(111.9 * CmPerUnit, 0.0, 40.0));
    Far->SetActorLocation(FVector(0.0, 112.2 * CmPerUnit, 40.0));
    Rig.PaintAt();

    const FVector2f NearDot = MapCentre + FVector2f(0.f, -111.9f);
    EXPECT_NE(Rig.BoxAt(NearDot - FVector2f(3.f, 3.f), 106), nullptr);
    EXPECT_NE(Rig.BoxAt(NearDot - FVector2f(4.5f, 4.5f), 105), nullptr);
    EXPECT_EQ(Rig.OnLayer(EElementType::Box, 6).size(), 1u) << "the remote car beyond 112 is not drawn";

    Far->SetActorLocation(FVector(0.0, 60.0 * CmPerUnit, 40.0));
    Rig.PaintAt();
    const FSlateDrawElement* Remote =
        Rig.BoxAt(MapCentre + FVector2f(60.f, 0.f) - FVector2f(4.5f, 4.5f), 106);
    ASSERT_NE(Remote, nullptr);
    EXPECT_TRUE(Remote->GetTint().Equals(FLinearColor(0.25f, 0.6f, 1.f, 1.f)));
}

TEST(DriveHudMinimap, SpeedLimitSignInKmhMphAndTheEndOfTheLimit)
{
    struct FCase
    {
        float Limit;
        bool bMph;
        const char* Text;
        float FontSize;
    };
    // 50, 100 and 130 km/h are 31.1, 62.1 and 80.8 mph and must show as 30, 60 and 80, so rounding
    // to whole miles would fail. The three digits of 130 take the smaller font.
    const FCase Cases[] = {
        {50.f, true, "30", 22.f},     {100.f, true, "60", 22.f}, {130.f, true, "80", 22.f},
        {130.f, false, "130", 17.5f}, {50.f, false, "50", 22.f},
    };
    for (const FCase& Case : Cases)
    {
        FMinimapRig Rig;
        ASSERT_RIG(Rig);
        Rig.Settings = [&Case](FVQHudSettings& S) { S.bUseMph = Case.bMph; };
        Rig.Settle();
        // Written after settling, because settling lets the HUD work out the limit from the road
        // network and would overwrite it.
        Rig.Hud->SpeedLimit = Case.Limit;
        Rig.PaintAt();
        const FSlateDrawElement* Number = Rig.Text(Case.Text);
        ASSERT_NE(Number, nullptr) << Case.Limit << (Case.bMph ? " mph" : " km/h");
        EXPECT_EQ(Number->GetLayer(), Base + 14);
        EXPECT_FLOAT_EQ(Number->GetFont().Size, Case.FontSize);
        EXPECT_EQ(Rig.OnLayer(EElementType::Lines, 12).size(), 0u);
    }

    FMinimapRig Rig;
    ASSERT_RIG(Rig);
    Rig.Settle();
    // 0 is the end of a limit, drawn as stripes without a number; -1, checked in the next test,
    // means no sign.
    Rig.Hud->SpeedLimit = 0.f;
    Rig.PaintAt();
    EXPECT_EQ(Rig.OnLayer(EElementType::Lines, 12).size(), 5u) << "five stripes";
    EXPECT_TRUE(Rig.OnLayer(EElementType::Text, 14).empty());
}

TEST(DriveHudMinimap, TheRoadUnderTheCarSetsTheLimitAndNoNetworkShowsNoSign)
{
    FMinimapRig Rig;
    ASSERT_RIG(Rig);
    Rig.Network->AddRoadSimple({FVector(-5000, 0, 0), FVector(5000, 0, 0)}, 1200.f, 70.f, 2, 1);
    Rig.Settle();
    EXPECT_FLOAT_EQ(Rig.Hud->SpeedLimit, 70.f);
    Rig.PaintAt();
    EXPECT_NE(Rig.Text("70"), nullptr);

    FMinimapRig Bare(false);
    ASSERT_RIG(Bare);
    Bare.Settle();
    Bare.PaintAt();
    EXPECT_FLOAT_EQ(Bare.Hud->SpeedLimit, -1.f);
    EXPECT_TRUE(Bare.OnLayer(EElementType::Box, 10).empty());
    EXPECT_TRUE(Bare.MapLines(4).empty());
    // The three discs, the wedge, both arrows, the ring and the north marker still show.
    EXPECT_EQ(Bare.OnLayer(EElementType::CustomVerts, 5).size(), 1u);
    EXPECT_NE(Bare.Text("N"), nullptr);
}
} // namespace
