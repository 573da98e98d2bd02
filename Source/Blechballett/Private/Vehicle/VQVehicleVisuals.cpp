// The car's presentation: the body mesh driven by the soft body's nodes, wheels, lights, glass and
// the steering wheel, set up once from the definition's visual section and synced every frame after
// the physics step.

#include "Camera/CameraComponent.h"
#include "Components/StaticMeshComponent.h"
#include "Engine/SkeletalMesh.h"
#include "Engine/StaticMesh.h"
#include "Logging/LogMacros.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "Misc/Paths.h"
#include "Misc/StringUtil.h"
#include "Physics/VQSoftBody.h"
#include "UObject/UObjectGlobals.h"
#include "VQDebrisFX.h"
#include "VQVehicle.h"
#include "VQVehicleAudio.h"
#include "VQVehicleMeshComponent.h"
#include "Vehicle/VQBonePose.h"
#include "Vehicle/VQVehicleFit.h"
#include "Vehicle/VQVehicleWheels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

DEFINE_LOG_CATEGORY_STATIC(LogVQVehicleVisuals, Log);

namespace
{
// The camera's opening angle until the first camera update, degrees.
constexpr float InitialFieldOfView = 75.f;
// Margin of the body's bounds around its driven bones, mesh units.
constexpr double BoundsMargin = 40.0;
// Steering-wheel smoothing rate, 1/s.
constexpr float SteeringWheelRate = 18.f;
// Light glow: tail lights on, brake lights, head lights.
constexpr float TailGlow = 4.5f;
constexpr float BrakeGlow = 40.f;
constexpr float HeadGlow = 25.f;
constexpr float BrakeSignal = 0.05f;
// Shards of a shattered pane: the big windows and every other one.
constexpr int32 BigPaneShards = 160;
constexpr int32 SmallPaneShards = 80;
// Above the car's root where shards start when no beam of the pane is known, cm.
constexpr double ShardHeight = 120.0;

bool EndsWith(const FString& Text, const char* Suffix)
{
    const size_t N = std::char_traits<char>::length(Suffix);
    if (Text.size() < N)
    {
        return false;
    }
    for (size_t I = 0; I < N; ++I)
    {
        if (std::tolower(static_cast<unsigned char>(Text[Text.size() - N + I])) !=
            std::tolower(static_cast<unsigned char>(Suffix[I])))
        {
            return false;
        }
    }
    return true;
}

template <typename T> T* LoadCarAsset(const FString& Folder, const FString& Name)
{
    if (Name.empty())
    {
        return nullptr;
    }
    return LoadObject<T>(nullptr, Folder + Name + "." + Name);
}
} // namespace

void AVQVehicle::CreatePresentationComponents()
{
    Body = CreateDefaultSubobject<UVQVehicleMeshComponent>("Body");
    Body->SetupAttachment(Root);
    Camera = CreateDefaultSubobject<UCameraComponent>("Camera");
    Camera->SetupAttachment(Root);
    Camera->bAbsoluteLocation = true;
    Camera->bAbsoluteRotation = true;
    Camera->FieldOfView = InitialFieldOfView;
    SteeringWheel = CreateDefaultSubobject<UStaticMeshComponent>("SteeringWheel");
    SteeringWheel->SetupAttachment(Root);
    SteeringWheel->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    Audio = CreateDefaultSubobject<UVQVehicleAudio>("Audio");
    Audio->SetupAttachment(Root);
    // An actor component: the particles live in world space, not on the car.
    FX = CreateDefaultSubobject<UVQDebrisFX>("FX");
}

void AVQVehicle::BindPresentationServices()
{
    if (Audio)
    {
        Audio->BindVehicle(this);
    }
    if (FX)
    {
        FX->InitDebris();
    }
}

