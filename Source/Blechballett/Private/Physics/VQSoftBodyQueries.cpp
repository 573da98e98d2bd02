// The poses a soft body offers to everything that needs one: the body frame from the reference
// nodes, the centre of mass and velocity of the main body part (torn-off parts do not drag them), and
// per-node rotations for the visual mesh's bones.

#include "Physics/VQRotationExtraction.h"
#include "Physics/VQSoftBody.h"
#include "Physics/VQVectorLoads.h"

#include "HAL/PlatformCpu.h"
#include "Math/MathUtility.h"

#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <limits>
#include <span>

namespace
{
constexpr int32 MaxSkinRotationIterations = 4;
// A bone's turn is final once the next curved step would turn it by less than this, rad (a hundredth
// of a degree, far below what the eye sees on a bone); warm-started from the previous frame, a
// converged bone so costs one evaluation instead of the full count of steps.
constexpr float SkinRotationTolerance = 2.e-4f;

struct FReferenceFrame
{
    FVector F;
    FVector S;
    FVector U;
    FVector Centre;
};

// F runs from the pair r2, r3 toward the pair r0, r1, G from r0, r2 toward r1, r3.
FReferenceFrame ComputeReferenceFrame(const std::vector<FVector3f>& P, const std::vector<int32>& Ref)
{
    const FVector R0(P[Ref[0]]);
    const FVector R1(P[Ref[1]]);
    const FVector R2(P[Ref[2]]);
    const FVector R3(P[Ref[3]]);
    FReferenceFrame Frame;
    Frame.F = ((R0 + R1) - (R2 + R3)).GetSafeNormal(1.e-8);
    const FVector G = ((R1 + R3) - (R0 + R2)).GetSafeNormal(1.e-8);
    Frame.U = (Frame.F ^ G).GetSafeNormal(1.e-8);
    Frame.S = Frame.U ^ Frame.F;
    Frame.Centre = (R0 + R1 + R2 + R3) * 0.25;
    return Frame;
}
} // namespace

namespace
{
using VQVectorLoads::LoadThree;
using VQVectorLoads::LoadThreeMasked;
using VQVectorLoads::VectorAt;
} // namespace

FVector3f FVQKnuckleFrame::ToLocalPoint(const FVector3f& Point) const
{
    return ToLocalVector(Point - Origin);
}

FVector MassWeightedSum(int32 Count, const FVector3f* Positions, const float* Masses)
{
    FVector Sum(0.0);
    for (int32 I = 0; I < Count; ++I)
    {
        Sum += FVector(Positions[I]) * double(Masses[I]);
    }
    return Sum;
}

void FVQSoftBody::PrepareBodySums()
{
    FVQBodySumLayout& L = BodySums;
    if (L.bMade && L.BodyPart == BodyPart && L.Parts == NodePart)
    {
        TakeBodySumMasses();
        return;
    }
    L.bMade = true;
    L.bMassesTaken = false;
    L.BodyPart = BodyPart;
    L.Parts = NodePart;
    L.Visits.clear();
    const auto InBody = [this](int32 I) { return NodePart[size_t(I)] == BodyPart; };
    for (int32 I = 0; I < static_cast<int32>(NodePart.size()); ++I)
    {
        const int32 J = InBody(I) ? MirrorPartner(I, InBody) : -1;
        if (J >= 0)
        {
            L.Visits.push_back({I, J == I ? -1 : J});
        }
    }
    L.WholeVisits.clear();
    L.WholeNodes = NumNodes();
    const auto All = [](int32) { return true; };
    for (int32 I = 0; I < L.WholeNodes; ++I)
    {
        const int32 J = MirrorPartner(I, All);
        if (J >= 0)
        {
            L.WholeVisits.push_back({I, J == I ? -1 : J});
        }
    }
    TakeBodySumMasses();
}

bool FVQSoftBody::BodySumMassesCurrent() const
{
    const FVQBodySumLayout& L = BodySums;
    return L.bMassesTaken && L.TakenMasses.size() == Masses.size() &&
           std::memcmp(L.TakenMasses.data(), Masses.data(), Masses.size() * sizeof(float)) == 0;
}

void FVQSoftBody::TakeBodySumMasses()
{
    FVQBodySumLayout& L = BodySums;
    if (BodySumMassesCurrent())
    {
        return;
    }
    L.bMassesTaken = false;
    if (Masses.size() < NodePart.size() || Masses.size() < size_t(FMath::Max(L.WholeNodes, 0)))
    {
        return;
    }
    // Each sum and its order as PairedMassSumAvx makes them.
    const auto Take = [this](const std::vector<std::pair<int32, int32>>& Visits,
                             std::vector<FVQBodySumLayout::FMassVisit>& Out, double& OutMass)
    {
        Out.clear();
        double Mass = 0.0;
        for (const auto& [I, J] : Visits)
        {
            FVQBodySumLayout::FMassVisit Visit;
            Visit.A = VQVectorLoads::VectorOffset(I);
            Visit.MassA = double(Masses[size_t(I)]);
            Mass += Visit.MassA;
            if (J >= 0)
            {
                Visit.B = VQVectorLoads::VectorOffset(J);
                Visit.MassB = double(Masses[size_t(J)]);
                Mass += Visit.MassB;
            }
            Out.push_back(Visit);
        }
        OutMass = Mass;
    };
    L.MassVisits.reserve(L.Visits.capacity());
    L.WholeMassVisits.reserve(L.WholeVisits.capacity());
    Take(L.Visits, L.MassVisits, L.VisitsMass);
    Take(L.WholeVisits, L.WholeMassVisits, L.WholeVisitsMass);
    L.TakenMasses = Masses;
    L.bMassesTaken = true;
}

