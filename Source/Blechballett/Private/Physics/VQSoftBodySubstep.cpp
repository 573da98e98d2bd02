// One sub-step of a soft body: gravity and drag, the force-based beams and anti-roll bars, the
// drivetrain and tyres, a symplectic Euler step, one XPBD pass over the coloured distance constraints
// with plastic yield, work hardening and breaking, the one-sided support and steering beams, then the
// contact phases (VQSoftBodyContacts.cpp) around the velocity update.
//
// Runs on a task-graph worker with one body per call; it allocates nothing, since every list it
// appends to was reserved by the build, and the constraint records carry the factors of the current
// sub-step length so that a change of length is the only reason to rebuild them.

#include "Physics/VQSoftBody.h"

#include "Physics/VQNodeRecords.h"

#include "HAL/PlatformTime.h"
#include "Math/MathUtility.h"

#include <bit>
#include <cmath>
#include <immintrin.h>

namespace
{
constexpr float Gravity = 9.81f;
// Squared length below which a beam has no direction and is left alone, m^2.
constexpr float MinBeamLengthSquared = 1.e-12f;
// Direction guard of the anti-roll bars, m.
constexpr float MinAntiRollLength = 0.0001f;
// A sub-step length change smaller than this keeps the prepared records, s.
constexpr float SubstepLengthTolerance = 1.e-7f;
// Support beams with a yield force at or above this never yield.
constexpr float SupportNeverYields = 1.e8f;
// A yielding support beam keeps at least this share of its initial length.
constexpr float MinSupportRestShare = 0.05f;
// The stiffness a divisor may fall to; the list rebuild floors Normal beams the same way, and a file
// with k = 0 on a support or steering beam would otherwise put NaN into its correction.
constexpr float MinBeamStiffness = 1.f;
// Hardening: the yield force grows by this share per unit of plastic strain, up to 3 x the defined
// value + 1 N.
constexpr float HardeningRate = 2.5f;
constexpr float HardeningCapFactor = 3.f;
constexpr float HardeningCapOffset = 1.f;
// Initial lengths a divisor may fall to (coincident nodes in a file), m.
constexpr float MinInitialLength = 1.e-6f;

float SafeInitialLength(float L0)
{
    return FMath::Max(L0, MinInitialLength);
}

// True when a length whose square is L2 is at least Reach (> 0) beyond the rounding of the root:
// L2 >= Reach^2 (1 + 2^-20) puts sqrt(L2) above Reach by far more than the two roundings of the
// square and the one of the product, and a root correctly rounded to a float then cannot fall below
// the float Reach. Where it cannot tell, the caller takes the root.
constexpr float SurelyAtLeastSlack = 1.f + 1.f / 1048576.f;
bool IsSurelyAtLeast(float L2, float Reach)
{
    return L2 >= Reach * Reach * SurelyAtLeastSlack;
}

// Four floats of Array from Low in the low half and from High in the high half.
__attribute__((target("avx2"), always_inline)) inline __m256 LoadWindows(const float* Array, int32 Low,
                                                                         int32 High)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(Array + Low)), _mm_loadu_ps(Array + High),
                                1);
}

// The windows of the ends A and B of the beams K and K + 4 of Lanes (FVQSupportLanes or FVQExplicitLanes)
// in Array, beam K in the low half.
template <typename FLanes>
__attribute__((target("avx2"), always_inline)) inline void LoadEndWindows(const float* Array, const FLanes& Lanes,
                                                                          int32 K, __m256& A, __m256& B)
{
    A = LoadWindows(Array, Lanes.WindowA[K], Lanes.WindowA[K + 4]);
    B = LoadWindows(Array, Lanes.WindowB[K], Lanes.WindowB[K + 4]);
}

// Forces[I] = A m[I] for the nodes First.., four nodes' coordinates at a time as three vectors side by
// side; each coordinate is the one product of the plain loop.
void FillMassForces(int32 First, int32 N, const FVector3f& A, const float* M, float* F)
{
    const __m128 A0 = _mm_setr_ps(A.X, A.Y, A.Z, A.X);
    const __m128 A1 = _mm_setr_ps(A.Y, A.Z, A.X, A.Y);
    const __m128 A2 = _mm_setr_ps(A.Z, A.X, A.Y, A.Z);
    int32 I = First;
    for (; I + 4 <= N; I += 4)
    {
        const __m128 Mq = _mm_loadu_ps(M + I);
        float* const Fi = F + 3 * I;
        _mm_storeu_ps(Fi, _mm_mul_ps(A0, _mm_shuffle_ps(Mq, Mq, _MM_SHUFFLE(1, 0, 0, 0))));
        _mm_storeu_ps(Fi + 4, _mm_mul_ps(A1, _mm_shuffle_ps(Mq, Mq, _MM_SHUFFLE(2, 2, 1, 1))));
        _mm_storeu_ps(Fi + 8, _mm_mul_ps(A2, _mm_shuffle_ps(Mq, Mq, _MM_SHUFFLE(3, 3, 3, 2))));
    }
    for (; I < N; ++I)
    {
        F[3 * I] = A.X * M[I];
        F[3 * I + 1] = A.Y * M[I];
        F[3 * I + 2] = A.Z * M[I];
    }
}

// FillMassForces eight nodes at a time, on processors with AVX2: the 24 coordinates of eight nodes are
// three vectors, each lane the product of its node's mass and its coordinate of A as there. Returns
// where the four-wide loop goes on: N, or 0 for fewer than eight nodes.
__attribute__((target("avx2"))) int32 FillMassForcesInEights(int32 N, const FVector3f& A, const float* M,
                                                             float* F)
{
    // Lane by lane: the coordinate of A, and which of the eight masses.
    const __m256 A0 = _mm256_setr_ps(A.X, A.Y, A.Z, A.X, A.Y, A.Z, A.X, A.Y);
    const __m256 A1 = _mm256_setr_ps(A.Z, A.X, A.Y, A.Z, A.X, A.Y, A.Z, A.X);
    const __m256 A2 = _mm256_setr_ps(A.Y, A.Z, A.X, A.Y, A.Z, A.X, A.Y, A.Z);
    const __m256i M0 = _mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2);
    const __m256i M1 = _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5);
    const __m256i M2 = _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7);
    if (N < 8)
    {
        return 0;
    }
    const auto FillEight = [&](int32 I) __attribute__((target("avx2")))
    {
        const __m256 Mq = _mm256_loadu_ps(M + I);
        float* const Fi = F + 3 * I;
        _mm256_storeu_ps(Fi, _mm256_mul_ps(A0, _mm256_permutevar8x32_ps(Mq, M0)));
        _mm256_storeu_ps(Fi + 8, _mm256_mul_ps(A1, _mm256_permutevar8x32_ps(Mq, M1)));
        _mm256_storeu_ps(Fi + 16, _mm256_mul_ps(A2, _mm256_permutevar8x32_ps(Mq, M2)));
    };
    int32 I = 0;
    for (; I + 8 <= N; I += 8)
    {
        FillEight(I);
    }
    if (I < N)
    {
        // The last eight end at the last node and overlap the eight before, whose products they make
        // again from the same masses.
        FillEight(N - 8);
    }
    return N;
}

