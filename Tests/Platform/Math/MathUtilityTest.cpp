// FMath: the rounding, wrapping and interpolation rules game code relies on, and safe behaviour
// for values that come out of an unstable simulation.

#include "Platform/Math/MathTestHelpers.h"

#include <limits>

// Each row gives one input and the four results expected for it, with out-of-range input clamped
// instead of overflowing.
TEST(FMathTest, RoundingSaturatesAtTheInt32Range)
{
    struct FCase
    {
        double In;
        int32 Floor, Round, Ceil, Trunc;
    };
    const int32 IntMax = std::numeric_limits<int32>::max();
    const int32 IntMin = std::numeric_limits<int32>::min();
    // Halves round up towards positive infinity, so 2.5 gives 3 but -2.5 gives -2. Trunc drops the
    // fraction, so it differs from Floor for -2.5. NaN gives 0.
    const FCase Cases[] = {
        {2.5, 2, 3, 3, 2},
        {-2.5, -3, -2, -2, -2},
        {-0.5, -1, 0, 0, 0},
        {-0.49, -1, 0, 0, 0},
        {7.0, 7, 7, 7, 7},
        {1e20, IntMax, IntMax, IntMax, IntMax},
        {-1e20, IntMin, IntMin, IntMin, IntMin},
        {std::numeric_limits<double>::infinity(), IntMax, IntMax, IntMax, IntMax},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, 0},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.In);
        EXPECT_EQ(FMath::FloorToInt(Case.In), Case.Floor);
        EXPECT_EQ(FMath::RoundToInt(Case.In), Case.Round);
        EXPECT_EQ(FMath::CeilToInt(Case.In), Case.Ceil);
        EXPECT_EQ(FMath::TruncToInt(Case.In), Case.Trunc);
        // Checks the float overloads with ordinary values only. The comparison is false for NaN
        // too, so that row is skipped along with infinity and 1e20.
        if (std::abs(Case.In) < 1e6)
        {
            EXPECT_EQ(FMath::FloorToInt(float(Case.In)), Case.Floor);
            EXPECT_EQ(FMath::RoundToInt(float(Case.In)), Case.Round);
        }
    }
}

TEST(FMathTest, AngleWrapping)
{
    struct FCase
    {
        double In;
        double Normalized; // FRotator::NormalizeAxis: (-180, 180]
        double Clamped;    // FRotator::ClampAxis: [0, 360)
    };
    // 190 wraps to 190 - 360 = -170, and -190 to 170. Both -180 and 540 land on 180, because the
    // normalised range leaves out -180.
    const FCase Cases[] = {
        {0, 0, 0},       {180, 180, 180},  {-180, 180, 180}, {190, -170, 190},     {-190, 170, 170},
        {540, 180, 180}, {-540, 180, 180}, {720, 0, 0},      {359.5, -0.5, 359.5}, {-1e-20, -1e-20, 0},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.In);
        EXPECT_NEAR(FRotator::NormalizeAxis(Case.In), Case.Normalized, 1e-12);
        EXPECT_NEAR(FRotator::ClampAxis(Case.In), Case.Clamped, 1e-12);
        // Adding 360 to -1e-20 rounds to exactly 360 in a double, which is outside the range, so
        // the result has to become 0.
        EXPECT_LT(FRotator::ClampAxis(Case.In), 360.0);
        // Comparing magnitudes leaves open which sign UnwindDegrees gives to a half turn.
        EXPECT_NEAR(std::abs(FMath::UnwindDegrees(Case.In)), std::abs(Case.Normalized), 1e-12);
    }
    EXPECT_TRUE(RotatorsNear(FRotator(370, -190, 540).GetNormalized(), FRotator(10, 170, 180)));
    EXPECT_NEAR(FMath::UnwindRadians(3 * UE_DOUBLE_PI / 2), -UE_DOUBLE_PI / 2, 1e-12);
}

TEST(FMathTest, InterpolationAndRemainders)
{
    struct FCase
    {
        const char* Name;
        float Current, Target, Dt, Speed, Expected;
    };
    // The step is the gap times dt * speed, capped at the whole gap: 10 * 0.1 * 3 = 3, while 1 * 3
    // would overshoot and so lands on 10. Zero speed jumps to the target, but zero time does not
    // move.
    const FCase Cases[] = {
        {"moves by dt * speed of the gap", 0, 10, 0.1f, 3, 3},
        {"never overshoots", 0, 10, 1, 3, 10},
        {"non-positive speed snaps", 0, 10, 0.1f, 0, 10},
        {"a negligible gap snaps", 1.00005f, 1, 0.01f, 1, 1},
        {"zero time stays", 4, 10, 0, 3, 4},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        EXPECT_FLOAT_EQ(FMath::FInterpTo(Case.Current, Case.Target, Case.Dt, Case.Speed), Case.Expected);
    }

    EXPECT_DOUBLE_EQ(FMath::Fmod(5.5, 2.0), 1.5);
    // The remainder takes the sign of the first argument.
    EXPECT_DOUBLE_EQ(FMath::Fmod(-5.5, 2.0), -1.5);
    // A zero divisor gives 0, where the standard fmod would return NaN.
    EXPECT_EQ(FMath::Fmod(1.0, 0.0), 0.0);
    EXPECT_EQ(FMath::Clamp(0.5f, 0.0, 1.0), 0.5); // mixed types compute in double
    EXPECT_EQ(FMath::Sign(-3.0f), -1.0f);
    EXPECT_EQ(FMath::Sign(0), 0);
}

TEST(FMathTest, PerlinNoiseIsSmoothBoundedAndZeroAtIntegers)
{
    float Previous = FMath::PerlinNoise1D(-50.0f);
    float MaxAbs = 0.0f;
    float MaxStep = 0.0f;
    for (int32 I = 1; I <= 20000; ++I)
    {
        // Computed from the index so that rounding errors do not add up. The samples run from -50
        // to 50, 200 per unit.
        const float X = -50.0f + I * 0.005f;
        const float N = FMath::PerlinNoise1D(X);
        // ASSERT stops at the first bad sample instead of reporting thousands.
        ASSERT_GE(N, -1.0f);
        ASSERT_LE(N, 1.0f);
        MaxAbs = FMath::Max(MaxAbs, std::abs(N));
        // Tracks the largest change between neighbouring samples; a jump in the curve would show
        // up as a large step.
        MaxStep = FMath::Max(MaxStep, std::abs(N - Previous));
        Previous = N;
    }
    EXPECT_GT(MaxAbs, 0.3f);   // it does vary
    EXPECT_LT(MaxStep, 0.05f); // and it is continuous
    for (float Integer : {-3.0f, 0.0f, 1.0f, 17.0f, 1000.0f})
    {
        EXPECT_EQ(FMath::PerlinNoise1D(Integer), 0.0f);
    }
    EXPECT_EQ(FMath::PerlinNoise1D(11.3f), FMath::PerlinNoise1D(11.3f));
    EXPECT_EQ(FMath::PerlinNoise1D(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}
