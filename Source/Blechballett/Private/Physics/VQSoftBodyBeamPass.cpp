// The wide beam pass: within one colour of the constraint colouring no two records share a node
// (but the two of a block), so eight records are projected at once with AVX2 and FMA. The records
// are laid out in batches of eight, field by field, as the vector code reads them; nodes are read
// from and written to compact records (the move within the sub-step, whose fourth value the pass
// does not read; the previous position with the impact-mark flag, -1 or 0), the two of a node side
// by side, copied in before the pass and out after it. Every record is on the
// vector path: a colour's last batch is filled up with lanes that move nothing, a block batch holds
// four blocks in lane pairs, and where a colour's records share nodes (the overflow colour) they
// are split into waves that keep the order of every two records that share a node. The kernel takes
// two batches that share no node side by side, so that the long chain of dependent steps of each
// batch overlaps the other's. A record that yields or breaks (with its block partner) takes the
// scalar projection on the same records after its batch's vector step, so the two paths agree to
// float rounding and a record's path depends on it alone. The path is chosen once per process:
// machines without AVX2 and FMA, or VQ_BEAM_PASS=scalar in the environment, take the scalar pass.

#include "Physics/VQSoftBody.h"

#include "Physics/VQNodeRecords.h"

#include "Math/MathUtility.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>

namespace
{
constexpr float MinBeamLengthSquared = 1.e-12f;
constexpr int32 Width = 8;
// How many batches the wide kernel takes side by side (three or four measured no faster: more of
// their values go through the stack).
constexpr int32 BatchesSideBySide = 2;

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

// The record at a byte offset: the batches hold each lane's node as its record's offset, so that the
// address is a plain sum (no scaling of an index per lane in the hot loop).
inline const float* RecordAt(const FVQNodeRecord* Records, int32 Offset)
{
    return reinterpret_cast<const float*>(reinterpret_cast<const char*>(Records) + Offset);
}

inline float* RecordAt(FVQNodeRecord* Records, int32 Offset)
{
    return reinterpret_cast<float*>(reinterpret_cast<char*>(Records) + Offset);
}

// Two four-float records in the low and high halves of one vector.
__attribute__((target("avx2,fma"))) inline __m256 LoadPair(const FVQNodeRecord* Records, int32 Low,
                                                           int32 High)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(RecordAt(Records, Low))),
                                _mm_load_ps(RecordAt(Records, High)), 1);
}

// Four vectors of record pairs (0 and 4, 1 and 5, ...) as their x, y, z, w.
__attribute__((target("avx2,fma"))) inline void Transpose(__m256 R04, __m256 R15, __m256 R26, __m256 R37,
                                                          __m256& X, __m256& Y, __m256& Z, __m256& W)
{
    const __m256 T0 = _mm256_unpacklo_ps(R04, R15); // x0 x1 y0 y1 | x4 x5 y4 y5
    const __m256 T1 = _mm256_unpacklo_ps(R26, R37); // x2 x3 y2 y3 | x6 x7 y6 y7
    const __m256 T2 = _mm256_unpackhi_ps(R04, R15); // z0 z1 w0 w1 | ...
    const __m256 T3 = _mm256_unpackhi_ps(R26, R37);
    X = _mm256_shuffle_ps(T0, T1, _MM_SHUFFLE(1, 0, 1, 0));
    Y = _mm256_shuffle_ps(T0, T1, _MM_SHUFFLE(3, 2, 3, 2));
    Z = _mm256_shuffle_ps(T2, T3, _MM_SHUFFLE(1, 0, 1, 0));
    W = _mm256_shuffle_ps(T2, T3, _MM_SHUFFLE(3, 2, 3, 2));
}

// Loads the x, y, z, w of eight four-float records into four vectors.
__attribute__((target("avx2,fma"))) inline void
LoadTransposed(const FVQNodeRecord* Records, const int32* Offset, __m256& X, __m256& Y, __m256& Z, __m256& W)
{
    Transpose(LoadPair(Records, Offset[0], Offset[4]), LoadPair(Records, Offset[1], Offset[5]),
              LoadPair(Records, Offset[2], Offset[6]), LoadPair(Records, Offset[3], Offset[7]), X, Y, Z, W);
}

// The x, y, z where the lanes 2k and 2k + 1 name the same record (a block's shared end): each record
// is read once, and one shuffle per coordinate puts it into both lanes (x0 x0 x2 x2 | x4 x4 x6 x6).
__attribute__((target("avx2,fma"))) inline void
LoadTransposedShared(const FVQNodeRecord* Records, const int32* Offset, __m256& X, __m256& Y, __m256& Z)
{
    const __m256 R04 = LoadPair(Records, Offset[0], Offset[4]);
    const __m256 R26 = LoadPair(Records, Offset[2], Offset[6]);
    X = _mm256_shuffle_ps(R04, R26, _MM_SHUFFLE(0, 0, 0, 0));
    Y = _mm256_shuffle_ps(R04, R26, _MM_SHUFFLE(1, 1, 1, 1));
    Z = _mm256_shuffle_ps(R04, R26, _MM_SHUFFLE(2, 2, 2, 2));
}

// The lanes of B where Mask is set, of A elsewhere: _mm256_blendv_ps written out, because GCC, where
// one mask serves several blends, first remakes the mask from its sign with an integer compare (two
// more instructions), which a mask of whole lanes from comparisons does not need.
__attribute__((target("avx2,fma"))) inline __m256 BlendByMask(__m256 A, __m256 B, __m256 Mask)
{
    __m256 Out;
    asm("vblendvps %3, %2, %1, %0" : "=x"(Out) : "x"(A), "x"(B), "x"(Mask));
    return Out;
}

// Each lane's neighbour of its lane pair (0 and 1, 2 and 3, ...).
__attribute__((target("avx2,fma"))) inline __m256 Partner(__m256 Value)
{
    return _mm256_permute_ps(Value, _MM_SHUFFLE(2, 3, 0, 1));
}

// Each lane plus its neighbour of the lane pair: the same sum in both.
__attribute__((target("avx2,fma"))) inline __m256 Summed(__m256 Move)
{
    return _mm256_add_ps(Move, Partner(Move));
}

// Two four-float records from the low and high halves of one vector.
__attribute__((target("avx2,fma"))) inline void StorePair(FVQNodeRecord* Records, int32 Low, int32 High,
                                                          __m256 R)
{
    _mm_store_ps(RecordAt(Records, Low), _mm256_castps256_ps128(R));
    _mm_store_ps(RecordAt(Records, High), _mm256_extractf128_ps(R, 1));
}

