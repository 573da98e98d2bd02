// The car's presentation as data (no window): the body mesh's bones on their nodes for the real car
// and for a mesh authored turned and mirrored, wheels, lights, glass, paint slots and the steering
// wheel.

#include "Components/StaticMeshComponent.h"
#include "Engine/SkeletalMesh.h"
#include "Engine/StaticMesh.h"
#include "Engine/World.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "Physics/PhysicsModule.h"
#include "Physics/VQRotationExtraction.h"
#include "Physics/VQSoftBody.h"
#include "Rendering/RenderModule.h"
#include "UObject/UObjectGlobals.h"
#include "VQPhysicsSubsystem.h"
#include "VQVehicle.h"
#include "VQVehicleMeshComponent.h"
#include "Vehicle/VQVehicleFit.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
class VehicleVisuals : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        FPhysicsModule::Startup();
        FRenderModule::Startup();
    }
    void SetUp() override
    {
        World = UWorld::CreateWorld(EWorldType::Game, "VehicleVisualsTestWorld");
        World->BeginPlay();
    }
    void TearDown() override
    {
        World->DestroyWorld();
        CollectGarbage();
    }

    AVQVehicle* SpawnCar(const FTransform& Spawn, const char* Name = "Vortice")
    {
        auto* Car = World->SpawnActorDeferred<AVQVehicle>(AVQVehicle::StaticClass(), Spawn);
        Car->VehicleName = Name;
        World->FinishSpawningActor(Car);
        if (Car->SoftBody)
        {
            Car->SoftBody->bTestNoGravity = true;
        }
        return Car;
    }

    // Every node with a bone: the bone's world location against the node's world position, cm.
    static double WorstBoneError(const AVQVehicle& Car)
    {
        const FVQSoftBody& Body = *Car.SoftBody;
        double Worst = 0.0;
        for (int32 Node = 0; Node < Body.NumNodes(); ++Node)
        {
            const int32 Bone = Car.NodeBone[Node];
            if (Bone < 0)
            {
                continue;
            }
            const FVector World = (FVector(Body.Positions[Node]) + Body.Origin) * 100.0;
            Worst = FMath::Max(Worst, FVector::Dist(Car.Body->GetBoneTransform(Bone).GetLocation(), World));
        }
        return Worst;
    }

    // Bends the body a little so that bones and nodes part if the sync does not follow the nodes.
    static void Deform(FVQSoftBody& Body)
    {
        for (int32 Node = 0; Node < Body.NumNodes(); ++Node)
        {
            const FVector3f P = Body.Positions[Node];
            Body.Positions[Node] += FVector3f(0.f, 0.f, 0.02f * P.X * P.X) + FVector3f(0.05f * P.Z, 0.f, 0.f);
        }
    }

    // A skinned mesh with one bone per named node of the car, authored as Fit says (car = fit(mesh)),
    // with the given material slots and a triangle per slot in each of two LODs. Turn, when given,
    // sets each bone's reference rotation and scale (bones count from 1).
    static USkeletalMesh* MakeMesh(const FVQSoftBody& Body, const FVQMeshFit& Fit, const std::vector<FName>& Slots,
                                   const std::function<void(int32 Bone, FTransform& Pose)>& Turn = {})
    {
        USkeletalMesh* Mesh = NewObject<USkeletalMesh>();
        FReferenceSkeleton& Skeleton = Mesh->GetRefSkeleton();
        Skeleton.Add("root", INDEX_NONE, FTransform::Identity);
        for (const FVQNodeDef& Node : Body.Def->nodes)
        {
            if (!Node.bone.empty() && Skeleton.FindBoneIndex(FName(Node.bone)) == INDEX_NONE)
            {
                FTransform Pose(Fit.CarToMesh(FVector(Node.pos) * 100.0));
                if (Turn)
                {
                    Turn(Skeleton.GetNum(), Pose);
                }
                Skeleton.Add(FName(Node.bone), 0, Pose);
            }
        }
        for (const FName& Slot : Slots)
        {
            Mesh->GetMaterials().push_back({nullptr, Slot});
        }
        for (int32 Lod = 0; Lod < 2; ++Lod)
        {
            FSkeletalMeshLODRenderData Data;
            for (int32 Slot = 0; Slot < static_cast<int32>(Slots.size()); ++Slot)
            {
                const uint32 Base = static_cast<uint32>(Data.Positions.size());
                for (int32 Corner = 0; Corner < 3; ++Corner)
                {
                    Data.Positions.push_back(FVector3f(float(Corner), float(Slot), 0.f));
                    Data.Normals.push_back(FVector3f(0.f, 0.f, 1.f));
                    FSkinWeightInfo Weights;
                    Weights.InfluenceWeights[0] = 1.f;
                    Data.SkinWeights.push_back(Weights);
                    Data.Indices.push_back(Base + Corner);
                }
                Data.RenderSections.push_back({Slot, Base, 1, Base, 3});
            }
            EXPECT_TRUE(Mesh->AddLOD(std::move(Data)));
        }
        Mesh->PostEditChange();
        return Mesh;
    }

    // Gives the car another body mesh and runs the visual setup of begin-play again.
    static void UseMesh(AVQVehicle& Car, USkeletalMesh* Mesh)
    {
        Car.Body->SetSkinnedAssetAndUpdate(Mesh, true);
        Car.PaintMID = nullptr;
        Car.FitSkeleton();
        Car.SyncVisuals(0.f);
    }

    UWorld* World = nullptr;
};