FVQMeshFit AVQVehicle::GetMeshFit() const
{
    FVQMeshFit Fit;
    Fit.Map = BoneAxisMap;
    Fit.Sign = BoneAxisSign;
    Fit.Scale = BoneScale;
    Fit.Offset = BoneOffset;
    return Fit;
}

void AVQVehicle::SetupVisuals()
{
    if (!SoftBody || !SoftBody->Def || !Body)
    {
        return;
    }
    const FVQVehicleDef& Def = *SoftBody->Def;
    const FString Folder = "/Game/Vehicles/" + VehicleName + "/";
    USkeletalMesh* Mesh = LoadCarAsset<USkeletalMesh>(Folder, Def.visual.skeletalMesh);
    if (!Mesh)
    {
        // Without its body mesh the car cannot be drawn: say which file was looked for.
        UE_LOG(
            LogVQVehicleVisuals, Warning, "{}: the body mesh \"{}\" does not load (looked for {}.gltf)",
            GetName(), Folder + Def.visual.skeletalMesh,
            FPaths::Combine({FPaths::ProjectContentDir(), "Vehicles", VehicleName, Def.visual.skeletalMesh}));
        return;
    }
    Body->SetSkinnedAssetAndUpdate(Mesh, true);

    UStaticMesh* WheelMesh = LoadCarAsset<UStaticMesh>(Folder, Def.visual.wheelMesh);
    UStaticMesh* CaliperMesh = LoadCarAsset<UStaticMesh>(Folder, Def.visual.caliperMesh);
    UStaticMesh* SteeringWheelMesh = LoadCarAsset<UStaticMesh>(Folder, Def.visual.steeringWheelMesh);

    const auto MakeWheelPart = [this](const FString& Name, UStaticMesh* PartMesh)
    {
        auto* Part = NewObject<UStaticMeshComponent>(this, FName(Name));
        Part->SetupAttachment(Root);
        Part->bAbsoluteLocation = true;
        Part->bAbsoluteRotation = true;
        Part->SetCollisionEnabled(ECollisionEnabled::NoCollision);
        Part->SetStaticMesh(PartMesh);
        Part->RegisterComponent();
        return Part;
    };
    for (const FVQWheelDef& Wheel : Def.wheels)
    {
        const FString WheelName = Wheel.name.ToString();
        WheelMeshes.push_back(MakeWheelPart("Wheel_" + WheelName, WheelMesh));
        CaliperMeshes.push_back(MakeWheelPart("Caliper_" + WheelName, CaliperMesh));
    }
    PlacedWheelParts.reserve(WheelMeshes.size() + CaliperMeshes.size());

    if (WheelMesh && !Def.wheels.empty())
    {
        // The mesh's bounding radius against the first wheel's, to catch a mesh authored in other
        // units: the power of ten that matches best.
        const FBox3f Box = WheelMesh->GetBoundingBox();
        const double MeshRadius = Box.IsValid() ? 0.5 * FVector(Box.Max - Box.Min).Size() : 0.0;
        WheelMeshScale = VQWheels::WheelMeshScaleFor(MeshRadius, Def.wheels[0].radius, Def.wheels[0].width);
        const FVector Scale(WheelMeshScale);
        for (size_t Index = 0; Index < WheelMeshes.size(); ++Index)
        {
            WheelMeshes[Index]->SetWorldScale3D(Scale);
            CaliperMeshes[Index]->SetWorldScale3D(Scale);
        }
        if (SteeringWheel)
        {
            SteeringWheel->SetRelativeScale3D(Scale);
        }
    }
    if (SteeringWheelMesh && SteeringWheel)
    {
        SteeringWheel->SetStaticMesh(SteeringWheelMesh);
        SteeringWheel->SetRelativeLocation(FVector(Def.visual.steeringWheelPos) * 100.0);
    }

    SetupMaterials();

    for (const FVQGlassDef& Glass : Def.glass)
    {
        GlassMaterials[Glass.group] = Body->GetMaterialIndex(Glass.material);
    }
}