// Stores x, y, z vectors back into eight four-float records; the fourth value of each record takes a
// copy of its z (the pass reads no fourth value of the records it writes). Where the lanes 2k and
// 2k + 1 name the same record and hold the same values (bShared: a block's shared end), each record
// is written once.
template <bool bShared>
__attribute__((target("avx2,fma"))) inline void StoreTransposed(FVQNodeRecord* Records, const int32* Offset,
                                                                __m256 X, __m256 Y, __m256 Z)
{
    const __m256 T0 = _mm256_unpacklo_ps(X, Y); // x0 y0 x1 y1 | x4 y4 x5 y5
    const __m256 T1 = _mm256_unpackhi_ps(X, Y); // x2 y2 x3 y3 | ...
    // x0 y0 z0 z0 | x4 y4 z4 z4, and so on.
    StorePair(Records, Offset[0], Offset[4], _mm256_shuffle_ps(T0, Z, _MM_SHUFFLE(0, 0, 1, 0)));
    StorePair(Records, Offset[2], Offset[6], _mm256_shuffle_ps(T1, Z, _MM_SHUFFLE(2, 2, 1, 0)));
    if constexpr (!bShared)
    {
        StorePair(Records, Offset[1], Offset[5], _mm256_shuffle_ps(T0, Z, _MM_SHUFFLE(1, 1, 3, 2)));
        StorePair(Records, Offset[3], Offset[7], _mm256_shuffle_ps(T1, Z, _MM_SHUFFLE(3, 3, 3, 2)));
    }
}

// Four records' x, y, z as three packed vectors (x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3).
inline void PackFour(const __m128 (&R)[4], float* Out)
{
    const __m128 Z0X1 = _mm_shuffle_ps(R[0], R[1], _MM_SHUFFLE(0, 0, 0, 2));     // z0 x0 x1 x1
    const __m128 Z2X3 = _mm_shuffle_ps(R[2], R[3], _MM_SHUFFLE(0, 0, 0, 2));     // z2 x2 x3 x3
    _mm_storeu_ps(Out, _mm_shuffle_ps(R[0], Z0X1, _MM_SHUFFLE(2, 0, 1, 0)));     // x0 y0 z0 x1
    _mm_storeu_ps(Out + 4, _mm_shuffle_ps(R[1], R[2], _MM_SHUFFLE(1, 0, 2, 1))); // y1 z1 x2 y2
    _mm_storeu_ps(Out + 8, _mm_shuffle_ps(Z2X3, R[3], _MM_SHUFFLE(2, 1, 2, 0))); // z2 x3 y3 z3
}

// A + B rounded, and what the rounding left out (exactly, by the two-sum: S + Error = A + B).
inline __m128 TwoSum(__m128 A, __m128 B, __m128& Error)
{
    const __m128 S = _mm_add_ps(A, B);
    const __m128 BPart = _mm_sub_ps(S, A);
    Error = _mm_add_ps(_mm_sub_ps(A, _mm_sub_ps(S, BPart)), _mm_sub_ps(B, BPart));
    return S;
}

// The same, two records at once.
__attribute__((target("avx2,fma"))) inline __m256 TwoSum(__m256 A, __m256 B, __m256& Error)
{
    const __m256 S = _mm256_add_ps(A, B);
    const __m256 BPart = _mm256_sub_ps(S, A);
    Error = _mm256_add_ps(_mm256_sub_ps(A, _mm256_sub_ps(S, BPart)), _mm256_sub_ps(B, BPart));
    return S;
}

// The new positions, each node's place before the sub-step plus its move, and what the rounding of
// that sum left out, for the velocity update. Rounded away, the part of a move below a position's
// last bit would go missing from the node's momentum, and under a steady load (drive against drag)
// the missing parts add up to a yaw moment. Nodes From to N, four at a time, then one by one.
void CopyOutPositions(const FVQBeamNode* Nodes, float* Out, float* Residue, int32 From, int32 N)
{
    static_assert(sizeof(FVector3f) == 3 * sizeof(float));
    int32 I = From;
    Out += 3 * I;
    Residue += 3 * I;
    for (; I + 4 <= N; I += 4, Out += 12, Residue += 12)
    {
        __m128 S[4];
        __m128 E[4];
        for (int32 K = 0; K < 4; ++K)
        {
            S[K] = TwoSum(_mm_load_ps(&Nodes[I + K].Before.X), _mm_load_ps(&Nodes[I + K].Move.X), E[K]);
        }
        PackFour(S, Out);
        PackFour(E, Residue);
    }
    for (; I < N; ++I, Out += 3, Residue += 3)
    {
        __m128 E;
        const __m128 S = TwoSum(_mm_load_ps(&Nodes[I].Before.X), _mm_load_ps(&Nodes[I].Move.X), E);
        alignas(16) float SL[4];
        alignas(16) float EL[4];
        _mm_store_ps(SL, S);
        _mm_store_ps(EL, E);
        for (int32 K = 0; K < 3; ++K)
        {
            Out[K] = SL[K];
            Residue[K] = EL[K];
        }
    }
}

// The moves of eight nodes as their packed x, y, z in three vectors (x0 y0 z0 x1 y1 z1 x2 y2 | z2 x3 ...).
__attribute__((target("avx2,fma"))) inline void PackEightMoves(const FVQBeamNode* Nodes, __m256 (&Out)[3])
{
    // Record pairs (0 and 4, 1 and 5, ...), packed as PackFour does, each half on its own; then the
    // halves in their order.
    __m256 R[4];
    for (int32 K = 0; K < 4; ++K)
    {
        R[K] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(&Nodes[K].Move.X)),
                                    _mm_load_ps(&Nodes[K + 4].Move.X), 1);
    }
    const __m256 Z0X1 = _mm256_shuffle_ps(R[0], R[1], _MM_SHUFFLE(0, 0, 0, 2));
    const __m256 Z2X3 = _mm256_shuffle_ps(R[2], R[3], _MM_SHUFFLE(0, 0, 0, 2));
    const __m256 P0 = _mm256_shuffle_ps(R[0], Z0X1, _MM_SHUFFLE(2, 0, 1, 0)); // x0 y0 z0 x1 | x4 y4 z4 x5
    const __m256 P1 = _mm256_shuffle_ps(R[1], R[2], _MM_SHUFFLE(1, 0, 2, 1)); // y1 z1 x2 y2 | y5 z5 x6 y6
    const __m256 P2 = _mm256_shuffle_ps(Z2X3, R[3], _MM_SHUFFLE(2, 1, 2, 0)); // z2 x3 y3 z3 | z6 x7 y7 z7
    Out[0] = _mm256_permute2f128_ps(P0, P1, 0x20);
    Out[1] = _mm256_blend_ps(P2, P0, 0xF0);
    Out[2] = _mm256_permute2f128_ps(P1, P2, 0x31);
}

