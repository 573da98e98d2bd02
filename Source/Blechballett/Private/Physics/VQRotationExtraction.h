#pragma once

// The rotation extraction of the knuckle shape matching and of the skinning frames, inline so both
// hot loops keep it in registers: one rotation at a time, and four side by side on vector lanes for
// the skinning's hundreds of independent bones. The four-lane form makes the same operations in the
// same order as the one-rotation form (a test holds the two to the same bits), so a change to the
// step must be made in both.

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
inline FLanes Splat(float F)
{
    return {_mm_set1_ps(F)};
}

// ExtractRotation's evaluation of one step (see there), for four rotations on the four lanes with
// the same operations in the same order: the turn Omega at the rotation Q (X, Y, Z, W) for the matrix
// with columns C[0..2], and on which lanes it is the curved step. Every lane works out both steps
// and takes its own.
inline FLaneMask EvaluateStep(const FLanes (&Q)[4], const FLanes (&C)[3][3], FLanes (&Omega)[3])
{
    const FLanes One = Splat(1.f);
    const FLanes Zero = Splat(0.f);
    // The axes of Q, i.e. the columns of its rotation matrix.
    const FLanes X2 = Q[0] + Q[0], Y2 = Q[1] + Q[1], Z2 = Q[2] + Q[2];
    const FLanes XX = Q[0] * X2, YY = Q[1] * Y2, ZZ = Q[2] * Z2;
    const FLanes XY = Q[0] * Y2, XZ = Q[0] * Z2, YZ = Q[1] * Z2;
    const FLanes WX = Q[3] * X2, WY = Q[3] * Y2, WZ = Q[3] * Z2;
    const FLanes R[3][3] = {{One - (YY + ZZ), XY + WZ, XZ - WY},
                            {XY - WZ, One - (XX + ZZ), YZ + WX},
                            {XZ + WY, YZ - WX, One - (XX + YY)}};
    // g = sum r_k x a_k, and tr(R^T A).
    FLanes G[3];
    for (int32 I = 0; I < 3; ++I)
    {
        const int32 J = (I + 1) % 3, K = (I + 2) % 3;
        G[I] = ((R[0][J] * C[0][K] - R[0][K] * C[0][J]) + (R[1][J] * C[1][K] - R[1][K] * C[1][J])) +
               (R[2][J] * C[2][K] - R[2][K] * C[2][J]);
    }
    const auto Dot = [&](int32 A) { return (R[A][0] * C[A][0] + R[A][1] * C[A][1]) + R[A][2] * C[A][2]; };
    const FLanes Trace = (Dot(0) + Dot(1)) + Dot(2);

    // The curvature tr(R^T A) 1 - sym(A R^T) is symmetric: six entries.
    FLanes H[3][3];
    for (int32 Row = 0; Row < 3; ++Row)
    {
        for (int32 Col = Row; Col < 3; ++Col)
        {
            const FLanes Sum = C[0][Row] * R[0][Col] + C[0][Col] * R[0][Row] + C[1][Row] * R[1][Col] +
                               C[1][Col] * R[1][Row] + C[2][Row] * R[2][Col] + C[2][Col] * R[2][Row];
            H[Row][Col] = H[Col][Row] = (Row == Col ? Trace : Zero) - Splat(0.5f) * Sum;
        }
    }
    // Sylvester's test with a margin; the third minor is the determinant the solve divides by.
    const FLanes C00 = H[1][1] * H[2][2] - H[1][2] * H[1][2];
    const FLanes C01 = H[1][2] * H[0][2] - H[0][1] * H[2][2];
    const FLanes C02 = H[0][1] * H[1][2] - H[1][1] * H[0][2];
    const FLanes Minor2 = H[0][0] * H[1][1] - H[0][1] * H[0][1];
    const FLanes Det = H[0][0] * C00 + H[0][1] * C01 + H[0][2] * C02;
    const FLanes Share = Splat(MinCurvatureShare);
    const auto bCurved = Trace > Zero && H[0][0] > Share * Trace && Minor2 > Share * Trace * Trace &&
                         Det > Share * Trace * Trace * Trace;
    // The curved step, or where the curvature is not safely positive the plain one. (A vector divided
    // by a number is multiplied by its inverse.)
    const FLanes C11 = H[0][0] * H[2][2] - H[0][2] * H[0][2];
    const FLanes C12 = H[0][1] * H[0][2] - H[0][0] * H[1][2];
    const FLanes InvDet = One / Det;
    const FLanes Curved[3] = {(C00 * G[0] + C01 * G[1] + C02 * G[2]) * InvDet,
                              (C01 * G[0] + C11 * G[1] + C12 * G[2]) * InvDet,
                              (C02 * G[0] + C12 * G[1] + Minor2 * G[2]) * InvDet};
    const FLanes InvScale = One / (Select(Trace < Zero, Zero - Trace, Trace) + Splat(1.e-9f));
    for (int32 I = 0; I < 3; ++I)
    {
        Omega[I] = Select(bCurved, Curved[I], G[I] * InvScale);
    }
    return bCurved;
}

