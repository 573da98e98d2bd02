/*
 * Paints the drive HUD through the shared rig and checks the layers, texts, positions, colours and
 * sizes in the resulting element list, from the rev counter to the chat lines. A test sets inputs
 * on the rig, the car or its physics body, ticks until smoothed values and fades have caught up,
 * and then paints. The smoothed state lives in the HUD, so a paint after too few ticks still shows
 * old values. Expected places are worked out for a 1920 x 1080 view at scale 1 unless a test
 * changes the size or the scale.
 */
#include "HudTestRig.h"
#include "VQPhysicsSubsystem.h"

#include "Fonts/FontMeasure.h"
#include "Misc/StringUtil.h"
#include "UI/VQStyle.h"

#include <cmath>

namespace
{
constexpr float Pi = 3.14159265f;

TEST(DriveHudPaint, LayersReturnedForFullHiddenAndOwnerless)
{
    FHudRig Rig;
    ASSERT_RIG(Rig);
    Rig.Settle();
    // A full HUD takes 16 layers and returns the first free one, so no element may sit on 116
    // itself.
    EXPECT_EQ(Rig.Paint(100), 116);
    for (const FSlateDrawElement& E : Rig.List.GetElements())
    {
        EXPECT_GE(E.GetLayer(), 100);
        EXPECT_LT(E.GetLayer(), 116);
    }

    Rig.bShowHud = false;
    // Half a second for the HUD to fade out. Hidden, it still takes six layers, though nothing is
    // drawn here; without a world or an owner the given layer comes back unchanged.
    Rig.Tick(0.05f, 10);
    EXPECT_EQ(Rig.Paint(100), 106);
    EXPECT_EQ(Rig.List.Num(), 0) << "without settings the frame-rate line is off";

    Rig.bWorld = false;
    EXPECT_EQ(Rig.Paint(100), 100);
    Rig.bOwner = false;
    EXPECT_EQ(Rig.Paint(100), 100);
}

TEST(DriveHudPaint, FrameRateLineShowsAtFullOpacityWhileTheHudIsHidden)
{
    FHudRig Rig;
    ASSERT_RIG(Rig);
    Rig.Settings = [](FVQHudSettings& S) { S.bShowFPS = true; };
    Rig.bShowHud = false;
    Rig.Tick(1.f / 60.f, 5);
    // 540 / 1080 would be 0.5, so the clamp is what counts: the line goes to (13.2, 10.8) in a 6.3
    // font, and its shadow 0.9 lower.
    Rig.ViewSize = {1280.f, 540.f}; // s0 = 0.6 (the lower clamp)
    EXPECT_EQ(Rig.Paint(0), 6);
    const FString Expected = "60 FPS   \xC2\xB7   Physik 2000 Hz \xC2\xB7 0 Schritte \xC2\xB7 0.00 ms";
    const auto Found = Rig.Texts(Expected);
    ASSERT_EQ(Found.size(), 2u) << "the line and its shadow";
    // The shadow is painted first, so index 1 is the line itself. The shadow's own 0.55 is
    // multiplied by the line's 0.62, which gives an alpha of 0.341.
    const FSlateDrawElement& Line = *Found[1];
    EXPECT_TRUE(Line.GetPosition().Equals({22.f * 0.6f, 18.f * 0.6f}));
    EXPECT_EQ(Line.GetLayer(), 3);
    EXPECT_TRUE(Line.GetTint().Equals(FLinearColor(1.f, 1.f, 1.f, 0.62f)));
    EXPECT_FLOAT_EQ(Line.GetFont().Size, 10.5f * 0.6f);
    EXPECT_TRUE(Found[0]->GetTint().Equals(FLinearColor(0.f, 0.f, 0.f, 0.55f * 0.62f)));
    EXPECT_TRUE(Found[0]->GetPosition().Equals({22.f * 0.6f, 18.f * 0.6f + 1.5f * 0.6f}));
    // A dark backing under the line, so that it reads on the light sky.
    const FSlateDrawElement* Backing = Rig.BoxAt({(22.f - 8.f) * 0.6f, (18.f - 4.f) * 0.6f}, 1);
    ASSERT_NE(Backing, nullptr);
    EXPECT_LT(Backing->GetTint().R + Backing->GetTint().G + Backing->GetTint().B, 0.3f);
    EXPECT_GT(Backing->GetTint().A, 0.3f);

    // Parked, nothing steps: the last stepping frame's "slower than real time" is not shown.
    UVQPhysicsSubsystem* Physics = Rig.World->GetSubsystem<UVQPhysicsSubsystem>();
    ASSERT_NE(Physics, nullptr);
    // Only the flag is set here and the step count is still 0. The suffix must depend on both, so
    // it appears only in the paint with 40 steps.
    Physics->bSlowerThanRealTime = true;
    Rig.Paint(0);
    EXPECT_EQ(Rig.Texts(Expected).size(), 2u) << "0 Schritte without the suffix";
    Physics->StepsThisFrame = 40;
    Rig.Paint(0);
    EXPECT_EQ(Rig.Texts("60 FPS   \xC2\xB7   Physik 2000 Hz \xC2\xB7 40 Schritte \xC2\xB7 0.00 ms  "
                        "(langsamer als Echtzeit)")
                  .size(),
              2u);
}

TEST(DriveHudPaint, WithoutSettingsTheClusterAndDamagePanelShowInKmh)
{
    FHudRig Rig;
    ASSERT_RIG(Rig);
    Rig.Settle();
    Rig.Paint(0);
    EXPECT_NE(Rig.Text("KM/H"), nullptr);
    EXPECT_NE(Rig.Text("SCHADEN"), nullptr);
    EXPECT_NE(Rig.Text("F1"), nullptr);
    EXPECT_FALSE(Rig.HasTextStartingWith("ZEITLUPE"));
    EXPECT_FALSE(Rig.HasTextStartingWith("Nodes"));
    // The damage panel sits left of the rev counter.
    EXPECT_NE(Rig.BoxAt({1920.f - 654.f, 1080.f - 160.f}, 0), nullptr);
}

// A 6800 rpm redline and a 7000 rpm limiter: an 8000 rpm dial.
TEST(DriveHudPaint, RevCounterDialTicksLabelsAndRedZone)
{
    FHudRig Rig;
    ASSERT_RIG(Rig);
    Rig.SetEngine(6800.f, 7000.f);
    // 9.549296 is 60 / (2 pi), the rpm in one rad/s, so the engine turns at 680.7 rad/s. The dial
    // shows a smoothed value, hence the check after settling that it is below 0.965 * 6800 = 6562
    // rpm.
    Rig.Body().EngineAngularVelocity = 6500.f / 9.549296f;
    Rig.Settle();
    ASSERT_LT(Rig.Hud->RpmSmoothed, 0.965f * 6800.f) << "not yet blinking";
    Rig.Paint(0);
    const FVector2f C(1920.f - 186.f, 1080.f - 178.f);
    // Maps rpm to an angle on a screen whose y grows downwards: 0 sits at 135 degrees, lower left,
    // 4000 at 270, straight up, and 8000 at 405, lower right. Values beyond the dial stay at its
    // ends.
    const auto Phi = [](float V)
    { return 3.f * Pi / 4.f + std::clamp(V / 8000.f, 0.f, 1.f) * 3.f * Pi / 2.f; };

    for (int32 Major = 0; Major <= 8; ++Major)
    {
        char Label[4];
        std::snprintf(Label, sizeof(Label), "%d", Major);
        // The dial's label, not the speed or gear of the same digit.
        const FSlateDrawElement* Text = nullptr;
        for (const FSlateDrawElement* E : Rig.Texts(Label))
        {
            Text = E->GetFont().Size == 13.f ? E : Text;
        }
        ASSERT_NE(Text, nullptr) << Label;
        const FVector2f Centre = Text->GetPosition() + Text->GetSize() * 0.5f;
        const float A = Phi(1000.f * Major);
        EXPECT_TRUE(Centre.Equals(C + FVector2f(std::cos(A), std::sin(A)) * 84.f, 0.01f)) << Label;
        EXPECT_TRUE(Text->GetTint().Equals(Major >= 7 ? FLinearColor(0.93f, 0.16f, 0.1f, 1.f)
                                                      : FLinearColor(1.f, 1.f, 1.f, 0.72f)))
            << Label;
    }
    for (const FSlateDrawElement* E : Rig.Texts("9"))
    {
        EXPECT_NE(E->GetFont().Size, 13.f) << "no label beyond the dial";
    }

    // Ticks: 17 straight lines from radius 110 inward; the red zone is the layer-2 arc.
    int32 Ticks = 0;
    const FSlateDrawElement* RedZone = nullptr;
    for (const FSlateDrawElement& E : Rig.List.GetElements())
    {
        const auto Points = Rig.List.GetPoints(E);
        if (E.GetElementType() != EElementType::Lines)
        {
            continue;
        }
        // The point count tells the two kinds on this layer apart: a tick has two points, the red
        // arc more. Ticks come every 500 rpm, so 0 to 8000 makes 8000 / 500 + 1 = 17.
        if (Points.size() == 2 && E.GetLayer() == 2)
        {
            ++Ticks;
            EXPECT_NEAR((Points[0] - C).Size(), 110.f, 1e-3f);
        }
        if (Points.size() > 2 && E.GetLayer() == 2)
        {
            RedZone = &E;
        }
    }
    EXPECT_EQ(Ticks, 17);
    ASSERT_NE(RedZone, nullptr);
    const auto Red = Rig.List.GetPoints(*RedZone);
    // atan2 answers between -pi and pi, while 6800 rpm lies at 135 + 0.85 * 270 = 364.5 degrees;
    // the full turn taken off below makes both 4.5 degrees.
    const float Start = std::atan2(Red.front().Y - C.Y, Red.front().X - C.X);
    EXPECT_NEAR(Start, Phi(6800.f) - 2.f * Pi, 1e-4f);
    EXPECT_FLOAT_EQ(RedZone->GetThickness(), 7.f);
    // Looked up anew on each call, because each paint refills the list and an older pointer would
    // no longer belong to it.
    const auto Glow = [&Rig, &C]() { return Rig.BoxAt(C - FVector2f(142.f, 142.f), 1); };
    EXPECT_EQ(Glow(), nullptr) << "6500 rpm is below 96.5 % of the redline";

    // Above 6562 rpm the dial glows and blinks, 4.5 times a second.
    Rig.Body().EngineAngularVelocity = 6700.f / 9.549296f;
    Rig.Tick(0.05f, 20);
    Rig.Hud->HudTime = 10.f / 9.f; // the bright half of a blink
    Rig.Paint(0);
    ASSERT_NE(Glow(), nullptr);
    EXPECT_NEAR(Glow()->GetTint().A, 0.1f, 1e-4f);
    Rig.Hud->HudTime = 10.6f / 9.f;
    Rig.Paint(0);
    ASSERT_NE(Glow(), nullptr);
    EXPECT_NEAR(Glow()->GetTint().A, 0.035f, 1e-4f);
}

TEST(DriveHudPaint, EngineArcAtStandstillAndBeyondTheDial)
{
    FHudRig Rig;
    ASSERT_RIG(Rig);
    const FVector2f C(1920.f - 186.f, 1080.f - 178.f);
    const auto EngineArcs = [&Rig]()
    {
        // These are spans into List's points and hold only until the next paint, so the test
        // assigns Arcs again after its second one.
        std::vector<std::span<const FVector2f>> Arcs;
        for (const FSlateDrawElement& E : Rig.List.GetElements())
        {
            if (E.GetElementType() == EElementType::Lines && E.GetLayer() == 3)
            {
                Arcs.push_back(Rig.List.GetPoints(E));
            }
        }
        return Arcs;
    };
    const auto Needle = [&Rig]() -> FVector2f
    {
        for (const FSlateDrawElement& E : Rig.List.GetElements())
        {
            if (E.GetElementType() == EElementType::Box && E.GetLayer() == 4 &&
                E.GetSize().Equals({10.f, 10.f}))
            {
                return E.GetPosition() + FVector2f(5.f, 5.f);
            }
        }
        // With no such box the result is the screen's corner, far from the dial, so the
        // comparisons fail instead of following a null pointer.
        return {};
    };

    Rig.Body().EngineAngularVelocity = 0.f;
    Rig.Tick(0.05f, 40);
    ASSERT_EQ(Rig.Hud->RpmSmoothed, 0.f);
    Rig.Paint(0);
    auto Arcs = EngineArcs();
    ASSERT_EQ(Arcs.size(), 1u);
    const float Start = 3.f * Pi / 4.f;
    EXPECT_TRUE(Arcs[0].front().Equals(C + FVector2f(std::cos(Start), std::sin(Start)) * 120.f, 1e-3f));
    // At standstill the arc doesn't shrink to nothing but still spans 0.01 rad, which is 1.2 units
    // at radius 120.
    EXPECT_TRUE(Arcs[0].back().Equals(C + FVector2f(std::cos(Start + 0.01f), std::sin(Start + 0.01f)) * 120.f,
                                      1e-3f));
    EXPECT_TRUE(Needle().Equals(C + FVector2f(std::cos(Start), std::sin(Start)) * 120.f, 1e-3f));

    Rig.Body().EngineAngularVelocity = 12000.f / 9.549296f;
    Rig.Tick(0.05f, 60);
    Rig.Paint(0);
    Arcs = EngineArcs();
    ASSERT_EQ(Arcs.size(), 135u) << "one segment per 2 degrees of 270";
    const float End = Start + 3.f * Pi / 2.f;
    EXPECT_TRUE(Needle().Equals(C + FVector2f(std::cos(End), std::sin(End)) * 120.f, 1e-2f));
}

TEST(DriveHudPaint, BadRedlineAndLimiterAreGuarded)
{
    struct FCase
    {
        float Redline;
        float Limiter;
        int32 MaxTicks;
    };
    // The last column is an upper bound, two ticks per 1000 rpm plus one: a dial of 8000 gives 17
    // and one of 1000 gives 3. A huge limiter must stop at MaxDialTicks, or the number of ticks
    // would grow with it. Ordered comparisons with NaN are false, so a plain range check can let
    // it through; here it has to end on the smallest dial.
    const FCase Cases[] = {
        {0.f, 7000.f, 17},
        {-100.f, 0.f, 3},
        {6800.f, 1.e9f, SVQDriveHud::MaxDialTicks + 1},
        {6800.f, std::nanf(""), 3},
    };
    for (const FCase& Case : Cases)
    {
        FHudRig Rig;
        ASSERT_RIG(Rig);
        Rig.SetEngine(Case.Redline, Case.Limiter);
        Rig.Body().EngineAngularVelocity = 300.f;
        Rig.Settle();
        Rig.Paint(0);
        int32 Ticks = 0;
        for (const FSlateDrawElement& E : Rig.List.GetElements())
        {
            const auto Points = Rig.List.GetPoints(E);
            Ticks += (E.GetLayer() == 2 && Points.size() == 2) ? 1 : 0;
            for (const FVector2f& P : Points)
            {
                ASSERT_TRUE(std::isfinite(P.X) && std::isfinite(P.Y)) << Case.Redline << " " << Case.Limiter;
            }
        }
        EXPECT_GT(Ticks, 0);
        EXPECT_LE(Ticks, Case.MaxTicks) << Case.Redline << " " << Case.Limiter;
    }
}

TEST(DriveHudPaint, SpeedGearAndUnits)
{
    struct FCase
    {
        float SpeedKmh;
        bool bMph;
        int32 Gear;
        bool bAutomatic;
        const char* Speed;
        const char* Unit;
        const char* GearText;
        FLinearColor GearColor;
        const char* Mode;
    };
    // Speed shows without its sign, so -20 km/h in reverse reads 20, and 100 km/h is 62.1 mph,
    // shown as 62. Gear -1 is R and 0 is N, and each has its own colour.
    const FCase Cases[] = {
        {-20.f, false, -1, true, "20", "KM/H", "R", {0.93f, 0.16f, 0.1f, 1.f}, "AUTO"},
        {100.f, true, 0, false, "62", "MPH", "N", {1.f, 1.f, 1.f, 0.55f}, "MAN"},
        {50.f, false, 3, true, "50", "KM/H", "3", {1.f, 1.f, 1.f, 1.f}, "AUTO"},
    };
    for (const FCase& Case : Cases)
    {
        FHudRig Rig;
        ASSERT_RIG(Rig);
        Rig.Settings = [&Case](FVQHudSettings& S) { S.bUseMph = Case.bMph; };
        Rig.Body().SpeedKmh = Case.SpeedKmh;
        Rig.Body().Gear = Case.Gear;
        Rig.Body().ShiftTimer = 0.f;
        Rig.Body().Input.bAutomatic = Case.bAutomatic;
        Rig.Tick(0.05f, 80);
        Rig.Paint(0);
        const FVector2f C(1920.f - 186.f, 1080.f - 178.f);
        const FSlateDrawElement* Speed = Rig.Text(Case.Speed);
        ASSERT_NE(Speed, nullptr) << Case.Speed;
        EXPECT_TRUE((Speed->GetPosition() + Speed->GetSize() * 0.5f).Equals({C.X, C.Y - 8.f}, 0.01f));
        EXPECT_EQ(Rig.Texts(Case.Speed).size(), 2u) << "speed has a shadow";
        ASSERT_NE(Rig.Text(Case.Unit), nullptr);
        EXPECT_EQ(Rig.Text(Case.Unit)->GetFont().LetterSpacing, 220);
        // The gear letter on its layer (the minimap's north marker is an "N" too).
        const FSlateDrawElement* Gear = nullptr;
        for (const FSlateDrawElement* Found : Rig.Texts(Case.GearText))
        {
            Gear = Found->GetLayer() == 6 ? Found : Gear;
        }
        ASSERT_NE(Gear, nullptr) << Case.GearText;
        EXPECT_TRUE(Gear->GetTint().Equals(Case.GearColor)) << Case.GearText;
        EXPECT_EQ(Gear->GetLayer(), 6);
        EXPECT_TRUE((Gear->GetPosition() + Gear->GetSize() * 0.5f).Equals({C.X, C.Y + 75.6f + 1.f}, 0.01f));
        EXPECT_NE(Rig.Text(Case.Mode), nullptr) << Case.Mode;
    }
}

TEST(DriveHudPaint, DamagePanelBarAndPosition)
{
    struct FCase
    {
        float Percent;
        bool bSpeedometer;
        float FillWidth; // 0: no fill
    };
    // The full bar is 202 units, so 50 % is 101. At 1 % the share would be 2.02, which is raised
    // to 6, and 0.4 % draws no fill at all.
    const FCase Cases[] = {
        {0.4f, true, 0.f},
        {1.f, true, 6.f},
        {50.f, false, 101.f},
        {100.f, true, 202.f},
    };
    for (const FCase& Case : Cases)
    {
        FHudRig Rig;
        ASSERT_RIG(Rig);
        Rig.Settings = [&Case](FVQHudSettings& S) { S.bShowSpeedometer = Case.bSpeedometer; };
        // A sum of 1500 makes one percent, so the 50 % case needs 75000.
        Rig.Body().DeformationSum = Case.Percent * 1500.f;
        Rig.Tick(0.05f, 60);
        Rig.Paint(0);
        // With the speedometer off the panel moves right into the free space, from x = 1266 to
        // 1564.
        const float Left = Case.bSpeedometer ? 1920.f - 654.f : 1920.f - 356.f;
        const float Top = 1080.f - 160.f;
        ASSERT_NE(Rig.BoxAt({Left, Top}, 0), nullptr) << Case.Percent;
        EXPECT_EQ(Rig.Text("KM/H") != nullptr, Case.bSpeedometer);
        const FSlateDrawElement* Fill = Rig.BoxAt({Left + 92.f, Top + 42.f}, 2);
        if (Case.FillWidth == 0.f)
        {
            EXPECT_EQ(Fill, nullptr) << Case.Percent;
            continue;
        }
        ASSERT_NE(Fill, nullptr) << Case.Percent;
        EXPECT_NEAR(Fill->GetSize().X, Case.FillWidth, 1e-3f);
        EXPECT_TRUE(Fill->GetTint().Equals(SVQDriveHud::GetDamageBarColor(Case.Percent)));
        char Value[16];
        std::snprintf(Value, sizeof(Value), "%.0f %%", Case.Percent);
        EXPECT_NE(Rig.Text(Value), nullptr) << Value;
    }
}

TEST(DriveHudPaint, DamageAndBarColours)
{
    struct FCase
    {
        float Value;
        FLinearColor Zone;
    };
    // GetDamageColor takes a share from 0 to 1 and GetDamageBarColor a percentage from 0 to 100;
    // both are plain floats, so mixing them up gives a wrong colour and no error.
    const FCase Zones[] = {
        {0.f, {1.f, 1.f, 1.f, 0.2f}},
        {0.25f, {1.f, 0.76f, 0.34f, 0.9f}},
        {0.5f, {1.f, 0.66f, 0.18f, 1.f}},
        {1.f, {0.93f, 0.16f, 0.1f, 1.f}},
    };
    for (const FCase& Case : Zones)
    {
        EXPECT_TRUE(SVQDriveHud::GetDamageColor(Case.Value).Equals(Case.Zone)) << Case.Value;
    }
    EXPECT_TRUE(SVQDriveHud::GetDamageBarColor(0.f).Equals({0.35f, 0.9f, 0.45f, 1.f}));
    EXPECT_TRUE(SVQDriveHud::GetDamageBarColor(30.f).Equals({1.f, 0.66f, 0.18f, 1.f}));
    EXPECT_TRUE(SVQDriveHud::GetDamageBarColor(100.f).Equals({0.93f, 0.16f, 0.1f, 1.f}));
}

TEST(DriveHudPaint, IndicatorPills)
{
    FHudRig Rig;
    ASSERT_RIG(Rig);
    Rig.Body().Input.bABS = false;
    Rig.Body().Input.bTCS = true;
    Rig.Body().TcsFactor = 1.f;
    Rig.Body().Input.Handbrake = 1.f;
    Rig.Car->bLightsOn = true;
    Rig.Settle();
    Rig.Paint(0);
    struct FExpect
    {
        const char* Label;
        FLinearColor LabelColor;
    };
    const FExpect Expected[] = {
        {"ABS", {1.f, 1.f, 1.f, 0.25f}},   // neither
        {"TCS", {1.f, 1.f, 1.f, 0.85f}},   // enabled
        {"P", {0.05f, 0.04f, 0.02f, 1.f}}, // active: amber
        {"LICHT", {1.f, 1.f, 1.f, 0.85f}}, // enabled, never amber
    };
    const float Left = 1920.f - 654.f;
    float X = Left + 92.f;
    const float Y = 1080.f - 160.f + 64.f;
    for (const FExpect& E : Expected)
    {
        const FSlateDrawElement* Label = Rig.Text(E.Label);
        ASSERT_NE(Label, nullptr) << E.Label;
        EXPECT_TRUE(Label->GetTint().Equals(E.LabelColor)) << E.Label;
        const FSlateDrawElement* Pill = Rig.BoxAt({X, Y}, 1);
        ASSERT_NE(Pill, nullptr) << E.Label;
        EXPECT_NEAR(Pill->GetSize().X, Label->GetSize().X + 18.f, 1e-3f);
        // The next pill starts 6 units after this one, and a pill is 18 wider than its label: a
        // label 30 wide makes a step of 54. As X is built up from measured widths, one wrong pill
        // shifts the search for those after it.
        X += Pill->GetSize().X + 6.f;
    }
    EXPECT_TRUE(Rig.BoxAt({Left + 92.f, Y}, 1)->GetTint().Equals({1.f, 1.f, 1.f, 0.05f}));
}

TEST(DriveHudPaint, TimeScaleText)
{
    struct FCase
    {
        float Scale;
        const char* Text;
    };
    // A comma as decimal sign, at most two decimals and at least one: 0.333 becomes 0,33, 0.5 has
    // no second decimal and 1 keeps its zero.
    const FCase Cases[] = {{0.5f, "0,5"}, {0.25f, "0,25"}, {0.1f, "0,1"}, {0.333f, "0,33"}, {1.f, "1,0"}};
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(SVQDriveHud::FormatTimeScale(Case.Scale), Case.Text) << Case.Scale;
    }
}

