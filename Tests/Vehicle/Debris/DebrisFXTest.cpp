// The car's debris effects, read back from the instanced meshes they draw with: pools and parked
// instances, how many particles events and sliding wheels make, the ring that reuses the oldest
// slot, falling, bouncing and resting on the ground, the shapes each kind is drawn with, the clamped
// step, uploads only while something lives, and a paused frame that spawns nothing.

#include "Components/InstancedStaticMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "Materials/MaterialInterface.h"
#include "Physics/PhysicsModule.h"
#include "Physics/VQSoftBody.h"
#include "UObject/UObjectArray.h"
#include "UObject/UObjectGlobals.h"
#include "VQDebrisFX.h"
#include "VQPhysicsSubsystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdlib>

namespace
{
// Holds a fresh world for each test: a car actor with nothing but a root component, the debris
// component already initialised, and a hand-filled soft body. Nothing ticks the world, so time
// passes for the particles only when a test calls Tick. Body positions and velocities are in
// metres, particle ones in centimetres: an event at Z = 5 has its ground worked out from 500.
class DebrisFX : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Restarts the C library's random sequence, so draws taken from it are the same for a test
        // whether it runs alone or after others.
        std::srand(7);
        FPhysicsModule::Startup();
        World = UWorld::CreateWorld(EWorldType::Game, "DebrisTestWorld");
        World->BeginPlay();
        Car = World->SpawnActor<AActor>(AActor::StaticClass());
        // The root has to be in place before InitDebris, because the instanced meshes attach to
        // it.
        USceneComponent* Root = NewObject<USceneComponent>(Car, "Root");
        Car->SetRootComponent(Root);
        Root->RegisterComponent();
        FX = NewObject<UVQDebrisFX>(Car, "FX");
        FX->RegisterComponent();
        FX->InitDebris();

        // One node at rest, so pieces made from events inherit no car speed. Tests that need a
        // moving car pass the velocity to the spawn calls directly.
        Body.Positions = {FVector3f(0.f)};
        Body.Velocities = {FVector3f(0.f)};
        Body.Masses = {1.f};
        Body.NodePart = {0};
        Body.BodyPart = 0;
        Body.Wheels.resize(4);
    }
    void TearDown() override
    {
        World->DestroyWorld();
        CollectGarbage();
    }

    // A flat floor whose top is at Z = 0, 100 m across.
    void AddFloor()
    {
        // The engine cube is 100 cm wide, so a scale of 100 gives 10000 cm across. At scale 1 it
        // is 100 cm high, and its centre at -50 puts the top at 0.
        AStaticMeshActor* Floor = World->SpawnActor<AStaticMeshActor>(
            FTransform(FQuat::Identity, FVector(0.0, 0.0, -50.0), FVector(100.0, 100.0, 1.0)));
        Floor->GetStaticMeshComponent()->SetStaticMesh(
            LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cube"));
        // Comes after the mesh is set, so that the rebuilt collision has the cube's shape to work
        // from. Call AddFloor before spawning: a particle stores its ground height in GroundZ when
        // it is made.
        World->GetSubsystem<UVQPhysicsSubsystem>()->RebuildWorldCollision();
    }

    // A stepped frame's events, handed over as the car's visual sync does.
    void SteppedFrame(std::vector<FVQEffectEvent> Events, float Seconds = 1.f / 60.f)
    {
        // The events stay in Body after the call, so a later UpdateDebris without a new EventFrame
        // presents the same events again.
        Body.EffectEvents = std::move(Events);
        ++Body.EventFrame;
        FX->UpdateDebris(Body, Seconds);
    }

    // Counts live particles rather than used slots; dead ones keep their place in the pool.
    int32 Alive(int32 Pool) const
    {
        int32 Count = 0;
        for (const FVQDebrisParticle& Particle : FX->Pools[size_t(Pool)].Particles)
        {
            Count += Particle.bAlive ? 1 : 0;
        }
        return Count;
    }

    // The default position is 1 m above the origin, in the body's metres.
    static FVQEffectEvent Event(uint8 Kind, float Intensity,
                                const FVector3f& Position = FVector3f(0.f, 0.f, 1.f))
    {
        FVQEffectEvent Result;
        Result.Kind = Kind;
        Result.Intensity = Intensity;
        Result.Position = Position;
        return Result;
    }

    // Reads what is really drawn, in world space because of the last argument. A bad index fails
    // the test but still returns a default transform.
    FTransform Instance(int32 Pool, int32 Index) const
    {
        FTransform Transform;
        EXPECT_TRUE(FX->ISMs[size_t(Pool)]->GetInstanceTransform(Index, Transform, true));
        return Transform;
    }

    // Passes the time straight to the component, so a test controls each step exactly.
    void Tick(float Seconds) { FX->TickComponent(Seconds, LEVELTICK_All, nullptr); }

    UWorld* World = nullptr;
    AActor* Car = nullptr;
    UVQDebrisFX* FX = nullptr;
    FVQSoftBody Body;
};
} // namespace

