// The tyres. A wheel is no beam structure but a rigid disc carried by its knuckle (the nodes H, LBJ,
// UBJ and TR). Every sub-step each wheel finds its contact with the level, takes a radial
// spring-damper load, relaxes its longitudinal and lateral slips, and applies combined-slip magic
// formula forces and a low-speed hold to its knuckle as to a rigid body. The driveline
// (VQSoftBodyDrivetrain.cpp) runs after all wheels and turns the forces, the brakes and the rolling
// resistance into wheel spin.

#include "Physics/VQMatrix3.h"
#include "Physics/VQSoftBody.h"

#include "Physics/VQKnuckleForce.h"
#include "Physics/VQTyreHold.h"
#include "Physics/VQWheelLanes.h"

#include "Math/MathUtility.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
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

// EffectiveMass along two directions at once, A on lane 0 and B on lane 1, each lane with its operations.
[[gnu::always_inline]] inline void EffectiveMasses(const FVQKnuckleMass& K, const FVector3f& Point,
                                                   const FVector3f& A, const FVector3f& B, float& OutA,
                                                   float& OutB)
{
    using namespace VQWheelLanes;
    FLanes W = Splat(1.f / K.TotalMass);
    if (K.bInvertible)
    {
        const FVectorLanes RxE = SplatVector(Point - K.Centre) ^ LanesOf(A, B, A, B);
        const auto& I = K.InverseInertia.M;
        const auto Row = [&RxE, &I](int32 R)
        { return (Splat(I[R][0]) * RxE.X + Splat(I[R][1]) * RxE.Y) + Splat(I[R][2]) * RxE.Z; };
        W = W + (RxE | FVectorLanes{Row(0), Row(1), Row(2)});
    }
    const __m128 Mass = _mm_div_ps(_mm_set1_ps(1.f), _mm_max_ps(W.V, _mm_set1_ps(1.e-4f)));
    OutA = _mm_cvtss_f32(Mass);
    OutB = _mm_cvtss_f32(_mm_shuffle_ps(Mass, Mass, _MM_SHUFFLE(1, 1, 1, 1)));
}