// Eight nodes' new positions and residues, from the node I on.
__attribute__((target("avx2,fma"), always_inline)) inline void
CopyOutEight(const FVQBeamNode* Nodes, const float* Before, float* Out, float* Residue, int32 I)
{
    __m256 Moves[3];
    PackEightMoves(Nodes + I, Moves);
    for (int32 K = 0; K < 3; ++K)
    {
        __m256 E;
        const __m256 S = TwoSum(_mm256_loadu_ps(Before + 3 * I + 8 * K), Moves[K], E);
        _mm256_storeu_ps(Out + 3 * I + 8 * K, S);
        _mm256_storeu_ps(Residue + 3 * I + 8 * K, E);
    }
}

// CopyOutPositions eight nodes at a time: the places before the sub-step are read packed from the
// previous positions, which hold the same values as the records' copies (both are written from the
// same floats before the pass, and nothing moves either within it), so that only the moves need
// packing. The same operations on each value.
__attribute__((target("avx2,fma"))) void CopyOutPositionsWide(const FVQBeamNode* Nodes, const float* Before,
                                                              float* Out, float* Residue, int32 N)
{
    if (N < 8)
    {
        CopyOutPositions(Nodes, Out, Residue, 0, N);
        return;
    }
    int32 I = 0;
    for (; I + 8 <= N; I += 8)
    {
        CopyOutEight(Nodes, Before, Out, Residue, I);
    }
    if (I < N)
    {
        // The last eight end at the last node and overlap the eight before: their values are made
        // again from the same inputs, which the copy does not write.
        CopyOutEight(Nodes, Before, Out, Residue, N - 8);
    }
}

// Where the pass's own copy-in reads the nodes and writes their records.
struct FVQNodeCopyIn
{
    const float* __restrict P;
    const float* __restrict Q;
    const float* __restrict InvMass;
    const uint8* __restrict Marked;
    FVQBeamNode* __restrict Nodes;
};

// The node records from the positions: each node's move since the sub-step's start and its place
// then, four nodes at a time, then one by one.
__attribute__((always_inline)) inline void CopyInNodesBody(const FVQNodeCopyIn& Copy, int32 N)
{
    const float* __restrict const P = Copy.P;
    const float* __restrict const Q = Copy.Q;
    FVQBeamNode* __restrict const Nodes = Copy.Nodes;
    int32 I = 0;
    for (; I + 4 <= N; I += 4)
    {
        const __m128 Was[3] = {_mm_loadu_ps(Q + 3 * I), _mm_loadu_ps(Q + 3 * I + 4),
                               _mm_loadu_ps(Q + 3 * I + 8)};
        const __m128 Move[3] = {_mm_sub_ps(_mm_loadu_ps(P + 3 * I), Was[0]),
                                _mm_sub_ps(_mm_loadu_ps(P + 3 * I + 4), Was[1]),
                                _mm_sub_ps(_mm_loadu_ps(P + 3 * I + 8), Was[2])};
        VQNodeRecords::StoreFourNodes(&Nodes[I], Move, _mm_loadu_ps(&Copy.InvMass[I]), Was,
                                      VQNodeRecords::MarksOfFour(&Copy.Marked[I]));
    }
    for (; I < N; ++I)
    {
        const float* const Pi = P + 3 * I;
        const float* const Qi = Q + 3 * I;
        Nodes[I].Move = {Pi[0] - Qi[0], Pi[1] - Qi[1], Pi[2] - Qi[2], Copy.InvMass[I]};
        Nodes[I].Before = {Qi[0], Qi[1], Qi[2], Copy.Marked[I] ? -1.f : 0.f};
    }
}

void CopyInNodes(const FVQNodeCopyIn& Copy, int32 N)
{
    CopyInNodesBody(Copy, N);
}