TEST_F(DebrisFX, FourPoolsOfParkedInstancesMadeOnce)
{
    ASSERT_EQ(FX->ISMs.size(), 4u);
    // In pool order: sparks, glass shards, smoke, debris. The material paths below follow the same
    // order.
    const int32 Capacities[] = {400, 600, 160, 120};
    const char* MaterialPaths[] = {"/Game/FX/M_Spark", "/Game/FX/M_GlassShard", "/Game/FX/M_Smoke",
                                   "/Game/FX/M_Debris"};
    for (int32 Pool = 0; Pool < 4; ++Pool)
    {
        UInstancedStaticMeshComponent* Mesh = FX->ISMs[size_t(Pool)];
        EXPECT_EQ(Mesh->GetOwner(), Car);
        EXPECT_EQ(Mesh->GetAttachParent(), Car->GetRootComponent());
        EXPECT_EQ(Mesh->GetInstanceCount(), Capacities[Pool]);
        EXPECT_EQ(Mesh->NumCustomDataFloats, 1);
        EXPECT_EQ(Mesh->GetCollisionEnabled(), ECollisionEnabled::NoCollision);
        // Of the four kinds only the solid pieces cast a shadow.
        EXPECT_EQ(Mesh->CastShadow, Pool == UVQDebrisFX::Debris);
        EXPECT_EQ(Mesh->GetStaticMesh(),
                  LoadObject<UStaticMesh>(nullptr, Pool == UVQDebrisFX::Smoke ? "/Engine/BasicShapes/Sphere"
                                                                              : "/Engine/BasicShapes/Cube"));
        // Looking at the last slot shows that the pool was filled to its end. A parked instance
        // sits 1 km below the origin at zero scale, so it covers nothing on screen.
        const FTransform Last = Instance(Pool, Capacities[Pool] - 1);
        UMaterialInterface* Material = Mesh->GetMaterial(0);
        // Without this stop a missing material on both sides would compare null with null and
        // pass.
        ASSERT_NE(Material, nullptr);
        EXPECT_EQ(Material, LoadObject<UMaterialInterface>(nullptr, MaterialPaths[Pool]));
        EXPECT_EQ(Last.GetLocation(), FVector(0.0, 0.0, -100000.0));
        EXPECT_EQ(Last.GetScale3D(), FVector(0.0));
    }
    // Moving the car does not carry the particles with it.
    Car->SetActorLocation(FVector(500.0, 0.0, 0.0));
    EXPECT_EQ(Instance(0, 0).GetLocation(), FVector(0.0, 0.0, -100000.0));
    // A second call must add neither components nor instances; otherwise there would be eight
    // meshes, or 800 sparks in the first.
    FX->InitDebris();
    EXPECT_EQ(FX->ISMs.size(), 4u);
    EXPECT_EQ(FX->ISMs[0]->GetInstanceCount(), 400);
}

