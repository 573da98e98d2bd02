// Resets with and without repair, damage modes, suspension scales, pulling toward a received pose
// and applying received damage.

#include "SoftBodyTestUtil.h"

#include <cmath>
#include <limits>

using namespace VQSoftBodyTest;

namespace
{
// What a crash leaves behind, applied by hand: dents, hardened and broken beams, shattered glass,
// wear, marks, counters, a detached wheel and a moving, sleeping body in third gear.
void Crash(FVQSoftBody& Body)
{
    // Beam 0 gets a shorter rest length and doubled limits. A repairing reset must bring the
    // length back to InitialLength and the limits back to the definition's values; a plain one
    // must leave all of them as they are here.
    Body.RestLength[0] *= 0.9f;
    Body.Deform[0] *= 2.f;
    Body.DeformTension[0] *= 2.f;
    Body.bBeamDeformed[0] = 1;
    for (int32 Beam : Fixture::FrontArms)
    {
        Body.bBeamBroken[Beam] = 1;
    }
    Body.bBeamBroken[Fixture::FrontSpring] = 1;
    Body.bBeamBroken[Fixture::FrontTieRod] = 1;
    Body.ShatteredGlass.insert(FName("glass_ws"));
    Body.Wear[3] = 0.5f;
    Body.WearSum = 0.5f;
    Body.ImpactMark[2] = 0.3f;
    Body.bNodeMarked[2] = 1;
    Body.DeformationSum = 2500.f;
    // The flags above are written straight into the arrays, so nothing has counted them. The
    // counters and sums are filled in by hand to give one reset something to clear and the other
    // something to keep.
    Body.BrokenBeamCount = 6;
    Body.DeformedBeamCount = 1;
    Body.YieldCount = 40;
    Body.TyreImpulse = FVector(1.0, 2.0, 3.0);
    Body.CollideImpulse = FVector(4.0);
    Body.SpeedKmh = 88.f;
    Body.EngineAngularVelocity = 400.f;
    Body.Input.Throttle = 0.7f;
    Body.Gear = Body.TargetGear = 3;
    Body.ShiftTimer = 0.1f;
    Body.bSleeping = true;
    Body.SleepTimer = 3.f;
    // A pinned node is no damage: both kinds of reset must release it, which
    // ExpectPlacedAndStopped checks on every node.
    Body.bNodeFixed[5] = 1;
    for (FVector3f& Velocity : Body.Velocities)
    {
        Velocity = FVector3f(12.f, 0.f, -1.f);
    }
    for (FVQWheelState& Wheel : Body.Wheels)
    {
        Wheel.Spin = 50.f;
        Wheel.LongDeflection = 0.01f;
        Wheel.LatDeflection = -0.02f;
    }
    // Writing bBeamBroken by itself changes neither the constraints nor the parts. After these two
    // calls Constraints is shorter than after the build and Wheels[0].bDetached is set, as the
    // repairing test asserts before it resets.
    Body.RebuildSolverLists();
    Body.RefreshConnectivity();
}

// Checks what a reset must do with or without repair. It must hold nothing about damage, because
// the plain reset keeps that and calls this too.
void ExpectPlacedAndStopped(const FVQSoftBody& Body, const FTransform& T)
{
    const FQuat4f Q(T.GetRotation());
    // The transform is in centimetres and Origin in metres: a location of (1000, 2000, 50) must
    // give (10, 20, 0.5).
    EXPECT_TRUE(Body.Origin.Equals(T.GetLocation() * 0.01, 1.e-9));
    for (int32 I = 0; I < Body.NumNodes(); ++I)
    {
        // Positions are relative to Origin, so only the rotation is applied to the rest shape;
        // adding the location here would count it twice.
        ExpectNear(Body.Positions[I], Q.RotateVector(Body.RestPositions[I]));
        EXPECT_EQ(Body.PrevPositions[I], Body.Positions[I]);
        EXPECT_EQ(Body.Velocities[I], FVector3f(0.f));
        EXPECT_FALSE(Body.bNodeFixed[I]);
        EXPECT_TRUE(Body.Bounds.IsInsideOrOn(Body.Positions[I]));
    }
    for (const FVQWheelState& Wheel : Body.Wheels)
    {
        EXPECT_EQ(Wheel.Spin, 0.f);
        EXPECT_EQ(Wheel.LongDeflection, 0.f);
        EXPECT_EQ(Wheel.LatDeflection, 0.f);
        // Exact equality works because Q is converted from the transform's rotation in the same
        // way. Both callers turn the car, so a wheel rotation left at identity would fail.
        EXPECT_EQ(Wheel.KnuckleRotation, Q);
        EXPECT_EQ(Wheel.ArmRotation, Q);
    }
    EXPECT_FALSE(Body.bSleeping);
    EXPECT_EQ(Body.SleepTimer, 0.f);
    EXPECT_EQ(Body.Gear, 1);
    EXPECT_EQ(Body.TargetGear, 1);
    EXPECT_EQ(Body.ShiftTimer, 0.f);
    EXPECT_TRUE(Body.Bounds.IsValid());
}

// Finds a beam's constraint by its beam number, since a record's place in the list is not its
// beam's index. Returns null when the beam has no record, as after it breaks. The pointer goes
// into Constraints, so look it up again after any call that may rebuild the list.
const FVQDistanceConstraint* FindRecord(const FVQSoftBody& Body, int32 Beam)
{
    for (const FVQDistanceConstraint& Record : Body.Constraints)
    {
        if (Record.Beam == Beam)
        {
            return &Record;
        }
    }
    return nullptr;
}
} // namespace