// The symplectic Euler step of the nodes First.. in fours, where no node is held: v += f h w, then
// x += v h, the previous positions kept, and where Records is set the wide pass's node records
// written too. Four nodes' coordinates are three vectors side by side, so the products and sums are
// the scalar loop's, lane by lane; returns where the scalar loop goes on.
int32 IntegrateInFours(int32 First, int32 N, float H, float* P, float* Prev, float* V, const float* F,
                       const float* W, const uint8* Marked, FVQBeamNode* Records)
{
    const __m128 HV = _mm_set1_ps(H);
    int32 I = First;
    for (; I + 4 <= N; I += 4)
    {
        float* const Pi = P + 3 * I;
        float* const Vi = V + 3 * I;
        const float* const Fi = F + 3 * I;
        const __m128 Wq = _mm_loadu_ps(W + I);
        const __m128 Sq = _mm_mul_ps(HV, Wq);
        // Each node's h w for its three coordinates: s0 s0 s0 s1 | s1 s1 s2 s2 | s2 s3 s3 s3.
        const __m128 S[3] = {_mm_shuffle_ps(Sq, Sq, _MM_SHUFFLE(1, 0, 0, 0)),
                             _mm_shuffle_ps(Sq, Sq, _MM_SHUFFLE(2, 2, 1, 1)),
                             _mm_shuffle_ps(Sq, Sq, _MM_SHUFFLE(3, 3, 3, 2))};
        __m128 O[3];
        __m128 Move[3];
        for (int32 K = 0; K < 3; ++K)
        {
            O[K] = _mm_loadu_ps(Pi + 4 * K);
            const __m128 Velocity =
                _mm_add_ps(_mm_loadu_ps(Vi + 4 * K), _mm_mul_ps(_mm_loadu_ps(Fi + 4 * K), S[K]));
            _mm_storeu_ps(Vi + 4 * K, Velocity);
            Move[K] = _mm_mul_ps(Velocity, HV);
            _mm_storeu_ps(Pi + 4 * K, _mm_add_ps(O[K], Move[K]));
            _mm_storeu_ps(Prev + 3 * I + 4 * K, O[K]);
        }
        if (!Records)
        {
            continue;
        }
        VQNodeRecords::StoreFourNodes(Records + I, Move, Wq, O, VQNodeRecords::MarksOfFour(Marked + I));
    }
    return I;
}

// Four nodes' records at once, on processors with AVX: C holds, for each of the three packed vectors of
// VQNodeRecords::StoreFour, the moves in its low half and the places before the sub-step in its high
// half, and Fourth the inverse masses and the marks likewise. StoreFour's shuffles work on each half
// on its own, so one pass of them makes both records of each node side by side, a node's 32 bytes in
// one store. Pure data movement.
__attribute__((target("avx"), always_inline)) inline void
StoreFourNodesSideBySide(FVQBeamNode* Out, const __m256 (&C)[3], __m256 Fourth)
{
    const __m256 Z0W0 = _mm256_shuffle_ps(C[0], Fourth, _MM_SHUFFLE(0, 0, 2, 2));
    _mm256_store_ps(&Out[0].Move.X, _mm256_shuffle_ps(C[0], Z0W0, _MM_SHUFFLE(2, 0, 1, 0)));
    const __m256 X1Y1 = _mm256_shuffle_ps(C[0], C[1], _MM_SHUFFLE(0, 0, 3, 3));
    const __m256 Z1W1 = _mm256_shuffle_ps(C[1], Fourth, _MM_SHUFFLE(1, 1, 1, 1));
    _mm256_store_ps(&Out[1].Move.X, _mm256_shuffle_ps(X1Y1, Z1W1, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256 Z2W2 = _mm256_shuffle_ps(C[2], Fourth, _MM_SHUFFLE(2, 2, 0, 0));
    _mm256_store_ps(&Out[2].Move.X, _mm256_shuffle_ps(C[1], Z2W2, _MM_SHUFFLE(2, 0, 3, 2)));
    const __m256 Z3W3 = _mm256_shuffle_ps(C[2], Fourth, _MM_SHUFFLE(3, 3, 3, 3));
    _mm256_store_ps(&Out[3].Move.X, _mm256_shuffle_ps(C[2], Z3W3, _MM_SHUFFLE(2, 0, 2, 1)));
}

// IntegrateInFours eight nodes at a time, on processors with AVX2: the three 256-bit vectors of eight
// nodes' coordinates are the two fours' vectors end to end, so every lane takes the same product and
// sum as there (the target has no fused multiply-add to merge them). Returns where the four-wide loop
// goes on.
//
// With bRecordsOnly (Records set), the new velocities and positions are not stored: the beam pass's
// copy-out writes every position from the records, the velocity update writes every velocity, and no
// stage between them reads either. Only the places before and the records go out.
template <bool bRecordsOnly>
__attribute__((target("avx2"), always_inline)) inline int32
IntegrateInEightsBody(int32 N, float H, float* P, float* Prev, float* V, const float* F, const float* W,
                      const uint8* Marked, FVQBeamNode* Records)
{
    const __m256 HV = _mm256_set1_ps(H);
    // Lane by lane, which of the eight nodes' h w its coordinate takes.
    const __m256i Of[3] = {_mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2),
                           _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5),
                           _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7)};
    int32 I = 0;
    for (; I + 8 <= N; I += 8)
    {
        const __m256 W8 = _mm256_loadu_ps(W + I);
        const __m256 S8 = _mm256_mul_ps(HV, W8);
        __m256 Old[3];
        __m256 Moved[3];
        for (int32 K = 0; K < 3; ++K)
        {
            const int32 At = 3 * I + 8 * K;
            Old[K] = _mm256_loadu_ps(P + At);
            const __m256 Scale = _mm256_permutevar8x32_ps(S8, Of[K]);
            const __m256 Velocity =
                _mm256_add_ps(_mm256_loadu_ps(V + At), _mm256_mul_ps(_mm256_loadu_ps(F + At), Scale));
            Moved[K] = _mm256_mul_ps(Velocity, HV);
            if constexpr (!bRecordsOnly)
            {
                _mm256_storeu_ps(V + At, Velocity);
                _mm256_storeu_ps(P + At, _mm256_add_ps(Old[K], Moved[K]));
            }
            _mm256_storeu_ps(Prev + At, Old[K]);
        }
        if (!bRecordsOnly && !Records)
        {
            continue;
        }
        // The halves in order: the first four nodes' three vectors, then the others'; each with its
        // move below and its place above, and the fourth values likewise.
        const __m256 Low[3] = {_mm256_permute2f128_ps(Moved[0], Old[0], 0x20),
                               _mm256_permute2f128_ps(Moved[0], Old[0], 0x31),
                               _mm256_permute2f128_ps(Moved[1], Old[1], 0x20)};
        const __m256 High[3] = {_mm256_permute2f128_ps(Moved[1], Old[1], 0x31),
                                _mm256_permute2f128_ps(Moved[2], Old[2], 0x20),
                                _mm256_permute2f128_ps(Moved[2], Old[2], 0x31)};
        const __m256 Marks = VQNodeRecords::MarksOfEight(Marked + I);
        StoreFourNodesSideBySide(Records + I, Low, _mm256_permute2f128_ps(W8, Marks, 0x20));
        StoreFourNodesSideBySide(Records + I + 4, High, _mm256_permute2f128_ps(W8, Marks, 0x31));
    }
    return I;
}