[[gnu::always_inline]] inline FVQKnuckleMotion GetKnuckleMotion(const FVQKnuckleMass& K,
                                                                const std::vector<FVector3f>& Velocities)
{
    FVQKnuckleMotion Motion;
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
[[gnu::always_inline]] inline FVector3f TreadVelocity(const FVQKnuckleMass& K, const FVQKnuckleMotion& Motion,
                                                      const FVector3f& Centre, const FVector3f& Axle,
                                                      const FVector3f& Point)
{
    const FVector3f& Omega = Motion.Omega;
    const FVector3f Carried = Omega - Axle * (Omega | Axle);
    return Motion.Reference + Motion.Momentum / K.TotalMass + (Omega ^ (Centre - K.Centre)) +
           (Carried ^ (Point - Centre));
}

// The four wheels' knuckle stages as TakeTyreKnuckles4 leaves them on the lanes for their tyres.
struct FTyreKnuckleLanes
{
    // The wheel centre and the axle, and the knuckle's mass centre, total mass and inverse inertia.
    VQWheelLanes::FVectorLanes Center, Axle, Centre;
    VQWheelLanes::FLanes TotalMass;
    VQWheelLanes::FLanes Inverse[3][3];
    // The knuckle's motion (GetKnuckleMotion).
    VQWheelLanes::FVectorLanes Reference, Momentum, Omega;
    // The lanes whose knuckle has mass, and whose inertia is invertible.
    int32 KnuckleBits = 0;
    int32 InvertibleBits = 0;
};

// The knuckle stage of UpdateTyreOn, up to the spring (the knuckle frame, ComputeKnuckleMass,
// GetKnuckleMotion and the knuckle's axle inertia), for the four wheels from First at once, wheel L on
// lane L with those functions' operations in the same order: it writes what they write to the wheel
// states, and leaves the lanes to Out for the tyres. It reads only positions, velocities and masses,
// which no tyre writes, so taking it for four wheels before their tyres leaves every bit as it was.
[[gnu::always_inline]] inline void TakeTyreKnuckles4(FVQSoftBody& Body, int32 First, FTyreKnuckleLanes& Out)
{
    using namespace VQWheelLanes;
    const FVQWheelDef* const D[4] = {&Body.Def->wheels[First], &Body.Def->wheels[First + 1],
                                     &Body.Def->wheels[First + 2], &Body.Def->wheels[First + 3]};
    FVQWheelState* const S[4] = {&Body.Wheels[First], &Body.Wheels[First + 1], &Body.Wheels[First + 2],
                                 &Body.Wheels[First + 3]};
    // A wheel's H, LBJ, UBJ and TR are four ints in a row in its definition: the four rows,
    // transposed, give node I of the four wheels in Nodes[I] (the transpose only moves bits), and each
    // row is its knuckle record's Nodes.
    static_assert(offsetof(FVQWheelDef, LBJ) == offsetof(FVQWheelDef, H) + sizeof(int32) &&
                  offsetof(FVQWheelDef, UBJ) == offsetof(FVQWheelDef, H) + 2 * sizeof(int32) &&
                  offsetof(FVQWheelDef, TR) == offsetof(FVQWheelDef, H) + 3 * sizeof(int32));
    const auto NodeRow = [&D](int32 L)
    { return _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&D[L]->H))); };
    alignas(16) std::array<int32, 4> Nodes[4];
    {
        __m128 A = NodeRow(0), B = NodeRow(1), C = NodeRow(2), E = NodeRow(3);
        _MM_TRANSPOSE4_PS(A, B, C, E);
        _mm_store_ps(reinterpret_cast<float*>(Nodes[0].data()), A);
        _mm_store_ps(reinterpret_cast<float*>(Nodes[1].data()), B);
        _mm_store_ps(reinterpret_cast<float*>(Nodes[2].data()), C);
        _mm_store_ps(reinterpret_cast<float*>(Nodes[3].data()), E);
    }
    const auto Gather = [](const std::vector<FVector3f>& Array, const std::array<int32, 4>& Node)
    { return LanesOf(Array[Node[0]], Array[Node[1]], Array[Node[2]], Array[Node[3]]); };

    FVectorLanes Position[4];
    FLanes Mass[4];
    const FVQKnuckleRestLanes& Lanes = Body.KnuckleRestLanes[First / 4];
    for (int32 I = 0; I < 4; ++I)
    {
        Position[I] = Gather(Body.Positions, Nodes[I]);
        Mass[I] = FLanes::Load(Lanes.Mass[I]);
    }

    // The knuckle frame (FVQKnuckleFrame::FromJoints), the wheel centre and the axle.
    const FKnuckleFrameLanes Frame = KnuckleFramesOf(Position[1], Position[2], Position[3]);
    // The hub centre and the axle in the knuckle frame are six floats in a row in a wheel's state:
    // floats 0 to 3 and 2 to 5 of the four wheels, transposed, give their lanes.
    static_assert(offsetof(FVQWheelState, AxleLocal) ==
                  offsetof(FVQWheelState, HubCentreLocal) + 3 * sizeof(float));
    const auto LocalRows = [&S](int32 At)
    {
        __m128 A = _mm_loadu_ps(&S[0]->HubCentreLocal.X + At), B = _mm_loadu_ps(&S[1]->HubCentreLocal.X + At),
               C = _mm_loadu_ps(&S[2]->HubCentreLocal.X + At), D = _mm_loadu_ps(&S[3]->HubCentreLocal.X + At);
        _MM_TRANSPOSE4_PS(A, B, C, D);
        return std::array<FLanes, 4>{FLanes{A}, FLanes{B}, FLanes{C}, FLanes{D}};
    };
    const std::array<FLanes, 4> Head = LocalRows(0);
    const std::array<FLanes, 4> Tail = LocalRows(2);
    const FVectorLanes Center = Frame.ToPoint({Head[0], Head[1], Head[2]});
    const FVectorLanes Axle = UnitLanes(Frame.ToVector({Tail[1], Tail[2], Tail[3]}), MinDirectionLength);

    // The rigid body (ComputeKnuckleMass).
    FLanes TotalMass = Splat(0.f);
    FVectorLanes Weighted = SplatVector(0.f);
    for (int32 I = 0; I < 4; ++I)
    {
        TotalMass = TotalMass + Mass[I];
        Weighted = Weighted + Position[I] * Mass[I];
    }
    const FLaneMask Knuckle = TotalMass > Splat(0.f);
    const FVectorLanes Centre = Weighted * (Splat(1.f) / TotalMass);
    FVectorLanes Offsets[4];
    FLanes Inertia[3][3];
    for (int32 Row = 0; Row < 3; ++Row)
    {
        for (int32 Col = 0; Col < 3; ++Col)
        {
            Inertia[Row][Col] = Splat(0.f);
        }
    }
    for (int32 I = 0; I < 4; ++I)
    {
        Offsets[I] = Position[I] - Centre;
        // FVQMatrix3::AddPointInertia.
        const FLanes R2 = Offsets[I] | Offsets[I];
        const FLanes C[3] = {Offsets[I].X, Offsets[I].Y, Offsets[I].Z};
        for (int32 Row = 0; Row < 3; ++Row)
        {
            for (int32 Col = 0; Col < 3; ++Col)
            {
                Inertia[Row][Col] =
                    Inertia[Row][Col] + Mass[I] * ((Row == Col ? R2 : Splat(0.f)) - C[Row] * C[Col]);
            }
        }
    }
    // Invert3x3, in double precision.
    FDoubleLanes M[3][3];
    for (int32 Row = 0; Row < 3; ++Row)
    {
        for (int32 Col = 0; Col < 3; ++Col)
        {
            M[Row][Col] = ToDouble(Inertia[Row][Col]);
        }
    }
    const FDoubleLanes C00 = M[1][1] * M[2][2] - M[1][2] * M[2][1];
    const FDoubleLanes C01 = M[1][2] * M[2][0] - M[1][0] * M[2][2];
    const FDoubleLanes C02 = M[1][0] * M[2][1] - M[1][1] * M[2][0];
    const FDoubleLanes Det = (M[0][0] * C00 + M[0][1] * C01) + M[0][2] * C02;
    const auto Invertible = [](__m128d Det)
    {
        const __m128d Size = _mm_andnot_pd(_mm_set1_pd(-0.0), Det);
        return _mm_and_pd(_mm_cmpge_pd(Size, _mm_set1_pd(1.e-12)),
                          _mm_cmplt_pd(Size, _mm_set1_pd(std::numeric_limits<double>::infinity())));
    };
    const FLaneMask bInvertible = {_mm_shuffle_ps(
        _mm_castpd_ps(Invertible(Det.Low)), _mm_castpd_ps(Invertible(Det.High)), _MM_SHUFFLE(2, 0, 2, 0))};
    const FLaneMask bInvertibleKnuckle = Knuckle && bInvertible;
    const FDoubleLanes InvDet = SplatDouble(1.0) / Det;
    const FLanes Zero = Splat(0.f);
    const auto Entry = [&](const FDoubleLanes& Cofactor)
    { return VQRotationExtraction::Select(bInvertible, ToFloat(Cofactor * InvDet), Zero); };
    const FLanes Inverse[3][3] = {{Entry(C00), Entry(M[0][2] * M[2][1] - M[0][1] * M[2][2]),
                                   Entry(M[0][1] * M[1][2] - M[0][2] * M[1][1])},
                                  {Entry(C01), Entry(M[0][0] * M[2][2] - M[0][2] * M[2][0]),
                                   Entry(M[0][2] * M[1][0] - M[0][0] * M[1][2])},
                                  {Entry(C02), Entry(M[0][1] * M[2][0] - M[0][0] * M[2][1]),
                                   Entry(M[0][0] * M[1][1] - M[0][1] * M[1][0])}};
    const auto Times = [&Inverse](const FVectorLanes& V)
    {
        return FVectorLanes{(Inverse[0][0] * V.X + Inverse[0][1] * V.Y) + Inverse[0][2] * V.Z,
                            (Inverse[1][0] * V.X + Inverse[1][1] * V.Y) + Inverse[1][2] * V.Z,
                            (Inverse[2][0] * V.X + Inverse[2][1] * V.Y) + Inverse[2][2] * V.Z};
    };

    // The motion (GetKnuckleMotion), zero for a knuckle without mass.
    const FVectorLanes Reference = Gather(Body.Velocities, Nodes[0]);
    FVectorLanes Momentum = SplatVector(0.f);
    FVectorLanes Angular = SplatVector(0.f);
    for (int32 I = 0; I < 4; ++I)
    {
        const FVectorLanes Relative = (Gather(Body.Velocities, Nodes[I]) - Reference) * Mass[I];
        Momentum = Momentum + Relative;
        Angular = Angular + (Offsets[I] ^ Relative);
    }
    const FVectorLanes Omega = Select(bInvertibleKnuckle, Times(Angular), SplatVector(0.f));
    const FLanes AxleTurn = Omega | Axle;
    const FLanes AxleInverseInertia = Axle | Times(Axle);
    const FLaneMask Finite = bInvertibleKnuckle && AxleInverseInertia > Splat(MinInverseInertia);
    const FLanes AxleInertia = VQRotationExtraction::Select(Finite, Splat(1.f) / AxleInverseInertia,
                                                            Splat(std::numeric_limits<float>::infinity()));

    // Each wheel's values straight from the lanes into its record, three floats at a time.
    const int32 KnuckleBits = _mm_movemask_ps(Knuckle.V);
    const int32 InvertibleBits = _mm_movemask_ps(bInvertible.V);
    // The centre and the axle are six floats in a row in a wheel's state: four by a transpose, the
    // last two by pairs.
    static_assert(offsetof(FVQWheelState, Axle) == offsetof(FVQWheelState, Center) + 3 * sizeof(float));
    {
        __m128 A = Center.X.V, B = Center.Y.V, C = Center.Z.V, D = Axle.X.V;
        _MM_TRANSPOSE4_PS(A, B, C, D);
        const __m128 Head[4] = {A, B, C, D};
        // (Y, Z) of lanes 0 and 1, and of lanes 2 and 3.
        const __m128 Pairs01 = _mm_unpacklo_ps(Axle.Y.V, Axle.Z.V);
        const __m128 Pairs23 = _mm_unpackhi_ps(Axle.Y.V, Axle.Z.V);
        for (int32 L = 0; L < 4; ++L)
        {
            float* const To = &S[L]->Center.X;
            _mm_storeu_ps(To, Head[L]);
            const __m128 Pair = L < 2 ? Pairs01 : Pairs23;
            if (L % 2 == 0)
            {
                _mm_storel_pi(reinterpret_cast<__m64*>(To + 4), Pair);
            }
            else
            {
                _mm_storeh_pi(reinterpret_cast<__m64*>(To + 4), Pair);
            }
        }
    }
    // A knuckle without mass keeps the rest of its record, as ComputeKnuckleMass leaves it, and has no
    // motion.
    StoreLanes(Centre, KnuckleBits, [&S](int32 L) { return &S[L]->TyreKnuckle.Centre; });
    // The offsets are twelve floats in a row in a knuckle's record, and the inverse inertia nine: the
    // lanes go there four rows at a time, transposed, and the ninth float alone.
    static_assert(sizeof(FVQKnuckleMass::Offsets) == 12 * sizeof(float) &&
                  sizeof(FVQMatrix3::M) == 9 * sizeof(float));
    __m128 OffsetRows[3][4] = {{Offsets[0].X.V, Offsets[0].Y.V, Offsets[0].Z.V, Offsets[1].X.V},
                               {Offsets[1].Y.V, Offsets[1].Z.V, Offsets[2].X.V, Offsets[2].Y.V},
                               {Offsets[2].Z.V, Offsets[3].X.V, Offsets[3].Y.V, Offsets[3].Z.V}};
    __m128 InverseRows[2][4] = {{Inverse[0][0].V, Inverse[0][1].V, Inverse[0][2].V, Inverse[1][0].V},
                                {Inverse[1][1].V, Inverse[1][2].V, Inverse[2][0].V, Inverse[2][1].V}};
    for (int32 K = 0; K < 3; ++K)
    {
        _MM_TRANSPOSE4_PS(OffsetRows[K][0], OffsetRows[K][1], OffsetRows[K][2], OffsetRows[K][3]);
    }
    for (int32 K = 0; K < 2; ++K)
    {
        _MM_TRANSPOSE4_PS(InverseRows[K][0], InverseRows[K][1], InverseRows[K][2], InverseRows[K][3]);
    }
    alignas(16) float LastEntry[4];
    _mm_store_ps(LastEntry, Inverse[2][2].V);
    for (int32 L = 0; L < 4; ++L)
    {
        if ((KnuckleBits >> L) & 1)
        {
            float* const ToOffsets = &S[L]->TyreKnuckle.Offsets[0].X;
            float* const ToInverse = S[L]->TyreKnuckle.InverseInertia.M[0].data();
            for (int32 K = 0; K < 3; ++K)
            {
                _mm_storeu_ps(ToOffsets + 4 * K, OffsetRows[K][L]);
            }
            _mm_storeu_ps(ToInverse, InverseRows[0][L]);
            _mm_storeu_ps(ToInverse + 4, InverseRows[1][L]);
            ToInverse[8] = LastEntry[L];
        }
    }
    Out.Center = Center;
    Out.Axle = Axle;
    Out.Centre = Centre;
    Out.TotalMass = TotalMass;
    for (int32 Row = 0; Row < 3; ++Row)
    {
        for (int32 Col = 0; Col < 3; ++Col)
        {
            Out.Inverse[Row][Col] = Inverse[Row][Col];
        }
    }
    Out.Reference = Reference;
    Out.Momentum = Momentum;
    Out.Omega = Omega;
    Out.KnuckleBits = KnuckleBits;
    Out.InvertibleBits = InvertibleBits;
    __m128 MassOf[4] = {Mass[0].V, Mass[1].V, Mass[2].V, Mass[3].V};
    _MM_TRANSPOSE4_PS(MassOf[0], MassOf[1], MassOf[2], MassOf[3]);
    float TotalMassOf[4], AxleTurnOf[4], AxleInertiaOf[4];
    Store(TotalMass, TotalMassOf);
    Store(AxleTurn, AxleTurnOf);
    Store(AxleInertia, AxleInertiaOf);
    for (int32 L = 0; L < 4; ++L)
    {
        FVQWheelState& Wheel = *S[L];
        FVQKnuckleMass& K = Wheel.TyreKnuckle;
        const bool bKnuckle = (KnuckleBits >> L) & 1;
        _mm_storeu_ps(reinterpret_cast<float*>(K.Nodes.data()), NodeRow(L));
        _mm_storeu_ps(K.Masses.data(), MassOf[L]);
        K.TotalMass = TotalMassOf[L];
        if (bKnuckle)
        {
            K.bInvertible = (InvertibleBits >> L) & 1;
        }
        Wheel.bTyreKnuckle = bKnuckle;
        Wheel.KnuckleAxleTurn = AxleTurnOf[L];
        Wheel.KnuckleAxleInertia = AxleInertiaOf[L];
    }
}