TEST(SoftBodyState, RepairingResetUndoesTheCrashButKeepsTheSuspensionStyle)
{
    const auto Body = BuildFixture();
    // The scales are set before the crash and the scaled values noted at once, so the check at the
    // end can tell a kept style (0.65 of the built stiffness) from a return to the built one.
    Body->SetSuspensionScales(0.65f, 0.72f, 0.4f);
    const float SoftSpringK = Body->BeamK[Fixture::FrontSpring];
    const float SoftDamperC = Body->BeamC[Fixture::FrontDamper];
    const size_t FullConstraints = Body->Constraints.size();
    Crash(*Body);
    // Without these two checks the test could pass on a crash that had torn nothing off and
    // dropped no constraint.
    ASSERT_TRUE(Body->Wheels[0].bDetached);
    ASSERT_LT(Body->Constraints.size(), FullConstraints);

    const FTransform T(FRotator(0.0, 45.0, 0.0), FVector(1000.0, 2000.0, 50.0));
    Body->ResetToTransform(T, true);
    ExpectPlacedAndStopped(*Body, T);

    const FVQVehicleDef& Def = *Body->Def;
    for (int32 J = 0; J < Body->NumBeams(); ++J)
    {
        // Exact comparison: the length must be put back, not scaled back. Undoing the factor 0.9
        // by a division could miss by a rounding step.
        EXPECT_EQ(Body->RestLength[J], Body->InitialLength[J]);
        EXPECT_FALSE(Body->bBeamBroken[J]);
        EXPECT_TRUE(Body->bBeamDeformed[J]);
        EXPECT_EQ(Body->Deform[J], Def.beams[J].deform);
        EXPECT_EQ(Body->DeformTension[J], Def.beams[J].deformTension);
    }
    EXPECT_EQ(Body->Constraints.size(), FullConstraints);
    // The constraint list has grown again with the mended beams, so its colouring has to be valid
    // for the new list, not just its length right.
    ExpectValidColouring(*Body);
    EXPECT_EQ(Body->SupportBeams.size(), 3u);
    EXPECT_TRUE(Body->ShatteredGlass.empty());
    for (int32 I = 0; I < Body->NumNodes(); ++I)
    {
        EXPECT_EQ(Body->Wear[I], 0.f);
        EXPECT_EQ(Body->ImpactMark[I], 0.f);
        EXPECT_FALSE(Body->bNodeMarked[I]);
    }
    EXPECT_EQ(Body->WearSum, 0.f);
    EXPECT_EQ(Body->DeformationSum, 0.f);
    EXPECT_EQ(Body->BrokenBeamCount, 0);
    EXPECT_EQ(Body->DeformedBeamCount, 0);
    EXPECT_EQ(Body->YieldCount, 0);
    EXPECT_EQ(Body->TyreImpulse, FVector(0.0));
    EXPECT_EQ(Body->CollideImpulse, FVector(0.0));
    EXPECT_EQ(Body->SpeedKmh, 0.f);
    EXPECT_FALSE(Body->Wheels[0].bDetached);
    // The reset has to bring the parts up to date itself; a flag still set would leave that work
    // to a later call.
    EXPECT_FALSE(Body->bConnectivityDirty);

    // Kept: the suspension style, the engine speed and the driver's input.
    EXPECT_EQ(Body->BeamK[Fixture::FrontSpring], SoftSpringK);
    EXPECT_EQ(Body->BeamC[Fixture::FrontDamper], SoftDamperC);
    EXPECT_FLOAT_EQ(Body->AntiRollScale, 0.4f);
    EXPECT_EQ(Body->EngineAngularVelocity, 400.f);
    EXPECT_EQ(Body->Input.Throttle, 0.7f);
}