namespace
{
// MirrorPairedMassSum's sum and its order over the visits ForVisits(Visit) makes (Visit(I, J), J -1
// for a node alone), X and Y of a term side by side in one register: every coordinate sees the
// operations it sees there.
template <typename FForVisits>
FVector PairedMassSum(const FVector3f* V, const float* M, FForVisits&& ForVisits, double& OutMass)
{
    const auto XY = [V](int32 I)
    { return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&V[I].X)))); };
    __m128d SumXY = _mm_setzero_pd();
    double SumZ = 0.0;
    double Mass = 0.0;
    ForVisits(
        [&](int32 I, int32 J)
        {
            const double MassI = double(M[I]);
            Mass += MassI;
            __m128d TermXY = _mm_mul_pd(XY(I), _mm_set1_pd(MassI));
            double TermZ = double(V[I].Z) * MassI;
            if (J >= 0)
            {
                const double MassJ = double(M[J]);
                Mass += MassJ;
                TermXY = _mm_add_pd(TermXY, _mm_mul_pd(XY(J), _mm_set1_pd(MassJ)));
                TermZ += double(V[J].Z) * MassJ;
            }
            SumXY = _mm_add_pd(SumXY, TermXY);
            SumZ += TermZ;
        });
    OutMass = Mass;
    alignas(16) double Out[2];
    _mm_store_pd(Out, SumXY);
    return FVector(Out[0], Out[1], SumZ);
}

// The same over a list of visits, with X, Y and Z of a term side by side in one AVX register (its
// fourth lane unused).
__attribute__((target("avx"))) FVector PairedMassSumAvx(const FVector3f* V, const float* M,
                                                        std::span<const std::pair<int32, int32>> Visits,
                                                        double& OutMass)
{
    __m256d Sum = _mm256_setzero_pd();
    double Mass = 0.0;
    for (const auto& [I, J] : Visits)
    {
        const double MassI = double(M[I]);
        Mass += MassI;
        __m256d Term = _mm256_mul_pd(_mm256_cvtps_pd(LoadThreeMasked(V[I])), _mm256_set1_pd(MassI));
        if (J >= 0)
        {
            const double MassJ = double(M[J]);
            Mass += MassJ;
            Term = _mm256_add_pd(
                Term, _mm256_mul_pd(_mm256_cvtps_pd(LoadThreeMasked(V[J])), _mm256_set1_pd(MassJ)));
        }
        Sum = _mm256_add_pd(Sum, Term);
    }
    OutMass = Mass;
    alignas(32) double Out[4];
    _mm256_store_pd(Out, Sum);
    return FVector(Out[0], Out[1], Out[2]);
}

// PairedMassSumAvx over visits that carry their masses (their sum known beforehand).
template <typename FMassVisit>
__attribute__((target("avx"))) FVector MassVisitSumAvx(const FVector3f* V, const std::vector<FMassVisit>& Visits)
{
    __m256d Sum = _mm256_setzero_pd();
    for (const FMassVisit& Visit : Visits)
    {
        __m256d Term =
            _mm256_mul_pd(_mm256_cvtps_pd(LoadThreeMasked(VectorAt(V, Visit.A))), _mm256_broadcast_sd(&Visit.MassA));
        if (Visit.B >= 0)
        {
            Term = _mm256_add_pd(Term, _mm256_mul_pd(_mm256_cvtps_pd(LoadThreeMasked(VectorAt(V, Visit.B))),
                                                     _mm256_broadcast_sd(&Visit.MassB)));
        }
        Sum = _mm256_add_pd(Sum, Term);
    }
    alignas(32) double Out[4];
    _mm256_store_pd(Out, Sum);
    return FVector(Out[0], Out[1], Out[2]);
}

// The mass-weighted sum over a list of visits, on AVX where the machine has it.
FVector SumOverVisits(const FVector3f* V, const float* M, const std::vector<std::pair<int32, int32>>& Visits,
                      double& OutMass)
{
    if (FPlatformCpu::HasAvx())
    {
        return PairedMassSumAvx(V, M, Visits, OutMass);
    }
    return PairedMassSum(
        V, M,
        [&Visits](const auto& Visit)
        {
            for (const auto& [I, J] : Visits)
            {
                Visit(I, J);
            }
        },
        OutMass);
}
} // namespace