int32 SectionsShown(const UVQVehicleMeshComponent& Body, int32 Material)
{
    int32 Shown = 0;
    const FSkeletalMeshRenderData* Data = Body.GetSkeletalMeshAsset()->GetResourceForRendering();
    for (int32 Lod = 0; Lod < static_cast<int32>(Data->LODRenderData.size()); ++Lod)
    {
        const std::vector<FSkelMeshRenderSection>& Sections = Data->LODRenderData[Lod].RenderSections;
        for (int32 Section = 0; Section < static_cast<int32>(Sections.size()); ++Section)
        {
            Shown += Sections[Section].MaterialIndex == Material && Body.IsSectionShown(Section, Lod) ? 1 : 0;
        }
    }
    return Shown;
}
} // namespace

TEST_F(VehicleVisuals, BuiltInCarsFitTheIdentityAndTheirBonesFollowTheNodes)
{
    for (const char* Name : {"Vortice", "Falco"})
    {
        SCOPED_TRACE(Name);
        AVQVehicle* Car =
            SpawnCar(FTransform(FRotator(5.0, 70.0, -8.0), FVector(300.0, -200.0, 150.0)), Name);
        ASSERT_TRUE(Car->SoftBody);
        ASSERT_TRUE(Car->bVisualsReady);
        EXPECT_TRUE(Car->bIdentityFit);
        EXPECT_NEAR(Car->BoneScale, 1.0, 1.e-6);
        EXPECT_LT(Car->BoneOffset.Size(), 1.e-3);
        EXPECT_EQ(Car->NodeBone.size(), Car->SoftBody->Def->nodes.size());
        EXPECT_LT(WorstBoneError(*Car), 0.01);
        Deform(*Car->SoftBody);
        Car->SyncVisuals(0.f);
        EXPECT_LT(WorstBoneError(*Car), 0.01);
        EXPECT_FLOAT_EQ(Car->WheelMeshScale, 1.f);
        ASSERT_EQ(Car->WheelMeshes.size(), Car->SoftBody->Wheels.size());
        EXPECT_NE(Car->WheelMeshes[0]->GetStaticMesh(), nullptr);
        EXPECT_NE(Car->CaliperMeshes[0]->GetStaticMesh(), nullptr);
        EXPECT_NE(Car->SteeringWheel->GetStaticMesh(), nullptr);
        EXPECT_EQ(Car->HeadMIDs.size(), 3u);
        EXPECT_EQ(Car->TailMIDs.size(), 2u);
        ASSERT_NE(Car->PaintMID, nullptr);
        EXPECT_EQ(Car->PaintMID->K2_GetVectorParameterValue("BaseColor"), Car->PaintColor);
        for (const FVQGlassDef& Glass : Car->SoftBody->Def->glass)
        {
            EXPECT_NE(Car->GlassMaterials[Glass.group], INDEX_NONE) << Glass.group.ToString();
        }
    }
}