__attribute__((target("avx2"))) int32 IntegrateInEights(int32 N, float H, float* P, float* Prev, float* V,
                                                        const float* F, const float* W, const uint8* Marked,
                                                        FVQBeamNode* Records)
{
    return IntegrateInEightsBody<false>(N, H, P, Prev, V, F, W, Marked, Records);
}

// Every node, eight at a time where there are eight: as it stores neither positions nor velocities, the
// eight that end at the last node may overlap the eight before, whose inputs it leaves as they were,
// and it writes their places and records again with the same values.
__attribute__((target("avx2"))) int32 IntegrateRecordsInEights(int32 N, float H, float* P, float* Prev,
                                                               float* V, const float* F, const float* W,
                                                               const uint8* Marked, FVQBeamNode* Records)
{
    const int32 Done = IntegrateInEightsBody<true>(N, H, P, Prev, V, F, W, Marked, Records);
    if (Done == N || N < 8)
    {
        return Done;
    }
    const int32 Last = N - 8;
    IntegrateInEightsBody<true>(8, H, P + 3 * Last, Prev + 3 * Last, V + 3 * Last, F + 3 * Last, W + Last,
                                Marked + Last, Records + Last);
    return N;
}

// The velocity update v = ((x - x0) + r) / h (as a product by 1 / h) of Count coordinates, eight at a
// time on processors with AVX: per lane the operations of the plain loop.
__attribute__((target("avx"))) void UpdateVelocitiesInEights(int32 Count, float InvH, const float* P,
                                                             const float* Prev, const float* Residue,
                                                             float* V)
{
    const __m256 Scale = _mm256_set1_ps(InvH);
    int32 K = 0;
    // Three vectors are eight nodes; unrolled so, the loop's count and branch come once per eight nodes.
    for (; K + 24 <= Count; K += 24)
    {
        for (int32 J = K; J < K + 24; J += 8)
        {
            const __m256 Moved = _mm256_sub_ps(_mm256_loadu_ps(P + J), _mm256_loadu_ps(Prev + J));
            _mm256_storeu_ps(V + J, _mm256_mul_ps(_mm256_add_ps(Moved, _mm256_loadu_ps(Residue + J)), Scale));
        }
    }
    for (; K + 8 <= Count; K += 8)
    {
        const __m256 Moved = _mm256_sub_ps(_mm256_loadu_ps(P + K), _mm256_loadu_ps(Prev + K));
        _mm256_storeu_ps(V + K, _mm256_mul_ps(_mm256_add_ps(Moved, _mm256_loadu_ps(Residue + K)), Scale));
    }
    if (K < Count && Count >= 8)
    {
        // The last eight coordinates, overlapping some already made: made again from the same inputs.
        K = Count - 8;
        const __m256 Moved = _mm256_sub_ps(_mm256_loadu_ps(P + K), _mm256_loadu_ps(Prev + K));
        _mm256_storeu_ps(V + K, _mm256_mul_ps(_mm256_add_ps(Moved, _mm256_loadu_ps(Residue + K)), Scale));
        return;
    }
    for (; K < Count; ++K)
    {
        V[K] = ((P[K] - Prev[K]) + Residue[K]) * InvH;
    }
}

// Whether any of the N flags is set, 32 at a time on processors with AVX2; the last 32 may overlap
// flags already read, which an or does not mind.
__attribute__((target("avx2"))) bool AnyFlagSetInEights(const uint8* Flags, int32 N)
{
    uint8 Any = 0;
    if (N < 32)
    {
        for (int32 I = 0; I < N; ++I)
        {
            Any |= Flags[I];
        }
        return Any != 0;
    }
    const __m256i* const Blocks = reinterpret_cast<const __m256i*>(Flags);
    __m256i Set = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Flags + N - 32));
    for (int32 I = 0; I + 32 <= N; I += 32)
    {
        Set = _mm256_or_si256(Set, _mm256_loadu_si256(Blocks + I / 32));
    }
    return !_mm256_testz_si256(Set, Set);
}

// The eight-wide integration runs with the wide beam pass, so that a run on the scalar pass (as a
// machine without AVX2 takes) keeps the four-wide loops under test; both give the same results.
bool UseEightWide()
{
    return FVQSoftBody::IsVectorBeamPassEnabled();
}
} // namespace

void FVQSoftBody::BreakBeam(int32 Beam)
{
    bBeamBroken[Beam] = 1;
    BrokenThisFrame.push_back(Beam);
    ++BrokenBeamCount;
}

