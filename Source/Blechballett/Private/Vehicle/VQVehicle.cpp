#include "VQVehicle.h"

#include "VQGameMode.h"

#include "Camera/CameraComponent.h"
#include "Components/SceneComponent.h"
#include "Components/StaticMeshComponent.h"
#include "Engine/CollisionQueryParams.h"
#include "Engine/HitResult.h"
#include "Engine/Texture2D.h"
#include "Engine/World.h"
#include "Logging/LogMacros.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "Physics/VQSoftBody.h"
#include "Physics/VQVehicleDefLoader.h"
#include "VQGameMode.h"
#include "VQDebrisFX.h"
#include "VQPhysicsSubsystem.h"
#include "VQVehicleAudio.h"
#include "VQVehicleMeshComponent.h"
#include "Vehicle/VQVehicleOptions.h"

#include <cstdio>

DEFINE_LOG_CATEGORY_STATIC(LogVQVehicle, Log);

IMPLEMENT_PACKAGE_ENUM(EVQCameraMode, "EVQCameraMode", "Blechballett",
                       {{"Chase", 0}, {"Far", 1}, {"Hood", 2}, {"Cockpit", 3}, {"Orbit", 4}, {"Free", 5}})

IMPLEMENT_CLASS(AVQVehicle, "Blechballett")
{
    Class.AddProperty("VehicleName", &AVQVehicle::VehicleName);
    Class.AddProperty("PaintColor", &AVQVehicle::PaintColor);
    Class.AddProperty("bRemoteControlled", &AVQVehicle::bRemoteControlled);
    Class.AddProperty("Root", &AVQVehicle::Root);
    Class.AddProperty("Body", &AVQVehicle::Body);
    Class.AddProperty("Camera", &AVQVehicle::Camera);
    Class.AddProperty("SteeringWheel", &AVQVehicle::SteeringWheel);
    Class.AddProperty("Audio", &AVQVehicle::Audio);
    Class.AddProperty("FX", &AVQVehicle::FX);
    Class.AddProperty("WheelMeshes", &AVQVehicle::WheelMeshes);
    Class.AddProperty("CaliperMeshes", &AVQVehicle::CaliperMeshes);
    Class.AddProperty("PaintMID", &AVQVehicle::PaintMID);
    Class.AddProperty("TailMIDs", &AVQVehicle::TailMIDs);
    Class.AddProperty("HeadMIDs", &AVQVehicle::HeadMIDs);
    Class.AddProperty("DamageTex", &AVQVehicle::DamageTex);
}

namespace
{
// The body is built (and reset) this far above its spawn point, so that it does not start in the
// ground, cm.
constexpr double SpawnLift = 4.0;
// Recovery lifts the car this far when no ground is found below it, and sets it this far above a
// ground hit, cm.
constexpr double RecoverLift = 60.0;
constexpr double RecoverGroundOffset = 6.0;
// A request this large wakes a sleeping body.
constexpr float WakeThrottle = 0.02f;
constexpr float WakeSteer = 0.02f;
// A brake let go of, or the clutch moved, by more than this wakes a sleeping car.
constexpr float WakeRelease = 0.02f;
// Plastic work (J) that reads as 1 % damage.
constexpr float DeformationPerPercent = 1500.f;
constexpr float RadPerSecToRpm = 9.549296f;

// The downward ground search of recovery is the spawn's (TraceGround): a walkable hit moves
// Location.Z to the hit + HeightOffset.
bool TraceGroundBelow(const UWorld* World, FVector& Location, double HeightOffset)
{
    FTransform Probe(Location);
    if (!TraceGround(World, Probe, HeightOffset))
    {
        return false;
    }
    Location.Z = Probe.GetLocation().Z;
    return true;
}

FQuat4f NormalizedOrIdentity(const FQuat4f& Q)
{
    return Q.SizeSquared() < 1.e-8f ? FQuat4f::Identity : Q.GetNormalized();
}
} // namespace

