#pragma once

// Four wheels' values side by side, wheel L on lane L of one vector, for the stages where a car's
// wheels make the same arithmetic each on its own nodes (the tyre's rigid body, the knuckle moves).
// Every operation is the one the one-wheel code makes with FVector3f, term by term in the same order,
// so a lane's bits are that wheel's own.

#include "Physics/VQRotationExtraction.h"
#include "Physics/VQSoftBody.h"

#include "Math/Vector.h"

#include <bit>
#include <cstring>
#include <immintrin.h>
#include <limits>

namespace VQWheelLanes
{
using VQRotationExtraction::FLaneMask;
using VQRotationExtraction::FLanes;
using VQRotationExtraction::Splat;

struct FVectorLanes
{
    FLanes X, Y, Z;
};
inline FVectorLanes operator+(const FVectorLanes& A, const FVectorLanes& B)
{
    return {A.X + B.X, A.Y + B.Y, A.Z + B.Z};
}
inline FVectorLanes operator-(const FVectorLanes& A, const FVectorLanes& B)
{
    return {A.X - B.X, A.Y - B.Y, A.Z - B.Z};
}
inline FVectorLanes operator*(const FVectorLanes& A, FLanes Scale)
{
    return {A.X * Scale, A.Y * Scale, A.Z * Scale};
}
// The cross product, as FVector3f's operator^.
inline FVectorLanes operator^(const FVectorLanes& A, const FVectorLanes& B)
{
    return {A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X};
}
// The dot product, as FVector3f's operator|.
inline FLanes operator|(const FVectorLanes& A, const FVectorLanes& B)
{
    return (A.X * B.X + A.Y * B.Y) + A.Z * B.Z;
}
// The sign flipped, as unary minus flips it (zero becomes minus zero).
inline FVectorLanes Negate(const FVectorLanes& A)
{
    const __m128 Sign = _mm_set1_ps(-0.f);
    return {{_mm_xor_ps(A.X.V, Sign)}, {_mm_xor_ps(A.Y.V, Sign)}, {_mm_xor_ps(A.Z.V, Sign)}};
}
inline FVectorLanes Select(FLaneMask Mask, const FVectorLanes& A, const FVectorLanes& B)
{
    return {VQRotationExtraction::Select(Mask, A.X, B.X), VQRotationExtraction::Select(Mask, A.Y, B.Y),
            VQRotationExtraction::Select(Mask, A.Z, B.Z)};
}
inline FVectorLanes SplatVector(float F)
{
    return {Splat(F), Splat(F), Splat(F)};
}
inline FVectorLanes SplatVector(const FVector3f& V)
{
    return {Splat(V.X), Splat(V.Y), Splat(V.Z)};
}
inline FLanes LanesOf(float A, float B, float C, float D)
{
    return {_mm_setr_ps(A, B, C, D)};
}
inline FVectorLanes LanesOf(const FVector3f& A, const FVector3f& B, const FVector3f& C, const FVector3f& D)
{
    return {LanesOf(A.X, B.X, C.X, D.X), LanesOf(A.Y, B.Y, C.Y, D.Y), LanesOf(A.Z, B.Z, C.Z, D.Z)};
}
// FMath::Max and FMath::Min: A > B ? A : B and A < B ? A : B, which is what maxps and minps take,
// NaN and signed zeros alike.
inline FLanes Max(FLanes A, FLanes B)
{
    return {_mm_max_ps(A.V, B.V)};
}
inline FLanes Min(FLanes A, FLanes B)
{
    return {_mm_min_ps(A.V, B.V)};
}
// FMath::Clamp, X < Lo ? Lo : (X < Hi ? X : Hi), for bounds with Lo <= Hi: then Max(Lo, Min(X, Hi))
// takes the same value for every X, NaN (Hi) and signed zeros included.
inline FLanes Clamp(FLanes X, FLanes Lo, FLanes Hi)
{
    return Max(Lo, Min(X, Hi));
}
// FMath::Abs, A < 0 ? -A : A (minus zero and NaN keep their sign).
inline FLanes Abs(FLanes A)
{
    const __m128 Negative = _mm_and_ps(_mm_cmplt_ps(A.V, _mm_setzero_ps()), _mm_set1_ps(-0.f));
    return {_mm_xor_ps(A.V, Negative)};
}
// The sign flipped, as unary minus flips it.
inline FLanes Negate(FLanes A)
{
    return {_mm_xor_ps(A.V, _mm_set1_ps(-0.f))};
}
// One library call of a pure F (its result a function of its argument's bits alone) made lane after
// lane, lanes 0 to 3 in order, with one call per axle where both wheels' arguments are the same bits:
// the second wheel of the pair (lanes 1 and 3) takes the first one's result. A car running straight
// on even ground has its left and right wheels' slips alike to the bit, and the call costs far more
// than the comparison. The comparison is of the bits, not of the values: -0 and +0, or two NaNs, are
// not the same argument. With bOdd, for an F whose result at -X is its result at X with the sign bit
// flipped, bit for bit (the library's atan), an argument that differs only in its sign bit takes the
// result with that bit flipped, as the mirrored slip angles of the two sides do.
struct FSharedCall
{
    // The argument's bits and the result of the last lane that made the call.
    uint32 Argument = 0;
    float Result = 0.f;