TEST_F(VehicleVisuals, TurnedAndMirroredMeshesStillPutEveryBoneOnItsNode)
{
    AVQVehicle* Car = SpawnCar(FTransform(FRotator(0.0, -35.0, 12.0), FVector(0.0, 0.0, 200.0)));
    ASSERT_TRUE(Car->bVisualsReady);
    struct FCase
    {
        const char* Name;
        std::array<int32, 3> Map;
        std::array<double, 3> Sign;
        double Scale;
    };
    const FCase Cases[] = {
        {"Y up, metres", {0, 2, 1}, {1, -1, 1}, 100.0},
        {"mirrored", {0, 1, 2}, {1, -1, 1}, 1.0},
        {"facing back, turned about X", {0, 2, 1}, {-1, 1, -1}, 2.0},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FVQMeshFit Authored;
        Authored.Map = Case.Map;
        Authored.Sign = Case.Sign;
        Authored.Scale = Case.Scale;
        Authored.Offset = FVector(12.0, -3.0, 40.0);
        Car->SoftBody->ResetToTransform(Car->SpawnTransform, true);
        UseMesh(*Car, MakeMesh(*Car->SoftBody, Authored, {"Body_Paint"}));
        EXPECT_FALSE(Car->bIdentityFit);
        EXPECT_EQ(Car->BoneAxisMap, Case.Map);
        EXPECT_EQ(Car->BoneAxisSign, Case.Sign);
        EXPECT_LT(WorstBoneError(*Car), 0.01);
        Deform(*Car->SoftBody);
        Car->SyncVisuals(0.f);
        EXPECT_LT(WorstBoneError(*Car), 0.01);
        // A vertex off a driven bone turns with its node as seen in the car: what the body draws at
        // a mesh-space offset from the bone equals the node's turn applied in car space.
        const FVQSoftBody& Sim = *Car->SoftBody;
        const FVector Offset(3.0, -2.0, 5.0);
        for (const int32 Node : {0, 40, 150})
        {
            const int32 Bone = Car->NodeBone[Node];
            ASSERT_GE(Bone, 0);
            const FTransform& BonePose = Car->Body->GetComponentSpaceTransforms()[Bone];
            const FVector Drawn =
                Car->Body->GetComponentTransform().TransformPosition(BonePose.TransformPosition(Offset));
            const FVector NodeWorld = (FVector(Sim.Positions[Node]) + Sim.Origin) * 100.0;
            const FVector CarOffset = Authored.MeshToCar(Offset) - Authored.MeshToCar(FVector(0.0));
            const FVector Expected = NodeWorld + Car->GetActorQuat().RotateVector(
                                                     FQuat(Sim.NodeRotations[Node]).RotateVector(CarOffset));
            EXPECT_LT(FVector::Dist(Drawn, Expected), 0.01) << Node;
        }
    }
}

