// The rotation conventions the game code relies on: which way positive angles turn, in which order
// a rotator's angles apply, which operand of a quaternion product applies first, and that rotators
// and quaternions convert into each other.

#include "Platform/Math/MathTestHelpers.h"

#include <optional>

namespace
{
const FVector X(1, 0, 0);
const FVector Y(0, 1, 0);
const FVector Z(0, 0, 1);
const double HalfPi = UE_DOUBLE_HALF_PI;

struct FRotationCase
{
    const char* Name;
    FQuat Rotation;
    std::optional<FRotator> Rotator; // set when Rotation was made from this rotator
    FVector In;
    FVector Out;
};

FRotationCase FromRotator(const char* Name, const FRotator& R, const FVector& In, const FVector& Out)
{
    return {Name, R.Quaternion(), R, In, Out};
}
FRotationCase FromAxisAngle(const char* Name, const FVector& Axis, double Angle, const FVector& In,
                            const FVector& Out)
{
    return {Name, FQuat(Axis, Angle), std::nullopt, In, Out};
}
} // namespace

TEST(MathConventions, RotationDirections)
{
    const double C30 = std::sqrt(3.0) / 2.0;
    const FRotationCase Cases[] = {
        FromRotator("+yaw turns X toward Y", FRotator(0, 90, 0), X, Y),
        FromRotator("+yaw 30 leans X toward Y", FRotator(0, 30, 0), X, FVector(C30, 0.5, 0)),
        FromRotator("+pitch raises the nose", FRotator(90, 0, 0), X, Z),
        FromRotator("+pitch tips up toward -X", FRotator(90, 0, 0), Z, -X),
        FromRotator("+pitch 30 leans X toward Z", FRotator(30, 0, 0), X, FVector(C30, 0, 0.5)),
        FromRotator("+roll lowers the right side", FRotator(0, 0, 90), Y, -Z),
        FromRotator("+roll tips up toward +Y", FRotator(0, 0, 90), Z, Y),
        FromRotator("roll does not move the nose", FRotator(0, 0, 37), X, X),
        FromRotator("roll applies before pitch", FRotator(90, 0, 90), Y, X),
        FromRotator("roll applies before yaw", FRotator(0, 90, 90), Y, -Z),
        FromRotator("pitch applies before yaw", FRotator(90, 90, 0), Y, -X),
        FromRotator("pitch then yaw on the nose", FRotator(30, 90, 0), X, FVector(0, C30, 0.5)),
        FromAxisAngle("positive angle about +Z is +yaw", Z, HalfPi, X, Y),
        FromAxisAngle("negative angle about +Y is +pitch", Y, -HalfPi, X, Z),
        FromAxisAngle("negative angle about +X is +roll", X, -HalfPi, Y, -Z),
    };

    for (const FRotationCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const FQuat& Q = Case.Rotation;
        EXPECT_TRUE(VectorsNear(Q.RotateVector(Case.In), Case.Out));
        EXPECT_TRUE(VectorsNear(Q * Case.In, Case.Out));
        EXPECT_TRUE(VectorsNear(Q.UnrotateVector(Case.Out), Case.In));
        // The closed-form axes must be the rotated unit axes.
        EXPECT_TRUE(VectorsNear(Q.GetAxisX(), Q.RotateVector(X)));
        EXPECT_TRUE(VectorsNear(Q.GetAxisY(), Q.RotateVector(Y)));
        EXPECT_TRUE(VectorsNear(Q.GetAxisZ(), Q.RotateVector(Z)));
        // The float quaternion turns the same way.
        EXPECT_TRUE(VectorsNear(FQuat4f(Q).RotateVector(FVector3f(Case.In)), FVector3f(Case.Out), 1e-6));
        if (Case.Rotator)
        {
            const FRotator& R = *Case.Rotator;
            EXPECT_TRUE(VectorsNear(R.RotateVector(Case.In), Case.Out));
            EXPECT_TRUE(VectorsNear(R.UnrotateVector(Case.Out), Case.In));
            EXPECT_TRUE(VectorsNear(R.Vector(), Q.GetAxisX()));
            EXPECT_TRUE(VectorsNear(R.GetInverse().RotateVector(Case.Out), Case.In));
        }
    }
}