void AVQVehicle::SetupMaterials()
{
    // Several paint slots share the first one's instance, so that all of them take the colour and
    // the damage texture.
    const std::vector<FName> Slots = Body->GetMaterialSlotNames();
    for (int32 Slot = 0; Slot < static_cast<int32>(Slots.size()); ++Slot)
    {
        const FString Name = Slots[Slot].ToString();
        if (EndsWith(Name, "_Paint"))
        {
            if (PaintMID)
            {
                Body->SetMaterial(Slot, PaintMID);
                continue;
            }
            PaintMID = Body->CreateDynamicMaterialInstance(Slot);
            if (PaintMID)
            {
                PaintMID->SetVectorParameterValue("BaseColor", PaintColor);
            }
        }
        else if (EndsWith(Name, "_Taillight_L") || EndsWith(Name, "_Taillight_R"))
        {
            if (UMaterialInstanceDynamic* Light = Body->CreateDynamicMaterialInstance(Slot))
            {
                TailMIDs.push_back(Light);
                TailSides.push_back(EndsWith(Name, "_L") ? -1 : 1);
            }
        }
        else if (EndsWith(Name, "_Headlight_L") || EndsWith(Name, "_Headlight_R") || EndsWith(Name, "_DRL"))
        {
            if (UMaterialInstanceDynamic* Light = Body->CreateDynamicMaterialInstance(Slot))
            {
                HeadMIDs.push_back(Light);
                HeadSides.push_back(EndsWith(Name, "_DRL") ? 0 : (EndsWith(Name, "_L") ? -1 : 1));
            }
        }
    }
}

void AVQVehicle::FitSkeleton()
{
    NodeBone.clear();
    DrivenBones.clear();
    DrivenNodes.clear();
    DrivenBoneRotations.clear();
    DrivenBoneScale = FVector(1.0);
    DrivenBoneScales.clear();
    USkeletalMesh* Mesh = Body ? Body->GetSkeletalMeshAsset() : nullptr;
    if (!Mesh || !SoftBody || !SoftBody->Def)
    {
        return;
    }
    const FReferenceSkeleton& Skeleton = Mesh->GetRefSkeleton();
    const std::vector<FTransform> ComponentPose = Skeleton.GetComponentSpaceRefPose();
    RootBoneTransform = ComponentPose.empty() ? FTransform::Identity : ComponentPose[0];
    bRootBoneIdentity = RootBoneTransform.Equals(FTransform::Identity, 0.0);

    const std::vector<FVQNodeDef>& Nodes = SoftBody->Def->nodes;
    const size_t NumNodes = Nodes.size();
    NodeBone.assign(NumNodes, -1);
    std::vector<FVector> MeshPoints;
    std::vector<FVector> CarPoints;
    for (size_t Node = 0; Node < NumNodes; ++Node)
    {
        if (Nodes[Node].bone.empty())
        {
            continue;
        }
        const int32 Bone = Skeleton.FindBoneIndex(FName(Nodes[Node].bone));
        if (Bone == INDEX_NONE || Bone >= static_cast<int32>(ComponentPose.size()))
        {
            continue;
        }
        NodeBone[Node] = Bone;
        DrivenBones.push_back({FQuat4f(ComponentPose[Bone].GetRotation()), int32(Node), Bone});
        DrivenNodes.push_back(int32(Node));
        DrivenBoneRotations.push_back(ComponentPose[Bone].GetRotation());
        DrivenBoneScales.push_back(ComponentPose[Bone].GetScale3D());
        MeshPoints.push_back(ComponentPose[Bone].GetLocation());
        CarPoints.push_back(FVector(Nodes[Node].pos) * 100.0);
    }
    // The skinning works out two nodes side by side over the neighbours both have, then the longer
    // list alone on its half: in the order of their neighbour counts, the nodes it pairs have lists
    // of one length. Which nodes share a group changes no bit of their rotations.
    const std::vector<std::vector<int32>>& SkinNeighbours = SoftBody->SkinNeighbours;
    const auto NeighbourCount = [&SkinNeighbours](int32 Node)
    { return Node < static_cast<int32>(SkinNeighbours.size()) ? SkinNeighbours[size_t(Node)].size() : size_t(0); };
    std::stable_sort(DrivenNodes.begin(), DrivenNodes.end(),
                     [&](int32 L, int32 R) { return NeighbourCount(L) < NeighbourCount(R); });
    // The float copies serve only when every one gives back its double to the bit.
    const auto SameBits = [](const auto& L, const auto& R) { return std::memcmp(&L, &R, sizeof(L)) == 0; };
    bool bFloatRotations = true;
    for (size_t K = 0; K < DrivenBones.size(); ++K)
    {
        bFloatRotations = bFloatRotations && SameBits(FQuat(DrivenBones[K].Rotation), DrivenBoneRotations[K]);
    }
    if (bFloatRotations)
    {
        DrivenBoneRotations.clear();
    }
    if (!DrivenBoneScales.empty() &&
        std::all_of(DrivenBoneScales.begin(), DrivenBoneScales.end(),
                    [&](const FVector& Scale) { return SameBits(Scale, DrivenBoneScales[0]); }))
    {
        DrivenBoneScale = DrivenBoneScales[0];
        DrivenBoneScales.clear();
    }
    if (MeshPoints.size() <= 3)
    {
        CreateDamageTexture();
        return;
    }
    const FVQMeshFit Fit = FitMeshToCar(MeshPoints, CarPoints);
    BoneAxisMap = Fit.Map;
    BoneAxisSign = Fit.Sign;
    BoneScale = Fit.Scale;
    BoneOffset = Fit.Offset;
    bIdentityFit = Fit.IsIdentityMap();
    Body->SetRelativeTransform(Fit.ToTransform());
    // The damage grid lies in the mesh's frame, so it is made from this fit, never from an earlier one.
    CreateDamageTexture();
}