    // F(X) for the next lane; bPartner where that lane is an axle's second wheel whose partner made
    // this call just before.
    template <bool bOdd = false, typename FFunction> float Of(float X, bool bPartner, FFunction&& F)
    {
        constexpr uint32 SignBit = 0x80000000u;
        const uint32 Bits = std::bit_cast<uint32>(X);
        if (bPartner)
        {
            if (Bits == Argument)
            {
                return Result;
            }
            if (bOdd && (Bits ^ Argument) == SignBit)
            {
                return std::bit_cast<float>(std::bit_cast<uint32>(Result) ^ SignBit);
            }
        }
        const float Own = F(X);
        Argument = Bits;
        Result = Own;
        return Own;
    }
};
// A mask with the lanes whose flag is set.
inline FLaneMask MaskOf(bool A, bool B, bool C, bool D)
{
    return {_mm_castsi128_ps(_mm_setr_epi32(-int32(A), -int32(B), -int32(C), -int32(D)))};
}
// The lanes' values, lane L in Out[L].
inline void Store(const FVectorLanes& V, FVector3f (&Out)[4])
{
    alignas(16) float X[4], Y[4], Z[4];
    _mm_store_ps(X, V.X.V);
    _mm_store_ps(Y, V.Y.V);
    _mm_store_ps(Z, V.Z.V);
    for (int32 L = 0; L < 4; ++L)
    {
        Out[L] = FVector3f(X[L], Y[L], Z[L]);
    }
}
inline void Store(FLanes V, float (&Out)[4])
{
    alignas(16) float Values[4];
    _mm_store_ps(Values, V.V);
    for (int32 L = 0; L < 4; ++L)
    {
        Out[L] = Values[L];
    }
}

// Where a direction (FVQKnuckleFrame::Axis, the tyre's SafeUnit) has one: its length at least the
// least length and finite.
inline FLaneMask HasDirection(FLanes Size, float MinLength)
{
    return {_mm_and_ps(_mm_cmpge_ps(Size.V, _mm_set1_ps(MinLength)),
                       _mm_cmplt_ps(Size.V, _mm_set1_ps(std::numeric_limits<float>::infinity())))};
}

// V's direction, zero where it has none (HasDirection); V * (1 / |V|) as FVector3f divides.
inline FVectorLanes UnitLanes(const FVectorLanes& V, float MinLength)
{
    const FLanes Size = {_mm_sqrt_ps((V | V).V)};
    return Select(HasDirection(Size, MinLength), V * (Splat(1.f) / Size), SplatVector(0.f));
}

// FVQKnuckleFrame::FromJoints of four wheels.
struct FKnuckleFrameLanes
{
    FVectorLanes Origin, X, Y, Z;