TEST_F(DebrisFX, EventsMakeSparksAndDebrisByTheirKindAndStrength)
{
    struct FCase
    {
        uint8 Kind;
        float Intensity;
        int32 Sparks;
        int32 Pieces;
    };
    const FCase Cases[] = {
        {FVQEffectEvent::KindScrape, 0.5f, 6, 0},
        {FVQEffectEvent::KindImpact, 6.f, 0, 0},
        {FVQEffectEvent::KindImpact, 6.5f, 9, 3},
        {FVQEffectEvent::KindImpact, 40.f, 30, 10},
    };
    for (const FCase& Case : Cases)
    {
        // Earlier particles are still alive because no tick runs here, so each case is judged by
        // the difference. The whole test makes 81 sparks and 13 pieces, well within 400 and 120,
        // so the ring never overwrites a live one and the differences hold.
        const int32 SparksBefore = Alive(UVQDebrisFX::Sparks);
        const int32 PiecesBefore = Alive(UVQDebrisFX::Debris);
        SteppedFrame({Event(Case.Kind, Case.Intensity)});
        EXPECT_EQ(Alive(UVQDebrisFX::Sparks) - SparksBefore, Case.Sparks) << Case.Intensity;
        EXPECT_EQ(Alive(UVQDebrisFX::Debris) - PiecesBefore, Case.Pieces) << Case.Intensity;
    }
    // Only the first six events of a frame count.
    const int32 Before = Alive(UVQDebrisFX::Sparks);
    // Seven scrapes at 6 sparks each would make 42; with the seventh ignored it is 36. A scrape
    // gives 6 sparks at strength 0.5 as well as at 1.
    SteppedFrame(std::vector<FVQEffectEvent>(7, Event(FVQEffectEvent::KindScrape, 1.f)));
    EXPECT_EQ(Alive(UVQDebrisFX::Sparks) - Before, 36);
}

// How fast each kind flies off and how the air slows it, as a player sees them: sparks 2 to 9 m/s
// (plus 60 % of the car's speed), glass 0.8 to 4.2 m/s (plus 80 % and 1.5 m/s up), pieces 1.5 to
// 6 m/s (plus 70 % and 2 m/s up); per second sparks keep 1 - 0.4 h of their speed, glass and pieces
// 1 - 0.2 h, smoke 1 - 1.6 h, and all but smoke fall at 9.8 m/s^2.
TEST_F(DebrisFX, LaunchSpeedsAndDragOfEachKind)
{
    struct FCase
    {
        int32 Pool;
        std::function<void()> Spawn;
        // The part of the launch velocity that is not random. For sparks it is 0.6 * 1000 = 600
        // cm/s along X; taking it away leaves the random push, whose length must lie between
        // MinSpeed and MaxSpeed.
        FVector Carried;
        double MinSpeed;
        double MaxSpeed;
        // The share of speed lost per second, applied linearly over a step.
        double Drag;
        double Gravity;
    };
    const FVector CarVelocity(1000.0, 0.0, 0.0);
    const FCase Cases[] = {
        {UVQDebrisFX::Sparks,
         [&] { FX->SpawnSparks(FVector(0.0, 0.0, 100.0), FVector(0.0, 0.0, 1.0), CarVelocity, 300); },
         0.6 * CarVelocity, 200.0, 900.0, 0.4, -980.0},
        {UVQDebrisFX::GlassShards, [&] { FX->SpawnGlass(FVector(0.0, 0.0, 100.0), CarVelocity, 300); },
         0.8 * CarVelocity + FVector(0.0, 0.0, 150.0), 80.0, 420.0, 0.2, -980.0},
        // The body stands still: pieces carry only their lift.
        {UVQDebrisFX::Debris, [&] { SteppedFrame({Event(FVQEffectEvent::KindImpact, 40.f)}, 0.f); },
         FVector(0.0, 0.0, 200.0), 150.0, 600.0, 0.2, -980.0},
    };
    // Shorter than the 0.05 s limit on a step, so the tick uses it in full.
    constexpr float H = 0.01f;
    for (const FCase& Case : Cases)
    {
        // Clears the other pools too, since an impact throws sparks as well as pieces. Only the
        // live flag changes; the ring positions carry on from where they were.
        for (FVQDebrisPool& Pool : FX->Pools)
        {
            for (FVQDebrisParticle& P : Pool.Particles)
            {
                P.bAlive = false;
            }
        }
        Case.Spawn();
        std::vector<FVector> Before;
        double Slowest = 1.e9, Fastest = 0.0;
        for (const FVQDebrisParticle& P : FX->Pools[size_t(Case.Pool)].Particles)
        {
            if (P.bAlive)
            {
                const double Speed = (P.Velocity - Case.Carried).Size();
                Slowest = std::min(Slowest, Speed);
                Fastest = std::max(Fastest, Speed);
                Before.push_back(P.Velocity);
            }
        }
        ASSERT_GE(Before.size(), 10u) << Case.Pool;
        EXPECT_GE(Slowest, Case.MinSpeed - 0.01) << Case.Pool;
        EXPECT_LE(Fastest, Case.MaxSpeed + 0.01) << Case.Pool;
        // An impact makes only 10 pieces, too few to be sure of reaching both ends of the range.
        // With 300 sparks the slowest must be under 270 cm/s and the fastest above 830.
        if (Before.size() >= 100)
        {
            // The draws fill the whole range.
            EXPECT_LT(Slowest, Case.MinSpeed + 0.1 * (Case.MaxSpeed - Case.MinSpeed)) << Case.Pool;
            EXPECT_GT(Fastest, Case.MaxSpeed - 0.1 * (Case.MaxSpeed - Case.MinSpeed)) << Case.Pool;
        }
        Tick(H);
        // For sparks 1 - 0.4 * 0.01 = 0.996, for glass and pieces 0.998.
        const double Keep = 1.0 - Case.Drag * H;
        size_t K = 0;
        for (const FVQDebrisParticle& P : FX->Pools[size_t(Case.Pool)].Particles)
        {
            // Pairs particles by their order among the live ones. This works because both loops
            // walk the slots the same way and none should die within 0.01 s; a death would shift
            // every later pair.
            if (P.bAlive && K < Before.size())
            {
                // Gravity is added before the drag, so the drag also acts on this step's fall. A
                // spark with no vertical speed ends at -9.8 * 0.996 = -9.7608 cm/s. The other
                // order would give -9.8, and the tolerance of 0.001 is tight enough to tell them
                // apart.
                const FVector Expected(Before[K].X * Keep, Before[K].Y * Keep,
                                       (Before[K].Z + Case.Gravity * H) * Keep);
                EXPECT_LT((P.Velocity - Expected).Size(), 1.e-3) << Case.Pool << " particle " << K;
                ++K;
            }
        }
    }
}