namespace
{
// The arrays of the force beams, their places taken once: the loop's one call (breaking a beam) made
// the compiler load every array's place again for every beam.
struct FVQForceBeamArrays
{
    const uint8* Broken;
    const int32* NodeA;
    const int32* NodeB;
    const FVector3f* P;
    const FVector3f* V;
    FVector3f* F;
    const float* Strain;
    const float* L0;
    const float* Rests;
    const float* Ks;
    const float* Cs;
    const float* Rebound;
    const float* Preloads;
    const float* Mins;
    const float* Maxs;
    const EVQBeamType* Types;
};

FVQForceBeamArrays ForceBeamArraysOf(FVQSoftBody& Body)
{
    return {
        Body.bBeamBroken.data(), Body.BeamNodeA.data(), Body.BeamNodeB.data(),   Body.Positions.data(),
        Body.Velocities.data(),  Body.Forces.data(),    Body.BreakStrain.data(), Body.InitialLength.data(),
        Body.RestLength.data(),  Body.BeamK.data(),     Body.BeamC.data(),       Body.BeamCRebound.data(),
        Body.Preload.data(),     Body.MinLen.data(),    Body.MaxLen.data(),      Body.BeamType.data()};
}

// One Spring, Damper or Bounded beam's force on its nodes; Break(J) when it tears instead.
template <typename FBreak>
[[gnu::always_inline]] inline void ApplyForceBeam(const FVQForceBeamArrays& Arrays, int32 J, FBreak&& Break)
{
    // Unbroken and long enough to have a direction.
    if (Arrays.Broken[J])
    {
        return;
    }
    const int32 A = Arrays.NodeA[J];
    const int32 B = Arrays.NodeB[J];
    const FVector3f D = Arrays.P[B] - Arrays.P[A];
    const float L2 = D.SizeSquared();
    if (L2 < MinBeamLengthSquared)
    {
        return;
    }
    const float L = std::sqrt(L2);
    const FVector3f N = D / L;
    if (Arrays.Strain[J] > 0.f && FMath::Abs(L / SafeInitialLength(Arrays.L0[J]) - 1.f) > Arrays.Strain[J])
    {
        Break(J);
        return;
    }
    const float VRel = (Arrays.V[B] - Arrays.V[A]) | N;
    const float Rest = Arrays.Rests[J];
    const float K = Arrays.Ks[J];
    const float C = Arrays.Cs[J];
    float Force = 0.f;
    switch (Arrays.Types[J])
    {
    case EVQBeamType::Spring:
        Force = (L - Rest) * K - Arrays.Preloads[J] + C * VRel;
        break;
    case EVQBeamType::Damper:
        Force = VRel * (VRel >= 0.f ? Arrays.Rebound[J] : C);
        break;
    case EVQBeamType::Bounded:
    {
        const float Lo = Rest + Arrays.Mins[J];
        const float Hi = Rest + Arrays.Maxs[J];
        if (L > Hi)
        {
            Force = FMath::Max((L - Hi) * K + C * VRel, 0.f);
        }
        else if (L < Lo)
        {
            // Stiffens as the stop closes, so a hard hit cannot push the ends through each other.
            const float Progressive = 8.f / FMath::Max(Rest, 0.01f) * (Lo - L) + 1.f;
            Force = FMath::Min(Progressive * (L - Lo) * K + C * VRel, 0.f);
        }
        break;
    }
    default:
        break;
    }
    Arrays.F[A] += N * Force;
    Arrays.F[B] -= N * Force;
}

// Eight floats of Array, one at each of the beams J.
__attribute__((target("avx2"), always_inline)) inline __m256 PickEight(const float* Array, const int32* J)
{
    return _mm256_setr_ps(Array[J[0]], Array[J[1]], Array[J[2]], Array[J[3]], Array[J[4]], Array[J[5]],
                          Array[J[6]], Array[J[7]]);
}

// Lane k set where bit k of Bits is.
__attribute__((target("avx2"), always_inline)) inline __m256 LanesOfBits(uint32 Bits)
{
    const __m256i Each = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_castsi256_ps(
        _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int32>(Bits)), Each), Each));
}

// x0 y0 z0 . x4 y4 z4 . in V[0], and so on for the lanes 1 and 5, 2 and 6, 3 and 7: as eight x, eight y
// and eight z.
__attribute__((target("avx2"), always_inline)) inline void TransposeWindows(const __m256 (&V)[4], __m256& X,
                                                                            __m256& Y, __m256& Z)
{
    const __m256 XY01 = _mm256_unpacklo_ps(V[0], V[1]);
    const __m256 XY23 = _mm256_unpacklo_ps(V[2], V[3]);
    const __m256 Z01 = _mm256_unpackhi_ps(V[0], V[1]);
    const __m256 Z23 = _mm256_unpackhi_ps(V[2], V[3]);
    X = _mm256_shuffle_ps(XY01, XY23, _MM_SHUFFLE(1, 0, 1, 0));
    Y = _mm256_shuffle_ps(XY01, XY23, _MM_SHUFFLE(3, 2, 3, 2));
    Z = _mm256_shuffle_ps(Z01, Z23, _MM_SHUFFLE(1, 0, 1, 0));
}
} // namespace

void FVQSoftBody::ApplyExplicitBeams()
{
    if (UseEightWide())
    {
        ApplyExplicitBeamsAvx();
    }
    else
    {
        ApplyExplicitBeamsOn();
    }
}