AVQVehicle::AVQVehicle()
{
    PrimaryActorTick.bCanEverTick = true;
    PrimaryActorTick.TickGroup = TG_PostPhysics;
    Root = CreateDefaultSubobject<USceneComponent>("Root");
    SetRootComponent(Root);
    CreatePresentationComponents();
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
        // A car of the traffic simply has no body; the log says why.
        UE_LOG(LogVQVehicle, Warning, "{}: {}", GetName(), Error);
        if (bMustBePlayable)
        {
            AVQGameMode::ReturnToMenuForUnplayableCar(this);
        }
        return;
    }
    SoftBody.reset();
    SoftBody = std::make_unique<FVQSoftBody>();
    FTransform BuildTransform = SpawnTransform;
    BuildTransform.AddToTranslation(FVector(0.0, 0.0, SpawnLift));
    if (!SoftBody->Build(Def, BuildTransform))
    {
        SoftBody.reset();
        if (bMustBePlayable)
        {
            AVQGameMode::ReturnToMenuForUnplayableCar(this);
        }
        return;
    }
    ApplyOptions();
    SetupVisuals();
    FitSkeleton();
    bVisualsReady = HasDrivenBones();
    if (bMustBePlayable && !bVisualsReady)
    {
        AVQGameMode::ReturnToMenuForUnplayableCar(this);
        return;
    }
    if (UWorld* World = GetWorld())
    {
        if (UVQPhysicsSubsystem* Physics = World->GetSubsystem<UVQPhysicsSubsystem>())
        {
            Physics->RegisterVehicle(this);
        }
    }
    BindPresentationServices();
    PlaceCameraBehind();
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

void AVQVehicle::Tick(float DeltaSeconds)
{
    Super::Tick(DeltaSeconds);
    if (bVisualsReady)
    {
        UpdateCamera(DeltaSeconds);
    }
}

FVQSoftBody* AVQVehicle::SetDriveInput(const FVQDriveInput& Input)
{
    if (!SoftBody)
    {
        return nullptr;
    }
    // Whatever could set the car moving wakes it: throttle, steering, a shift, and letting go of a
    // brake (a car parked on a slope rolls once its handbrake is released) or changing the clutch or
    // the engine switch (an engaged gear then creeps).
    const FVQDriveInput& Before = SoftBody->Input;
    const bool bWake = Input.Throttle > WakeThrottle || FMath::Abs(Input.Steer - Before.Steer) > WakeSteer ||
                       Input.ShiftRequest != 0 || Input.Handbrake < Before.Handbrake - WakeRelease ||
                       Input.Brake < Before.Brake - WakeRelease ||
                       FMath::Abs(Input.Clutch - Before.Clutch) > WakeRelease ||
                       Input.bEngineOn != Before.bEngineOn;
    if (bWake)
    {
        SoftBody->bSleeping = false;
        SoftBody->SleepTimer = 0.f;
    }
    SoftBody->Input = Input;
    return SoftBody.get();
}

void AVQVehicle::ApplyOptions()
{
    if (!SoftBody)
    {
        return;
    }
    const FVQVehicleSettings Settings = GetVehicleSettings();
    const int32 StyleArg = GetCommandLineSuspensionStyle();
    const int32 DamageArg = GetCommandLineDamageModel();
    const int32 Style = FMath::Clamp(StyleArg >= 0 ? StyleArg : Settings.SuspensionStyle, 0, 1);
    const int32 Damage = FMath::Clamp(DamageArg >= 0 ? DamageArg : Settings.DamageModel, 0, 1);
    if (Damage != AppliedDamageModel)
    {
        SoftBody->SetDamageMode(Damage);
        AppliedDamageModel = Damage;
    }
    if (Style != AppliedSuspensionStyle)
    {
        if (Style == 1)
        {
            SoftBody->SetSuspensionScales(0.65f, 0.72f, 0.4f);
        }
        else
        {
            SoftBody->SetSuspensionScales(1.f, 1.f, 1.f);
        }
        AppliedSuspensionStyle = Style;
    }
}