// D sin(C atan(B s - E (B s - atan(B s)))).
[[gnu::always_inline]] inline float MagicFormula(const std::array<float, 4>& P, float S)
{
    const float Bs = P[0] * S;
    return P[2] * std::sin(P[1] * std::atan(Bs - P[3] * (Bs - std::atan(Bs))));
}

// Every tyre's sub-step after its knuckle stage, up to its contact: the spring's compression, the
// forces cleared and the deepest touch of static geometry. A lifted wheel is finished here (its
// rolling direction and its fading slips); for one on the ground it hands the contact and its point
// to Best (an FTyreContactOf or a lane of FTyreContactLanes), which keeps the deepest so far.
template <typename FBest>
[[gnu::always_inline]] inline bool FindTyreContact(FVQSoftBody& Body, int32 Wheel, float H,
                                                   const FVQWorldCollision& World, bool bAvx, FBest&& Best)
{
    const FVQWheelDef& D = Body.Def->wheels[Wheel];
    FVQWheelState& S = Body.Wheels[Wheel];
    const float Radius = FMath::Max(D.radius, MinWheelRadius);
    S.DriveTorque = 0.f;
    if (D.springBeam >= 0 && D.springBeam < Body.NumBeams() && !Body.bBeamBroken[D.springBeam])
    {
        const int32 A = Body.BeamNodeA[D.springBeam];
        const int32 B = Body.BeamNodeB[D.springBeam];
        S.SpringCompression = S.SpringRest - FVector3f::Dist(Body.Positions[A], Body.Positions[B]);
    }
    S.bContact = false;
    S.ForceLong = S.ForceLat = S.Load = 0.f;

    // Only static geometry can hold a wheel; the first hit stands unless a strictly deeper one follows.
    const FVector3f HubWorld = FVector3f(Body.Origin) + S.Center;
    bool bHit = false;
    for (const FVQPrimitiveRef& Ref : S.Candidates)
    {
        FVQContact Query;
        Query.Normal = FVector3f(0.f, 0.f, 1.f);
        Query.Depth = 0.f;
        Query.Friction = 0.8f;
        FVector3f Point(0.f);
        const bool bTouches = bAvx ? World.QueryWheelContactAvx(Ref, HubWorld, S.Axle, Radius, Point, Query)
                                   : World.QueryWheelContact(Ref, HubWorld, S.Axle, Radius, Point, Query);
        if (bTouches && (!bHit || Query.Depth > Best.Depth()))
        {
            bHit = true;
            Best.Take(Query, Point);
        }
    }
    if (!bHit)
    {
        S.LongDir = SafeUnit(S.Axle ^ FVector3f(0.f, 0.f, 1.f));
        // A lifted tyre forgets its slip within about 1/60 s.
        const float Fade = FMath::Max(1.f - 60.f * H, 0.f);
        S.LongDeflection *= Fade;
        S.LatDeflection *= Fade;
    }
    return bHit;
}

