// The tyre model: radial load and friction, relaxed and combined slips, the low-speed hold, and the
// distribution of hub forces over the knuckle.

#include "DrivetrainTestUtil.h"

#include "Physics/VQWheelLanes.h"

#include <bit>
#include <cmath>
#include <limits>

using namespace VQDriveTest;

namespace
{
constexpr int32 FrontLeft = 0;

// The knuckle nodes of a wheel and their mass centre.
struct FKnuckle
{
    std::array<int32, 4> Nodes;
    FVector3f Centre;
    float Mass;
};

FKnuckle KnuckleOf(const FVQSoftBody& Body, int32 Wheel)
{
    const FVQWheelDef& W = Body.Def->wheels[Wheel];
    FKnuckle K{{W.H, W.LBJ, W.UBJ, W.TR}, FVector3f(0.f), 0.f};
    for (int32 Node : K.Nodes)
    {
        K.Centre += Body.Positions[Node] * Body.Masses[Node];
        K.Mass += Body.Masses[Node];
    }
    K.Centre /= K.Mass;
    return K;
}

// Places the fixture car's tyres at rest in neutral (one sub-step), then moves the knuckle of Wheel as a
// rigid body: sliding at Slide and turning at Turn (rad/s in the wheel's axes: forward, axle, up) about
// the wheel's centre, the wheel itself standing still with no slip yet.
FVQWheelState& MoveKnuckle(FRigidCarRig& Rig, int32 Wheel, const FVector3f& Slide, const FVector3f& Turn)
{
    FVQSoftBody& Body = Rig.Body;
    Body.Gear = Body.TargetGear = 0;
    Body.UpdateDrivetrain(SubstepSeconds, Rig.World);
    FVQWheelState& State = Body.Wheels[Wheel];
    const FVector3f Omega = State.LongDir * Turn.X + State.Axle * Turn.Y + FVector3f(0.f, 0.f, Turn.Z);
    for (const int32 Node : KnuckleOf(Body, Wheel).Nodes)
    {
        Body.Velocities[Node] = Slide + (Omega ^ (Body.Positions[Node] - State.Center));
    }
    State.Spin = 0.f;
    State.LongDeflection = State.LatDeflection = 0.f;
    return State;
}

void ExpectNear(const FVector3f& Actual, const FVector3f& Expected, float Tolerance)
{
    EXPECT_NEAR(Actual.X, Expected.X, Tolerance);
    EXPECT_NEAR(Actual.Y, Expected.Y, Tolerance);
    EXPECT_NEAR(Actual.Z, Expected.Z, Tolerance);
}
} // namespace

TEST(Tyre, LoadAndFrictionFollowPressAndSurface)
{
    struct FCase
    {
        const char* Name;
        float Depth;
        float Friction;
        float NominalLoad;
        float ExpectedLoad;
        float ExpectedMu; // the tyre's mu is 1
    };
    const FCase Cases[] = {
        {"1 cm into the ground carries 2400 N", 0.01f, 0.7f, 3500.f, 2400.f, -1.f},
        {"nominal load on a neutral surface keeps mu", 0.01f, 0.7f, 2400.f, 2400.f, 1.f},
        {"ice takes the lower clamp", 0.01f, 0.05f, 2400.f, 2400.f, 0.1f},
        {"a grippy surface takes the upper clamp", 0.01f, 1.2f, 2400.f, 2400.f, 1.3f},
        {"the load is capped at 8 x nominal", 0.2f, 0.7f, 3500.f, 28000.f, -1.f},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const auto Def = LoadDriveCar();
        for (FVQWheelDef& Wheel : Def->wheels)
        {
            Wheel.nominalLoad = Case.NominalLoad;
        }
        FRigidCarRig Rig;
        ASSERT_TRUE(Rig.Init(Def, Case.Friction, Case.Depth));
        Rig.Body.UpdateDrivetrain(SubstepSeconds, Rig.World);
        const FVQWheelState& Wheel = Rig.Body.Wheels[FrontLeft];
        ASSERT_TRUE(Wheel.bContact);
        EXPECT_NEAR(Wheel.Load, Case.ExpectedLoad, 0.5f);
        EXPECT_NEAR(Wheel.SurfaceFriction, Case.Friction, 1.e-6f);
        ExpectNear(Wheel.ContactNormal, FVector3f(0.f, 0.f, 1.f), 1.e-6f);
        EXPECT_NEAR(Wheel.ContactPoint.Z, 0.f, 1.e-4f);
        if (Case.ExpectedMu > 0.f)
        {
            EXPECT_NEAR(Wheel.Mu, Case.ExpectedMu, 1.e-4f);
        }
        // At rest the tyre pushes straight up.
        EXPECT_NEAR(Wheel.ForceLong, 0.f, 1.e-3f);
        EXPECT_NEAR(Wheel.ForceLat, 0.f, 1.e-3f);
    }
}