void AVQVehicle::ResetVehicle(bool bToSpawn)
{
    if (!SoftBody)
    {
        return;
    }
    // A pose made before the body moves is stale.
    bPosePrepared = false;
    bSyncPrepared = false;
    if (bToSpawn)
    {
        FTransform Target = SpawnTransform;
        Target.AddToTranslation(FVector(0.0, 0.0, SpawnLift));
        SoftBody->ResetToTransform(Target, true);
        ShowHiddenGlass();
        SoftBody->ShatteredGlass.clear();
        bLightBroken = {false, false, false, false};
        DamageTimer = 0.f;
        LastDeformation = -1.f;
    }
    else
    {
        SoftBody->ResetToTransform(Root ? Root->GetComponentTransform() : FTransform::Identity, false);
    }
    PlaceCameraBehind();
    SyncVisuals(0.f);
}

void AVQVehicle::Recover()
{
    if (!SoftBody)
    {
        return;
    }
    FVQSoftBody& Sim = *SoftBody;
    const FVector RootLocation = Root ? Root->GetComponentLocation() : FVector(0.0);
    const FQuat TargetRotation(FRotator(0.0, GetActorRotation().Yaw, 0.0));
    FVector TargetLocation = RootLocation + FVector(0.0, 0.0, RecoverLift);
    FVector Ground = RootLocation;
    if (TraceGroundBelow(GetWorld(), Ground, RecoverGroundOffset) && Ground.Z < RootLocation.Z + RecoverLift)
    {
        TargetLocation = Ground;
    }

    const FTransform Frame = Sim.GetBodyTransform();
    const FTransform Target(TargetRotation, TargetLocation);
    for (int32 Node = 0; Node < Sim.NumNodes(); ++Node)
    {
        const FVector World = (FVector(Sim.Positions[Node]) + Sim.Origin) * 100.0;
        const FVector Placed = Target.TransformPosition(Frame.InverseTransformPosition(World));
        Sim.Positions[Node] = FVector3f(Placed * 0.01 - Sim.Origin);
        if (Node < static_cast<int32>(Sim.PrevPositions.size()))
        {
            Sim.PrevPositions[Node] = Sim.Positions[Node];
        }
        Sim.Velocities[Node] = FVector3f(0.f);
    }
    const FQuat4f Turn(TargetRotation * Frame.GetRotation().Inverse());
    for (FVQWheelState& Wheel : Sim.Wheels)
    {
        Wheel.Spin = 0.f;
        Wheel.KnuckleRotation = NormalizedOrIdentity(Turn * Wheel.KnuckleRotation);
        Wheel.ArmRotation = NormalizedOrIdentity(Turn * Wheel.ArmRotation);
    }
    // A sleeping car is skipped by the step and the sync, so the moved body would never be stepped
    // or drawn again.
    Sim.bSleeping = false;
    Sim.SleepTimer = 0.f;
    bPosePrepared = false;
    bSyncPrepared = false;
}

void AVQVehicle::SetLights(bool bOn)
{
    bLightsOn = bOn;
}

float AVQVehicle::GetDamagePercent() const
{
    if (!SoftBody)
    {
        return 0.f;
    }
    return FMath::Clamp(SoftBody->DeformationSum * (1.f / DeformationPerPercent), 0.f, 100.f);
}

FString AVQVehicle::GetGearText() const
{
    if (!SoftBody)
    {
        return "-";
    }
    if (SoftBody->ShiftTimer > 0.f)
    {
        return "\u00B7";
    }
    if (SoftBody->Gear < 0)
    {
        return "R";
    }
    if (SoftBody->Gear == 0)
    {
        return "N";
    }
    return std::to_string(SoftBody->Gear);
}

float AVQVehicle::GetEngineRpm() const
{
    return SoftBody ? SoftBody->EngineAngularVelocity * RadPerSecToRpm : 0.f;
}

float AVQVehicle::GetSpeedKmh() const
{
    return SoftBody ? SoftBody->SpeedKmh : 0.f;
}