TEST(SoftBodyState, PlainResetMovesAndStopsButKeepsTheDamage)
{
    const auto Body = BuildFixture();
    Crash(*Body);
    // Copies, because the reset works on the same arrays and a reference would compare them with
    // themselves.
    const std::vector<float> DentedRest = Body->RestLength;
    const std::vector<uint8> Broken = Body->bBeamBroken;
    const size_t DamagedConstraints = Body->Constraints.size();

    const FTransform T(FRotator(5.0, -100.0, 2.0), FVector(-30000.0, 4500.0, 120.0));
    Body->ResetToTransform(T, false);
    ExpectPlacedAndStopped(*Body, T);

    EXPECT_EQ(Body->RestLength, DentedRest);
    EXPECT_EQ(Body->bBeamBroken, Broken);
    EXPECT_EQ(Body->Constraints.size(), DamagedConstraints);
    // Doubling a float is exact, so the doubled limit from Crash can be compared without a
    // tolerance.
    EXPECT_EQ(Body->Deform[0], 2.f * Body->Def->beams[0].deform);
    EXPECT_EQ(Body->ShatteredGlass.size(), 1u);
    EXPECT_EQ(Body->Wear[3], 0.5f);
    EXPECT_EQ(Body->DeformationSum, 2500.f);
    EXPECT_EQ(Body->BrokenBeamCount, 6);
    EXPECT_EQ(Body->EngineAngularVelocity, 400.f);
    // The torn-off wheel stays torn off: connectivity was refreshed with the broken beams.
    EXPECT_TRUE(Body->Wheels[0].bDetached);
}

