// The once-per-frame work around a car's sub-steps. Before them: the origin moves along with the car
// by whole metres, the bounds are refreshed, the frame's contact candidates are gathered against the
// collision world (the only world queries of the frame), the steering ramps and the drag and the
// gearbox are worked out. After them: break groups break whole, impact marks fade, the connectivity
// follows the breakage, glass shatters, and the car may fall asleep.

#include "Physics/VQSoftBody.h"

#include "HAL/PlatformCpu.h"
#include "Math/MathUtility.h"
#include "Physics/VQMatrix3.h"
#include "Physics/VQRotationExtraction.h"
#include "Physics/VQVectorLoads.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <limits>
#include <span>

namespace
{
// The origin follows the body when its centre is this far from it, m.
constexpr float RecenterDistance = 2.f;
// Bounds grow by the wheels: radius plus this, m.
constexpr float WheelBoundsMargin = 0.02f;
// A wheel centre with no component above this is one the tyre model has not placed yet, m.
constexpr float UnsetWheelCentre = 0.0001f;
// Candidate boxes grow with the distance covered in the frame plus 30 %, and by these, m.
constexpr float SpeedMarginFactor = 1.3f;
constexpr float FrameMargin = 0.15f;
constexpr float NodeMargin = 0.06f;
constexpr float WheelMargin = 0.1f;
// Bounds and margins beyond this (a numerical explosion) skip the static broad phase, m.
constexpr float MaxBroadPhaseSize = 60.f;
// Half the density of air, kg/m^3.
constexpr float HalfAirDensity = 0.6125f;

// Break groups, glass and sleep.
constexpr float ConnectivityInterval = 0.05f;
constexpr float GlassShatterStrain = 0.006f;
constexpr float DeformedBeamOffset = 0.002f;
constexpr float SteerAlignmentScale = 0.0002f;
constexpr float SteerAlignmentRate = 2000.f;
constexpr float QuietThrottle = 0.02f;
constexpr float QuietSteer = 0.02f;
// A car sleeps once no node has moved faster than 2 cm/s for two seconds: a faster creep is motion a
// player sees, and a part put to sleep half way through a slow swing swung on when woken.
constexpr float SleepSpeedSquared = 0.0004f;
constexpr float SleepSeconds = 2.f;
// The anchors of a swinging part weigh at least this, kg.
constexpr float MinAnchorMass = 0.01f;
// A crushed panel whose nodes have been pressed nearly flat, or a flat part such as a torn-off
// tailgate, flexes across its beams with almost no stiffness, and a beam's damping, which acts along
// it only, never stops that flexing: stopped wrecks shivered on at 3 to 14 cm/s and a torn-off
// tailgate standing on its edge flapped at 0.4 m/s (a piece of crushed front hanging on what was left
// of its beams swung at 1 m/s). Across its beams the structure of a car at rest is damped at this
// rate, 1/s, once it has lain so for a second. A car that moves or turns, is driven, has a node
// faster than a hanging part swings (a hit, a fall) or yields (pulled or pushed) is left alone, and
// so is the rigid motion of every part.
constexpr float CrossBeamDamping = 120.f;
constexpr float CrossDampingMaxSpeed = 0.1f;
constexpr float CrossDampingMaxNodeSpeed = 2.f;
constexpr float CrossDampingMaxTurn = 0.1f;
constexpr float CrossDampingAfter = 1.f;

bool IsFinite(const FVector3f& V)
{
    return !V.ContainsNaN();
}

// Where the steering heads: the input held to -1..1, and straight ahead for an input that is no
// number. The ramp and the sleep test both compare against this, so an input beyond the lock or NaN
// cannot keep a parked car awake.
float SteerTargetOf(float Steer)
{
    return std::isfinite(Steer) ? FMath::Clamp(Steer, -1.f, 1.f) : 0.f;
}
using VQVectorLoads::LoadThree;
using VQVectorLoads::LoadThreeMasked;
using VQVectorLoads::VectorAt;

// The largest SizeSquared of V[First..End) folded onto Fastest by FMath::Max, one after another.
float FoldFastestSquared(const FVector3f* V, int32 First, int32 End, float Fastest)
{
    for (int32 I = First; I < End; ++I)
    {
        Fastest = FMath::Max(Fastest, V[I].SizeSquared());
    }
    return Fastest;
}

// Eight vectors from V on the lanes of X, Y and Z (V[0] on the first lane), by three pairs of
// 16-byte loads and five shuffles.
struct FEightVectors
{
    __m256 X, Y, Z;
};
__attribute__((target("avx"))) inline FEightVectors LoadEightVectors(const FVector3f* V)
{
    const float* F = &V[0].X;
    const __m256 M03 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(F)), _mm_loadu_ps(F + 12), 1);
    const __m256 M14 =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(F + 4)), _mm_loadu_ps(F + 16), 1);
    const __m256 M25 =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(F + 8)), _mm_loadu_ps(F + 20), 1);
    const __m256 XY = _mm256_shuffle_ps(M14, M25, _MM_SHUFFLE(2, 1, 3, 2));
    const __m256 YZ = _mm256_shuffle_ps(M03, M14, _MM_SHUFFLE(1, 0, 2, 1));
    return {_mm256_shuffle_ps(M03, XY, _MM_SHUFFLE(2, 0, 3, 0)),
            _mm256_shuffle_ps(YZ, XY, _MM_SHUFFLE(3, 1, 2, 0)),
            _mm256_shuffle_ps(YZ, M25, _MM_SHUFFLE(3, 0, 3, 1))};
}

__attribute__((target("avx"))) inline float LargestLane(__m256 V)
{
    __m128 M = _mm_max_ps(_mm256_castps256_ps128(V), _mm256_extractf128_ps(V, 1));
    M = _mm_max_ps(M, _mm_movehl_ps(M, M));
    return _mm_cvtss_f32(_mm_max_ss(M, _mm_shuffle_ps(M, M, _MM_SHUFFLE(1, 1, 1, 1))));
}

__attribute__((target("avx"))) inline float SmallestLane(__m256 V)
{
    __m128 M = _mm_min_ps(_mm256_castps256_ps128(V), _mm256_extractf128_ps(V, 1));
    M = _mm_min_ps(M, _mm_movehl_ps(M, M));
    return _mm_cvtss_f32(_mm_min_ss(M, _mm_shuffle_ps(M, M, _MM_SHUFFLE(1, 1, 1, 1))));
}

// The same fold from zero over V[0..Count), eight vectors at a time. A square length is never -0
// (x x is +0 for either zero), so with no NaN among them the fold is the plain largest value,
// whichever lane holds it; a NaN (which the fold lets through and then forgets) sends the vectors
// back to the fold one by one.
__attribute__((target("avx"))) float FastestSquaredAvx(const FVector3f* V, int32 Count)
{
    const int32 Full = Count / 8 * 8;
    __m256 Fastest = _mm256_setzero_ps();
    __m256 Unordered = _mm256_setzero_ps();
    for (int32 I = 0; I < Full; I += 8)
    {
        const FEightVectors E = LoadEightVectors(V + I);
        const __m256 Squared = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(E.X, E.X), _mm256_mul_ps(E.Y, E.Y)),
                                             _mm256_mul_ps(E.Z, E.Z));
        Fastest = _mm256_max_ps(Fastest, Squared);
        Unordered = _mm256_or_ps(Unordered, _mm256_cmp_ps(Squared, Squared, _CMP_UNORD_Q));
    }
    if (_mm256_movemask_ps(Unordered) != 0)
    {
        return FoldFastestSquared(V, 0, Count, 0.f);
    }
    return FoldFastestSquared(V, Full, Count, LargestLane(Fastest));
}

float FastestSquaredOf(const FVector3f* V, int32 Count)
{
    return FPlatformCpu::HasAvx() ? FastestSquaredAvx(V, Count) : FoldFastestSquared(V, 0, Count, 0.f);
}

// Box += P[I] for I in [0, Count) into an initialised box, eight points at a time where AVX runs.
// minps(Box, P) is FMath::Min(Box, P) to the bit (it takes P on a NaN and on two zeros), so each lane
// holds the fold over its own points. The fold keeps the last of equal smallest values, which have
// one bit pattern unless they are zeros of either sign; so where no coordinate was NaN and no
// corner is zero, the lanes' extremes in any order are the fold's, and otherwise the points go one by
// one.
void FoldBounds(FBox3f& Box, const FVector3f* P, int32 First, int32 End)
{
    for (int32 I = First; I < End; ++I)
    {
        Box += P[I];
    }
}

__attribute__((target("avx"))) void BoundsAvx(FBox3f& Box, const FVector3f* P, int32 Count)
{
    const int32 Full = Count / 8 * 8;
    if (Full == 0)
    {
        FoldBounds(Box, P, 0, Count);
        return;
    }
    FEightVectors Low = LoadEightVectors(P);
    FEightVectors High = Low;
    __m256 Unordered =
        _mm256_or_ps(_mm256_cmp_ps(Low.X, Low.Y, _CMP_UNORD_Q), _mm256_cmp_ps(Low.Z, Low.Z, _CMP_UNORD_Q));
    for (int32 I = 8; I < Full; I += 8)
    {
        const FEightVectors E = LoadEightVectors(P + I);
        Low.X = _mm256_min_ps(Low.X, E.X);
        Low.Y = _mm256_min_ps(Low.Y, E.Y);
        Low.Z = _mm256_min_ps(Low.Z, E.Z);
        High.X = _mm256_max_ps(High.X, E.X);
        High.Y = _mm256_max_ps(High.Y, E.Y);
        High.Z = _mm256_max_ps(High.Z, E.Z);
        Unordered = _mm256_or_ps(Unordered, _mm256_or_ps(_mm256_cmp_ps(E.X, E.Y, _CMP_UNORD_Q),
                                                         _mm256_cmp_ps(E.Z, E.Z, _CMP_UNORD_Q)));
    }
    const FVector3f Min(SmallestLane(Low.X), SmallestLane(Low.Y), SmallestLane(Low.Z));
    const FVector3f Max(LargestLane(High.X), LargestLane(High.Y), LargestLane(High.Z));
    if (_mm256_movemask_ps(Unordered) != 0 || Min.X == 0.f || Min.Y == 0.f || Min.Z == 0.f || Max.X == 0.f ||
        Max.Y == 0.f || Max.Z == 0.f)
    {
        FoldBounds(Box, P, 0, Count);
        return;
    }
    Box += FBox3f(Min, Max);
    FoldBounds(Box, P, Full, Count);
}

// The mass-weighted sum of the positions of the nodes in Part, node after node in double precision,
// with X, Y and Z on the first three lanes of one register: each coordinate with the operations of
// FVector(P) * double(M) added to the sum, and OutMass their mass summed the same way.
__attribute__((target("avx"))) FVector BodyPartSumAvx(const FVector3f* Positions, const float* Masses,
                                                      const int32* NodePart, int32 Part, int32 N,
                                                      double& OutMass)
{
    __m256d Sum = _mm256_setzero_pd();
    double Mass = 0.0;
    for (int32 I = 0; I < N; ++I)
    {
        if (NodePart[I] == Part)
        {
            const double M = double(Masses[I]);
            Mass += M;
            Sum = _mm256_add_pd(
                Sum, _mm256_mul_pd(_mm256_cvtps_pd(LoadThreeMasked(Positions[I])), _mm256_set1_pd(M)));
        }
    }
    OutMass = Mass;
    alignas(32) double Out[4];
    _mm256_store_pd(Out, Sum);
    return FVector(Out[0], Out[1], Out[2]);
}

