#include "VQVehicle.h"

#include "Components/SceneComponent.h"
#include "Engine/World.h"
#include "Logging/LogMacros.h"
#include "Physics/VQSoftBody.h"
#include "Physics/VQVehicleDefLoader.h"
#include "VQPhysicsSubsystem.h"

DEFINE_LOG_CATEGORY_STATIC(LogVQVehicle, Log);

IMPLEMENT_CLASS(AVQVehicle, "Blechballett")
{
    Class.AddProperty("VehicleName", &AVQVehicle::VehicleName);
    Class.AddProperty("Root", &AVQVehicle::Root);
}

namespace
{
// The body is built this far above the spawn point, so that it does not start in the ground, cm.
constexpr double SpawnLift = 4.0;
} // namespace

AVQVehicle::AVQVehicle()
{
    Root = CreateDefaultSubobject<USceneComponent>("Root");
    SetRootComponent(Root);
}

AVQVehicle::~AVQVehicle() = default;

void AVQVehicle::BeginPlay()
{
    Super::BeginPlay();
    SpawnTransform = Root ? Root->GetComponentTransform() : FTransform::Identity;
    FString Error;
    const std::shared_ptr<FVQVehicleDef> Def = LoadVehicleDefinition(VehicleName, Error);
    if (!Def)
    {
        UE_LOG(LogVQVehicle, Warning, "{}: {}", GetName(), Error);
        return;
    }
    SoftBody.reset();
    SoftBody = std::make_unique<FVQSoftBody>();
    FTransform BuildTransform = SpawnTransform;
    BuildTransform.AddToTranslation(FVector(0.0, 0.0, SpawnLift));
    if (!SoftBody->Build(Def, BuildTransform))
    {
        SoftBody.reset();
        return;
    }
    if (UWorld* World = GetWorld())
    {
        if (UVQPhysicsSubsystem* Physics = World->GetSubsystem<UVQPhysicsSubsystem>())
        {
            Physics->RegisterVehicle(this);
        }
    }
    SyncVisuals(0.f);
}

void AVQVehicle::EndPlay(EEndPlayReason::Type Reason)
{
    if (UWorld* World = GetWorld())
    {
        if (UVQPhysicsSubsystem* Physics = World->GetSubsystem<UVQPhysicsSubsystem>())
        {
            Physics->UnregisterVehicle(this);
        }
    }
    Super::EndPlay(Reason);
}

void AVQVehicle::SyncVisuals(float DeltaSeconds) {}