    FVectorLanes ToVector(const FVectorLanes& Local) const
    {
        return (X * Local.X + Y * Local.Y) + Z * Local.Z;
    }
    FVectorLanes ToPoint(const FVectorLanes& Local) const { return Origin + ToVector(Local); }
};
inline FKnuckleFrameLanes KnuckleFramesOf(const FVectorLanes& Lbj, const FVectorLanes& Ubj,
                                          const FVectorLanes& Tr)
{
    FKnuckleFrameLanes Frame;
    Frame.Origin = Lbj;
    Frame.X = UnitLanes(Ubj - Lbj, FVQKnuckleFrame::MinAxisLength);
    const FVectorLanes ToTr = Tr - Lbj;
    Frame.Y = UnitLanes(ToTr - Frame.X * (ToTr | Frame.X), FVQKnuckleFrame::MinAxisLength);
    Frame.Z = Frame.X ^ Frame.Y;
    return Frame;
}

// The lanes' vectors one by one: lane L's (x, y, z) in the low three floats of Out[L].
inline void Transpose(const FVectorLanes& V, __m128 (&Out)[4])
{
    __m128 X = V.X.V, Y = V.Y.V, Z = V.Z.V, W = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(X, Y, Z, W);
    Out[0] = X;
    Out[1] = Y;
    Out[2] = Z;
    Out[3] = W;
}
// The low three floats of V into Out[0..2] (a vector's X, Y, Z or a matrix row).
inline void StoreVector(float* Out, __m128 V)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(Out), V);
    _mm_store_ss(Out + 2, _mm_movehl_ps(V, V));
}
inline void StoreVector(FVector3f* Out, __m128 V)
{
    StoreVector(&Out->X, V);
}
// V's X, Y, Z in the low three floats, zero in the fourth.
inline __m128 LoadVector(const FVector3f& V)
{
    return _mm_movelh_ps(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&V.X))),
                         _mm_load_ss(&V.Z));
}
// *Out += the low three floats of V, as FVector3f adds.
inline void AddVector(FVector3f* Out, __m128 V)
{
    StoreVector(Out, _mm_add_ps(LoadVector(*Out), V));
}
// Lane L's vector of V into Target(L) (a FVector3f* or three floats) for the lanes whose bit is set.
template <typename FTarget> inline void StoreLanes(const FVectorLanes& V, int32 Lanes, FTarget&& Target)
{
    __m128 Wheel[4];
    Transpose(V, Wheel);
    for (int32 L = 0; L < 4; ++L)
    {
        if ((Lanes >> L) & 1)
        {
            StoreVector(Target(L), Wheel[L]);
        }
    }
}

// Double-precision lanes: the four wheels' values in two halves.
struct FDoubleLanes
{
    __m128d Low, High;
};
inline FDoubleLanes ToDouble(FLanes A)
{
    return {_mm_cvtps_pd(A.V), _mm_cvtps_pd(_mm_movehl_ps(A.V, A.V))};
}
inline FDoubleLanes SplatDouble(double D)
{
    return {_mm_set1_pd(D), _mm_set1_pd(D)};
}
inline FDoubleLanes operator+(const FDoubleLanes& A, const FDoubleLanes& B)
{
    return {_mm_add_pd(A.Low, B.Low), _mm_add_pd(A.High, B.High)};
}
inline FDoubleLanes operator-(const FDoubleLanes& A, const FDoubleLanes& B)
{
    return {_mm_sub_pd(A.Low, B.Low), _mm_sub_pd(A.High, B.High)};
}
inline FDoubleLanes operator*(const FDoubleLanes& A, const FDoubleLanes& B)
{
    return {_mm_mul_pd(A.Low, B.Low), _mm_mul_pd(A.High, B.High)};
}
inline FDoubleLanes operator/(const FDoubleLanes& A, const FDoubleLanes& B)
{
    return {_mm_div_pd(A.Low, B.Low), _mm_div_pd(A.High, B.High)};
}
// Rounded to float as a static_cast rounds.
inline FLanes ToFloat(const FDoubleLanes& A)
{
    return {_mm_movelh_ps(_mm_cvtpd_ps(A.Low), _mm_cvtpd_ps(A.High))};
}

// FQuat4f::RotateVector on the lanes (Q the rotations' vector parts, W their scalar parts):
// V + 2 w (q x V) + q x 2 (q x V).
inline FVectorLanes RotateVector(const FVectorLanes& Q, FLanes W, const FVectorLanes& V)
{
    const FVectorLanes Twice = (Q ^ V) * Splat(2.f);
    return (V + Twice * W) + (Q ^ Twice);
}
} // namespace VQWheelLanes
