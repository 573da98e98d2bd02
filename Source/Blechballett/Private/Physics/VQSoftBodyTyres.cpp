// The tyres. A wheel is no beam structure but a rigid disc carried by its knuckle (the nodes H, LBJ,
// UBJ and TR). Every sub-step each wheel finds its contact with the level, takes a radial
// spring-damper load, relaxes its longitudinal and lateral slips, and applies combined-slip magic
// formula forces and a low-speed hold to its knuckle as to a rigid body. The driveline
// (VQSoftBodyDrivetrain.cpp) runs after all wheels and turns the forces, the brakes and the rolling
// resistance into wheel spin.

#include "Physics/VQMatrix3.h"
#include "Physics/VQSoftBody.h"

#include "Physics/VQTyreHold.h"

#include "Math/MathUtility.h"

#include <array>
#include <cmath>
#include <limits>

namespace
{
// Lower bounds for tyre values a definition can make zero or negative; every sensible tyre is far
// above them, so valid files are computed exactly as written.
constexpr float MinRelaxationLength = 1.e-3f;
constexpr float MinNominalLoad = 1.f;
constexpr float MinWheelRadius = 0.01f;
// Directions shorter than this before normalising are degenerate and become zero.
constexpr float MinDirectionLength = 1.e-4f;
// A knuckle's inverse inertia about its axle below this counts as none, 1 / (kg m^2).
constexpr float MinInverseInertia = 1.e-6f;
// A surface friction of this value leaves the tyre's own coefficient unchanged.
constexpr float NeutralSurfaceFriction = 0.7f;

[[gnu::always_inline]] inline FVector3f SafeUnit(const FVector3f& V)
{
    const float Size = V.Size();
    return Size < MinDirectionLength || !std::isfinite(Size) ? FVector3f(0.f) : V * (1.f / Size);
}

// False when the wheel index is out of range or the knuckle has no mass.
[[gnu::always_inline]] inline bool ComputeKnuckleMass(const FVQSoftBody& Body, int32 Wheel,
                                                      FVQKnuckleMass& Out)
{
    if (!Body.Def || Wheel < 0 || Wheel >= static_cast<int32>(Body.Def->wheels.size()))
    {
        return false;
    }
    const FVQWheelDef& W = Body.Def->wheels[Wheel];
    Out.Nodes = {W.H, W.LBJ, W.UBJ, W.TR};
    Out.TotalMass = 0.f;
    FVector3f Weighted(0.f);
    for (int32 I = 0; I < 4; ++I)
    {
        Out.Masses[I] = Body.Masses[Out.Nodes[I]];
        Out.TotalMass += Out.Masses[I];
        Weighted += Body.Positions[Out.Nodes[I]] * Out.Masses[I];
    }
    if (!(Out.TotalMass > 0.f))
    {
        return false;
    }
    Out.Centre = Weighted / Out.TotalMass;
    FVQMatrix3 Inertia;
    for (int32 I = 0; I < 4; ++I)
    {
        Out.Offsets[I] = Body.Positions[Out.Nodes[I]] - Out.Centre;
        Inertia.AddPointInertia(Out.Masses[I], Out.Offsets[I]);
    }
    Out.bInvertible = Invert3x3(Inertia, Out.InverseInertia);
    if (!Out.bInvertible)
    {
        Out.InverseInertia = FVQMatrix3();
    }
    return true;
}

[[gnu::always_inline]] inline float EffectiveMass(const FVQKnuckleMass& K, const FVector3f& Point,
                                                  const FVector3f& Direction)
{
    float W = 1.f / K.TotalMass;
    if (K.bInvertible)
    {
        const FVector3f RxE = (Point - K.Centre) ^ Direction;
        W += RxE | (K.InverseInertia * RxE);
    }
    return 1.f / FMath::Max(W, 1.e-4f);
}

// Gives the four nodes exactly the net force F and the moment (P - g) x F + Moment about their
// mass centre g.
[[gnu::always_inline]] inline void ApplyToKnuckle(const FVQKnuckleMass& K, std::vector<FVector3f>& Forces,
                                                  const FVector3f& Force, const FVector3f& Point,
                                                  const FVector3f& Moment)
{
    const FVector3f Torque = ((Point - K.Centre) ^ Force) + Moment;
    FVector3f Alpha(0.f);
    if (K.bInvertible && Torque.GetAbsMax() > 1.e-4f)
    {
        Alpha = K.InverseInertia * Torque;
    }
    for (int32 I = 0; I < 4; ++I)
    {
        Forces[K.Nodes[I]] += (Alpha ^ K.Offsets[I]) * K.Masses[I] + Force * (K.Masses[I] / K.TotalMass);
    }
}

// The knuckle's motion relative to its first node: its nodes' momentum and, through the inverse
// inertia, their angular velocity about the mass centre, zero for a knuckle whose nodes make no rigid
// body. Relative to the first node, so that a knuckle that only translates has no turn at all, not a
// rounding residue.
struct FKnuckleMotion
{
    FVector3f Reference = FVector3f(0.f);
    FVector3f Momentum = FVector3f(0.f);
    FVector3f Omega = FVector3f(0.f);
};

[[gnu::always_inline]] inline FKnuckleMotion GetKnuckleMotion(const FVQKnuckleMass& K,
                                                              const std::vector<FVector3f>& Velocities)
{
    FKnuckleMotion Motion;
    Motion.Reference = Velocities[K.Nodes[0]];
    FVector3f Angular(0.f);
    for (int32 I = 0; I < 4; ++I)
    {
        const FVector3f Relative = (Velocities[K.Nodes[I]] - Motion.Reference) * K.Masses[I];
        Motion.Momentum += Relative;
        Angular += K.Offsets[I] ^ Relative;
    }
    if (K.bInvertible)
    {
        Motion.Omega = K.InverseInertia * Angular;
    }
    return Motion;
}

// The velocity of the tread at Point, the contact, leaving out the wheel's own spin: the knuckle's
// rigid motion carries the wheel's centre, and its turn (Omega) about every axis but the axle carries
// the tread round that centre; about the axle the wheel turns on its bearing, its spin its own. The
// tyre's force acts on the knuckle at that same point (the force at the centre and the moment less
// its axle share, the axle share going into the spin), so its relaxed slip, a spring, and the hold, a
// damper, only ever store or take the work they do. Measured at the hub, the slips missed the rocking
// of the knuckle that the force at the tread drove: a lightly loaded wheel of a wreck, its lower arm
// broken, hopped and rocked on its tread at 1.4 m/s for ever.
[[gnu::always_inline]] inline FVector3f TreadVelocity(const FVQKnuckleMass& K, const FKnuckleMotion& Motion,
                                                      const FVector3f& Centre, const FVector3f& Axle,
                                                      const FVector3f& Point)
{
    const FVector3f& Omega = Motion.Omega;
    const FVector3f Carried = Omega - Axle * (Omega | Axle);
    return Motion.Reference + Motion.Momentum / K.TotalMass + (Omega ^ (Centre - K.Centre)) +
           (Carried ^ (Point - Centre));
}

// D sin(C atan(B s - E (B s - atan(B s)))).
[[gnu::always_inline]] inline float MagicFormula(const std::array<float, 4>& P, float S)
{
    const float Bs = P[0] * S;
    return P[2] * std::sin(P[1] * std::atan(Bs - P[3] * (Bs - std::atan(Bs))));
}
} // namespace