// The same instructions in their three-operand encoding.
__attribute__((target("avx2,fma"))) void CopyInNodesWide(const FVQNodeCopyIn& Copy, int32 N)
{
    CopyInNodesBody(Copy, N);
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

FVQSoftBody::FVQRecordProjection FVQSoftBody::MeasureRecordOnNodes(const FVQDistanceConstraint& Record) const
{
    const FVQNodeRecord& NA = BeamNodes[static_cast<size_t>(Record.A)].Move;
    const FVQNodeRecord& NB = BeamNodes[static_cast<size_t>(Record.B)].Move;
    const FVQNodeRecord& PA = BeamNodes[static_cast<size_t>(Record.A)].Before;
    const FVQNodeRecord& PB = BeamNodes[static_cast<size_t>(Record.B)].Before;
    FVQRecordProjection Out;
    // The records hold each node's move within the sub-step, the previous records its place before it.
    const FVector3f Before(PB.X - PA.X, PB.Y - PA.Y, PB.Z - PA.Z);
    const FVector3f Moved(NA.X - NB.X, NA.Y - NB.Y, NA.Z - NB.Z);
    const FVector3f D = Before - Moved;
    const float L2 = FMath::Max(D.SizeSquared(), MinBeamLengthSquared);
    Out.Length = std::sqrt(L2);
    Out.Normal = D / Out.Length;
    const float Delta = Moved | Out.Normal;
    Out.Lambda = (Delta * Record.Gamma + (Record.Rest - Out.Length)) * Record.Factor;
    Out.LimitScale = (PA.W != 0.f || PB.W != 0.f) ? 1.f : ToughnessScale;
    Out.Direction = ProjectionDirection(Out.Normal, Before);
    return Out;
}

bool FVQSoftBody::YieldRecordOnNodes(FVQDistanceConstraint& Record, FVQRecordProjection& Projection, float H2)
{
    const float S = Projection.LimitScale;
    if (Projection.Lambda < S * Record.Lower || Projection.Lambda > S * Record.Upper)
    {
        ++YieldCount;
        const float InvMassSum =
            InvMasses[static_cast<size_t>(Record.A)] + InvMasses[static_cast<size_t>(Record.B)];
        if (DeformConstraint(Record, Projection.Lambda, Projection.Length, InvMassSum, H2, S))
        {
            RetireRecord(Record);
            Projection.Lambda = 0.f;
            return false;
        }
    }
    return true;
}

float FVQSoftBody::BlockCoupling(const FVQDistanceConstraint& Record, const FVQRecordProjection& Own,
                                 const FVQRecordProjection& Other, float SharedInvMass)
{
    return (Record.Gamma + 1.f) * Record.Factor * SharedInvMass * (Own.Normal | Other.Direction);
}

float FVQSoftBody::BlockDeterminant(float CouplingFirst, float CouplingSecond)
{
    return FMath::Max(1.f - CouplingFirst * CouplingSecond, MinBlockDeterminant);
}

namespace
{
void MoveNode(FVQNodeRecord& Node, const FVector3f& Move)
{
    Node.X += Move.X;
    Node.Y += Move.Y;
    Node.Z += Move.Z;
}
} // namespace

bool FVQSoftBody::SolveRecordOnNodes(FVQDistanceConstraint& Record, float H2)
{
    FVQRecordProjection Projection = MeasureRecordOnNodes(Record);
    if (!YieldRecordOnNodes(Record, Projection, H2))
    {
        return false;
    }
    FVQNodeRecord& NA = BeamNodes[static_cast<size_t>(Record.A)].Move;
    FVQNodeRecord& NB = BeamNodes[static_cast<size_t>(Record.B)].Move;
    MoveNode(NA, Projection.Direction * -(Projection.Lambda * InvMasses[static_cast<size_t>(Record.A)]));
    MoveNode(NB, Projection.Direction * (Projection.Lambda * InvMasses[static_cast<size_t>(Record.B)]));
    return true;
}

bool FVQSoftBody::SolveBlockOnNodes(FVQDistanceConstraint& First, FVQDistanceConstraint& Second, float H2)
{
    FVQRecordProjection P1 = MeasureRecordOnNodes(First);
    FVQRecordProjection P2 = MeasureRecordOnNodes(Second);
    FVQNodeRecord& Shared = BeamNodes[static_cast<size_t>(First.A)].Move;
    const float W = InvMasses[static_cast<size_t>(First.A)];
    // Both impulses at once: each record's own impulse less what the other's move of the shared end
    // does to its length, solved as a pair of equations.
    const float C1 = BlockCoupling(First, P1, P2, W);
    const float C2 = BlockCoupling(Second, P2, P1, W);
    const float Determinant = BlockDeterminant(C1, C2);
    const float Own1 = P1.Lambda;
    const float Own2 = P2.Lambda;
    P1.Lambda = (Own1 - C1 * Own2) / Determinant;
    P2.Lambda = (Own2 - C2 * Own1) / Determinant;
    const bool bFirst = YieldRecordOnNodes(First, P1, H2);
    const bool bSecond = YieldRecordOnNodes(Second, P2, H2);
    // The shared end takes the sum of both moves at once, which is the same either way round.
    MoveNode(Shared, -(P1.Direction * (P1.Lambda * W) + P2.Direction * (P2.Lambda * W)));
    FVQNodeRecord& EndFirst = BeamNodes[static_cast<size_t>(First.B)].Move;
    MoveNode(EndFirst, P1.Direction * (P1.Lambda * InvMasses[static_cast<size_t>(First.B)]));
    FVQNodeRecord& EndSecond = BeamNodes[static_cast<size_t>(Second.B)].Move;
    MoveNode(EndSecond, P2.Direction * (P2.Lambda * InvMasses[static_cast<size_t>(Second.B)]));
    return bFirst && bSecond;
}

void FVQSoftBody::RetireRecord(FVQDistanceConstraint& Record)
{
    Record.Factor = 0.f;
    Record.Lower = -std::numeric_limits<float>::infinity();
    Record.Upper = std::numeric_limits<float>::infinity();
    bSolverListsStale = true;
}

void FVQSoftBody::BuildBeamBatches()
{
    bBeamBatchesValid = false;
    const int32 Count = static_cast<int32>(Constraints.size());
    // The lanes name their nodes by the byte offset of the node's record.
    constexpr int32 RecordBytes = static_cast<int32>(sizeof(FVQBeamNode));
    const int32 Spare = NumNodes() * RecordBytes;
    RecordWaves.resize(static_cast<size_t>(Count));
    // First the waves of each colour's records outside blocks, and the number of batches of all.
    size_t Needed = 0;
    int32 Start = 0;
    for (int32 C = 0; C < NumConstraintColours; ++C)
    {
        const int32 BlockStart = ConstraintBlockStarts[C];
        int32 MaxWave = 0;
        for (int32 I = Start; I < BlockStart; ++I)
        {
            const FVQDistanceConstraint& Record = Constraints[static_cast<size_t>(I)];
            const auto After = [&](int32 Node) { return NodeStamps[Node] == C ? NodeWaves[Node] + 1 : 0; };
            const int32 Wave = std::max(After(Record.A), After(Record.B));
            NodeStamps[Record.A] = NodeStamps[Record.B] = C;
            NodeWaves[Record.A] = NodeWaves[Record.B] = Wave;
            RecordWaves[static_cast<size_t>(I)] = Wave;
            MaxWave = std::max(MaxWave, Wave);
        }
        // Waves past the first are rare and small: counted one by one.
        for (int32 Wave = 0; Wave <= MaxWave && BlockStart > Start; ++Wave)
        {
            const int32 InWave = static_cast<int32>(
                std::count(RecordWaves.begin() + Start, RecordWaves.begin() + BlockStart, Wave));
            Needed += static_cast<size_t>((InWave + Width - 1) / Width);
        }
        Needed += static_cast<size_t>((ConstraintColourEnds[C] - BlockStart + Width - 1) / Width);
        Start = ConstraintColourEnds[C];
    }
    std::fill(NodeStamps.begin(), NodeStamps.end(), -1);
    if (BeamBatches.capacity() == 0)
    {
        // Sized at the build for this and every later rebuild (fewer records, as many colours).
        BeamBatches.reserve(Needed + 2 * NumConstraintColours);
        // As many runs as batches at most, once split where a batch shares a node with the one before.
        BeamBatchRuns.reserve(BeamBatches.capacity());
    }
    if (Needed > BeamBatches.capacity())
    {
        // The stepping allocates nothing: until the next build the scalar pass runs.
        return;
    }
    BeamBatches.clear();
    BeamBatchRuns.clear();
    const auto NewBatch = [this, Spare]()
    {
        FVQBeamBatch& Empty = BeamBatches.emplace_back();
        for (int32 K = 0; K < Width; ++K)
        {
            Empty.OffsetA[K] = Empty.OffsetB[K] = Spare;
            // The spare record's inverse mass, as the build leaves it.
            Empty.InvMassA[K] = Empty.InvMassB[K] = 0.f;
            Empty.Gamma[K] = Empty.Rest[K] = Empty.Factor[K] = Empty.CouplingFactor[K] = 0.f;
            Empty.Lower[K] = -std::numeric_limits<float>::infinity();
            Empty.Upper[K] = std::numeric_limits<float>::infinity();
            Empty.Record[K] = -1;
        }
    };
    const auto EndRun = [this](bool bBlocks)
    {
        const int32 End = static_cast<int32>(BeamBatches.size());
        if (!BeamBatchRuns.empty() && BeamBatchRuns.back().bBlocks == bBlocks)
        {
            BeamBatchRuns.back().End = End;
        }
        else if (BeamBatchRuns.empty() ? End > 0 : End > BeamBatchRuns.back().End)
        {
            BeamBatchRuns.push_back({End, bBlocks});
        }
    };
    const auto Place = [this](int32 R, int32 Lane) { BeamBatches.back().Record[Lane] = R; };
    Start = 0;
    for (int32 C = 0; C < NumConstraintColours; ++C)
    {
        const int32 BlockStart = ConstraintBlockStarts[C];
        for (int32 Wave = 0; BlockStart > Start; ++Wave)
        {
            int32 Lane = Width;
            bool bAny = false;
            for (int32 I = Start; I < BlockStart; ++I)
            {
                if (RecordWaves[static_cast<size_t>(I)] != Wave)
                {
                    continue;
                }
                bAny = true;
                if (Lane == Width)
                {
                    NewBatch();
                    Lane = 0;
                }
                Place(I, Lane++);
            }
            if (!bAny)
            {
                break;
            }
        }
        EndRun(false);
        // A block's two records take the lanes 2k and 2k + 1 of one batch.
        for (int32 I = BlockStart; I < ConstraintColourEnds[C]; ++I)
        {
            const int32 Lane = (I - BlockStart) % Width;
            if (Lane == 0)
            {
                NewBatch();
            }
            Place(I, Lane);
        }
        EndRun(true);
        Start = ConstraintColourEnds[C];
    }
    for (FVQBeamBatch& Batch : BeamBatches)
    {
        for (int32 K = 0; K < Width; ++K)
        {
            if (Batch.Record[K] >= 0)
            {
                const FVQDistanceConstraint& Record = Constraints[static_cast<size_t>(Batch.Record[K])];
                Batch.OffsetA[K] = Record.A * RecordBytes;
                Batch.OffsetB[K] = Record.B * RecordBytes;
                Batch.InvMassA[K] = InvMasses[static_cast<size_t>(Record.A)];
                Batch.InvMassB[K] = InvMasses[static_cast<size_t>(Record.B)];
            }
        }
        RefreshBatchLanes(Batch);
    }
    SplitBatchRuns();
    bBeamBatchesValid = true;
}

void FVQSoftBody::SplitBatchRuns()
{
    // Per batch (in the scratch of the waves, which has a slot per record and so one per batch): it
    // starts a run (1), it holds blocks (2), it shares a node other than the spare with one of the
    // BatchesSideBySide - 1 batches before it in its run (4).
    int32 RunStart = 0;
    for (const FVQBatchRun& Run : BeamBatchRuns)
    {
        for (int32 J = RunStart; J < Run.End; ++J)
        {
            RecordWaves[static_cast<size_t>(J)] = (J == RunStart ? 1 : 0) | (Run.bBlocks ? 2 : 0);
        }
        RunStart = Run.End;
    }
    constexpr int32 RecordBytes = static_cast<int32>(sizeof(FVQBeamNode));
    const int32 N = NumNodes();
    const int32 NumBatches = static_cast<int32>(BeamBatches.size());
    int32 Start = 0;
    for (int32 J = 0; J < NumBatches; ++J)
    {
        const FVQBeamBatch& Batch = BeamBatches[static_cast<size_t>(J)];
        if ((RecordWaves[static_cast<size_t>(J)] & 1) != 0)
        {
            Start = J;
        }
        // The stamp of a node is the last batch that has it.
        const int32 Since = std::max(Start, J - (BatchesSideBySide - 1));
        bool bShares = false;
        for (const int32* Offsets : {Batch.OffsetA, Batch.OffsetB})
        {
            for (int32 K = 0; K < Width; ++K)
            {
                const int32 Node = Offsets[K] / RecordBytes;
                bShares = bShares || (Node < N && NodeStamps[Node] >= Since && NodeStamps[Node] < J);
            }
        }
        if (bShares)
        {
            Start = J;
        }
        for (const int32* Offsets : {Batch.OffsetA, Batch.OffsetB})
        {
            for (int32 K = 0; K < Width; ++K)
            {
                const int32 Node = Offsets[K] / RecordBytes;
                if (Node < N)
                {
                    NodeStamps[Node] = J;
                }
            }
        }
        if (bShares)
        {
            RecordWaves[static_cast<size_t>(J)] |= 4;
        }
    }
    std::fill(NodeStamps.begin(), NodeStamps.end(), -1);
    BeamBatchRuns.clear();
    for (int32 J = 1; J <= NumBatches; ++J)
    {
        if (J == NumBatches || (RecordWaves[static_cast<size_t>(J)] & 5) != 0)
        {
            BeamBatchRuns.push_back({J, (RecordWaves[static_cast<size_t>(J - 1)] & 2) != 0});
        }
    }
    PairOddRunEnds();
}

bool FVQSoftBody::BatchesShareNode(const FVQBeamBatch& First, const FVQBeamBatch& Second) const
{
    const int32 Spare = NumNodes() * static_cast<int32>(sizeof(FVQBeamNode));
    for (const int32* Offsets : {First.OffsetA, First.OffsetB})
    {
        for (int32 K = 0; K < Width; ++K)
        {
            const int32 Node = Offsets[K];
            if (Node != Spare &&
                (std::find(Second.OffsetA, Second.OffsetA + Width, Node) != Second.OffsetA + Width ||
                 std::find(Second.OffsetB, Second.OffsetB + Width, Node) != Second.OffsetB + Width))
            {
                return true;
            }
        }
    }
    return false;
}

void FVQSoftBody::PairOddRunEnds()
{
    // A run of odd length leaves its last batch to run alone, with nothing beside it to overlap its
    // chain of dependent steps. Where the next run is odd too, of the other kind, and its first batch
    // shares no node with that last one, the two go side by side instead: they are in the same order,
    // so every record still sees the nodes as before. Runs only split or shrink here, so there are
    // never more of them than batches (the capacity reserved at the build).
    for (size_t R = 0; R + 1 < BeamBatchRuns.size(); ++R)
    {
        const int32 Start = R == 0 ? 0 : BeamBatchRuns[R - 1].End;
        const FVQBatchRun First = BeamBatchRuns[R];
        const FVQBatchRun Second = BeamBatchRuns[R + 1];
        const int32 FirstLength = First.End - Start;
        const int32 SecondLength = Second.End - First.End;
        if (First.bMixedPair || Second.bMixedPair || First.bBlocks == Second.bBlocks ||
            FirstLength % 2 == 0 || SecondLength % 2 == 0 ||
            BatchesShareNode(BeamBatches[static_cast<size_t>(First.End - 1)],
                             BeamBatches[static_cast<size_t>(First.End)]))
        {
            continue;
        }
        const FVQBatchRun Pair{First.End + 1, First.bBlocks, true};
        if (SecondLength == 1)
        {
            BeamBatchRuns.erase(BeamBatchRuns.begin() + static_cast<std::ptrdiff_t>(R + 1));
        }
        if (FirstLength == 1)
        {
            BeamBatchRuns[R] = Pair;
        }
        else
        {
            BeamBatchRuns[R].End = First.End - 1;
            BeamBatchRuns.insert(BeamBatchRuns.begin() + static_cast<std::ptrdiff_t>(R + 1), Pair);
            ++R;
        }
    }
}

void FVQSoftBody::RefreshBatchLanes(FVQBeamBatch& Batch)
{
    for (int32 K = 0; K < Width; ++K)
    {
        const int32 R = Batch.Record[K];
        if (R < 0)
        {
            continue;
        }
        const FVQDistanceConstraint& Record = Constraints[static_cast<size_t>(R)];
        Batch.Gamma[K] = Record.Gamma;
        Batch.Rest[K] = Record.Rest;
        Batch.Factor[K] = Record.Factor;
        Batch.Lower[K] = Record.Lower;
        Batch.Upper[K] = Record.Upper;
        // BlockCoupling's product in its order, but for the beams' cosine.
        Batch.CouplingFactor[K] = (Record.Gamma + 1.f) * Record.Factor * Batch.InvMassA[K];
    }
}

namespace
{
// One batch's nodes as the kernel reads them: both ends' moves within the sub-step and the beam's
// vector (B - A) at its start.
struct FVQBatchNodes
{
    __m256 AX, AY, AZ, BX, BY, BZ, PX, PY, PZ, Marked;
};

// A batch's projection: the direction its records' ends move along, each record's impulse, and the
// lanes that yield or break (set: all bits), which move nothing and take the scalar projection after
// the vector step.
struct FVQBatchMove
{
    __m256 UX, UY, UZ, Lambda, Yielding;
    int32 YieldingLanes;
};
} // namespace

// The steps of the wide kernel on one batch.
struct FVQBeamKernel
{
    using FBatch = FVQSoftBody::FVQBeamBatch;
    using FPass = FVQSoftBody::FVQPassInputs;

    template <bool bBlocks>
    __attribute__((target("avx2,fma"), always_inline)) static void
    LoadBatchNodes(const FVQNodeRecord* Nodes, const FVQNodeRecord* Prev, const FBatch& Batch,
                   FVQBatchNodes& Out)
    {
        // The records' inverse masses are the batch's (InvMassA, InvMassB): their lanes go unused. The
        // beam's vector at the start of the sub-step is taken on the previous records before their
        // transpose, so that one transpose serves both ends: B + A * (-1) is exactly B - A (the
        // product is exact, the sum rounded once), and the fourth values, the ends' marks (-1 or 0),
        // are summed: the sign bit of the sum alone picks the limit scale.
        const int32* const OffsetA = Batch.OffsetA;
        const int32* const OffsetB = Batch.OffsetB;
        __m256 AW, BW;
        __m256 RowA[4];
        if constexpr (bBlocks)
        {
            // The two records of a block share their A.
            LoadTransposedShared(Nodes, OffsetA, Out.AX, Out.AY, Out.AZ);
            RowA[0] = RowA[1] = LoadPair(Prev, OffsetA[0], OffsetA[4]);
            RowA[2] = RowA[3] = LoadPair(Prev, OffsetA[2], OffsetA[6]);
        }
        else
        {
            LoadTransposed(Nodes, OffsetA, Out.AX, Out.AY, Out.AZ, AW);
            for (int32 K = 0; K < 4; ++K)
            {
                RowA[K] = LoadPair(Prev, OffsetA[K], OffsetA[K + 4]);
            }
        }
        LoadTransposed(Nodes, OffsetB, Out.BX, Out.BY, Out.BZ, BW);
        const __m256 Signs = _mm256_setr_ps(-1.f, -1.f, -1.f, 1.f, -1.f, -1.f, -1.f, 1.f);
        __m256 Row[4];
        for (int32 K = 0; K < 4; ++K)
        {
            Row[K] = _mm256_fmadd_ps(RowA[K], Signs, LoadPair(Prev, OffsetB[K], OffsetB[K + 4]));
        }
        Transpose(Row[0], Row[1], Row[2], Row[3], Out.PX, Out.PY, Out.PZ, Out.Marked);
    }

    template <bool bBlocks>
    __attribute__((target("avx2,fma"), always_inline)) static void
    ProjectBatch(const FBatch& Batch, const FVQBatchNodes& In, float ToughnessScale, FVQBatchMove& Out)
    {
        const __m256 One = _mm256_set1_ps(1.f);
        const __m256 MX = _mm256_sub_ps(In.AX, In.BX);
        const __m256 MY = _mm256_sub_ps(In.AY, In.BY);
        const __m256 MZ = _mm256_sub_ps(In.AZ, In.BZ);
        const __m256 DX = _mm256_sub_ps(In.PX, MX);
        const __m256 DY = _mm256_sub_ps(In.PY, MY);
        const __m256 DZ = _mm256_sub_ps(In.PZ, MZ);
        const __m256 L2 =
            _mm256_max_ps(_mm256_fmadd_ps(DZ, DZ, _mm256_fmadd_ps(DY, DY, _mm256_mul_ps(DX, DX))),
                          _mm256_set1_ps(MinBeamLengthSquared));
        // 1 / sqrt with one Newton step: r (3 - L2 r^2) / 2.
        const __m256 Estimate = _mm256_rsqrt_ps(L2);
        const __m256 InvL =
            _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), Estimate),
                          _mm256_fnmadd_ps(_mm256_mul_ps(L2, Estimate), Estimate, _mm256_set1_ps(3.f)));
        const __m256 L = _mm256_mul_ps(L2, InvL);
        const __m256 NX = _mm256_mul_ps(DX, InvL);
        const __m256 NY = _mm256_mul_ps(DY, InvL);
        const __m256 NZ = _mm256_mul_ps(DZ, InvL);
        const __m256 Delta = _mm256_fmadd_ps(MZ, NZ, _mm256_fmadd_ps(MY, NY, _mm256_mul_ps(MX, NX)));
        __m256 Lambda = _mm256_mul_ps(
            _mm256_fmadd_ps(Delta, _mm256_load_ps(Batch.Gamma), _mm256_sub_ps(_mm256_load_ps(Batch.Rest), L)),
            _mm256_load_ps(Batch.Factor));
        // The ends move along the beam's direction at the start of the sub-step (ProjectionDirection).
        const __m256 PDX = In.PX;
        const __m256 PDY = In.PY;
        const __m256 PDZ = In.PZ;
        const __m256 Along = _mm256_fmadd_ps(PDZ, NZ, _mm256_fmadd_ps(PDY, NY, _mm256_mul_ps(PDX, NX)));
        const __m256 PL2 = _mm256_fmadd_ps(PDZ, PDZ, _mm256_fmadd_ps(PDY, PDY, _mm256_mul_ps(PDX, PDX)));
        const __m256 Facing = _mm256_and_ps(
            _mm256_cmp_ps(Along, _mm256_setzero_ps(), _CMP_GT_OQ),
            _mm256_cmp_ps(_mm256_mul_ps(Along, Along),
                          _mm256_mul_ps(_mm256_set1_ps(FVQSoftBody::MinProjectionFacingSquared), PL2),
                          _CMP_GT_OQ));
        // The division starts as soon as Along is known, beside the facing test: the lanes that don't
        // face take the normal, whatever the quotient gave them (inf or NaN where Along is 0).
        const __m256 Scale = _mm256_div_ps(One, Along);
        Out.UX = BlendByMask(NX, _mm256_mul_ps(PDX, Scale), Facing);
        Out.UY = BlendByMask(NY, _mm256_mul_ps(PDY, Scale), Facing);
        Out.UZ = BlendByMask(NZ, _mm256_mul_ps(PDZ, Scale), Facing);
        if constexpr (bBlocks)
        {
            // Both impulses of a block at once (SolveBlockOnNodes), the partner lane's values swapped in.
            const __m256 Across =
                _mm256_fmadd_ps(NZ, Partner(Out.UZ),
                                _mm256_fmadd_ps(NY, Partner(Out.UY), _mm256_mul_ps(NX, Partner(Out.UX))));
            const __m256 Coupling = _mm256_mul_ps(_mm256_load_ps(Batch.CouplingFactor), Across);
            const __m256 Determinant =
                _mm256_max_ps(_mm256_sub_ps(One, _mm256_mul_ps(Coupling, Partner(Coupling))),
                              _mm256_set1_ps(FVQSoftBody::MinBlockDeterminant));
            Lambda =
                _mm256_div_ps(_mm256_sub_ps(Lambda, _mm256_mul_ps(Coupling, Partner(Lambda))), Determinant);
        }
        const __m256 S = _mm256_blendv_ps(_mm256_set1_ps(ToughnessScale), One, In.Marked);
        const __m256 Outside =
            _mm256_or_ps(_mm256_cmp_ps(Lambda, _mm256_mul_ps(S, _mm256_load_ps(Batch.Lower)), _CMP_LT_OQ),
                         _mm256_cmp_ps(Lambda, _mm256_mul_ps(S, _mm256_load_ps(Batch.Upper)), _CMP_GT_OQ));
        // A record that yields or breaks is solved the scalar way after the batch's vector step, which
        // moves its ends by nothing; a block's two records go together. The other records stay on the
        // vector path: had the whole batch gone the scalar way, a record's mirror image, in another
        // batch with no yield, would have been rounded the other way.
        __m256 Yielding = Outside;
        if constexpr (bBlocks)
        {
            Yielding = _mm256_or_ps(Yielding, Partner(Yielding));
        }
        Out.YieldingLanes = _mm256_movemask_ps(Yielding);
        Out.Yielding = Yielding;
        Out.Lambda = Lambda;
    }

    // Moves a batch's nodes: both ends along the direction by the impulse times the end's inverse mass.
    template <bool bBlocks>
    __attribute__((target("avx2,fma"), always_inline)) static void
    MoveBatchNodes(FVQNodeRecord* Nodes, const FBatch& Batch, const FVQBatchNodes& In,
                   const FVQBatchMove& Move)
    {
        const __m256 AW = _mm256_load_ps(Batch.InvMassA);
        const __m256 BW = _mm256_load_ps(Batch.InvMassB);
        // The yielding lanes' moves are cleared after the products, so that these need not wait for the
        // limit test (a product of the impulse and an inverse mass, which is never negative: +0 either way).
        const __m256 LA = _mm256_andnot_ps(Move.Yielding, _mm256_mul_ps(Move.Lambda, AW));
        const __m256 LB = _mm256_andnot_ps(Move.Yielding, _mm256_mul_ps(Move.Lambda, BW));
        if constexpr (bBlocks)
        {
            // The shared end of a block takes the sum of both lanes' moves, the same sum in both, and is
            // written once.
            StoreTransposed<true>(Nodes, Batch.OffsetA,
                                  _mm256_sub_ps(In.AX, Summed(_mm256_mul_ps(Move.UX, LA))),
                                  _mm256_sub_ps(In.AY, Summed(_mm256_mul_ps(Move.UY, LA))),
                                  _mm256_sub_ps(In.AZ, Summed(_mm256_mul_ps(Move.UZ, LA))));
        }
        else
        {
            StoreTransposed<false>(Nodes, Batch.OffsetA, _mm256_fnmadd_ps(Move.UX, LA, In.AX),
                                   _mm256_fnmadd_ps(Move.UY, LA, In.AY),
                                   _mm256_fnmadd_ps(Move.UZ, LA, In.AZ));
        }
        StoreTransposed<false>(Nodes, Batch.OffsetB, _mm256_fmadd_ps(Move.UX, LB, In.BX),
                               _mm256_fmadd_ps(Move.UY, LB, In.BY), _mm256_fmadd_ps(Move.UZ, LB, In.BZ));
    }

    // Side batches that share no node: all their loads, then their projections, then their moves,
    // then their yielding records in their order. Bit K of Kinds tells whether batch K holds blocks.
    template <uint32 Kinds, int32 Side>
    __attribute__((target("avx2,fma"), always_inline)) static void
    SolveSideBySide(FVQSoftBody& Body, const FPass& Pass, FBatch* Group, float H2)
    {
        SolveGroup<Kinds>(Body, Pass, Group, H2, std::make_integer_sequence<int32, Side>());
    }

    template <uint32 Kinds, int32... K>
    __attribute__((target("avx2,fma"), always_inline)) static void
    SolveGroup(FVQSoftBody& Body, const FPass& Pass, FBatch* Group, float H2,
               std::integer_sequence<int32, K...>)
    {
        FVQNodeRecord* const Nodes = Pass.Nodes;
        const FVQNodeRecord* const Prev = Pass.Prev;
        FVQBatchNodes In[sizeof...(K)];
        FVQBatchMove Move[sizeof...(K)];
        (LoadBatchNodes<((Kinds >> K) & 1) != 0>(Nodes, Prev, Group[K], In[K]), ...);
        (ProjectBatch<((Kinds >> K) & 1) != 0>(Group[K], In[K], Pass.ToughnessScale, Move[K]), ...);
        (MoveBatchNodes<((Kinds >> K) & 1) != 0>(Nodes, Group[K], In[K], Move[K]), ...);
        if ((Move[K].YieldingLanes | ...) != 0) [[unlikely]]
        {
            ((Move[K].YieldingLanes != 0
                  ? Body.SolveYieldingLanes<((Kinds >> K) & 1) != 0>(Group[K], Move[K].YieldingLanes, H2)
                  : void()),
             ...);
        }
    }
};