TEST(DriveHudPaint, SlowMotionPillAndCameraToastBelowIt)
{
    FHudRig Rig;
    ASSERT_RIG(Rig);
    Rig.TimeScale = 0.99f;
    Rig.Settle();
    Rig.Paint(0);
    EXPECT_FALSE(Rig.HasTextStartingWith("ZEITLUPE"));

    Rig.TimeScale = 0.5f;
    Rig.Car->CameraMode = EVQCameraMode::Far;
    Rig.Tick(0.6f);
    Rig.Tick(0.2f);
    Rig.Paint(0);
    // The literal is split because a hex escape takes in all hex digits that follow: with the 0
    // directly behind it, the 97 would be read as 970, too large for one character.
    const FSlateDrawElement* Pill = Rig.Text("ZEITLUPE  \xC3\x97"
                                             "0,5");
    ASSERT_NE(Pill, nullptr);
    EXPECT_TRUE(Pill->GetTint().Equals({0.06f, 0.04f, 0.02f, 1.f}));
    EXPECT_EQ(Pill->GetFont().LetterSpacing, 120);
    // The pill is its text plus 18 units left and right and 7 above and below. The corner radius
    // is half the rounded height, 15.5 for a height of 31.4, so the ends are half circles.
    const FVector2f PillSize = Pill->GetSize() + FVector2f(36.f, 14.f);
    const FSlateDrawElement* PillBox = Rig.BoxAt({960.f - PillSize.X * 0.5f, 40.f}, 1);
    ASSERT_NE(PillBox, nullptr);
    EXPECT_NEAR(PillBox->GetCornerRadius(), std::floor(PillSize.Y + 0.5f) * 0.5f, 1e-4f);

    // The toast, fully faded in, 92 units down under the pill.
    const FSlateDrawElement* Name = Rig.Text("Verfolgerkamera weit");
    ASSERT_NE(Name, nullptr);
    EXPECT_NEAR(Name->GetPosition().Y + Name->GetSize().Y * 0.5f, 92.f + 19.f, 1e-3f);
    EXPECT_EQ(Name->GetTint().A, 1.f);
    // Half way through the last 0.35 s it is half faded and 4 units higher.
    Rig.Tick(1.6f - 0.175f);
    Rig.Paint(0);
    Name = Rig.Text("Verfolgerkamera weit");
    ASSERT_NE(Name, nullptr);
    EXPECT_NEAR(Name->GetTint().A, 0.5f, 1e-3f);
    EXPECT_NEAR(Name->GetPosition().Y + Name->GetSize().Y * 0.5f, 92.f + 19.f - 4.f, 1e-3f);
}

