// The wide beam pass: within one colour of the constraint colouring no two records share a node, so
// eight records are projected at once with AVX2 and FMA. Nodes are read from and written to compact
// records (x, y, z and the inverse mass; the previous position with the impact-mark flag), copied in
// before the pass and out after it. A batch in which any record yields or breaks, the tail of each
// colour and the overflow colour (which may share nodes) take the scalar projection on the same
// records, so the two paths agree to float rounding. The path is chosen once per process: machines
// without AVX2 and FMA, or VQ_BEAM_PASS=scalar in the environment, take the scalar pass.

#include "Physics/VQSoftBody.h"

#include "Math/MathUtility.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>

namespace
{
constexpr float MinBeamLengthSquared = 1.e-12f;
constexpr int32 Width = 8;

bool DetectVectorBeamPass()
{
    const char* Choice = std::getenv("VQ_BEAM_PASS");
    if (Choice && std::strcmp(Choice, "scalar") == 0)
    {
        return false;
    }
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool& VectorBeamPassSetting()
{
    static bool bVector = DetectVectorBeamPass();
    return bVector;
}

// Loads the x, y, z, w of eight four-float records into four vectors.
__attribute__((target("avx2,fma"))) inline void
LoadTransposed(const FVQNodeRecord* Records, const int32* Index, __m256& X, __m256& Y, __m256& Z, __m256& W)
{
    const __m256 R04 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(&Records[Index[0]].X)),
                                            _mm_load_ps(&Records[Index[4]].X), 1);
    const __m256 R15 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(&Records[Index[1]].X)),
                                            _mm_load_ps(&Records[Index[5]].X), 1);
    const __m256 R26 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(&Records[Index[2]].X)),
                                            _mm_load_ps(&Records[Index[6]].X), 1);
    const __m256 R37 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(&Records[Index[3]].X)),
                                            _mm_load_ps(&Records[Index[7]].X), 1);
    const __m256 T0 = _mm256_unpacklo_ps(R04, R15); // x0 x1 y0 y1 | x4 x5 y4 y5
    const __m256 T1 = _mm256_unpacklo_ps(R26, R37); // x2 x3 y2 y3 | x6 x7 y6 y7
    const __m256 T2 = _mm256_unpackhi_ps(R04, R15); // z0 z1 w0 w1 | ...
    const __m256 T3 = _mm256_unpackhi_ps(R26, R37);
    X = _mm256_shuffle_ps(T0, T1, _MM_SHUFFLE(1, 0, 1, 0));
    Y = _mm256_shuffle_ps(T0, T1, _MM_SHUFFLE(3, 2, 3, 2));
    Z = _mm256_shuffle_ps(T2, T3, _MM_SHUFFLE(1, 0, 1, 0));
    W = _mm256_shuffle_ps(T2, T3, _MM_SHUFFLE(3, 2, 3, 2));
}