template <bool bBlocks>
void FVQSoftBody::SolveYieldingLanes(FVQBeamBatch& Batch, int32 YieldingLanes, float H2)
{
    // No two records of a batch share a node (but a block's two), so these see the nodes as they
    // were, and the batch takes their new limits back.
    for (int32 K = 0; K < Width; K += bBlocks ? 2 : 1)
    {
        if (Batch.Record[K] < 0 || (YieldingLanes & (1 << K)) == 0)
        {
            continue;
        }
        FVQDistanceConstraint& Record = Constraints[static_cast<size_t>(Batch.Record[K])];
        if constexpr (bBlocks)
        {
            SolveBlockOnNodes(Record, Constraints[static_cast<size_t>(Batch.Record[K + 1])], H2);
        }
        else
        {
            SolveRecordOnNodes(Record, H2);
        }
    }
    RefreshBatchLanes(Batch);
}

template <bool bBlocks>
__attribute__((target("avx2,fma"), always_inline)) inline void
FVQSoftBody::SolveBatchesWide(const FVQPassInputs& Pass, FVQBeamBatch* Batches, size_t Count, float H2)
{
    // BatchesSideBySide batches at a time, their arithmetic side by side so that one's long chain of
    // dependent steps overlaps the others': no batch of a run shares a node with the ones just before
    // it, so they read and write disjoint nodes, and their yielding records are solved in their order,
    // as one batch after the other would.
    size_t Index = 0;
    for (; Index + BatchesSideBySide <= Count; Index += BatchesSideBySide)
    {
        FVQBeamKernel::SolveSideBySide<bBlocks ? (1u << BatchesSideBySide) - 1 : 0, BatchesSideBySide>(
            *this, Pass, Batches + Index, H2);
    }
    for (; Index < Count; ++Index)
    {
        FVQBeamKernel::SolveSideBySide<bBlocks ? 1 : 0, 1>(*this, Pass, Batches + Index, H2);
    }
}

