#pragma once

// The rotation extraction of the knuckle shape matching and of the skinning frames, inline so both
// hot loops keep it in registers: one rotation at a time, and four or eight side by side on vector
// lanes for the skinning's hundreds of independent bones. The lane forms make the same operations in
// the same order as the one-rotation form (tests hold them to the same bits), so a change to the step
// must be made in the one-rotation form and in the lane form, which is one template for both widths.

#include "Physics/VQSoftBody.h"

#include "Math/MathUtility.h"

#include <cmath>
#include <immintrin.h>

namespace VQRotationExtraction
{
// Rotation extraction: the stop, and the largest turn of one step, rad.
constexpr float RotationTolerance = 1.e-7f;
constexpr float MaxRotationStep = 1.f;
// The curved step is taken only where the curvature's smallest leading minors exceed this share of
// the objective's scale (tr(R^T A), squared and cubed for the larger minors).
constexpr float MinCurvatureShare = 1.e-3f;

// A comparison's result per lane: all ones or all zeros.
struct FLaneMask
{
    __m128 V;
};
// Four floats, one per rotation, with the arithmetic the evaluation needs.
struct FLanes
{
    using FMask = FLaneMask;
    static constexpr int32 Width = 4;
    __m128 V;
    static FLanes Splat(float F) { return {_mm_set1_ps(F)}; }
    static FLanes Load(const float* F) { return {_mm_load_ps(F)}; }
    void Store(float* F) const { _mm_store_ps(F, V); }
    // All ones on the lanes whose bit is set in Bits.
    static FMask FromBits(int32 Bits)
    {
        return {_mm_castsi128_ps(_mm_cmpgt_epi32(
            _mm_and_si128(_mm_set1_epi32(Bits), _mm_setr_epi32(1, 2, 4, 8)), _mm_setzero_si128()))};
    }
};
inline FLanes operator+(FLanes A, FLanes B)
{
    return {_mm_add_ps(A.V, B.V)};
}
inline FLanes operator-(FLanes A, FLanes B)
{
    return {_mm_sub_ps(A.V, B.V)};
}
inline FLanes operator*(FLanes A, FLanes B)
{
    return {_mm_mul_ps(A.V, B.V)};
}
inline FLanes operator/(FLanes A, FLanes B)
{
    return {_mm_div_ps(A.V, B.V)};
}
inline FLanes Sqrt(FLanes A)
{
    return {_mm_sqrt_ps(A.V)};
}
inline FLaneMask operator>(FLanes A, FLanes B)
{
    return {_mm_cmpgt_ps(A.V, B.V)};
}
inline FLaneMask operator<(FLanes A, FLanes B)
{
    return {_mm_cmplt_ps(A.V, B.V)};
}
inline FLaneMask operator>=(FLanes A, FLanes B)
{
    return {_mm_cmpge_ps(A.V, B.V)};
}
inline FLaneMask operator&&(FLaneMask A, FLaneMask B)
{
    return {_mm_and_ps(A.V, B.V)};
}
inline int32 MoveMask(FLaneMask A)
{
    return _mm_movemask_ps(A.V);
}
inline FLanes Select(FLaneMask Mask, FLanes A, FLanes B)
{
    return {_mm_or_ps(_mm_and_ps(Mask.V, A.V), _mm_andnot_ps(Mask.V, B.V))};
}
inline FLanes Splat(float F)
{
    return {_mm_set1_ps(F)};
}

// The same on the eight lanes of AVX registers, for code that runs only where the processor has AVX
// (the callers carry the target and inline these). The operations are the four-lane ones lane by lane,
// with the same rounding; the comparisons are the ordered ones SSE's are.
struct FLaneMask8
{
    __m256 V;
};
struct FLanes8
{
    using FMask = FLaneMask8;
    static constexpr int32 Width = 8;
    __m256 V;
    __attribute__((target("avx"))) static FLanes8 Splat(float F) { return {_mm256_set1_ps(F)}; }
    __attribute__((target("avx"))) static FLanes8 Load(const float* F) { return {_mm256_load_ps(F)}; }
    __attribute__((target("avx"))) void Store(float* F) const { _mm256_store_ps(F, V); }
    __attribute__((target("avx"))) static FMask FromBits(int32 Bits)
    {
        const __m128i All = _mm_set1_epi32(Bits);
        const __m128i Low =
            _mm_cmpgt_epi32(_mm_and_si128(All, _mm_setr_epi32(1, 2, 4, 8)), _mm_setzero_si128());
        const __m128i High =
            _mm_cmpgt_epi32(_mm_and_si128(All, _mm_setr_epi32(16, 32, 64, 128)), _mm_setzero_si128());
        return {_mm256_castsi256_ps(_mm256_insertf128_si256(_mm256_castsi128_si256(Low), High, 1))};
    }
};
__attribute__((target("avx"))) inline FLanes8 operator+(FLanes8 A, FLanes8 B)
{
    return {_mm256_add_ps(A.V, B.V)};
}
__attribute__((target("avx"))) inline FLanes8 operator-(FLanes8 A, FLanes8 B)
{
    return {_mm256_sub_ps(A.V, B.V)};
}
__attribute__((target("avx"))) inline FLanes8 operator*(FLanes8 A, FLanes8 B)
{
    return {_mm256_mul_ps(A.V, B.V)};
}
__attribute__((target("avx"))) inline FLanes8 operator/(FLanes8 A, FLanes8 B)
{
    return {_mm256_div_ps(A.V, B.V)};
}
__attribute__((target("avx"))) inline FLanes8 Sqrt(FLanes8 A)
{
    return {_mm256_sqrt_ps(A.V)};
}
__attribute__((target("avx"))) inline FLaneMask8 operator>(FLanes8 A, FLanes8 B)
{
    return {_mm256_cmp_ps(A.V, B.V, _CMP_GT_OS)};
}
__attribute__((target("avx"))) inline FLaneMask8 operator<(FLanes8 A, FLanes8 B)
{
    return {_mm256_cmp_ps(A.V, B.V, _CMP_LT_OS)};
}
__attribute__((target("avx"))) inline FLaneMask8 operator>=(FLanes8 A, FLanes8 B)
{
    return {_mm256_cmp_ps(A.V, B.V, _CMP_GE_OS)};
}
__attribute__((target("avx"))) inline FLaneMask8 operator&&(FLaneMask8 A, FLaneMask8 B)
{
    return {_mm256_and_ps(A.V, B.V)};
}
__attribute__((target("avx"))) inline int32 MoveMask(FLaneMask8 A)
{
    return _mm256_movemask_ps(A.V);
}
__attribute__((target("avx"))) inline FLanes8 Select(FLaneMask8 Mask, FLanes8 A, FLanes8 B)
{
    return {_mm256_or_ps(_mm256_and_ps(Mask.V, A.V), _mm256_andnot_ps(Mask.V, B.V))};
}

// The 4 x 4 transpose in each half of four AVX registers: In[K] holding four-float rows K and K + 4,
// Out[C] holds entry C of the eight rows (rows 0-3 low, 4-7 high), and the other way round, since
// the transpose is its own inverse. It moves floats and rounds nothing.
__attribute__((target("avx"))) inline void TransposeInHalves(const __m256 (&In)[4], __m256 (&Out)[4])
{
    const __m256 T0 = _mm256_unpacklo_ps(In[0], In[1]);
    const __m256 T1 = _mm256_unpackhi_ps(In[0], In[1]);
    const __m256 T2 = _mm256_unpacklo_ps(In[2], In[3]);
    const __m256 T3 = _mm256_unpackhi_ps(In[2], In[3]);
    Out[0] = _mm256_shuffle_ps(T0, T2, _MM_SHUFFLE(1, 0, 1, 0));
    Out[1] = _mm256_shuffle_ps(T0, T2, _MM_SHUFFLE(3, 2, 3, 2));
    Out[2] = _mm256_shuffle_ps(T1, T3, _MM_SHUFFLE(1, 0, 1, 0));
    Out[3] = _mm256_shuffle_ps(T1, T3, _MM_SHUFFLE(3, 2, 3, 2));
}

// ExtractRotation's evaluation of one step (see there), for a rotation on each lane of FLanes or
// FLanes8 with the same operations in the same order: the turn Omega at the rotation Q (X, Y, Z, W)
// for the matrix with columns C[0..2], and on which lanes it is the curved step. Every lane works out
// both steps and takes its own.
template <typename FL>
inline typename FL::FMask EvaluateStep(const FL (&Q)[4], const FL (&C)[3][3], FL (&Omega)[3])
{
    const FL One = FL::Splat(1.f);
    const FL Zero = FL::Splat(0.f);
    // The axes of Q, i.e. the columns of its rotation matrix.
    const FL X2 = Q[0] + Q[0], Y2 = Q[1] + Q[1], Z2 = Q[2] + Q[2];
    const FL XX = Q[0] * X2, YY = Q[1] * Y2, ZZ = Q[2] * Z2;
    const FL XY = Q[0] * Y2, XZ = Q[0] * Z2, YZ = Q[1] * Z2;
    const FL WX = Q[3] * X2, WY = Q[3] * Y2, WZ = Q[3] * Z2;
    const FL R[3][3] = {{One - (YY + ZZ), XY + WZ, XZ - WY},
                        {XY - WZ, One - (XX + ZZ), YZ + WX},
                        {XZ + WY, YZ - WX, One - (XX + YY)}};
    // The curvature tr(R^T A) 1 - sym(A R^T) is symmetric: six entries. Its entry (Row, Col).
    FL H[3][3];
    const auto SetCurvature = [&](int32 Row, int32 Col, const FL& Diagonal)
    {
        const FL Sum = C[0][Row] * R[0][Col] + C[0][Col] * R[0][Row] + C[1][Row] * R[1][Col] +
                       C[1][Col] * R[1][Row] + C[2][Row] * R[2][Col] + C[2][Col] * R[2][Row];
        H[Row][Col] = H[Col][Row] = Diagonal - FL::Splat(0.5f) * Sum;
    };
    // g = sum r_k x a_k. G[I] and the curvature's entry (J, K) off the diagonal take the same six
    // products, so each pair is made together: the products are then done with at once, where making
    // all of g first kept eighteen of them alive in registers that spilled.
    FL G[3];
    for (int32 I = 0; I < 3; ++I)
    {
        const int32 J = (I + 1) % 3, K = (I + 2) % 3;
        G[I] = ((R[0][J] * C[0][K] - R[0][K] * C[0][J]) + (R[1][J] * C[1][K] - R[1][K] * C[1][J])) +
               (R[2][J] * C[2][K] - R[2][K] * C[2][J]);
        SetCurvature(J < K ? J : K, J < K ? K : J, Zero);
    }
    // tr(R^T A), and the diagonal.
    const auto Dot = [&](int32 A) { return (R[A][0] * C[A][0] + R[A][1] * C[A][1]) + R[A][2] * C[A][2]; };
    const FL Trace = (Dot(0) + Dot(1)) + Dot(2);
    for (int32 Row = 0; Row < 3; ++Row)
    {
        SetCurvature(Row, Row, Trace);
    }
    // Sylvester's test with a margin; the third minor is the determinant the solve divides by.
    const FL C00 = H[1][1] * H[2][2] - H[1][2] * H[1][2];
    const FL C01 = H[1][2] * H[0][2] - H[0][1] * H[2][2];
    const FL C02 = H[0][1] * H[1][2] - H[1][1] * H[0][2];
    const FL Minor2 = H[0][0] * H[1][1] - H[0][1] * H[0][1];
    const FL Det = H[0][0] * C00 + H[0][1] * C01 + H[0][2] * C02;
    const FL Share = FL::Splat(MinCurvatureShare);
    const auto bCurved = Trace > Zero && H[0][0] > Share * Trace && Minor2 > Share * Trace * Trace &&
                         Det > Share * Trace * Trace * Trace;
    // The curved step, or where the curvature is not safely positive the plain one. (A vector divided
    // by a number is multiplied by its inverse.)
    const FL C11 = H[0][0] * H[2][2] - H[0][2] * H[0][2];
    const FL C12 = H[0][1] * H[0][2] - H[0][0] * H[1][2];
    const FL InvDet = One / Det;
    const FL Curved[3] = {(C00 * G[0] + C01 * G[1] + C02 * G[2]) * InvDet,
                          (C01 * G[0] + C11 * G[1] + C12 * G[2]) * InvDet,
                          (C02 * G[0] + C12 * G[1] + Minor2 * G[2]) * InvDet};
    const FL InvScale = One / (Select(Trace < Zero, Zero - Trace, Trace) + FL::Splat(1.e-9f));
    for (int32 I = 0; I < 3; ++I)
    {
        Omega[I] = Select(bCurved, Curved[I], G[I] * InvScale);
    }
    return bCurved;
}

// ExtractRotation's turn of Q by Omega (of length Angle) and its normalisation, for every lane with
// the same operations in the same order, on the lanes whose bit is set in Moving; the others keep
// their Q. Only the sine and cosine are taken lane by lane, by the same calls as the quaternion's.
template <typename FL> inline void TakeSteps(FL (&Q)[4], const FL (&Omega)[3], const FL& Angle, int32 Moving)
{
    constexpr int32 Width = FL::Width;
    const FL One = FL::Splat(1.f);
    const FL MaxStep = FL::Splat(MaxRotationStep);
    // Omega / Angle as a vector divided by a number: times the inverse.
    const FL InvAngle = One / Angle;
    const FL Axis[3] = {Omega[0] * InvAngle, Omega[1] * InvAngle, Omega[2] * InvAngle};
    // FMath::Min(Angle, MaxRotationStep), then the half angle of the quaternion.
    const FL Half = FL::Splat(0.5f) * Select(Angle < MaxStep, Angle, MaxStep);
    alignas(32) float HalfOf[Width];
    alignas(32) float SinOf[Width];
    alignas(32) float CosOf[Width];
    Half.Store(HalfOf);
    FL::Splat(0.f).Store(SinOf);
    FL::Splat(1.f).Store(CosOf);
    for (int32 L = 0; L < Width; ++L)
    {
        if ((Moving >> L) & 1)
        {
            SinOf[L] = std::sin(HalfOf[L]);
            CosOf[L] = std::cos(HalfOf[L]);
        }
    }
    const FL S = FL::Load(SinOf);
    // The turn R = (axis sin, cos) and the product R * Q, term by term as the quaternion's own.
    const FL RX = Axis[0] * S, RY = Axis[1] * S, RZ = Axis[2] * S, RW = FL::Load(CosOf);
    const FL NX = ((RW * Q[0] + RX * Q[3]) + RY * Q[2]) - RZ * Q[1];
    const FL NY = ((RW * Q[1] - RX * Q[2]) + RY * Q[3]) + RZ * Q[0];
    const FL NZ = ((RW * Q[2] + RX * Q[1]) - RY * Q[0]) + RZ * Q[3];
    const FL NW = ((RW * Q[3] - RX * Q[0]) - RY * Q[1]) - RZ * Q[2];
    // Normalised, or the identity where the product has (nearly) no length.
    const FL SizeSquared = ((NX * NX + NY * NY) + NZ * NZ) + NW * NW;
    const FL Scale = One / Sqrt(SizeSquared);
    const auto Vanishes = SizeSquared < FL::Splat(1.e-8f);
    const FL Zero = FL::Splat(0.f);
    const FL Normalised[4] = {Select(Vanishes, Zero, NX * Scale), Select(Vanishes, Zero, NY * Scale),
                              Select(Vanishes, Zero, NZ * Scale), Select(Vanishes, One, NW * Scale)};
    const auto Take = FL::FromBits(Moving);
    for (int32 K = 0; K < 4; ++K)
    {
        Q[K] = Select(Take, Normalised[K], Q[K]);
    }
}

// ExtractRotation's iterations for the rotations on the first Count lanes, each with its own columns
// C and warm start Q; the lanes past Count take no part.
template <typename FL>
inline void ExtractRotationsOnLanes(const FL (&C)[3][3], FL (&Q)[4], int32 Count, int32 MaxIterations,
                                    float CurvedStepTolerance)
{
    // A bit per lane still turning.
    int32 Active = (1 << Count) - 1;
    const FL Tolerance = FL::Splat(RotationTolerance);
    const FL CurvedTolerance = FL::Splat(CurvedStepTolerance);
    for (int32 Iteration = 0; Iteration < MaxIterations && Active != 0; ++Iteration)
    {
        FL Omega[3];
        const auto bCurved = EvaluateStep(Q, C, Omega);
        const FL Angle = Sqrt((Omega[0] * Omega[0] + Omega[1] * Omega[1]) + Omega[2] * Omega[2]);
        // The stop: no step below the tolerance (or a NaN), and only curved steps stop early.
        const int32 Large = MoveMask(Angle >= Tolerance);
        const int32 Settled = MoveMask(bCurved && (Angle < CurvedTolerance));
        Active &= Large & ~Settled;
        if (Active != 0)
        {
            TakeSteps(Q, Omega, Angle, Active);
        }
    }
}

// Floats At to At + 3 of four rows, transposed into lanes: float At + K of row L goes to lane L of
// Out[K]. It moves floats and rounds nothing.
inline void TransposeRows(const float* const (&Row)[4], int32 At, FLanes* Out)
{
    __m128 A = _mm_loadu_ps(Row[0] + At), B = _mm_loadu_ps(Row[1] + At), C = _mm_loadu_ps(Row[2] + At),
           D = _mm_loadu_ps(Row[3] + At);
    _MM_TRANSPOSE4_PS(A, B, C, D);
    Out[0] = {A};
    Out[1] = {B};
    Out[2] = {C};
    Out[3] = {D};
}

// ExtractRotation for Count (0 to 4) rotations at once, each with its own columns and warm start.
inline void ExtractRotations4(const std::array<FVector3f, 3>* const (&Columns)[4],
                              FQuat4f* const (&Rotations)[4], int32 Count, int32 MaxIterations,
                              float CurvedStepTolerance)
{
    if (Count <= 0)
    {
        return;
    }
    // Lanes past Count repeat the first rotation and take no part.
    const auto Lane = [Count](int32 L) { return L < Count ? L : 0; };
    // The nine floats of each rotation's columns and the four of its warm start lie in a row: four
    // floats of each at a time go into the lanes by a transpose, which moves floats and rounds nothing.
    static_assert(sizeof(std::array<FVector3f, 3>) == 9 * sizeof(float) && sizeof(FQuat4f) == 4 * sizeof(float));
    const float* const Column[4] = {&(*Columns[Lane(0)])[0].X, &(*Columns[Lane(1)])[0].X,
                                    &(*Columns[Lane(2)])[0].X, &(*Columns[Lane(3)])[0].X};
    FLanes Flat[9];
    TransposeRows(Column, 0, Flat);
    TransposeRows(Column, 4, Flat + 4);
    Flat[8] = {_mm_setr_ps(Column[0][8], Column[1][8], Column[2][8], Column[3][8])};
    const FLanes C[3][3] = {{Flat[0], Flat[1], Flat[2]}, {Flat[3], Flat[4], Flat[5]}, {Flat[6], Flat[7], Flat[8]}};
    const float* const Q[4] = {&Rotations[Lane(0)]->X, &Rotations[Lane(1)]->X, &Rotations[Lane(2)]->X,
                               &Rotations[Lane(3)]->X};
    FLanes QL[4];
    TransposeRows(Q, 0, QL);
    ExtractRotationsOnLanes(C, QL, Count, MaxIterations, CurvedStepTolerance);
    __m128 Out[4] = {QL[0].V, QL[1].V, QL[2].V, QL[3].V};
    _MM_TRANSPOSE4_PS(Out[0], Out[1], Out[2], Out[3]);
    for (int32 L = 0; L < Count; ++L)
    {
        _mm_storeu_ps(&Rotations[L]->X, Out[L]);
    }
}
} // namespace VQRotationExtraction