FVector FVQSoftBody::BodyMassSum(const std::vector<FVector3f>& Values, double& OutMass) const
{
    const FVQBodySumLayout& L = BodySums;
    if (!L.bMade || L.BodyPart != BodyPart || L.Parts.size() != Values.size() || L.Parts != NodePart ||
        Masses.size() < Values.size())
    {
        return MirrorPairedMassSum(
            Values, [this](int32 I) { return NodePart[size_t(I)] == BodyPart; }, OutMass);
    }
    if (FPlatformCpu::HasAvx() && BodySumMassesCurrent())
    {
        OutMass = L.VisitsMass;
        return MassVisitSumAvx(Values.data(), L.MassVisits);
    }
    return SumOverVisits(Values.data(), Masses.data(), L.Visits, OutMass);
}

FVector FVQSoftBody::WholeMassSum(const std::vector<FVector3f>& Values, double& OutMass) const
{
    const auto All = [](int32) { return true; };
    if (Masses.size() < Values.size())
    {
        return MirrorPairedMassSum(Values, All, OutMass);
    }
    const FVQBodySumLayout& L = BodySums;
    if (L.bMade && L.WholeNodes == static_cast<int32>(Values.size()))
    {
        if (FPlatformCpu::HasAvx() && BodySumMassesCurrent())
        {
            OutMass = L.WholeVisitsMass;
            return MassVisitSumAvx(Values.data(), L.WholeMassVisits);
        }
        return SumOverVisits(Values.data(), Masses.data(), L.WholeVisits, OutMass);
    }
    return PairedMassSum(
        Values.data(), Masses.data(),
        [&](const auto& Visit)
        {
            for (int32 I = 0; I < static_cast<int32>(Values.size()); ++I)
            {
                const int32 J = MirrorPartner(I, All);
                if (J >= 0)
                {
                    Visit(I, J == I ? -1 : J);
                }
            }
        },
        OutMass);
}

FVector3f FVQSoftBody::GetCenterOfMass() const
{
    const int32 N = NumNodes();
    if (N == 0)
    {
        return FVector3f(0.f);
    }
    double Mass = 0.0;
    // In mirror pairs, as the velocity.
    const FVector Sum = BodyMassSum(Positions, Mass);
    return Mass > 0.0 ? FVector3f(Sum / Mass) : Positions[0];
}

FVector3f FVQSoftBody::GetVelocity() const
{
    double Mass = 0.0;
    // A node and its mirror image are added as one pair, so that a car whose halves are mirror images
    // has no sideways velocity at all, not the rounding residue of a sum in node order (which the
    // drag turned into a sideways push).
    const FVector Sum = BodyMassSum(Velocities, Mass);
    return Mass > 0.0 ? FVector3f(Sum / Mass) : FVector3f(0.f);
}

FTransform FVQSoftBody::GetBodyTransform() const
{
    if (!IsBuilt())
    {
        return FTransform(FQuat::Identity, Origin * 100.0);
    }
    if (Def->refNodes.size() <= 3)
    {
        return FTransform(FQuat::Identity, (FVector(Positions[0]) + Origin) * 100.0);
    }
    const FReferenceFrame Rest = ComputeReferenceFrame(RestPositions, Def->refNodes);
    const FReferenceFrame Cur = ComputeReferenceFrame(Positions, Def->refNodes);
    // transpose(R_rest) * R_cur in row-vector form: a design-space axis e_i goes to
    // F_cur * F_rest_i + S_cur * S_rest_i + U_cur * U_rest_i, carrying the rest frame onto the current.
    const auto Image = [&Rest, &Cur](int32 Axis)
    { return Cur.F * Rest.F[Axis] + Cur.S * Rest.S[Axis] + Cur.U * Rest.U[Axis]; };
    const FQuat Rotation = FQuat::MakeFromAxes(Image(0), Image(1), Image(2));
    const FVector Location = (Cur.Centre - Rotation.RotateVector(Rest.Centre) + Origin) * 100.0;
    return FTransform(Rotation, Location);
}

