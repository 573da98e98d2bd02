/*
 * Loads the crash test map, runs it for a while and checks where the loose crate and barrel come
 * to rest, then probes the ramp and the pole with vertical line traces. Actors are found by name,
 * and the expected heights and trace positions follow the map's layout, so changing the map can
 * break these checks.
 */
#include "Components/StaticMeshComponent.h"
#include "Engine/LevelLoader.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"

#include <gtest/gtest.h>

namespace
{
// Gives the mesh of the first static mesh actor with that name, or null when there is none.
UStaticMeshComponent* MeshOf(UWorld* World, const char* ActorName)
{
    for (TActorIterator<AStaticMeshActor> It(World); It; ++It)
    {
        if (It->GetName() == ActorName)
        {
            return It->GetStaticMeshComponent();
        }
    }
    return nullptr;
}
} // namespace

TEST(CrashTestLevel, LooseBodiesSettleOnTheGroundAndTheRampIsSolid)
{
    FString Error;
    UWorld* World = FLevelLoader::LoadLevel("/Game/Maps/CrashTest", EWorldType::Game, Error);
    ASSERT_NE(World, nullptr) << Error;
    UStaticMeshComponent* Crate = MeshOf(World, "Crate");
    UStaticMeshComponent* Barrel = MeshOf(World, "Barrel");
    ASSERT_TRUE(Crate && Barrel);
    // 120 ticks of 1/60 s make two seconds, enough for both bodies to drop and settle.
    for (int32 Frame = 0; Frame < 120; ++Frame)
    {
        World->Tick(1.0f / 60.0f);
    }
    EXPECT_NEAR(Crate->GetComponentLocation().Z, 40.0, 1.5);
    EXPECT_NEAR(Barrel->GetComponentLocation().Z, 45.0, 1.5);
    EXPECT_LT(Crate->GetPhysicsLinearVelocity().Size(), 2.0);

    // Half way up the 12 m ramp the slope is 60 cm high and tilted toward -X.
    FHitResult Hit;
    ASSERT_TRUE(World->LineTraceSingleByChannel(Hit, FVector(600.0, -2000.0, 500.0),
                                                FVector(600.0, -2000.0, -100.0), ECC_Visibility));
    EXPECT_EQ(Hit.GetComponent(), MeshOf(World, "Ramp"));
    EXPECT_NEAR(Hit.Location.Z, 60.0, 1.0) << "within the hull margin";
    EXPECT_LT(Hit.ImpactNormal.X, -0.05);
    // The pole stands 3 m tall.
    ASSERT_TRUE(World->LineTraceSingleByChannel(Hit, FVector(3000.0, 1500.0, 500.0),
                                                FVector(3000.0, 1500.0, 0.0), ECC_Visibility));
    EXPECT_NEAR(Hit.Location.Z, 300.0, 1.0);
    World->DestroyWorld();
    CollectGarbage();
}
