#pragma once

// The few matrix operations the renderer needs, in the layout GL takes (column-major floats).
// Points are column vectors: P' = M * P.

#include "CoreMinimal.h"

#include <array>
#include <cmath>

struct FGLMatrix
{
    // M[Column * 4 + Row].
    std::array<float, 16> M{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    float& At(int32 Row, int32 Column) { return M[size_t(Column * 4 + Row)]; }
    float At(int32 Row, int32 Column) const { return M[size_t(Column * 4 + Row)]; }
    const float* Data() const { return M.data(); }

    FGLMatrix operator*(const FGLMatrix& B) const
    {
        FGLMatrix R;
        for (int32 Column = 0; Column < 4; ++Column)
        {
            for (int32 Row = 0; Row < 4; ++Row)
            {
                float Sum = 0.f;
                for (int32 K = 0; K < 4; ++K)
                {
                    Sum += At(Row, K) * B.At(K, Column);
                }
                R.At(Row, Column) = Sum;
            }
        }
        return R;
    }

    // The transform T (scale, then rotation, then translation) with Origin subtracted from its
    // translation, so that world positions come out relative to the view (small numbers keep float
    // precision far from the world origin).
    static FGLMatrix FromTransform(const FTransform& T, const FVector& Origin = FVector(0.0))
    {
        const FQuat& Q = T.GetRotation();
        const FVector S = T.GetScale3D();
        const FVector X = Q.RotateVector(FVector(S.X, 0, 0));
        const FVector Y = Q.RotateVector(FVector(0, S.Y, 0));
        const FVector Z = Q.RotateVector(FVector(0, 0, S.Z));
        const FVector P = T.GetLocation() - Origin;
        FGLMatrix R;
        R.M = {float(X.X), float(X.Y), float(X.Z), 0.f, float(Y.X), float(Y.Y), float(Y.Z), 0.f,
               float(Z.X), float(Z.Y), float(Z.Z), 0.f, float(P.X), float(P.Y), float(P.Z), 1.f};
        return R;
    }

    // World (relative to the eye) to GL eye space for an eye looking along Rotation's X with Z up:
    // GL looks down -Z with Y up and X right, so engine right (Y) is GL X, engine up (Z) is GL Y and
    // engine forward (X) is GL -Z. The change of axes is a reflection, so the engine's outward
    // triangles (whose (B - A) x (C - A) points out) reach the screen clockwise.
    static FGLMatrix View(const FQuat& Rotation)
    {
        const FVector Forward = Rotation.GetAxisX();
        const FVector Right = Rotation.GetAxisY();
        const FVector Up = Rotation.GetAxisZ();
        FGLMatrix R;
        R.M = {float(Right.X),
               float(Up.X),
               float(-Forward.X),
               0.f,
               float(Right.Y),
               float(Up.Y),
               float(-Forward.Y),
               0.f,
               float(Right.Z),
               float(Up.Z),
               float(-Forward.Z),
               0.f,
               0.f,
               0.f,
               0.f,
               1.f};
        return R;
    }

    static FGLMatrix Perspective(float VerticalFovRadians, float Aspect, float Near, float Far)
    {
        const float F = 1.f / std::tan(VerticalFovRadians * 0.5f);
        FGLMatrix R;
        R.M = {F / Aspect,
               0.f,
               0.f,
               0.f,
               0.f,
               F,
               0.f,
               0.f,
               0.f,
               0.f,
               (Far + Near) / (Near - Far),
               -1.f,
               0.f,
               0.f,
               2.f * Far * Near / (Near - Far),
               0.f};
        return R;
    }

    static FGLMatrix Orthographic(float HalfWidth, float HalfHeight, float Near, float Far)
    {
        FGLMatrix R;
        R.M = {1.f / HalfWidth,
               0.f,
               0.f,
               0.f,
               0.f,
               1.f / HalfHeight,
               0.f,
               0.f,
               0.f,
               0.f,
               -2.f / (Far - Near),
               0.f,
               0.f,
               0.f,
               -(Far + Near) / (Far - Near),
               1.f};
        return R;
    }

    // Inverse of an affine matrix (any invertible 3x3 part); identity when singular.
    FGLMatrix InverseAffine() const
    {
        const double A = At(0, 0), B = At(0, 1), C = At(0, 2);
        const double D = At(1, 0), E = At(1, 1), F = At(1, 2);
        const double G = At(2, 0), H = At(2, 1), I = At(2, 2);
        const double Det = A * (E * I - F * H) - B * (D * I - F * G) + C * (D * H - E * G);
        FGLMatrix R;
        if (std::abs(Det) < 1.e-20)
        {
            return R;
        }
        const double Inv = 1.0 / Det;
        const double R00 = (E * I - F * H) * Inv, R01 = (C * H - B * I) * Inv, R02 = (B * F - C * E) * Inv;
        const double R10 = (F * G - D * I) * Inv, R11 = (A * I - C * G) * Inv, R12 = (C * D - A * F) * Inv;
        const double R20 = (D * H - E * G) * Inv, R21 = (B * G - A * H) * Inv, R22 = (A * E - B * D) * Inv;
        const double Tx = At(0, 3), Ty = At(1, 3), Tz = At(2, 3);
        R.At(0, 0) = float(R00);
        R.At(0, 1) = float(R01);
        R.At(0, 2) = float(R02);
        R.At(1, 0) = float(R10);
        R.At(1, 1) = float(R11);
        R.At(1, 2) = float(R12);
        R.At(2, 0) = float(R20);
        R.At(2, 1) = float(R21);
        R.At(2, 2) = float(R22);
        R.At(0, 3) = float(-(R00 * Tx + R01 * Ty + R02 * Tz));
        R.At(1, 3) = float(-(R10 * Tx + R11 * Ty + R12 * Tz));
        R.At(2, 3) = float(-(R20 * Tx + R21 * Ty + R22 * Tz));
        return R;
    }

    // Determinant of the 3x3 part: negative for a mirroring transform.
    float Determinant3() const
    {
        return At(0, 0) * (At(1, 1) * At(2, 2) - At(1, 2) * At(2, 1)) -
               At(0, 1) * (At(1, 0) * At(2, 2) - At(1, 2) * At(2, 0)) +
               At(0, 2) * (At(1, 0) * At(2, 1) - At(1, 1) * At(2, 0));
    }
};

// Does a transform mirror (an odd number of negative scale components)?
inline bool IsMirrored(const FTransform& T)
{
    const FVector S = T.GetScale3D();
    return S.X * S.Y * S.Z < 0.0;
}
