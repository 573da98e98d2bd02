// The tyres and the driveline neither make nor lose momentum of their own: a car in free flight keeps
// its momentum, and a car rolling on level ground is carried by its tyres (and node contacts) exactly
// against its weight, as the soft body's impulse diagnostics account it.

#include "DrivingRun.h"

#include <cmath>

using namespace VQDriveTest;

namespace
{
constexpr double Gravity = 9.81;

// Sum of m v over all nodes, in double precision.
FVector Momentum(const FVQSoftBody& Body)
{
    FVector Sum(0.0);
    for (int32 I = 0; I < Body.NumNodes(); ++I)
    {
        Sum += FVector(Body.Velocities[I]) * double(Body.Masses[I]);
    }
    return Sum;
}

// Sum of (x - c) x m v over all nodes about their mass centre c, in double precision.
FVector AngularMomentum(const FVQSoftBody& Body)
{
    FVector Weighted(0.0);
    double Mass = 0.0;
    for (int32 I = 0; I < Body.NumNodes(); ++I)
    {
        Weighted += FVector(Body.Positions[I]) * double(Body.Masses[I]);
        Mass += Body.Masses[I];
    }
    const FVector Centre = Weighted / Mass;
    FVector Sum(0.0);
    for (int32 I = 0; I < Body.NumNodes(); ++I)
    {
        Sum += (FVector(Body.Positions[I]) - Centre) ^ (FVector(Body.Velocities[I]) * double(Body.Masses[I]));
    }
    return Sum;
}

double TotalMass(const FVQSoftBody& Body)
{
    double Sum = 0.0;
    for (int32 I = 0; I < Body.NumNodes(); ++I)
    {
        Sum += Body.Masses[I];
    }
    return Sum;
}

// Moves every node at V plus a slow tumble about the centre of mass; the wheels spin.
void Launch(FVQSoftBody& Body, const FVector3f& V, const FVector3f& AngularVelocity)
{
    const FVector3f Centre = Body.GetCenterOfMass();
    for (int32 I = 0; I < Body.NumNodes(); ++I)
    {
        Body.Velocities[I] = V + (AngularVelocity ^ (Body.Positions[I] - Centre));
    }
    for (size_t W = 0; W < Body.Wheels.size(); ++W)
    {
        Body.Wheels[W].Spin = V.X / Body.Def->wheels[W].radius;
    }
}
} // namespace

// High above the CrashTest ground without gravity, drivetrain or beam constraints: only the explicit
// springs, the support beams and the knuckle matching act, all internal, so the momentum stays as it
// was up to float rounding.
TEST(Momentum, FreeFlightKeepsItsMomentum)
{
    FDrivingRun Run;
    ASSERT_TRUE(Run.Init("Vortice", FTransform(FVector(-15000.0, 0.0, 5000.0))));
    Run.Body.bTestNoGravity = true;
    Run.Body.bTestNoDrivetrain = true;
    Run.Body.bTestNoBeams = true;
    Launch(Run.Body, FVector3f(14.f, -3.f, 2.f), FVector3f(0.1f, -0.2f, 0.3f));
    const FVector Start = Momentum(Run.Body);
    for (int32 Frame = 0; Frame < 60; ++Frame)
    {
        Run.Frame();
    }
    ASSERT_TRUE(Run.IsSound());
    // Spinning wheels in the air push on nothing.
    EXPECT_EQ(Run.Body.TyreImpulse, FVector(0.0));
    EXPECT_EQ(Run.Body.ContactImpulse, FVector(0.0));
    // The only change left is rounding: each sub-step's velocities come back from float positions
    // (about 1e-7 m apart near 2 m, for steps of 7 mm), which adds up to some 2e-5 of the momentum
    // over 2000 sub-steps. A real leak, such as drag or a tyre force in the air, is far larger.
    const double Tolerance = 1.e-4 * Start.Size();
    const FVector End = Momentum(Run.Body);
    EXPECT_NEAR(End.X, Start.X, Tolerance);
    EXPECT_NEAR(End.Y, Start.Y, Tolerance);
    EXPECT_NEAR(End.Z, Start.Z, Tolerance);
}

// A car spinning in free flight with every solver stage on keeps its angular momentum: the knuckles'
// rigid targets follow the real rotation instead of dragging each wheel carrier back. Ten seconds at
// 2 rad/s about a tilted axis is three full turns, long enough for a lagging target to show.
TEST(Momentum, FreeFlightSpinKeepsItsAngularMomentum)
{
    FDrivingRun Run;
    ASSERT_TRUE(Run.Init("Vortice", FTransform(FVector(-15000.0, 0.0, 5000.0))));
    Run.Body.bTestNoGravity = true;
    Run.Body.bTestNoDrivetrain = true;
    const FVector3f Axis = FVector3f(0.3f, 0.5f, 1.f).GetSafeNormal();
    Launch(Run.Body, FVector3f(0.f), Axis * 2.f);
    for (FVQWheelState& Wheel : Run.Body.Wheels)
    {
        Wheel.Spin = 0.f;
    }
    const FVector Start = AngularMomentum(Run.Body);
    while (Run.Time < 10.f)
    {
        Run.Frame();
    }
    ASSERT_TRUE(Run.IsSound());
    EXPECT_EQ(Run.Body.BrokenBeamCount, 0);
    const FVector End = AngularMomentum(Run.Body);
    EXPECT_LT((End - Start).Size(), 0.03 * Start.Size())
        << "start " << Start.Size() << ", end " << End.Size();
}

// Coasting in neutral at 10 m/s on the level: over one second the car neither rises nor sinks, and the
// tyre and contact impulses carry exactly its weight.
TEST(Momentum, CoastingCarIsCarriedByItsTyresAgainstGravity)
{
    FDrivingRun Run;
    ASSERT_TRUE(Run.Init("Vortice", FTransform(FVector(-15000.0, 0.0, 5.0))));
    Run.Settle(1.5f);
    Run.CoastInNeutral(10.f, true);

    FVQSoftBody& Body = Run.Body;
    const FVector Start = Momentum(Body);
    const FVector Tyre0 = Body.TyreImpulse;
    const FVector Contact0 = Body.ContactImpulse;
    const float Time0 = Run.Time;
    for (int32 Frame = 0; Frame < 60; ++Frame)
    {
        Run.Frame();
    }
    ASSERT_TRUE(Run.IsSound());
    // Still in neutral, so no drive torque reached the tyres, and still rolling.
    EXPECT_EQ(Body.Gear, 0);
    EXPECT_GT(Run.ForwardSpeed(), 9.f);
    const double Weight = TotalMass(Body) * Gravity * double(Run.Time - Time0);
    const double Carried = (Body.TyreImpulse - Tyre0).Z + (Body.ContactImpulse - Contact0).Z;
    const double Gained = (Momentum(Body) - Start).Z;
    // The car's own vertical momentum hardly changes ...
    EXPECT_LT(std::abs(Gained), 1.e-3 * Weight);
    // ... so what gravity gave it, the ground took back.
    EXPECT_NEAR(Carried, Weight, 5.e-3 * Weight);
}