void FVQSoftBody::UpdateDrivetrain(float H, FVQWorldCollision& World)
{
    if (!IsBuilt() || !(H > 0.f))
    {
        return;
    }
    DrivetrainSeconds = H;
    const int32 NumWheels = static_cast<int32>(FMath::Min(Wheels.size(), Def->wheels.size()));
    const bool bAvx = IsVectorBeamPassEnabled();
    for (int32 W = 0; W < NumWheels; ++W)
    {
        if (bAvx)
        {
            UpdateTyreAvx(W, H, World);
        }
        else
        {
            UpdateTyre(W, H, World);
        }
    }
    if (bAvx)
    {
        UpdateDrivelineAvx(H);
    }
    else
    {
        UpdateDriveline(H);
    }
    for (int32 W = 0; W < NumWheels; ++W)
    {
        if (Def->wheels[W].steered)
        {
            SteerAlignment += Wheels[W].ForceLat;
        }
    }
}

void FVQSoftBody::UpdateTyre(int32 Wheel, float H, const FVQWorldCollision& World)
{
    UpdateTyreOn(Wheel, H, World, false);
}

// The tyre (the helpers above are inlined) in the three-operand encoding, which saves it many copies
// between registers. The target has no fused multiply-add, so every operation and rounding is the same.
__attribute__((target("avx"))) void FVQSoftBody::UpdateTyreAvx(int32 Wheel, float H,
                                                               const FVQWorldCollision& World)
{
    UpdateTyreOn(Wheel, H, World, true);
}