// The forces of eight beams side by side: nothing a beam's force is made from is written by another's
// (positions, velocities, its own parameters), so only the sums into the forces must go in the list's
// order, and they do, one beam after another. Every lane takes the plain body's operations: the type's
// force is picked by masks from all three, Max and Min of that body are maxps and minps with their
// operands in its order (the second one wins a NaN, as there), and the target has no fused
// multiply-add. The ends are read as windows of four floats, as the support beams' measure reads them.
__attribute__((target("avx2"))) void FVQSoftBody::ApplyExplicitBeamsAvx()
{
    const FVQForceBeamArrays Arrays = ForceBeamArraysOf(*this);
    const auto Break = [this](int32 J) { BreakBeam(J); };
    if (NumNodes() < 2)
    {
        for (const int32 J : ExplicitBeams)
        {
            ApplyForceBeam(Arrays, J, Break);
        }
        return;
    }
    const float* const P = &Positions.data()->X;
    const float* const V = &Velocities.data()->X;
    for (const FVQExplicitLanes& Lanes : ExplicitLanes)
    {
        __m256 D[4];
        __m256 DV[4];
        for (int32 K = 0; K < 4; ++K)
        {
            __m256 PA, PB, VA, VB;
            LoadEndWindows(P, Lanes, K, PA, PB);
            LoadEndWindows(V, Lanes, K, VA, VB);
            D[K] = _mm256_sub_ps(PB, PA);
            DV[K] = _mm256_sub_ps(VB, VA);
        }
        __m256 DX, DY, DZ, VX, VY, VZ;
        TransposeWindows(D, DX, DY, DZ);
        TransposeWindows(DV, VX, VY, VZ);
        const __m256 L2 =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(DX, DX), _mm256_mul_ps(DY, DY)), _mm256_mul_ps(DZ, DZ));
        const __m256 L = _mm256_sqrt_ps(L2);
        const __m256 Inv = _mm256_div_ps(_mm256_set1_ps(1.f), L);
        const __m256 NX = _mm256_mul_ps(DX, Inv);
        const __m256 NY = _mm256_mul_ps(DY, Inv);
        const __m256 NZ = _mm256_mul_ps(DZ, Inv);
        const __m256 One = _mm256_set1_ps(1.f);
        const __m256 Zero = _mm256_setzero_ps();
        const __m256 Strain = _mm256_load_ps(Lanes.BreakStrain);
        const __m256 Stretch =
            _mm256_sub_ps(_mm256_div_ps(L, _mm256_max_ps(_mm256_load_ps(Lanes.InitialLength),
                                                         _mm256_set1_ps(MinInitialLength))),
                          One);
        const __m256 Tears =
            _mm256_and_ps(_mm256_cmp_ps(Strain, Zero, _CMP_GT_OQ),
                          _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.f), Stretch), Strain, _CMP_GT_OQ));
        const __m256 VRel =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(VX, NX), _mm256_mul_ps(VY, NY)), _mm256_mul_ps(VZ, NZ));
        const int32* const J = Lanes.Beams;
        const __m256 Rest = PickEight(RestLength.data(), J);
        const __m256 Stiff = PickEight(BeamK.data(), J);
        const __m256 Damp = PickEight(BeamC.data(), J);
        const __m256 CV = _mm256_mul_ps(Damp, VRel);
        const __m256 Spring = _mm256_add_ps(
            _mm256_sub_ps(_mm256_mul_ps(_mm256_sub_ps(L, Rest), Stiff), _mm256_load_ps(Lanes.Preload)), CV);
        const __m256 Damper = _mm256_mul_ps(VRel, _mm256_blendv_ps(Damp, PickEight(BeamCRebound.data(), J),
                                                                   _mm256_cmp_ps(VRel, Zero, _CMP_GE_OQ)));
        const __m256 Lo = _mm256_add_ps(Rest, _mm256_load_ps(Lanes.Min));
        const __m256 Hi = _mm256_add_ps(Rest, _mm256_load_ps(Lanes.Max));
        const __m256 Pull =
            _mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(L, Hi), Stiff), CV), Zero);
        const __m256 Progressive = _mm256_add_ps(
            _mm256_mul_ps(_mm256_div_ps(_mm256_set1_ps(8.f), _mm256_max_ps(Rest, _mm256_set1_ps(0.01f))),
                          _mm256_sub_ps(Lo, L)),
            One);
        const __m256 Push = _mm256_min_ps(
            _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(Progressive, _mm256_sub_ps(L, Lo)), Stiff), CV), Zero);
        const __m256 Bounded = _mm256_and_ps(_mm256_cmp_ps(L, Lo, _CMP_LT_OQ), Push);
        const __m256 BoundedForce = _mm256_blendv_ps(Bounded, Pull, _mm256_cmp_ps(L, Hi, _CMP_GT_OQ));
        const __m256 Force = _mm256_or_ps(_mm256_or_ps(_mm256_and_ps(LanesOfBits(Lanes.Springs), Spring),
                                                       _mm256_and_ps(LanesOfBits(Lanes.Dampers), Damper)),
                                          _mm256_and_ps(LanesOfBits(Lanes.Bounded), BoundedForce));
        alignas(32) float FX[8];
        alignas(32) float FY[8];
        alignas(32) float FZ[8];
        _mm256_store_ps(FX, _mm256_mul_ps(NX, Force));
        _mm256_store_ps(FY, _mm256_mul_ps(NY, Force));
        _mm256_store_ps(FZ, _mm256_mul_ps(NZ, Force));
        // As the plain body's test, a NaN length is not short.
        const uint32 Short = static_cast<uint32>(
            _mm256_movemask_ps(_mm256_cmp_ps(L2, _mm256_set1_ps(MinBeamLengthSquared), _CMP_LT_OQ)));
        const uint32 Torn = static_cast<uint32>(_mm256_movemask_ps(Tears));
        for (int32 K = 0; K < Lanes.Count; ++K)
        {
            const uint32 Bit = 1u << K;
            const int32 Beam = J[K];
            if (Lanes.Unscreened & Bit)
            {
                ApplyForceBeam(Arrays, Beam, Break);
                continue;
            }
            if (Arrays.Broken[Beam] || (Short & Bit))
            {
                continue;
            }
            if (Torn & Bit)
            {
                BreakBeam(Beam);
                continue;
            }
            FVector3f& FA = Arrays.F[Lanes.A[K]];
            FVector3f& FB = Arrays.F[Lanes.B[K]];
            FA.X += FX[K];
            FA.Y += FY[K];
            FA.Z += FZ[K];
            FB.X -= FX[K];
            FB.Y -= FY[K];
            FB.Z -= FZ[K];
        }
    }
}

void FVQSoftBody::ApplyExplicitBeamsOn()
{
    const FVQForceBeamArrays Arrays = ForceBeamArraysOf(*this);
    for (const int32 J : ExplicitBeams)
    {
        ApplyForceBeam(Arrays, J, [this](int32 Beam) { BreakBeam(Beam); });
    }
}

void FVQSoftBody::ApplyAntiRollBars()
{
    for (const FVQAntiRollBar& Bar : AntiRollBars)
    {
        if (bBeamBroken[Bar.Left] || bBeamBroken[Bar.Right])
        {
            continue;
        }
        const auto Side = [this](int32 Beam, int32 A, int32 B, float& OutCompression)
        {
            const FVector3f D = Positions[B] - Positions[A];
            const float L = D.Size();
            OutCompression = RestLength[Beam] - L;
            return D / FMath::Max(L, MinAntiRollLength);
        };
        float CompressionLeft = 0.f;
        float CompressionRight = 0.f;
        const FVector3f NLeft = Side(Bar.Left, Bar.LeftA, Bar.LeftB, CompressionLeft);
        const FVector3f NRight = Side(Bar.Right, Bar.RightA, Bar.RightB, CompressionRight);
        // Pushes the more compressed side apart and pulls the other together.
        const float E = (CompressionLeft - CompressionRight) * AntiRollScale * Bar.K;
        Forces[Bar.LeftA] -= NLeft * E;
        Forces[Bar.LeftB] += NLeft * E;
        Forces[Bar.RightA] += NRight * E;
        Forces[Bar.RightB] -= NRight * E;
    }
}

bool FVQSoftBody::DeformConstraint(FVQDistanceConstraint& Record, float& Lambda, float Length,
                                   float InvMassSum, float H2, float LimitScale)
{
    const float Unclamped = Lambda;
    const int32 B = Record.Beam;
    const float L0 = SafeInitialLength(InitialLength[B]);
    const FVQBeamDef& Defined = Def->beams[B];
    const float S = LimitScale;

    if (Lambda >= S * Record.Lower)
    {
        // Compression overload: the beam shortens to where its yield force holds the ends.
        Lambda = S * Record.Upper;
        const float F = S * DeformScale * Deform[B];
        const float Delta = FMath::Max(0.f, Record.Rest - (Lambda * InvMassSum + Length + F / Record.K));
        Record.Rest -= Delta;
        DeformationSum += Delta * F;
        Deform[B] = FMath::Min((HardeningRate * Delta / L0 + 1.f) * Deform[B],
                               HardeningCapFactor * Defined.deform + HardeningCapOffset);
        Record.Upper = Deform[B] * DeformScale * H2;
    }
    else
    {
        // Tension overload. The cap uses the beam's effective tensile yield: a file that writes
        // deformTension 0 means "as deform", and capping at 3 x 0 + 1 N would leave the beam no
        // tensile strength at all after its first stretch.
        Lambda = S * Record.Lower;
        const float F = S * DeformScale * DeformTension[B];
        const float Delta = FMath::Max(0.f, Lambda * InvMassSum + Length - F / Record.K - Record.Rest);
        Record.Rest += Delta;
        DeformationSum += Delta * F;
        const float DefinedTension = Defined.deformTension > 0.f ? Defined.deformTension : Defined.deform;
        DeformTension[B] = FMath::Min((HardeningRate * Delta / L0 + 1.f) * DeformTension[B],
                                      HardeningCapFactor * DefinedTension + HardeningCapOffset);
        Record.Lower = -(DeformTension[B] * DeformScale * H2);
    }
    RestLength[B] = Record.Rest;
    bBeamDeformed[B] = 1;

    const bool bBroken = Strength[B] * StrengthScale * S < FMath::Abs(Unclamped / H2) ||
                         (BreakStrain[B] > 0.f && FMath::Abs(Record.Rest / L0 - 1.f) > BreakStrain[B]);
    if (bBroken)
    {
        BreakBeam(B);
    }
    return bBroken;
}

