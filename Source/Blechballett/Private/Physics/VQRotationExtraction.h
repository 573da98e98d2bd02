#pragma once

// The rotation extraction of the knuckle shape matching and of the skinning frames: one
// implementation, inline so both hot loops keep it in registers.

#include "Physics/VQSoftBody.h"

#include "Math/MathUtility.h"

#include <cmath>

namespace VQRotationExtraction
{
// Rotation extraction: the stop, and the largest turn of one step, rad.
constexpr float RotationTolerance = 1.e-7f;
constexpr float MaxRotationStep = 1.f;
// The curved step is taken only where the curvature's smallest leading minors exceed this share of
// the objective's scale (tr(R^T A), squared and cubed for the larger minors).
constexpr float MinCurvatureShare = 1.e-3f;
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