void FVQSoftBody::UpdateTyreOn(int32 Wheel, float H, const FVQWorldCollision& World, bool bAvx)
{
    const FVQWheelDef& D = Def->wheels[Wheel];
    FVQWheelState& S = Wheels[Wheel];
    const float Radius = FMath::Max(D.radius, MinWheelRadius);
    const float RelaxLong = FMath::Max(D.relaxLong, MinRelaxationLength);
    const float RelaxLat = FMath::Max(D.relaxLat, MinRelaxationLength);
    const float NominalLoad = FMath::Max(D.nominalLoad, MinNominalLoad);

    const FVQKnuckleFrame Frame = GetKnuckleFrame(Wheel);
    S.Center = Frame.ToPoint(S.HubCentreLocal);
    S.Axle = SafeUnit(Frame.ToVector(S.AxleLocal));

    FVQKnuckleMass& Knuckle = S.TyreKnuckle;
    const bool bKnuckle = ComputeKnuckleMass(*this, Wheel, Knuckle);
    S.bTyreKnuckle = bKnuckle;
    const FKnuckleMotion Motion = bKnuckle ? GetKnuckleMotion(Knuckle, Velocities) : FKnuckleMotion();
    const FVector3f& Omega = Motion.Omega;
    S.KnuckleAxleTurn = Omega | S.Axle;
    const float AxleInverseInertia = S.Axle | (Knuckle.InverseInertia * S.Axle);
    S.KnuckleAxleInertia = bKnuckle && Knuckle.bInvertible && AxleInverseInertia > MinInverseInertia
                               ? 1.f / AxleInverseInertia
                               : std::numeric_limits<float>::infinity();

    S.DriveTorque = 0.f;
    if (D.springBeam >= 0 && D.springBeam < NumBeams() && !bBeamBroken[D.springBeam])
    {
        const int32 A = BeamNodeA[D.springBeam];
        const int32 B = BeamNodeB[D.springBeam];
        S.SpringCompression = S.SpringRest - FVector3f::Dist(Positions[A], Positions[B]);
    }
    S.bContact = false;
    S.ForceLong = S.ForceLat = S.Load = 0.f;

    // Only static geometry can hold a wheel; the first hit stands unless a strictly deeper one follows.
    const FVector3f OriginF(Origin);
    const FVector3f HubWorld = OriginF + S.Center;
    bool bHit = false;
    FVQContact Hit;
    FVector3f HitPoint(0.f);
    for (const FVQPrimitiveRef& Ref : S.Candidates)
    {
        FVQContact Query;
        Query.Normal = FVector3f(0.f, 0.f, 1.f);
        Query.Depth = 0.f;
        Query.Friction = 0.8f;
        FVector3f Point(0.f);
        const bool bTouches = bAvx ? World.QueryWheelContactAvx(Ref, HubWorld, S.Axle, Radius, Point, Query)
                                   : World.QueryWheelContact(Ref, HubWorld, S.Axle, Radius, Point, Query);
        if (bTouches && (!bHit || Query.Depth > Hit.Depth))
        {
            bHit = true;
            Hit = Query;
            HitPoint = Point;
        }
    }

    if (!bHit)
    {
        S.LongDir = SafeUnit(S.Axle ^ FVector3f(0.f, 0.f, 1.f));
        // A lifted tyre forgets its slip within about 1/60 s.
        const float Fade = FMath::Max(1.f - 60.f * H, 0.f);
        S.LongDeflection *= Fade;
        S.LatDeflection *= Fade;
        return;
    }

    const FVector3f& N = Hit.Normal;
    const FVector3f ContactLocal = HitPoint - OriginF;
    // A knuckle without mass takes no force, so how it moves matters to nothing but the slips' memory.
    const FVector3f ContactVelocity =
        bKnuckle ? TreadVelocity(Knuckle, Motion, S.Center, S.Axle, ContactLocal) : Velocities[D.H];

    const FVector3f L = SafeUnit(S.Axle ^ N);
    const FVector3f T = N ^ L;
    S.LongDir = L;
    const float VLong = ContactVelocity | L;
    const float VLat = ContactVelocity | T;
    const float VNormal = ContactVelocity | N;

    const float Fz =
        FMath::Clamp(Hit.Depth * D.radialStiffness - VNormal * D.radialDamping, 0.f, 8.f * NominalLoad);
    const float SlipLong = Radius * S.Spin - VLong;

    // Relaxed slips: the contact patch deflects with the slip velocity and recovers over the
    // relaxation length as the tyre rolls on.
    const float RollSpeed = FMath::Abs(VLong);
    S.LongDeflection += (SlipLong - RollSpeed * S.LongDeflection / RelaxLong) * H;
    S.LongDeflection = FMath::Clamp(S.LongDeflection, -1.5f * RelaxLong, 1.5f * RelaxLong);
    S.LatDeflection -= (RollSpeed * S.LatDeflection / RelaxLat + VLat) * H;
    S.LatDeflection = FMath::Clamp(S.LatDeflection, -1.5f * RelaxLat, 1.5f * RelaxLat);
    const float Kappa = S.LongDeflection / RelaxLong;
    const float TanAlpha = S.LatDeflection / RelaxLat;
    S.SlipRatio = Kappa;
    S.SlipAngle = std::atan(TanAlpha);
    S.SlipSpeed = std::sqrt(VLat * VLat + SlipLong * SlipLong);

    S.SurfaceFriction = Hit.Friction;
    S.Mu = D.mu * FMath::Clamp(Hit.Friction / NeutralSurfaceFriction, 0.1f, 1.3f) *
           FMath::Clamp(1.f - (Fz / NominalLoad - 1.f) * D.muLoadSensitivity, 0.5f, 1.3f);
    // A negative coefficient (a nonsense file) would turn the force limits below inside out.
    const float FMax = FMath::Max(Fz * S.Mu, 0.f);

    float Fx = 0.f;
    float Fy = 0.f;
    const float CombinedSlip = std::sqrt(Kappa * Kappa + TanAlpha * TanAlpha);
    if (CombinedSlip / 0.15f > 1.e-6f)
    {
        Fx = MagicFormula(D.pacejkaLong, CombinedSlip) * (Kappa / CombinedSlip) * FMax;
        Fy = MagicFormula(D.pacejkaLat, CombinedSlip) * (TanAlpha / CombinedSlip) * FMax;
    }

    // Low-speed hold.
    if (RollSpeed * VQTyreHold::FadePerSpeed < 1.f)
    {
        const float M = bKnuckle ? FMath::Min(EffectiveMass(Knuckle, ContactLocal, L),
                                              EffectiveMass(Knuckle, ContactLocal, T))
                                 : 1.f;
        VQTyreHold::ApplyHold(Fx, Fy, RollSpeed, VLat, SlipLong, M, Fz, FMax, H);
    }
    // Rolling resistance is not a force here: it is a torque against the wheel's spin, taken by the
    // driveline together with the brakes. Pushed on the car at the contact it would equally spin the
    // wheel up, so car and wheel together would never be slowed, and a free-rolling car would have
    // nothing to stop it; as a torque it resists rolling at speed and holds a parked wheel still.
    if (bTestNoTyreForces)
    {
        Fx = Fy = 0.f;
    }

    S.ForceLong = Fx;
    S.ForceLat = Fy;
    S.Load = Fz;
    S.bContact = true;
    S.ContactPoint = HitPoint;
    S.ContactNormal = N;

    const FVector3f Force = L * Fx + T * Fy + N * Fz;
    TyreImpulse += FVector(Force) * double(H);

    // The moment about the axle goes into the wheel's spin (the driveline), not into the knuckle.
    FVector3f Moment(0.f);
    if (!bTestNoTyreTorque)
    {
        Moment = (ContactLocal - S.Center) ^ Force;
        Moment -= S.Axle * (Moment | S.Axle);
    }
    if (bKnuckle)
    {
        ApplyToKnuckle(Knuckle, Forces, Force, S.Center, Moment);
    }
}

void FVQSoftBody::ApplyHubForce(int32 Wheel, const FVector3f& Force, const FVector3f& Point,
                                const FVector3f& Moment)
{
    FVQKnuckleMass Knuckle;
    if (IsBuilt() && ComputeKnuckleMass(*this, Wheel, Knuckle))
    {
        ApplyToKnuckle(Knuckle, Forces, Force, Point, Moment);
    }
}

void FVQSoftBody::ApplyTyreKnuckleForce(int32 Wheel, const FVector3f& Force, const FVector3f& Point,
                                        const FVector3f& Moment)
{
    const FVQWheelState& S = Wheels[Wheel];
    if (S.bTyreKnuckle)
    {
        ApplyToKnuckle(S.TyreKnuckle, Forces, Force, Point, Moment);
    }
}

float FVQSoftBody::KnuckleEffectiveMass(int32 Wheel, const FVector3f& Point, const FVector3f& Direction) const
{
    FVQKnuckleMass Knuckle;
    if (!IsBuilt() || !ComputeKnuckleMass(*this, Wheel, Knuckle))
    {
        return 1.f;
    }
    return EffectiveMass(Knuckle, Point, Direction);
}