void FVQSoftBody::EnsurePositionResidues()
{
    if (!bPositionResiduesValid)
    {
        std::fill(PositionResidues.begin(), PositionResidues.end(), FVector3f(0.f));
        bPositionResiduesValid = true;
    }
}

// The support and tie-rod beams correct the beam pass's result on the nodes' places, position plus
// residue, so that their many small corrections keep their low bits instead of losing a different
// part of the momentum on either side of the car. Each correction is a pair of equal and opposite
// moves along one line.
bool FVQSoftBody::SolveSupportBeamOn(int32 J, int32 A, int32 B, bool bSupport, float H, float H2)
{
    if (bBeamBroken[J])
    {
        return false;
    }
    const FVector3f MoveA = (Positions[A] - PrevPositions[A]) + PositionResidues[A];
    const FVector3f MoveB = (Positions[B] - PrevPositions[B]) + PositionResidues[B];
    const FVector3f Before = PrevPositions[B] - PrevPositions[A];
    const FVector3f Moved = MoveB - MoveA;
    const FVector3f D = Before + Moved;
    const float L2 = D.SizeSquared();
    if (L2 < MinBeamLengthSquared)
    {
        return false;
    }
    const float Rest = RestLength[J];
    // Most support beams are longer than their reach and do nothing; the root and the direction
    // are taken only where the squared length cannot tell. (A reach at or below zero is met by
    // every length.)
    float C = 0.f;
    float L = 0.f;
    if (bSupport)
    {
        const float Reach = Rest + MinLen[J];
        if (Reach <= 0.f || IsSurelyAtLeast(L2, Reach))
        {
            return false;
        }
        L = std::sqrt(L2);
        C = L - Reach;
        if (C >= 0.f)
        {
            return false;
        }
    }
    else
    {
        L = std::sqrt(L2);
        C = L - (Rest + SteerOffset[J]);
    }
    const FVector3f N = D / L;

    const float K = FMath::Max(BeamK[J], MinBeamStiffness);
    const float Gamma = BeamC[J] / (H * K);
    const float W = InvMasses[A] + InvMasses[B];
    const float Delta = Moved | N;
    float Lambda = -(Delta * Gamma + C) / (1.f / (K * H2) + (Gamma + 1.f) * W);

    if (bSupport)
    {
        Lambda = FMath::Max(Lambda, 0.f);
        if (Deform[J] < SupportNeverYields && Lambda / H2 > Deform[J])
        {
            const float F = Lambda / H2;
            Lambda = Deform[J] * H2;
            const float NewRest = FMath::Max(Lambda * W + L + Deform[J] / K - MinLen[J],
                                             MinSupportRestShare * InitialLength[J]);
            if (NewRest < Rest)
            {
                DeformationSum += (Rest - NewRest) * F;
                RestLength[J] = NewRest;
                bBeamDeformed[J] = 1;
            }
        }
    }
    else
    {
        const float F = -Lambda / H2;
        if (F > DeformTension[J] || F < -Deform[J])
        {
            float Target = 0.f;
            if (F <= 0.f)
            {
                Lambda = H2 * Deform[J];
                Target = Lambda * W + L + Deform[J] / K;
            }
            else
            {
                Lambda = -H2 * DeformTension[J];
                Target = Lambda * W + L - DeformTension[J] / K;
            }
            const float NewRest = Target - SteerOffset[J];
            DeformationSum += FMath::Abs(NewRest - Rest) * FMath::Abs(F);
            RestLength[J] = NewRest;
            bBeamDeformed[J] = 1;
            if (Strength[J] < FMath::Abs(F) ||
                (BreakStrain[J] > 0.f &&
                 FMath::Abs(NewRest / SafeInitialLength(InitialLength[J]) - 1.f) > BreakStrain[J]))
            {
                BreakBeam(J);
                return false;
            }
        }
    }
    // Along the current line: a stop meets its nodes like a contact and may turn fast in a crash.
    NudgeNode(A, N * -(Lambda * InvMasses[A]));
    NudgeNode(B, N * (Lambda * InvMasses[B]));
    return true;
}

bool FVQSoftBody::SolveSupportBeam(int32 J, float H, float H2)
{
    return SolveSupportBeamOn(J, BeamNodeA[J], BeamNodeB[J], BeamType[J] == EVQBeamType::Support, H, H2);
}