// Bones authored with their own reference rotation and scale keep them in the pose of a car at rest,
// each its own: rotations that float holds exactly with one scale for all, and rotations float
// cannot hold with a scale per bone.
TEST_F(VehicleVisuals, ABoneAtRestKeepsItsOwnReferenceRotationAndScale)
{
    AVQVehicle* Car = SpawnCar(FTransform(FRotator(0.0, 20.0, 0.0), FVector(0.0, 0.0, 200.0)));
    ASSERT_TRUE(Car->bVisualsReady);
    struct FCase
    {
        const char* Name;
        bool bFloatRotations;
        bool bScalePerBone;
    };
    const FCase Cases[] = {{"float rotations, one scale", true, false},
                           {"double rotations, a scale per bone", false, true}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Car->SoftBody->ResetToTransform(Car->SpawnTransform, true);
        USkeletalMesh* Mesh = MakeMesh(*Car->SoftBody, FVQMeshFit(), {"Body_Paint"},
                                       [&Case](int32 Bone, FTransform& Pose)
                                       {
                                           const FQuat Turn(FVector(1.0, 2.0, 3.0).GetSafeNormal(),
                                                            0.37 + 0.01 * double(Bone));
                                           Pose.SetRotation(Case.bFloatRotations ? FQuat(FQuat4f(Turn)) : Turn);
                                           Pose.SetScale3D(Case.bScalePerBone
                                                               ? FVector(1.0 + 0.01 * double(Bone), 1.0, 0.5)
                                                               : FVector(2.0));
                                       });
        const std::vector<FTransform>& Bones = Mesh->GetRefSkeleton().GetRefBonePose();
        UseMesh(*Car, Mesh);
        EXPECT_LT(WorstBoneError(*Car), 0.01);
        int32 Driven = 0;
        for (int32 Node = 0; Node < Car->SoftBody->NumNodes(); ++Node)
        {
            const int32 Bone = Car->NodeBone[Node];
            if (Bone < 0)
            {
                continue;
            }
            ++Driven;
            const FTransform& Pose = Car->Body->GetComponentSpaceTransforms()[Bone];
            const FTransform& Authored = Bones[size_t(Bone)];
            // Within a sixth of a degree (the skinning's own tolerance is a hundredth), while the
            // next bone's reference rotation is half a degree away.
            EXPECT_GT(FMath::Abs(Pose.GetRotation() | Authored.GetRotation()), 1.0 - 1.e-6) << Node;
            EXPECT_EQ(Pose.GetScale3D(), Authored.GetScale3D()) << Node;
        }
        EXPECT_GT(Driven, 100);
    }
}

// The damage grid is laid out in the mesh's frame, from the fit: with a mesh authored facing
// backwards (and one as the car is), a crushed front breaks the head lights and leaves the tail
// lights whole. (A grid made before the fit took the mesh's front for the car's and broke the tail
// lights instead.)
TEST_F(VehicleVisuals, AFrontCrashBreaksTheHeadLightsWhicheverWayTheMeshFaces)
{
    AVQVehicle* Car = SpawnCar(FTransform(FVector(0.0, 0.0, 200.0)));
    ASSERT_TRUE(Car->bVisualsReady);
    FVQMeshFit Backwards;
    Backwards.Sign = {-1.0, -1.0, 1.0};
    for (const FVQMeshFit& Authored : {FVQMeshFit(), Backwards})
    {
        FVQSoftBody& Sim = *Car->SoftBody;
        Sim.ResetToTransform(Car->SpawnTransform, true);
        Car->Body->SetSkinnedAssetAndUpdate(MakeMesh(Sim, Authored, {"Body_Paint"}), true);
        Car->Body->OverrideMaterials.clear();
        Car->bLightBroken = {false, false, false, false};
        Car->SetupMaterials();
        Car->FitSkeleton();
        ASSERT_EQ(Car->BoneAxisSign, Authored.Sign);
        float Front = -1.e9f;
        for (const FVQNodeDef& Node : Sim.Def->nodes)
        {
            Front = FMath::Max(Front, Node.pos.X);
        }
        // Every structural beam of the front half metre shortened by a fifth.
        for (int32 Beam = 0; Beam < Sim.NumBeams(); ++Beam)
        {
            if (Sim.BeamType[Beam] == EVQBeamType::Normal &&
                Sim.RestPositions[Sim.BeamNodeA[Beam]].X > Front - 0.5f &&
                Sim.RestPositions[Sim.BeamNodeB[Beam]].X > Front - 0.5f)
            {
                Sim.RestLength[Beam] = 0.8f * Sim.InitialLength[Beam];
            }
        }
        Sim.DeformationSum += 1.e5f;
        Car->UpdateDamageTexture(1.f);
        const bool bBackwards = Authored.Sign[0] < 0.0;
        EXPECT_TRUE(Car->bLightBroken[0] && Car->bLightBroken[1]) << "backwards " << bBackwards;
        EXPECT_FALSE(Car->bLightBroken[2] || Car->bLightBroken[3]) << "backwards " << bBackwards;
    }
}

