// The cars' collision world of the CrashTest level: what each piece of the level becomes and that
// the queries see it where the level puts it.

#include "WorldCollisionTestHelpers.h"

#include "Engine/LevelLoader.h"
#include "GameFramework/Actor.h"
#include "Engine/World.h"
#include "Physics/PhysicsModule.h"
#include "UObject/UObjectArray.h"

#include <cmath>

using namespace VQCollisionTest;

namespace
{
class CrashTestCollision : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FPhysicsModule::Startup();
        FString Error;
        World = FLevelLoader::LoadLevel("/Game/Maps/CrashTest", EWorldType::Game, Error);
        ASSERT_NE(World, nullptr) << Error;
        Collision.Build(World);
    }
    void TearDown() override
    {
        if (World)
        {
            World->DestroyWorld();
        }
        CollectGarbage();
    }

    // Distance and normal of the first static hit, or a negative distance for none.
    float Ray(const FVector3f& Origin, const FVector3f& Direction, FVector3f& OutNormal) const
    {
        float Distance = 0.f;
        return Collision.Raycast(Origin, Direction, 20.f, Distance, OutNormal) ? Distance : -1.f;
    }

    // The deepest node contact at Point among the static primitives near it.
    bool NodeContact(const FVector3f& Point, FVQContact& OutContact) const
    {
        FVQPrimitiveRefArray Candidates;
        Collision.QueryBox(FBox3f::BuildAABB(Point, FVector3f(0.1f)), Candidates);
        bool bAny = false;
        for (const FVQPrimitiveRef& Ref : Candidates)
        {
            FVQContact Contact;
            if (Collision.QueryNodeContact(Ref, Point, 0.035f, Contact) &&
                (!bAny || Contact.Depth > OutContact.Depth))
            {
                OutContact = Contact;
                bAny = true;
            }
        }
        return bAny;
    }

    UWorld* World = nullptr;
    FVQWorldCollision Collision;
};
} // namespace

TEST_F(CrashTestCollision, LevelPiecesBecomeShapesTrianglesAndProxies)
{
    EXPECT_FALSE(Collision.Triangles.empty());
    EXPECT_FALSE(Collision.Nodes.empty());
    EXPECT_EQ(Collision.PrimitiveRefs.size(), Collision.ConvexShapes.size() + Collision.Triangles.size());
    // Ramp, kerb, wall, offset barrier, the two poles, the low-friction patch, the eight sides of the
    // sea wall, the three hangars, the three concrete walls and the jump ramp; the decoration marker,
    // the painted roads, the hangar doors, the cones and the sea are left out.
    EXPECT_EQ(Collision.ConvexShapes.size(), 22u);

    // The crate and the barrel, in level order, with their masses.
    ASSERT_EQ(Collision.DynamicBodies.size(), 2u);
    EXPECT_FLOAT_EQ(Collision.DynamicBodies[0].Mass, 40.f);
    EXPECT_FLOAT_EQ(Collision.DynamicBodies[1].Mass, 25.f);
    ExpectNear(Collision.DynamicBodies[0].Position, V(20, -6, 0.4f), 1.e-3f);
    ExpectNear(Collision.DynamicBodies[1].Position, V(20, 6, 0.45f), 1.e-3f);
    EXPECT_FALSE(Collision.DynamicBodies[0].Hull.empty());
    EXPECT_FALSE(Collision.DynamicBodies[1].Hull.empty());

    FVQBodyIndexArray Near;
    Collision.QueryDynamicBodiesBox(FBox3f::BuildAABB(V(20, -6, 0.4f), V(0.5f, 0.5f, 0.5f)), Near);
    ASSERT_EQ(Near.Num(), 1);
    EXPECT_EQ(Near[0], 0);
}