// One wheel's contact and its point, for FindTyreContact.
struct FTyreContactOf
{
    FVQContact& Hit;
    FVector3f& Point;

    float Depth() const { return Hit.Depth; }
    void Take(const FVQContact& Query, const FVector3f& QueryPoint)
    {
        Hit = Query;
        Point = QueryPoint;
    }
};

// The contacts of four wheels, wheel L on lane L, for the lanes whose bit is set in Bits.
struct FTyreContactLanes
{
    alignas(16) float NormalX[4] = {}, NormalY[4] = {}, NormalZ[4] = {};
    alignas(16) float PointX[4] = {}, PointY[4] = {}, PointZ[4] = {};
    alignas(16) float Depth[4] = {}, Friction[4] = {};
    int32 Bits = 0;

    void Set(int32 L, const FVQContact& Hit, const FVector3f& Point)
    {
        NormalX[L] = Hit.Normal.X;
        NormalY[L] = Hit.Normal.Y;
        NormalZ[L] = Hit.Normal.Z;
        PointX[L] = Point.X;
        PointY[L] = Point.Y;
        PointZ[L] = Point.Z;
        Depth[L] = Hit.Depth;
        Friction[L] = Hit.Friction;
        Bits |= 1 << L;
    }

    // Lane L for FindTyreContact: the touches go straight into the lanes, with nothing to keep in
    // registers across the queries.
    struct FLane
    {
        FTyreContactLanes& Lanes;
        int32 L;