// A sum of point inertias about a centre (a row to a register) and of angular momenta, on the first
// three lanes: every entry with the operations FVQMatrix3::AddPointInertia and the cross product
// give it, in their order, so that it has their bits.
struct FInertiaLanes
{
    __m128 Rows[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    __m128 Angular = _mm_setzero_ps();

    // Mass at Position, moving at Velocity, about Centre.
    void AddPoint(const FVector3f& Position, const FVector3f& Velocity, float PointMass, __m128 Centre)
    {
        const __m128 R = _mm_sub_ps(LoadThree(Position), Centre);
        const __m128 Mass = _mm_set1_ps(PointMass);
        const __m128 Squares = _mm_mul_ps(R, R);
        // (X X + Y Y) + Z Z.
        const __m128 R2 =
            _mm_add_ss(_mm_add_ss(Squares, _mm_shuffle_ps(Squares, Squares, _MM_SHUFFLE(1, 1, 1, 1))),
                       _mm_movehl_ps(Squares, Squares));
        const __m128 R2Lanes = _mm_shuffle_ps(R2, R2, _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 Lane[3] = {_mm_castsi128_ps(_mm_setr_epi32(-1, 0, 0, 0)),
                                _mm_castsi128_ps(_mm_setr_epi32(0, -1, 0, 0)),
                                _mm_castsi128_ps(_mm_setr_epi32(0, 0, -1, 0))};
        const __m128 C[3] = {_mm_shuffle_ps(R, R, _MM_SHUFFLE(0, 0, 0, 0)),
                             _mm_shuffle_ps(R, R, _MM_SHUFFLE(1, 1, 1, 1)),
                             _mm_shuffle_ps(R, R, _MM_SHUFFLE(2, 2, 2, 2))};
        for (int32 Row = 0; Row < 3; ++Row)
        {
            // Mass ((Row == Col ? R2 : 0) - C[Row] C[Col]) for the three columns.
            const __m128 Entry = _mm_sub_ps(_mm_and_ps(R2Lanes, Lane[Row]), _mm_mul_ps(C[Row], R));
            Rows[Row] = _mm_add_ps(Rows[Row], _mm_mul_ps(Mass, Entry));
        }
        // R x (V Mass).
        const __m128 W = _mm_mul_ps(LoadThree(Velocity), Mass);
        const __m128 RYZX = _mm_shuffle_ps(R, R, _MM_SHUFFLE(3, 0, 2, 1));
        const __m128 RZXY = _mm_shuffle_ps(R, R, _MM_SHUFFLE(3, 1, 0, 2));
        const __m128 WYZX = _mm_shuffle_ps(W, W, _MM_SHUFFLE(3, 0, 2, 1));
        const __m128 WZXY = _mm_shuffle_ps(W, W, _MM_SHUFFLE(3, 1, 0, 2));
        Angular = _mm_add_ps(Angular, _mm_sub_ps(_mm_mul_ps(RYZX, WZXY), _mm_mul_ps(RZXY, WYZX)));
    }
    void Add(const FInertiaLanes& Other)
    {
        for (int32 Row = 0; Row < 3; ++Row)
        {
            Rows[Row] = _mm_add_ps(Rows[Row], Other.Rows[Row]);
        }
        Angular = _mm_add_ps(Angular, Other.Angular);
    }
    void Load(const FVQMatrix3& Inertia, const FVector3f& InAngular)
    {
        for (int32 Row = 0; Row < 3; ++Row)
        {
            Rows[Row] = _mm_setr_ps(Inertia.M[size_t(Row)][0], Inertia.M[size_t(Row)][1],
                                    Inertia.M[size_t(Row)][2], 0.f);
        }
        Angular = LoadThree(InAngular);
    }
    void Store(FVQMatrix3& Inertia, FVector3f& OutAngular) const
    {
        alignas(16) float Out[4];
        for (int32 Row = 0; Row < 3; ++Row)
        {
            _mm_store_ps(Out, Rows[Row]);
            Inertia.M[size_t(Row)] = {Out[0], Out[1], Out[2]};
        }
        _mm_store_ps(Out, Angular);
        OutAngular = FVector3f(Out[0], Out[1], Out[2]);
    }
};

// A node's position or velocity on the first three lanes of a half and zero on the fourth, the
// first node on the low half and the second on the high one, read without going past either.
__attribute__((target("avx"))) inline __m256 LoadPair(const FVector3f& First, const FVector3f& Second)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(LoadThreeMasked(First)), LoadThreeMasked(Second), 1);
}

// To plus the pair of the terms on the two halves (the high one only where there are two), the pair
// summed from zero as FInertiaLanes sums one.
__attribute__((target("avx"))) inline __m128 AddPairTerms(__m128 To, __m256 Terms, bool bTwo)
{
    __m128 Pair = _mm_add_ps(_mm_setzero_ps(), _mm256_castps256_ps128(Terms));
    if (bTwo)
    {
        Pair = _mm_add_ps(Pair, _mm256_extractf128_ps(Terms, 1));
    }
    return _mm_add_ps(To, Pair);
}

// A visit of a node and its image (Second, or -1 for a node alone) added to Sum as
// FInertiaLanes::AddPoint adds each to a pair of its own and the pair to Sum: both terms at once, the
// first on the low 128-bit half and the second on the high one, each with AddPoint's operations in
// their order, then the pair from zero, the first, the second, and the pair onto the sum.
__attribute__((target("avx"))) inline void AddVisitOnHalves(FInertiaLanes& Sum, const FVector3f* Positions,
                                                            const FVector3f* Velocities, const float* Masses,
                                                            int32 First, int32 Second, __m256 Centre)
{
    const int32 Other = Second >= 0 ? Second : First;
    const __m256 R = _mm256_sub_ps(LoadPair(Positions[First], Positions[Other]), Centre);
    const __m256 Mass = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(Masses[First])),
                                             _mm_set1_ps(Masses[Other]), 1);
    const __m256 Squares = _mm256_mul_ps(R, R);
    // (X X + Y Y) + Z Z on the first lane of each half, then on all four.
    const __m256 R2 =
        _mm256_add_ps(_mm256_add_ps(Squares, _mm256_permute_ps(Squares, _MM_SHUFFLE(1, 1, 1, 1))),
                      _mm256_permute_ps(Squares, _MM_SHUFFLE(2, 2, 2, 2)));
    const __m256 R2Lanes = _mm256_permute_ps(R2, _MM_SHUFFLE(0, 0, 0, 0));
    const __m256 Lane[3] = {_mm256_castsi256_ps(_mm256_setr_epi32(-1, 0, 0, 0, -1, 0, 0, 0)),
                            _mm256_castsi256_ps(_mm256_setr_epi32(0, -1, 0, 0, 0, -1, 0, 0)),
                            _mm256_castsi256_ps(_mm256_setr_epi32(0, 0, -1, 0, 0, 0, -1, 0))};
    const __m256 C[3] = {_mm256_permute_ps(R, _MM_SHUFFLE(0, 0, 0, 0)),
                         _mm256_permute_ps(R, _MM_SHUFFLE(1, 1, 1, 1)),
                         _mm256_permute_ps(R, _MM_SHUFFLE(2, 2, 2, 2))};
    const bool bTwo = Second >= 0;
    for (int32 Row = 0; Row < 3; ++Row)
    {
        const __m256 Entry = _mm256_sub_ps(_mm256_and_ps(R2Lanes, Lane[Row]), _mm256_mul_ps(C[Row], R));
        Sum.Rows[Row] = AddPairTerms(Sum.Rows[Row], _mm256_mul_ps(Mass, Entry), bTwo);
    }
    const __m256 W = _mm256_mul_ps(LoadPair(Velocities[First], Velocities[Other]), Mass);
    const __m256 RYZX = _mm256_permute_ps(R, _MM_SHUFFLE(3, 0, 2, 1));
    const __m256 RZXY = _mm256_permute_ps(R, _MM_SHUFFLE(3, 1, 0, 2));
    const __m256 WYZX = _mm256_permute_ps(W, _MM_SHUFFLE(3, 0, 2, 1));
    const __m256 WZXY = _mm256_permute_ps(W, _MM_SHUFFLE(3, 1, 0, 2));
    Sum.Angular =
        AddPairTerms(Sum.Angular, _mm256_sub_ps(_mm256_mul_ps(RYZX, WZXY), _mm256_mul_ps(RZXY, WYZX)), bTwo);
}

// The inertia and angular momentum of the visited nodes about Centre, onto Sum, in visit order.
__attribute__((target("avx"))) void AddVisitsOnHalves(FInertiaLanes& Sum, const FVector3f* Positions,
                                                      const FVector3f* Velocities, const float* Masses,
                                                      std::span<const std::pair<int32, int32>> Visits,
                                                      __m128 Centre)
{
    const __m256 Centres = _mm256_insertf128_ps(_mm256_castps128_ps256(Centre), Centre, 1);
    for (const auto& [First, Second] : Visits)
    {
        AddVisitOnHalves(Sum, Positions, Velocities, Masses, First, Second, Centres);
    }
}

// The cross-beam damping's sums of each part's inertia and angular momentum about its centre, as
// DampAcrossBeams makes them one visit after another, with a visit's two nodes on the two halves.
struct FPartInertiaJob
{
    const FVector3f* Positions;
    const FVector3f* Velocities;
    const float* Masses;
    const float* PartMass;
    const FVector3f* PartCentre;
    FVQMatrix3* PartInertia;
    FVector3f* PartAngular;
};

template <typename FVisit>
__attribute__((target("avx"))) void SumPartInertiasOnHalves(const FPartInertiaJob& Job,
                                                            std::span<const FVisit> Visits)
{
    const FPartInertiaJob J = Job;
    FInertiaLanes PartSum;
    bool bSumming = false;
    size_t SumPart = 0;
    __m256 Centres = _mm256_setzero_ps();
    for (const FVisit& V : Visits)
    {
        const size_t P = size_t(V.Part);
        if (!(J.PartMass[P] > 0.f))
        {
            continue;
        }
        if (!bSumming || P != SumPart)
        {
            if (bSumming)
            {
                PartSum.Store(J.PartInertia[SumPart], J.PartAngular[SumPart]);
            }
            PartSum.Load(J.PartInertia[P], J.PartAngular[P]);
            const __m128 Centre = LoadThree(J.PartCentre[P]);
            Centres = _mm256_insertf128_ps(_mm256_castps128_ps256(Centre), Centre, 1);
            SumPart = P;
            bSumming = true;
        }
        AddVisitOnHalves(PartSum, J.Positions, J.Velocities, J.Masses, V.First, V.Second, Centres);
    }
    if (bSumming)
    {
        PartSum.Store(J.PartInertia[SumPart], J.PartAngular[SumPart]);
    }
}

void AddMatrix(FVQMatrix3& To, const FVQMatrix3& From)
{
    for (int32 Row = 0; Row < 3; ++Row)
    {
        for (int32 Column = 0; Column < 3; ++Column)
        {
            To.M[Row][Column] += From.M[Row][Column];
        }
    }
}
} // namespace