template <bool bFirstBlocks>
__attribute__((target("avx2,fma"), always_inline)) inline void
FVQSoftBody::SolveMixedPair(const FVQPassInputs& Pass, FVQBeamBatch* Pair, float H2)
{
    FVQBeamKernel::SolveSideBySide<bFirstBlocks ? 1 : 2, 2>(*this, Pass, Pair, H2);
}

__attribute__((target("avx2,fma"))) void FVQSoftBody::SolveRunsWide(float H2)
{
    // The kernels of all four kinds of run in one function: a pass has some forty runs, and a call
    // per run paid its own entry, register saves and constants each time. What every batch reads of
    // the body is read here once: the kernel's stores to the node records could, as far as the
    // compiler knows, change it, so it would be read again for every pair. A lane's offset names its
    // node; the node's previous record is 16 bytes past its move.
    const FVQPassInputs Pass{&BeamNodes.data()->Move, &BeamNodes.data()->Before, ToughnessScale};
    int32 RunStart = 0;
    for (const FVQBatchRun& Run : BeamBatchRuns)
    {
        FVQBeamBatch* const First = BeamBatches.data() + RunStart;
        const size_t Count = static_cast<size_t>(Run.End - RunStart);
        if (Run.bMixedPair)
        {
            if (Run.bBlocks)
            {
                SolveMixedPair<true>(Pass, First, H2);
            }
            else
            {
                SolveMixedPair<false>(Pass, First, H2);
            }
        }
        else if (Run.bBlocks)
        {
            SolveBatchesWide<true>(Pass, First, Count, H2);
        }
        else
        {
            SolveBatchesWide<false>(Pass, First, Count, H2);
        }
        RunStart = Run.End;
    }
}