namespace
{
// Eight support or steering beams (one group of SupportLanes) measured at once, on processors with
// AVX2, each lane with the operations of SolveSupportBeam on its beam. Gives the lanes that must take
// the one-beam path: all but those too short to have a direction, and the Support beams whose reach is
// at or below zero or whose length is surely at least their reach, which do nothing.
//
// Gathers cost this processor far more than plain loads: each end's x, y, z are read as one window of
// four floats (its last one belongs to the next node and is never used), the beams K and K + 4 side by
// side, and their line is worked out per coordinate and then turned into eight x, eight y and eight z.
__attribute__((target("avx2"))) uint32 ScreenSupportBeams(const FVQSoftBody::FVQSupportLanes& Lanes,
                                                          const float* P, const float* Prev,
                                                          const float* Residue, const float* Rest)
{
    __m256 D[4];
    for (int32 K = 0; K < 4; ++K)
    {
        __m256 PrevA, PrevB, PA, PB, RA, RB;
        LoadEndWindows(Prev, Lanes, K, PrevA, PrevB);
        LoadEndWindows(P, Lanes, K, PA, PB);
        LoadEndWindows(Residue, Lanes, K, RA, RB);
        const __m256 MoveA = _mm256_add_ps(_mm256_sub_ps(PA, PrevA), RA);
        const __m256 MoveB = _mm256_add_ps(_mm256_sub_ps(PB, PrevB), RB);
        const __m256 Before = _mm256_sub_ps(PrevB, PrevA);
        D[K] = _mm256_add_ps(Before, _mm256_sub_ps(MoveB, MoveA));
    }
    __m256 X, Y, Z;
    TransposeWindows(D, X, Y, Z);
    const __m256 L2 =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(X, X), _mm256_mul_ps(Y, Y)), _mm256_mul_ps(Z, Z));
    const int32* const J = Lanes.Beams;
    const __m256 Rests = _mm256_setr_ps(Rest[J[0]], Rest[J[1]], Rest[J[2]], Rest[J[3]], Rest[J[4]],
                                        Rest[J[5]], Rest[J[6]], Rest[J[7]]);
    const __m256 Reach = _mm256_add_ps(Rests, _mm256_load_ps(Lanes.MinLen));
    const __m256 Slack = _mm256_set1_ps(SurelyAtLeastSlack);
    const __m256 Beyond =
        _mm256_or_ps(_mm256_cmp_ps(Reach, _mm256_setzero_ps(), _CMP_LE_OQ),
                     _mm256_cmp_ps(L2, _mm256_mul_ps(_mm256_mul_ps(Reach, Reach), Slack), _CMP_GE_OQ));
    const uint32 Short = static_cast<uint32>(
        _mm256_movemask_ps(_mm256_cmp_ps(L2, _mm256_set1_ps(MinBeamLengthSquared), _CMP_LT_OQ)));
    const uint32 Idle = Short | (static_cast<uint32>(_mm256_movemask_ps(Beyond)) & Lanes.Supports);
    return ((1u << Lanes.Count) - 1u) & (~Idle | Lanes.Unscreened);
}
} // namespace

void FVQSoftBody::SolveSupportBeams(float H)
{
    if (SupportBeams.empty())
    {
        return;
    }
    EnsurePositionResidues();
    const float H2 = H * H;
    if (!UseEightWide())
    {
        for (const int32 J : SupportBeams)
        {
            SolveSupportBeam(J, H, H2);
        }
        return;
    }
    SolveSupportBeamsWide(H, H2);
}

// Nearly every support beam is longer than its reach and does nothing: eight at a time are measured
// side by side, and only the others take the one-beam path, which measures them again, in their
// order. A beam that moves its nodes makes the measure of every later beam of the eight on one of them
// stale, and those take the one-beam path as well. The one-beam path is inline here, in the
// three-operand encoding; the target has no fused multiply-add, so its operations and roundings are
// those of SolveSupportBeam.
__attribute__((target("avx2"))) void FVQSoftBody::SolveSupportBeamsWide(float H, float H2)
{
    if (NumNodes() < 2)
    {
        // No window of four floats to read the ends from; such a body's beams do nothing anyway.
        for (const int32 J : SupportBeams)
        {
            SolveSupportBeamOn(J, BeamNodeA[J], BeamNodeB[J], BeamType[J] == EVQBeamType::Support, H, H2);
        }
        return;
    }
    for (const FVQSupportLanes& Lanes : SupportLanes)
    {
        // The lanes still to take the one-beam path, lowest first; a stale lane lies above the one
        // that made it stale.
        uint32 Todo = ScreenSupportBeams(Lanes, &Positions.data()->X, &PrevPositions.data()->X,
                                         &PositionResidues.data()->X, RestLength.data());
        while (Todo != 0)
        {
            const int32 K = std::countr_zero(Todo);
            Todo &= Todo - 1u;
            // The lanes hold the nodes and types, which only a build changes, on lines the screen has
            // just read; the beam arrays' lines of a beam taken here are seldom still in the cache.
            const int32 A = Lanes.A3[K];
            const int32 B = Lanes.B3[K];
            const int32 NodeA = static_cast<int32>(static_cast<uint32>(A) / 3u);
            const int32 NodeB = static_cast<int32>(static_cast<uint32>(B) / 3u);
            if (!SolveSupportBeamOn(Lanes.Beams[K], NodeA, NodeB, (Lanes.Supports >> K) & 1u, H, H2))
            {
                continue;
            }
            for (int32 L = K + 1; L < Lanes.Count; ++L)
            {
                if (Lanes.A3[L] == A || Lanes.A3[L] == B || Lanes.B3[L] == A || Lanes.B3[L] == B)
                {
                    Todo |= 1u << L;
                }
            }
        }
    }
}

