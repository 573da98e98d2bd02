#pragma once

// A small 3 x 3 single-precision matrix for the rigid-body sums of the wheel knuckles (inertia
// tensors and their inverses). Row-major; M * v is the usual matrix-vector product.

#include "CoreTypes.h"
#include "Math/Vector.h"

#include <array>
#include <cmath>

struct FVQMatrix3
{
    // M[Row][Column]
    std::array<std::array<float, 3>, 3> M{};

    static FVQMatrix3 Identity()
    {
        FVQMatrix3 Result;
        Result.M[0][0] = Result.M[1][1] = Result.M[2][2] = 1.f;
        return Result;
    }

    FVector3f operator*(const FVector3f& V) const
    {
        return FVector3f(M[0][0] * V.X + M[0][1] * V.Y + M[0][2] * V.Z,
                         M[1][0] * V.X + M[1][1] * V.Y + M[1][2] * V.Z,
                         M[2][0] * V.X + M[2][1] * V.Y + M[2][2] * V.Z);
    }

    // Adds the inertia of a point mass at offset R from the centre: Mass (|R|^2 1 - R R^T).
    void AddPointInertia(float Mass, const FVector3f& R)
    {
        const float R2 = R.SizeSquared();
        const float C[3] = {R.X, R.Y, R.Z};
        for (int32 Row = 0; Row < 3; ++Row)
        {
            for (int32 Col = 0; Col < 3; ++Col)
            {
                M[Row][Col] += Mass * ((Row == Col ? R2 : 0.f) - C[Row] * C[Col]);
            }
        }
    }
};

// The inverse of A by cofactors (computed in double precision). False, with OutInverse untouched,
// when |det A| < 1e-12 or the result is not finite.
inline bool Invert3x3(const FVQMatrix3& A, FVQMatrix3& OutInverse)
{
    const auto& M = A.M;
    const double C00 = double(M[1][1]) * M[2][2] - double(M[1][2]) * M[2][1];
    const double C01 = double(M[1][2]) * M[2][0] - double(M[1][0]) * M[2][2];
    const double C02 = double(M[1][0]) * M[2][1] - double(M[1][1]) * M[2][0];
    const double Det = M[0][0] * C00 + M[0][1] * C01 + M[0][2] * C02;
    if (!(std::abs(Det) >= 1.e-12) || !std::isfinite(Det))
    {
        return false;
    }
    const double InvDet = 1.0 / Det;
    FVQMatrix3 Result;
    Result.M[0][0] = float(C00 * InvDet);
    Result.M[1][0] = float(C01 * InvDet);
    Result.M[2][0] = float(C02 * InvDet);
    Result.M[0][1] = float((double(M[0][2]) * M[2][1] - double(M[0][1]) * M[2][2]) * InvDet);
    Result.M[1][1] = float((double(M[0][0]) * M[2][2] - double(M[0][2]) * M[2][0]) * InvDet);
    Result.M[2][1] = float((double(M[0][1]) * M[2][0] - double(M[0][0]) * M[2][1]) * InvDet);
    Result.M[0][2] = float((double(M[0][1]) * M[1][2] - double(M[0][2]) * M[1][1]) * InvDet);
    Result.M[1][2] = float((double(M[0][2]) * M[1][0] - double(M[0][0]) * M[1][2]) * InvDet);
    Result.M[2][2] = float((double(M[0][0]) * M[1][1] - double(M[0][1]) * M[1][0]) * InvDet);
    OutInverse = Result;
    return true;
}
