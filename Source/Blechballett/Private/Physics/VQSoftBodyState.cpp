// Changes made to a built soft body from outside the simulation: placing it (with or without
// repairing), the damage mode, the suspension scales, pulling a remote car toward its received pose
// and applying a received damage report.

#include "Physics/VQSoftBody.h"

#include "Math/MathUtility.h"

#include <algorithm>
#include <cmath>

void FVQSoftBody::ResetToTransform(const FTransform& T, bool bRepair)
{
    Origin = T.GetLocation() * 0.01;
    const FQuat4f Q(T.GetRotation());
    const int32 N = NumNodes();

    for (int32 I = 0; I < N; ++I)
    {
        Positions[I] = Q.RotateVector(RestPositions[I]);
        PrevPositions[I] = Positions[I];
        Velocities[I] = FVector3f(0.f);
        bNodeFixed[I] = 0;
    }

    if (bRepair && Def)
    {
        for (int32 J = 0; J < NumBeams(); ++J)
        {
            const FVQBeamDef& Beam = Def->beams[J];
            RestLength[J] = InitialLength[J];
            bBeamBroken[J] = 0;
            // Every beam is reported as deformed so that a remote copy of this car repairs too.
            bBeamDeformed[J] = 1;
            Deform[J] = Beam.deform;
            DeformTension[J] = Beam.deformTension > 0.f ? Beam.deformTension : Beam.deform;
        }
        ShatteredGlass.clear();
        std::fill(ImpactMark.begin(), ImpactMark.end(), 0.f);
        std::fill(bNodeMarked.begin(), bNodeMarked.end(), uint8(0));
        SpeedKmh = 0.f;
        DeformationSum = 0.f;
        BrokenBeamCount = 0;
        DeformedBeamCount = 0;
        TyreImpulse = ContactImpulse = ForceImpulse = ConstraintImpulse = FVector(0.0);
        BeamPassImpulse = SpecialImpulse = CollideImpulse = FVector(0.0);
        YieldCount = 0;
        std::fill(Wear.begin(), Wear.end(), 0.f);
        WearSum = 0.f;
        for (FVQWheelState& Wheel : Wheels)
        {
            Wheel.bDetached = false;
        }
        bConnectivityDirty = true;
        RebuildSolverLists();
    }

    for (FVQWheelState& Wheel : Wheels)
    {
        Wheel.KnuckleRotation = Q;
        Wheel.ArmRotation = Q;
        Wheel.Spin = 0.f;
        Wheel.LongDeflection = 0.f;
        Wheel.LatDeflection = 0.f;
    }
    bSleeping = false;
    SleepTimer = 0.f;
    Gear = TargetGear = 1;
    ShiftTimer = 0.f;

    Bounds.Init();
    for (const FVector3f& P : Positions)
    {
        Bounds += P;
    }
    RefreshConnectivity();
}

void FVQSoftBody::ApplyDamageModeScales()
{
    DeformScale = bFullDamage ? 1.f : ReducedDeformScale;
    StrengthScale = bFullDamage ? 1.f : ReducedStrengthScale;
    ToughnessScale = bFullDamage ? 1.f : ReducedToughnessScale;
}

void FVQSoftBody::SetDamageMode(int32 Mode)
{
    bFullDamage = Mode > 0;
    ApplyDamageModeScales();
    // The constraint limits carry DeformScale.
    RebuildSolverLists();
}

void FVQSoftBody::SetSuspensionScales(float Stiffness, float Damping, float AntiRoll)
{
    Stiffness = FMath::Clamp(Stiffness, 0.2f, 2.f);
    Damping = FMath::Clamp(Damping, 0.2f, 2.f);
    // Relative to the scales last applied, so that switching styles back and forth does not compound.
    const float Ks = Stiffness / SpringScale;
    const float Kd = Damping / DamperScale;
    for (int32 J = 0; J < NumBeams(); ++J)
    {
        if (BeamType[J] == EVQBeamType::Spring)
        {
            BeamK[J] *= Ks;
            BeamC[J] *= Kd;
            BeamCRebound[J] *= Kd;
        }
        else if (BeamType[J] == EVQBeamType::Damper)
        {
            BeamC[J] *= Kd;
            BeamCRebound[J] *= Kd;
        }
    }
    SpringScale = Stiffness;
    DamperScale = Damping;
    AntiRollScale = FMath::Clamp(AntiRoll, 0.f, 2.f);
}

void FVQSoftBody::SetPose(const FTransform& Target, const FVector3f& TargetVelocity, float Gain, float Dt)
{
    // A pose from the network that is not finite would spread NaN through every node.
    if (!IsBuilt() || Target.ContainsNaN() || TargetVelocity.ContainsNaN())
    {
        return;
    }
    const FTransform Current = GetBodyTransform();

    const FQuat D = Target.GetRotation() * Current.GetRotation().Inverse();
    double Angle = 2.0 * std::acos(FMath::Clamp(D.W, -1.0, 1.0));
    if (Angle > UE_DOUBLE_PI)
    {
        Angle -= UE_DOUBLE_TWO_PI;
    }
    const FVector AxisRaw(D.X, D.Y, D.Z);
    const double AxisSizeSquared = AxisRaw.SizeSquared();
    const FVector Axis =
        AxisSizeSquared < 1.e-8 ? FVector(1.0, 0.0, 0.0) : AxisRaw / std::sqrt(AxisSizeSquared);
    const FVector3f Omega(Axis * Angle);

    const FVector3f Centre = GetCenterOfMass();
    const FVector3f VelocityError = TargetVelocity - GetVelocity();
    const FVector Delta = Target.GetLocation() - Current.GetLocation();
    const FVector3f DeltaMetres(Delta * 0.01);
    const float Beta = FMath::Clamp(Gain * Dt, 0.f, 1.f);
    const bool bJump = Delta.Size() > 600.0;

    for (int32 I = 0; I < NumNodes(); ++I)
    {
        // Torn-off parts are left where they are.
        if (NodePart[I] != BodyPart)
        {
            continue;
        }
        if (bJump)
        {
            Positions[I] += DeltaMetres;
        }
        else
        {
            const FVector3f R = Positions[I] - Centre;
            Velocities[I] += ((Omega ^ R) + DeltaMetres) * (4.f * Beta) + VelocityError * Beta;
        }
    }
}

void FVQSoftBody::ApplyDamageState(std::span<const std::pair<int32, float>> RestLengths,
                                   std::span<const int32> Broken)
{
    const int32 M = NumBeams();
    for (const auto& [Beam, Rest] : RestLengths)
    {
        // A report comes from the network: a length that is no length is dropped like a bad index.
        if (Beam >= 0 && Beam < M && std::isfinite(Rest) && Rest >= 0.f)
        {
            RestLength[Beam] = Rest;
        }
    }
    for (int32 Beam : Broken)
    {
        if (Beam >= 0 && Beam < M && !bBeamBroken[Beam])
        {
            bBeamBroken[Beam] = 1;
            bConnectivityDirty = true;
        }
    }
    RebuildSolverLists();
    bSleeping = false;
    SleepTimer = 0.f;
}