void AVQVehicle::PrepareVisualPose()
{
    if (!bVisualsReady || !SoftBody || !Body)
    {
        return;
    }
    FVQSoftBody& Sim = *SoftBody;
    const FTransform T = Sim.GetBodyTransform();
    PreparedBodyTransform = T;
    Sim.ComputeSkinningFrames(FQuat4f(T.GetRotation().Inverse()), DrivenNodes);

    const int32 NumBones = Body->GetNumBones();
    std::vector<FTransform>& Pose = Body->BoneSpaceTransforms;
    FVQBonePoseJob Job;
    Job.Positions = Sim.Positions;
    Job.NodeRotations = Sim.NodeRotations;
    Job.Bones = DrivenBones;
    Job.BoneRotations = DrivenBoneRotations;
    Job.BoneScales = DrivenBoneScales;
    Job.BoneScale = DrivenBoneScale;
    // Node positions relative to the body frame, in its unscaled rotation: the body transform has
    // unit scale, so this is T's inverse applied to the node's world position.
    Job.InverseRotation = T.GetRotation().Inverse();
    Job.OriginInFrame = Sim.Origin * 100.0 - T.GetLocation();
    Job.Fit = GetMeshFit();
    Job.bIdentityFit = bIdentityFit;
    Job.bRootBoneIdentity = bRootBoneIdentity;
    Job.InverseRoot = RootBoneTransform.Inverse();
    Job.NumNodes = FMath::Min(Sim.NumNodes(), static_cast<int32>(NodeBone.size()));
    Job.NumPose = FMath::Min(NumBones, static_cast<int32>(Pose.size()));
    const FVQBonePoseBounds Bounds = PoseDrivenBones(Job, Pose);
    Body->LocalBounds.Min = Bounds.Min - FVector(BoundsMargin);
    Body->LocalBounds.Max = Bounds.Max + FVector(BoundsMargin);
    Body->LocalBounds.bIsValid = true;
    Body->RefreshBoneTransforms();
    bPosePrepared = true;
}

