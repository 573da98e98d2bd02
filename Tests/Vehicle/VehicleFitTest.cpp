// The fit of the body mesh onto the car: which axis map, signs, scale and offset put the mesh's bones
// onto their nodes, and the transforms built from it.

#include "Vehicle/VQVehicleFit.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Node positions of a small irregular body, cm, car space.
const std::vector<FVector> CarPoints = {
    {210.0, -70.0, 20.0}, {205.0, 72.0, 25.0},  {-190.0, -80.0, 30.0}, {-200.0, 78.0, 22.0},
    {20.0, -60.0, 120.0}, {-30.0, 62.0, 115.0}, {100.0, 0.0, 80.0},    {-120.0, 5.0, 90.0},
};

// The mesh points a fit would have to undo.
std::vector<FVector> MeshFrom(const FVQMeshFit& Fit)
{
    std::vector<FVector> Mesh;
    for (const FVector& Car : CarPoints)
    {
        Mesh.push_back(Fit.CarToMesh(Car));
    }
    return Mesh;
}

void ExpectBonesOnNodes(const FVQMeshFit& Fit, const std::vector<FVector>& Mesh)
{
    const FTransform Placement = Fit.ToTransform();
    for (size_t I = 0; I < Mesh.size(); ++I)
    {
        EXPECT_LT(FVector::Dist(Fit.MeshToCar(Mesh[I]), CarPoints[I]), 1.e-6) << I;
        EXPECT_LT(FVector::Dist(Placement.TransformPosition(Mesh[I]), CarPoints[I]), 1.e-6) << I;
    }
}
} // namespace

TEST(VehicleFit, RecoversEveryAuthoringOfTheMesh)
{
    struct FCase
    {
        const char* Name;
        std::array<int32, 3> Map;
        std::array<double, 3> Sign;
        double Scale;
        FVector Offset;
    };
    const FCase Cases[] = {
        {"identity", {0, 1, 2}, {1, 1, 1}, 1.0, FVector(0.0)},
        {"metres, offset", {0, 1, 2}, {1, 1, 1}, 100.0, FVector(5.0, 0.0, -12.0)},
        {"Y up, facing back", {0, 2, 1}, {-1, 1, 1}, 1.0, FVector(0.0)},
        {"mirrored left to right", {0, 1, 2}, {1, -1, 1}, 1.0, FVector(0.0, 3.0, 0.0)},
        {"turned a quarter about Z", {1, 0, 2}, {1, -1, 1}, 2.54, FVector(-40.0, 0.0, 10.0)},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FVQMeshFit Authored;
        Authored.Map = Case.Map;
        Authored.Sign = Case.Sign;
        Authored.Scale = Case.Scale;
        Authored.Offset = Case.Offset;
        const std::vector<FVector> Mesh = MeshFrom(Authored);
        const FVQMeshFit Fit = FitMeshToCar(Mesh, CarPoints);
        EXPECT_EQ(Fit.Map, Case.Map);
        EXPECT_EQ(Fit.Sign, Case.Sign);
        EXPECT_NEAR(Fit.Scale, Case.Scale, 1.e-9);
        EXPECT_EQ(Fit.IsMirrored(), Authored.IsMirrored());
        ExpectBonesOnNodes(Fit, Mesh);
    }
}

TEST(VehicleFit, MirroredPlacementKeepsAProperRotationAndANegativeScale)
{
    FVQMeshFit Fit;
    Fit.Map = {1, 0, 2};
    Fit.Sign = {1.0, 1.0, 1.0};
    Fit.Scale = 3.0;
    ASSERT_TRUE(Fit.IsMirrored());
    const FTransform Placement = Fit.ToTransform();
    const FVector S = Placement.GetScale3D();
    EXPECT_LT(S.X * S.Y * S.Z, 0.0) << "the renderer flips culling on a negative determinant";
    EXPECT_NEAR(Placement.GetRotation().Size(), 1.0, 1.e-12);
    ExpectBonesOnNodes(Fit, MeshFrom(Fit));
}

TEST(VehicleFit, CarRotationSeenFromTheMeshTurnsTheSameWay)
{
    FVQMeshFit Fit;
    Fit.Map = {2, 0, 1};
    Fit.Sign = {-1.0, 1.0, -1.0};
    const FQuat CarTurn(FVector(0.3, -0.5, 0.8).GetSafeNormal(), 0.7);
    const FQuat MeshTurn = Fit.CarRotationToMesh(CarTurn);
    const FTransform Placement = Fit.ToTransform();
    const FVector MeshVector(0.2, -1.1, 0.4);
    // Turning in mesh space and placing equals placing and turning in car space.
    const FVector ViaMesh = Placement.TransformVector(MeshTurn.RotateVector(MeshVector));
    const FVector ViaCar = CarTurn.RotateVector(Placement.TransformVector(MeshVector));
    EXPECT_LT(FVector::Dist(ViaMesh, ViaCar), 1.e-9);
}

TEST(VehicleFit, TiesGoToTheEarlierCandidate)
{
    // Points on the X axis alone: every map that keeps mesh X on car X, and both signs of the other
    // two axes, fit exactly; the first in the search order is the identity.
    const std::vector<FVector> Line = {
        {-100.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {50.0, 0.0, 0.0}, {100.0, 0.0, 0.0}};
    const FVQMeshFit Fit = FitMeshToCar(Line, Line);
    EXPECT_TRUE(Fit.IsIdentityMap());
    EXPECT_DOUBLE_EQ(Fit.Scale, 1.0);
}

TEST(VehicleFit, EveryCandidateRejectedKeepsTheIdentity)
{
    // All nodes at one point: no candidate has a positive scale, so none can be taken.
    const std::vector<FVector> Mesh = {{1.0, 2.0, 3.0}, {-4.0, 0.0, 2.0}, {3.0, -1.0, 0.5}, {0.0, 5.0, -2.0}};
    const std::vector<FVector> Car(4, FVector(10.0, 20.0, 30.0));
    const FVQMeshFit Fit = FitMeshToCar(Mesh, Car);
    EXPECT_TRUE(Fit.IsIdentityMap());
    EXPECT_DOUBLE_EQ(Fit.Scale, 1.0);
    EXPECT_TRUE(Fit.Offset.IsZero());
}
