/*
 * Tops up the traffic around the player to TargetCars and clears away cars that are too far off,
 * crashed or stuck. The lanes are built once when play begins, and each car refers to its lane by
 * index. A tick lists the vehicles in the world, then removes or drives each car, and last tries
 * random lane points for a new one when the spawn timer allows. A new car starts already rolling
 * with its first link chosen and is driven from the next tick on. Cars are held weakly, so one
 * destroyed elsewhere drops out of the list by itself.
 */
#include "VQTrafficManager.h"

#include "VQGameInstance.h"
#include "VQGameMode.h"
#include "VQPhysicsSubsystem.h"
#include "VQRoadNetwork.h"
#include "VQVehicle.h"
#include "World/VQTrafficRules.h"

#include "Physics/VQSoftBody.h"
#include "Physics/VQVehicleDef.h"

#include "Components/SceneComponent.h"
#include "Engine/World.h"
#include "GameFramework/Pawn.h"
#include "GameFramework/PlayerController.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(AVQTrafficManager, "Blechballett")
{
    Class.SetConfigName("Engine");
    Class.AddProperty("TargetCars", &AVQTrafficManager::TargetCars).SetPropertyFlags(CPF_Edit);
}

const FLinearColor AVQTrafficManager::Paints[NumPaints] = {
    {0.42f, 0.02f, 0.015f, 1.f}, {0.02f, 0.06f, 0.32f, 1.f}, {0.85f, 0.85f, 0.83f, 1.f},
    {0.01f, 0.01f, 0.012f, 1.f}, {0.45f, 0.46f, 0.48f, 1.f}, {0.03f, 0.20f, 0.06f, 1.f},
    {0.60f, 0.45f, 0.20f, 1.f},  {0.15f, 0.15f, 0.17f, 1.f},
};

using VQRoadGeometry::HorizontalDistance;

AVQTrafficManager::AVQTrafficManager()
{
    PrimaryActorTick.bCanEverTick = true;
    // Inputs reach the cars before the physics step.
    PrimaryActorTick.TickGroup = TG_PrePhysics;
}

void AVQTrafficManager::BeginPlay()
{
    Super::BeginPlay();
    // Both tick before the physics, but in either order within the group: the step must follow the
    // drivers, or the cars would get this frame's pedals and steering a frame late.
    for (TActorIterator<AVQSimManager> It(GetWorld()); It; ++It)
    {
        It->AddTickPrerequisiteActor(this);
    }
    RoadNetwork = AVQRoadNetwork::Get(GetWorld());
    BuildLanes();
}

// The cars are actors of their own and would outlive the manager, so they are destroyed here;
// those already gone read as null and are skipped.
void AVQTrafficManager::EndPlay(EEndPlayReason::Type Reason)
{
    for (FVQTrafficCar& Car : Cars)
    {
        if (AVQVehicle* Vehicle = Car.Vehicle.Get())
        {
            Vehicle->Destroy();
        }
    }
    Cars.clear();
    Super::EndPlay(Reason);
}

// Car.Lane and the links' ToLane are indexes into Lanes, so rebuilding while cars exist could put
// them on other lanes or past the end of the list.
void AVQTrafficManager::BuildLanes()
{
    VQTrafficLanes::BuildLanes(RoadNetwork.Get(), Lanes);
}

FVector AVQTrafficManager::LanePointAt(int32 Lane, float Distance, FVector* OutTangent) const
{
    return VQTrafficLanes::LanePointAt(Lanes[Lane], Distance, OutTangent);
}

float AVQTrafficManager::CurvatureSpeed(int32 Lane, float From, float Range) const
{
    return VQTrafficLanes::CurvatureSpeed(Lanes[Lane], From, Range);
}

// Reads Car.Lane and Car.Distance, so both must be current before the call. A result of -1 counts
// as a dead end in IsStuck unless the lane is a loop.
void AVQTrafficManager::ChooseNextLink(FVQTrafficCar& Car)
{
    Car.NextLink = VQTrafficLanes::ChooseNextLink(Lanes, Car.Lane, Car.Distance, Random);
}