// The angular velocity of the whole body about its mass centre: its angular momentum divided by its
// inertia, so that the rigid turn of a spinning car is not taken for a swing.
FVector3f FVQSoftBody::GetAngularVelocity() const
{
    // Every sum takes a node and its mirror image together (MirrorPartner), so that a car whose
    // halves are mirror images has no roll or yaw rate at all, not a rounding residue.
    const int32 N = NumNodes();
    const auto All = [](int32) { return true; };
    double Mass = 0.0;
    const FVector Weighted = WholeMassSum(Positions, Mass);
    if (!(Mass > 0.0) || Masses.size() < size_t(N) || Velocities.size() < size_t(N))
    {
        return FVector3f(0.f);
    }
    const FVector3f Centre(Weighted / Mass);
    const __m128 CentreLanes = LoadThree(Centre);
    FInertiaLanes Sum;
    const FVQBodySumLayout& L = BodySums;
    if (L.bMade && L.WholeNodes == N && FPlatformCpu::HasAvx())
    {
        AddVisitsOnHalves(Sum, Positions.data(), Velocities.data(), Masses.data(), L.WholeVisits,
                          CentreLanes);
    }
    else
    {
        for (int32 I = 0; I < N; ++I)
        {
            const int32 J = MirrorPartner(I, All);
            if (J < 0)
            {
                continue;
            }
            FInertiaLanes Pair;
            Pair.AddPoint(Positions[size_t(I)], Velocities[size_t(I)], Masses[size_t(I)], CentreLanes);
            if (J != I)
            {
                Pair.AddPoint(Positions[size_t(J)], Velocities[size_t(J)], Masses[size_t(J)], CentreLanes);
            }
            Sum.Add(Pair);
        }
    }
    FVQMatrix3 Inertia;
    FVector3f Momentum;
    Sum.Store(Inertia, Momentum);
    FVQMatrix3 Inverse;
    return Invert3x3(Inertia, Inverse) ? Inverse * Momentum : FVector3f(0.f);
}

// Each beam's ends moving apart across the beam (not along it: the beam's own damping takes that),
// less the turn of the part the beam belongs to, are slowed by equal and opposite impulses. All are
// worked out from the same velocities before any is applied, and each takes its share divided by the
// number of damped beams at its busier end, so that no node is damped past the motion of its
// neighbours. A part's own rigid motion, its fall or its turn, is untouched: only its flexing is
// damped. Every sum takes a node with its mirror image and a beam with its mirror beam, so that a car
// whose halves are mirror images stays so to the bit.
void FVQSoftBody::FVQCrossDampingScratch::Reserve(size_t N, size_t M)
{
    Changes.reserve(N);
    Counts.reserve(N);
    PartMass.reserve(N);
    PartNodes.reserve(N);
    PartWeighted.reserve(N);
    PartAngular.reserve(N);
    PartInertia.reserve(N);
    PartOmega.reserve(N);
    bPartTurns.reserve(N);
    bKnuckleNode.reserve(N);
    LayoutParts.reserve(N);
    TurningParts.reserve(N);
    PartCentre.reserve(N);
    Visits.reserve(N);
    bMayDamp.reserve(M);
    ReducedMass.reserve(M);
    MayDampBeams.reserve(M);
    LeadBeams.reserve(M);
    LeadInvMasses.reserve(N);
    BeamBusier.reserve(M);
    CountedBroken.reserve(M);
    CountedTurns.reserve(N);
    DampedBeams.reserve(M);
    Impulses.reserve(M);
    for (std::vector<int32>* Lanes : {&DampedA, &DampedB, &DampedPart})
    {
        Lanes->reserve(M + 8);
    }
    DampedBusier.reserve(M + 8);
    DampedSharedPart.reserve(M / 4 + 2);
    DampedReduced.reserve(M + 8);
    // A new build makes the layout again.
    LayoutDef = nullptr;
    LayoutParts.clear();
}

void FVQSoftBody::PrepareCrossDampingLayout()
{
    FVQCrossDampingScratch& S = CrossDamping;
    if (S.LayoutDef == Def.get() && S.LayoutParts == NodePart)
    {
        return;
    }
    S.LayoutDef = Def.get();
    S.LayoutParts = NodePart;
    const int32 N = NumNodes();
    const size_t Size = size_t(N);
    S.PartMass.assign(Size, 0.f);
    S.PartNodes.assign(Size, 0);
    S.PartWeighted.assign(Size, FVector3f(0.f));
    S.PartAngular.assign(Size, FVector3f(0.f));
    S.PartInertia.assign(Size, FVQMatrix3());
    S.PartOmega.assign(Size, FVector3f(0.f));
    S.PartCentre.assign(Size, FVector3f(0.f));
    S.bPartTurns.assign(Size, 0);
    // A wheel's knuckle is a rigid carrier that the tyre moves: its beams are left to the shape match.
    S.bKnuckleNode.assign(Size, 0);
    for (const FVQWheelDef& Wheel : Def->wheels)
    {
        for (const int32 Node : {Wheel.H, Wheel.LBJ, Wheel.UBJ, Wheel.TR})
        {
            if (Node >= 0 && Node < N)
            {
                S.bKnuckleNode[size_t(Node)] = 1;
            }
        }
    }
    const auto PartOf = [this](int32 Node) { return size_t(NodePart[size_t(Node)]); };
    // Each node together with its image where both lie in the same part; the masses and node counts
    // summed in that order.
    S.Visits.clear();
    for (int32 I = 0; I < N; ++I)
    {
        const int32 J = MirrorPartner(I, [&](int32 K) { return PartOf(K) == PartOf(I); });
        if (J < 0)
        {
            continue;
        }
        const size_t P = PartOf(I);
        S.PartMass[P] += Masses[size_t(I)];
        S.PartNodes[P] += 1;
        if (J != I)
        {
            S.PartMass[P] += Masses[size_t(J)];
            S.PartNodes[P] += 1;
        }
        S.Visits.push_back({int32(P), I, J == I ? -1 : J});
    }
    // A part of one or two nodes can only turn or swing: there is no flexing to damp. Its visits are
    // dropped, since nothing reads its sums.
    S.TurningParts.clear();
    for (size_t P = 0; P < Size; ++P)
    {
        if (S.PartNodes[P] >= 3)
        {
            S.TurningParts.push_back(int32(P));
        }
    }
    std::erase_if(S.Visits,
                  [&S](const FVQCrossDampingScratch::FVisit& V) { return S.PartNodes[size_t(V.Part)] < 3; });
    const int32 M = NumBeams();
    S.bMayDamp.assign(size_t(M), 0);
    S.ReducedMass.assign(size_t(M), 0.f);
    S.MayDampBeams.clear();
    for (int32 J = 0; J < M; ++J)
    {
        const int32 A = BeamNodeA[size_t(J)];
        const int32 B = BeamNodeB[size_t(J)];
        if (BeamType[size_t(J)] == EVQBeamType::Normal && !S.bKnuckleNode[size_t(A)] &&
            !S.bKnuckleNode[size_t(B)] && PartOf(A) == PartOf(B) && S.PartNodes[PartOf(A)] >= 3)
        {
            S.bMayDamp[size_t(J)] = 1;
            S.MayDampBeams.push_back(J);
            S.ReducedMass[size_t(J)] =
                Masses[size_t(A)] * Masses[size_t(B)] / (Masses[size_t(A)] + Masses[size_t(B)]);
        }
    }
    // A beam and its image go together, led by the first of the two; a lead whose beams can never be
    // damped would only add zeros.
    S.LeadBeams.clear();
    for (int32 J = 0; J < M; ++J)
    {
        const int32 Image = J < int32(BeamMirrors.size()) ? BeamMirrors[size_t(J)] : -1;
        if (Image >= 0 && Image < J)
        {
            continue;
        }
        const int32 Paired = Image >= 0 && Image != J ? Image : -1;
        if (S.bMayDamp[size_t(J)] || (Paired >= 0 && S.bMayDamp[size_t(Paired)]))
        {
            const int32 A0 = BeamNodeA[size_t(J)];
            const int32 B0 = BeamNodeB[size_t(J)];
            const int32 A1 = Paired >= 0 ? BeamNodeA[size_t(Paired)] : -1;
            const int32 B1 = Paired >= 0 ? BeamNodeB[size_t(Paired)] : -1;
            // Nearly always the four ends differ (without an image there are two, a beam's, which
            // differ or move nothing); one on the centre plane is an end of both beams.
            const bool bApart = Paired < 0 || (A0 != A1 && A0 != B1 && B0 != A1 && B0 != B1);
            int32 Merges = 0;
            const int32 Ends[4] = {A0, B0, A1, B1};
            for (int32 K = 0; K < 4 && !bApart; ++K)
            {
                for (int32 L = 0; L < 4; ++L)
                {
                    if (L != K && Ends[L] == Ends[K])
                    {
                        Merges |= L < K ? 1 << (16 + K) : 1 << (4 * K + L);
                    }
                }
            }
            const auto At = [](int32 Index) { return Index >= 0 ? Index * int32(sizeof(FVector4f)) : -1; };
            S.LeadBeams.push_back(
                {At(J), At(Paired), At(A0), At(B0), At(A1), At(B1), Merges, 0.f, 0.f, 0.f, 0.f});
        }
    }
    // The new leads take their inverse masses before they are first used.
    S.LeadInvMasses.clear();
    // The busier ends are counted again for the new layout.
    S.CountedTurns.clear();
}