TEST(DriveHudPaint, DebugLineHelpHintAndHelpPanel)
{
    FHudRig Rig;
    ASSERT_RIG(Rig);
    Rig.Car->DebugView = 1;
    Rig.Settle();
    Rig.Paint(0);
    char Debug[128];
    // The node and beam counts come from the body, so the expected text holds for whatever car the
    // rig loads; the two zeros need an undamaged one.
    std::snprintf(Debug, sizeof(Debug), "Nodes %d   Beams %d   verformt 0   gebrochen 0",
                  Rig.Body().NumNodes(), Rig.Body().NumBeams());
    const FSlateDrawElement* Line = Rig.Text(Debug);
    ASSERT_NE(Line, nullptr) << Debug;
    EXPECT_TRUE(Line->GetPosition().Equals({22.f, 18.f}));
    EXPECT_NE(Rig.BoxAt({960.f - 48.f, 1080.f - 37.f}, 1), nullptr) << "the F1 key cap";

    // At twice the HUD scale the centred panel would start above the cursor: it starts below it.
    Rig.bShowHelp = true;
    Rig.Settings = [](FVQHudSettings& S) { S.HudScale = 2.f; };
    // Painted without a tick in between, so the help flag and the scale must both take effect in
    // the paint itself.
    Rig.Paint(0);
    const float S = 2.f;
    EXPECT_EQ(Rig.Text("Hilfe"), nullptr);
    ASSERT_NE(Rig.Text("STEUERUNG"), nullptr);
    // The 18 isn't scaled but the line height is: 18 + 48 = 66, and the title follows 20 + 38
    // further down, at 124.
    const float CursorY = 18.f + 24.f * S; // after the debug line
    EXPECT_NEAR(Rig.Text("STEUERUNG")->GetPosition().Y, CursorY + 10.f * S + 19.f * S, 1e-3f);
    EXPECT_EQ(Rig.Texts("- / -").size(), 3u);
    EXPECT_NE(Rig.Text("Men\xC3\xBC"), nullptr);
    // The key column is as wide as the widest key cap ("Rechte Maus"), as it is wider than 90.
    const float Widest = SVQDriveHud::MeasureText("Rechte Maus", FVQStyle::Font(10.5f * S, 2)).X + 16.f * S;
    ASSERT_GT(Widest, 90.f * S);
    const FSlateDrawElement* Desc = Rig.Text("Lenken");
    ASSERT_NE(Desc, nullptr);
    EXPECT_NEAR(Desc->GetPosition().X, 28.f * S + 22.f * S + Widest + 14.f * S, 1e-3f);
}