void FVQSoftBody::Substep(float H, FVQWorldCollision& World)
{
    if (!IsBuilt() || !(H > 0.f))
    {
        return;
    }
    const int32 N = NumNodes();
    const double HD = H;

    // 1. The records carry factors of h.
    if (FMath::Abs(H - LastSubstepSeconds) > SubstepLengthTolerance)
    {
        LastSubstepSeconds = H;
        RebuildSolverLists();
    }
    const int32 BrokenBefore = BrokenBeamCount;

    // 2. Gravity and drag.
    const FVector3f Acceleration =
        bTestNoGravity ? FVector3f(0.f)
                       : FVector3f(AeroAcceleration.X, AeroAcceleration.Y, AeroAcceleration.Z - Gravity);
    const bool bEightWide = UseEightWide();
    float* const MassForces = &Forces.data()->X;
    const int32 Filled = bEightWide ? FillMassForcesInEights(N, Acceleration, Masses.data(), MassForces) : 0;
    FillMassForces(Filled, N, Acceleration, Masses.data(), MassForces);
    // The clock is read only while a caller asks for the stage times: six reads cost about a
    // hundredth of a sub-step.
    const bool bTimed = bTimeSubsteps;
    const double T0 = bTimed ? FPlatformTime::Seconds() : 0.0;

    // 3, 4. The stages' own dispatch would ask for the pass again and run the plain copy's prologue
    // before its branch; the answer is at hand here.
    if (bEightWide)
    {
        ApplyExplicitBeamsAvx();
    }
    else
    {
        ApplyExplicitBeams();
    }
    ApplyAntiRollBars();
    const double T1 = bTimed ? FPlatformTime::Seconds() : 0.0;

    // 5.
    if (!bTestNoDrivetrain)
    {
        UpdateDrivetrain(H, World);
    }
    const double T2 = bTimed ? FPlatformTime::Seconds() : 0.0;

    // 6. Symplectic Euler. The impulse diagnostics (double-precision sums over every node between
    // the stages) cost as much as a tenth of the sub-step, so they run only while a caller asks.
    const bool bSums = bDiagnosticSums;
    FVector ForceSum(0.0);
    FVector MomentumAfterIntegration(0.0);
    FVector MassPositionBefore(0.0);
    // The same loop writes the beam pass's node records as well, which saves the pass a second walk
    // over every node. The loop works on the coordinates one by one (the same
    // products and sums as the vector form): a vector value returned through a lambda made the
    // compiler store it on the stack and load it back piece by piece for every node, and that
    // round trip cost more than the arithmetic.
    float* const P = &Positions.data()->X;
    float* const Prev = &PrevPositions.data()->X;
    float* const V = &Velocities.data()->X;
    const float* const F = &Forces.data()->X;
    const float* const W = InvMasses.data();
    const uint8* const Fixed = bNodeFixed.data();
    bBeamNodesLoaded = !bTestNoBeams;
    FVQBeamNode* const Records = bBeamNodesLoaded ? BeamNodes.data() : nullptr;
    const uint8* const Marked = bNodeMarked.data();
    bool AnyFixed = false;
    if (bEightWide)
    {
        AnyFixed = AnyFlagSetInEights(Fixed, N);
    }
    else
    {
        uint8 Set = 0;
        for (int32 I = 0; I < N; ++I)
        {
            Set |= Fixed[I];
        }
        AnyFixed = Set != 0;
    }
    int32 Integrated = 0;
    if (!AnyFixed)
    {
        // The diagnostic sums read the velocities and positions the integration makes.
        if (!bEightWide)
        {
            Integrated = 0;
        }
        else if (Records && !bSums)
        {
            Integrated = IntegrateRecordsInEights(N, H, P, Prev, V, F, W, Marked, Records);
        }
        else
        {
            Integrated = IntegrateInEights(N, H, P, Prev, V, F, W, Marked, Records);
        }
        Integrated = IntegrateInFours(Integrated, N, H, P, Prev, V, F, W, Marked, Records);
    }
    for (int32 I = Integrated; I < N; ++I)
    {
        float* const Pi = P + 3 * I;
        float* const Vi = V + 3 * I;
        const float* const Fi = F + 3 * I;
        const float OX = Pi[0], OY = Pi[1], OZ = Pi[2];
        Prev[3 * I] = OX;
        Prev[3 * I + 1] = OY;
        Prev[3 * I + 2] = OZ;
        float MX = 0.f, MY = 0.f, MZ = 0.f;
        if (!Fixed[I])
        {
            const float S = H * W[I];
            const float VX = Vi[0] + Fi[0] * S;
            const float VY = Vi[1] + Fi[1] * S;
            const float VZ = Vi[2] + Fi[2] * S;
            Vi[0] = VX;
            Vi[1] = VY;
            Vi[2] = VZ;
            MX = VX * H;
            MY = VY * H;
            MZ = VZ * H;
            Pi[0] = OX + MX;
            Pi[1] = OY + MY;
            Pi[2] = OZ + MZ;
        }
        if (Records)
        {
            Records[I].Move = {MX, MY, MZ, W[I]};
            Records[I].Before = {OX, OY, OZ, Marked[I] ? -1.f : 0.f};
        }
    }
    if (bSums)
    {
        for (int32 I = 0; I < N; ++I)
        {
            ForceSum += FVector(Forces[I]);
            MomentumAfterIntegration += FVector(Velocities[I]) * double(Masses[I]);
        }
        MassPositionBefore = MassWeightedSum(N, Positions.data(), Masses.data());
        ForceImpulse += ForceSum * HD;
    }
    const double T3 = bTimed ? FPlatformTime::Seconds() : 0.0;

    // 7, 8.
    if (!bTestNoBeams)
    {
        SolveDistanceConstraints(H);
    }
    FVector MassPositionAfterBeams(0.0);
    if (bSums)
    {
        MassPositionAfterBeams = MassWeightedSum(N, Positions.data(), Masses.data());
        BeamPassImpulse += (MassPositionAfterBeams - MassPositionBefore) / HD;
    }
    FollowSteering(H);
    if (bEightWide && !SupportBeams.empty())
    {
        EnsurePositionResidues();
        SolveSupportBeamsWide(H, H * H);
    }
    else
    {
        SolveSupportBeams(H);
    }
    FVector MassPositionAfterSupport(0.0);
    if (bSums)
    {
        MassPositionAfterSupport = MassWeightedSum(N, Positions.data(), Masses.data());
        SpecialImpulse += (MassPositionAfterSupport - MassPositionAfterBeams) / HD;
    }
    const double T4 = bTimed ? FPlatformTime::Seconds() : 0.0;

    // 9.
    if (BrokenBeamCount != BrokenBefore)
    {
        bConnectivityDirty = true;
    }

    // 10.
    CollideNodes(H, World);
    CollideBeams(H, World);
    if (bEightWide)
    {
        ProbeWheelRimsAvx(H, World);
    }
    else
    {
        ProbeWheelRims(H, World);
    }
    if (bEightWide)
    {
        MatchKnuckleShapesAvx();
    }
    else
    {
        MatchKnuckleShapes();
    }
    if (bSums)
    {
        const FVector MassPositionAfterContacts = MassWeightedSum(N, Positions.data(), Masses.data());
        CollideImpulse += (MassPositionAfterContacts - MassPositionAfterSupport) / HD;
    }

    // 11.
    const float InvH = 1.f / H;
    // The beam pass's residues, the parts of its moves that the positions could not hold.
    const float* const Residue = bPositionResiduesValid ? &PositionResidues.data()->X : nullptr;
    bPositionResiduesValid = false;
    if (!AnyFixed && Residue)
    {
        // No node is held: one run over every coordinate, which the compiler turns into vector code.
        if (bEightWide)
        {
            UpdateVelocitiesInEights(3 * N, InvH, P, Prev, Residue, V);
        }
        else
        {
            for (int32 K = 0; K < 3 * N; ++K)
            {
                V[K] = ((P[K] - Prev[K]) + Residue[K]) * InvH;
            }
        }
    }
    else
    {
        for (int32 I = 0; I < N; ++I)
        {
            if (Fixed[I])
            {
                continue;
            }
            for (int32 K = 3 * I; K < 3 * I + 3; ++K)
            {
                V[K] = ((P[K] - Prev[K]) + (Residue ? Residue[K] : 0.f)) * InvH;
            }
        }
    }
    if (bSums)
    {
        FVector MomentumAfterUpdate(0.0);
        for (int32 I = 0; I < N; ++I)
        {
            MomentumAfterUpdate += FVector(Velocities[I]) * double(Masses[I]);
        }
        ConstraintImpulse += MomentumAfterUpdate - MomentumAfterIntegration;
    }

    // 12.
    ResolveContacts(H, World);
    const double T5 = bTimed ? FPlatformTime::Seconds() : 0.0;

    if (bTimed)
    {
        BeamSeconds += (T1 - T0) + (T4 - T3);
        WheelSeconds += T2 - T1;
        IntegrateSeconds += T3 - T2;
        CollideSeconds += T5 - T4;
    }
    ++SubstepCount;
    if (TraceSubsteps > 0)
    {
        TraceSuspensionArms();
    }
}
