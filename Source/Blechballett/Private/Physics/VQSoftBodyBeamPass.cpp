// The wide beam pass: within one colour of the constraint colouring no two records share a node, so
// eight records are projected at once with AVX2 and FMA. The records are laid out per order (plain
// and mirrored) in batches of eight, field by field, as the vector code reads them; nodes are read
// from and written to compact records (x, y, z and the inverse mass; the previous position with the
// impact-mark flag, -1 or 0), copied in before the pass and out after it. Every record is on the vector path:
// a colour's last batch is filled up with lanes that move nothing, and where a colour's records share
// nodes (the overflow colour, or a mirrored colour of a car that is not its own mirror image) they
// are split into waves that keep the order of every two records that share a node. A batch in which
// any record yields or breaks takes the scalar projection on the same records, so the two paths
// agree to float rounding. The path is chosen once per process: machines without AVX2 and FMA, or
// VQ_BEAM_PASS=scalar in the environment, take the scalar pass.

#include "Physics/VQSoftBody.h"

#include "Math/MathUtility.h"

#include <algorithm>
#include <cmath>
#include <limits>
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
    const FVector3f U = ProjectionDirection(N, FVector3f(PB.X - PA.X, PB.Y - PA.Y, PB.Z - PA.Z));
    const FVector3f MoveA = U * (Lambda * WA);
    const FVector3f MoveB = U * (Lambda * WB);
    NA.X -= MoveA.X;
    NA.Y -= MoveA.Y;
    NA.Z -= MoveA.Z;
    NB.X += MoveB.X;
    NB.Y += MoveB.Y;
    NB.Z += MoveB.Z;
    return true;
}

void FVQSoftBody::BuildBeamBatches()
{
    bBeamBatchesValid = false;
    const int32 Count = static_cast<int32>(Constraints.size());
    const int32 Spare = NumNodes();
    RecordWaves.resize(static_cast<size_t>(Count));
    for (int32 Which = 0; Which < 2; ++Which)
    {
        const int32* const Order = Which == 1 ? MirrorOrder.data() : nullptr;
        const auto RecordAt = [Order](int32 I) { return Order ? Order[I] : I; };
        // First the waves of each colour and the number of batches they fill.
        size_t Needed = 0;
        int32 Start = 0;
        for (int32 C = 0; C < NumConstraintColours; ++C)
        {
            const int32 End = ConstraintColourEnds[C];
            int32 MaxWave = 0;
            for (int32 I = Start; I < End; ++I)
            {
                const FVQDistanceConstraint& Record = Constraints[static_cast<size_t>(RecordAt(I))];
                const auto After = [&](int32 Node)
                { return NodeStamps[Node] == C ? NodeWaves[Node] + 1 : 0; };
                const int32 Wave = std::max(After(Record.A), After(Record.B));
                NodeStamps[Record.A] = NodeStamps[Record.B] = C;
                NodeWaves[Record.A] = NodeWaves[Record.B] = Wave;
                RecordWaves[static_cast<size_t>(I)] = Wave;
                MaxWave = std::max(MaxWave, Wave);
            }
            // Waves past the first are rare and small: counted one by one.
            for (int32 Wave = 0; Wave <= MaxWave && End > Start; ++Wave)
            {
                const int32 InWave = static_cast<int32>(
                    std::count(RecordWaves.begin() + Start, RecordWaves.begin() + End, Wave));
                Needed += static_cast<size_t>((InWave + Width - 1) / Width);
            }
            Start = End;
        }
        std::vector<FVQBeamBatch>& Batches = BeamBatches[static_cast<size_t>(Which)];
        if (Batches.capacity() == 0)
        {
            // Sized at the build for this and every later rebuild (fewer records, as many colours).
            Batches.reserve(Needed + NumConstraintColours);
        }
        if (Needed > Batches.capacity())
        {
            // The stepping allocates nothing: until the next build the scalar pass runs.
            std::fill(NodeStamps.begin(), NodeStamps.end(), -1);
            return;
        }
        Batches.clear();
        BeamBatchSlots[static_cast<size_t>(Which)].resize(static_cast<size_t>(Count));
        Start = 0;
        for (int32 C = 0; C < NumConstraintColours; ++C)
        {
            const int32 End = ConstraintColourEnds[C];
            for (int32 Wave = 0; End > Start; ++Wave)
            {
                int32 Lane = Width;
                bool bAny = false;
                for (int32 I = Start; I < End; ++I)
                {
                    if (RecordWaves[static_cast<size_t>(I)] != Wave)
                    {
                        continue;
                    }
                    bAny = true;
                    if (Lane == Width)
                    {
                        FVQBeamBatch& Empty = Batches.emplace_back();
                        for (int32 K = 0; K < Width; ++K)
                        {
                            Empty.A[K] = Empty.B[K] = Spare;
                            Empty.Gamma[K] = Empty.Rest[K] = Empty.Factor[K] = 0.f;
                            Empty.Lower[K] = -std::numeric_limits<float>::infinity();
                            Empty.Upper[K] = std::numeric_limits<float>::infinity();
                            Empty.Record[K] = -1;
                        }
                        Lane = 0;
                    }
                    const int32 R = RecordAt(I);
                    FVQBeamBatch& Batch = Batches.back();
                    Batch.Record[Lane] = R;
                    BeamBatchSlots[static_cast<size_t>(Which)][static_cast<size_t>(R)] =
                        static_cast<int32>(Batches.size() - 1) * Width + Lane;
                    ++Lane;
                }
                if (!bAny)
                {
                    break;
                }
            }
            Start = End;
        }
        for (FVQBeamBatch& Batch : Batches)
        {
            for (int32 K = 0; K < Width; ++K)
            {
                if (Batch.Record[K] >= 0)
                {
                    const FVQDistanceConstraint& Record = Constraints[static_cast<size_t>(Batch.Record[K])];
                    Batch.A[K] = Record.A;
                    Batch.B[K] = Record.B;
                    Batch.Gamma[K] = Record.Gamma;
                    Batch.Rest[K] = Record.Rest;
                    Batch.Factor[K] = Record.Factor;
                    Batch.Lower[K] = Record.Lower;
                    Batch.Upper[K] = Record.Upper;
                }
            }
        }
    }
    std::fill(NodeStamps.begin(), NodeStamps.end(), -1);
    bBeamBatchesValid = true;
}

