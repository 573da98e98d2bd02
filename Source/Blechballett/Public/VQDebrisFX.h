#pragma once

// The car's short-lived particles: sparks where the body scrapes or crashes, glass shards when a
// window shatters, tyre smoke where a wheel slides and body debris after heavy impacts. Each kind is
// a fixed pool drawn as the instances of one instanced static mesh; the component moves the particles
// itself (ballistic, with drag, bouncing on the ground found by one ray per spawn call) and uploads a
// pool's transforms in one batch per frame while anything in it lives.
//
// Engine units throughout: cm, cm/s, double precision; soft-body metres are scaled by 100 on the way
// in. Random values come from the C library's rand(), in the order of the fields they fill.
//
// The car creates it as its subobject "FX", initialises it in its begin-play and feeds it from its
// visual sync; nothing is allocated after InitDebris.

#include "Components/ActorComponent.h"
#include "CoreMinimal.h"

#include <array>
#include <vector>

class FVQSoftBody;
class UInstancedStaticMeshComponent;

struct FVQDebrisParticle
{
    FVector Position = FVector(0.0);
    FVector Velocity = FVector(0.0);
    FQuat Rotation = FQuat::Identity;
    // rad/s about world axes.
    FVector AngularVelocity = FVector(0.0);
    float Age = 0.f;      // s
    float Lifetime = 0.f; // s
    float Size = 1.f;
    // Height of the ground below the spawn point, cm.
    float GroundZ = 0.f;
    bool bAlive = false;
};

struct FVQDebrisPool
{
    UInstancedStaticMeshComponent* Mesh = nullptr;
    // Fixed at the pool's capacity; same index = same instance.
    std::vector<FVQDebrisParticle> Particles;
    std::vector<FTransform> Transforms;
    // Ring index of the next particle to (re)use: the oldest spawn is overwritten first.
    int32 NextSlot = 0;
    // A particle was spawned since the last upload.
    bool bDirty = false;
};

UCLASS()
class UVQDebrisFX : public UActorComponent
{
    DECLARE_CLASS(UVQDebrisFX, UActorComponent)

public:
    enum EPool : int32
    {
        Sparks = 0,
        GlassShards = 1,
        Smoke = 2,
        Debris = 3,
        NumPools = 4,
    };
    static constexpr int32 MaxEventsPerFrame = 6;
    static constexpr int32 MaxSmokeWheels = 8;
    // Instances per pool, in pool order.
    static constexpr std::array<int32, NumPools> Capacities = {400, 600, 160, 120};
    // A step is never longer than this, so a long frame cannot throw particles through the ground, s.
    static constexpr float MaxStepSeconds = 0.05f;
    // Where a free particle's instance waits, scaled to nothing, cm.
    static constexpr double ParkedZ = -100000.0;

    UVQDebrisFX();

    UPROPERTY()
    std::vector<UInstancedStaticMeshComponent*> ISMs;
    std::array<FVQDebrisPool, NumPools> Pools;
    // Smoke particles owed per wheel, the fractions carried from frame to frame.
    std::array<float, MaxSmokeWheels> SmokeAccumulators{};
    bool bInitialized = false;

    // Makes the four instanced meshes with all their instances parked (once).
    void InitDebris();
    // Sparks and debris from the body's effect events, once per stepped frame (a paused frame's sync
    // finds them claimed), and smoke from its sliding wheels. BodyVelocity: the body's GetVelocity()
    // when the caller has it already (m/s); otherwise it is computed here.
    void UpdateDebris(const FVQSoftBody& Body, float FrameSeconds, const FVector3f* BodyVelocity = nullptr);
    void SpawnGlass(const FVector& Point, const FVector& CarVelocity, int32 Count);
    void SpawnSparks(const FVector& Point, const FVector& Normal, const FVector& CarVelocity, int32 Count);
    // The ground below a point (cm): a ray of 20 m into the cars' collision world; 2000 cm below the
    // point without a hit or without a physics subsystem.
    float GetGroundHeight(const FVector& Point) const;

    void TickComponent(float DeltaTime, ELevelTick TickType,
                       FActorComponentTickFunction* ThisTickFunction) override;

    static FTransform ParkedTransform();

private:
    // The particle at the pool's ring slot, alive and newly born; the ring moves on.
    FVQDebrisParticle& TakeSlot(int32 Pool);
    void SpawnDebrisPieces(const FVector& Point, const FVector& CarVelocity, int32 Count);
    void SpawnSmoke(const FVector& ContactPoint, const FVector& CarVelocity);
    void StepPool(int32 Pool, float H);

    // The post-step number whose events this component last turned into particles.
    uint32 ClaimedEventFrame = 0;
};