namespace
{
// What the skinning of one frame reads, and the rotations it writes.
struct FSkinPass
{
    __m128 QAxis[3];
    const int32* Start;
    // Each neighbour as its byte offset in a node array (VectorAt).
    const int32* Neighbour;
    const FVector3f* Rest;
    const FVector3f* P;
    FQuat4f* Rotations;
};

// A neighbour's term of a node's column sums: A = sum of (current offset) (rest offset)^T, its
// columns a_k. A column's three coordinates are one vector: each is summed in the neighbours' order,
// as a sum of vectors would be.
[[gnu::always_inline]] inline void AddOffsets(__m128 Cur, __m128 RestOffset, __m128 (&Sum)[3])
{
    const __m128 RestX = _mm_shuffle_ps(RestOffset, RestOffset, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 RestY = _mm_shuffle_ps(RestOffset, RestOffset, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 RestZ = _mm_shuffle_ps(RestOffset, RestOffset, _MM_SHUFFLE(2, 2, 2, 2));
    Sum[0] = _mm_add_ps(Sum[0], _mm_mul_ps(Cur, RestX));
    Sum[1] = _mm_add_ps(Sum[1], _mm_mul_ps(Cur, RestY));
    Sum[2] = _mm_add_ps(Sum[2], _mm_mul_ps(Cur, RestZ));
}

// Neighbour J's term of node I's column sums.
[[gnu::always_inline]] inline void AddNeighbour(const FSkinPass& Pass, __m128 Self, __m128 RestSelf, int32 J,
                                                __m128 (&Sum)[3])
{
    AddOffsets(_mm_sub_ps(LoadThree(VectorAt(Pass.P, J)), Self),
               _mm_sub_ps(LoadThree(VectorAt(Pass.Rest, J)), RestSelf), Sum);
}

// The summed columns turned by Q: Q is linear, so it turns the summed columns instead of every
// offset (3 rotations a node instead of one per neighbour).
[[gnu::always_inline]] inline void TurnColumns(const FSkinPass& Pass, const __m128 (&Sum)[3],
                                               __m128 (&Out)[3])
{
    for (int32 Col = 0; Col < 3; ++Col)
    {
        // (q_x a_x + q_y a_y) + q_z a_z, the columns of Q weighted by the column's coordinates.
        const __m128 A = Sum[Col];
        Out[Col] =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(Pass.QAxis[0], _mm_shuffle_ps(A, A, _MM_SHUFFLE(0, 0, 0, 0))),
                                  _mm_mul_ps(Pass.QAxis[1], _mm_shuffle_ps(A, A, _MM_SHUFFLE(1, 1, 1, 1)))),
                       _mm_mul_ps(Pass.QAxis[2], _mm_shuffle_ps(A, A, _MM_SHUFFLE(2, 2, 2, 2))));
    }
}

// A node with fewer than two neighbours keeps its rotation.
[[gnu::always_inline]] inline bool HasSkinFrame(const FSkinPass& Pass, int32 I)
{
    return Pass.Start[I + 1] - Pass.Start[I] >= 2;
}

// The column sums of node I's matrix, not yet turned, on the first three lanes of Sum[0..2].
[[gnu::always_inline]] inline void SumColumns(const FSkinPass& Pass, int32 I, __m128 (&Sum)[3])
{
    const __m128 Self = LoadThree(Pass.P[I]);
    const __m128 RestSelf = LoadThree(Pass.Rest[I]);
    Sum[0] = Sum[1] = Sum[2] = _mm_setzero_ps();
    for (int32 K = Pass.Start[I]; K < Pass.Start[I + 1]; ++K)
    {
        AddNeighbour(Pass, Self, RestSelf, Pass.Neighbour[K], Sum);
    }
}

// The columns of node I's matrix, turned by Q, on the first three lanes of Out[0..2].
[[gnu::always_inline]] inline void ColumnsOf(const FSkinPass& Pass, int32 I, __m128 (&Out)[3])
{
    __m128 Sum[3];
    SumColumns(Pass, I, Sum);
    TurnColumns(Pass, Sum, Out);
}

// ColumnsOf, or false for a node that keeps its rotation.
[[gnu::always_inline]] inline bool SkinColumns(const FSkinPass& Pass, int32 I, __m128 (&Out)[3])
{
    if (!HasSkinFrame(Pass, I))
    {
        return false;
    }
    ColumnsOf(Pass, I, Out);
    return true;
}

__attribute__((target("avx"))) inline __m256 Pair(__m128 Low, __m128 High)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(Low), High, 1);
}

// AddNeighbour with the masked loads.
__attribute__((target("avx"))) inline void AddNeighbourMasked(const FSkinPass& Pass, __m128 Self,
                                                              __m128 RestSelf, int32 J, __m128 (&Sum)[3])
{
    AddOffsets(_mm_sub_ps(LoadThreeMasked(VectorAt(Pass.P, J)), Self),
               _mm_sub_ps(LoadThreeMasked(VectorAt(Pass.Rest, J)), RestSelf), Sum);
}