// ExtractRotation's turn of Q by Omega (of length Angle) and its normalisation, for the four lanes
// with the same operations in the same order, on the lanes whose bit is set in Moving; the others
// keep their Q. Only the sine and cosine are taken lane by lane, by the same calls as the quaternion's.
inline void TakeSteps(FLanes (&Q)[4], const FLanes (&Omega)[3], const FLanes& Angle, int32 Moving)
{
    const FLanes One = Splat(1.f);
    const FLanes MaxStep = Splat(MaxRotationStep);
    // Omega / Angle as a vector divided by a number: times the inverse.
    const FLanes InvAngle = One / Angle;
    const FLanes Axis[3] = {Omega[0] * InvAngle, Omega[1] * InvAngle, Omega[2] * InvAngle};
    // FMath::Min(Angle, MaxRotationStep), then the half angle of the quaternion.
    const FLanes Half = Splat(0.5f) * Select(Angle < MaxStep, Angle, MaxStep);
    alignas(16) float HalfOf[4];
    alignas(16) float SinOf[4] = {0.f, 0.f, 0.f, 0.f};
    alignas(16) float CosOf[4] = {1.f, 1.f, 1.f, 1.f};
    _mm_store_ps(HalfOf, Half.V);
    for (int32 L = 0; L < 4; ++L)
    {
        if ((Moving >> L) & 1)
        {
            SinOf[L] = std::sin(HalfOf[L]);
            CosOf[L] = std::cos(HalfOf[L]);
        }
    }
    const FLanes S = {_mm_load_ps(SinOf)};
    // The turn R = (axis sin, cos) and the product R * Q, term by term as the quaternion's own.
    const FLanes RX = Axis[0] * S, RY = Axis[1] * S, RZ = Axis[2] * S, RW = {_mm_load_ps(CosOf)};
    const FLanes NX = ((RW * Q[0] + RX * Q[3]) + RY * Q[2]) - RZ * Q[1];
    const FLanes NY = ((RW * Q[1] - RX * Q[2]) + RY * Q[3]) + RZ * Q[0];
    const FLanes NZ = ((RW * Q[2] + RX * Q[1]) - RY * Q[0]) + RZ * Q[3];
    const FLanes NW = ((RW * Q[3] - RX * Q[0]) - RY * Q[1]) - RZ * Q[2];
    // Normalised, or the identity where the product has (nearly) no length.
    const FLanes SizeSquared = ((NX * NX + NY * NY) + NZ * NZ) + NW * NW;
    const FLanes Scale = One / FLanes{_mm_sqrt_ps(SizeSquared.V)};
    const FLaneMask Vanishes = SizeSquared < Splat(1.e-8f);
    const FLanes Zero = Splat(0.f);
    const FLanes Normalised[4] = {Select(Vanishes, Zero, NX * Scale), Select(Vanishes, Zero, NY * Scale),
                                  Select(Vanishes, Zero, NZ * Scale), Select(Vanishes, One, NW * Scale)};
    const FLaneMask Take = {_mm_castsi128_ps(_mm_cmpgt_epi32(
        _mm_and_si128(_mm_set1_epi32(Moving), _mm_setr_epi32(1, 2, 4, 8)), _mm_setzero_si128()))};
    for (int32 K = 0; K < 4; ++K)
    {
        Q[K] = Select(Take, Normalised[K], Q[K]);
    }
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
    const FQuat4f* const Q[4] = {Rotations[Lane(0)], Rotations[Lane(1)], Rotations[Lane(2)],
                                 Rotations[Lane(3)]};
    FLanes QL[4] = {{_mm_setr_ps(Q[0]->X, Q[1]->X, Q[2]->X, Q[3]->X)},
                    {_mm_setr_ps(Q[0]->Y, Q[1]->Y, Q[2]->Y, Q[3]->Y)},
                    {_mm_setr_ps(Q[0]->Z, Q[1]->Z, Q[2]->Z, Q[3]->Z)},
                    {_mm_setr_ps(Q[0]->W, Q[1]->W, Q[2]->W, Q[3]->W)}};
    // A bit per lane still turning.
    int32 Active = (1 << Count) - 1;
    const FLanes Tolerance = Splat(RotationTolerance);
    const FLanes CurvedTolerance = Splat(CurvedStepTolerance);
    for (int32 Iteration = 0; Iteration < MaxIterations && Active != 0; ++Iteration)
    {
        FLanes Omega[3];
        const FLaneMask bCurved = EvaluateStep(QL, C, Omega);
        const FLanes Angle = {
            _mm_sqrt_ps(((Omega[0] * Omega[0] + Omega[1] * Omega[1]) + Omega[2] * Omega[2]).V)};
        // The stop: no step below the tolerance (or a NaN), and only curved steps stop early.
        const int32 Large = _mm_movemask_ps(_mm_cmpge_ps(Angle.V, Tolerance.V));
        const int32 Settled = _mm_movemask_ps((bCurved && (Angle < CurvedTolerance)).V);
        Active &= Large & ~Settled;
        if (Active != 0)
        {
            TakeSteps(QL, Omega, Angle, Active);
        }
    }
    alignas(16) float Out[4][4];
    for (int32 K = 0; K < 4; ++K)
    {
        _mm_store_ps(Out[K], QL[K].V);
    }
    for (int32 L = 0; L < Count; ++L)
    {
        *Rotations[L] = FQuat4f(Out[0][L], Out[1][L], Out[2][L], Out[3][L]);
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