// A tyre rolling at 20 m/s with a held slip velocity and side velocity; the car's motion is frozen and
// the wheel's spin is reset every sub-step so that the slips stay as set.
TEST(Tyre, RelaxedSlipsAndCombinedForces)
{
    constexpr float Speed = 20.f;
    struct FCase
    {
        const char* Name;
        float SlipVelocity; // r spin - v, m/s
        float SideVelocity; // m/s
        float Fx = 0.f;
        float Fy = 0.f;
        float TanAlphaAtTimeConstant = 0.f;
    };
    FCase Cases[] = {
        {"pure cornering", 0.f, -1.f},
        {"pure braking", -2.f, 0.f},
        {"braking in a corner", -2.f, -1.f},
    };
    const auto Def = LoadDriveCar();
    const FVQWheelDef& TyreDef = Def->wheels[FrontLeft];
    for (FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FRigidCarRig Rig;
        ASSERT_TRUE(Rig.Init(Def));
        Rig.SetVelocity(FVector3f(Speed, Case.SideVelocity, 0.f));
        Rig.Body.Gear = Rig.Body.TargetGear = 0;
        // The lateral state's time constant: relaxLat / |v| = 0.021 s, 42 sub-steps.
        const int32 TimeConstantSteps =
            static_cast<int32>(std::lround(TyreDef.relaxLat / Speed / SubstepSeconds));
        for (int32 Step = 0; Step < 400; ++Step)
        {
            for (FVQWheelState& Wheel : Rig.Body.Wheels)
            {
                Wheel.Spin = (Speed + Case.SlipVelocity) / TyreDef.radius;
            }
            Rig.Body.UpdateDrivetrain(SubstepSeconds, Rig.World);
            if (Step + 1 == TimeConstantSteps)
            {
                Case.TanAlphaAtTimeConstant = std::tan(Rig.Body.Wheels[FrontLeft].SlipAngle);
            }
        }
        const FVQWheelState& Wheel = Rig.Body.Wheels[FrontLeft];
        ASSERT_TRUE(Wheel.bContact);
        // Steady states: slip ratio = slip velocity / speed, tan(slip angle) = -side velocity / speed.
        EXPECT_NEAR(Wheel.SlipRatio, Case.SlipVelocity / Speed, 1.e-4f);
        EXPECT_NEAR(std::tan(Wheel.SlipAngle), -Case.SideVelocity / Speed, 1.e-4f);
        EXPECT_NEAR(Wheel.SlipSpeed, std::hypot(Case.SlipVelocity, Case.SideVelocity), 1.e-4f);
        // The lateral state has covered 1 - 1/e of the way after one time constant.
        EXPECT_NEAR(Case.TanAlphaAtTimeConstant, -Case.SideVelocity / Speed * (1.f - std::exp(-1.f)), 1.e-3f);

        // Within the friction limit; above 2.5 m/s the hold adds nothing, and the rolling resistance
        // acts on the spin, so pure cornering has no force along the wheel.
        const float FMax = Wheel.Load * Wheel.Mu;
        Case.Fx = Wheel.ForceLong;
        Case.Fy = Wheel.ForceLat;
        EXPECT_LE(std::hypot(Case.Fx, Case.Fy), FMax * 1.0001f);
        if (Case.SlipVelocity == 0.f)
        {
            EXPECT_EQ(Wheel.ForceLong, 0.f);
        }
        if (Case.SideVelocity == 0.f)
        {
            EXPECT_EQ(Wheel.ForceLat, 0.f);
        }
        // Braking pulls back, a slide to the left is resisted to the right.
        EXPECT_GE(Case.Fx * Case.SlipVelocity, 0.f);
        EXPECT_LE(Case.Fy * Case.SideVelocity, 0.f);
    }
    // Combined slip shares the grip: each component is smaller than with its slip alone.
    EXPECT_LT(std::abs(Cases[2].Fx), std::abs(Cases[1].Fx));
    EXPECT_LT(std::abs(Cases[2].Fy), std::abs(Cases[0].Fy));
}