        float Depth() const { return Lanes.Depth[L]; }
        void Take(const FVQContact& Query, const FVector3f& Point) { Lanes.Set(L, Query, Point); }
    };
};

// The slip angles (atan(TanAlpha), on the lanes of Touch) and both magic formulas of CombinedSlip (on
// the lanes of Slipping, zero on the others) of four tyres, with MagicFormula's operations in the same
// order. The work goes lane after lane, each lane's atan and sin calls one after another with only
// its own few floats between them, so little has to be kept across the calls (they may overwrite
// every vector register). An axle's second wheel takes its partner's results where the arguments
// allow (FSharedCall); the slip angle's atan is odd to the bit (the tyre tests check it).
[[gnu::always_inline]] inline void SlipAngleAndFormulas(const FVQTyreDefLanes& Tyre,
                                                        VQWheelLanes::FLanes TanAlpha, int32 Touch,
                                                        VQWheelLanes::FLanes CombinedSlip,
                                                        int32 Slipping, VQWheelLanes::FLanes& SlipAngle,
                                                        VQWheelLanes::FLanes& LongFormula,
                                                        VQWheelLanes::FLanes& LatFormula)
{
    using VQWheelLanes::FLanes;
    alignas(16) float Tan[4], Slip[4];
    TanAlpha.Store(Tan);
    CombinedSlip.Store(Slip);
    alignas(16) float Angle[4] = {}, Formula[2][4] = {};
    // The slip angle's call, and the three of each formula.
    VQWheelLanes::FSharedCall AngleCall;
    VQWheelLanes::FSharedCall FormulaCalls[2][3];
    const auto Atan = [](float X) { return std::atan(X); };
    const auto Sin = [](float X) { return std::sin(X); };
    for (int32 L = 0; L < 4; ++L)
    {
        if (!((Touch >> L) & 1))
        {
            continue;
        }
        const bool bSecond = (L & 1) != 0;
        Angle[L] = AngleCall.Of<true>(Tan[L], bSecond && ((Touch >> (L - 1)) & 1), Atan);
        if (!((Slipping >> L) & 1))
        {
            continue;
        }
        const bool bPartner = bSecond && ((Slipping >> (L - 1)) & 1);
        for (int32 F = 0; F < 2; ++F)
        {
            const float (&P)[4][4] = F == 0 ? Tyre.PacejkaLong : Tyre.PacejkaLat;
            VQWheelLanes::FSharedCall(&Calls)[3] = FormulaCalls[F];
            const float Bs = P[0][L] * Slip[L];
            const float Turn = P[1][L] * Calls[1].Of(Bs - P[3][L] * (Bs - Calls[0].Of(Bs, bPartner, Atan)),
                                                     bPartner, Atan);
            Formula[F][L] = P[2][L] * Calls[2].Of(Turn, bPartner, Sin);
        }
    }
    SlipAngle = FLanes::Load(Angle);
    LongFormula = FLanes::Load(Formula[0]);
    LatFormula = FLanes::Load(Formula[1]);
}