namespace
{
// The beams First to End - 1 whose rest length has moved from the initial one by more than the offset.
int32 CountDeformedBeams(const float* Rest, const float* Initial, int32 First, int32 End)
{
    int32 Deformed = 0;
    for (int32 J = First; J < End; ++J)
    {
        Deformed += FMath::Abs(Rest[J] - Initial[J]) > DeformedBeamOffset ? 1 : 0;
    }
    return Deformed;
}

// The same for all M beams, eight at a time. The sign is cleared instead of negated, which no
// comparison tells apart: -0 and NaN are never beyond the offset either way.
__attribute__((target("avx"))) int32 CountDeformedBeamsAvx(const float* Rest, const float* Initial, int32 M)
{
    const __m256 Magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 Offset = _mm256_set1_ps(DeformedBeamOffset);
    int32 Deformed = 0;
    int32 J = 0;
    for (; J + 8 <= M; J += 8)
    {
        const __m256 Change =
            _mm256_and_ps(_mm256_sub_ps(_mm256_loadu_ps(Rest + J), _mm256_loadu_ps(Initial + J)), Magnitude);
        Deformed +=
            std::popcount(static_cast<uint32>(_mm256_movemask_ps(_mm256_cmp_ps(Change, Offset, _CMP_GT_OQ))));
    }
    return Deformed + CountDeformedBeams(Rest, Initial, J, M);
}

using VQRotationExtraction::FLanes;
using VQRotationExtraction::FLanes8;

// What the impulses of the damped beams read and where they go.
struct FCrossImpulseJob
{
    const FVector3f* P;
    const FVector3f* V;
    const FVector3f* Omega;
    // The ends and the part as byte offsets (see VQSoftBody.h).
    const int32* A;
    const int32* B;
    const int32* Part;
    // Per four lanes, the part all four share, or -1.
    const int32* SharedPart;
    const float* Busier;
    const float* Reduced;
    const int32* Beams;
    FVector4f* Impulses;
    int32 Count;
    float Share;
};

// The X, Y and Z of a lane's vector, one lane per beam.
template <typename FL> struct FLaneVectors
{
    FL X, Y, Z;
};

// The vectors at Offset[0..3] (see VectorAt) on the lanes of X, Y and Z.
FLaneVectors<FLanes> LoadLanes(FLanes, const FVector3f* Values, const int32* Offset)
{
    __m128 R0 = LoadThree(VectorAt(Values, Offset[0]));
    __m128 R1 = LoadThree(VectorAt(Values, Offset[1]));
    __m128 R2 = LoadThree(VectorAt(Values, Offset[2]));
    __m128 R3 = LoadThree(VectorAt(Values, Offset[3]));
    _MM_TRANSPOSE4_PS(R0, R1, R2, R3);
    return {{R0}, {R1}, {R2}};
}

__attribute__((target("avx"))) inline FLaneVectors<FLanes8> LoadLanes(FLanes8, const FVector3f* Values,
                                                                      const int32* Offset)
{
    __m256 R[4];
    for (int32 K = 0; K < 4; ++K)
    {
        R[K] = _mm256_insertf128_ps(_mm256_castps128_ps256(LoadThreeMasked(VectorAt(Values, Offset[K]))),
                                    LoadThreeMasked(VectorAt(Values, Offset[K + 4])), 1);
    }
    __m256 Columns[4];
    VQRotationExtraction::TransposeInHalves(R, Columns);
    return {{Columns[0]}, {Columns[1]}, {Columns[2]}};
}

// The part's vector on every lane where the group's lanes share one (a byte offset), as LoadLanes
// would give it, or LoadLanes.
template <typename FL>
[[gnu::always_inline]] inline FLaneVectors<FL> LoadPartLanes(const FVector3f* Values, const int32* Part,
                                                             const int32* SharedPart, int32 First)
{
    const int32 Quad = First / 4;
    const int32 Shared = FL::Width == 4 || SharedPart[Quad + 1] == SharedPart[Quad] ? SharedPart[Quad] : -1;
    if (Shared >= 0)
    {
        const FVector3f& V = VectorAt(Values, Shared);
        return {FL::Splat(V.X), FL::Splat(V.Y), FL::Splat(V.Z)};
    }
    return LoadLanes(FL{}, Values, Part + First);
}

FLanes LoadUnaligned(FLanes, const float* F)
{
    return {_mm_loadu_ps(F)};
}

__attribute__((target("avx"))) inline FLanes8 LoadUnaligned(FLanes8, const float* F)
{
    return {_mm256_loadu_ps(F)};
}

// A row of X, Y, Z and zero.
void StoreImpulse(const __m128 Row, FVector4f& Out)
{
    _mm_storeu_ps(&Out.X, Row);
}

// The first InGroup lanes' impulses, each to its beam, Beams[L] for lane L.
void StoreImpulses(const FLaneVectors<FLanes>& I, FVector4f* Impulses, const int32* Beams, int32 InGroup)
{
    __m128 IX = I.X.V, IY = I.Y.V, IZ = I.Z.V, IW = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(IX, IY, IZ, IW);
    const __m128 Rows[4] = {IX, IY, IZ, IW};
    for (int32 L = 0; L < InGroup; ++L)
    {
        StoreImpulse(Rows[L], Impulses[Beams[L]]);
    }
}

__attribute__((target("avx"))) inline void StoreImpulses(const FLaneVectors<FLanes8>& I, FVector4f* Impulses,
                                                         const int32* Beams, int32 InGroup)
{
    // Back to one beam per row: lanes L and L + 4 share a register.
    __m256 Rows[4];
    VQRotationExtraction::TransposeInHalves({I.X.V, I.Y.V, I.Z.V, _mm256_setzero_ps()}, Rows);
    for (int32 L = 0; L < InGroup; ++L)
    {
        StoreImpulse(L < 4 ? _mm256_castps256_ps128(Rows[L]) : _mm256_extractf128_ps(Rows[L - 4], 1),
                     Impulses[Beams[L]]);
    }
}

// The impulses FL::Width beams at a time, every lane with the operations of one beam. The arrays run
// on to a multiple of the width; lanes past the last beam are not stored.
template <typename FL> inline void CrossImpulsesOnLanes(const FCrossImpulseJob& InJob)
{
    // A copy of its own, which the impulses' stores cannot be taken to change.
    const FCrossImpulseJob Job = InJob;
    const FL Zero = FL::Splat(0.f);
    const FL One = FL::Splat(1.f);
    const FL ShareLanes = FL::Splat(Job.Share);
    for (int32 First = 0; First < Job.Count; First += FL::Width)
    {
        const int32 InGroup = FMath::Min(FL::Width, Job.Count - First);
        const FLaneVectors<FL> PA = LoadLanes(FL{}, Job.P, Job.A + First);
        const FLaneVectors<FL> PB = LoadLanes(FL{}, Job.P, Job.B + First);
        const FLaneVectors<FL> VA = LoadLanes(FL{}, Job.V, Job.A + First);
        const FLaneVectors<FL> VB = LoadLanes(FL{}, Job.V, Job.B + First);
        const FLaneVectors<FL> W = LoadPartLanes<FL>(Job.Omega, Job.Part, Job.SharedPart, First);
        const FL Busier = LoadUnaligned(FL{}, Job.Busier + First);
        const FL Reduced = LoadUnaligned(FL{}, Job.Reduced + First);
        const FL AX = PB.X - PA.X;
        const FL AY = PB.Y - PA.Y;
        const FL AZ = PB.Z - PA.Z;
        const FL Length = Sqrt((AX * AX + AY * AY) + AZ * AZ);
        // A beam of no length (or none that is a number) takes no impulse.
        const auto HasLength = Length > Zero;
        const FL Inverse = One / Length;
        const FL LX = AX * Inverse;
        const FL LY = AY * Inverse;
        const FL LZ = AZ * Inverse;
        // (VB - VA) - (W x Axis).
        FL RX = (VB.X - VA.X) - (W.Y * AZ - W.Z * AY);
        FL RY = (VB.Y - VA.Y) - (W.Z * AX - W.X * AZ);
        FL RZ = (VB.Z - VA.Z) - (W.X * AY - W.Y * AX);
        const FL Dot = (RX * LX + RY * LY) + RZ * LZ;
        RX = RX - LX * Dot;
        RY = RY - LY * Dot;
        RZ = RZ - LZ * Dot;
        const FL Scale = (ShareLanes / Busier) * Reduced;
        StoreImpulses({Select(HasLength, RX * Scale, Zero), Select(HasLength, RY * Scale, Zero),
                       Select(HasLength, RZ * Scale, Zero)},
                      Job.Impulses, Job.Beams + First, InGroup);
    }
}

void CrossImpulsesInFours(const FCrossImpulseJob& Job)
{
    CrossImpulsesOnLanes<FLanes>(Job);
}

// The same on AVX lanes (the target has no fused multiply-add).
__attribute__((target("avx"), flatten)) void CrossImpulsesInEights(const FCrossImpulseJob& Job)
{
    CrossImpulsesOnLanes<FLanes8>(Job);
}
// What the damped beams' changes are handed out from and to.
template <typename FLead> struct FLeadChanges
{
    const FLead* Leads;
    size_t Count;
    const FVector4f* Impulses;
    FVector4f* Changes;
};

// The vector at byte Offset of an array of FVector4f.
[[gnu::always_inline]] inline const float* EntryAt(const FVector4f* Values, int32 Offset)
{
    return reinterpret_cast<const float*>(reinterpret_cast<const char*>(Values) + Offset);
}

[[gnu::always_inline]] inline float* EntryAt(FVector4f* Values, int32 Offset)
{
    return reinterpret_cast<float*>(reinterpret_cast<char*>(Values) + Offset);
}

[[gnu::always_inline]] inline void AddChange(FVector4f* Changes, int32 Offset, __m128 Change)
{
    float* const To = EntryAt(Changes, Offset);
    _mm_storeu_ps(To, _mm_add_ps(_mm_loadu_ps(To), Change));
}

// Each lead beam's change of each end, its A first, then its image's: the impulse times the end's
// inverse mass (negated for B) added to the end's change, X, Y and Z side by side.
template <typename FLead>
[[gnu::always_inline]] inline void AddLeadChangesOf(const FLeadChanges<FLead>& InJob)
{
    // A copy of its own, which the changes' stores cannot be taken to change.
    const FLeadChanges<FLead> Job = InJob;
    for (size_t K = 0; K < Job.Count; ++K)
    {
        const FLead& Lead = Job.Leads[K];
        const __m128 Impulse = _mm_loadu_ps(EntryAt(Job.Impulses, Lead.Beam));
        if (Lead.Merges == 0)
        {
            AddChange(Job.Changes, Lead.A0, _mm_mul_ps(Impulse, _mm_set1_ps(Lead.InvMassA0)));
            AddChange(Job.Changes, Lead.B0, _mm_mul_ps(Impulse, _mm_set1_ps(Lead.InvMassB0)));
            if (Lead.Image >= 0)
            {
                const __m128 ImageImpulse = _mm_loadu_ps(EntryAt(Job.Impulses, Lead.Image));
                AddChange(Job.Changes, Lead.A1, _mm_mul_ps(ImageImpulse, _mm_set1_ps(Lead.InvMassA1)));
                AddChange(Job.Changes, Lead.B1, _mm_mul_ps(ImageImpulse, _mm_set1_ps(Lead.InvMassB1)));
            }
            continue;
        }
        // A node both beams change (one on the centre plane) takes their changes summed first, in
        // the order A0, B0, A1, B1, as its image would.
        const __m128 ImageImpulse = _mm_loadu_ps(EntryAt(Job.Impulses, Lead.Image));
        const int32 Ends[4] = {Lead.A0, Lead.B0, Lead.A1, Lead.B1};
        const __m128 Moves[4] = {_mm_mul_ps(Impulse, _mm_set1_ps(Lead.InvMassA0)),
                                 _mm_mul_ps(Impulse, _mm_set1_ps(Lead.InvMassB0)),
                                 _mm_mul_ps(ImageImpulse, _mm_set1_ps(Lead.InvMassA1)),
                                 _mm_mul_ps(ImageImpulse, _mm_set1_ps(Lead.InvMassB1))};
        for (int32 E = 0; E < 4; ++E)
        {
            if ((Lead.Merges >> (16 + E)) & 1)
            {
                continue;
            }
            __m128 Sum = Moves[E];
            for (int32 L = E + 1; L < 4; ++L)
            {
                if ((Lead.Merges >> (4 * E + L)) & 1)
                {
                    Sum = _mm_add_ps(Sum, Moves[L]);
                }
            }
            AddChange(Job.Changes, Ends[E], Sum);
        }
    }
}

template <typename FLead> void AddLeadChanges(const FLeadChanges<FLead>& Job)
{
    AddLeadChangesOf(Job);
}

// The same with AVX's encodings: a broadcast from memory, and loads folded into the additions.
template <typename FLead>
__attribute__((target("avx"), flatten)) void AddLeadChangesAvx(const FLeadChanges<FLead>& Job)
{
    AddLeadChangesOf(Job);
}

// Each visit's mass-weighted positions added to its part's sum, a node's three floats on three
// lanes: (0 + P m) + P' m' and then the part's sum plus that, the operations of the sum of vectors,
// lane by lane.
template <typename FVisit>
__attribute__((target("avx"))) void AddPartWeightedAvx(FVector3f* PartWeighted, const FVector3f* Positions,
                                                       const float* Masses, std::span<const FVisit> Visits)
{
    const __m128i Three = _mm_setr_epi32(-1, -1, -1, 0);
    for (const FVisit& V : Visits)
    {
        __m128 Weighted = _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(LoadThreeMasked(Positions[size_t(V.First)]),
                                                                  _mm_broadcast_ss(&Masses[size_t(V.First)])));
        if (V.Second >= 0)
        {
            Weighted = _mm_add_ps(Weighted, _mm_mul_ps(LoadThreeMasked(Positions[size_t(V.Second)]),
                                                       _mm_broadcast_ss(&Masses[size_t(V.Second)])));
        }
        float* Part = &PartWeighted[size_t(V.Part)].X;
        _mm_maskstore_ps(Part, Three, _mm_add_ps(_mm_maskload_ps(Part, Three), Weighted));
    }
}