bool AVQVehicle::HasDrivenBones() const
{
    // The node table has one entry per node once a mesh was fitted; what counts is whether any
    // node found its bone.
    for (const int32 Bone : NodeBone)
    {
        if (Bone >= 0)
        {
            return true;
        }
    }
    return false;
}

void AVQVehicle::SyncVisuals(float DeltaSeconds)
{
    ApplyOptions();
    if (!bVisualsReady || !SoftBody)
    {
        return;
    }
    if (!bSyncPrepared)
    {
        PrepareVisualSync(DeltaSeconds);
    }
    bSyncPrepared = false;
    FVQSoftBody& Sim = *SoftBody;
    if (bMovesPending)
    {
        MoveComponents(DeltaSeconds);
    }

    // Effects, shards and glass sounds belong to the frame that produced them: a paused frame's sync
    // (0 s) must not hand them over a second time.
    if (Sim.ClaimFrameEvents(ClaimedEventFrame))
    {
        UpdateGlass();
    }

    // Every sync, also with 0 s while paused: debris and sound claim the frame's events themselves,
    // so a paused frame replays none of them.
    if (FX)
    {
        FX->UpdateDebris(Sim, DeltaSeconds, &PreparedVelocity);
    }
    if (Audio)
    {
        Audio->UpdateFromSim(Sim, DeltaSeconds, &PreparedVelocity);
    }
}

namespace
{
// Whether moving this component or one below it would move a body of the world's rigid-body scene.
bool MovesSceneBodies(const USceneComponent* Component)
{
    if (const auto* Primitive = Cast<UPrimitiveComponent>(Component))
    {
        if (Primitive->BodyInstance.IsValidBodyInstance())
        {
            return true;
        }
    }
    for (const USceneComponent* Child : Component->GetAttachChildren())
    {
        if (Child && MovesSceneBodies(Child))
        {
            return true;
        }
    }
    return false;
}
} // namespace

void AVQVehicle::PrepareVisualSync(float DeltaSeconds, const FVector3f* KnownVelocity)
{
    if (!bVisualsReady || !SoftBody)
    {
        return;
    }
    if (!bPosePrepared)
    {
        PrepareVisualPose();
    }
    bPosePrepared = false;
    // The pose reads the nodes and leaves their velocities as they were.
    PreparedVelocity = KnownVelocity ? *KnownVelocity : SoftBody->GetVelocity();
    // The car's own components carry no rigid bodies, so moving them touches nothing but this car;
    // a car given one is moved on the game thread with the rest of the sync.
    bMovesPending = Root && MovesSceneBodies(Root);
    if (!bMovesPending)
    {
        MoveComponents(DeltaSeconds);
    }
    bSyncPrepared = true;
}

void AVQVehicle::MoveComponents(float DeltaSeconds)
{
    bMovesPending = false;
    FVQSoftBody& Sim = *SoftBody;
    // Moving the actor also brings the body's bounds to the new place.
    const FTransform& T = PreparedBodyTransform;
    if (Root)
    {
        // The wheels and calipers take their world placement from the sim alone; UpdateWheels puts
        // each where it belongs right after, so the root's move need not carry them along first.
        PlacedWheelParts.clear();
        const int32 Count = NumPlacedWheels();
        for (int32 Index = 0; Index < Count; ++Index)
        {
            if (WheelMeshes[Index])
            {
                PlacedWheelParts.push_back(WheelMeshes[Index]);
            }
            if (Index < static_cast<int32>(CaliperMeshes.size()) && CaliperMeshes[Index])
            {
                PlacedWheelParts.push_back(CaliperMeshes[Index]);
            }
        }
        // The quaternion as it is (no round trip through a rotator).
        Root->SetWorldLocationAndRotationPlacingChildren(T.GetLocation(), T.GetRotation(), PlacedWheelParts,
                                                         ETeleportType::TeleportPhysics);
    }
    UpdateWheels();
    UpdateDamageTexture(DeltaSeconds);
    UpdateLights();

    const FVQVisualDef& Visual = Sim.Def->visual;
    const float Target = Sim.Def->drivetrain.steering.steeringWheelLockDeg * Sim.Input.Steer * 0.5f;
    if (FMath::Square(Target - SteeringWheelAngle) >= 1.e-8f)
    {
        SteeringWheelAngle += FMath::Clamp(FMath::Max(DeltaSeconds, 0.001f) * SteeringWheelRate, 0.f, 1.f) *
                              (Target - SteeringWheelAngle);
    }
    else
    {
        SteeringWheelAngle = Target;
    }
    if (SteeringWheel)
    {
        SteeringWheel->SetRelativeRotation(FRotator(-Visual.steeringWheelTilt, 0.0, SteeringWheelAngle));
    }

    Sim.bMaySleep = bMaySleep;
}