// SumColumns of two nodes (each with two neighbours or more) at once: node A (a byte offset, as
// VectorAt takes it) on the low half of AVX registers, node B on the high half, through the Both
// neighbours both have; the longer list then goes on alone on its half. Every half makes its own
// node's operations of SumColumns, in their order.
__attribute__((target("avx"))) inline void SumColumnsOfTwo(const FSkinPass& Pass, int32 A, int32 B, int32 FirstA,
                                                           int32 EndA, int32 FirstB, int32 EndB, int32 Both,
                                                           __m128 (&Out)[3], __m128 (&Out2)[3])
{
    const __m128 Self = LoadThreeMasked(VectorAt(Pass.P, A));
    const __m128 Self2 = LoadThreeMasked(VectorAt(Pass.P, B));
    const __m128 RestSelf = LoadThreeMasked(VectorAt(Pass.Rest, A));
    const __m128 RestSelf2 = LoadThreeMasked(VectorAt(Pass.Rest, B));
    const __m256 SelfBoth = Pair(Self, Self2);
    const __m256 RestSelfBoth = Pair(RestSelf, RestSelf2);
    __m256 SumBoth[3] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
#pragma GCC unroll 2
    for (int32 K = 0; K < Both; ++K)
    {
        const int32 J = Pass.Neighbour[FirstA + K];
        const int32 J2 = Pass.Neighbour[FirstB + K];
        const __m256 Cur = _mm256_sub_ps(
            Pair(LoadThreeMasked(VectorAt(Pass.P, J)), LoadThreeMasked(VectorAt(Pass.P, J2))), SelfBoth);
        const __m256 RestOffset = _mm256_sub_ps(
            Pair(LoadThreeMasked(VectorAt(Pass.Rest, J)), LoadThreeMasked(VectorAt(Pass.Rest, J2))), RestSelfBoth);
        const __m256 RestX = _mm256_permute_ps(RestOffset, _MM_SHUFFLE(0, 0, 0, 0));
        const __m256 RestY = _mm256_permute_ps(RestOffset, _MM_SHUFFLE(1, 1, 1, 1));
        const __m256 RestZ = _mm256_permute_ps(RestOffset, _MM_SHUFFLE(2, 2, 2, 2));
        SumBoth[0] = _mm256_add_ps(SumBoth[0], _mm256_mul_ps(Cur, RestX));
        SumBoth[1] = _mm256_add_ps(SumBoth[1], _mm256_mul_ps(Cur, RestY));
        SumBoth[2] = _mm256_add_ps(SumBoth[2], _mm256_mul_ps(Cur, RestZ));
    }
    // Then the longer list alone on its half.
    for (int32 Col = 0; Col < 3; ++Col)
    {
        Out[Col] = _mm256_castps256_ps128(SumBoth[Col]);
        Out2[Col] = _mm256_extractf128_ps(SumBoth[Col], 1);
    }
    for (int32 K = FirstA + Both; K < EndA; ++K)
    {
        AddNeighbourMasked(Pass, Self, RestSelf, Pass.Neighbour[K], Out);
    }
    for (int32 K = FirstB + Both; K < EndB; ++K)
    {
        AddNeighbourMasked(Pass, Self2, RestSelf2, Pass.Neighbour[K], Out2);
    }
}

// SumColumns of the node at byte offset A over the slots First up to End.
[[gnu::always_inline]] inline void SumColumnsIn(const FSkinPass& Pass, int32 A, int32 First, int32 End,
                                                __m128 (&Sum)[3])
{
    const __m128 Self = LoadThree(VectorAt(Pass.P, A));
    const __m128 RestSelf = LoadThree(VectorAt(Pass.Rest, A));
    Sum[0] = Sum[1] = Sum[2] = _mm_setzero_ps();
    for (int32 K = First; K < End; ++K)
    {
        AddNeighbour(Pass, Self, RestSelf, Pass.Neighbour[K], Sum);
    }
}

// The rotations four at a time, each bone on its own lane.
template <typename FForNodes> void SkinInFours(const FSkinPass& Pass, int32 N, FForNodes& ForNodes)
{
    std::array<FVector3f, 3> Batch[4];
    const std::array<FVector3f, 3>* const BatchColumns[4] = {&Batch[0], &Batch[1], &Batch[2], &Batch[3]};
    FQuat4f* BatchRotations[4] = {};
    int32 Batched = 0;
    const auto Flush = [&]()
    {
        VQRotationExtraction::ExtractRotations4(BatchColumns, BatchRotations, Batched,
                                                MaxSkinRotationIterations, SkinRotationTolerance);
        Batched = 0;
    };
    const auto Visit = [&](int32 I)
    {
        __m128 Turned[3];
        if (!SkinColumns(Pass, I, Turned))
        {
            return;
        }
        std::array<FVector3f, 3>& Columns = Batch[Batched];
        for (int32 Col = 0; Col < 3; ++Col)
        {
            alignas(16) float Out[4];
            _mm_store_ps(Out, Turned[Col]);
            Columns[Col] = FVector3f(Out[0], Out[1], Out[2]);
        }
        // Warm-started from the previous frame, a converged bone takes no step at all.
        BatchRotations[Batched++] = &Pass.Rotations[I];
        if (Batched == 4)
        {
            Flush();
        }
    };
    ForNodes(N, Visit);
    if (Batched > 0)
    {
        Flush();
    }
}

// Four-float rows In[0..7] as four eight-lane columns: Out[K] holds entry K of every row.
__attribute__((target("avx"))) inline void TransposeEight(const float* const (&In)[8], __m256 (&Out)[4])
{
    __m256 R[4];
    for (int32 K = 0; K < 4; ++K)
    {
        R[K] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(In[K])), _mm_loadu_ps(In[K + 4]), 1);
    }
    VQRotationExtraction::TransposeInHalves(R, Out);
}