TEST_F(DebrisFX, ASlidingWheelSmokesAtARateThatGrowsWithItsSlip)
{
    struct FCase
    {
        float Slip;
        // Puffs made in one second. The rate is 0 just below 5 m/s, doubles from 20 to 40 between
        // 10 and 20 m/s, and stays at 40 from there.
        int32 PerSecond;
    };
    for (const FCase Case : {FCase{4.9f, 0}, FCase{10.f, 20}, FCase{20.f, 40}, FCase{30.f, 40}})
    {
        // Emptied so that the live count equals the puffs of this case. No tick ages them and 40
        // fit easily into 160 slots, so none is lost before counting. NextSlot is not reset.
        FX->Pools[UVQDebrisFX::Smoke].Particles.assign(160, FVQDebrisParticle());
        // A fraction left over from the case before would bring the first puff forward and could
        // change the count.
        FX->SmokeAccumulators.fill(0.f);
        Body.Wheels[2].bContact = true;
        Body.Wheels[2].SlipSpeed = Case.Slip;
        Body.Wheels[2].ContactPoint = FVector3f(1.f, 2.f, 0.f);
        // EventFrame stays the same through all 30 calls and the wheel still smokes: wheel smoke
        // depends on the seconds passed in, whereas events need a new EventFrame.
        for (int32 Frame = 0; Frame < 30; ++Frame)
        {
            FX->UpdateDebris(Body, 1.f / 30.f);
        }
        EXPECT_EQ(Alive(UVQDebrisFX::Smoke), Case.PerSecond) << Case.Slip;
    }

    // At 10 m/s and 60 frames per second a third of a puff is owed each frame.
    FX->SmokeAccumulators.fill(0.f);
    Body.Wheels[2].SlipSpeed = 10.f;
    // The pool still holds live puffs from the last case, so new ones are told by how far the ring
    // moves.
    int32 Before = FX->Pools[UVQDebrisFX::Smoke].NextSlot;
    std::vector<int32> Spawned;
    for (int32 Frame = 0; Frame < 6; ++Frame)
    {
        FX->UpdateDebris(Body, 1.f / 60.f);
        const int32 Now = FX->Pools[UVQDebrisFX::Smoke].NextSlot;
        // Adding the capacity before the remainder covers a wrap: from slot 159 to 0 gives (0 -
        // 159 + 160) % 160 = 1.
        Spawned.push_back((Now - Before + 160) % 160);
        Before = Now;
    }
    // 20 puffs per second over 60 frames is 1/3 per frame. The sum reaches 1 in the third frame,
    // one puff is made and paid off, and the count starts again.
    EXPECT_EQ(Spawned, (std::vector<int32>{0, 0, 1, 0, 0, 1}));
    // NextSlot is where the next puff will go, so the newest is one slot back; adding 159 instead
    // of subtracting 1 keeps the index from going negative.
    const FVQDebrisParticle& Puff = FX->Pools[UVQDebrisFX::Smoke].Particles[size_t((Before + 159) % 160)];
    // The contact point (1, 2, 0) m becomes (100, 200, 0) cm. The puff starts 10 cm away from a
    // point 15 cm above it, in whatever direction.
    EXPECT_NEAR((Puff.Position - FVector(100.0, 200.0, 15.0)).Size(), 10.0, 1.e-6);

    // A wheel in the air keeps what it is owed.
    Body.Wheels[2].bContact = false;
    const float Owed = FX->SmokeAccumulators[2];
    FX->UpdateDebris(Body, 1.f);
    EXPECT_EQ(FX->SmokeAccumulators[2], Owed);
}