TEST_F(VehicleVisuals, EveryPaintSlotGetsThePaint)
{
    AVQVehicle* Car = SpawnCar(FTransform(FVector(0.0, 0.0, 200.0)));
    ASSERT_TRUE(Car->bVisualsReady);
    USkeletalMesh* Mesh = MakeMesh(*Car->SoftBody, FVQMeshFit(), {"Roof_Paint", "Body_Glass", "Body_PAINT"});
    Car->Body->SetSkinnedAssetAndUpdate(Mesh, true);
    Car->Body->OverrideMaterials.clear();
    Car->PaintMID = nullptr;
    Car->SetupMaterials();
    ASSERT_NE(Car->PaintMID, nullptr);
    EXPECT_EQ(Car->Body->GetMaterial(0), Car->PaintMID);
    EXPECT_EQ(Car->Body->GetMaterial(2), Car->PaintMID) << "a second paint slot shows colour and dents too";
    EXPECT_NE(Car->Body->GetMaterial(1), Car->PaintMID);
}

TEST_F(VehicleVisuals, LightsFollowSwitchBrakeReverseAndBreakage)
{
    AVQVehicle* Car = SpawnCar(FTransform(FVector(0.0, 0.0, 200.0)));
    ASSERT_TRUE(Car->bVisualsReady);
    FVQSoftBody& Body = *Car->SoftBody;
    const auto Emissive =
        [](const std::vector<UMaterialInstanceDynamic*>& Lights, const std::vector<int32>& Sides, int32 Side)
    {
        for (size_t Index = 0; Index < Lights.size(); ++Index)
        {
            if (Sides[Index] == Side)
            {
                return Lights[Index]->K2_GetScalarParameterValue("Emissive");
            }
        }
        return -1.f;
    };
    struct FCase
    {
        const char* Name;
        bool bLights;
        float Brake;
        float Throttle;
        int32 Gear;
        std::array<bool, 4> Broken;
        float HeadLeft, HeadRight, Drl, TailLeft, TailRight;
    };
    const FCase Cases[] = {
        {"off", false, 0.f, 0.f, 1, {}, 0.f, 0.f, 0.f, 0.f, 0.f},
        {"on", true, 0.f, 0.f, 1, {}, 25.f, 25.f, 25.f, 4.5f, 4.5f},
        {"braking", false, 0.3f, 0.f, 1, {}, 0.f, 0.f, 0.f, 40.f, 40.f},
        {"light brake", true, 0.05f, 0.f, 1, {}, 25.f, 25.f, 25.f, 4.5f, 4.5f},
        {"reversing on the throttle", true, 0.f, 0.5f, -1, {}, 25.f, 25.f, 25.f, 44.5f, 44.5f},
        {"left head light broken",
         true,
         0.f,
         0.f,
         1,
         {true, false, false, false},
         0.f,
         25.f,
         25.f,
         4.5f,
         4.5f},
        {"both head lights broken", true, 0.f, 0.f, 1, {true, true, false, false}, 0.f, 0.f, 0.f, 4.5f, 4.5f},
        {"right tail broken", true, 1.f, 0.f, 1, {false, false, false, true}, 25.f, 25.f, 25.f, 44.5f, 0.f},
    };
    for (const FCase& Case : Cases)
    {
        Car->SetLights(Case.bLights);
        Body.Input.Brake = Case.Brake;
        Body.Input.Throttle = Case.Throttle;
        Body.Input.bAutomatic = true;
        Body.Gear = Case.Gear;
        Car->bLightBroken = Case.Broken;
        Car->SyncVisuals(0.f);
        EXPECT_EQ(Emissive(Car->HeadMIDs, Car->HeadSides, -1), Case.HeadLeft) << Case.Name;
        EXPECT_EQ(Emissive(Car->HeadMIDs, Car->HeadSides, 1), Case.HeadRight) << Case.Name;
        EXPECT_EQ(Emissive(Car->HeadMIDs, Car->HeadSides, 0), Case.Drl) << Case.Name;
        EXPECT_EQ(Emissive(Car->TailMIDs, Car->TailSides, -1), Case.TailLeft) << Case.Name;
        EXPECT_EQ(Emissive(Car->TailMIDs, Car->TailSides, 1), Case.TailRight) << Case.Name;
    }
}

