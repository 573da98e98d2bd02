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

// The vector Offset bytes into the array Values: lists that hold an index times the size of a vector
// address their vectors with neither a multiply nor a shift.
[[gnu::always_inline]] inline const FVector3f& VectorAt(const FVector3f* Values, int32 Offset)
{
    return *reinterpret_cast<const FVector3f*>(reinterpret_cast<const char*>(Values) + Offset);
}

// The byte offset VectorAt takes for the vector at Index.
constexpr int32 VectorOffset(int32 Index)
{
    return Index * static_cast<int32>(sizeof(FVector3f));
}
} // namespace VQVectorLoads