void AVQTrafficManager::Tick(float DeltaSeconds)
{
    Super::Tick(DeltaSeconds);
    UWorld* World = GetWorld();
    if (!World || !RoadNetwork.IsValid() || Lanes.empty())
    {
        return;
    }

    // Without a pawn the removal distances are measured from the world origin, and bHasPawn holds
    // back new cars.
    FVector PlayerLocation(0.0);
    bool bHasPawn = false;
    if (APlayerController* Controller = World->GetFirstPlayerController())
    {
        if (APawn* Pawn = Controller->GetPawn(); Pawn && Pawn->GetRootComponent())
        {
            PlayerLocation = Pawn->GetRootComponent()->GetComponentLocation();
            bHasPawn = true;
        }
    }

    // Weak references: cars destroyed further down this frame (ours, or by others) read as gone.
    FrameVehicles.clear();
    for (AActor* Actor : World->GetActors())
    {
        if (AVQVehicle* Vehicle = Cast<AVQVehicle>(Actor); Vehicle && IsValid(Vehicle))
        {
            FrameVehicles.emplace_back(Vehicle);
        }
    }

    // Backwards, because a removed slot is filled with the last car: that one has a higher index
    // and has already had its turn, so no car is skipped or driven twice.
    for (int32 Index = int32(Cars.size()) - 1; Index >= 0; --Index)
    {
        FVQTrafficCar& Car = Cars[Index];
        AVQVehicle* Vehicle = Car.Vehicle.Get();
        bool bRemove = Vehicle == nullptr;
        if (Vehicle)
        {
            const double H = HorizontalDistance(PlayerLocation, Vehicle->GetActorLocation());
            const FVQTrafficLane& Lane = Lanes[Car.Lane];
            // On a 10000 cm lane with no link and no loop, a car past 9700 counts as stuck, yet
            // this removes it only once the player is more than 8000 cm away.
            const bool bStuck = VQTrafficRules::IsStuck(Car.StuckTime, Car.NextLink >= 0, Lane.bLoop,
                                                        Car.Distance, Lane.Length);
            if (VQTrafficRules::ShouldRemove(H, Car.bCrashed, bStuck))
            {
                Vehicle->Destroy();
                bRemove = true;
            }
            else
            {
                // A car whose definition failed to load has no body to batch; the driver skips it too.
                if (Vehicle->SoftBody)
                {
                    Vehicle->SoftBody->SubstepBatching = VQTrafficRules::SubstepBatching(H);
                }
                DriveCar(Car, DeltaSeconds, FrameVehicles);
            }
        }
        if (bRemove)
        {
            Cars[Index] = std::move(Cars.back());
            Cars.pop_back();
        }
    }

    // The timer runs on while the traffic is complete, so a car that goes can be replaced in the
    // same tick. It is reset before the attempt, so a failed one waits the full interval too.
    SpawnTimer += DeltaSeconds;
    if (int32(Cars.size()) < TargetCars && SpawnTimer > VQTrafficRules::SpawnIntervalSeconds && bHasPawn)
    {
        SpawnTimer = 0.f;
        TrySpawnCar(PlayerLocation);
    }
}