TEST_F(DebrisFX, ANewSparkTakesTheOldestSlotWhenThePoolIsFull)
{
    // 400 sparks fill slots 0 to 399 and bring the ring back to 0. The next one therefore replaces
    // slot 0, the first written, although that spark is still alive; the live count stays at 400.
    FX->SpawnSparks(FVector(0.0, 0.0, 100.0), FVector(0.0, 0.0, 1.0), FVector(0.0), 400);
    FX->SpawnSparks(FVector(300.0, 0.0, 100.0), FVector(0.0, 0.0, 1.0), FVector(0.0), 1);
    const std::vector<FVQDebrisParticle>& Sparks = FX->Pools[UVQDebrisFX::Sparks].Particles;
    EXPECT_EQ(Sparks[0].Position, FVector(300.0, 0.0, 100.0));
    // The slot's old age must not carry over, or the new spark would start partly burnt out.
    EXPECT_EQ(Sparks[0].Age, 0.f);
    EXPECT_EQ(Sparks[1].Position, FVector(0.0, 0.0, 100.0));
    EXPECT_EQ(FX->Pools[UVQDebrisFX::Sparks].NextSlot, 1);
    EXPECT_EQ(Alive(UVQDebrisFX::Sparks), 400);
}

TEST_F(DebrisFX, APieceDroppedOntoTheFloorBouncesAQuarterBackAndComesToRestAboveIt)
{
    AddFloor();
    EXPECT_NEAR(FX->GetGroundHeight(FVector(0.0, 0.0, 250.0)), 0.f, 0.01f);
    SteppedFrame({Event(FVQEffectEvent::KindImpact, 7.f, FVector3f(0.f, 0.f, 2.f))});
    ASSERT_EQ(Alive(UVQDebrisFX::Debris), 4);
    // The reference stays usable through the ticks because the pool keeps its size. Changing the
    // particle through it is how the test sets up its own drop.
    FVQDebrisParticle& Piece = FX->Pools[UVQDebrisFX::Debris].Particles[0];
    EXPECT_NEAR(Piece.GroundZ, 0.f, 0.01f);
    // Dropped from 2 m without a push.
    Piece.Position = FVector(0.0, 0.0, 200.0);
    Piece.Velocity = FVector(0.0);
    // Outlasts the fall and the six seconds of settling; a piece that died on the way would be
    // parked and could not be checked.
    Piece.Lifetime = 100.f;
    constexpr float H = 0.01f;
    bool bBounced = false;
    for (int32 Step = 0; Step < 200 && !bBounced; ++Step)
    {
        // Works out the speed at the end of the step before Tick overwrites it, using gravity and
        // then drag. In the step that lands, this is the impact speed from before the bounce.
        const double Falling = (Piece.Velocity.Z - 980.0 * H) * (1.0 - 0.2 * H);
        Tick(H);
        if (Piece.Velocity.Z > 0.0)
        {
            bBounced = true;
            // A quarter of the speed comes back upwards: hitting at -600 cm/s would send it up at
            // 150. The next check makes sure this was a real fall of over 5 m/s, not a small hop.
            EXPECT_NEAR(Piece.Velocity.Z, -0.25 * Falling, 1.e-6);
            EXPECT_LT(Falling, -500.0);
            // Landing puts the piece 1 cm above GroundZ, which is also the height it rests at.
            EXPECT_NEAR(Piece.Position.Z, 1.0, 1.e-3);
        }
    }
    EXPECT_TRUE(bBounced);
    for (int32 Step = 0; Step < 300; ++Step)
    {
        Tick(0.02f);
    }
    EXPECT_NEAR(Piece.Position.Z, 1.0, 0.2);
    EXPECT_NEAR(Instance(UVQDebrisFX::Debris, 0).GetLocation().Z, Piece.Position.Z, 1.e-9);
}