// Each node's change added to its velocity, a node's three floats in one masked load and store.
__attribute__((target("avx"))) void AddChangesToVelocitiesAvx(FVector3f* Velocities, const FVector4f* Changes,
                                                              size_t Count)
{
    const __m128i Three = _mm_setr_epi32(-1, -1, -1, 0);
    for (size_t I = 0; I < Count; ++I)
    {
        float* Velocity = &Velocities[I].X;
        _mm_maskstore_ps(Velocity, Three,
                         _mm_add_ps(_mm_maskload_ps(Velocity, Three), _mm_loadu_ps(&Changes[I].X)));
    }
}
} // namespace

void FVQSoftBody::ComputeCrossImpulses(float Share)
{
    // Each damped beam's ends moving apart across it, less the turn of its part, as an impulse:
    // several beams side by side on the vector lanes (eight where the wide pass runs, else four),
    // each lane with the operations of one beam in the order of one beam's vector arithmetic
    // (Axis / Length times the inverse, the dot product summed from X to Z), so that every impulse
    // has the bits it would have alone.
    FVQCrossDampingScratch& S = CrossDamping;
    const FCrossImpulseJob Job{Positions.data(),
                               Velocities.data(),
                               S.PartOmega.data(),
                               S.DampedA.data(),
                               S.DampedB.data(),
                               S.DampedPart.data(),
                               S.DampedSharedPart.data(),
                               S.DampedBusier.data(),
                               S.DampedReduced.data(),
                               S.DampedBeams.data(),
                               S.Impulses.data(),
                               int32(S.DampedBeams.size()),
                               Share};
    if (IsVectorBeamPassEnabled())
    {
        CrossImpulsesInEights(Job);
    }
    else
    {
        CrossImpulsesInFours(Job);
    }
}

void FVQSoftBody::DampAcrossBeams(float Share)
{
    PrepareCrossDampingLayout();
    FVQCrossDampingScratch& S = CrossDamping;
    const int32 N = NumNodes();
    const size_t Size = size_t(N);
    S.Changes.assign(Size, FVector4f());
    for (const int32 P : S.TurningParts)
    {
        S.PartWeighted[size_t(P)] = FVector3f(0.f);
        S.PartAngular[size_t(P)] = FVector3f(0.f);
        S.PartInertia[size_t(P)] = FVQMatrix3();
        S.bPartTurns[size_t(P)] = 0;
    }
    const auto PartOf = [this](int32 Node) { return size_t(NodePart[size_t(Node)]); };
    if (FPlatformCpu::HasAvx())
    {
        AddPartWeightedAvx(S.PartWeighted.data(), Positions.data(), Masses.data(),
                           std::span<const FVQCrossDampingScratch::FVisit>(S.Visits));
    }
    else
    {
        for (const FVQCrossDampingScratch::FVisit& V : S.Visits)
        {
            FVector3f Weighted(0.f);
            Weighted += Positions[size_t(V.First)] * Masses[size_t(V.First)];
            if (V.Second >= 0)
            {
                Weighted += Positions[size_t(V.Second)] * Masses[size_t(V.Second)];
            }
            S.PartWeighted[size_t(V.Part)] += Weighted;
        }
    }
    for (const int32 P : S.TurningParts)
    {
        if (S.PartMass[size_t(P)] > 0.f)
        {
            S.PartCentre[size_t(P)] = S.PartWeighted[size_t(P)] / S.PartMass[size_t(P)];
        }
    }
    if (FPlatformCpu::HasAvx())
    {
        SumPartInertiasOnHalves(FPartInertiaJob{Positions.data(), Velocities.data(), Masses.data(),
                                                S.PartMass.data(), S.PartCentre.data(), S.PartInertia.data(),
                                                S.PartAngular.data()},
                                std::span<const FVQCrossDampingScratch::FVisit>(S.Visits));
    }
    else
    {
        // The part's sums stay on the lanes while its visits follow one another (nearly all are of
        // the body), and go back to the part's entry, to go on from there, when another part's come.
        FInertiaLanes PartSum;
        size_t SumPart = Size;
        __m128 Centre = _mm_setzero_ps();
        for (const FVQCrossDampingScratch::FVisit& V : S.Visits)
        {
            const size_t P = size_t(V.Part);
            if (!(S.PartMass[P] > 0.f))
            {
                continue;
            }
            if (P != SumPart)
            {
                if (SumPart != Size)
                {
                    PartSum.Store(S.PartInertia[SumPart], S.PartAngular[SumPart]);
                }
                PartSum.Load(S.PartInertia[P], S.PartAngular[P]);
                Centre = LoadThree(S.PartCentre[P]);
                SumPart = P;
            }
            FInertiaLanes Pair;
            const auto Add = [&](int32 K)
            { Pair.AddPoint(Positions[size_t(K)], Velocities[size_t(K)], Masses[size_t(K)], Centre); };
            Add(V.First);
            if (V.Second >= 0)
            {
                Add(V.Second);
            }
            PartSum.Add(Pair);
        }
        if (SumPart != Size)
        {
            PartSum.Store(S.PartInertia[SumPart], S.PartAngular[SumPart]);
        }
    }
    for (const int32 P : S.TurningParts)
    {
        FVQMatrix3 Inverse;
        if (Invert3x3(S.PartInertia[size_t(P)], Inverse))
        {
            S.PartOmega[size_t(P)] = Inverse * S.PartAngular[size_t(P)];
            S.bPartTurns[size_t(P)] = 1;
        }
    }
    if (S.CountedTurns.size() != Size || S.CountedTurns != S.bPartTurns || S.CountedBroken != bBeamBroken)
    {
        const auto IsDamped = [&](int32 J)
        {
            return S.bMayDamp[size_t(J)] && !bBeamBroken[size_t(J)] &&
                   S.bPartTurns[PartOf(BeamNodeA[size_t(J)])] != 0;
        };
        S.Counts.assign(Size, 0);
        for (const int32 J : S.MayDampBeams)
        {
            if (IsDamped(J))
            {
                ++S.Counts[size_t(BeamNodeA[size_t(J)])];
                ++S.Counts[size_t(BeamNodeB[size_t(J)])];
            }
        }
        S.BeamBusier.assign(size_t(NumBeams()), -1.f);
        for (const int32 J : S.MayDampBeams)
        {
            if (IsDamped(J))
            {
                S.BeamBusier[size_t(J)] = float(FMath::Max(S.Counts[size_t(BeamNodeA[size_t(J)])],
                                                           S.Counts[size_t(BeamNodeB[size_t(J)])]));
            }
        }
        S.DampedBeams.clear();
        for (const int32 J : S.MayDampBeams)
        {
            if (S.BeamBusier[size_t(J)] >= 0.f)
            {
                S.DampedBeams.push_back(J);
            }
        }
        S.DampedA.clear();
        S.DampedB.clear();
        S.DampedPart.clear();
        S.DampedBusier.clear();
        S.DampedReduced.clear();
        const size_t NumDamped = S.DampedBeams.size();
        for (size_t K = 0; NumDamped > 0 && K < (NumDamped + 7) / 8 * 8; ++K)
        {
            const size_t J = size_t(S.DampedBeams[FMath::Min(K, NumDamped - 1)]);
            S.DampedA.push_back(VQVectorLoads::VectorOffset(BeamNodeA[J]));
            S.DampedB.push_back(VQVectorLoads::VectorOffset(BeamNodeB[J]));
            S.DampedPart.push_back(VQVectorLoads::VectorOffset(NodePart[size_t(BeamNodeA[J])]));
            S.DampedBusier.push_back(S.BeamBusier[J]);
            S.DampedReduced.push_back(S.ReducedMass[J]);
        }
        S.DampedSharedPart.clear();
        for (size_t Quad = 0; Quad < S.DampedPart.size() / 4; ++Quad)
        {
            const int32* const Parts = &S.DampedPart[4 * Quad];
            const bool bShared = Parts[1] == Parts[0] && Parts[2] == Parts[0] && Parts[3] == Parts[0];
            S.DampedSharedPart.push_back(bShared ? Parts[0] : -1);
        }
        S.Impulses.assign(size_t(NumBeams()), FVector4f());
        S.CountedBroken = bBeamBroken;
        S.CountedTurns = S.bPartTurns;
    }
    ComputeCrossImpulses(Share);
    if (S.LeadInvMasses.size() != InvMasses.size() ||
        std::memcmp(S.LeadInvMasses.data(), InvMasses.data(), InvMasses.size() * sizeof(float)) != 0)
    {
        const auto InvMassAt = [this](int32 Offset)
        { return Offset >= 0 ? InvMasses[size_t(Offset) / sizeof(FVector4f)] : 0.f; };
        for (FVQCrossDampingScratch::FLead& Lead : S.LeadBeams)
        {
            Lead.InvMassA0 = InvMassAt(Lead.A0);
            Lead.InvMassB0 = -InvMassAt(Lead.B0);
            Lead.InvMassA1 = InvMassAt(Lead.A1);
            Lead.InvMassB1 = -InvMassAt(Lead.B1);
        }
        S.LeadInvMasses = InvMasses;
    }
    const FLeadChanges<FVQCrossDampingScratch::FLead> Job{S.LeadBeams.data(), S.LeadBeams.size(),
                                                          S.Impulses.data(), S.Changes.data()};
    if (FPlatformCpu::HasAvx())
    {
        AddLeadChangesAvx(Job);
        AddChangesToVelocitiesAvx(Velocities.data(), S.Changes.data(), Size);
        return;
    }
    AddLeadChanges(Job);
    for (size_t I = 0; I < Size; ++I)
    {
        const FVector4f& Change = S.Changes[I];
        Velocities[I] += FVector3f(Change.X, Change.Y, Change.Z);
    }
}

