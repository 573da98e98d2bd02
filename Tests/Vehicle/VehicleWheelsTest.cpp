// Where the wheel meshes are drawn: the axle frame (also for a detached wheel lying flat), spin, the
// half turn of the other side, and the scale that repairs a mesh authored in other units.

#include "Vehicle/VQVehicleWheels.h"

#include <gtest/gtest.h>

namespace
{
const FVector Up(0.0, 0.0, 1.0);
const FVector Forward(1.0, 0.0, 0.0);
const FVector Right(0.0, 1.0, 0.0);

bool IsFinite(const FQuat& Q)
{
    return !Q.ContainsNaN() && FMath::Abs(Q.Size() - 1.0) < 1.e-9;
}
} // namespace

TEST(VehicleWheels, AxleFrameOfAWheelOnTheRoad)
{
    const FQuat Frame = VQWheels::AxleFrame(FVector(0.0, 1.0, 0.0), Up, Forward, Right);
    EXPECT_TRUE(Frame.Equals(FQuat::Identity, 1.e-12));
    // Steered 30 degrees: the frame turns with the axle about the vertical.
    const FVector Steered(-std::sin(0.5236), std::cos(0.5236), 0.0);
    const FQuat Turned = VQWheels::AxleFrame(Steered, Up, Forward, Right);
    EXPECT_LT(FVector::Dist(Turned.GetRightVector(), Steered), 1.e-9);
    EXPECT_LT(FVector::Dist(Turned.GetUpVector(), Up), 1.e-9);
}

TEST(VehicleWheels, AxleAlongTheUpAxisGivesAFiniteFrame)
{
    for (const FVector& Axle :
         {FVector(0.0, 0.0, 1.0), FVector(0.0, 0.0, -1.0), FVector(0.0), FVector(1.e-6, 0.0, 1.0)})
    {
        const FQuat Frame = VQWheels::AxleFrame(Axle, Up, Forward, Right);
        ASSERT_TRUE(IsFinite(Frame)) << Axle.X << " " << Axle.Y << " " << Axle.Z;
        const FVector Expected = Axle.IsZero() ? Right : Axle.GetSafeNormal();
        EXPECT_LT(FVector::Dist(Frame.GetRightVector(), Expected), 1.e-6) << "the mesh's Y stays on the axle";
        EXPECT_TRUE(IsFinite(VQWheels::WheelRotation(Frame, 1.3f, -1, true)));
    }
}

TEST(VehicleWheels, OtherSideIsTurnedHalfAboutTheVertical)
{
    const FQuat Frame = VQWheels::AxleFrame(FVector(0.0, 1.0, 0.0), Up, Forward, Right);
    const FQuat Left = VQWheels::WheelRotation(Frame, 0.f, 1, false);
    const FQuat Other = VQWheels::WheelRotation(Frame, 0.f, -1, false);
    EXPECT_LT(FVector::Dist(Left.RotateVector(FVector(0.0, -1.0, 0.0)), FVector(0.0, -1.0, 0.0)), 1.e-9);
    EXPECT_LT(FVector::Dist(Other.RotateVector(FVector(0.0, -1.0, 0.0)), FVector(0.0, 1.0, 0.0)), 1.e-9)
        << "the rim face, authored outward on the left, faces right";
    EXPECT_LT(FVector::Dist(Other.RotateVector(Up), Up), 1.e-9);
    // Spin turns about the axle, before the flip.
    const FQuat Spun = VQWheels::WheelRotation(Frame, float(UE_DOUBLE_PI / 2.0), 1, true);
    EXPECT_LT(FVector::Dist(Spun.RotateVector(FVector(0.0, -1.0, 0.0)), FVector(0.0, -1.0, 0.0)), 1.e-6);
    EXPECT_GT(FVector::Dist(Spun.RotateVector(Forward), Forward), 1.0);
}

TEST(VehicleWheels, MeshScaleRepairsOtherUnits)
{
    // A wheel of radius 0.32 m and width 0.2 m has a bounding radius of about 33.5 cm.
    struct FCase
    {
        double MeshRadius;
        float Expected;
    };
    const FCase Cases[] = {
        {33.5, 1.f}, {0.335, 100.f}, {6.8, 1.f}, {6.6, 10.f}, {160.0, 1.f}, {3350.0, 0.01f}, {0.0, 1.f},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_FLOAT_EQ(VQWheels::WheelMeshScaleFor(Case.MeshRadius, 0.32, 0.2), Case.Expected)
            << Case.MeshRadius;
    }
}
