#pragma once

// The car: a pawn that owns one soft body built from the vehicle definition named by VehicleName,
// registered with its world's physics subsystem while it plays, driven through SetDriveInput and
// presented by a node-driven body mesh with wheels, lights, glass and a damage texture, and by its
// own camera rig. The physics step calls SyncVisuals once per frame after the body has been stepped;
// the camera follows in the car's own tick after physics.

#include "CoreMinimal.h"
#include "GameFramework/Pawn.h"
#include "Internationalization/Text.h"
#include "Math/Color.h"

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

class FVQSoftBody;
struct FVQDriveInput;
struct FVQMeshFit;
class UCameraComponent;
class UMaterialInstanceDynamic;
class USceneComponent;
class UStaticMeshComponent;
class UTexture2D;
class UVQDebrisFX;
class UVQVehicleAudio;
class UVQVehicleMeshComponent;

UENUM()
enum class EVQCameraMode : uint8
{
    Chase = 0,
    Far = 1,
    Hood = 2,
    Cockpit = 3,
    Orbit = 4,
    Free = 5,
};
DECLARE_ENUM(EVQCameraMode)

UCLASS(config = Game)
class AVQVehicle : public APawn
{
    DECLARE_CLASS(AVQVehicle, APawn)

public:
    AVQVehicle();
    ~AVQVehicle() override;

    // ---- Reflected properties ----

    // Id of the vehicle definition (and of the car's content folder), or a definition file's path;
    // set by the spawner before begin-play.
    UPROPERTY(EditAnywhere, BlueprintReadWrite)
    FString VehicleName = "Vortice";
    // Body paint, written into the paint material's "BaseColor".
    UPROPERTY(EditAnywhere, BlueprintReadWrite)
    FLinearColor PaintColor = FLinearColor(0.42f, 0.02f, 0.015f, 1.f);
    // Another player's car, driven by the multiplayer client.
    UPROPERTY(BlueprintReadWrite)
    bool bRemoteControlled = false;

    // The root component; its world transform is the car's transform.
    UPROPERTY(VisibleAnywhere, BlueprintReadOnly, Instanced)
    USceneComponent* Root = nullptr;
    UPROPERTY(VisibleAnywhere, Instanced)
    UVQVehicleMeshComponent* Body = nullptr;
    // Placed in world space by the car's tick (absolute location and rotation).
    UPROPERTY(VisibleAnywhere, Instanced)
    UCameraComponent* Camera = nullptr;
    UPROPERTY(VisibleAnywhere, Instanced)
    UStaticMeshComponent* SteeringWheel = nullptr;
    // Sound and debris; null until their components exist.
    UPROPERTY(VisibleAnywhere, Instanced)
    UVQVehicleAudio* Audio = nullptr;
    UPROPERTY(VisibleAnywhere, Instanced)
    UVQDebrisFX* FX = nullptr;
    // One per definition wheel, made by SetupVisuals.
    UPROPERTY()
    std::vector<UStaticMeshComponent*> WheelMeshes;
    UPROPERTY()
    std::vector<UStaticMeshComponent*> CaliperMeshes;
    UPROPERTY()
    UMaterialInstanceDynamic* PaintMID = nullptr;
    UPROPERTY()
    std::vector<UMaterialInstanceDynamic*> TailMIDs;
    // Head lights and the daytime light.
    UPROPERTY()
    std::vector<UMaterialInstanceDynamic*> HeadMIDs;
    UPROPERTY()
    UTexture2D* DamageTex = nullptr;

    // ---- Plain state ----

    // Copied into the soft body every visual sync; only the test harness clears it.
    bool bMaySleep = true;
    // The player's car (set before begin-play): one whose definition or body mesh does not load
    // sends the game back to the main menu from its begin-play (AVQGameMode::SpawnPlayerVehicle).
    bool bMustBePlayable = false;
    int32 AppliedSuspensionStyle = -1;
    int32 AppliedDamageModel = -1;
    // World transform of Root at begin-play; the target of ResetVehicle.
    FTransform SpawnTransform = FTransform::Identity;
    // The simulated body; made in begin-play, null when the definition does not load or build.
    std::unique_ptr<FVQSoftBody> SoftBody;
    // At least one definition node drives a bone of the body mesh; gates the sync and the camera.
    bool bVisualsReady = false;
    bool bLightsOn = false;
    // Node-and-beam debug view 0..3, cycled by the player controller and shown by the drive HUD.
    int32 DebugView = 0;
    // Smoothed steering-wheel roll, degrees.
    float SteeringWheelAngle = 0.f;

    // ---- Visual fit (mesh space to car space) ----