// The slips are those of the tread at the contact, where the tyre's force pushes the knuckle: a knuckle
// rocking about the wheel's centre slides its tread over the ground, and one turning about its axle
// does not (the wheel turns on its bearing). Measured at the hub, the rocking went unseen, so the
// force at the tread drove it without ever being stored or damped: a wreck's wheel rocked for ever.
TEST(Tyre, SlipsAreThoseOfTheTreadAtTheContact)
{
    struct FCase
    {
        const char* Name;
        FVector3f Slide;      // of the whole knuckle, m/s
        FVector3f Turn;       // rad/s about the wheel's centre, in the wheel's axes (forward, axle, up)
        float TreadSideSpeed; // m/s per unit of the lever from the centre to the contact
        float TreadSideShift; // m/s
    };
    const FCase Cases[] = {
        {"the knuckle slides sideways", FVector3f(0.f, 0.5f, 0.f), FVector3f(0.f), 0.f, 0.5f},
        {"the knuckle rocks about the wheel's forward axis", FVector3f(0.f), FVector3f(2.f, 0.f, 0.f), 2.f,
         0.f},
        {"the knuckle turns about its axle", FVector3f(0.f), FVector3f(0.f, 3.f, 0.f), 0.f, 0.f},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FRigidCarRig Rig;
        ASSERT_TRUE(Rig.Init(LoadDriveCar()));
        const FVQWheelState& Wheel = MoveKnuckle(Rig, FrontLeft, Case.Slide, Case.Turn);
        ASSERT_TRUE(Wheel.bContact);
        Rig.Body.UpdateDrivetrain(SubstepSeconds, Rig.World);
        const float Lever = FVector3f::Dist(Wheel.Center, Wheel.ContactPoint - FVector3f(Rig.Body.Origin));
        const float SideSpeed = Case.TreadSideSpeed * Lever + Case.TreadSideShift;
        EXPECT_NEAR(Wheel.SlipSpeed, SideSpeed, 1.e-3f);
        EXPECT_NEAR(std::abs(Wheel.LatDeflection), SideSpeed * SubstepSeconds, 1.e-6f);
        EXPECT_NEAR(Wheel.LongDeflection, 0.f, 1.e-6f);
    }
}

// The brake sits on the knuckle: a braked wheel is held to the knuckle's own turn about the axle, so
// its tread moves with the knuckle that takes the brake's reaction, while the rolling resistance alone
// holds a wheel still on the ground. (Held still in space, the tread of a braked wheel on a knuckle
// rocking about its axle never moved with it, and a parked car's rear knuckles rocked ever harder.)
TEST(Tyre, ABrakedWheelTurnsWithItsKnuckle)
{
    struct FCase
    {
        const char* Name;
        float Handbrake;
        float HeldSpinPerTurn; // the wheel's spin after a sub-step per rad/s of the knuckle's turn
    };
    const FCase Cases[] = {
        {"on the handbrake", 1.f, 1.f},
        {"brakes released", 0.f, 0.f},
    };
    constexpr int32 RearLeft = 2;
    constexpr float Turn = 1.f;
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FRigidCarRig Rig;
        ASSERT_TRUE(Rig.Init(LoadDriveCar()));
        Rig.Body.Input.Handbrake = Case.Handbrake;
        const FVQWheelState& Wheel = MoveKnuckle(Rig, RearLeft, FVector3f(0.f), FVector3f(0.f, Turn, 0.f));
        ASSERT_TRUE(Wheel.bContact);
        Rig.Body.UpdateDrivetrain(SubstepSeconds, Rig.World);
        EXPECT_NEAR(Wheel.Spin, Case.HeldSpinPerTurn * Turn, 1.e-3f);
    }
}