bool FVQSoftBody::CanSolveWide() const
{
    // Until the next build after a rebuild that outgrew the batches, the scalar pass runs.
    return bBeamBatchesValid && IsVectorBeamPassEnabled();
}

void FVQSoftBody::SolveDistanceConstraints(float H)
{
    const bool bLoaded = bBeamNodesLoaded;
    bBeamNodesLoaded = false;
    const float H2 = H * H;
    const int32 N = NumNodes();
    if (!bLoaded)
    {
        const FVQNodeCopyIn Copy{&Positions.data()->X, &PrevPositions.data()->X, InvMasses.data(),
                                 bNodeMarked.data(), BeamNodes.data()};
        if (IsVectorBeamPassEnabled())
        {
            CopyInNodesWide(Copy, N);
        }
        else
        {
            CopyInNodes(Copy, N);
        }
    }
    if (CanSolveWide())
    {
        SolveRunsWide(H2);
    }
    else
    {
        // The reference pass, record by record in the same order.
        int32 Start = 0;
        for (int32 C = 0; C < NumConstraintColours; ++C)
        {
            for (int32 I = Start; I < ConstraintBlockStarts[C]; ++I)
            {
                SolveRecordOnNodes(Constraints[static_cast<size_t>(I)], H2);
            }
            for (int32 I = ConstraintBlockStarts[C]; I + 1 < ConstraintColourEnds[C]; I += 2)
            {
                SolveBlockOnNodes(Constraints[static_cast<size_t>(I)],
                                  Constraints[static_cast<size_t>(I + 1)], H2);
            }
            Start = ConstraintColourEnds[C];
        }
    }
    if (IsVectorBeamPassEnabled())
    {
        CopyOutPositionsWide(BeamNodes.data(), &PrevPositions.data()->X, &Positions.data()->X,
                             &PositionResidues.data()->X, N);
    }
    else
    {
        CopyOutPositions(BeamNodes.data(), &Positions.data()->X, &PositionResidues.data()->X, 0, N);
    }
    bPositionResiduesValid = true;
}
