// FTransform: the order of its product (A * B applies A first) and its inverses.

#include "Platform/Math/MathTestHelpers.h"

namespace
{
// The rotator arguments are pitch, yaw, roll. Yaw90 takes +X to +Y and Pitch90 takes +X to +Z,
// which the hand-worked results below build on.
const FQuat Yaw90 = FRotator(0, 90, 0).Quaternion();
const FQuat Pitch90 = FRotator(90, 0, 0).Quaternion();
} // namespace

// Each product is checked against a result worked out by hand and against applying A and then B
// separately. The first four cases pair the same kinds of step in both orders, so a product that
// applied B first would land elsewhere: scale then translate gives 1 * 2 + 10 = 12, translate then
// scale gives (1 + 10) * 2 = 22.
TEST(MathConventions, TransformProductAppliesLeftOperandFirst)
{
    struct FCase
    {
        const char* Name;
        FTransform A;
        FTransform B;
        FVector P;
        FVector Expected; // (A * B) applied to P
    };
    const FCase Cases[] = {
        {"translate, then rotate", FTransform(FVector(100, 0, 0)), FTransform(Yaw90), FVector(0, 0, 0),
         FVector(0, 100, 0)},
        {"rotate, then translate", FTransform(Yaw90), FTransform(FVector(100, 0, 0)), FVector(10, 0, 0),
         FVector(100, 10, 0)},
        {"scale, then translate", FTransform(FQuat::Identity, FVector(0), FVector(2)),
         FTransform(FVector(10, 0, 0)), FVector(1, 0, 0), FVector(12, 0, 0)},
        {"translate, then scale", FTransform(FVector(10, 0, 0)),
         FTransform(FQuat::Identity, FVector(0), FVector(2)), FVector(1, 0, 0), FVector(22, 0, 0)},
        // Child (yaw 90, at (10, 0, 0)) inside a parent pitched up by 90, scaled 2, at (0, 0, 100):
        // (1, 0, 0) -> child (10, 1, 0) -> scaled (20, 2, 0) -> pitched (0, 2, 20) -> (0, 2, 120).
        {"child in its parent's frame", FTransform(Yaw90, FVector(10, 0, 0)),
         FTransform(Pitch90, FVector(0, 0, 100), FVector(2)), FVector(1, 0, 0), FVector(0, 2, 120)},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const FTransform Product = Case.A * Case.B;
        EXPECT_TRUE(VectorsNear(Product.TransformPosition(Case.P), Case.Expected));
        EXPECT_TRUE(VectorsNear(Product.TransformPosition(Case.P),
                                Case.B.TransformPosition(Case.A.TransformPosition(Case.P))));
        // Directions ignore translation, so "scale, then translate" turns (1, 0, 0) into (2, 0, 0)
        // here, not (12, 0, 0).
        EXPECT_TRUE(VectorsNear(Product.TransformVector(Case.P),
                                Case.B.TransformVector(Case.A.TransformVector(Case.P))));
        // The case is const, so the compound form works on a copy. It must keep A as the operand
        // that applies first.
        FTransform InPlace = Case.A;
        InPlace *= Case.B;
        EXPECT_TRUE(InPlace.Equals(Product, 1e-12));
    }
}

TEST(FTransformTest, InverseUndoesTheTransform)
{
    struct FCase
    {
        const char* Name;
        FTransform T;
        // A transform scales, then rotates, then translates. Undoing it means reversing the
        // rotation before the scale. With uniform scale or no rotation the order makes no
        // difference, but otherwise the result is a shear, which one rotation and one scale per
        // axis cannot hold.
        bool bInverseExact; // Inverse() is a transform only without non-uniform scale under rotation
    };
    const FCase Cases[] = {
        {"identity", FTransform::Identity, true},
        {"translation", FTransform(FVector(100, -20, 5)), true},
        {"rotation", FTransform(FRotator(10, 20, 30)), true},
        {"rotation and translation", FTransform(FRotator(-40, 170, 80), FVector(1e5, -3e4, 250)), true},
        {"uniform scale", FTransform(FRotator(15, -60, 5), FVector(7, 8, 9), FVector(2.5)), true},
        {"negative uniform scale", FTransform(FRotator(0, 45, 0), FVector(1, 2, 3), FVector(-2)), true},
        {"non-uniform scale, no rotation", FTransform(FQuat::Identity, FVector(3, 0, -1), FVector(1, 2, 0.5)),
         true},
        {"non-uniform scale with rotation",
         FTransform(FRotator(25, 35, 45), FVector(-5, 6, 7), FVector(1, 3, 0.25)), false},
    };
    const FVector Points[] = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(-3, 4.5, 12),
                              FVector(250, -75, 33)};

    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const FTransform& T = Case.T;
        for (const FVector& P : Points)
        {
            SCOPED_TRACE(::testing::PrintToString(P));
            // The InverseTransform functions undo translation, rotation and scale in turn on the
            // point itself, so they must also hold for the case that Inverse() cannot cover.
            EXPECT_TRUE(VectorsNear(T.InverseTransformPosition(T.TransformPosition(P)), P, 1e-9));
            EXPECT_TRUE(VectorsNear(T.InverseTransformVector(T.TransformVector(P)), P, 1e-9));
            EXPECT_TRUE(
                VectorsNear(T.InverseTransformPositionNoScale(T.TransformPositionNoScale(P)), P, 1e-9));
            EXPECT_TRUE(VectorsNear(T.InverseTransformVectorNoScale(T.TransformVectorNoScale(P)), P, 1e-9));
            if (Case.bInverseExact)
            {
                // The inverse must work from both sides: after T and before T.
                EXPECT_TRUE(VectorsNear(T.Inverse().TransformPosition(T.TransformPosition(P)), P, 1e-9));
                EXPECT_TRUE(VectorsNear(T.TransformPosition(T.Inverse().TransformPosition(P)), P, 1e-9));
            }
        }
        EXPECT_TRUE(QuatsNear(T.InverseTransformRotation(T.TransformRotation(Pitch90)), Pitch90));
        if (Case.bInverseExact)
        {
            EXPECT_TRUE((T * T.Inverse()).Equals(FTransform::Identity, 1e-9));
            EXPECT_TRUE((T.Inverse() * T).Equals(FTransform::Identity, 1e-9));
        }
    }
}

TEST(FTransformTest, ZeroScaleInvertsToZeroInsteadOfNaN)
{
    // Y is scaled by 0 and cannot be recovered. Taking off the translation leaves (40, 40, 40),
    // undoing the yaw leaves a Y that is not 0, and dividing that by 0 would give infinity. The
    // inverse has to use 0 as the reciprocal of 0, which makes Local.Y exactly 0.
    const FTransform Flat(FRotator(0, 30, 0), FVector(10, 20, 30), FVector(2, 0, 1));
    const FVector Local = Flat.InverseTransformPosition(FVector(50, 60, 70));
    EXPECT_FALSE(Local.ContainsNaN());
    EXPECT_EQ(Local.Y, 0.0);
    EXPECT_FALSE(Flat.Inverse().ContainsNaN());
}