// Stores x, y, z, w vectors back into eight four-float records.
__attribute__((target("avx2,fma"))) inline void StoreTransposed(FVQNodeRecord* Records, const int32* Index,
                                                                __m256 X, __m256 Y, __m256 Z, __m256 W)
{
    const __m256 T0 = _mm256_unpacklo_ps(X, Y); // x0 y0 x1 y1 | x4 y4 x5 y5
    const __m256 T1 = _mm256_unpackhi_ps(X, Y); // x2 y2 x3 y3 | ...
    const __m256 T2 = _mm256_unpacklo_ps(Z, W);
    const __m256 T3 = _mm256_unpackhi_ps(Z, W);
    const __m256 R04 = _mm256_shuffle_ps(T0, T2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 R15 = _mm256_shuffle_ps(T0, T2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 R26 = _mm256_shuffle_ps(T1, T3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 R37 = _mm256_shuffle_ps(T1, T3, _MM_SHUFFLE(3, 2, 3, 2));
    _mm_store_ps(&Records[Index[0]].X, _mm256_castps256_ps128(R04));
    _mm_store_ps(&Records[Index[4]].X, _mm256_extractf128_ps(R04, 1));
    _mm_store_ps(&Records[Index[1]].X, _mm256_castps256_ps128(R15));
    _mm_store_ps(&Records[Index[5]].X, _mm256_extractf128_ps(R15, 1));
    _mm_store_ps(&Records[Index[2]].X, _mm256_castps256_ps128(R26));
    _mm_store_ps(&Records[Index[6]].X, _mm256_extractf128_ps(R26, 1));
    _mm_store_ps(&Records[Index[3]].X, _mm256_castps256_ps128(R37));
    _mm_store_ps(&Records[Index[7]].X, _mm256_extractf128_ps(R37, 1));
}
} // namespace

bool FVQSoftBody::IsVectorBeamPassEnabled()
{
    return VectorBeamPassSetting();
}

void FVQSoftBody::SetVectorBeamPassEnabled(bool bEnabled)
{
    VectorBeamPassSetting() = bEnabled && DetectVectorBeamPass();
}

bool FVQSoftBody::SolveRecordOnNodes(FVQDistanceConstraint& Record, float H2)
{
    FVQNodeRecord& NA = BeamNodes[static_cast<size_t>(Record.A)];
    FVQNodeRecord& NB = BeamNodes[static_cast<size_t>(Record.B)];
    const FVQNodeRecord& PA = BeamPrevNodes[static_cast<size_t>(Record.A)];
    const FVQNodeRecord& PB = BeamPrevNodes[static_cast<size_t>(Record.B)];
    const FVector3f D(NB.X - NA.X, NB.Y - NA.Y, NB.Z - NA.Z);
    const float L2 = FMath::Max(D.SizeSquared(), MinBeamLengthSquared);
    const float L = std::sqrt(L2);
    const FVector3f N = D / L;
    const FVector3f Moved((NA.X - PA.X) - (NB.X - PB.X), (NA.Y - PA.Y) - (NB.Y - PB.Y),
                          (NA.Z - PA.Z) - (NB.Z - PB.Z));
    const float Delta = Moved | N;
    float Lambda = (Delta * Record.Gamma + (Record.Rest - L)) * Record.Factor;
    const float S = (PA.W != 0.f || PB.W != 0.f) ? 1.f : ToughnessScale;
    const float WA = NA.W;
    const float WB = NB.W;
    if (Lambda < S * Record.Lower || Lambda > S * Record.Upper)
    {
        ++YieldCount;
        if (DeformConstraint(Record, Lambda, L, WA + WB, H2, S))
        {
            return false;
        }
    }
    const FVector3f MoveA = N * (Lambda * WA);
    const FVector3f MoveB = N * (Lambda * WB);
    NA.X -= MoveA.X;
    NA.Y -= MoveA.Y;
    NA.Z -= MoveA.Z;
    NB.X += MoveB.X;
    NB.Y += MoveB.Y;
    NB.Z += MoveB.Z;
    return true;
}

__attribute__((target("avx2,fma"))) bool FVQSoftBody::SolveBlockWide(const int32* Order, int32 Begin,
                                                                     int32 End, float H2)
{
    bool bBroke = false;
    FVQNodeRecord* const Nodes = BeamNodes.data();
    const FVQNodeRecord* const Prev = BeamPrevNodes.data();
    FVQDistanceConstraint* const Records = Constraints.data();
    const __m256 Epsilon = _mm256_set1_ps(MinBeamLengthSquared);
    const __m256 Half = _mm256_set1_ps(0.5f);
    const __m256 Three = _mm256_set1_ps(3.f);
    const __m256 One = _mm256_set1_ps(1.f);
    const __m256 Zero = _mm256_setzero_ps();
    const __m256 Toughness = _mm256_set1_ps(ToughnessScale);
    int32 I = Begin;
    for (; I + Width <= End; I += Width)
    {
        alignas(32) int32 A[Width];
        alignas(32) int32 B[Width];
        alignas(32) float Gamma[Width];
        alignas(32) float Factor[Width];
        alignas(32) float Rest[Width];
        alignas(32) float Lower[Width];
        alignas(32) float Upper[Width];
        for (int32 K = 0; K < Width; ++K)
        {
            const FVQDistanceConstraint& Record = Records[Order ? Order[I + K] : I + K];
            A[K] = Record.A;
            B[K] = Record.B;
            Gamma[K] = Record.Gamma;
            Factor[K] = Record.Factor;
            Rest[K] = Record.Rest;
            Lower[K] = Record.Lower;
            Upper[K] = Record.Upper;
        }
        __m256 AX, AY, AZ, AW, BX, BY, BZ, BW, PAX, PAY, PAZ, PAM, PBX, PBY, PBZ, PBM;
        LoadTransposed(Nodes, A, AX, AY, AZ, AW);
        LoadTransposed(Nodes, B, BX, BY, BZ, BW);
        LoadTransposed(Prev, A, PAX, PAY, PAZ, PAM);
        LoadTransposed(Prev, B, PBX, PBY, PBZ, PBM);

        const __m256 DX = _mm256_sub_ps(BX, AX);
        const __m256 DY = _mm256_sub_ps(BY, AY);
        const __m256 DZ = _mm256_sub_ps(BZ, AZ);
        const __m256 L2 =
            _mm256_max_ps(_mm256_fmadd_ps(DZ, DZ, _mm256_fmadd_ps(DY, DY, _mm256_mul_ps(DX, DX))), Epsilon);
        // 1 / sqrt with one Newton step: r (3 - L2 r^2) / 2.
        const __m256 Estimate = _mm256_rsqrt_ps(L2);
        const __m256 InvL = _mm256_mul_ps(_mm256_mul_ps(Half, Estimate),
                                          _mm256_fnmadd_ps(_mm256_mul_ps(L2, Estimate), Estimate, Three));
        const __m256 L = _mm256_mul_ps(L2, InvL);
        const __m256 NX = _mm256_mul_ps(DX, InvL);
        const __m256 NY = _mm256_mul_ps(DY, InvL);
        const __m256 NZ = _mm256_mul_ps(DZ, InvL);
        const __m256 MX = _mm256_sub_ps(_mm256_sub_ps(AX, PAX), _mm256_sub_ps(BX, PBX));
        const __m256 MY = _mm256_sub_ps(_mm256_sub_ps(AY, PAY), _mm256_sub_ps(BY, PBY));
        const __m256 MZ = _mm256_sub_ps(_mm256_sub_ps(AZ, PAZ), _mm256_sub_ps(BZ, PBZ));
        const __m256 Delta = _mm256_fmadd_ps(MZ, NZ, _mm256_fmadd_ps(MY, NY, _mm256_mul_ps(MX, NX)));
        const __m256 Lambda = _mm256_mul_ps(
            _mm256_fmadd_ps(Delta, _mm256_load_ps(Gamma), _mm256_sub_ps(_mm256_load_ps(Rest), L)),
            _mm256_load_ps(Factor));
        const __m256 Marked =
            _mm256_or_ps(_mm256_cmp_ps(PAM, Zero, _CMP_NEQ_OQ), _mm256_cmp_ps(PBM, Zero, _CMP_NEQ_OQ));
        const __m256 S = _mm256_blendv_ps(Toughness, One, Marked);
        const __m256 Outside =
            _mm256_or_ps(_mm256_cmp_ps(Lambda, _mm256_mul_ps(S, _mm256_load_ps(Lower)), _CMP_LT_OQ),
                         _mm256_cmp_ps(Lambda, _mm256_mul_ps(S, _mm256_load_ps(Upper)), _CMP_GT_OQ));
        if (_mm256_movemask_ps(Outside) != 0) [[unlikely]]
        {
            // A record yields or breaks: the batch goes the scalar way, in order.
            for (int32 K = 0; K < Width; ++K)
            {
                bBroke |= !SolveRecordOnNodes(Records[Order ? Order[I + K] : I + K], H2);
            }
            continue;
        }
        const __m256 LA = _mm256_mul_ps(Lambda, AW);
        const __m256 LB = _mm256_mul_ps(Lambda, BW);
        StoreTransposed(Nodes, A, _mm256_fnmadd_ps(NX, LA, AX), _mm256_fnmadd_ps(NY, LA, AY),
                        _mm256_fnmadd_ps(NZ, LA, AZ), AW);
        StoreTransposed(Nodes, B, _mm256_fmadd_ps(NX, LB, BX), _mm256_fmadd_ps(NY, LB, BY),
                        _mm256_fmadd_ps(NZ, LB, BZ), BW);
    }
    for (; I < End; ++I)
    {
        bBroke |= !SolveRecordOnNodes(Records[Order ? Order[I] : I], H2);
    }
    return bBroke;
}

bool FVQSoftBody::SolveDistanceConstraintsWide(float H)
{
    // The colour ends and the mirrored order hold only until a record is removed; until the next
    // rebuild the scalar pass runs.
    if (!bMirrorOrderValid || MirrorOrder.size() != Constraints.size() || !IsVectorBeamPassEnabled())
    {
        return false;
    }
    const float H2 = H * H;
    const int32 N = NumNodes();
    for (int32 I = 0; I < N; ++I)
    {
        const FVector3f& P = Positions[I];
        const FVector3f& Q = PrevPositions[I];
        BeamNodes[I] = {P.X, P.Y, P.Z, InvMasses[I]};
        BeamPrevNodes[I] = {Q.X, Q.Y, Q.Z, bNodeMarked[I] ? 1.f : 0.f};
    }
    const int32* const Order = bMirrorFrame ? MirrorOrder.data() : nullptr;
    bool bBroke = false;
    int32 Start = 0;
    for (int32 C = 0; C < NumConstraintColours; ++C)
    {
        const int32 End = ConstraintColourEnds[C];
        if (C == OverflowColour || (Order && !bMirrorColourDisjoint[C]))
        {
            // Records that may share nodes: one after the other.
            for (int32 I = Start; I < End; ++I)
            {
                bBroke |= !SolveRecordOnNodes(Constraints[static_cast<size_t>(Order ? Order[I] : I)], H2);
            }
        }
        else if (End > Start)
        {
            bBroke |= SolveBlockWide(Order, Start, End, H2);
        }
        Start = End;
    }
    for (int32 I = 0; I < N; ++I)
    {
        const FVQNodeRecord& R = BeamNodes[I];
        Positions[I] = FVector3f(R.X, R.Y, R.Z);
    }
    if (bBroke)
    {
        std::erase_if(Constraints,
                      [this](const FVQDistanceConstraint& Record) { return bBeamBroken[Record.Beam] != 0; });
        bMirrorOrderValid = false;
    }
    return true;
}