TEST_F(DebrisFX, WithoutGroundBelowParticlesComeToRestFarBelowTheirSpawnPoint)
{
    SteppedFrame({Event(FVQEffectEvent::KindImpact, 7.f, FVector3f(0.f, 0.f, 5.f))});
    FVQDebrisParticle& Piece = FX->Pools[UVQDebrisFX::Debris].Particles[0];
    // With nothing below, the ground is taken to be 19.5 m under the spawn point: 500 - 1950 =
    // -1450 cm. The piece then rests 1 cm above that, at -1449.
    EXPECT_FLOAT_EQ(Piece.GroundZ, 500.f - 1950.f);
    Piece.Lifetime = 100.f;
    // 300 steps of 0.05 s, the longest a tick accepts, give 15 s: ample for the 19.5 m fall and
    // for the bounces to die out.
    for (int32 Step = 0; Step < 300; ++Step)
    {
        Tick(0.05f);
    }
    EXPECT_NEAR(Piece.Position.Z, 500.0 - 1949.0, 0.2);
}

TEST_F(DebrisFX, ASparkOnTheGroundBurnsOutFourTimesAsFast)
{
    FX->SpawnSparks(FVector(0.0, 0.0, 0.0), FVector(0.0, 0.0, 1.0), FVector(0.0), 2);
    FVQDebrisParticle& Lying = FX->Pools[UVQDebrisFX::Sparks].Particles[0];
    FVQDebrisParticle& Flying = FX->Pools[UVQDebrisFX::Sparks].Particles[1];
    for (FVQDebrisParticle* Spark : {&Lying, &Flying})
    {
        Spark->Lifetime = 10.f;
        Spark->Velocity = FVector(0.0);
    }
    // One spark exactly at its ground height and one 5 m above its own. Both are at rest and share
    // a lifetime, so only the contact can make their ages differ.
    Lying.Position.Z = Lying.GroundZ;
    Flying.Position.Z = Flying.GroundZ + 500.0;
    Tick(0.01f);
    EXPECT_NEAR(Lying.Age, 0.04f, 1.e-6f);
    EXPECT_NEAR(Flying.Age, 0.01f, 1.e-6f);

    // Burning out on the ground within a step draws it at nothing, never mirrored.
    Lying.Age = 9.985f;
    Tick(0.01f);
    EXPECT_TRUE(Lying.bAlive);
    EXPECT_EQ(Instance(UVQDebrisFX::Sparks, 0).GetScale3D(), FVector(0.0));
}