void FVQSoftBody::RefreshBatchLanes(const FVQBeamBatch& Batch)
{
    for (int32 K = 0; K < Width; ++K)
    {
        const int32 R = Batch.Record[K];
        if (R < 0)
        {
            continue;
        }
        const FVQDistanceConstraint& Record = Constraints[static_cast<size_t>(R)];
        for (int32 Which = 0; Which < 2; ++Which)
        {
            const int32 Slot = BeamBatchSlots[static_cast<size_t>(Which)][static_cast<size_t>(R)];
            FVQBeamBatch& Copy = BeamBatches[static_cast<size_t>(Which)][static_cast<size_t>(Slot / Width)];
            const int32 Lane = Slot % Width;
            Copy.Gamma[Lane] = Record.Gamma;
            Copy.Rest[Lane] = Record.Rest;
            Copy.Factor[Lane] = Record.Factor;
            Copy.Lower[Lane] = Record.Lower;
            Copy.Upper[Lane] = Record.Upper;
        }
    }
}

__attribute__((target("avx2,fma"))) bool FVQSoftBody::SolveBatchesWide(const FVQBeamBatch* Batches,
                                                                       size_t Count, float H2)
{
    bool bBroke = false;
    FVQNodeRecord* const Nodes = BeamNodes.data();
    const FVQNodeRecord* const Prev = BeamPrevNodes.data();
    const __m256 Epsilon = _mm256_set1_ps(MinBeamLengthSquared);
    const __m256 Half = _mm256_set1_ps(0.5f);
    const __m256 Three = _mm256_set1_ps(3.f);
    const __m256 One = _mm256_set1_ps(1.f);
    const __m256 Toughness = _mm256_set1_ps(ToughnessScale);
    const __m256 MinFacing = _mm256_set1_ps(MinProjectionFacingSquared);
    for (size_t Index = 0; Index < Count; ++Index)
    {
        const FVQBeamBatch& Batch = Batches[Index];
        // Each end's motion since the previous sub-step right after its loads, so that few of the
        // previous positions are alive at once.
        __m256 AX, AY, AZ, AW, BX, BY, BZ, BW, MX, MY, MZ, Marked;
        {
            __m256 PX, PY, PZ, PAM;
            LoadTransposed(Nodes, Batch.A, AX, AY, AZ, AW);
            LoadTransposed(Prev, Batch.A, PX, PY, PZ, PAM);
            MX = _mm256_sub_ps(AX, PX);
            MY = _mm256_sub_ps(AY, PY);
            MZ = _mm256_sub_ps(AZ, PZ);
            __m256 PBM;
            LoadTransposed(Nodes, Batch.B, BX, BY, BZ, BW);
            LoadTransposed(Prev, Batch.B, PX, PY, PZ, PBM);
            MX = _mm256_sub_ps(MX, _mm256_sub_ps(BX, PX));
            MY = _mm256_sub_ps(MY, _mm256_sub_ps(BY, PY));
            MZ = _mm256_sub_ps(MZ, _mm256_sub_ps(BZ, PZ));
            // The mark is -1 or 0: its sign bit alone picks the limit scale.
            Marked = _mm256_or_ps(PAM, PBM);
        }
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
        const __m256 Delta = _mm256_fmadd_ps(MZ, NZ, _mm256_fmadd_ps(MY, NY, _mm256_mul_ps(MX, NX)));
        const __m256 Lambda = _mm256_mul_ps(
            _mm256_fmadd_ps(Delta, _mm256_load_ps(Batch.Gamma), _mm256_sub_ps(_mm256_load_ps(Batch.Rest), L)),
            _mm256_load_ps(Batch.Factor));
        const __m256 S = _mm256_blendv_ps(Toughness, One, Marked);
        const __m256 Outside =
            _mm256_or_ps(_mm256_cmp_ps(Lambda, _mm256_mul_ps(S, _mm256_load_ps(Batch.Lower)), _CMP_LT_OQ),
                         _mm256_cmp_ps(Lambda, _mm256_mul_ps(S, _mm256_load_ps(Batch.Upper)), _CMP_GT_OQ));
        if (_mm256_movemask_ps(Outside) != 0) [[unlikely]]
        {
            // A record yields or breaks: the batch goes the scalar way, lane by lane, and takes the
            // records' new limits back.
            for (int32 K = 0; K < Width; ++K)
            {
                if (Batch.Record[K] >= 0)
                {
                    bBroke |= !SolveRecordOnNodes(Constraints[static_cast<size_t>(Batch.Record[K])], H2);
                }
            }
            RefreshBatchLanes(Batch);
            continue;
        }
        // The ends move along the beam's direction at the start of the sub-step (ProjectionDirection):
        // that direction is the predicted one plus the relative motion, PB - PA = D + M.
        const __m256 PDX = _mm256_add_ps(DX, MX);
        const __m256 PDY = _mm256_add_ps(DY, MY);
        const __m256 PDZ = _mm256_add_ps(DZ, MZ);
        const __m256 Along = _mm256_fmadd_ps(PDZ, NZ, _mm256_fmadd_ps(PDY, NY, _mm256_mul_ps(PDX, NX)));
        const __m256 PL2 = _mm256_fmadd_ps(PDZ, PDZ, _mm256_fmadd_ps(PDY, PDY, _mm256_mul_ps(PDX, PDX)));
        const __m256 Facing = _mm256_and_ps(
            _mm256_cmp_ps(Along, _mm256_setzero_ps(), _CMP_GT_OQ),
            _mm256_cmp_ps(_mm256_mul_ps(Along, Along), _mm256_mul_ps(MinFacing, PL2), _CMP_GT_OQ));
        const __m256 Scale = _mm256_div_ps(One, _mm256_blendv_ps(One, Along, Facing));
        const __m256 UX = _mm256_blendv_ps(NX, _mm256_mul_ps(PDX, Scale), Facing);
        const __m256 UY = _mm256_blendv_ps(NY, _mm256_mul_ps(PDY, Scale), Facing);
        const __m256 UZ = _mm256_blendv_ps(NZ, _mm256_mul_ps(PDZ, Scale), Facing);
        // The node indices are read again rather than held in sixteen registers across the batch.
        asm volatile("" ::: "memory");
        const __m256 LA = _mm256_mul_ps(Lambda, AW);
        const __m256 LB = _mm256_mul_ps(Lambda, BW);
        StoreTransposed(Nodes, Batch.A, _mm256_fnmadd_ps(UX, LA, AX), _mm256_fnmadd_ps(UY, LA, AY),
                        _mm256_fnmadd_ps(UZ, LA, AZ), AW);
        StoreTransposed(Nodes, Batch.B, _mm256_fmadd_ps(UX, LB, BX), _mm256_fmadd_ps(UY, LB, BY),
                        _mm256_fmadd_ps(UZ, LB, BZ), BW);
    }
    return bBroke;
}