    // For each car axis x, y, z the mesh axis that maps onto it, and its sign.
    std::array<int32, 3> BoneAxisMap = {0, 1, 2};
    std::array<double, 3> BoneAxisSign = {1.0, 1.0, 1.0};
    // Mesh units to car centimetres.
    double BoneScale = 1.0;
    // Car-space offset of the mesh origin, cm.
    FVector BoneOffset = FVector(0.0);
    bool bIdentityFit = false;
    // Per definition node: the bone it drives (-1 none).
    std::vector<int32> NodeBone;
    // The nodes that drive a bone, in node order, each with its bone's component-space reference
    // rotation: what the frame's pose reads, packed, instead of a table over every node. The
    // rotation is kept in float when every driven bone's converts exactly (a mesh's bones are
    // stored in float), else DrivenBoneRotations holds them.
    struct FDrivenBone
    {
        FQuat4f Rotation;
        int32 Node = 0;
        int32 Bone = 0;
    };
    std::vector<FDrivenBone> DrivenBones;
    // Their nodes, the only ones whose skinning rotations the frame works out.
    std::vector<int32> DrivenNodes;
    std::vector<FQuat> DrivenBoneRotations;
    // The driven bones' reference scale: one for all when they share it, else one per driven bone.
    FVector DrivenBoneScale = FVector(1.0);
    std::vector<FVector> DrivenBoneScales;
    // Uniform scale of the wheel, caliper and steering-wheel meshes.
    float WheelMeshScale = 1.f;
    // Component-space reference transform of bone 0.
    FTransform RootBoneTransform = FTransform::Identity;
    // Per entry of HeadMIDs: -1 left, +1 right, 0 daytime light; per entry of TailMIDs: -1 / +1.
    std::vector<int32> HeadSides;
    std::vector<int32> TailSides;
    // Head left, head right, tail left, tail right.
    enum ELight : int32
    {
        HeadLeft = 0,
        HeadRight = 1,
        TailLeft = 2,
        TailRight = 3,
    };
    std::array<bool, 4> bLightBroken = {false, false, false, false};
    // Glass group -> material index of its slot on the body mesh (-1 when the mesh has no such slot).
    std::unordered_map<FName, int32> GlassMaterials;

    // ---- Damage texture ----

    // Mesh-space box of the grid (32 x 12 x 10 cells).
    FVector DamageMin = FVector(0.0);
    FVector DamageSize = FVector(1.0);
    // 2 values (deformation, wear) per cell.
    std::vector<float> DamageGrid;
    float DamageTimer = 0.f;
    float LastDeformation = -1.f;
    float LastWear = -1.f;

    // ---- Camera state ----

    EVQCameraMode CameraMode = EVQCameraMode::Chase;
    EVQCameraMode LastExteriorMode = EVQCameraMode::Chase;
    // Smoothed chase position (cm), and in the other modes the camera's last world position.
    FVector CameraLocation = FVector(0.0);
    FVector CameraVelocity = FVector(0.0);
    float LookYaw = 0.f;
    float LookPitch = -12.f;
    float OrbitDistance = 650.f;
    float LookBackYaw = 0.f;
    double LastLookTime = -100.0;
    float CockpitYaw = 0.f;
    float CockpitPitch = 0.f;
    // Written by the player controller each frame.
    bool bLookActive = false;
    bool bLookBack = false;
    bool bLookBackPrev = false;
    bool bCameraSnap = true;
    // Cockpit head displacement and its spring, cm, cm/s; smoothed car-frame acceleration, m/s^2.
    FVector HeadOffset = FVector(0.0);
    FVector HeadVelocity = FVector(0.0);
    FVector HeadAccel = FVector(0.0);
    FVector PrevVelocity = FVector(0.0);
    FVector PrevLocation = FVector(0.0);
    bool bHasPrev = false;
    float ShakeAmount = 0.f;
    float ShakeTime = 0.f;
    float LastShakeDeformation = -1.f;
    FRotator ShakeRotation = FRotator(0.0, 0.0, 0.0);
    FVector ShakeOffset = FVector(0.0);

    // ---- Driving and state control ----

    // Hands the frame's controls to the soft body (waking it for a real request); returns the body,
    // null when the car has none.
    FVQSoftBody* SetDriveInput(const FVQDriveInput& Input);
    // Every caller in the game passes true: repair and put the car back at its spawn point.
    void ResetVehicle(bool bToSpawn);
    // Sets the car back on its wheels where it stands, keeping its damage.
    void Recover();
    void SetLights(bool bOn);
    void ApplyPaintColor();
    // Suspension style and damage model from the command line or the settings.
    void ApplyOptions();

    // ---- Display queries (drive HUD) ----

    float GetDamagePercent() const;
    FString GetGearText() const;
    float GetEngineRpm() const;
    float GetSpeedKmh() const;

    // ---- Camera commands ----