bool AVQTrafficManager::TrySpawnCar(const FVector& PlayerLocation)
{
    UWorld* World = GetWorld();
    if (!World || Lanes.empty() || !World->GetAuthGameMode<AVQGameMode>())
    {
        return false;
    }
    using namespace VQTrafficRules;
    for (int32 Try = 0; Try < SpawnTries; ++Try)
    {
        // The min catches a product that rounds up to the number of lanes, which would index one
        // past the end.
        const int32 LaneIndex =
            std::min(int32(Random.GetFraction() * float(Lanes.size())), int32(Lanes.size()) - 1);
        const FVQTrafficLane& Lane = Lanes[LaneIndex];
        if (Lane.Length < MinSpawnLaneLength)
        {
            continue;
        }
        const float S = SpawnLaneMargin + Random.GetFraction() * (Lane.Length - 2.f * SpawnLaneMargin);
        FVector Tangent;
        const FVector Q = LanePointAt(LaneIndex, S, &Tangent);
        const double FromPlayer = HorizontalDistance(PlayerLocation, Q);
        if (FromPlayer < MinSpawnFromPlayer || FromPlayer > MaxSpawnFromPlayer)
        {
            continue;
        }
        bool bOccupied = false;
        for (AActor* Actor : World->GetActors())
        {
            const AVQVehicle* Other = Cast<AVQVehicle>(Actor);
            if (Other && IsValid(Other) && HorizontalDistance(Other->GetActorLocation(), Q) < SpawnClearance)
            {
                bOccupied = true;
                break;
            }
        }
        if (bOccupied)
        {
            continue;
        }
        FHitResult Hit;
        const FCollisionQueryParams TraceParams(FName("VQTrafficSpawn"));
        // Only the first hit counts, and it must lie within 150 cm of the lane's height, so a deck
        // or roof above the lane rejects the point. A normal Z of 0.8 allows slopes up to about 37
        // degrees.
        if (!World->LineTraceSingleByChannel(Hit, Q + FVector(0, 0, SpawnTraceUp),
                                             Q - FVector(0, 0, SpawnTraceDown), ECC_WorldStatic,
                                             TraceParams) ||
            std::abs(Hit.Location.Z - Q.Z) > MaxSpawnGroundStep || Hit.Normal.Z < MinSpawnGroundNormalZ)
        {
            continue;
        }
        const FRotator Rotation = Tangent.Rotation();
        // The box spans 35 to 155 cm above the hit point, so level ground does not block it but
        // walls and poles do.
        if (World->OverlapBlockingTestByChannel(
                Hit.Location + FVector(0, 0, SpawnBoxLift), Rotation.Quaternion(), ECC_WorldStatic,
                FCollisionShape::MakeBox(FVector(SpawnBoxHalfLength, SpawnBoxHalfWidth, SpawnBoxHalfHeight))))
        {
            continue;
        }

        const FTransform Transform(Rotation,
                                   FVector(Hit.Location.X, Hit.Location.Y, Hit.Location.Z + SpawnLift));
        AVQVehicle* Vehicle = World->SpawnActorDeferred<AVQVehicle>(AVQVehicle::StaticClass(), Transform);
        if (!Vehicle)
        {
            return false;
        }
        // Set before FinishSpawningActor, which runs construction and BeginPlay, so that these
        // find the colour, name and tag in place.
        Vehicle->PaintColor = Paints[Random.RandRange(0, NumPaints - 1)];
        const std::vector<FVQVehicleInfo>& Table = UVQGameInstance::GetVehicles();
        if (!Table.empty())
        {
            Vehicle->VehicleName = Table[0].Id;
            // With six vehicles in the table the first gets 75 % of the cars and each of the other
            // five 5 %. An empty table leaves VehicleName as it was.
            if (Table.size() > 1 && Random.GetFraction() >= FirstVehicleShare)
            {
                Vehicle->VehicleName = Table[Random.RandRange(1, int32(Table.size()) - 1)].Id;
            }
        }
        Vehicle->Tags.push_back(FName("VQTraffic"));
        World->FinishSpawningActor(Vehicle, Transform);

        if (FVQSoftBody* Body = Vehicle->SoftBody.get())
        {
            // On a 50 km/h lane V0 is 11.1 m/s, a wheel of radius 0.3 spins at 37 rad/s, and the
            // gear is ceil(1.14) = 2. Body, wheels and gear must agree, or the car would start
            // with skidding wheels or a jolt.
            const float V0 = StartSpeed(Lane.SpeedKmh);
            const FVector3f Velocity = FVector3f(Tangent * double(V0));
            std::fill(Body->Velocities.begin(), Body->Velocities.end(), Velocity);
            for (size_t Wheel = 0; Wheel < Body->Wheels.size(); ++Wheel)
            {
                const float Radius =
                    Body->Def && Wheel < Body->Def->wheels.size() ? Body->Def->wheels[Wheel].radius : 0.f;
                // A degenerate radius would spin the wheel without bound.
                Body->Wheels[Wheel].Spin = Radius > 0.01f ? V0 / Radius : 0.f;
            }
            Body->Gear = Body->TargetGear = StartGear(V0);
        }

        FVQTrafficCar Car;
        Car.Vehicle = Vehicle;
        Car.Lane = LaneIndex;
        Car.Distance = Car.LastDistance = S;
        Car.NextLink = -1;
        Car.SpeedFactor = SpeedFactorMin + Random.GetFraction() * SpeedFactorRange;
        Car.SpawnDamage = Vehicle->GetDamagePercent();
        ChooseNextLink(Car);
        Cars.push_back(Car);
        ++SpawnedCount;
        return true;
    }
    return false;
}