// The rotations of the first Count of eight staged bones on AVX lanes: column Col of lane L's summed
// matrix at Stage[Col][L] (its fourth float unused), its warm start and result at Rotations[L]. The
// columns and the warm starts go to the lanes and the results back by transposes, not one float at a
// time. The columns are turned by Q on the lanes, eight at once, with TurnColumns' operations in its
// order: QLanes[K][Row] holds entry Row of Q's axis K on every lane.
__attribute__((target("avx"), flatten)) void ExtractEight(const float (&Stage)[3][8][4],
                                                          FQuat4f* const (&Rotations)[8], int32 Count,
                                                          const __m256 (&QLanes)[3][3])
{
    using VQRotationExtraction::FLanes8;
    // Lanes past Count repeat the first rotation and take no part.
    const auto Lane = [Count](int32 L) { return L < Count ? L : 0; };
    FLanes8 C[3][3];
    for (int32 Col = 0; Col < 3; ++Col)
    {
        const float* const In[8] = {Stage[Col][Lane(0)], Stage[Col][Lane(1)], Stage[Col][Lane(2)],
                                    Stage[Col][Lane(3)], Stage[Col][Lane(4)], Stage[Col][Lane(5)],
                                    Stage[Col][Lane(6)], Stage[Col][Lane(7)]};
        __m256 Rows[4];
        TransposeEight(In, Rows);
        for (int32 Row = 0; Row < 3; ++Row)
        {
            // (q_x a_x + q_y a_y) + q_z a_z.
            C[Col][Row] = {_mm256_add_ps(
                _mm256_add_ps(_mm256_mul_ps(QLanes[0][Row], Rows[0]), _mm256_mul_ps(QLanes[1][Row], Rows[1])),
                _mm256_mul_ps(QLanes[2][Row], Rows[2]))};
        }
    }
    const float* const InQ[8] = {&Rotations[Lane(0)]->X, &Rotations[Lane(1)]->X, &Rotations[Lane(2)]->X,
                                 &Rotations[Lane(3)]->X, &Rotations[Lane(4)]->X, &Rotations[Lane(5)]->X,
                                 &Rotations[Lane(6)]->X, &Rotations[Lane(7)]->X};
    __m256 QRows[4];
    TransposeEight(InQ, QRows);
    FLanes8 Q[4] = {{QRows[0]}, {QRows[1]}, {QRows[2]}, {QRows[3]}};
    VQRotationExtraction::ExtractRotationsOnLanes(C, Q, Count, MaxSkinRotationIterations,
                                                  SkinRotationTolerance);
    // Back to (X, Y, Z, W) per lane: lanes L and L + 4 share a register.
    __m256 Out[4];
    VQRotationExtraction::TransposeInHalves({Q[0].V, Q[1].V, Q[2].V, Q[3].V}, Out);
    for (int32 L = 0; L < Count; ++L)
    {
        const __m128 Value = L < 4 ? _mm256_castps256_ps128(Out[L]) : _mm256_extractf128_ps(Out[L - 4], 1);
        _mm_storeu_ps(&Rotations[L]->X, Value);
    }
}

// The rotations eight at a time on AVX lanes, each bone on its own lane, in the groups of a plan
// (FVQSoftBody::FVQSkinPlan: NumSkinned nodes, pair P of Pairs holding nodes 2P and 2P + 1). The
// column sums of a group go two nodes at a time, one on each half of the AVX registers.
template <typename FPlanPair>
__attribute__((target("avx"), flatten)) void SkinInEights(const FSkinPass& InPass, const int32* Skinned,
                                                          const FPlanPair* Pairs, int32 NumSkinned)
{
    // A copy of its own, which the stores to the staging arrays cannot be taken to change.
    const FSkinPass Pass = InPass;
    alignas(32) float Stage[3][8][4];
    FQuat4f* Rotations[8] = {};
    alignas(16) float QAxes[3][4];
    __m256 QLanes[3][3];
    for (int32 K = 0; K < 3; ++K)
    {
        _mm_store_ps(QAxes[K], Pass.QAxis[K]);
        for (int32 Row = 0; Row < 3; ++Row)
        {
            QLanes[K][Row] = _mm256_set1_ps(QAxes[K][Row]);
        }
    }
    const FPlanPair* P = Pairs;
    const int32* Node = Skinned;
    for (int32 G = 0; G < NumSkinned; G += 8)
    {
        const int32 Count = FMath::Min(8, NumSkinned - G);
        for (int32 L = 0; L < Count; L += 2, ++P)
        {
            __m128 Sum[3];
            if (L + 1 < Count)
            {
                __m128 Sum2[3];
                SumColumnsOfTwo(Pass, P->A, P->B, P->FirstA, P->EndA, P->FirstB, P->EndB, P->Both, Sum, Sum2);
                for (int32 Col = 0; Col < 3; ++Col)
                {
                    _mm_store_ps(Stage[Col][L + 1], Sum2[Col]);
                }
            }
            else
            {
                SumColumnsIn(Pass, P->A, P->FirstA, P->EndA, Sum);
            }
            for (int32 Col = 0; Col < 3; ++Col)
            {
                _mm_store_ps(Stage[Col][L], Sum[Col]);
            }
        }
        for (int32 L = 0; L < Count; ++L)
        {
            Rotations[L] = &Pass.Rotations[*Node++];
        }
        ExtractEight(Stage, Rotations, Count, QLanes);
    }
}
} // namespace