TEST(Tyre, LiftedWheelForgetsItsSlipWithinASixtiethOfASecond)
{
    FRigidCarRig Rig;
    ASSERT_TRUE(Rig.Init(LoadDriveCar(), 0.7f, -0.2f));
    FVQWheelState& Wheel = Rig.Body.Wheels[FrontLeft];
    Wheel.LongDeflection = 0.1f;
    Wheel.LatDeflection = -0.2f;
    Rig.Body.UpdateDrivetrain(SubstepSeconds, Rig.World);
    EXPECT_FALSE(Wheel.bContact);
    EXPECT_EQ(Wheel.Load, 0.f);
    EXPECT_NEAR(Wheel.LongDeflection, 0.097f, 1.e-6f);
    EXPECT_NEAR(Wheel.LatDeflection, -0.194f, 1.e-6f);
    for (int32 Step = 1; Step < 33; ++Step)
    {
        Rig.Body.UpdateDrivetrain(SubstepSeconds, Rig.World);
    }
    EXPECT_LT(std::abs(Wheel.LatDeflection), 0.2f * std::exp(-0.95f));
}

// A parked car stands still on a 10 degree slope: across it with the brakes released, and along it
// held only by the handbrake (rear wheels). Along a slope gentler than the rolling resistance
// (0.5 degrees against about 0.7) the rolling resistance alone holds the free wheels.
TEST(Tyre, HoldForceKeepsAParkedCarStillOnASlope)
{
    struct FCase
    {
        const char* Name;
        FVector3f Downhill;
        float Handbrake;
        float SlopeDegrees;
    };
    const FCase Cases[] = {
        {"across the slope, brakes released", FVector3f(0.f, 1.f, 0.f), 0.f, 10.f},
        {"along the slope on the handbrake", FVector3f(1.f, 0.f, 0.f), 1.f, 10.f},
        {"along a gentle slope, brakes released", FVector3f(1.f, 0.f, 0.f), 0.f, 0.5f},
    };
    for (const FCase& Case : Cases)
    {
        const float Slope = FMath::DegreesToRadians(Case.SlopeDegrees);
        SCOPED_TRACE(Case.Name);
        FRigidCarRig Rig;
        ASSERT_TRUE(Rig.Init(LoadDriveCar()));
        Rig.Gravity = (Case.Downhill * std::sin(Slope) - FVector3f(0.f, 0.f, std::cos(Slope))) * 9.81f;
        Rig.Body.Input.Handbrake = Case.Handbrake;
        const FVector3f Start = Rig.Position();
        for (int32 Frame = 0; Frame < 60; ++Frame)
        {
            Rig.Frame();
        }
        const FVector3f Settled = Rig.Position();
        for (int32 Frame = 0; Frame < 120; ++Frame)
        {
            Rig.Frame();
        }
        // The tyres take the slope within a few millimetres and then hold without creeping.
        EXPECT_LT(FVector3f::Dist(Start, Settled), 0.02f);
        EXPECT_LT(FVector3f::Dist(Settled, Rig.Position()), 0.001f);
        EXPECT_LT(Rig.Velocity().Size(), 0.002f);
    }
}

