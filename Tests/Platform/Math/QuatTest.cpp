// Quaternion operations beyond the conventions: building from axes, interpolation, angles.

#include "Platform/Math/MathTestHelpers.h"

// Takes the three axes of a known rotation and rebuilds the quaternion from them, which must give
// the same rotation back.
TEST(FQuatTest, MakeFromAxesRecoversEveryRotation)
{
    // Rotations near 180 degrees about each axis exercise every branch of the matrix conversion.
    const FQuat Cases[] = {
        FQuat::Identity,
        FRotator(0, 90, 0).Quaternion(),
        FRotator(10, 20, 30).Quaternion(),
        FQuat(FVector(1, 0, 0), UE_DOUBLE_PI),
        FQuat(FVector(0, 1, 0), UE_DOUBLE_PI),
        FQuat(FVector(0, 0, 1), UE_DOUBLE_PI),
        FQuat(FVector(1, 1, 0).GetSafeNormal(), 3.0),
        FQuat(FVector(0.2, -1, 0.3).GetSafeNormal(), 3.1),
        FQuat(FVector(0.1, 0.3, -1).GetSafeNormal(), -3.1),
    };
    for (const FQuat& Q : Cases)
    {
        SCOPED_TRACE(::testing::PrintToString(Q));
        EXPECT_TRUE(QuatsNear(FQuat::MakeFromAxes(Q.GetAxisX(), Q.GetAxisY(), Q.GetAxisZ()), Q, 1e-12));
        // X and Z are already perpendicular here, so they fix Y and the result must match the one
        // built from all three axes.
        EXPECT_TRUE(QuatsNear(FQuat::MakeFromXZ(Q.GetAxisX(), Q.GetAxisZ()), Q, 1e-12));
        const FQuat4f F(Q);
        // The float version goes through the same round trip with a wider tolerance to suit its
        // precision.
        EXPECT_TRUE(QuatsNear(FQuat4f::MakeFromAxes(F.GetAxisX(), F.GetAxisY(), F.GetAxisZ()), F, 1e-5));
    }
    // Degenerate axes still give a unit quaternion.
    EXPECT_NEAR(FQuat::MakeFromAxes(FVector(0), FVector(0), FVector(0)).Size(), 1.0, 1e-12);
}

