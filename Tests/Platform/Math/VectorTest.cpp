// TVector edge cases that the simulation depends on: normalisation thresholds and conversions.

#include "Platform/Math/MathTestHelpers.h"

#include <type_traits>

// Precision changes must be spelled out.
static_assert(!std::is_convertible_v<FVector, FVector3f> && !std::is_convertible_v<FVector3f, FVector>);
// Together with the check above, this means the constructors exist but are explicit: FVector3f(V)
// compiles, while passing an FVector where an FVector3f is expected does not.
static_assert(std::is_constructible_v<FVector3f, FVector> && std::is_constructible_v<FVector, FVector3f>);
static_assert(!std::is_convertible_v<FQuat, FQuat4f> && !std::is_convertible_v<FQuat4f, FQuat>);
static_assert(std::is_constructible_v<FQuat4f, FQuat> && std::is_constructible_v<FQuat, FQuat4f>);
static_assert(!std::is_convertible_v<float, FVector3f>);
// Trivially copyable types may be copied as raw bytes. A hand-written copy constructor or
// destructor in one of these would stop the build here.
static_assert(std::is_trivially_copyable_v<FVector3f> && std::is_trivially_copyable_v<FQuat4f> &&
              std::is_trivially_copyable_v<FBox3f> && std::is_trivially_copyable_v<FTransform>);

TEST(FVectorTest, SafeNormalThresholds)
{
    struct FCase
    {
        const char* Name;
        FVector3f In;
        FVector3f Expected;
    };
    const float Tiny = 0.7e-4f; // squared length 0.98e-8, below the 1e-8 threshold
    const FCase Cases[] = {
        {"ordinary", {3, 0, 4}, {0.6f, 0, 0.8f}},
        {"exactly unit is returned as is", {1, 0, 0}, {1, 0, 0}},
        {"just below the threshold is zero", {Tiny, 0, 0}, {0, 0, 0}},
        {"just above the threshold is normalised", {1.1e-4f, 0, 0}, {1, 0, 0}},
        {"zero stays zero", {0, 0, 0}, {0, 0, 0}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        EXPECT_TRUE(VectorsNear(Case.In.GetSafeNormal(), Case.Expected, 1e-6));
        FVector3f InPlace = Case.In;
        const bool bNormalised = InPlace.Normalize();
        // Normalize returns false where GetSafeNormal gives zero, and then leaves the vector as it
        // was instead of zeroing it. For 1.1e-4 the squared length is 1.21e-8, over the threshold,
        // so it returns true.
        EXPECT_EQ(bNormalised, !Case.Expected.IsZero());
        EXPECT_TRUE(VectorsNear(InPlace, bNormalised ? Case.Expected : Case.In, 1e-6));
    }
    // A vector whose squared length is exactly 1 keeps its bits (no rounding drift frame to frame).
    const FVector3f Unit(0.6f, 0.8f, 0.0f);
    // 0.6f and 0.8f are rounded, so the exact comparison applies only if their squares add up to
    // exactly 1 in float.
    if (Unit.SizeSquared() == 1.0f)
    {
        EXPECT_EQ(Unit.GetSafeNormal(), Unit);
    }
    EXPECT_EQ(FVector(0, 0, 0).GetSafeNormal(1e-8, FVector(0, 0, 1)), FVector(0, 0, 1));
    // The 2D form leaves Z out of the length: (3, 4, 99) measures 5, while (0, 0, 5) measures 0
    // and gives the zero vector.
    EXPECT_TRUE(VectorsNear(FVector(3, 4, 99).GetSafeNormal2D(), FVector(0.6, 0.8, 0)));
    EXPECT_EQ(FVector(0, 0, 5).GetSafeNormal2D(), FVector(0, 0, 0));
}

TEST(FVectorTest, ClampingAndRotation)
{
    // Length 500 is scaled by 80 / 500 = 0.16, giving 48 and 64. A vector already within the limit
    // comes back unchanged.
    EXPECT_TRUE(VectorsNear(FVector(300, 400, 0).GetClampedToMaxSize(80), FVector(48, 64, 0)));
    EXPECT_EQ(FVector(3, 4, 0).GetClampedToMaxSize(80), FVector(3, 4, 0));
    EXPECT_EQ(FVector(3, 4, 0).GetClampedToMaxSize(0), FVector(0, 0, 0));

    // RotateAngleAxis turns the way the quaternion of the same axis and angle does.
    const FVector Axis = FVector(1, -2, 0.5).GetSafeNormal();
    const FVector V(0.3, 2, -1);
    EXPECT_TRUE(
        VectorsNear(V.RotateAngleAxis(70, Axis), FQuat(Axis, FMath::DegreesToRadians(70.0)).RotateVector(V)));
    // The comparison above would also pass if both functions turned the wrong way, so this one
    // pins the direction itself.
    EXPECT_TRUE(VectorsNear(FVector(1, 0, 0).RotateAngleAxis(90, FVector(0, 0, 1)), FVector(0, 1, 0)));

    EXPECT_TRUE(
        VectorsNear(FVector::VectorPlaneProject(FVector(1, 2, 3), FVector(0, 0, 1)), FVector(1, 2, 0)));
    EXPECT_TRUE(FVector(1, std::numeric_limits<double>::infinity(), 0).ContainsNaN());
    EXPECT_TRUE(FVector3f(0, 0, std::numeric_limits<float>::quiet_NaN()).ContainsNaN());
    // 1e30f squared overflows a float, so the check has to look at the components and not at the
    // length.
    EXPECT_FALSE(FVector3f(1e30f, -1e30f, 0).ContainsNaN());
}