TEST(Tyre, HubForceReachesTheKnuckleAsNetForceAndMoment)
{
    struct FCase
    {
        const char* Name;
        FVector3f Force;
        FVector3f PointOffset; // from the knuckle's mass centre
        FVector3f Moment;
    };
    const FCase Cases[] = {
        {"force through the mass centre", FVector3f(300.f, -200.f, 2500.f), FVector3f(0.f), FVector3f(0.f)},
        {"force at the contact patch", FVector3f(1500.f, 800.f, 3000.f), FVector3f(0.02f, -0.05f, -0.3f),
         FVector3f(0.f)},
        {"pure torque about the axle", FVector3f(0.f), FVector3f(0.f), FVector3f(0.f, 400.f, 0.f)},
        {"force and moment", FVector3f(-700.f, 100.f, 2000.f), FVector3f(0.1f, 0.f, -0.25f),
         FVector3f(30.f, 0.f, -60.f)},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FVQSoftBody Body;
        ASSERT_TRUE(Body.Build(LoadDriveCar(), FTransform::Identity));
        const FKnuckle K = KnuckleOf(Body, FrontLeft);
        std::fill(Body.Forces.begin(), Body.Forces.end(), FVector3f(0.f));
        Body.ApplyHubForce(FrontLeft, Case.Force, K.Centre + Case.PointOffset, Case.Moment);

        FVector3f NetForce(0.f);
        FVector3f NetMoment(0.f);
        for (int32 I = 0; I < Body.NumNodes(); ++I)
        {
            NetForce += Body.Forces[I];
            NetMoment += (Body.Positions[I] - K.Centre) ^ Body.Forces[I];
        }
        ExpectNear(NetForce, Case.Force, 1.e-2f);
        ExpectNear(NetMoment, (Case.PointOffset ^ Case.Force) + Case.Moment, 1.e-2f);
        for (int32 I = 0; I < Body.NumNodes(); ++I)
        {
            if (std::find(K.Nodes.begin(), K.Nodes.end(), I) == K.Nodes.end())
            {
                EXPECT_EQ(Body.Forces[I], FVector3f(0.f)) << "node " << I;
            }
        }
    }
}

TEST(Tyre, CollinearKnuckleFallsBackToAPureForce)
{
    FVQSoftBody Body;
    ASSERT_TRUE(Body.Build(LoadDriveCar(), FTransform::Identity));
    const FVQWheelDef& W = Body.Def->wheels[FrontLeft];
    // All four knuckle nodes on the kingpin line: no inertia about it.
    Body.Positions[W.H] = (Body.Positions[W.LBJ] + Body.Positions[W.UBJ]) * 0.5f;
    Body.Positions[W.TR] = Body.Positions[W.LBJ] * 0.25f + Body.Positions[W.UBJ] * 0.75f;
    const FKnuckle K = KnuckleOf(Body, FrontLeft);
    std::fill(Body.Forces.begin(), Body.Forces.end(), FVector3f(0.f));
    const FVector3f Force(1000.f, 500.f, 3000.f);
    Body.ApplyHubForce(FrontLeft, Force, K.Centre + FVector3f(0.f, 0.f, -0.3f), FVector3f(10.f, 0.f, 0.f));
    for (int32 Node : K.Nodes)
    {
        ExpectNear(Body.Forces[Node], Force * (Body.Masses[Node] / K.Mass), 1.e-3f);
    }
    EXPECT_NEAR(
        Body.KnuckleEffectiveMass(FrontLeft, K.Centre + FVector3f(0.f, 0.f, -0.3f), FVector3f(1.f, 0.f, 0.f)),
        K.Mass, 1.e-3f);
}

TEST(Tyre, KnuckleEffectiveMassIsFullThroughTheCentreAndLessOffIt)
{
    FVQSoftBody Body;
    ASSERT_TRUE(Body.Build(LoadDriveCar(), FTransform::Identity));
    const FKnuckle K = KnuckleOf(Body, FrontLeft);
    const FVector3f Forward(1.f, 0.f, 0.f);
    EXPECT_NEAR(Body.KnuckleEffectiveMass(FrontLeft, K.Centre, Forward), K.Mass, 1.e-3f);
    // A push along x at the contact patch, 30 cm below, also turns the knuckle.
    const float AtContact =
        Body.KnuckleEffectiveMass(FrontLeft, K.Centre + FVector3f(0.f, 0.f, -0.3f), Forward);
    EXPECT_GT(AtContact, 0.f);
    EXPECT_LT(AtContact, 0.5f * K.Mass);
    // Along the arm the push goes through the centre again.
    EXPECT_NEAR(
        Body.KnuckleEffectiveMass(FrontLeft, K.Centre + FVector3f(0.f, 0.f, -0.3f), FVector3f(0.f, 0.f, 1.f)),
        K.Mass, 1.e-3f);
    EXPECT_EQ(Body.KnuckleEffectiveMass(7, K.Centre, Forward), 1.f) << "no such wheel";
}

