// The debris pools: their instanced meshes, and the spawning of sparks, debris, glass and smoke.

#include "VQDebrisFX.h"

#include "Components/InstancedStaticMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "Materials/MaterialInterface.h"
#include "Physics/VQSoftBody.h"
#include "UObject/UObjectGlobals.h"
#include "VQPhysicsSubsystem.h"
#include "Vehicle/VQCRandom.h"

#include <algorithm>

IMPLEMENT_CLASS(UVQDebrisFX, "Blechballett")
{
    Class.AddProperty("ISMs", &UVQDebrisFX::ISMs);
}

namespace
{
constexpr const char* CubePath = "/Engine/BasicShapes/Cube.Cube";
constexpr const char* SpherePath = "/Engine/BasicShapes/Sphere.Sphere";
// Indexed by pool number in InitDebris, so the order here has to follow the pool indices; a
// swapped pair would give two pools each other's material.
constexpr std::array<const char*, UVQDebrisFX::NumPools> MaterialPaths = {
    "/Game/FX/M_Spark.M_Spark", "/Game/FX/M_GlassShard.M_GlassShard", "/Game/FX/M_Smoke.M_Smoke",
    "/Game/FX/M_Debris.M_Debris"};

// Spawn calls look for the ground from this far above their point, cm.
constexpr double GroundProbeLift = 50.0;
// The ray's reach, m; without a hit the ground is taken this far below the probe, cm.
constexpr float GroundRayMetres = 20.f;
// Equals GroundRayMetres in centimetres (20 m = 2000 cm), so a miss puts the ground just where the
// ray ended; change the two together.
constexpr double NoGroundDrop = 2000.0;

// Only the first events of a frame make debris.
constexpr float DebrisImpactThreshold = 6.f;
// Wheels smoke from this slip speed on, m/s.
constexpr float SmokeSlipSpeed = 5.f;
} // namespace

UVQDebrisFX::UVQDebrisFX()
{
    // Ticks after the frame's physics.
    PrimaryComponentTick.bCanEverTick = true;
    PrimaryComponentTick.TickGroup = TG_PostPhysics;
}

// The zero scale makes an instance invisible, so an unused slot can keep its instance instead of
// having it removed and added again.
FTransform UVQDebrisFX::ParkedTransform()
{
    return FTransform(FQuat::Identity, FVector(0.0, 0.0, ParkedZ), FVector(0.0));
}

// Builds one instanced mesh component per pool and fills it to capacity with parked instances.
// Later calls return at once, so the pools are never built twice.
void UVQDebrisFX::InitDebris()
{
    if (bInitialized)
    {
        return;
    }
    UStaticMesh* Cube = LoadObject<UStaticMesh>(nullptr, CubePath);
    UStaticMesh* Sphere = LoadObject<UStaticMesh>(nullptr, SpherePath);
    AActor* Owner = GetOwner();
    USceneComponent* Root = Owner ? Owner->GetRootComponent() : nullptr;
    const FTransform Parked = ParkedTransform();
    for (int32 Index = 0; Index < NumPools; ++Index)
    {
        UInstancedStaticMeshComponent* Mesh =
            NewObject<UInstancedStaticMeshComponent>(Owner ? static_cast<UObject*>(Owner) : this);
        Mesh->SetStaticMesh(Index == Smoke ? Sphere : Cube);
        // A material that does not load leaves the mesh's own in place.
        if (UMaterialInterface* Material =
                LoadObject<UMaterialInterface>(nullptr, MaterialPaths[size_t(Index)]))
        {
            Mesh->SetMaterial(0, Material);
        }
        Mesh->SetCollisionEnabled(ECollisionEnabled::NoCollision);
        Mesh->SetCastShadow(Index == Debris);
        // With all three parts absolute, the component ignores the root it is attached to.
        // Otherwise the particles already in the air would be carried along as the owner moves and
        // turns.
        Mesh->SetUsingAbsoluteLocation(true);
        Mesh->SetUsingAbsoluteRotation(true);
        Mesh->SetUsingAbsoluteScale(true);
        Mesh->SetNumCustomDataFloats(1);
        if (Root)
        {
            Mesh->AttachToComponent(Root, FAttachmentTransformRules::KeepRelativeTransform);
        }
        Mesh->RegisterComponent();
        // At the world identity, an instance's transform reads the same in component space and in
        // world space.
        Mesh->SetWorldTransform(FTransform::Identity);

        FVQDebrisPool& Pool = Pools[size_t(Index)];
        const int32 Capacity = Capacities[size_t(Index)];
        Pool.Mesh = Mesh;
        Pool.Particles.assign(size_t(Capacity), FVQDebrisParticle());
        Pool.Transforms.assign(size_t(Capacity), Parked);
        Pool.NextSlot = 0;
        Pool.bDirty = false;
        for (int32 I = 0; I < Capacity; ++I)
        {
            Mesh->AddInstance(Parked, true);
        }
        ISMs.push_back(Mesh);
    }
    bInitialized = true;
}

