// The debris particles' motion: ballistic with drag, a bounce on the ground, spin, the instance
// transform each kind is drawn with, and one batch upload per pool.

#include "VQDebrisFX.h"

#include "Components/InstancedStaticMeshComponent.h"

#include <algorithm>
#include <cmath>

namespace
{
struct FPoolMotion
{
    // Velocity kept per second: m = max(0, 1 - k h).
    float Drag;
    // cm/s^2 along Z.
    float Gravity;
    bool bGroundContact;
};

constexpr std::array<FPoolMotion, UVQDebrisFX::NumPools> Motions = {
    FPoolMotion{0.4f, -980.f, true},  // sparks
    FPoolMotion{0.2f, -980.f, true},  // glass shards
    FPoolMotion{1.6f, 0.f, false},    // smoke
    FPoolMotion{0.2f, -980.f, true}}; // debris

// Particles rest this far above their ground, cm.
constexpr double GroundClearance = 1.0;

// The last tenth of a shard's or a piece's life shrinks it linearly to nothing.
float ShrinkAtEnd(float T, float Fade)
{
    return T > 0.9f ? 10.f * Fade : 1.f;
}
} // namespace

void UVQDebrisFX::TickComponent(float DeltaTime, ELevelTick TickType,
                                FActorComponentTickFunction* ThisTickFunction)
{
    Super::TickComponent(DeltaTime, TickType, ThisTickFunction);
    if (!bInitialized)
    {
        return;
    }
    const float H = std::clamp(DeltaTime, 0.f, MaxStepSeconds);
    for (int32 Pool = 0; Pool < NumPools; ++Pool)
    {
        StepPool(Pool, H);
    }
}

void UVQDebrisFX::StepPool(int32 PoolIndex, float H)
{
    FVQDebrisPool& Pool = Pools[size_t(PoolIndex)];
    const FPoolMotion& Motion = Motions[size_t(PoolIndex)];
    const FTransform Parked = ParkedTransform();
    const double Keep = std::max(0.0, 1.0 - double(Motion.Drag) * H);
    bool bAnyAlive = false;
    for (size_t I = 0; I < Pool.Particles.size(); ++I)
    {
        FVQDebrisParticle& P = Pool.Particles[I];
        if (!P.bAlive)
        {
            continue;
        }
        bAnyAlive = true;
        P.Age += H;
        if (P.Age > P.Lifetime)
        {
            P.bAlive = false;
            Pool.Transforms[I] = Parked;
            continue;
        }
        P.Velocity.Z = (P.Velocity.Z + double(Motion.Gravity) * H) * Keep;
        P.Velocity.X *= Keep;
        P.Velocity.Y *= Keep;
        P.Position += double(H) * P.Velocity;
        if (Motion.bGroundContact && P.Position.Z < double(P.GroundZ) + GroundClearance)
        {
            P.Position.Z = double(P.GroundZ) + GroundClearance;
            if (P.Velocity.Z < 0.0)
            {
                P.Velocity.Z = -0.25 * P.Velocity.Z;
            }
            P.Velocity.X *= 0.6;
            P.Velocity.Y *= 0.6;
            P.AngularVelocity *= 0.5;
            // A spark on the ground burns out four times as fast.
            if (PoolIndex == Sparks)
            {
                P.Age += 3.f * H;
            }
        }
        if (std::abs(P.AngularVelocity.X) > 1.e-4 || std::abs(P.AngularVelocity.Y) > 1.e-4 ||
            std::abs(P.AngularVelocity.Z) > 1.e-4)
        {
            const double Rate = P.AngularVelocity.Size();
            const FQuat Delta(P.AngularVelocity / Rate, Rate * H);
            P.Rotation = Delta * P.Rotation;
        }

        // A spark that burnt out on the ground in this very step is drawn at nothing, not mirrored.
        const float T = std::min(P.Age / std::max(P.Lifetime, 1.e-6f), 1.f);
        const float Fade = 1.f - T;
        FQuat Rotation = P.Rotation;
        FVector Scale;
        switch (PoolIndex)
        {
        case Sparks:
        {
            // A streak along the motion that shrinks to nothing.
            Rotation = P.Velocity.IsNearlyZero() ? FQuat::Identity : P.Velocity.Rotation().Quaternion();
            const double Length = std::max(std::min(P.Velocity.Size() * 0.004, 0.25), 0.03);
            Scale = FVector(Length * P.Size * Fade, 0.012 * P.Size * Fade, 0.012 * P.Size * Fade);
            Pool.Mesh->SetCustomDataValue(int32(I), 0, Fade, false);
            break;
        }
        case GlassShards:
        {
            const double F = P.Size * ShrinkAtEnd(T, Fade);
            Scale = FVector(0.03 * F, 0.022 * F, 0.004 * F);
            break;
        }
        case Smoke:
        {
            // Grows over its whole life; its material fades it in and out.
            const double F = (2.8 * T + 0.5) * P.Size;
            Scale = FVector(F);
            Pool.Mesh->SetCustomDataValue(int32(I), 0, std::sin(UE_PI * T) * 0.22f, false);
            break;
        }
        default:
        {
            const double F = P.Size * ShrinkAtEnd(T, Fade);
            Scale = FVector(0.05 * F, 0.035 * F, 0.02 * F);
            break;
        }
        }
        Pool.Transforms[I] = FTransform(Rotation, P.Position, Scale);
    }
    if (bAnyAlive || Pool.bDirty)
    {
        Pool.Mesh->BatchUpdateInstancesTransforms(0, Pool.Transforms, true, true, true);
        Pool.bDirty = false;
    }
}