// The tyres' library calls on four wheels' lanes: an axle's second wheel takes the first one's result
// only where its argument has the same bits (or, for an odd function, the bits but the sign), so every
// lane keeps the bits of its own call (the sign of a zero, a NaN) and a lane whose axle partner is not
// computed makes its own call.
TEST(Tyre, LaneCallsAreSharedOnlyByAnAxlesWheelsWithTheSameArgumentBits)
{
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    struct FCase
    {
        const char* Name;
        std::array<float, 4> In;
        int32 Lanes;
        int32 Calls;
        int32 OddCalls;
    };
    const FCase Cases[] = {
        {"both axles alike", {0.2f, 0.2f, -0.3f, -0.3f}, 0b1111, 2, 2},
        {"left and right differ on the front axle", {0.2f, 0.25f, 0.3f, 0.3f}, 0b1111, 3, 3},
        {"mirrored on both axles", {0.2f, -0.2f, -0.3f, 0.3f}, 0b1111, 4, 2},
        {"zeros of either sign", {0.f, -0.f, -0.f, 0.f}, 0b1111, 4, 2},
        {"a NaN of the same bits, and its mirror", {NaN, NaN, NaN, -NaN}, 0b1111, 3, 2},
        {"an axle's first wheel left out", {0.2f, 0.2f, 0.2f, -0.2f}, 0b1010, 2, 2},
        {"an axle's second wheel left out", {0.5f, 0.5f, 0.5f, -0.5f}, 0b0101, 2, 2},
        {"alike across the axles only", {0.2f, 0.3f, -0.3f, 0.4f}, 0b1111, 4, 4},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        int32 Calls = 0;
        const auto Atan = [&Calls](float V)
        {
            ++Calls;
            return std::atan(V);
        };
        VQWheelLanes::FSharedCall Plain, Odd;
        int32 PlainCalls = 0;
        for (int32 L = 0; L < 4; ++L)
        {
            if (!((Case.Lanes >> L) & 1))
            {
                continue;
            }
            const bool bPartner = (L & 1) != 0 && ((Case.Lanes >> (L - 1)) & 1) != 0;
            const uint32 Own = std::bit_cast<uint32>(std::atan(Case.In[L]));
            const int32 Before = Calls;
            EXPECT_EQ(std::bit_cast<uint32>(Plain.Of(Case.In[L], bPartner, Atan)), Own) << "lane " << L;
            PlainCalls += Calls - Before;
            EXPECT_EQ(std::bit_cast<uint32>(Odd.Of<true>(Case.In[L], bPartner, Atan)), Own)
                << "odd, lane " << L;
        }
        EXPECT_EQ(PlainCalls, Case.Calls);
        EXPECT_EQ(Calls - PlainCalls, Case.OddCalls) << "odd";
    }
}

// The tyres take a mirrored slip angle's atan from the other side's with the sign bit flipped: the
// library's atan must be odd to the bit, NaNs included, as it is where the results were set. A sweep
// through every sign-less bit pattern at a stride shows a library where it is not.
TEST(Tyre, TheLibrarysAtanIsOddToTheBit)
{
    int32 Mismatches = 0;
    uint32 First = 0;
    for (uint64 Bits = 0; Bits < 0x80000000ull; Bits += 509)
    {
        const float X = std::bit_cast<float>(static_cast<uint32>(Bits));
        const uint32 Positive = std::bit_cast<uint32>(std::atan(X));
        const uint32 Negative = std::bit_cast<uint32>(std::atan(std::bit_cast<float>(static_cast<uint32>(Bits) | 0x80000000u)));
        if ((Positive ^ 0x80000000u) != Negative)
        {
            First = Mismatches++ == 0 ? static_cast<uint32>(Bits) : First;
        }
    }
    EXPECT_EQ(Mismatches, 0) << "first at bits " << std::hex << First;
}
