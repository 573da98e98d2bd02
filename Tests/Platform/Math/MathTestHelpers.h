/*
 * Gives the math tests readable output and comparisons with a tolerance. Each comparison calls the
 * type's own Equals and, on a mismatch, builds a message holding both values. Those values are
 * formatted through PrintToString, which picks up the PrintTo overloads here. Because the result
 * is an AssertionResult, EXPECT_TRUE can show that message instead of a bare false.
 */
#pragma once

#include "Math/MathTypes.h"

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds this by argument-dependent lookup; without it a failure could show raw bytes.
template <typename T> void PrintTo(const TVector<T>& V, std::ostream* Os)
{
    *Os << "(" << V.X << ", " << V.Y << ", " << V.Z << ")";
}
template <typename T> void PrintTo(const TQuat<T>& Q, std::ostream* Os)
{
    *Os << "(X=" << Q.X << ", Y=" << Q.Y << ", Z=" << Q.Z << ", W=" << Q.W << ")";
}
inline void PrintTo(const FRotator& R, std::ostream* Os)
{
    *Os << "(P=" << R.Pitch << ", Y=" << R.Yaw << ", R=" << R.Roll << ")";
}

// The tolerance is narrowed to the component type. The default suits doubles, so float callers
// should pass a larger one, since floats near 1 lie about 1e-7 apart.
template <typename T>
::testing::AssertionResult VectorsNear(const TVector<T>& Actual, const TVector<T>& Expected,
                                       double Tolerance = 1e-9)
{
    if (Actual.Equals(Expected, T(Tolerance)))
    {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got " << ::testing::PrintToString(Actual) << ", expected "
                                         << ::testing::PrintToString(Expected);
}

// Same rotation (q and -q are the same).
template <typename T>
::testing::AssertionResult QuatsNear(const TQuat<T>& Actual, const TQuat<T>& Expected,
                                     double Tolerance = 1e-9)
{
    if (Actual.Equals(Expected, T(Tolerance)))
    {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got " << ::testing::PrintToString(Actual) << ", expected "
                                         << ::testing::PrintToString(Expected);
}

inline ::testing::AssertionResult RotatorsNear(const FRotator& Actual, const FRotator& Expected,
                                               double Tolerance = 1e-9)
{
    if (Actual.Equals(Expected, Tolerance))
    {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got " << ::testing::PrintToString(Actual) << ", expected "
                                         << ::testing::PrintToString(Expected);
}