void FVQSoftBody::DampAttachments(float FrameSeconds)
{
    // A part held by all its attachment beams moves with the body; only one that has lost some can
    // swing on the rest, and only then is the body's motion worth working out.
    const auto IsLoosened = [this](const FVQSwingPart& Part)
    {
        return std::any_of(Part.Attachments.begin(), Part.Attachments.end(),
                           [this](int32 Beam) { return bBeamBroken[Beam] != 0; });
    };
    if (std::none_of(SwingParts.begin(), SwingParts.end(), IsLoosened))
    {
        return;
    }
    const float Share = 1.f - std::exp(-AttachmentSwingDamping * FrameSeconds);
    // The body's rigid motion: the velocity field every part would follow if it were welded on.
    const FVector3f Centre = GetCenterOfMass();
    const FVector3f Velocity = GetVelocity();
    const FVector3f Omega = GetAngularVelocity();
    const auto Rigid = [&](int32 Node) { return Velocity + (Omega ^ (Positions[Node] - Centre)); };

    for (const FVQSwingPart& Part : SwingParts)
    {
        // Parts torn off fall freely.
        if (Part.Nodes.empty() || Part.Anchors.empty() || NodePart[Part.Nodes[0]] != BodyPart ||
            !IsLoosened(Part))
        {
            continue;
        }
        // The part's own rigid motion relative to the body: a swing about a hinge, a flap. A part on
        // the centre plane (a bumper, a tailgate) sums each node with its mirror image, as the body.
        const FName PartName = Def->nodes[static_cast<size_t>(Part.Nodes[0])].part;
        const auto InPart = [&](int32 Node)
        { return Def->nodes[static_cast<size_t>(Node)].part == PartName; };
        const auto ForPairs = [&](const auto& Visit)
        {
            for (const int32 Node : Part.Nodes)
            {
                const int32 Image = MirrorPartner(Node, InPart);
                if (Image == Node)
                {
                    Visit(std::array<int32, 1>{Node});
                }
                else if (Image >= 0)
                {
                    Visit(std::array<int32, 2>{Node, Image});
                }
            }
        };
        float Mass = 0.f;
        FVector3f Weighted(0.f);
        FVector3f Linear(0.f);
        ForPairs(
            [&](const auto& Pair)
            {
                FVector3f PairWeighted(0.f);
                FVector3f PairLinear(0.f);
                for (const int32 Node : Pair)
                {
                    Mass += Masses[Node];
                    PairWeighted += Positions[Node] * Masses[Node];
                    PairLinear += (Velocities[Node] - Rigid(Node)) * Masses[Node];
                }
                Weighted += PairWeighted;
                Linear += PairLinear;
            });
        const FVector3f PartCentre = Weighted / Mass;
        FVQMatrix3 Inertia;
        FVector3f Angular(0.f);
        ForPairs(
            [&](const auto& Pair)
            {
                FVQMatrix3 PairInertia;
                FVector3f PairAngular(0.f);
                for (const int32 Node : Pair)
                {
                    const FVector3f R = Positions[Node] - PartCentre;
                    PairInertia.AddPointInertia(Masses[Node], R);
                    PairAngular += R ^ ((Velocities[Node] - Rigid(Node)) * Masses[Node]);
                }
                AddMatrix(Inertia, PairInertia);
                Angular += PairAngular;
            });
        FVQMatrix3 InverseInertia;
        const FVector3f PartOmega =
            Invert3x3(Inertia, InverseInertia) ? InverseInertia * Angular : FVector3f(0.f);
        const FVector3f PartVelocity = Linear / Mass;
        // Take a share of it out, and hand the momentum to the body nodes the part hangs from.
        FVector3f Taken(0.f);
        ForPairs(
            [&](const auto& Pair)
            {
                FVector3f PairTaken(0.f);
                for (const int32 Node : Pair)
                {
                    const FVector3f Change =
                        (PartVelocity + (PartOmega ^ (Positions[Node] - PartCentre))) * Share;
                    Velocities[Node] -= Change;
                    PairTaken += Change * Masses[Node];
                }
                Taken += PairTaken;
            });
        float AnchorMass = 0.f;
        for (const int32 Node : Part.Anchors)
        {
            AnchorMass += Masses[Node];
        }
        const FVector3f AnchorChange = Taken / FMath::Max(AnchorMass, MinAnchorMass);
        for (const int32 Node : Part.Anchors)
        {
            Velocities[Node] += AnchorChange;
        }
    }
}

bool FVQSoftBody::ClaimFrameEvents(uint32& InOutClaimedFrame) const
{
    if (InOutClaimedFrame == EventFrame)
    {
        return false;
    }
    InOutClaimedFrame = EventFrame;
    return true;
}

void FVQSoftBody::RecenterOrigin()
{
    const int32 N = NumNodes();
    double Mass = 0.0;
    FVector Sum(0.0);
    if (FPlatformCpu::HasAvx())
    {
        Sum = BodyPartSumAvx(Positions.data(), Masses.data(), NodePart.data(), BodyPart, N, Mass);
    }
    else
    {
        for (int32 I = 0; I < N; ++I)
        {
            if (NodePart[I] == BodyPart)
            {
                Mass += Masses[I];
                Sum += FVector(Positions[I]) * double(Masses[I]);
            }
        }
    }
    if (!(Mass > 0.0))
    {
        return;
    }
    const FVector Centre = Sum / Mass;
    if (!(Centre.Size() >= RecenterDistance))
    {
        return;
    }
    // Whole metres, so that the positions lose nothing in the shift but the far-away digits.
    const FVector3f Shift(static_cast<float>(std::floor(Centre.X + 0.5)),
                          static_cast<float>(std::floor(Centre.Y + 0.5)),
                          static_cast<float>(std::floor(Centre.Z + 0.5)));
    for (int32 I = 0; I < N; ++I)
    {
        Positions[I] -= Shift;
        PrevPositions[I] -= Shift;
    }
    for (FVQWheelState& Wheel : Wheels)
    {
        Wheel.Center -= Shift;
    }
    Bounds.Min -= Shift;
    Bounds.Max -= Shift;
    Bounds.bIsValid = true;
    Origin += FVector(Shift);
}

// The lever is the length change per radian only near straight ahead. A steering arm that leans
// toward the tie rod (as both cars' do) comes close to lining up with it at full lock on the side
// where the tie rod shortens: the lever's length change then turns that knuckle far past the lock,
// or asks for a length the arm cannot give at all, and the tie rod pulls against the arms up to its
// yield. The length is therefore taken from the rest geometry turned by the angle itself.
float FVQSoftBody::TieRodOffset(const FVQWheelState& Wheel, float Angle)
{
    if (!Wheel.bSteerGeometry)
    {
        return Angle * Wheel.SteerLever;
    }
    const FVector3f& K = Wheel.SteerAxis;
    const FVector3f& Arm = Wheel.SteerArm;
    const float Cos = std::cos(Angle);
    const FVector3f Turned = Arm * Cos + (K ^ Arm) * std::sin(Angle) + K * ((K | Arm) * (1.f - Cos));
    return (Turned - Wheel.SteerInner).Size() - (Arm - Wheel.SteerInner).Size();
}

// A frame's step of the ramp (a tenth of full lock, some 6 mm at the tie rod) given to the stiff
// steering beam in a single sub-step would be closed within that sub-step, against a wheel the tyre
// holds at a standstill, with a force near the tie rod's yield; spread over the frame's sub-steps it
// is a fraction of that.
void FVQSoftBody::FollowSteering(float H)
{
    const float MaxStep = SteerRampRate * H;
    SteerApplied += FMath::Clamp(SteerRamp - SteerApplied, -MaxStep, MaxStep);
    const float Angle = FMath::DegreesToRadians(Def->drivetrain.steering.maxWheelAngleDeg) * SteerApplied;
    const int32 NumWheels = static_cast<int32>(FMath::Min(Wheels.size(), Def->wheels.size()));
    for (int32 W = 0; W < NumWheels; ++W)
    {
        const FVQWheelDef& D = Def->wheels[W];
        if (D.steered && D.tierodBeam >= 0 && D.tierodBeam < NumBeams())
        {
            FVQWheelState& S = Wheels[W];
            const uint32 AngleBits = std::bit_cast<uint32>(Angle);
            if (!S.bTieRodOffsetKnown || S.TieRodAngleBits != AngleBits)
            {
                S.TieRodOffsetOfAngle = TieRodOffset(S, Angle);
                S.TieRodAngleBits = AngleBits;
                S.bTieRodOffsetKnown = true;
            }
            SteerOffset[D.tierodBeam] = S.TieRodOffsetOfAngle;
        }
    }
}

void FVQSoftBody::PreStep(FVQWorldCollision& World, float FrameSeconds)
{
    PreStepBounds();
    PreStepCandidates(World, FrameSeconds);
}

void FVQSoftBody::PreStepBounds()
{
    // Over every velocity even of a body not built, so that whoever pairs cars can read it.
    PreStepMaxSpeedSquared = FastestSquaredOf(Velocities.data(), static_cast<int32>(Velocities.size()));
    if (!IsBuilt())
    {
        return;
    }
    const int32 N = NumNodes();
    const int32 NumWheels = static_cast<int32>(FMath::Min(Wheels.size(), Def->wheels.size()));

    // 1.
    EffectEvents.clear();
    BrokenThisFrame.clear();
    ShatteredThisFrame.clear();

    // 2.
    RecenterOrigin();

    // 3, 4.
    Bounds.Init();
    if (FPlatformCpu::HasAvx())
    {
        BoundsAvx(Bounds, Positions.data(), N);
    }
    else
    {
        FoldBounds(Bounds, Positions.data(), 0, N);
    }
    for (int32 W = 0; W < NumWheels; ++W)
    {
        const FVector3f& Centre = Wheels[W].Center;
        if (IsFinite(Centre) && Centre.GetAbsMax() > UnsetWheelCentre)
        {
            Bounds += FBox3f::BuildAABB(Centre, FVector3f(Def->wheels[W].radius + WheelBoundsMargin));
        }
    }
}

void FVQSoftBody::QueryPiecePrimitives(const FVQWorldCollision& World, float Margin)
{
    // A part torn off and left lying while the car drives on stretches the body's box over the level:
    // beyond the broad phase's size the whole car found no ground and fell through it. Each piece
    // queries its own box instead (a piece larger than that is a numerical explosion and is left out),
    // and a primitive that two pieces meet is listed once. Each piece is gathered at its root, the one
    // node whose part is itself.
    const FVector3f OriginF(Origin);
    const int32 N = NumNodes();
    const int32 NumWheels = static_cast<int32>(FMath::Min(Wheels.size(), Def->wheels.size()));
    if (static_cast<int32>(NodePart.size()) != N)
    {
        return;
    }
    for (int32 Root = 0; Root < N; ++Root)
    {
        if (NodePart[Root] != Root)
        {
            continue;
        }
        FBox3f Piece;
        Piece.Init();
        for (int32 I = 0; I < N; ++I)
        {
            if (NodePart[I] == Root)
            {
                Piece += Positions[I];
            }
        }
        for (int32 W = 0; W < NumWheels; ++W)
        {
            const FVector3f& Centre = Wheels[W].Center;
            if (NodePart[Def->wheels[W].H] == Root && IsFinite(Centre) &&
                Centre.GetAbsMax() > UnsetWheelCentre)
            {
                Piece += FBox3f::BuildAABB(Centre, FVector3f(Def->wheels[W].radius + WheelBoundsMargin));
            }
        }
        if (Piece.IsValid() && Piece.GetExtent().GetMax() < MaxBroadPhaseSize)
        {
            World.QueryBox(Piece.ShiftBy(OriginF).ExpandBy(Margin), Primitives);
        }
    }
    const auto Before = [](const FVQPrimitiveRef& L, const FVQPrimitiveRef& R)
    { return L.Kind != R.Kind ? L.Kind < R.Kind : L.Index < R.Index; };
    std::sort(Primitives.begin(), Primitives.end(), Before);
    Primitives.SetNumUnsafeShrink(
        static_cast<int32>(std::unique(Primitives.begin(), Primitives.end()) - Primitives.begin()));
}

