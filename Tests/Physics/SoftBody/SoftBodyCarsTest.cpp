// The two built-in cars parse and build into sound soft bodies.

#include "SoftBodyTestUtil.h"

#include <cmath>

using namespace VQSoftBodyTest;

namespace
{
bool IsFinite(const FVector3f& V)
{
    return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.Z);
}
} // namespace

class SoftBodyCars : public ::testing::TestWithParam<const char*>
{
};

TEST_P(SoftBodyCars, ParsesAndBuildsIntoASoundBody)
{
    // The folder and the file share the car's name, so one parameter gives the whole path.
    const FString Path =
        FString(VQ_TESTS_DIR "../Content/Vehicles/") + GetParam() + "/" + GetParam() + ".vqbeam.json";
    FString Error;
    const std::shared_ptr<FVQVehicleDef> Def = LoadVehicleDefinition(Path, Error);
    ASSERT_TRUE(Def) << Error;

    // A turned spawn pose away from the origin exposes any mix-up of local and world space that an
    // identity transform would hide.
    const FTransform Spawn(FRotator(0.0, 30.0, 0.0), FVector(12000.0, -3400.0, 104.0));
    FVQSoftBody Body;
    ASSERT_TRUE(Body.Build(Def, Spawn));
    EXPECT_EQ(Body.NumNodes(), static_cast<int32>(Def->nodes.size()));
    EXPECT_EQ(Body.NumBeams(), static_cast<int32>(Def->beams.size()));
    ASSERT_EQ(Body.Wheels.size(), 4u);
    ASSERT_GE(Def->refNodes.size(), 4u);

    ExpectValidColouring(Body);
    EXPECT_GT(Body.Constraints.size(), 0u);
    EXPECT_FALSE(Body.ExplicitBeams.empty());
    EXPECT_FALSE(Body.GlassGroups.IsEmpty());

    // The whole car is one part and hangs on all four wheels.
    for (int32 I = 0; I < Body.NumNodes(); ++I)
    {
        // One shared part id means that no node is left loose by a missing or mistyped beam in the
        // car's file.
        EXPECT_EQ(Body.NodePart[I], Body.BodyPart) << "node " << I;
        EXPECT_TRUE(IsFinite(Body.Positions[I]));
    }
    for (size_t W = 0; W < Body.Wheels.size(); ++W)
    {
        const FVQWheelState& Wheel = Body.Wheels[W];
        EXPECT_FALSE(Wheel.bDetached) << "wheel " << W;
        EXPECT_TRUE(IsFinite(Wheel.HubCentreLocal) && IsFinite(Wheel.AxleLocal));
        // A real knuckle: a proper frame, a rigid knuckle of its own beams, arms and a spring.
        EXPECT_NEAR(Wheel.AxleLocal.Size(), 1.f, 1.e-3f) << "wheel " << W;
        EXPECT_FALSE(Wheel.KnuckleBeams.IsEmpty()) << "wheel " << W;
        EXPECT_GE(Wheel.ArmNodes.Num(), 2) << "wheel " << W;
        EXPECT_GT(Wheel.SpringRest, 0.f) << "wheel " << W;
        // The sign points from the wheel towards the middle of the car: a wheel centred at Y =
        // -0.8 gets 1, one at Y = 0.8 gets -1.
        EXPECT_EQ(Wheel.InboardSign, Def->wheels[W].center.Y < 0.f ? 1.f : -1.f) << "wheel " << W;
    }
    for (const FVQDistanceConstraint& Record : Body.Constraints)
    {
        // Factor must be above zero here, since a zero factor would leave the beam without any
        // effect.
        EXPECT_TRUE(std::isfinite(Record.Factor) && Record.Factor > 0.f) << "beam " << Record.Beam;
    }
    for (int32 J = 0; J < Body.NumBeams(); ++J)
    {
        EXPECT_TRUE(std::isfinite(Body.BeamK[J]) && std::isfinite(Body.BeamC[J])) << "beam " << J;
    }

    // The pose is derived from the built body, so getting the spawn transform back within these
    // tolerances checks the placement and the reference frame together.
    const FTransform Pose = Body.GetBodyTransform();
    EXPECT_TRUE(Pose.GetRotation().Equals(Spawn.GetRotation(), 1.e-5));
    EXPECT_TRUE(Pose.GetLocation().Equals(Spawn.GetLocation(), 0.05));
}

// Another car needs its name added here and a matching folder and file.
INSTANTIATE_TEST_SUITE_P(BuiltIn, SoftBodyCars, ::testing::Values("Vortice", "Falco"));