const FVQSoftBody::FVQSkinPlan& FVQSoftBody::PlanSkinning(bool bAllNodes, std::span<const int32> Nodes, int32 N)
{
    FVQSkinPlan& Plan = SkinPlan;
    // To the bit, as ints: a list edited in place counts as well as one of another length.
    const auto Same = [](const std::vector<int32>& Copy, std::span<const int32> Now)
    {
        return Copy.size() == Now.size() &&
               (Now.empty() || std::memcmp(Copy.data(), Now.data(), Now.size_bytes()) == 0);
    };
    if (Plan.bMade && Plan.bAllNodes == bAllNodes && Plan.NumNodes == N && (bAllNodes || Same(Plan.Listed, Nodes)) &&
        Same(Plan.Starts, SkinListStart))
    {
        return Plan;
    }
    Plan.bMade = true;
    Plan.bAllNodes = bAllNodes;
    Plan.NumNodes = N;
    if (bAllNodes)
    {
        Plan.Listed.clear();
    }
    else
    {
        Plan.Listed.assign(Nodes.begin(), Nodes.end());
    }
    Plan.Starts = SkinListStart;
    Plan.Skinned.clear();
    Plan.Pairs.clear();
    // A node with fewer than two neighbours keeps its rotation.
    const auto Visit = [this, &Plan](int32 I)
    {
        if (SkinListStart[size_t(I) + 1] - SkinListStart[size_t(I)] >= 2)
        {
            Plan.Skinned.push_back(I);
        }
    };
    if (bAllNodes)
    {
        for (int32 I = 0; I < N; ++I)
        {
            Visit(I);
        }
    }
    else
    {
        for (const int32 I : Nodes)
        {
            if (I >= 0 && I < N)
            {
                Visit(I);
            }
        }
    }
    const int32 NumSkinned = static_cast<int32>(Plan.Skinned.size());
    for (int32 G = 0; G < NumSkinned; G += 8)
    {
        const int32 Count = FMath::Min(8, NumSkinned - G);
        for (int32 L = 0; L < Count; L += 2)
        {
            const int32 I = Plan.Skinned[size_t(G + L)];
            FVQSkinPlan::FPair Pair;
            Pair.A = VQVectorLoads::VectorOffset(I);
            Pair.FirstA = SkinListStart[size_t(I)];
            Pair.EndA = SkinListStart[size_t(I) + 1];
            if (L + 1 < Count)
            {
                const int32 I2 = Plan.Skinned[size_t(G + L + 1)];
                Pair.B = VQVectorLoads::VectorOffset(I2);
                Pair.FirstB = SkinListStart[size_t(I2)];
                Pair.EndB = SkinListStart[size_t(I2) + 1];
                Pair.Both = FMath::Min(Pair.EndA - Pair.FirstA, Pair.EndB - Pair.FirstB);
            }
            Plan.Pairs.push_back(Pair);
        }
    }
    return Plan;
}

template <typename FForNodes>
void FVQSoftBody::ComputeSkinningFramesOf(const FQuat4f& Q, bool bAllNodes, std::span<const int32> Nodes,
                                          FForNodes&& ForNodes)
{
    // Q as a matrix once, instead of a quaternion rotation per column of every node.
    const FVector3f QAxes[3] = {Q.GetAxisX(), Q.GetAxisY(), Q.GetAxisZ()};
    const FSkinPass Pass{{LoadThree(QAxes[0]), LoadThree(QAxes[1]), LoadThree(QAxes[2])},
                         SkinListStart.data(),
                         SkinListNodes.data(),
                         RestPositions.data(),
                         Positions.data(),
                         NodeRotations.data()};
    const int32 N = FMath::Min(NumNodes(), static_cast<int32>(SkinListStart.size()) - 1);
    // Each bone takes its own lane, and a lane's steps never depend on the others': which bones
    // share a group, and how wide the groups are, changes no bit of any. Eight lanes wherever the
    // wide beam pass runs (it needs more of the processor than AVX).
    if (IsVectorBeamPassEnabled())
    {
        const FVQSkinPlan& Plan = PlanSkinning(bAllNodes, Nodes, N);
        SkinInEights(Pass, Plan.Skinned.data(), Plan.Pairs.data(), static_cast<int32>(Plan.Skinned.size()));
    }
    else
    {
        SkinInFours(Pass, N, ForNodes);
    }
}