TEST_F(VehicleVisuals, ShatteredGlassHidesInEveryLodAndComesBackOnReset)
{
    AVQVehicle* Car = SpawnCar(FTransform(FVector(0.0, 0.0, 200.0)));
    ASSERT_TRUE(Car->bVisualsReady);
    FVQSoftBody& Body = *Car->SoftBody;
    const int32 Windscreen = Car->GlassMaterials[FName("glass_ws")];
    const int32 Side = Car->GlassMaterials[FName("glass_l")];
    const int32 Lods = Car->Body->GetSkeletalMeshAsset()->GetLODNum();
    ASSERT_GE(Lods, 2);
    ASSERT_EQ(SectionsShown(*Car->Body, Windscreen), Lods);

    // A stepped frame shattered the windscreen (the group named in other letter case).
    Body.ShatteredThisFrame = {FName("GLASS_WS")};
    ++Body.EventFrame;
    Car->SyncVisuals(1.f / 60.f);
    EXPECT_EQ(SectionsShown(*Car->Body, Windscreen), 0) << "hidden in every LOD";
    EXPECT_EQ(SectionsShown(*Car->Body, Side), Lods);

    // The reset shows it in every LOD again, and its own sync (0 s, the same frame's events) must
    // not shatter it a second time.
    Body.ShatteredGlass.insert(FName("glass_ws"));
    Car->ResetVehicle(true);
    EXPECT_EQ(SectionsShown(*Car->Body, Windscreen), Lods);
    Car->SyncVisuals(0.f);
    EXPECT_EQ(SectionsShown(*Car->Body, Windscreen), Lods) << "a paused frame replays nothing";
    EXPECT_TRUE(Body.ShatteredGlass.empty());

    // A group the mesh has no slot for hides nothing.
    Body.ShatteredThisFrame = {FName("glass_roof")};
    ++Body.EventFrame;
    Car->SyncVisuals(1.f / 60.f);
    EXPECT_EQ(SectionsShown(*Car->Body, Windscreen), Lods);
}

TEST_F(VehicleVisuals, WheelsSitOnTheirHubsTheOtherSideTurned)
{
    AVQVehicle* Car = SpawnCar(FTransform(FRotator(0.0, 40.0, 0.0), FVector(0.0, 0.0, 200.0)));
    ASSERT_TRUE(Car->bVisualsReady);
    // One stepped frame, so that the wheels' axles are those of the turned car.
    World->GetSubsystem<UVQPhysicsSubsystem>()->StepSimulation(1.f / 60.f);
    const FVQSoftBody& Body = *Car->SoftBody;
    for (size_t Wheel = 0; Wheel < Body.Wheels.size(); ++Wheel)
    {
        const FVector Hub = (FVector(Body.Wheels[Wheel].Center) + Body.Origin) * 100.0;
        EXPECT_LT(FVector::Dist(Car->WheelMeshes[Wheel]->GetComponentLocation(), Hub), 1.e-3);
        EXPECT_LT(FVector::Dist(Car->CaliperMeshes[Wheel]->GetComponentLocation(), Hub), 1.e-3);
        // The mesh's outer face (-Y) points away from the car on both sides.
        const FVector Outer =
            Car->WheelMeshes[Wheel]->GetComponentQuat().RotateVector(FVector(0.0, -1.0, 0.0));
        const double Side = Body.Def->wheels[Wheel].side;
        EXPECT_GT(Outer | (Car->GetActorQuat().GetRightVector() * -Side), 0.9) << Wheel;
    }
}