inline FQuat4f FVQSoftBody::ExtractRotation(const std::array<FVector3f, 3>& Columns, FQuat4f& InOutRotation,
                                            int32 MaxIterations, float CurvedStepTolerance)
{
    // Turns q until tr(R^T A) is largest. The plain gradient step w = g / tr(R^T A), g = sum r_k x a_k,
    // converges only by the factor s_max / tr(S) per step (S the stretch of A), which for the long,
    // thin shape of a knuckle is close to 1: six steps left the target lagging a spinning wheel by so
    // much that the 90 % pull braked the whole car. The step below divides g by the objective's exact
    // curvature, tr(R^T A) 1 - sym(A R^T), instead, and lands on the rotation in two or three steps
    // from a warm start; where that curvature is not safely positive (far from the answer, or a shape
    // with no extent across an axis) it takes the plain step.
    FQuat4f Q = InOutRotation;
    for (int32 Iteration = 0; Iteration < MaxIterations; ++Iteration)
    {
        // The axes of Q, i.e. the columns of its rotation matrix.
        const float X2 = Q.X + Q.X, Y2 = Q.Y + Q.Y, Z2 = Q.Z + Q.Z;
        const float XX = Q.X * X2, YY = Q.Y * Y2, ZZ = Q.Z * Z2;
        const float XY = Q.X * Y2, XZ = Q.X * Z2, YZ = Q.Y * Z2;
        const float WX = Q.W * X2, WY = Q.W * Y2, WZ = Q.W * Z2;
        const FVector3f R[3] = {FVector3f(1.f - (YY + ZZ), XY + WZ, XZ - WY),
                                FVector3f(XY - WZ, 1.f - (XX + ZZ), YZ + WX),
                                FVector3f(XZ + WY, YZ - WX, 1.f - (XX + YY))};
        const FVector3f Gradient = (R[0] ^ Columns[0]) + (R[1] ^ Columns[1]) + (R[2] ^ Columns[2]);
        const float Trace = (R[0] | Columns[0]) + (R[1] | Columns[1]) + (R[2] | Columns[2]);

        // The curvature tr(R^T A) 1 - sym(A R^T) is symmetric: six entries.
        float H[3][3];
        for (int32 Row = 0; Row < 3; ++Row)
        {
            for (int32 Col = Row; Col < 3; ++Col)
            {
                const float Sum = Columns[0][Row] * R[0][Col] + Columns[0][Col] * R[0][Row] +
                                  Columns[1][Row] * R[1][Col] + Columns[1][Col] * R[1][Row] +
                                  Columns[2][Row] * R[2][Col] + Columns[2][Col] * R[2][Row];
                H[Row][Col] = H[Col][Row] = (Row == Col ? Trace : 0.f) - 0.5f * Sum;
            }
        }
        // Sylvester's test with a margin; the third minor is the determinant the solve divides by.
        const float C00 = H[1][1] * H[2][2] - H[1][2] * H[1][2];
        const float C01 = H[1][2] * H[0][2] - H[0][1] * H[2][2];
        const float C02 = H[0][1] * H[1][2] - H[1][1] * H[0][2];
        const float Minor2 = H[0][0] * H[1][1] - H[0][1] * H[0][1];
        const float Det = H[0][0] * C00 + H[0][1] * C01 + H[0][2] * C02;
        const bool bCurved = Trace > 0.f && H[0][0] > VQRotationExtraction::MinCurvatureShare * Trace &&
                             Minor2 > VQRotationExtraction::MinCurvatureShare * Trace * Trace &&
                             Det > VQRotationExtraction::MinCurvatureShare * Trace * Trace * Trace;
        FVector3f Omega;
        if (bCurved)
        {
            const float C11 = H[0][0] * H[2][2] - H[0][2] * H[0][2];
            const float C12 = H[0][1] * H[0][2] - H[0][0] * H[1][2];
            const FVector3f& G = Gradient;
            Omega = FVector3f(C00 * G.X + C01 * G.Y + C02 * G.Z, C01 * G.X + C11 * G.Y + C12 * G.Z,
                              C02 * G.X + C12 * G.Y + Minor2 * G.Z) /
                    Det;
        }
        else
        {
            Omega = Gradient / (FMath::Abs(Trace) + 1.e-9f);
        }
        const float Angle = Omega.Size();
        // A plain step's size says little about the distance left, so only curved steps stop early.
        if (!(Angle >= VQRotationExtraction::RotationTolerance) || (bCurved && Angle < CurvedStepTolerance))
        {
            break;
        }
        Q = FQuat4f(Omega / Angle, FMath::Min(Angle, VQRotationExtraction::MaxRotationStep)) * Q;
        const float SizeSquared = Q.SizeSquared();
        Q = SizeSquared < 1.e-8f ? FQuat4f::Identity : Q * (1.f / std::sqrt(SizeSquared));
    }
    InOutRotation = Q;
    return Q;
}