// The rest of UpdateTyreOn for the four wheels from First that touch the ground (the lanes of
// Contacts), side by side: the tread's velocity, the load, the relaxed slips, the friction, the magic
// formula, the hold, the force and its moment, each lane with UpdateTyreOn's operations in the same
// order and the same library calls (atan, sin) lane by lane. The wheels' records and the tyre impulse
// take their values, and the knuckles their forces, wheel after wheel as one after another would.
[[gnu::always_inline]] inline void FinishTyres4(FVQSoftBody& Body, int32 First, float H,
                                                const FTyreKnuckleLanes& K, const FTyreContactLanes& Contacts)
{
    using namespace VQWheelLanes;
    using VQRotationExtraction::Select;
    const int32 Touch = Contacts.Bits;
    const FVQWheelDef* const D[4] = {&Body.Def->wheels[First], &Body.Def->wheels[First + 1],
                                     &Body.Def->wheels[First + 2], &Body.Def->wheels[First + 3]};
    FVQWheelState* const S[4] = {&Body.Wheels[First], &Body.Wheels[First + 1], &Body.Wheels[First + 2],
                                 &Body.Wheels[First + 3]};
    const auto State = [&S](float FVQWheelState::*Member)
    { return LanesOf(S[0]->*Member, S[1]->*Member, S[2]->*Member, S[3]->*Member); };
    const FVQTyreDefLanes& Tyre = Body.TyreDefLanes[First / 4];
    const FLanes Radius = FLanes::Load(Tyre.Radius);
    const FLanes RelaxLong = FLanes::Load(Tyre.RelaxLong);
    const FLanes RelaxLat = FLanes::Load(Tyre.RelaxLat);
    const FLanes NominalLoad = FLanes::Load(Tyre.NominalLoad);
    const FLanes Step = Splat(H);

    const FVectorLanes N = {FLanes::Load(Contacts.NormalX), FLanes::Load(Contacts.NormalY),
                            FLanes::Load(Contacts.NormalZ)};
    const FVectorLanes HitPoint = {FLanes::Load(Contacts.PointX), FLanes::Load(Contacts.PointY),
                                   FLanes::Load(Contacts.PointZ)};
    const FLanes Depth = FLanes::Load(Contacts.Depth);
    const FLanes Friction = FLanes::Load(Contacts.Friction);
    const FVectorLanes ContactLocal = HitPoint - SplatVector(FVector3f(Body.Origin));

    // TreadVelocity; a knuckle without mass takes no force, and its hub's velocity stands in.
    const FVectorLanes Carried = K.Omega - K.Axle * (K.Omega | K.Axle);
    FVectorLanes ContactVelocity =
        ((K.Reference + K.Momentum * (Splat(1.f) / K.TotalMass)) + (K.Omega ^ (K.Center - K.Centre))) +
        (Carried ^ (ContactLocal - K.Center));
    const FLaneMask Knuckle = FLanes::FromBits(K.KnuckleBits);
    if ((Touch & ~K.KnuckleBits) != 0)
    {
        const FVector3f* const V = Body.Velocities.data();
        ContactVelocity = VQWheelLanes::Select(Knuckle, ContactVelocity,
                                               LanesOf(V[D[0]->H], V[D[1]->H], V[D[2]->H], V[D[3]->H]));
    }

    const FVectorLanes L = UnitLanes(K.Axle ^ N, MinDirectionLength);
    const FVectorLanes T = N ^ L;
    const FLanes VLong = ContactVelocity | L;
    const FLanes VLat = ContactVelocity | T;
    const FLanes VNormal = ContactVelocity | N;

    const FLanes Fz =
        Clamp(Depth * FLanes::Load(Tyre.RadialStiffness) - VNormal * FLanes::Load(Tyre.RadialDamping),
              Splat(0.f), Splat(8.f) * NominalLoad);
    const FLanes SlipLong = Radius * State(&FVQWheelState::Spin) - VLong;

    const FLanes RollSpeed = Abs(VLong);
    FLanes LongDeflection = State(&FVQWheelState::LongDeflection);
    LongDeflection = LongDeflection + (SlipLong - RollSpeed * LongDeflection / RelaxLong) * Step;
    LongDeflection = Clamp(LongDeflection, Splat(-1.5f) * RelaxLong, Splat(1.5f) * RelaxLong);
    FLanes LatDeflection = State(&FVQWheelState::LatDeflection);
    LatDeflection = LatDeflection - (RollSpeed * LatDeflection / RelaxLat + VLat) * Step;
    LatDeflection = Clamp(LatDeflection, Splat(-1.5f) * RelaxLat, Splat(1.5f) * RelaxLat);
    const FLanes Kappa = LongDeflection / RelaxLong;
    const FLanes TanAlpha = LatDeflection / RelaxLat;
    const FLanes SlipSpeed = Sqrt(VLat * VLat + SlipLong * SlipLong);

    const FLanes Mu =
        FLanes::Load(Tyre.Mu) * Clamp(Friction / Splat(NeutralSurfaceFriction), Splat(0.1f), Splat(1.3f)) *
        Clamp(Splat(1.f) - (Fz / NominalLoad - Splat(1.f)) * FLanes::Load(Tyre.MuLoadSensitivity),
              Splat(0.5f), Splat(1.3f));
    const FLanes FMax = Max(Fz * Mu, Splat(0.f));

    // The slip angle and both magic formulas, their atan and sin lane by lane.
    const FLanes CombinedSlip = Sqrt(Kappa * Kappa + TanAlpha * TanAlpha);
    const int32 Slipping = Touch & MoveMask(CombinedSlip / Splat(0.15f) > Splat(1.e-6f));
    FLanes SlipAngle, LongFormula, LatFormula;
    SlipAngleAndFormulas(Tyre, TanAlpha, Touch, CombinedSlip, Slipping, SlipAngle, LongFormula, LatFormula);
    FLanes Fx = Splat(0.f);
    FLanes Fy = Splat(0.f);
    if (Slipping != 0)
    {
        const FLaneMask Formulas = FLanes::FromBits(Slipping);
        Fx = Select(Formulas, LongFormula * (Kappa / CombinedSlip) * FMax, Fx);
        Fy = Select(Formulas, LatFormula * (TanAlpha / CombinedSlip) * FMax, Fy);
    }

    // Low-speed hold, with the knuckle's effective mass along the tread and across it (EffectiveMass).
    const int32 Holding = Touch & MoveMask(RollSpeed * Splat(VQTyreHold::FadePerSpeed) < Splat(1.f));
    if (Holding != 0)
    {
        const FLanes W = Splat(1.f) / K.TotalMass;
        const FVectorLanes Arm = ContactLocal - K.Centre;
        const auto MassAlong = [&](const FVectorLanes& Direction)
        {
            const FVectorLanes RxE = Arm ^ Direction;
            const auto Row = [&RxE, &K](int32 R)
            { return (K.Inverse[R][0] * RxE.X + K.Inverse[R][1] * RxE.Y) + K.Inverse[R][2] * RxE.Z; };
            const FLanes Turning = W + (RxE | FVectorLanes{Row(0), Row(1), Row(2)});
            return Splat(1.f) / Max(Select(FLanes::FromBits(K.InvertibleBits), Turning, W), Splat(1.e-4f));
        };
        const FLanes M = Select(Knuckle, Min(MassAlong(L), MassAlong(T)), Splat(1.f));
        VQTyreHold::ApplyHoldOnLanes(Fx, Fy, RollSpeed, VLat, SlipLong, M, Fz, FMax, H, Holding);
    }
    if (Body.bTestNoTyreForces)
    {
        Fx = Fy = Splat(0.f);
    }

    // The force, and its moment about the wheel centre less the axle's share, and the knuckle's
    // angular acceleration from both (ApplyToKnuckle's).
    const FVectorLanes Force = (L * Fx + T * Fy) + N * Fz;
    FVectorLanes Moment = SplatVector(0.f);
    if (!Body.bTestNoTyreTorque)
    {
        Moment = (ContactLocal - K.Center) ^ Force;
        Moment = Moment - K.Axle * (Moment | K.Axle);
    }
    const FVectorLanes Torque = ((K.Center - K.Centre) ^ Force) + Moment;
    const FLanes TorqueSize = Max(Max(Abs(Torque.X), Abs(Torque.Y)), Abs(Torque.Z));
    const auto Row = [&Torque, &K](int32 R)
    { return (K.Inverse[R][0] * Torque.X + K.Inverse[R][1] * Torque.Y) + K.Inverse[R][2] * Torque.Z; };
    const FVectorLanes Alpha =
        VQWheelLanes::Select(FLanes::FromBits(K.InvertibleBits) && TorqueSize > Splat(1.e-4f),
                             FVectorLanes{Row(0), Row(1), Row(2)}, SplatVector(0.f));

    StoreLanes(L, Touch, [&S](int32 Lane) { return &S[Lane]->LongDir; });
    StoreLanes(HitPoint, Touch, [&S](int32 Lane) { return &S[Lane]->ContactPoint; });
    StoreLanes(N, Touch, [&S](int32 Lane) { return &S[Lane]->ContactNormal; });
    FVector3f ForceOf[4], AlphaOf[4];
    Store(Force, ForceOf);
    Store(Alpha, AlphaOf);
    // The floats of each wheel's record, one vector per quantity.
    __m128 Values[8] = {
        LongDeflection.V, LatDeflection.V, Kappa.V, SlipAngle.V, SlipSpeed.V, Mu.V, Fx.V, Fy.V};
    _MM_TRANSPOSE4_PS(Values[0], Values[1], Values[2], Values[3]);
    _MM_TRANSPOSE4_PS(Values[4], Values[5], Values[6], Values[7]);
    float FzOf[4], FrictionOf[4];
    Store(Fz, FzOf);
    Store(Friction, FrictionOf);
    for (int32 Lane = 0; Lane < 4; ++Lane)
    {
        if (!((Touch >> Lane) & 1))
        {
            continue;
        }
        FVQWheelState& Wheel = *S[Lane];
        alignas(16) float Of[8];
        _mm_store_ps(Of, Values[Lane]);
        _mm_store_ps(Of + 4, Values[Lane + 4]);
        Wheel.LongDeflection = Of[0];
        Wheel.LatDeflection = Of[1];
        Wheel.SlipRatio = Of[2];
        Wheel.SlipAngle = Of[3];
        Wheel.SlipSpeed = Of[4];
        Wheel.SurfaceFriction = FrictionOf[Lane];
        Wheel.Mu = Of[5];
        Wheel.ForceLong = Of[6];
        Wheel.ForceLat = Of[7];
        Wheel.Load = FzOf[Lane];
        Wheel.bContact = true;
        Body.TyreImpulse += FVector(ForceOf[Lane]) * double(H);
        if (Wheel.bTyreKnuckle)
        {
            VQKnuckleForce::ApplyShares(Wheel.TyreKnuckle, Body.Forces, ForceOf[Lane], AlphaOf[Lane]);
        }
    }
}