// The X axis wins: it is only normalised, while Z is turned until it is perpendicular to X.
TEST(FQuatTest, MakeFromXZKeepsXAndBendsZ)
{
    struct FCase
    {
        const char* Name;
        FVector XAxis;
        FVector ZAxis;
        FVector ExpectedX;
        FVector ExpectedZ;
    };
    // The length of each part of a unit vector at 45 degrees, about 0.7071.
    const double R = std::sqrt(0.5);
    // For X = (1, 0, 1) the unit axis is (R, 0, R). Taking its share out of Z = (0, 0, 1) leaves
    // (-0.5, 0, 0.5), which normalises to (-R, 0, R). With no usable Z the up axis stands in, or
    // forward if X itself points up.
    const FCase Cases[] = {
        {"world axes", {1, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 1}},
        {"unnormalised input", {0, 5, 0}, {0, 0, 3}, {0, 1, 0}, {0, 0, 1}},
        {"Z not perpendicular", {1, 0, 1}, {0, 0, 1}, {R, 0, R}, {-R, 0, R}},
        {"Z parallel to X falls back to up", {1, 0, 0}, {2, 0, 0}, {1, 0, 0}, {0, 0, 1}},
        {"zero Z falls back to up", {0, 1, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"X straight up falls back to forward", {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}},
        {"zero X counts as forward", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 1}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const FQuat Q = FQuat::MakeFromXZ(Case.XAxis, Case.ZAxis);
        // Holds for the degenerate rows too, so callers get a usable rotation from zero or
        // parallel axes.
        EXPECT_NEAR(Q.Size(), 1.0, 1e-12);
        EXPECT_TRUE(VectorsNear(Q.GetAxisX(), Case.ExpectedX, 1e-12));
        EXPECT_TRUE(VectorsNear(Q.GetAxisZ(), Case.ExpectedZ, 1e-12));
    }
}

TEST(FQuatTest, SlerpTakesTheShorterArc)
{
    const FQuat Yaw0 = FQuat::Identity;
    const FQuat Yaw90 = FRotator(0, 90, 0).Quaternion();
    const FQuat Yaw45 = FRotator(0, 45, 0).Quaternion();
    EXPECT_TRUE(QuatsNear(FQuat::Slerp(Yaw0, Yaw90, 0.5), Yaw45));
    // Without flipping the sign of one end, the halfway point would be yaw -135 instead of 45.
    EXPECT_TRUE(QuatsNear(FQuat::Slerp(Yaw0, -Yaw90, 0.5), Yaw45)); // -q is the same rotation
    EXPECT_TRUE(QuatsNear(FQuat::Slerp(Yaw0, Yaw90, 0.0), Yaw0));
    EXPECT_TRUE(QuatsNear(FQuat::Slerp(Yaw0, Yaw90, 1.0), Yaw90));
    // From yaw 170 to yaw -170 the short way passes 180, not 0.
    EXPECT_TRUE(
        QuatsNear(FQuat::Slerp(FRotator(0, 170, 0).Quaternion(), FRotator(0, -170, 0).Quaternion(), 0.5),
                  FRotator(0, 180, 0).Quaternion()));
    // Nearly equal inputs (the linear branch) still give a unit result.
    const FQuat Near = FRotator(0, 0.001, 0).Quaternion();
    EXPECT_NEAR(FQuat::Slerp(Yaw0, Near, 0.3).Size(), 1.0, 1e-12);
}

TEST(FQuatTest, AnglesAndAxes)
{
    const FVector Axis = FVector(1, 2, 3).GetSafeNormal();
    FVector OutAxis;
    double OutAngle = 0;
    // Undoes the constructor from axis and angle, with the angle in radians.
    FQuat(Axis, 1.2).ToAxisAndAngle(OutAxis, OutAngle);
    EXPECT_TRUE(VectorsNear(OutAxis, Axis, 1e-12));
    EXPECT_NEAR(OutAngle, 1.2, 1e-12);

    // No turn means no particular axis, so X is returned with an angle of 0.
    FQuat::Identity.ToAxisAndAngle(OutAxis, OutAngle);
    EXPECT_EQ(OutAxis, FVector(1, 0, 0));
    EXPECT_EQ(OutAngle, 0.0);

    const FQuat A = FRotator(0, 30, 0).Quaternion();
    const FQuat B = FRotator(0, 100, 0).Quaternion();
    // Yaw 30 to yaw 100 is 70 degrees. Negating B must not change that, since it stands for the
    // same rotation.
    EXPECT_NEAR(A.AngularDistance(B), FMath::DegreesToRadians(70.0), 1e-9);
    EXPECT_NEAR(A.AngularDistance(-B), FMath::DegreesToRadians(70.0), 1e-9);
    EXPECT_NEAR(A.AngularDistance(A), 0.0, 1e-6);

    const FVector V(3, -4, 5);
    EXPECT_TRUE(VectorsNear(A.Inverse().RotateVector(A.RotateVector(V)), V));
    EXPECT_TRUE(QuatsNear(A * A.Inverse(), FQuat::Identity));

    // Scaling a quaternion changes its length but not its rotation, so normalising brings A back.
    EXPECT_TRUE(QuatsNear((A * 3.0).GetNormalized(), A));
    EXPECT_EQ(FQuat(0, 0, 0, 1e-5).GetNormalized(), FQuat::Identity); // too short to normalise
}

// A direction fixes only pitch and yaw, so every expected roll is 0.
TEST(FQuatTest, OrientationOfADirectionHasNoRoll)
{
    struct FCase
    {
        FVector Direction;
        FRotator Expected;
    };
    // (-1, 0, 1) faces backwards, yaw 180, and rises as much as it travels, pitch 45. Straight
    // down leaves yaw undetermined, so it is 0, and the zero vector gives no rotation at all.
    const FCase Cases[] = {
        {{1, 0, 0}, {0, 0, 0}},       {{1, 1, 0}, {0, 45, 0}},   {{-1, 0, 1}, {45, 180, 0}},
        {{0, -2, -2}, {-45, -90, 0}}, {{0, 0, -1}, {-90, 0, 0}}, {{0, 0, 0}, {0, 0, 0}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(::testing::PrintToString(Case.Direction));
        EXPECT_TRUE(RotatorsNear(Case.Direction.Rotation(), Case.Expected, 1e-9));
        EXPECT_TRUE(RotatorsNear(FVector3f(Case.Direction).Rotation(), Case.Expected, 1e-4));
        const FQuat Q = Case.Direction.ToOrientationQuat();
        EXPECT_TRUE(QuatsNear(Q, Case.Expected.Quaternion()));
        // The zero vector has no direction to compare with; its rotation is the identity, whose X
        // axis is (1, 0, 0).
        if (!Case.Direction.IsZero())
        {
            EXPECT_TRUE(VectorsNear(Q.GetAxisX(), Case.Direction.GetSafeNormal()));
            // Turning the rotator back into a vector gives unit length, so the input has to be
            // normalised before comparing.
            EXPECT_TRUE(VectorsNear(Case.Direction.Rotation().Vector(), Case.Direction.GetSafeNormal()));
        }
    }
}