void AVQVehicle::ApplyPaintColor()
{
    if (PaintMID)
    {
        PaintMID->SetVectorParameterValue("BaseColor", PaintColor);
    }
}

void AVQVehicle::ShowHiddenGlass()
{
    USkeletalMesh* Mesh = Body ? Body->GetSkeletalMeshAsset() : nullptr;
    if (!Mesh)
    {
        return;
    }
    // Glass is hidden in every level of detail, so it comes back in every one.
    for (int32 Lod = 0; Lod < Mesh->GetLODNum(); ++Lod)
    {
        Body->ShowAllMaterialSections(Lod);
    }
}

void AVQVehicle::ShowSteeringWheel()
{
    if (SteeringWheel)
    {
        SteeringWheel->SetVisibility(true);
        for (USceneComponent* Child : SteeringWheel->GetAttachChildren())
        {
            Child->SetVisibility(true);
        }
    }
}

void AVQVehicle::ApplyCameraView(const FVector& Location, const FRotator& Rotation, float FieldOfView)
{
    if (Camera)
    {
        Camera->SetFieldOfView(FieldOfView);
        Camera->SetWorldLocationAndRotation(Location, Rotation.Quaternion());
    }
}

int32 AVQVehicle::NumPlacedWheels() const
{
    return FMath::Min(static_cast<int32>(SoftBody->Wheels.size()), static_cast<int32>(WheelMeshes.size()));
}

void AVQVehicle::UpdateWheels()
{
    const FVQSoftBody& Sim = *SoftBody;
    const FQuat RootRotation = Root ? Root->GetComponentQuat() : FQuat::Identity;
    const FVector Up = RootRotation.GetUpVector();
    const FVector Forward = RootRotation.GetForwardVector();
    const FVector Right = RootRotation.GetRightVector();
    const int32 Count = NumPlacedWheels();
    for (int32 Index = 0; Index < Count; ++Index)
    {
        const FVQWheelState& Wheel = Sim.Wheels[Index];
        const int32 Side =
            Index < static_cast<int32>(Sim.Def->wheels.size()) ? Sim.Def->wheels[Index].side : 1;
        const FQuat Frame = VQWheels::AxleFrame(FVector(Wheel.Axle), Up, Forward, Right);
        const FVector Location = (FVector(Wheel.Center) + Sim.Origin) * 100.0;
        if (UStaticMeshComponent* Mesh = WheelMeshes[Index])
        {
            Mesh->SetWorldLocationAndRotation(Location,
                                              VQWheels::WheelRotation(Frame, Wheel.SpinAngle, Side, true));
        }
        if (Index < static_cast<int32>(CaliperMeshes.size()) && CaliperMeshes[Index])
        {
            CaliperMeshes[Index]->SetWorldLocationAndRotation(
                Location, VQWheels::WheelRotation(Frame, 0.f, Side, false));
        }
    }
}