// UpdateTyre of the four wheels from First: their knuckles side by side, their contacts one after
// another, and the rest side by side for the wheels on the ground.
[[gnu::always_inline]] inline void UpdateFourTyresOn(FVQSoftBody& Body, int32 First, float H,
                                                     const FVQWorldCollision& World, bool bAvx)
{
    FTyreKnuckleLanes Knuckles;
    TakeTyreKnuckles4(Body, First, Knuckles);
    FTyreContactLanes Contacts;
    for (int32 L = 0; L < 4; ++L)
    {
        FindTyreContact(Body, First + L, H, World, bAvx, FTyreContactLanes::FLane{Contacts, L});
    }
    if (Contacts.Bits != 0)
    {
        FinishTyres4(Body, First, H, Knuckles, Contacts);
    }
}
} // namespace

void FVQSoftBody::BuildTyreDefLanes()
{
    TyreDefLanes.assign(Wheels.size() / 4, FVQTyreDefLanes());
    for (size_t K = 0; K < TyreDefLanes.size() * 4; ++K)
    {
        const FVQWheelDef& D = Def->wheels[K];
        FVQTyreDefLanes& Lanes = TyreDefLanes[K / 4];
        const size_t L = K % 4;
        Lanes.Radius[L] = FMath::Max(D.radius, MinWheelRadius);
        Lanes.RelaxLong[L] = FMath::Max(D.relaxLong, MinRelaxationLength);
        Lanes.RelaxLat[L] = FMath::Max(D.relaxLat, MinRelaxationLength);
        Lanes.NominalLoad[L] = FMath::Max(D.nominalLoad, MinNominalLoad);
        Lanes.RadialStiffness[L] = D.radialStiffness;
        Lanes.RadialDamping[L] = D.radialDamping;
        Lanes.Mu[L] = D.mu;
        Lanes.MuLoadSensitivity[L] = D.muLoadSensitivity;
        for (int32 P = 0; P < 4; ++P)
        {
            Lanes.PacejkaLong[P][L] = D.pacejkaLong[P];
            Lanes.PacejkaLat[P][L] = D.pacejkaLat[P];
        }
    }
}