TEST(MathConventions, QuatProductAppliesRightOperandFirst)
{
    const FQuat Yaw90(Z, HalfPi);
    const FQuat Pitch90(Y, -HalfPi);
    const FQuat Roll90(X, -HalfPi);
    struct FCase
    {
        const char* Name;
        FQuat A;
        FQuat B;
        FVector In;
        FVector Out; // (A * B) applied to In
    };
    const FCase Cases[] = {
        {"yaw after roll", Yaw90, Roll90, Y, -Z},  // roll: Y -> -Z; yaw keeps -Z
        {"roll after yaw", Roll90, Yaw90, Y, -X},  // yaw: Y -> -X; roll keeps X
        {"pitch after yaw", Pitch90, Yaw90, X, Y}, // yaw: X -> Y; pitch keeps Y
        {"yaw after pitch", Yaw90, Pitch90, X, Z}, // pitch: X -> Z; yaw keeps Z
        {"identity on the left", FQuat::Identity, Yaw90, X, Y},
        {"identity on the right", Yaw90, FQuat::Identity, X, Y},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const FQuat Product = Case.A * Case.B;
        EXPECT_TRUE(VectorsNear(Product.RotateVector(Case.In), Case.Out));
        FQuat InPlace = Case.A;
        InPlace *= Case.B;
        EXPECT_TRUE(QuatsNear(InPlace, Product));
        const FQuat4f ProductF = FQuat4f(Case.A) * FQuat4f(Case.B);
        EXPECT_TRUE(VectorsNear(ProductF.RotateVector(FVector3f(Case.In)), FVector3f(Case.Out), 1e-6));
    }
    // A rotator is the product yaw * pitch * roll.
    EXPECT_TRUE(QuatsNear(FRotator(30, 40, 50).Quaternion(), FRotator(0, 40, 0).Quaternion() *
                                                                 FRotator(30, 0, 0).Quaternion() *
                                                                 FRotator(0, 0, 50).Quaternion()));
}

TEST(MathConventions, RotatorQuatRoundTrip)
{
    struct FCase
    {
        FRotator In;
        FRotator
            Expected; // what Quaternion().Rotator() gives: pitch in [-90, 90], yaw and roll in (-180, 180]
    };
    const FCase Cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{10, 20, 30}, {10, 20, 30}},
        {{-45, 170, -120}, {-45, 170, -120}},
        {{89, -90, 45}, {89, -90, 45}},
        {{-89.5, 179.5, -179.5}, {-89.5, 179.5, -179.5}},
        {{0, 180, 180}, {0, 180, 180}},
        {{30, 270, 0}, {30, -90, 0}},
        {{0, 405, -370}, {0, 45, -10}},
        {{200, 0, 0}, {-20, 180, 180}}, // past the vertical: the same attitude, facing back, upside down
        {{-100, 10, 0}, {-80, -170, 180}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(::testing::PrintToString(Case.In));
        const FQuat Q = Case.In.Quaternion();
        EXPECT_NEAR(Q.Size(), 1.0, 1e-12);
        const FRotator Back = Q.Rotator();
        EXPECT_TRUE(RotatorsNear(Back, Case.Expected, 1e-7));
        EXPECT_GE(Back.Pitch, -90.0);
        EXPECT_LE(Back.Pitch, 90.0);
        EXPECT_GT(Back.Yaw, -180.0);
        EXPECT_LE(Back.Yaw, 180.0);
        EXPECT_GT(Back.Roll, -180.0);
        EXPECT_LE(Back.Roll, 180.0);
        EXPECT_TRUE(QuatsNear(Back.Quaternion(), Q, 1e-9));
        EXPECT_TRUE(RotatorsNear(FRotator(Q), Case.Expected, 1e-7));
        EXPECT_TRUE(QuatsNear(FQuat(Case.In), Q));
        // Through the float types.
        EXPECT_TRUE(RotatorsNear(FQuat4f(Case.In).Rotator(), Case.Expected, 2e-3));
    }

    // At the vertical only yaw minus roll is defined: the angles change but the rotation must not.
    for (const FRotator& Vertical : {FRotator(90, 30, 20), FRotator(-90, -50, 10), FRotator(90, 0, 0)})
    {
        SCOPED_TRACE(::testing::PrintToString(Vertical));
        const FQuat Q = Vertical.Quaternion();
        const FRotator Back = Q.Rotator();
        EXPECT_NEAR(Back.Pitch, Vertical.Pitch, 1e-6);
        EXPECT_FALSE(Back.ContainsNaN());
        EXPECT_TRUE(QuatsNear(Back.Quaternion(), Q, 1e-9));
    }
}