namespace
{
// The static candidates of collision nodes when the frame's primitives make one chunk and no proxy is
// near: eight nodes side by side on AVX lanes, the primitives' boxes one after another, so that each
// node still takes the first MaxStatic boxes it meets in the frame list's order. Every lane works out
// its node's reach and box with the one-node operations (no fused multiply-add).
constexpr int32 MaxBoxesInEights = 64;

struct FNodeCandidateJob
{
    const int32* Nodes = nullptr;
    int32 NumNodes = 0;
    const FVector3f* Positions = nullptr;
    const FVector3f* Velocities = nullptr;
    const uint8* bFixed = nullptr;
    FVector3f OriginF = FVector3f(0.f);
    float Dt = 0.f;
    const FBox3f* Boxes = nullptr;
    int32 NumBoxes = 0;
    FVQNodeCandidates* Candidates = nullptr;
    // Receives, in the order of Nodes, those that got a candidate.
    std::vector<int32>* CandidateNodes = nullptr;
};

__attribute__((target("avx"))) void FindNodeCandidatesInEights(const FNodeCandidateJob& InJob)
{
    // A copy of its own: the candidates' counts are bytes, whose stores could otherwise be taken to
    // change the job's pointers, read again for every lane.
    const FNodeCandidateJob Job = InJob;
    // Each box's bounds on every lane, made once for all the groups: Min X, Max X, Min Y, ...
    __m256 BoxLanes[MaxBoxesInEights][6];
    const int32 NumBoxes = FMath::Min(Job.NumBoxes, MaxBoxesInEights);
    for (int32 K = 0; K < NumBoxes; ++K)
    {
        const FBox3f& Box = Job.Boxes[K];
        for (int32 Axis = 0; Axis < 3; ++Axis)
        {
            BoxLanes[K][2 * Axis] = _mm256_set1_ps(Box.Min[Axis]);
            BoxLanes[K][2 * Axis + 1] = _mm256_set1_ps(Box.Max[Axis]);
        }
    }
    const __m256 Dt = _mm256_set1_ps(Job.Dt);
    const __m256 SpeedFactor = _mm256_set1_ps(SpeedMarginFactor);
    const __m256 Margin = _mm256_set1_ps(NodeMargin);
    for (int32 Group = 0; Group < Job.NumNodes; Group += 8)
    {
        const int32 InGroup = FMath::Min(8, Job.NumNodes - Group);
        const int32* Nodes = Job.Nodes + Group;
        // Each lane's velocity and position as a row (lanes past the group zero), then turned into
        // columns: the floats move, nothing is rounded.
        __m128 VRows[8];
        __m128 PRows[8];
        uint32 Open = 0;
        for (int32 L = 0; L < 8; ++L)
        {
            if (L >= InGroup)
            {
                VRows[L] = PRows[L] = _mm_setzero_ps();
                continue;
            }
            const int32 Node = Nodes[L];
            VRows[L] = LoadThreeMasked(Job.Velocities[Node]);
            PRows[L] = LoadThreeMasked(Job.Positions[Node]);
            Job.Candidates[Node].NumStatic = 0;
            Job.Candidates[Node].NumDynamic = 0;
            Open |= Job.bFixed[Node] ? 0u : 1u << L;
        }
        __m256 V[4];
        __m256 P[4];
        {
            __m256 Rows[4];
            for (int32 K = 0; K < 4; ++K)
            {
                Rows[K] = _mm256_insertf128_ps(_mm256_castps128_ps256(VRows[K]), VRows[K + 4], 1);
            }
            VQRotationExtraction::TransposeInHalves(Rows, V);
            for (int32 K = 0; K < 4; ++K)
            {
                Rows[K] = _mm256_insertf128_ps(_mm256_castps128_ps256(PRows[K]), PRows[K + 4], 1);
            }
            VQRotationExtraction::TransposeInHalves(Rows, P);
        }
        const __m256 VX = V[0];
        const __m256 VY = V[1];
        const __m256 VZ = V[2];
        // Velocities[Node].Size() * Dt * SpeedMarginFactor + NodeMargin.
        const __m256 Speed = _mm256_sqrt_ps(_mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(VX, VX), _mm256_mul_ps(VY, VY)), _mm256_mul_ps(VZ, VZ)));
        const __m256 Reach = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(Speed, Dt), SpeedFactor), Margin);
        __m256 NodeMin[3];
        __m256 NodeMax[3];
        const float Origin[3] = {Job.OriginF.X, Job.OriginF.Y, Job.OriginF.Z};
        for (int32 Axis = 0; Axis < 3; ++Axis)
        {
            const __m256 Centre = _mm256_add_ps(_mm256_set1_ps(Origin[Axis]), P[Axis]);
            NodeMin[Axis] = _mm256_sub_ps(Centre, Reach);
            NodeMax[Axis] = _mm256_add_ps(Centre, Reach);
        }
        int32 NumStatic[8] = {};
        for (int32 K = 0; K < NumBoxes && Open != 0; ++K)
        {
            // FBox3f::Intersect's six comparisons (Box.Min <= NodeMax written as NodeMax >= Box.Min,
            // which is false for NaN alike).
            const __m256(&Box)[6] = BoxLanes[K];
            __m256 Meets = _mm256_cmp_ps(NodeMax[0], Box[0], _CMP_GE_OS);
            Meets = _mm256_and_ps(Meets, _mm256_cmp_ps(NodeMin[0], Box[1], _CMP_LE_OS));
            Meets = _mm256_and_ps(Meets, _mm256_cmp_ps(NodeMax[1], Box[2], _CMP_GE_OS));
            Meets = _mm256_and_ps(Meets, _mm256_cmp_ps(NodeMin[1], Box[3], _CMP_LE_OS));
            Meets = _mm256_and_ps(Meets, _mm256_cmp_ps(NodeMax[2], Box[4], _CMP_GE_OS));
            Meets = _mm256_and_ps(Meets, _mm256_cmp_ps(NodeMin[2], Box[5], _CMP_LE_OS));
            for (uint32 Bits = static_cast<uint32>(_mm256_movemask_ps(Meets)) & Open; Bits != 0;
                 Bits &= Bits - 1)
            {
                const int32 L = std::countr_zero(Bits);
                Job.Candidates[Nodes[L]].Static[static_cast<size_t>(NumStatic[L]++)] = K;
                if (NumStatic[L] == FVQNodeCandidates::MaxStatic)
                {
                    Open &= ~(1u << L);
                }
            }
        }
        for (int32 L = 0; L < InGroup; ++L)
        {
            if (NumStatic[L] > 0)
            {
                Job.Candidates[Nodes[L]].NumStatic = static_cast<int8>(NumStatic[L]);
                Job.CandidateNodes->push_back(Nodes[L]);
            }
        }
    }
}
} // namespace

void FVQSoftBody::PreStepCandidates(FVQWorldCollision& World, float FrameSeconds)
{
    if (!IsBuilt())
    {
        return;
    }
    const float Dt = FrameSeconds;
    const int32 NumWheels = static_cast<int32>(FMath::Min(Wheels.size(), Def->wheels.size()));
    const float MaxSpeed = std::sqrt(PreStepMaxSpeedSquared);

    // 5. The frame's broad phase.
    const FVector3f OriginF(Origin);
    const float Margin = MaxSpeed * Dt * SpeedMarginFactor + FrameMargin;
    const FBox3f FrameBox = Bounds.ShiftBy(OriginF).ExpandBy(Margin);
    Primitives.Reset();
    const bool bBoundsFinite =
        Bounds.IsValid() && IsFinite(Bounds.Min) && IsFinite(Bounds.Max) && Margin < MaxBroadPhaseSize;
    if (bBoundsFinite && Bounds.GetExtent().GetMax() < MaxBroadPhaseSize)
    {
        World.QueryBox(FrameBox, Primitives);
    }
    else if (bBoundsFinite)
    {
        QueryPiecePrimitives(World, Margin);
    }
    Primitives.SetNumUnsafeShrink(MaxFramePrimitives);
    const int32 NumPrimitives = Primitives.Num();
    PrimitiveBoxes.resize(static_cast<size_t>(NumPrimitives));
    for (int32 I = 0; I < NumPrimitives; ++I)
    {
        PrimitiveBoxes[static_cast<size_t>(I)] = World.GetPrimitiveBounds(Primitives[I]);
    }
    FrameBodies.Reset();
    World.QueryDynamicBodiesBox(FrameBox, FrameBodies);

    // 6. Per collision node: at most 10 static and 2 proxy candidates for the whole frame, the static
    // ones the first that meet the node's box in the order of Primitives. The primitives' boxes go
    // through in chunks laid out coordinate by coordinate, and each node tests four of them at once;
    // a lane past the last box holds NaN, which no comparison meets.
    constexpr int32 ChunkSize = 64;
    alignas(16) float BoxMin[3][ChunkSize];
    alignas(16) float BoxMax[3][ChunkSize];
    const bool bNodesInEights =
        IsVectorBeamPassEnabled() && NumPrimitives <= MaxBoxesInEights && FrameBodies.IsEmpty();
    if (bNodesInEights)
    {
        CandidateNodes.clear();
        FNodeCandidateJob Job;
        Job.Nodes = CollisionNodes.data();
        Job.NumNodes = static_cast<int32>(CollisionNodes.size());
        Job.Positions = Positions.data();
        Job.Velocities = Velocities.data();
        Job.bFixed = bNodeFixed.data();
        Job.OriginF = OriginF;
        Job.Dt = Dt;
        Job.Boxes = PrimitiveBoxes.data();
        Job.NumBoxes = NumPrimitives;
        Job.Candidates = NodeCandidates.data();
        Job.CandidateNodes = &CandidateNodes;
        FindNodeCandidatesInEights(Job);
    }
    for (int32 ChunkStart = 0; !bNodesInEights && (ChunkStart == 0 || ChunkStart < NumPrimitives);
         ChunkStart += ChunkSize)
    {
        const int32 InChunk = FMath::Min(ChunkSize, NumPrimitives - ChunkStart);
        const int32 Padded = (InChunk + 3) & ~3;
        for (int32 K = 0; K < Padded; ++K)
        {
            const bool bBox = K < InChunk;
            const FBox3f& Box = PrimitiveBoxes[static_cast<size_t>(bBox ? ChunkStart + K : 0)];
            for (int32 Axis = 0; Axis < 3; ++Axis)
            {
                BoxMin[Axis][K] = bBox ? Box.Min[Axis] : std::numeric_limits<float>::quiet_NaN();
                BoxMax[Axis][K] = bBox ? Box.Max[Axis] : std::numeric_limits<float>::quiet_NaN();
            }
        }
        for (const int32 Node : CollisionNodes)
        {
            FVQNodeCandidates& Candidates = NodeCandidates[Node];
            if (ChunkStart == 0)
            {
                Candidates.NumStatic = 0;
                Candidates.NumDynamic = 0;
            }
            if (bNodeFixed[Node] || Candidates.NumStatic >= FVQNodeCandidates::MaxStatic)
            {
                continue;
            }
            const float Reach = Velocities[Node].Size() * Dt * SpeedMarginFactor + NodeMargin;
            const FBox3f NodeBox = FBox3f::BuildAABB(OriginF + Positions[Node], FVector3f(Reach));
            if (ChunkStart == 0)
            {
                for (const int32 Body : FrameBodies)
                {
                    if (Candidates.NumDynamic >= FVQNodeCandidates::MaxDynamic)
                    {
                        break;
                    }
                    if (World.DynamicBodies[static_cast<size_t>(Body)].Bounds.Intersect(NodeBox))
                    {
                        Candidates.Dynamic[static_cast<size_t>(Candidates.NumDynamic++)] = Body;
                    }
                }
            }
            // FBox3f::Intersect's six comparisons, four boxes a time.
            const __m128 NodeMin[3] = {_mm_set1_ps(NodeBox.Min.X), _mm_set1_ps(NodeBox.Min.Y),
                                       _mm_set1_ps(NodeBox.Min.Z)};
            const __m128 NodeMax[3] = {_mm_set1_ps(NodeBox.Max.X), _mm_set1_ps(NodeBox.Max.Y),
                                       _mm_set1_ps(NodeBox.Max.Z)};
            int32 NumStatic = Candidates.NumStatic;
            for (int32 K = 0; K < Padded && NumStatic < FVQNodeCandidates::MaxStatic; K += 4)
            {
                __m128 Meets = _mm_set1_ps(0.f);
                Meets = _mm_cmpeq_ps(Meets, Meets);
                for (int32 Axis = 0; Axis < 3; ++Axis)
                {
                    Meets = _mm_and_ps(Meets, _mm_cmple_ps(_mm_load_ps(&BoxMin[Axis][K]), NodeMax[Axis]));
                    Meets = _mm_and_ps(Meets, _mm_cmple_ps(NodeMin[Axis], _mm_load_ps(&BoxMax[Axis][K])));
                }
                for (uint32 Bits = static_cast<uint32>(_mm_movemask_ps(Meets));
                     Bits != 0 && NumStatic < FVQNodeCandidates::MaxStatic; Bits &= Bits - 1)
                {
                    Candidates.Static[static_cast<size_t>(NumStatic++)] =
                        ChunkStart + K + std::countr_zero(Bits);
                }
            }
            Candidates.NumStatic = static_cast<int8>(NumStatic);
        }
    }

    // The nodes that have any candidate this frame, in the order of CollisionNodes (the build makes
    // room for all of them); the eight-wide search lists them itself.
    if (!bNodesInEights)
    {
        CandidateNodes.clear();
        for (const int32 Node : CollisionNodes)
        {
            const FVQNodeCandidates& Candidates = NodeCandidates[Node];
            if (Candidates.NumStatic + Candidates.NumDynamic > 0)
            {
                CandidateNodes.push_back(Node);
            }
        }
    }

    GatherBeamCandidates(Dt);

    // 7. Per wheel, without a cap: the tyre and the rim probes test these.
    for (int32 W = 0; W < NumWheels; ++W)
    {
        FVQWheelState& Wheel = Wheels[W];
        const FVQWheelDef& D = Def->wheels[W];
        Wheel.Candidates.Reset();
        const float Reach = Velocities[D.H].Size() * Dt * SpeedMarginFactor + D.radius + WheelMargin;
        const FBox3f WheelBox = FBox3f::BuildAABB(OriginF + Wheel.Center, FVector3f(Reach));
        for (int32 I = 0; I < NumPrimitives; ++I)
        {
            if (PrimitiveBoxes[static_cast<size_t>(I)].Intersect(WheelBox))
            {
                Wheel.Candidates.Add(Primitives[I]);
            }
        }
    }

    // 8. Steering at a limited rate; a steer input that is no number steers straight. The tie rods
    // follow in the sub-steps (FollowSteering).
    const float SteerTarget = SteerTargetOf(Input.Steer);
    const float MaxSteerStep = SteerRampRate * Dt;
    SteerRamp += FMath::Clamp(SteerTarget - SteerRamp, -MaxSteerStep, MaxSteerStep);

    // 9. Drag on the body part's velocity, as an acceleration shared by every node.
    PrepareBodySums();
    const FVector3f Velocity = GetVelocity();
    const FVQAeroDef& Aero = Def->drivetrain.aero;
    const float DragFactor = Aero.cd * HalfAirDensity * Aero.area / FMath::Max(BodyMass, 1.f);
    AeroAcceleration = Velocity * (-Velocity.Size() * DragFactor);

    // 10, 11. The gearbox takes the same velocity: nothing has moved a node since it was summed.
    UpdateGearbox(Dt, Velocity);
    SteerAlignment = 0.f;
}