TEST_F(DebrisFX, EachKindIsDrawnWithItsOwnShapeAndFade)
{
    struct FCase
    {
        int32 Pool;
        float T;
        FVector Velocity;
        // Shards and pieces are half as large at T = 0.95 as at 0.5. Smoke grows instead: both its
        // values fit 0.5 + 2.8 * T, giving 1.9 and 3.16.
        FVector Scale;
        // A negative value means the kind's custom data is not checked. For smoke it follows 0.22
        // * sin(pi * T), with its peak of 0.22 at half life and about 0.034 at T = 0.95.
        float CustomData;
    };
    // Size 1 and a lifetime of 10 s; the step adds 0.01 s, so T is the fraction after the tick.
    const FCase Cases[] = {
        {UVQDebrisFX::Sparks, 0.5f, FVector(100.0, 0.0, 0.0), FVector(0.125, 0.006, 0.006), 0.5f},
        // Slow: the streak keeps its shortest length (gravity takes the 9.8 cm/s in this step).
        {UVQDebrisFX::Sparks, 0.5f, FVector(0.0, 0.0, 9.8), FVector(0.015, 0.006, 0.006), 0.5f},
        {UVQDebrisFX::GlassShards, 0.5f, FVector(0.0), FVector(0.03, 0.022, 0.004), -1.f},
        {UVQDebrisFX::GlassShards, 0.95f, FVector(0.0), FVector(0.015, 0.011, 0.002), -1.f},
        {UVQDebrisFX::Smoke, 0.5f, FVector(0.0), FVector(1.9), 0.22f},
        {UVQDebrisFX::Smoke, 0.95f, FVector(0.0), FVector(3.16), 0.22f * std::sin(3.14159265f * 0.95f)},
        {UVQDebrisFX::Debris, 0.5f, FVector(0.0), FVector(0.05, 0.035, 0.02), -1.f},
        {UVQDebrisFX::Debris, 0.95f, FVector(0.0), FVector(0.025, 0.0175, 0.01), -1.f},
    };
    for (const FCase& Case : Cases)
    {
        FVQDebrisPool& Pool = FX->Pools[size_t(Case.Pool)];
        FVQDebrisParticle& P = Pool.Particles[0];
        // Several cases share slot 0 of a pool, so it is reset first. The particle is filled in by
        // hand to avoid the random size and speed of a real spawn.
        P = FVQDebrisParticle();
        P.bAlive = true;
        P.Lifetime = 10.f;
        // Set back by the one step to come: for T = 0.95 the age goes from 9.49 to 9.5.
        P.Age = 10.f * Case.T - 0.01f;
        P.Size = 1.f;
        P.Position = FVector(0.0, 0.0, 1000.0);
        // 20 m below the particle, so it neither bounces nor, for a spark, ages faster on contact.
        P.GroundZ = -1000.f;
        P.Velocity = Case.Velocity;
        Tick(0.01f);
        const FTransform Drawn = Instance(Case.Pool, 0);
        EXPECT_NEAR((Drawn.GetScale3D() - Case.Scale).Size(), 0.0, 1.e-4) << Case.Pool << " " << Case.T;
        if (Case.CustomData >= 0.f)
        {
            EXPECT_NEAR(Pool.Mesh->GetCustomDataValue(0, 0), Case.CustomData, 1.e-4f) << Case.Pool;
        }
    }
    // A spark points along its flight.
    FVQDebrisParticle& Spark = FX->Pools[UVQDebrisFX::Sparks].Particles[0];
    Spark.Velocity = FVector(0.0, 300.0, 300.0);
    // A very short step turns the flight by almost nothing, yet makes the component write the
    // instance again with the new direction.
    Tick(0.001f);
    const FVector Forward = Instance(UVQDebrisFX::Sparks, 0).GetRotation().GetForwardVector();
    EXPECT_NEAR((Forward - Spark.Velocity.GetSafeNormal()).Size(), 0.0, 0.01);
}

TEST_F(DebrisFX, ALongFrameMovesParticlesByAtMostAFiftiethOfASecond)
{
    FVQDebrisParticle& Puff = FX->Pools[UVQDebrisFX::Smoke].Particles[0];
    Puff.bAlive = true;
    Puff.Lifetime = 4.f;
    Puff.Velocity = FVector(100.0, 0.0, 0.0);
    Tick(0.2f);
    // Of the 0.2 s only 0.05 s count. Drag comes before the move: 100 * (1 - 0.08) = 92 cm/s over
    // 0.05 s is 4.6 cm.
    EXPECT_NEAR(Puff.Position.X, 0.05 * 100.0 * (1.0 - 1.6 * 0.05), 1.e-6);
    EXPECT_FLOAT_EQ(Puff.Age, 0.05f);
}