// World height in cm of the ground below Point, found with a ray straight down. From Z = 150 a hit
// at 1.2 m gives 30; a miss, or no physics subsystem, gives 150 - 2000 = -1850.
float UVQDebrisFX::GetGroundHeight(const FVector& Point) const
{
    const UWorld* World = GetWorld();
    const UVQPhysicsSubsystem* Physics = World ? World->GetSubsystem<UVQPhysicsSubsystem>() : nullptr;
    if (Physics)
    {
        float Distance = GroundRayMetres;
        FVector3f Normal;
        if (Physics->Collision.Raycast(FVector3f(Point * 0.01), FVector3f(0.f, 0.f, -1.f), GroundRayMetres,
                                       Distance, Normal))
        {
            return float(Point.Z - double(Distance) * 100.0);
        }
    }
    return float(Point.Z - NoGroundDrop);
}

// Hands out the pool's slots in a ring: with 4 slots, NextSlot runs 0, 1, 2, 3, 0. A full pool
// therefore gives up its longest-standing particle, even one still alive. Only bAlive and Age are
// reset, so the caller must set every other field or the slot's previous values show through. The
// pool must already have its slots from InitDebris, as the wrap divides by their number.
FVQDebrisParticle& UVQDebrisFX::TakeSlot(int32 Pool)
{
    FVQDebrisPool& Target = Pools[size_t(Pool)];
    FVQDebrisParticle& Particle = Target.Particles[size_t(Target.NextSlot)];
    Target.NextSlot = (Target.NextSlot + 1) % int32(Target.Particles.size());
    Particle.bAlive = true;
    Particle.Age = 0.f;
    Target.bDirty = true;
    return Particle;
}

void UVQDebrisFX::SpawnSparks(const FVector& Point, const FVector& Normal, const FVector& CarVelocity,
                              int32 Count)
{
    if (!bInitialized)
    {
        return;
    }
    // One ray serves the whole burst, since all its sparks start at the same point. The probe
    // starts above that point so that a contact lying at or slightly under the surface still finds
    // the ground.
    const float GroundZ = GetGroundHeight(Point + FVector(0.0, 0.0, GroundProbeLift));
    for (int32 I = 0; I < Count; ++I)
    {
        FVQDebrisParticle& Spark = TakeSlot(Sparks);
        Spark.Position = Point;
        // The added normal leans the burst away from the surface that was hit. With a unit normal
        // the sum is 0.6 to 1.4 long; a sum near zero has no direction and gives zero instead.
        const FVector Sum = VQCRandom::UnitVector() + 0.4 * Normal;
        const FVector Direction = Sum.Size() < 1.e-4 ? FVector(0.0) : Sum.GetSafeNormal();
        Spark.Velocity = VQCRandom::Range(200.f, 900.f) * Direction + 0.6 * CarVelocity;
        Spark.Rotation = FQuat::Identity;
        Spark.AngularVelocity = FVector(0.0);
        Spark.Lifetime = VQCRandom::Range(0.25f, 0.8f);
        Spark.Size = VQCRandom::Range(0.6f, 1.2f);
        Spark.GroundZ = GroundZ;
    }
}

// Has no bInitialized test of its own; UpdateDebris makes it before calling.
void UVQDebrisFX::SpawnDebrisPieces(const FVector& Point, const FVector& CarVelocity, int32 Count)
{
    const float GroundZ = GetGroundHeight(Point + FVector(0.0, 0.0, GroundProbeLift));
    for (int32 I = 0; I < Count; ++I)
    {
        FVQDebrisParticle& Piece = TakeSlot(Debris);
        Piece.Position = Point;
        // Drawn into a local before the speed: within one expression C++ leaves the order of the
        // two draws open, and with it which random numbers each receives.
        const FVector Direction = VQCRandom::UnitVector();
        Piece.Velocity =
            Direction * double(VQCRandom::Range(150.f, 600.f)) + 0.7 * CarVelocity + FVector(0.0, 0.0, 200.0);
        Piece.Rotation = VQCRandom::Rotation();
        Piece.AngularVelocity = VQCRandom::UnitVector() * 15.0;
        Piece.Lifetime = VQCRandom::Range(10.f, 20.f);
        Piece.Size = VQCRandom::Range(0.5f, 2.f);
        Piece.GroundZ = GroundZ;
    }
}

void UVQDebrisFX::SpawnGlass(const FVector& Point, const FVector& CarVelocity, int32 Count)
{
    if (!bInitialized)
    {
        return;
    }
    const float GroundZ = GetGroundHeight(Point + FVector(0.0, 0.0, GroundProbeLift));
    for (int32 I = 0; I < Count; ++I)
    {
        FVQDebrisParticle& Shard = TakeSlot(GlassShards);
        const FVector Offset = VQCRandom::UnitVector();
        // Shards start scattered up to 45 cm around the point, yet all share the ground height
        // measured below its centre.
        Shard.Position = Point + Offset * double(VQCRandom::Range(0.f, 45.f));
        const FVector Direction = VQCRandom::UnitVector();
        Shard.Velocity =
            Direction * double(VQCRandom::Range(80.f, 420.f)) + 0.8 * CarVelocity + FVector(0.0, 0.0, 150.0);
        Shard.Rotation = VQCRandom::Rotation();
        const FVector Spin = VQCRandom::UnitVector();
        Shard.AngularVelocity = Spin * double(VQCRandom::Range(4.f, 20.f));
        Shard.Lifetime = VQCRandom::Range(8.f, 14.f);
        Shard.Size = VQCRandom::Range(0.4f, 1.6f);
        Shard.GroundZ = GroundZ;
    }
}