void FVQSoftBody::GatherBeamCandidates(float FrameSeconds)
{
    BeamCandidates.clear();
    if (!Bounds.IsValid())
    {
        return;
    }
    const FVector3f OriginF(Origin);
    const FBox3f Car = Bounds.ShiftBy(OriginF);
    const int32 NumPrimitives = Primitives.Num();
    for (int32 I = 0; I < NumPrimitives; ++I)
    {
        // A shape that spans the whole car in two directions (the ground under it, a wall face ahead
        // of it) can only be met face on, and a beam between two nodes outside a face is outside it
        // too; only a shape with an edge or corner within the car's reach can come between nodes.
        const FBox3f& Box = PrimitiveBoxes[static_cast<size_t>(I)];
        if (Primitives[I].Kind != FVQPrimitiveRef::KindConvex)
        {
            continue;
        }
        const int32 Spanned = (Box.Min.X <= Car.Min.X && Box.Max.X >= Car.Max.X ? 1 : 0) +
                              (Box.Min.Y <= Car.Min.Y && Box.Max.Y >= Car.Max.Y ? 1 : 0) +
                              (Box.Min.Z <= Car.Min.Z && Box.Max.Z >= Car.Max.Z ? 1 : 0);
        if (Spanned >= 2)
        {
            continue;
        }
        for (const int32 Beam : CollisionBeams)
        {
            if (bBeamBroken[Beam])
            {
                continue;
            }
            const int32 A = BeamNodeA[Beam];
            const int32 B = BeamNodeB[Beam];
            const float Reach =
                FMath::Max(Velocities[A].Size(), Velocities[B].Size()) * FrameSeconds * SpeedMarginFactor +
                NodeMargin;
            FBox3f BeamBox = FBox3f::BuildAABB(OriginF + Positions[A], FVector3f(Reach));
            BeamBox += FBox3f::BuildAABB(OriginF + Positions[B], FVector3f(Reach));
            if (!Box.Intersect(BeamBox))
            {
                continue;
            }
            if (static_cast<int32>(BeamCandidates.size()) >= MaxBeamCandidates)
            {
                return;
            }
            BeamCandidates.push_back({Beam, I});
        }
    }
}

void FVQSoftBody::PostStep(float FrameSeconds)
{
    bPostStepVelocityKnown = false;
    if (!IsBuilt())
    {
        return;
    }
    const float Dt = FrameSeconds;
    const int32 N = NumNodes();
    const int32 M = NumBeams();

    // 1. Break groups break whole; the walk also visits the beams it breaks, so a group carries along
    // every group that shares a beam with it.
    if (!BreakGroups.empty())
    {
        bool bNormalBroken = false;
        for (size_t I = 0; I < BrokenThisFrame.size(); ++I)
        {
            const int32 Group = BeamBreakGroup[BrokenThisFrame[I]];
            if (Group < 0)
            {
                continue;
            }
            for (const int32 Beam : BreakGroups[static_cast<size_t>(Group)])
            {
                if (!bBeamBroken[Beam])
                {
                    BreakBeam(Beam);
                    bConnectivityDirty = true;
                    bNormalBroken = bNormalBroken || BeamType[Beam] == EVQBeamType::Normal;
                }
            }
        }
        if (bNormalBroken)
        {
            RebuildSolverLists();
        }
    }
    // A record whose beam broke in the sub-steps moved nothing since; the rebuild takes it out.
    if (bSolverListsStale)
    {
        RebuildSolverLists();
    }

    // 2. Marks are few (none outside the reduced-damage mode): eight flags at a time are passed over
    // while none of them is set.
    for (int32 I = 0; I < N;)
    {
        if (I + 8 <= N)
        {
            uint64 Eight;
            std::memcpy(&Eight, &bNodeMarked[size_t(I)], sizeof(Eight));
            if (Eight == 0)
            {
                I += 8;
                continue;
            }
        }
        for (const int32 End = FMath::Min(I + 8, N); I < End; ++I)
        {
            if (bNodeMarked[I])
            {
                ImpactMark[I] -= Dt;
                if (ImpactMark[I] <= 0.f)
                {
                    ImpactMark[I] = 0.f;
                    bNodeMarked[I] = 0;
                }
            }
        }
    }

    // 3.
    ConnectivityTimer += Dt;
    if (bConnectivityDirty && ConnectivityTimer > ConnectivityInterval)
    {
        RefreshConnectivity();
        ConnectivityTimer = 0.f;
    }

    // 4. A pane goes when one of its beams breaks or is bent for good.
    for (const auto& [Group, Beams] : GlassGroups)
    {
        if (ShatteredGlass.contains(Group))
        {
            continue;
        }
        for (const int32 Beam : Beams)
        {
            const float L0 = InitialLength[Beam];
            if (bBeamBroken[Beam] ||
                (L0 > 0.f && FMath::Abs(RestLength[Beam] / L0 - 1.f) > GlassShatterStrain))
            {
                ShatteredGlass.insert(Group);
                ShatteredThisFrame.push_back(Group);
                break;
            }
        }
    }

    // 5.
    DeformedBeamCount = FPlatformCpu::HasAvx()
                            ? CountDeformedBeamsAvx(RestLength.data(), InitialLength.data(), M)
                            : CountDeformedBeams(RestLength.data(), InitialLength.data(), 0, M);

    // 6. The frame's sum becomes a mean per 1/2000 s, scaled to the force feedback's range.
    SteerAlignment = FMath::Clamp(
        SteerAlignment / FMath::Max(Dt * SteerAlignmentRate, 1.f) * SteerAlignmentScale, -1.f, 1.f);

    // 7. A part hanging from what is left of its attachment swings about it without stretching a
    // beam, so the beams' own damping never stops it; the swing is damped here. The body's sums
    // follow the parts as step 3 left them.
    PrepareBodySums();
    DampAttachments(Dt);

    // 8.
    const bool bQuiet =
        Input.Throttle < QuietThrottle && FMath::Abs(SteerTargetOf(Input.Steer) - SteerRamp) < QuietSteer;
    const auto FastestSquared = [this, N]() { return FastestSquaredOf(Velocities.data(), N); };
    // A car still yielding or breaking is being deformed, not at rest.
    const bool bYielding = DeformationSum != LastDeformationSum || BrokenBeamCount != LastBrokenBeamCount;
    LastDeformationSum = DeformationSum;
    LastBrokenBeamCount = BrokenBeamCount;
    float MaxSpeedSquared = FastestSquared();
    bool bAtRest =
        bQuiet && !bYielding && MaxSpeedSquared < CrossDampingMaxNodeSpeed * CrossDampingMaxNodeSpeed;
    if (bAtRest)
    {
        PostStepVelocity = GetVelocity();
        bPostStepVelocityKnown = true;
        bAtRest = PostStepVelocity.SizeSquared() < CrossDampingMaxSpeed * CrossDampingMaxSpeed &&
                  GetAngularVelocity().SizeSquared() < CrossDampingMaxTurn * CrossDampingMaxTurn;
    }
    RestTimer = bAtRest ? RestTimer + Dt : 0.f;
    if (!bSleeping && RestTimer >= CrossDampingAfter)
    {
        DampAcrossBeams(1.f - std::exp(-CrossBeamDamping * Dt));
        bPostStepVelocityKnown = false;
        MaxSpeedSquared = FastestSquared();
    }
    if (bMaySleep && bQuiet && MaxSpeedSquared < SleepSpeedSquared)
    {
        SleepTimer += Dt;
        if (SleepTimer > SleepSeconds && !bSleeping)
        {
            // The car lies still: it sleeps at rest. Kept, the last sub-step's creep (up to the sleep
            // speed) would be taken up again on waking, seconds later, as a jolt out of nowhere.
            bSleeping = true;
            std::fill(Velocities.begin(), Velocities.end(), FVector3f(0.f));
            bPostStepVelocityKnown = false;
            for (FVQWheelState& Wheel : Wheels)
            {
                Wheel.Spin = 0.f;
            }
        }
    }
    else
    {
        SleepTimer = 0.f;
    }

    // The frame's lists are complete: readers may claim them once.
    ++EventFrame;
}