void FVQSoftBody::UpdateDrivetrain(float H, FVQWorldCollision& World)
{
    if (!IsBuilt() || !(H > 0.f))
    {
        return;
    }
    DrivetrainSeconds = H;
    const int32 NumWheels = static_cast<int32>(FMath::Min(Wheels.size(), Def->wheels.size()));
    const bool bAvx = IsVectorBeamPassEnabled();
    // Four wheels at a time side by side, the rest one after another.
    int32 W = 0;
    for (; W + 4 <= NumWheels && !bTestWheelsOneByOne; W += 4)
    {
        if (bAvx)
        {
            UpdateFourTyresAvx(W, H, World);
        }
        else
        {
            UpdateFourTyres(W, H, World);
        }
    }
    for (; W < NumWheels; ++W)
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
    for (W = 0; W < NumWheels; ++W)
    {
        if (Def->wheels[W].steered)
        {
            SteerAlignment += Wheels[W].ForceLat;
        }
    }
}

void FVQSoftBody::UpdateFourTyres(int32 First, float H, const FVQWorldCollision& World)
{
    UpdateFourTyresOn(*this, First, H, World, false);
}

// The four tyres (the helpers above are inlined) in the three-operand encoding; the target has no fused
// multiply-add, so every operation and rounding is the same.
__attribute__((target("avx"))) void FVQSoftBody::UpdateFourTyresAvx(int32 First, float H,
                                                                    const FVQWorldCollision& World)
{
    UpdateFourTyresOn(*this, First, H, World, true);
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

    FVQKnuckleMass& Knuckle = S.TyreKnuckle;
    const FVQKnuckleFrame Frame = GetKnuckleFrame(Wheel);
    S.Center = Frame.ToPoint(S.HubCentreLocal);
    S.Axle = SafeUnit(Frame.ToVector(S.AxleLocal));

    S.bTyreKnuckle = ComputeKnuckleMass(*this, Wheel, Knuckle);
    const FVQKnuckleMotion Motion =
        S.bTyreKnuckle ? GetKnuckleMotion(Knuckle, Velocities) : FVQKnuckleMotion();
    S.KnuckleAxleTurn = Motion.Omega | S.Axle;
    const float AxleInverseInertia = S.Axle | (Knuckle.InverseInertia * S.Axle);
    S.KnuckleAxleInertia = S.bTyreKnuckle && Knuckle.bInvertible && AxleInverseInertia > MinInverseInertia
                               ? 1.f / AxleInverseInertia
                               : std::numeric_limits<float>::infinity();
    const bool bKnuckle = S.bTyreKnuckle;

    FVQContact Hit;
    FVector3f HitPoint(0.f);
    if (!FindTyreContact(*this, Wheel, H, World, bAvx, FTyreContactOf{Hit, HitPoint}))
    {
        return;
    }

    const FVector3f OriginF(Origin);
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
        float MassL = 1.f;
        float MassT = 1.f;
        if (bKnuckle)
        {
            EffectiveMasses(Knuckle, ContactLocal, L, T, MassL, MassT);
        }
        const float M = bKnuckle ? FMath::Min(MassL, MassT) : 1.f;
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
        VQKnuckleForce::ApplyToKnuckle(Knuckle, Forces, Force, S.Center, Moment);
    }
}

void FVQSoftBody::ApplyHubForce(int32 Wheel, const FVector3f& Force, const FVector3f& Point,
                                const FVector3f& Moment)
{
    FVQKnuckleMass Knuckle;
    if (IsBuilt() && ComputeKnuckleMass(*this, Wheel, Knuckle))
    {
        VQKnuckleForce::ApplyToKnuckle(Knuckle, Forces, Force, Point, Moment);
    }
}

void FVQSoftBody::ApplyTyreKnuckleForce(int32 Wheel, const FVector3f& Force, const FVector3f& Point,
                                        const FVector3f& Moment)
{
    const FVQWheelState& S = Wheels[Wheel];
    if (S.bTyreKnuckle)
    {
        VQKnuckleForce::ApplyToKnuckle(S.TyreKnuckle, Forces, Force, Point, Moment);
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