// The physics step moves most of a car's presentation in its parallel tasks; a part of the car with a
// rigid body of the world's scene is moved on the game thread instead, and its body goes with it.
TEST_F(VehicleVisuals, APartWithARigidBodyFollowsTheCarThroughThePhysicsStep)
{
    AVQVehicle* Carrier = SpawnCar(FTransform(FVector(0.0, 0.0, 200.0)));
    AVQVehicle* Other = SpawnCar(FTransform(FVector(0.0, 2000.0, 200.0)), "Falco");
    ASSERT_TRUE(Carrier->bVisualsReady && Other->bVisualsReady);
    auto* Block = NewObject<UStaticMeshComponent>(Carrier, FName("Block"));
    Block->SetupAttachment(Carrier->Root);
    Block->SetRelativeLocation(FVector(0.0, 0.0, 400.0));
    Block->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cube"));
    Block->RegisterComponent();
    ASSERT_TRUE(Block->BodyInstance.IsValidBodyInstance());
    for (AVQVehicle* Car : {Carrier, Other})
    {
        std::fill(Car->SoftBody->Velocities.begin(), Car->SoftBody->Velocities.end(),
                  FVector3f(9.f, 0.f, 0.f));
    }
    const FVector Start = Block->GetComponentLocation();
    UVQPhysicsSubsystem* Physics = World->GetSubsystem<UVQPhysicsSubsystem>();
    for (int32 Frame = 0; Frame < 10; ++Frame)
    {
        Physics->StepSimulation(1.f / 60.f);
    }
    const FVector Moved = Block->GetComponentLocation();
    // Further than the block is wide, so that its old place is out of the way.
    EXPECT_GT(Moved.X - Start.X, 110.0);
    EXPECT_NEAR(Moved.Z - Carrier->GetActorLocation().Z, 400.0, 1.0);
    // The scene finds the block where the component is (a 1 m cube).
    FHitResult Hit;
    ASSERT_TRUE(World->LineTraceSingleByChannel(Hit, Moved + FVector(0.0, 0.0, 300.0),
                                                Moved - FVector(0.0, 0.0, 40.0), ECC_Visibility));
    EXPECT_EQ(Hit.GetComponent(), Block);
    EXPECT_NEAR(Hit.Location.Z, Moved.Z + 50.0, 1.0);
}

TEST_F(VehicleVisuals, SteeringWheelFollowsTheInputAtItsRate)
{
    AVQVehicle* Car = SpawnCar(FTransform(FVector(0.0, 0.0, 200.0)));
    ASSERT_TRUE(Car->bVisualsReady);
    const FVQVehicleDef& Def = *Car->SoftBody->Def;
    Car->SoftBody->Input.Steer = 1.f;
    const float Target = Def.drivetrain.steering.steeringWheelLockDeg * 0.5f;
    Car->SyncVisuals(0.02f);
    EXPECT_NEAR(Car->SteeringWheelAngle, Target * 0.36f, 1.e-3f);
    Car->SyncVisuals(0.f);
    EXPECT_NEAR(Car->SteeringWheelAngle, Target * (0.36f + 0.64f * 0.018f), 1.e-2f)
        << "at least 1 ms a frame";
    const FRotator Relative = Car->SteeringWheel->RelativeRotation;
    EXPECT_NEAR(Relative.Roll, Car->SteeringWheelAngle, 1.e-3);
    EXPECT_NEAR(Relative.Pitch, -Def.visual.steeringWheelTilt, 1.e-3);
}