// One puff at a wheel's contact. Like SpawnDebrisPieces, it relies on UpdateDebris having tested
// bInitialized.
void UVQDebrisFX::SpawnSmoke(const FVector& ContactPoint, const FVector& CarVelocity)
{
    FVQDebrisParticle& Puff = TakeSlot(Smoke);
    Puff.Position = ContactPoint + VQCRandom::UnitVector() * 10.0 + FVector(0.0, 0.0, 15.0);
    // The upward 60 cancels the random part's largest downward share, so before the car's velocity
    // is added a puff's vertical speed lies between 0 and 120 cm/s.
    Puff.Velocity = VQCRandom::UnitVector() * 60.0 + 0.15 * CarVelocity + FVector(0.0, 0.0, 60.0);
    Puff.Rotation = FQuat::Identity;
    Puff.AngularVelocity = FVector(0.0);
    Puff.Lifetime = VQCRandom::Range(2.5f, 4.5f);
    Puff.Size = VQCRandom::Range(0.5f, 0.9f);
    // Smoke never touches the ground; no ray is cast for it.
    Puff.GroundZ = float(Puff.Position.Z - NoGroundDrop);
}

// Turns the body's new effect events and its wheels' slip into particles. BodyVelocity, where
// given, replaces the body's own velocity; both are in m/s and become cm/s here.
void UVQDebrisFX::UpdateDebris(const FVQSoftBody& Body, float FrameSeconds, const FVector3f* BodyVelocity)
{
    if (!bInitialized)
    {
        return;
    }
    // A negative frame time counts as zero, so it cannot draw down the smoke owed.
    const float Dt = std::max(FrameSeconds, 0.f);
    const FVector CarVelocity = FVector(BodyVelocity ? *BodyVelocity : Body.GetVelocity()) * 100.0;

    // A paused frame's sync sees the last stepped frame's events again; they were spent already.
    if (Body.ClaimFrameEvents(ClaimedEventFrame))
    {
        // Events past the cap are dropped, not kept for the next frame.
        const int32 NumEvents = std::min(int32(Body.EffectEvents.size()), MaxEventsPerFrame);
        for (int32 I = 0; I < NumEvents; ++I)
        {
            const FVQEffectEvent& Event = Body.EffectEvents[size_t(I)];
            const FVector Point = FVector(Event.Position) * 100.0;
            const FVector Normal(Event.Normal);
            if (Event.Kind == FVQEffectEvent::KindScrape)
            {
                SpawnSparks(Point, Normal, CarVelocity, 6);
            }
            else if (Event.Kind == FVQEffectEvent::KindImpact && Event.Intensity > DebrisImpactThreshold)
            {
                const float Intensity = Event.Intensity;
                // Counts grow with intensity up to a limit: 12 gives 18 sparks and 7 pieces, 30
                // gives the full 30 and 10.
                SpawnSparks(Point, Normal, CarVelocity, std::max(std::min(int32(1.5f * Intensity), 30), 4));
                SpawnDebrisPieces(Point, CarVelocity, std::max(std::min(int32(0.6f * Intensity), 10), 1));
            }
        }
    }

    const int32 NumWheels = std::min(int32(Body.Wheels.size()), MaxSmokeWheels);
    for (int32 I = 0; I < NumWheels; ++I)
    {
        const FVQWheelState& Wheel = Body.Wheels[size_t(I)];
        // Written as a negated comparison so that a NaN slip speed is skipped too.
        if (!Wheel.bContact || !(Wheel.SlipSpeed >= SmokeSlipSpeed))
        {
            continue;
        }
        // Puffs per second: none at 5 m/s, 20 at 10 m/s, and 40 from 15 m/s on.
        const float Rate = std::clamp((Wheel.SlipSpeed - SmokeSlipSpeed) * 4.f, 0.f, 40.f);
        float& Owed = SmokeAccumulators[size_t(I)];
        // Carries the fraction of a puff between frames, which keeps the rate independent of frame
        // length. At 20 per second and 0.02 s frames, 0.4 is added each time: the third frame
        // reaches 1.2, emits one puff and keeps 0.2.
        Owed += Rate * Dt;
        const FVector ContactPoint = FVector(Wheel.ContactPoint) * 100.0;
        // A long frame can owe several puffs: 40 per second over 0.1 s makes four.
        while (Owed >= 1.f)
        {
            Owed -= 1.f;
            SpawnSmoke(ContactPoint, CarVelocity);
        }
    }
}
