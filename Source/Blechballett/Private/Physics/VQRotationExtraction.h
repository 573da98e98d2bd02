#pragma once

// The rotation extraction of the knuckle shape matching and of the skinning frames: one
// implementation, inline so both hot loops keep it in registers. The step's evaluation is written
// once for a single float and for four lanes of floats side by side (four independent rotations, as
// the skinning has hundreds of), with the same operations in the same order, so either gives every
// rotation bit for bit the same result.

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

// Four floats, one per rotation, with the arithmetic the evaluation needs.
struct FLanes
{
    __m128 V;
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
// A comparison's result per lane: all ones or all zeros.
struct FLaneMask
{
    __m128 V;
};
inline FLaneMask operator>(FLanes A, FLanes B)
{
    return {_mm_cmpgt_ps(A.V, B.V)};
}
inline FLaneMask operator<(FLanes A, FLanes B)
{
    return {_mm_cmplt_ps(A.V, B.V)};
}
inline FLaneMask operator&&(FLaneMask A, FLaneMask B)
{
    return {_mm_and_ps(A.V, B.V)};
}
inline FLanes Select(FLaneMask Mask, FLanes A, FLanes B)
{
    return {_mm_or_ps(_mm_and_ps(Mask.V, A.V), _mm_andnot_ps(Mask.V, B.V))};
}
inline float Select(bool bMask, float A, float B)
{
    return bMask ? A : B;
}
template <typename TF> TF Splat(float F);
template <> inline float Splat<float>(float F)
{
    return F;
}
template <> inline FLanes Splat<FLanes>(float F)
{
    return {_mm_set1_ps(F)};
}

// One evaluation of the step at the rotation Q (X, Y, Z, W) for the matrix with columns C[0..2]:
// the turn Omega, and whether it is the curved step (see ExtractRotation).
template <typename TF> inline auto EvaluateStep(const TF (&Q)[4], const TF (&C)[3][3], TF (&Omega)[3])
{
    const TF One = Splat<TF>(1.f);
    const TF Zero = Splat<TF>(0.f);
    // The axes of Q, i.e. the columns of its rotation matrix.
    const TF X2 = Q[0] + Q[0], Y2 = Q[1] + Q[1], Z2 = Q[2] + Q[2];
    const TF XX = Q[0] * X2, YY = Q[1] * Y2, ZZ = Q[2] * Z2;
    const TF XY = Q[0] * Y2, XZ = Q[0] * Z2, YZ = Q[1] * Z2;
    const TF WX = Q[3] * X2, WY = Q[3] * Y2, WZ = Q[3] * Z2;
    const TF R[3][3] = {{One - (YY + ZZ), XY + WZ, XZ - WY},
                        {XY - WZ, One - (XX + ZZ), YZ + WX},
                        {XZ + WY, YZ - WX, One - (XX + YY)}};
    // g = sum r_k x a_k, and tr(R^T A).
    TF G[3];
    for (int32 I = 0; I < 3; ++I)
    {
        const int32 J = (I + 1) % 3, K = (I + 2) % 3;
        G[I] = ((R[0][J] * C[0][K] - R[0][K] * C[0][J]) + (R[1][J] * C[1][K] - R[1][K] * C[1][J])) +
               (R[2][J] * C[2][K] - R[2][K] * C[2][J]);
    }
    const auto Dot = [&](int32 A) { return (R[A][0] * C[A][0] + R[A][1] * C[A][1]) + R[A][2] * C[A][2]; };
    const TF Trace = (Dot(0) + Dot(1)) + Dot(2);

    // The curvature tr(R^T A) 1 - sym(A R^T) is symmetric: six entries.
    TF H[3][3];
    for (int32 Row = 0; Row < 3; ++Row)
    {
        for (int32 Col = Row; Col < 3; ++Col)
        {
            const TF Sum = C[0][Row] * R[0][Col] + C[0][Col] * R[0][Row] + C[1][Row] * R[1][Col] +
                           C[1][Col] * R[1][Row] + C[2][Row] * R[2][Col] + C[2][Col] * R[2][Row];
            H[Row][Col] = H[Col][Row] = (Row == Col ? Trace : Zero) - Splat<TF>(0.5f) * Sum;
        }
    }
    // Sylvester's test with a margin; the third minor is the determinant the solve divides by.
    const TF C00 = H[1][1] * H[2][2] - H[1][2] * H[1][2];
    const TF C01 = H[1][2] * H[0][2] - H[0][1] * H[2][2];
    const TF C02 = H[0][1] * H[1][2] - H[1][1] * H[0][2];
    const TF Minor2 = H[0][0] * H[1][1] - H[0][1] * H[0][1];
    const TF Det = H[0][0] * C00 + H[0][1] * C01 + H[0][2] * C02;
    const TF Share = Splat<TF>(MinCurvatureShare);
    const auto bCurved = Trace > Zero && H[0][0] > Share * Trace && Minor2 > Share * Trace * Trace &&
                         Det > Share * Trace * Trace * Trace;
    // The curved step, or where the curvature is not safely positive the plain one. (A vector divided
    // by a number is multiplied by its inverse.)
    const TF C11 = H[0][0] * H[2][2] - H[0][2] * H[0][2];
    const TF C12 = H[0][1] * H[0][2] - H[0][0] * H[1][2];
    const TF InvDet = One / Det;
    const TF Curved[3] = {(C00 * G[0] + C01 * G[1] + C02 * G[2]) * InvDet,
                          (C01 * G[0] + C11 * G[1] + C12 * G[2]) * InvDet,
                          (C02 * G[0] + C12 * G[1] + Minor2 * G[2]) * InvDet};
    const TF InvScale = One / (Select(Trace < Zero, Zero - Trace, Trace) + Splat<TF>(1.e-9f));
    for (int32 I = 0; I < 3; ++I)
    {
        Omega[I] = Select(bCurved, Curved[I], G[I] * InvScale);
    }
    return bCurved;
}

// Turns Q by Omega, unless the step is below the stop: false then, and Q is final.
inline bool TakeStep(FQuat4f& Q, const FVector3f& Omega, bool bCurved, float CurvedStepTolerance)
{
    const float Angle = Omega.Size();
    // A plain step's size says little about the distance left, so only curved steps stop early.
    if (!(Angle >= RotationTolerance) || (bCurved && Angle < CurvedStepTolerance))
    {
        return false;
    }
    Q = FQuat4f(Omega / Angle, FMath::Min(Angle, MaxRotationStep)) * Q;
    const float SizeSquared = Q.SizeSquared();
    Q = SizeSquared < 1.e-8f ? FQuat4f::Identity : Q * (1.f / std::sqrt(SizeSquared));
    return true;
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
    FLanes C[3][3];
    for (int32 Col = 0; Col < 3; ++Col)
    {
        for (int32 Row = 0; Row < 3; ++Row)
        {
            C[Col][Row] = {_mm_setr_ps((*Columns[Lane(0)])[Col][Row], (*Columns[Lane(1)])[Col][Row],
                                       (*Columns[Lane(2)])[Col][Row], (*Columns[Lane(3)])[Col][Row])};
        }
    }
    FQuat4f Q[4] = {*Rotations[Lane(0)], *Rotations[Lane(1)], *Rotations[Lane(2)], *Rotations[Lane(3)]};
    bool bActive[4] = {Count > 0, Count > 1, Count > 2, Count > 3};
    for (int32 Iteration = 0; Iteration < MaxIterations; ++Iteration)
    {
        if (!(bActive[0] || bActive[1] || bActive[2] || bActive[3]))
        {
            break;
        }
        const FLanes QL[4] = {{_mm_setr_ps(Q[0].X, Q[1].X, Q[2].X, Q[3].X)},
                              {_mm_setr_ps(Q[0].Y, Q[1].Y, Q[2].Y, Q[3].Y)},
                              {_mm_setr_ps(Q[0].Z, Q[1].Z, Q[2].Z, Q[3].Z)},
                              {_mm_setr_ps(Q[0].W, Q[1].W, Q[2].W, Q[3].W)}};
        FLanes Omega[3];
        const int32 CurvedBits = _mm_movemask_ps(EvaluateStep(QL, C, Omega).V);
        alignas(16) float O[3][4];
        for (int32 I = 0; I < 3; ++I)
        {
            _mm_store_ps(O[I], Omega[I].V);
        }
        for (int32 L = 0; L < 4; ++L)
        {
            if (bActive[L])
            {
                bActive[L] = TakeStep(Q[L], FVector3f(O[0][L], O[1][L], O[2][L]), (CurvedBits >> L) & 1,
                                      CurvedStepTolerance);
            }
        }
    }
    for (int32 L = 0; L < Count; ++L)
    {
        *Rotations[L] = Q[L];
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
    const float C[3][3] = {{Columns[0].X, Columns[0].Y, Columns[0].Z},
                           {Columns[1].X, Columns[1].Y, Columns[1].Z},
                           {Columns[2].X, Columns[2].Y, Columns[2].Z}};
    FQuat4f Q = InOutRotation;
    for (int32 Iteration = 0; Iteration < MaxIterations; ++Iteration)
    {
        const float QL[4] = {Q.X, Q.Y, Q.Z, Q.W};
        float Omega[3];
        const bool bCurved = VQRotationExtraction::EvaluateStep(QL, C, Omega);
        if (!VQRotationExtraction::TakeStep(Q, FVector3f(Omega[0], Omega[1], Omega[2]), bCurved,
                                            CurvedStepTolerance))
        {
            break;
        }
    }
    InOutRotation = Q;
    return Q;
}
