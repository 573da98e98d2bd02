#pragma once

// The body of MayTouchMask and MayTouchMaskAvx, in a header of its own so that a caller testing many
// candidates against one set of points (the rim probes) takes it inline, in its own encoding, without
// pulling the vector intrinsics into every user of the collision world.

#include "Physics/VQWorldCollision.h"

#include <immintrin.h>

namespace VQMayTouch
{
// The points of a group of four that lie too far above or behind a triangle: ((x - a) . n) summed
// x, y, z in that order, as the vector product does; a NaN height is not rejected, as the scalar test
// does not reject it either.
[[gnu::always_inline]] inline uint32 RejectedOfFour(const FVQCollisionTriangle& Tri, const float* X,
                                                    const float* Y, const float* Z, float Radius)
{
    const __m128 Height = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(X), _mm_set1_ps(Tri.A.X)), _mm_set1_ps(Tri.Normal.X)),
                   _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(Y), _mm_set1_ps(Tri.A.Y)), _mm_set1_ps(Tri.Normal.Y))),
        _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(Z), _mm_set1_ps(Tri.A.Z)), _mm_set1_ps(Tri.Normal.Z)));
    const __m128 Out = _mm_or_ps(_mm_cmpgt_ps(Height, _mm_set1_ps(Radius)),
                                 _mm_cmplt_ps(Height, _mm_set1_ps(-Tri.Thickness)));
    return static_cast<uint32>(_mm_movemask_ps(Out));
}

// The same for groups of eight, on processors with AVX: every lane makes the same operations, and the
// target has no fused multiply-add to merge them. Takes the first Count points rounded up to four, as
// the arrays are: eights, then a last four if there is one. Returns where it stopped.
__attribute__((target("avx"))) inline int32 RejectInEights(const FVQCollisionTriangle& Tri, const float* X,
                                                           const float* Y, const float* Z, int32 Count,
                                                           float Radius, uint32& Rejected)
{
    // Broadcast from memory, one instruction each where a value in a register takes two.
    const __m256 AX = _mm256_broadcast_ss(&Tri.A.X);
    const __m256 AY = _mm256_broadcast_ss(&Tri.A.Y);
    const __m256 AZ = _mm256_broadcast_ss(&Tri.A.Z);
    const __m256 NX = _mm256_broadcast_ss(&Tri.Normal.X);
    const __m256 NY = _mm256_broadcast_ss(&Tri.Normal.Y);
    const __m256 NZ = _mm256_broadcast_ss(&Tri.Normal.Z);
    const __m256 Above = _mm256_set1_ps(Radius);
    // -Thickness: the sign bit flipped, as the negation does.
    const __m256 Behind = _mm256_xor_ps(_mm256_broadcast_ss(&Tri.Thickness), _mm256_set1_ps(-0.f));
    const int32 Padded = (Count + 3) & ~3;
    int32 I = 0;
    for (; I + 8 <= Padded; I += 8)
    {
        const __m256 Height =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(X + I), AX), NX),
                                        _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(Y + I), AY), NY)),
                          _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(Z + I), AZ), NZ));
        const __m256 Out =
            _mm256_or_ps(_mm256_cmp_ps(Height, Above, _CMP_GT_OQ), _mm256_cmp_ps(Height, Behind, _CMP_LT_OQ));
        Rejected |= static_cast<uint32>(_mm256_movemask_ps(Out)) << I;
    }
    if (I < Padded)
    {
        // A last four on the low halves of the same vectors, which saves making them again.
        const __m128 Height =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(X + I), _mm256_castps256_ps128(AX)),
                                             _mm256_castps256_ps128(NX)),
                                  _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(Y + I), _mm256_castps256_ps128(AY)),
                                             _mm256_castps256_ps128(NY))),
                       _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(Z + I), _mm256_castps256_ps128(AZ)),
                                  _mm256_castps256_ps128(NZ)));
        const __m128 Out = _mm_or_ps(_mm_cmp_ps(Height, _mm256_castps256_ps128(Above), _CMP_GT_OQ),
                                     _mm_cmp_ps(Height, _mm256_castps256_ps128(Behind), _CMP_LT_OQ));
        Rejected |= static_cast<uint32>(_mm_movemask_ps(Out)) << I;
        I += 4;
    }
    return I;
}

// The mask of MayTouchMaskOn for a triangle already looked up.
[[gnu::always_inline]] inline uint32 MayTouchMaskOfTriangle(const FVQCollisionTriangle& Tri, const float* X,
                                                            const float* Y, const float* Z, int32 Count,
                                                            float Radius, bool bEightWide)
{
    const uint32 All = Count >= 32 ? ~0u : (1u << Count) - 1u;
    uint32 Rejected = 0;
    int32 I = bEightWide ? RejectInEights(Tri, X, Y, Z, Count, Radius, Rejected) : 0;
    for (; I < Count; I += 4)
    {
        Rejected |= RejectedOfFour(Tri, X + I, Y + I, Z + I, Radius) << I;
    }
    return ~Rejected & All;
}
} // namespace VQMayTouch

inline uint32 FVQWorldCollision::MayTouchMaskOn(const FVQPrimitiveRef& Ref, const float* X, const float* Y,
                                                const float* Z, int32 Count, float Radius,
                                                bool bEightWide) const
{
    const uint32 All = Count >= 32 ? ~0u : (1u << Count) - 1u;
    if (Ref.Kind != FVQPrimitiveRef::KindTriangle)
    {
        return All;
    }
    if (Ref.Index < 0 || Ref.Index >= static_cast<int32>(Triangles.size()))
    {
        return 0;
    }
    return VQMayTouch::MayTouchMaskOfTriangle(Triangles[static_cast<size_t>(Ref.Index)], X, Y, Z, Count, Radius,
                                              bEightWide);
}