    void SetCameraMode(EVQCameraMode Mode);
    void CycleCamera();
    void ToggleCockpit();
    void AddLook(float YawDegrees, float PitchDegrees);
    // The mode's name for the drive HUD (namespace "VQCamera").
    static FText GetCameraModeText(EVQCameraMode Mode);

    // ---- Presentation ----

    void SetupVisuals();
    // The step of SetupVisuals that makes the paint and light materials from the body mesh's slots
    // (slot names compared at their end, without regard to case).
    void SetupMaterials();
    void FitSkeleton();
    // At least one definition node found its bone in the body mesh (what bVisualsReady becomes
    // after the fit).
    bool HasDrivenBones() const;
    // Brings the car's presentation up to its soft body (called by the physics step, with 0 s while
    // the physics is paused, and by begin-play and ResetVehicle).
    void SyncVisuals(float DeltaSeconds);
    // The part of the sync that touches only this car's own soft body and body-mesh pose (skinning
    // frames, bones, bounds), so the physics step may run it for many cars at once before their
    // syncs; SyncVisuals runs it itself when it has not run since the last sync.
    void PrepareVisualPose();
    // The pose and everything else of the sync that touches this car alone: the moves of its
    // components, its damage texture, lights and steering wheel. The physics step runs it for many
    // cars at once, one car per task; SyncVisuals then only hands over the frame's glass, effects
    // and sounds, and runs this itself when it has not run since the last sync. KnownVelocity, where
    // given, is the soft body's GetVelocity as it is now (the post-step's, handed on).
    void PrepareVisualSync(float DeltaSeconds, const FVector3f* KnownVelocity = nullptr);
    void CreateDamageTexture();
    void UpdateDamageTexture(float DeltaSeconds);
    void UpdateCamera(float DeltaSeconds);
    // The fit as one value (from BoneAxisMap, BoneAxisSign, BoneScale, BoneOffset).
    FVQMeshFit GetMeshFit() const;

    void Tick(float DeltaSeconds) override;

protected:
    void BeginPlay() override;
    void EndPlay(EEndPlayReason::Type Reason) override;

private:
    // The presentation subobjects of the constructor (body mesh, camera, steering wheel).
    void CreatePresentationComponents();
    // Sound and debris get the car once it has a soft body.
    void BindPresentationServices();
    // Shows again every body-mesh section that shattered glass hid, in every level of detail.
    void ShowHiddenGlass();
    void ShowSteeringWheel();
    // The player's car (the one the view looks through) refreshes its damage texture more often.
    bool IsViewedByPlayer() const;
    // The camera's world placement and field of view for this frame.
    void ApplyCameraView(const FVector& Location, const FRotator& Rotation, float FieldOfView);
    // The component moves of the sync and what follows from them (wheels, damage texture, lights,
    // steering wheel).
    void MoveComponents(float DeltaSeconds);
    void UpdateWheels();
    // The wheels UpdateWheels places: those of the sim that have a mesh.
    int32 NumPlacedWheels() const;
    void UpdateLights();
    void UpdateGlass();
    void UpdateHeadMovement(float DeltaSeconds, const FTransform& RootTransform);
    // The chase camera's smoothed position behind the car, its spring at rest.
    void PlaceCameraBehind();
    // Where an outside camera wanted at Desired may stand: pulled in toward Focus in front of the
    // first level geometry between them, and kept above the ground.
    FVector KeepCameraInWorld(const FVector& Focus, const FVector& Desired) const;

    // The post-step number whose frame events this car last handed over, so a paused frame's sync
    // does not hand them over again.
    uint32 ClaimedEventFrame = 0;
    // PrepareVisualPose ran since the last sync, for the body at this transform.
    bool bPosePrepared = false;
    FTransform PreparedBodyTransform = FTransform::Identity;
    // The body's GetVelocity() when the sync was prepared: the debris and the sound read it on the
    // game thread without going over every node again, m/s.
    FVector3f PreparedVelocity = FVector3f(0.f);
    // PrepareVisualSync ran since the last sync; it left the component moves to the sync (a
    // component of the car has a rigid body of the world's scene, which only the game thread moves).
    bool bSyncPrepared = false;
    bool bMovesPending = false;
    // Bone 0's reference pose is the identity (then driven bones need no conversion).
    bool bRootBoneIdentity = true;
    // Scratch of the damage rebuild, sized once so that a rebuild allocates nothing.
    std::vector<float> NodeDamageScratch;
    std::vector<float> GridScratch;
    std::vector<uint8> DamagePixels;
    // Mesh-space cell of each definition node (-1 for knuckle and engine nodes, never drawn).
    std::vector<int32> NodeDamageCell;
    // The wheel and caliper meshes UpdateWheels places this frame: the root's move leaves them to it.
    // Sized by SetupVisuals, so that filling it allocates nothing.
    std::vector<USceneComponent*> PlacedWheelParts;
};