TEST_F(CrashTestCollision, QueriesFindTheLevelWhereItStands)
{
    FVector3f Normal;
    // Open ground at the first player start.
    EXPECT_NEAR(Ray(V(-150, 0, 5), V(0, 0, -1), Normal), 5.f, 1.e-3f);
    ExpectNear(Normal, V(0, 0, 1), 1.e-4f);
    // Half way up the ramp its slope is 0.6 m high and faces back toward -X.
    EXPECT_NEAR(Ray(V(6, -20, 5), V(0, 0, -1), Normal), 4.4f, 0.02f);
    EXPECT_LT(Normal.X, -0.05f);
    // The kerb is 15 cm high; the crash barriers' faces stand at x = 147 m, across the main
    // straight and beside it where the offset barrier reaches to y = 7.25 m.
    EXPECT_NEAR(Ray(V(0, 15, 1), V(0, 0, -1), Normal), 0.85f, 1.e-3f);
    EXPECT_NEAR(Ray(V(140, 0, 1), V(1, 0, 0), Normal), 7.f, 1.e-3f);
    ExpectNear(Normal, V(-1, 0, 0), 1.e-4f);
    EXPECT_NEAR(Ray(V(140, 7.1f, 1), V(1, 0, 0), Normal), 7.f, 1.e-3f);
    EXPECT_LT(Ray(V(140, 7.4f, 1), V(1, 0, 0), Normal), 0.f) << "clear beside the offset barrier";
    // The side-impact pole's face 14 cm beside a car placed for the pole test.
    EXPECT_NEAR(Ray(V(120, 17, 1), V(0, 1, 0), Normal), 0.85f, 1.e-3f);
    // The pole stands about 3 m tall.
    const float PoleTop = 5.f - Ray(V(30, 15, 5), V(0, 0, -1), Normal);
    EXPECT_GT(PoleTop, 2.7f);
    EXPECT_LE(PoleTop, 3.01f);
    // Nothing but ground where the ignored decoration sphere floats.
    EXPECT_NEAR(Ray(V(-30, 30, 5), V(0, 0, -1), Normal), 5.f, 1.e-3f);

    // A node resting on the low-friction patch gets its material's friction; one on plain ground the
    // default.
    FVQContact Contact;
    ASSERT_TRUE(NodeContact(V(0, 50, 0.04f), Contact));
    EXPECT_FLOAT_EQ(Contact.Friction, 0.2f);
    ExpectNear(Contact.Normal, V(0, 0, 1), 1.e-4f);
    ASSERT_TRUE(NodeContact(V(-150, 0, 0.02f), Contact));
    EXPECT_FLOAT_EQ(Contact.Friction, 0.7f);

    // A wheel standing on the ground.
    FVQPrimitiveRefArray Candidates;
    Collision.QueryBox(FBox3f::BuildAABB(V(-150, 0, 0.25f), V(0.4f, 0.4f, 0.4f)), Candidates);
    bool bRolling = false;
    for (const FVQPrimitiveRef& Ref : Candidates)
    {
        FVector3f Point;
        FVQContact Wheel;
        if (Collision.QueryWheelContact(Ref, V(-150, 0, 0.25f), V(0, 1, 0), 0.3f, Point, Wheel))
        {
            bRolling = true;
            EXPECT_NEAR(Wheel.Depth, 0.05f, 1.e-4f);
            ExpectNear(Point, V(-150, 0, 0), 1.e-4f);
        }
    }
    EXPECT_TRUE(bRolling);
}

TEST_F(CrashTestCollision, TheSeaWallClosesTheIslandAllRound)
{
    // The island's coast: x -760..440 m, y -440..440 m with its corners cut off 120 m each way. 10 m
    // before the wall's inner face (1.5 m inside the coast) on each side and in the middle of each
    // cut corner, a ray at bumper height meets the wall square on; above its 1.5 m it sees nothing.
    const float D = 0.70710678f;
    const float In = 11.5f * D; // 11.5 m in from the coast along a corner's normal
    const struct
    {
        FVector3f From;
        FVector3f Direction;
    } Cases[] = {
        {V(428.5f, 100, 0.4f), V(1, 0, 0)},          {V(-748.5f, 60, 0.4f), V(-1, 0, 0)},
        {V(100, 428.5f, 0.4f), V(0, 1, 0)},          {V(-100, -428.5f, 0.4f), V(0, -1, 0)},
        {V(380 - In, 380 - In, 0.4f), V(D, D, 0)},   {V(380 - In, -380 + In, 0.4f), V(D, -D, 0)},
        {V(-700 + In, 380 - In, 0.4f), V(-D, D, 0)}, {V(-700 + In, -380 + In, 0.4f), V(-D, -D, 0)},
    };
    for (const auto& Case : Cases)
    {
        FVector3f Normal;
        EXPECT_NEAR(Ray(Case.From, Case.Direction, Normal), 10.f, 1.e-2f)
            << Case.From.X << ", " << Case.From.Y;
        ExpectNear(Normal, -Case.Direction, 1.e-3f);
        EXPECT_LT(Ray(Case.From + V(0, 0, 1.3f), Case.Direction, Normal), 0.f) << "the wall is 1.5 m high";
    }
}