TEST(DriveHudPaint, PlayerListAndChatLines)
{
    FHudRig Rig;
    ASSERT_RIG(Rig);
    Rig.bHasNet = true;
    Rig.Net.bInSession = true;
    Rig.Net.ServerName = "Hafenrunde";
    Rig.Net.PingMs = 37;
    Rig.Net.LocalPlayerId = 2;
    // Id 2 is the local player's, so this row gets the suffix. As the second row it lies one row
    // height of 22 further down, at y = 90.
    Rig.Players = {{1, "Ada", FLinearColor(1.f, 0.f, 0.f, 1.f)},
                   {2, "Bert", FLinearColor(0.f, 1.f, 0.f, 1.f)}};
    for (int32 I = 0; I < 10; ++I)
    {
        Rig.Chat.push_back("Zeile " + std::to_string(I));
    }
    Rig.Net.ChatLinesReceived = 10;
    Rig.Settle();
    Rig.Paint(0);
    ASSERT_NE(Rig.Text("Hafenrunde"), nullptr);
    EXPECT_NE(Rig.Text("2 Spieler \xC2\xB7 37 ms"), nullptr);
    EXPECT_NE(Rig.Text("Ada"), nullptr);
    ASSERT_NE(Rig.Text("Bert  (du)"), nullptr);
    EXPECT_TRUE(Rig.Text("Bert  (du)")->GetPosition().Equals({54.f, 18.f + 6.f + 44.f + 22.f}));
    EXPECT_EQ(Rig.Text("Zeile 2"), nullptr) << "only the last seven lines";
    ASSERT_NE(Rig.Text("Zeile 3"), nullptr);
    ASSERT_NE(Rig.Text("Zeile 9"), nullptr);
    // Seven lines above the minimap: bottom at H - 320.
    const float Height = (7.f * 22.f + 18.f);
    EXPECT_NEAR(Rig.Text("Zeile 3")->GetPosition().Y, 1080.f - 320.f - Height + 9.f, 1e-3f);
    EXPECT_NEAR(Rig.Text("Zeile 9")->GetTint().A, 0.94f, 1e-5f);

    // Ticks by just what is missing to an age of 13 s, where the lines are half faded; 2 s later
    // they are gone. An open chat box shows them at full opacity in spite of their age.
    Rig.Tick(13.f - Rig.Hud->ChatAge);
    Rig.Paint(0);
    EXPECT_NEAR(Rig.Text("Zeile 9")->GetTint().A, 0.94f * 0.5f, 1e-4f);
    Rig.bChatOpen = true;
    Rig.Paint(0);
    EXPECT_NEAR(Rig.Text("Zeile 9")->GetTint().A, 0.94f, 1e-5f);
    // While typing the lines move up out of the chat box's way.
    EXPECT_NEAR(Rig.Text("Zeile 3")->GetPosition().Y, 1080.f - 368.f - Height + 9.f, 1e-3f);
    Rig.bChatOpen = false;
    Rig.Tick(2.f);
    Rig.Paint(0);
    EXPECT_EQ(Rig.Text("Zeile 9"), nullptr);

    Rig.Net.bInSession = false;
    Rig.Paint(0);
    EXPECT_EQ(Rig.Text("Hafenrunde"), nullptr);
}
// A server's name and chat lines are drawn only up to a length, cut between characters, however
// long the server sends them: a megabyte line would otherwise be measured and drawn every frame.
TEST(DriveHudPaint, LongServerNamesAndChatLinesAreCutBetweenCharacters)
{
    FHudRig Rig;
    ASSERT_RIG(Rig);
    Rig.bHasNet = true;
    Rig.Net.bInSession = true;
    // Two-byte characters, so a cut at the byte cap would fall inside one if not put back.
    FString Name = "S";
    FString Line = "L";
    // Each text gets 1 + 2 * 1048576 bytes. The single byte in front puts the character starts on
    // odd offsets, so an even cap falls inside a character and the cut moves back by one, which is
    // why the sizes below are the cap less one.
    for (int32 I = 0; I < 1 << 20; ++I)
    {
        Name += "\xC3\xA4";
        Line += "\xC3\xB6";
    }
    Rig.Net.ServerName = Name;
    Rig.Chat = {Line};
    Rig.Net.ChatLinesReceived = 1;
    Rig.Settle();
    Rig.Paint(0);
    const FString DrawnName(FStringUtil::LeftUtf8(Name, FVQHudNet::MaxServerNameBytes));
    const FString DrawnLine(FStringUtil::LeftUtf8(Line, FVQHudNet::MaxChatLineBytes));
    EXPECT_EQ(DrawnName.size(), FVQHudNet::MaxServerNameBytes - 1);
    EXPECT_EQ(DrawnLine.size(), FVQHudNet::MaxChatLineBytes - 1);
    EXPECT_TRUE(FStringUtil::IsValidUtf8(DrawnName) && FStringUtil::IsValidUtf8(DrawnLine));
    EXPECT_NE(Rig.Text(DrawnName), nullptr);
    EXPECT_NE(Rig.Text(DrawnLine), nullptr);
    // Searching for one byte more than the cap finds a name drawn too long, which the exact match
    // above would not notice if both were drawn.
    EXPECT_FALSE(Rig.HasTextStartingWith(Name.substr(0, FVQHudNet::MaxServerNameBytes + 1)));
    EXPECT_EQ(FStringUtil::LeftUtf8("abc", 8), "abc");
    // The three-byte character would end at byte 4, so with a cap of 3 only the letter before it
    // is left.
    EXPECT_EQ(FStringUtil::LeftUtf8("a\xE2\x82\xAC", 3), "a");
}
} // namespace