// Each call scales the values of the build, not those of the call before. "Soft twice" shows the
// difference: it must give 0.65, where compounding would give 0.65 x 0.65 = 0.4225. The
// out-of-range cases show the limits: stiffness 5 becomes 2, damping 0.01 becomes 0.2, and
// anti-roll -1 and 7 become 0 and 2.
TEST(SoftBodyState, SuspensionScalesAreRelativeToTheBuild)
{
    struct FCall
    {
        float Stiffness, Damping, AntiRoll;
    };
    struct FCase
    {
        const char* Name;
        std::vector<FCall> Calls;
        float SpringFactor, DamperFactor, AntiRoll;
    };
    const FCase Cases[] = {
        {"soft", {{0.65f, 0.72f, 0.4f}}, 0.65f, 0.72f, 0.4f},
        {"soft then standard", {{0.65f, 0.72f, 0.4f}, {1.f, 1.f, 1.f}}, 1.f, 1.f, 1.f},
        {"soft twice", {{0.65f, 0.72f, 0.4f}, {0.65f, 0.72f, 0.4f}}, 0.65f, 0.72f, 0.4f},
        {"out of range", {{5.f, 0.01f, -1.f}}, 2.f, 0.2f, 0.f},
        {"anti-roll above range", {{1.f, 1.f, 7.f}}, 1.f, 1.f, 2.f},
    };
    // Never scaled, so it supplies the built values that every case is measured against.
    const auto Built = BuildFixture();
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const auto Body = BuildFixture();
        for (const FCall& Call : Case.Calls)
        {
            Body->SetSuspensionScales(Call.Stiffness, Call.Damping, Call.AntiRoll);
        }
        // The tolerance is relative, since stiffness and damping differ widely in size. It needs a
        // positive expected value: zero would demand an exact match and a negative one could never
        // pass.
        const auto Near = [](float Actual, float Expected)
        { EXPECT_NEAR(Actual, Expected, 1.e-5f * Expected); };
        for (int32 Spring : {Fixture::FrontSpring, 72})
        {
            // A spring takes the stiffness scale on its k and the damping scale on both of its
            // damping values.
            Near(Body->BeamK[Spring], Built->BeamK[Spring] * Case.SpringFactor);
            Near(Body->BeamC[Spring], Built->BeamC[Spring] * Case.DamperFactor);
            Near(Body->BeamCRebound[Spring], Built->BeamCRebound[Spring] * Case.DamperFactor);
        }
        Near(Body->BeamC[Fixture::FrontDamper], Built->BeamC[Fixture::FrontDamper] * Case.DamperFactor);
        Near(Body->BeamCRebound[Fixture::FrontDamper],
             Built->BeamCRebound[Fixture::FrontDamper] * Case.DamperFactor);
        // A damper's k, bump stops, support and Normal beams are not suspension tuning.
        EXPECT_EQ(Body->BeamK[Fixture::FrontDamper], Built->BeamK[Fixture::FrontDamper]);
        EXPECT_EQ(Body->BeamK[Fixture::FrontBumpStop], Built->BeamK[Fixture::FrontBumpStop]);
        EXPECT_EQ(Body->BeamC[Fixture::FrontBumpStop], Built->BeamC[Fixture::FrontBumpStop]);
        EXPECT_EQ(Body->BeamK[Fixture::FrontSupport], Built->BeamK[Fixture::FrontSupport]);
        EXPECT_EQ(Body->BeamK[0], Built->BeamK[0]);
        EXPECT_FLOAT_EQ(Body->AntiRollScale, Case.AntiRoll);
    }
}

// A constraint's limit is the beam's force limit times the step squared: 150 000 N x 0.0005² =
// 0.0375. Modes 1 and 5 keep that; modes 0 and -2 scale it by 1.35 to 0.050625.
TEST(SoftBodyState, DamageModeScalesTheConstraintLimits)
{
    // Beam 0: deform 150 000 N, tension defaulting to it; h = 0.0005 s.
    const float FullLimit = 150000.f * 2.5e-7f;
    struct FCase
    {
        int32 Mode;
        bool bFull;
        float Deform, Strength, Toughness;
    };
    const FCase Cases[] = {
        {1, true, 1.f, 1.f, 1.f},
        {5, true, 1.f, 1.f, 1.f},
        {0, false, 1.35f, 1.5f, 3.f},
        {-2, false, 1.35f, 1.5f, 3.f},
    };
    // One body goes through all the modes, so each must replace the scales of the one before.
    // Multiplying them in would still pass for the full modes and for mode 0, but fail at -2.
    const auto Body = BuildFixture();
    EXPECT_FALSE(Body->bFullDamage);
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Mode);
        Body->SetDamageMode(Case.Mode);
        EXPECT_EQ(Body->bFullDamage, Case.bFull);
        EXPECT_FLOAT_EQ(Body->DeformScale, Case.Deform);
        EXPECT_FLOAT_EQ(Body->StrengthScale, Case.Strength);
        EXPECT_FLOAT_EQ(Body->ToughnessScale, Case.Toughness);
        // Looked up afresh for each mode, as the change of limits may have rebuilt the records.
        const FVQDistanceConstraint* Record = FindRecord(*Body, 0);
        ASSERT_NE(Record, nullptr);
        EXPECT_FLOAT_EQ(Record->Upper, Case.Deform * FullLimit);
        // The two limits mirror each other only because this beam's tension limit defaults to its
        // deform value; a beam with its own tension limit would need a second number.
        EXPECT_FLOAT_EQ(Record->Lower, -Case.Deform * FullLimit);
        ExpectValidColouring(*Body);
    }
}