TEST_F(VehicleVisuals, MeshWhoseBonesNoNodeNamesIsNotReady)
{
    AVQVehicle* Car = SpawnCar(FTransform(FVector(0.0, 0.0, 200.0)));
    ASSERT_TRUE(Car->HasDrivenBones());
    USkeletalMesh* Mesh = NewObject<USkeletalMesh>();
    Mesh->GetRefSkeleton().Add("root", INDEX_NONE, FTransform::Identity);
    Mesh->GetRefSkeleton().Add("spoiler", 0, FTransform(FVector(-200.0, 0.0, 100.0)));
    Mesh->PostEditChange();
    Car->Body->SetSkinnedAssetAndUpdate(Mesh, true);
    Car->FitSkeleton();
    EXPECT_EQ(Car->NodeBone.size(), Car->SoftBody->Def->nodes.size()) << "one entry per node";
    EXPECT_FALSE(Car->HasDrivenBones());

    // Three matched bones are too few to fit: the mesh stays as authored, yet the car is drawn.
    USkeletalMesh* Few = NewObject<USkeletalMesh>();
    Few->GetRefSkeleton().Add("root", INDEX_NONE, FTransform::Identity);
    for (const int32 Node : {0, 1, 2})
    {
        const FVQNodeDef& Def = Car->SoftBody->Def->nodes[Node];
        Few->GetRefSkeleton().Add(FName(Def.bone), 0, FTransform(FVector(Def.pos) * 1000.0));
    }
    Few->PostEditChange();
    Car->Body->SetSkinnedAssetAndUpdate(Few, true);
    Car->BoneScale = 1.0;
    Car->FitSkeleton();
    EXPECT_TRUE(Car->HasDrivenBones());
    EXPECT_DOUBLE_EQ(Car->BoneScale, 1.0);
    EXPECT_EQ(Car->BoneAxisMap, (std::array<int32, 3>{0, 1, 2}));
}

// The bones' turns stop refining once they are right to the eye: on a car crumpled over a few frames
// and then driven through a sharp twist, every node's rotation stays within a hundredth of a degree
// or so of the exact rotation part of its neighbourhood.
TEST_F(VehicleVisuals, SkinningFramesStayCloseToTheExactRotations)
{
    for (const char* Name : {"Vortice", "Falco"})
    {
        SCOPED_TRACE(Name);
        AVQVehicle* Car = SpawnCar(FTransform(FVector(0.0, 0.0, 200.0)), Name);
        ASSERT_TRUE(Car->bVisualsReady);
        FVQSoftBody& Body = *Car->SoftBody;
        const std::vector<FVector3f> Start = Body.Positions;
        const FQuat4f Q(FVector3f(0.3f, -0.2f, 1.f).GetSafeNormal(), 0.4f);
        constexpr int32 Frames = 12;
        for (int32 Frame = 1; Frame <= Frames; ++Frame)
        {
            // A dent that grows to full depth, then a twist about the length that keeps on growing.
            const float Dent = FMath::Min(1.f, Frame / 6.f);
            const float Twist = 0.05f * Frame;
            for (int32 Node = 0; Node < Body.NumNodes(); ++Node)
            {
                const FVector3f P = Start[Node];
                const FVector3f Dented = P + FVector3f(0.05f * P.Z, 0.f, 0.02f * P.X * P.X) * Dent;
                Body.Positions[Node] = FQuat4f(FVector3f(1.f, 0.f, 0.f), Twist * P.X).RotateVector(Dented);
            }
            Body.ComputeSkinningFrames(Q);
        }

        double Worst = 0.0;
        int32 Checked = 0;
        for (int32 Node = 0; Node < Body.NumNodes(); ++Node)
        {
            const std::vector<int32>& List = Body.SkinNeighbours[Node];
            if (List.size() < 2)
            {
                continue;
            }
            std::array<FVector3f, 3> Columns{};
            for (int32 J : List)
            {
                const FVector3f Cur = Q.RotateVector(Body.Positions[J] - Body.Positions[Node]);
                const FVector3f Rest = Body.RestPositions[J] - Body.RestPositions[Node];
                Columns[0] += Cur * Rest.X;
                Columns[1] += Cur * Rest.Y;
                Columns[2] += Cur * Rest.Z;
            }
            FQuat4f Exact = Body.NodeRotations[Node];
            FVQSoftBody::ExtractRotation(Columns, Exact, 200);
            const double Dot = FMath::Min(1.0, std::abs(double(Exact | Body.NodeRotations[Node])));
            Worst = FMath::Max(Worst, 2.0 * std::acos(Dot));
            ++Checked;
        }
        EXPECT_GT(Checked, 0);
        EXPECT_LT(Worst, 1.e-3) << "rad";
    }
}