TEST_F(DebrisFX, APoolIsUploadedOnlyWhileSomethingInItLivesOrWasSpawned)
{
    UInstancedStaticMeshComponent* Shards = FX->ISMs[UVQDebrisFX::GlassShards];
    UInstancedStaticMeshComponent* Smoke = FX->ISMs[UVQDebrisFX::Smoke];
    // Smoke is never spawned here. Its serial must stay the same to the end, which shows that one
    // pool's uploads do not touch another's.
    const uint32 SmokeSerial = Smoke->GetRenderStateSerial();
    uint32 Serial = Shards->GetRenderStateSerial();
    Tick(0.02f);
    EXPECT_EQ(Shards->GetRenderStateSerial(), Serial);

    FX->SpawnGlass(FVector(0.0, 0.0, 100.0), FVector(0.0), 3);
    for (FVQDebrisParticle& Shard : FX->Pools[UVQDebrisFX::GlassShards].Particles)
    {
        // With at most 0.05 s to live, the shards reach 0.02 and 0.04 s in the first two ticks and
        // are past their end at 0.06 s in the third.
        Shard.Lifetime = std::min(Shard.Lifetime, 0.05f);
    }
    for (int32 Frame = 0; Frame < 3; ++Frame)
    {
        Tick(0.02f);
        // Exactly one upload per tick, however many shards live. It also shows that spawning sends
        // nothing itself; the next tick does.
        EXPECT_EQ(Shards->GetRenderStateSerial(), ++Serial) << Frame;
    }
    // The tick in which the last one died parked it; after that nothing is sent.
    EXPECT_EQ(Alive(UVQDebrisFX::GlassShards), 0);
    EXPECT_EQ(Instance(UVQDebrisFX::GlassShards, 0).GetScale3D(), FVector(0.0));
    Tick(0.02f);
    EXPECT_EQ(Shards->GetRenderStateSerial(), Serial);
    EXPECT_EQ(Smoke->GetRenderStateSerial(), SmokeSerial);
}

TEST_F(DebrisFX, APausedFrameSpawnsNothingAgain)
{
    // The impact gives 30 sparks and 10 pieces, the scrape 6 more sparks and no pieces.
    SteppedFrame({Event(FVQEffectEvent::KindImpact, 40.f), Event(FVQEffectEvent::KindScrape, 2.f)});
    EXPECT_EQ(Alive(UVQDebrisFX::Sparks), 36);
    EXPECT_EQ(Alive(UVQDebrisFX::Debris), 10);
    // The physics is paused: the sync runs with 0 s and the same events.
    for (int32 Frame = 0; Frame < 10; ++Frame)
    {
        // EventFrame is not raised, and that is what marks the events as used. Zero seconds alone
        // would not hold them back: the launch speed test gets its pieces from a 0 s frame with a
        // new EventFrame.
        FX->UpdateDebris(Body, 0.f);
    }
    // The ring positions would move even if a new particle replaced a live one, which a live count
    // could miss.
    EXPECT_EQ(FX->Pools[UVQDebrisFX::Sparks].NextSlot, 36);
    EXPECT_EQ(FX->Pools[UVQDebrisFX::Debris].NextSlot, 10);
}

TEST_F(DebrisFX, NothingHappensBeforeInitialisation)
{
    // Created but neither registered nor initialised, so it has no meshes and its pools are empty.
    // Each entry point must then do nothing, even for an impact strong enough to make 30 sparks.
    UVQDebrisFX* Fresh = NewObject<UVQDebrisFX>(Car, "Fresh");
    Body.EffectEvents = {Event(FVQEffectEvent::KindImpact, 40.f)};
    ++Body.EventFrame;
    Fresh->UpdateDebris(Body, 0.1f);
    Fresh->SpawnGlass(FVector(0.0), FVector(0.0), 10);
    Fresh->SpawnSparks(FVector(0.0), FVector(0.0, 0.0, 1.0), FVector(0.0), 10);
    Fresh->TickComponent(0.1f, LEVELTICK_All, nullptr);
    EXPECT_TRUE(Fresh->ISMs.empty());
    EXPECT_TRUE(Fresh->Pools[0].Particles.empty());
}