void AVQVehicle::UpdateLights()
{
    const FVQSoftBody& Sim = *SoftBody;
    const bool bReversing = Sim.Input.bAutomatic && Sim.Gear < 0;
    const float Signal = bReversing ? Sim.Input.Throttle : Sim.Input.Brake;
    const float Brake = Signal > BrakeSignal ? BrakeGlow : 0.f;
    const float Tail = (bLightsOn ? TailGlow : 0.f) + Brake;
    // Made once: a name made from text looks it up in the shared name table, under its lock.
    static const FName Emissive("Emissive");
    const auto IsBroken = [this](const std::vector<int32>& Sides, size_t Index, ELight Left, ELight Right)
    {
        const int32 Side = Index < Sides.size() ? Sides[Index] : 0;
        if (Side < 0)
        {
            return bLightBroken[Left];
        }
        if (Side > 0)
        {
            return bLightBroken[Right];
        }
        return bLightBroken[Left] && bLightBroken[Right];
    };
    for (size_t Index = 0; Index < TailMIDs.size(); ++Index)
    {
        if (TailMIDs[Index])
        {
            TailMIDs[Index]->SetScalarParameterValue(
                Emissive, IsBroken(TailSides, Index, TailLeft, TailRight) ? 0.f : Tail);
        }
    }
    for (size_t Index = 0; Index < HeadMIDs.size(); ++Index)
    {
        if (HeadMIDs[Index])
        {
            const bool bLit = bLightsOn && !IsBroken(HeadSides, Index, HeadLeft, HeadRight);
            HeadMIDs[Index]->SetScalarParameterValue(Emissive, bLit ? HeadGlow : 0.f);
        }
    }
}

void AVQVehicle::UpdateGlass()
{
    const FVQSoftBody& Sim = *SoftBody;
    USkeletalMesh* Mesh = Body ? Body->GetSkeletalMeshAsset() : nullptr;
    const FSkeletalMeshRenderData* RenderData = Mesh ? Mesh->GetResourceForRendering() : nullptr;
    if (Sim.ShatteredThisFrame.empty() || !RenderData)
    {
        return;
    }
    for (const FName& Group : Sim.ShatteredThisFrame)
    {
        const auto Found = GlassMaterials.find(Group);
        if (Found == GlassMaterials.end() || Found->second == INDEX_NONE)
        {
            continue;
        }
        const int32 Material = Found->second;
        for (int32 Lod = 0; Lod < static_cast<int32>(RenderData->LODRenderData.size()); ++Lod)
        {
            const std::vector<FSkelMeshRenderSection>& Sections =
                RenderData->LODRenderData[Lod].RenderSections;
            for (int32 Section = 0; Section < static_cast<int32>(Sections.size()); ++Section)
            {
                if (Sections[Section].MaterialIndex == Material)
                {
                    Body->ShowMaterialSection(Material, Section, false, Lod);
                }
            }
        }
        FVector ShardPoint =
            (Root ? Root->GetComponentLocation() : FVector(0.0)) + FVector(0.0, 0.0, ShardHeight);
        const std::vector<FVQBeamDef>& Beams = Sim.Def->beams;
        for (const FVQBeamDef& Beam : Beams)
        {
            if (Beam.group == Group && Beam.a >= 0 && Beam.a < Sim.NumNodes())
            {
                ShardPoint = (FVector(Sim.Positions[Beam.a]) + Sim.Origin) * 100.0;
                break;
            }
        }
        const bool bBigPane = Group == FName("glass_ws") || Group == FName("glass_rear");
        const int32 Shards = bBigPane ? BigPaneShards : SmallPaneShards;
        if (FX)
        {
            FX->SpawnGlass(ShardPoint, FVector(Sim.GetVelocity()) * 100.0, Shards);
        }
        if (Audio)
        {
            Audio->PlayGlassBreak(1.0f);
        }
    }
}