bool FVQSoftBody::CanSolveWide() const
{
    // The batches and the mirrored order hold only until a record is removed; until the next
    // rebuild the scalar pass runs.
    return bMirrorOrderValid && bBeamBatchesValid && MirrorOrder.size() == Constraints.size() &&
           IsVectorBeamPassEnabled();
}

bool FVQSoftBody::SolveDistanceConstraintsWide(float H)
{
    const bool bLoaded = bBeamNodesLoaded;
    bBeamNodesLoaded = false;
    if (!CanSolveWide())
    {
        return false;
    }
    const float H2 = H * H;
    const int32 N = NumNodes();
    if (!bLoaded)
    {
        for (int32 I = 0; I < N; ++I)
        {
            const FVector3f& P = Positions[I];
            const FVector3f& Q = PrevPositions[I];
            BeamNodes[I] = {P.X, P.Y, P.Z, InvMasses[I]};
            BeamPrevNodes[I] = {Q.X, Q.Y, Q.Z, bNodeMarked[I] ? -1.f : 0.f};
        }
    }
    const std::vector<FVQBeamBatch>& Batches = BeamBatches[bMirrorFrame ? 1 : 0];
    const bool bBroke = SolveBatchesWide(Batches.data(), Batches.size(), H2);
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
        bBeamBatchesValid = false;
    }
    return true;
}