// The distance decides the method: at 7 m the nodes are moved at once and stay at rest, at 5 m
// they stay where they are and only gain velocity. The switch lies somewhere between the two.
TEST(SoftBodyState, SetPoseJumpsFarAndSteersNear)
{
    struct FCase
    {
        double DistanceCm;
        bool bJump;
    };
    for (const FCase Case : {FCase{700.0, true}, FCase{500.0, false}})
    {
        SCOPED_TRACE(Case.DistanceCm);
        const auto Body = BuildFixture();
        for (int32 Beam : Fixture::FrontArms)
        {
            Body->bBeamBroken[Beam] = 1;
        }
        Body->bBeamBroken[Fixture::FrontSpring] = 1;
        Body->bBeamBroken[Fixture::FrontTieRod] = 1;
        // Gives the knuckle its own part. Without it the nodes would keep their old NodePart and
        // the torn branch below would check nothing.
        Body->RefreshConnectivity();
        Body->bSleeping = true;
        const std::vector<FVector3f> Before = Body->Positions;

        // gain 6 x dt 0.05: beta 0.3.
        const FTransform Target(FQuat::Identity, FVector(Case.DistanceCm, 0.0, 0.0));
        Body->SetPose(Target, FVector3f(0.f, 2.f, 0.f), 6.f, 0.05f);
        for (int32 I = 0; I < Body->NumNodes(); ++I)
        {
            const bool bTorn = Body->NodePart[I] != Body->BodyPart;
            if (bTorn)
            {
                // A pose describes the body part, so torn-off nodes are neither moved nor pulled
                // along, in the jump as well as in the steering case.
                EXPECT_EQ(Body->Positions[I], Before[I]) << "node " << I;
                EXPECT_EQ(Body->Velocities[I], FVector3f(0.f)) << "node " << I;
            }
            else if (Case.bJump)
            {
                ExpectNear(Body->Positions[I], Before[I] + FVector3f(7.f, 0.f, 0.f));
                EXPECT_EQ(Body->Velocities[I], FVector3f(0.f));
            }
            else
            {
                EXPECT_EQ(Body->Positions[I], Before[I]);
                // 0.3 x (4 x 5 m) along x, 0.3 x 2 m/s along y.
                ExpectNear(Body->Velocities[I], FVector3f(6.f, 0.6f, 0.f), 1.e-4f);
            }
        }
        // Pulling does not wake the body.
        EXPECT_TRUE(Body->bSleeping);
    }
}

