#include "VQTrafficManager.h"

#include "VQGameInstance.h"
#include "VQGameMode.h"
#include "VQPhysicsSubsystem.h"
#include "VQRoadNetwork.h"
#include "VQVehicle.h"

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

namespace
{
double HorizontalDistance(const FVector& A, const FVector& B)
{
    return std::sqrt((A.X - B.X) * (A.X - B.X) + (A.Y - B.Y) * (A.Y - B.Y));
}
} // namespace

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

    for (int32 Index = int32(Cars.size()) - 1; Index >= 0; --Index)
    {
        FVQTrafficCar& Car = Cars[Index];
        AVQVehicle* Vehicle = Car.Vehicle.Get();
        bool bRemove = Vehicle == nullptr;
        if (Vehicle)
        {
            const double H = HorizontalDistance(PlayerLocation, Vehicle->GetActorLocation());
            const FVQTrafficLane& Lane = Lanes[Car.Lane];
            const bool bStuck = Car.StuckTime > 20.f ||
                                (Car.NextLink < 0 && !Lane.bLoop && Car.Distance > Lane.Length - 300.f);
            if (H > 45000.0 || (Car.bCrashed && H > 15000.0) || (H > 8000.0 && bStuck))
            {
                Vehicle->Destroy();
                bRemove = true;
            }
            else
            {
                // A car whose definition failed to load has no body to batch; the driver skips it too.
                if (Vehicle->SoftBody)
                {
                    Vehicle->SoftBody->SubstepBatching = H < 7000.0 ? 1 : (H < 18000.0 ? 2 : 4);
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

    SpawnTimer += DeltaSeconds;
    if (int32(Cars.size()) < TargetCars && SpawnTimer > 0.4f && bHasPawn)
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
    for (int32 Try = 0; Try < 25; ++Try)
    {
        const int32 LaneIndex =
            std::min(int32(Random.GetFraction() * float(Lanes.size())), int32(Lanes.size()) - 1);
        const FVQTrafficLane& Lane = Lanes[LaneIndex];
        if (Lane.Length < 6000.f)
        {
            continue;
        }
        const float S = 2500.f + Random.GetFraction() * (Lane.Length - 5000.f);
        FVector Tangent;
        const FVector Q = LanePointAt(LaneIndex, S, &Tangent);
        const double FromPlayer = HorizontalDistance(PlayerLocation, Q);
        if (FromPlayer < 9000.0 || FromPlayer > 36000.0)
        {
            continue;
        }
        bool bOccupied = false;
        for (AActor* Actor : World->GetActors())
        {
            const AVQVehicle* Other = Cast<AVQVehicle>(Actor);
            if (Other && IsValid(Other) && HorizontalDistance(Other->GetActorLocation(), Q) < 3000.0)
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
        if (!World->LineTraceSingleByChannel(Hit, Q + FVector(0, 0, 400), Q - FVector(0, 0, 600),
                                             ECC_WorldStatic, TraceParams) ||
            std::abs(Hit.Location.Z - Q.Z) > 150.0 || Hit.Normal.Z < 0.8)
        {
            continue;
        }
        const FRotator Rotation = Tangent.Rotation();
        if (World->OverlapBlockingTestByChannel(Hit.Location + FVector(0, 0, 95), Rotation.Quaternion(),
                                                ECC_WorldStatic,
                                                FCollisionShape::MakeBox(FVector(250, 110, 60))))
        {
            continue;
        }

        const FTransform Transform(Rotation, FVector(Hit.Location.X, Hit.Location.Y, Hit.Location.Z + 3.0));
        AVQVehicle* Vehicle = World->SpawnActorDeferred<AVQVehicle>(AVQVehicle::StaticClass(), Transform);
        if (!Vehicle)
        {
            return false;
        }
        Vehicle->PaintColor = Paints[Random.RandRange(0, NumPaints - 1)];
        const std::vector<FVQVehicleInfo>& Table = UVQGameInstance::GetVehicles();
        if (!Table.empty())
        {
            Vehicle->VehicleName = Table[0].Id;
            if (Table.size() > 1 && Random.GetFraction() >= 0.75f)
            {
                Vehicle->VehicleName = Table[Random.RandRange(1, int32(Table.size()) - 1)].Id;
            }
        }
        Vehicle->Tags.push_back(FName("VQTraffic"));
        World->FinishSpawningActor(Vehicle, Transform);

        if (FVQSoftBody* Body = Vehicle->SoftBody.get())
        {
            // Start at 80 % of the lane speed (at most 50 km/h), in a gear that fits it.
            const float V0 = std::min(Lane.SpeedKmh, 50.f) * 0.2222222f;
            const FVector3f Velocity = FVector3f(Tangent * double(V0));
            std::fill(Body->Velocities.begin(), Body->Velocities.end(), Velocity);
            for (size_t Wheel = 0; Wheel < Body->Wheels.size(); ++Wheel)
            {
                const float Radius =
                    Body->Def && Wheel < Body->Def->wheels.size() ? Body->Def->wheels[Wheel].radius : 0.f;
                // A degenerate radius would spin the wheel without bound.
                Body->Wheels[Wheel].Spin = Radius > 0.01f ? V0 / Radius : 0.f;
            }
            Body->Gear = Body->TargetGear = std::clamp(int32(std::ceil(V0 * 0.1028571f)), 1, 6);
        }

        FVQTrafficCar Car;
        Car.Vehicle = Vehicle;
        Car.Lane = LaneIndex;
        Car.Distance = Car.LastDistance = S;
        Car.NextLink = -1;
        Car.SpeedFactor = 0.88f + Random.GetFraction() * 0.17f;
        Car.SpawnDamage = Vehicle->GetDamagePercent();
        ChooseNextLink(Car);
        Cars.push_back(Car);
        ++SpawnedCount;
        return true;
    }
    return false;
}