void FVQSoftBody::ComputeSkinningFrames(const FQuat4f& Q)
{
    ComputeSkinningFramesOf(Q, true, {},
                            [](int32 N, const auto& Visit)
                            {
                                for (int32 I = 0; I < N; ++I)
                                {
                                    Visit(I);
                                }
                            });
}

void FVQSoftBody::ComputeSkinningFrames(const FQuat4f& Q, std::span<const int32> Nodes)
{
    ComputeSkinningFramesOf(Q, false, Nodes,
                            [Nodes](int32 N, const auto& Visit)
                            {
                                for (const int32 I : Nodes)
                                {
                                    if (I >= 0 && I < N)
                                    {
                                        Visit(I);
                                    }
                                }
                            });
}

FVQPenetration FVQSoftBody::MeasurePenetration(const FVQWorldCollision& World, int32 SamplesPerBeam) const
{
    FVQPenetration Result;
    if (!IsBuilt())
    {
        return Result;
    }
    const FVector3f OriginF(Origin);
    FBox3f Box;
    for (const FVector3f& P : Positions)
    {
        Box += OriginF + P;
    }
    FVQPrimitiveRefArray Near;
    World.QueryBox(Box.ExpandBy(0.01f), Near);
    // Depth of a point inside the level (a sphere of radius 0).
    const auto DepthAt = [&](const FVector3f& Point)
    {
        float Deepest = 0.f;
        for (const FVQPrimitiveRef& Ref : Near)
        {
            FVQContact Contact;
            if (World.QueryNodeContact(Ref, Point, 0.f, Contact))
            {
                Deepest = FMath::Max(Deepest, Contact.Depth);
            }
        }
        return Deepest;
    };
    // Every node and beam of the structure counts, also those that do not collide themselves; only
    // the wheels' knuckles, which live inside the tyres, are left out.
    std::vector<uint8> bKnuckle(Positions.size(), 0);
    for (const FVQWheelDef& Wheel : Def->wheels)
    {
        for (const int32 Node : {Wheel.H, Wheel.LBJ, Wheel.UBJ, Wheel.TR})
        {
            if (Node >= 0 && Node < NumNodes())
            {
                bKnuckle[static_cast<size_t>(Node)] = 1;
            }
        }
    }
    for (int32 Node = 0; Node < NumNodes(); ++Node)
    {
        if (bKnuckle[static_cast<size_t>(Node)])
        {
            continue;
        }
        const float Depth = DepthAt(OriginF + Positions[Node]);
        if (Depth > Result.NodeDepth)
        {
            Result.NodeDepth = Depth;
            Result.Node = Node;
        }
    }
    const int32 Samples = FMath::Max(SamplesPerBeam, 1);
    for (int32 Beam = 0; Beam < NumBeams(); ++Beam)
    {
        if (bBeamBroken[Beam] || bKnuckle[static_cast<size_t>(BeamNodeA[Beam])] ||
            bKnuckle[static_cast<size_t>(BeamNodeB[Beam])])
        {
            continue;
        }
        const FVector3f A = OriginF + Positions[BeamNodeA[Beam]];
        const FVector3f B = OriginF + Positions[BeamNodeB[Beam]];
        for (int32 I = 1; I <= Samples; ++I)
        {
            const float Depth =
                DepthAt(A + (B - A) * (static_cast<float>(I) / static_cast<float>(Samples + 1)));
            if (Depth > Result.BeamDepth)
            {
                Result.BeamDepth = Depth;
                Result.Beam = Beam;
            }
        }
    }
    return Result;
}

float FVQSoftBody::MeasureThroughSkin(const FVQSoftBody& Other, const FVector3f& Outward) const
{
    if (!IsBuilt() || !Other.IsBuilt())
    {
        return 0.f;
    }
    constexpr float Footprint = 0.2f;
    const FTransform Frame = GetBodyTransform();
    const auto Local = [&Frame](const FVQSoftBody& Body, int32 Node)
    {
        return FVector3f(
                   Frame.InverseTransformPosition((Body.Origin + FVector(Body.Positions[Node])) * 100.0)) /
               100.f;
    };
    std::vector<FVector3f> Skin;
    for (int32 I = 0; I < NumNodes(); ++I)
    {
        if (NodePart[I] == BodyPart)
        {
            Skin.push_back(Local(*this, I));
        }
    }
    float Deepest = 0.f;
    for (int32 I = 0; I < Other.NumNodes(); ++I)
    {
        const FVector3f P = Local(Other, I);
        float Outermost = -std::numeric_limits<float>::max();
        for (const FVector3f& Q : Skin)
        {
            const FVector3f Across = (Q - P) - Outward * ((Q - P) | Outward);
            if (Across.SizeSquared() < Footprint * Footprint)
            {
                Outermost = FMath::Max(Outermost, Q | Outward);
            }
        }
        if (Outermost > -std::numeric_limits<float>::max())
        {
            Deepest = FMath::Max(Deepest, Outermost - (P | Outward));
        }
    }
    return Deepest;
}
