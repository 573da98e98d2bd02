#pragma once

// Small vector loads shared by the frame's and the queries' AVX loops.

#include "Math/Vector.h"

#include <immintrin.h>

namespace VQVectorLoads
{
// A vector's three floats on the first three lanes and zero on the fourth, read without going past
// the vector.
inline __m128 LoadThree(const FVector3f& V)
{
    const __m128 XY = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&V.X)));
    return _mm_movelh_ps(XY, _mm_load_ss(&V.Z));
}

// LoadThree as one masked load: the same lanes (the fourth zero), in one instruction instead of two
// loads and a shuffle.
__attribute__((target("avx"))) inline __m128 LoadThreeMasked(const FVector3f& V)
{
    return _mm_maskload_ps(&V.X, _mm_setr_epi32(-1, -1, -1, 0));
}

// The vector whose X is float Offset of the array Values: lists that hold three times an index
// address their vectors with no multiply.
[[gnu::always_inline]] inline const FVector3f& VectorAt(const FVector3f* Values, int32 Offset)
{
    return *reinterpret_cast<const FVector3f*>(reinterpret_cast<const float*>(Values) + Offset);
}
} // namespace VQVectorLoads