TEST(SoftBodyState, SetPoseTurnsTowardTheTargetRotation)
{
    const auto Body = BuildFixture();
    // Ten degrees of yaw to go, at the current place: the front swings toward +y, the rear toward -y.
    const FTransform Target(FRotator(0.0, 10.0, 0.0), Body->GetBodyTransform().GetLocation());
    Body->SetPose(Target, FVector3f(0.f), 6.f, 0.05f);
    // Can be read after the call because a near pose changes velocities and leaves the positions
    // alone.
    const FVector3f Centre = Body->GetCenterOfMass();
    const float Omega = 10.f * UE_PI / 180.f;
    for (int32 Node : {0, 3})
    {
        const FVector3f R = Body->Positions[Node] - Centre;
        // The turn is about the centre of mass: the z axis crossed with R, times the rate. Ten
        // degrees is 0.1745 rad, and 0.1745 x 4 x 0.3 gives about 0.21 rad/s, so a node 1 m out
        // moves at 0.21 m/s.
        ExpectNear(Body->Velocities[Node], FVector3f(-R.Y, R.X, 0.f) * (Omega * 4.f * 0.3f), 1.e-3f);
    }
    EXPECT_GT(Body->Velocities[0].Y, 0.f);
    EXPECT_LT(Body->Velocities[2].Y, 0.f);

    // A pose that is not finite is ignored.
    const std::vector<FVector3f> Velocities = Body->Velocities;
    Body->SetPose(FTransform(FQuat::Identity, FVector(std::numeric_limits<double>::quiet_NaN())),
                  FVector3f(0.f), 6.f, 0.05f);
    // Also fails if a NaN got into any velocity, since NaN does not equal even itself.
    EXPECT_EQ(Body->Velocities, Velocities);
}

TEST(SoftBodyState, ReceivedDamageOnlyAddsBreakageWithinRange)
{
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    const auto Body = BuildFixture();
    const std::vector<float> Rest = Body->RestLength;
    const size_t FullConstraints = Body->Constraints.size();

    // Out of range, negative and NaN entries change nothing; the body still wakes.
    Body->bSleeping = true;
    Body->SleepTimer = 1.f;
    // The first index is one past the last beam. Beam 3 is valid, so its two entries test the
    // length alone: neither NaN nor a negative one may be stored.
    const std::pair<int32, float> Junk[] = {{Fixture::NumBeams, 0.5f}, {-1, 0.5f}, {3, NaN}, {3, -1.f}};
    const int32 JunkBroken[] = {Fixture::NumBeams, -4};
    Body->ApplyDamageState(Junk, JunkBroken);
    EXPECT_EQ(Body->RestLength, Rest);
    EXPECT_EQ(Body->Constraints.size(), FullConstraints);
    EXPECT_FALSE(Body->bConnectivityDirty);
    EXPECT_FALSE(Body->bSleeping);
    EXPECT_EQ(Body->SleepTimer, 0.f);

    // The second number is the new rest length itself, not a factor on the old one.
    const std::pair<int32, float> Dents[] = {{3, 0.5f}, {Fixture::FrontSpring, 0.4f}};
    // Beam 40 is listed twice but can lose its constraint only once, so the list shrinks by two,
    // for beams 40 and 0.
    const int32 Breaks[] = {40, 40, 0};
    Body->ApplyDamageState(Dents, Breaks);
    EXPECT_EQ(Body->RestLength[3], 0.5f);
    EXPECT_EQ(Body->RestLength[Fixture::FrontSpring], 0.4f);
    // The solver reads the record's own copy of the rest length, so a dent written to RestLength
    // alone would have no effect on it.
    EXPECT_EQ(FindRecord(*Body, 3)->Rest, 0.5f);
    EXPECT_TRUE(Body->bBeamBroken[40] && Body->bBeamBroken[0]);
    EXPECT_EQ(FindRecord(*Body, 40), nullptr);
    EXPECT_EQ(Body->Constraints.size(), FullConstraints - 2);
    // New breakage only marks the parts as out of date here, unlike a repairing reset, which
    // leaves the flag clear. Code that needs NodePart or bDetached right after this call has to
    // refresh the connectivity first.
    EXPECT_TRUE(Body->bConnectivityDirty);
    // Received damage is not the body's own deformation.
    EXPECT_FALSE(Body->bBeamDeformed[3]);
    EXPECT_EQ(Body->Deform[3], Body->Def->beams[3].deform);
    ExpectValidColouring(*Body);
}
