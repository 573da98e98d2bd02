// The renderer's CPU side: one frame of the CrashTest level with 16 car-sized skinned meshes, each
// posed anew every frame, drawn into an off-screen target (1280 x 720, through SDL's off-screen
// driver where there is no display). Time spent by the GL driver after the frame is handed over is
// left out: the benchmark waits for the GPU outside the timed part.
//
// Until the car pawn draws its own meshes, a stand-in car is used: a 4.4 x 1.8 x 1.4 m body of about
// 6,000 triangles in four sections (paint, glass, two lamps) over 300 bones, the size of the cars'
// node skeletons.

#include "Components/PoseableMeshComponent.h"
#include "Engine/LevelLoader.h"
#include "Engine/SkeletalMesh.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "Rendering/RenderWindow.h"
#include "Rendering/SceneRenderer.h"
#include "UObject/UObjectGlobals.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cmath>
#include <memory>

namespace
{
constexpr int32 BoneCount = 300;

// A car-sized box body: a grid over each of its six faces, vertices bound to the nearest of the
// bones, which sit on a 10 x 6 x 5 lattice inside it.
USkeletalMesh* MakeStandInCar()
{
    USkeletalMesh* Mesh = NewObject<USkeletalMesh>(nullptr, "StandInCar");
    FReferenceSkeleton& Skeleton = Mesh->GetRefSkeleton();
    Skeleton.Add("root", INDEX_NONE, FTransform::Identity);
    std::vector<FVector> BonePositions = {FVector(0.0)};
    for (int32 I = 1; I < BoneCount; ++I)
    {
        const FVector P(-200 + 400.0 * (I % 10) / 9.0, -80 + 160.0 * ((I / 10) % 6) / 5.0,
                        10 + 120.0 * ((I / 60) % 5) / 4.0);
        Skeleton.Add(FName("bone_" + std::to_string(I)), 0, FTransform(P));
        BonePositions.push_back(P);
    }
    FSkeletalMeshLODRenderData Lod;
    const FVector Min(-220, -90, 0), Max(220, 90, 140);
    constexpr int32 N = 22;
    for (int32 Face = 0; Face < 6; ++Face)
    {
        const int32 Axis = Face / 2;
        const bool bPositive = Face % 2 == 1;
        const int32 U = (Axis + 1) % 3, V = (Axis + 2) % 3;
        FSkelMeshRenderSection Section;
        // Sides and roof are paint; the front and back ends glass and lamps.
        Section.MaterialIndex = Axis == 0 ? (bPositive ? 2 : 3) : (Face == 5 ? 1 : 0);
        Section.BaseIndex = uint32(Lod.Indices.size());
        Section.BaseVertexIndex = uint32(Lod.Positions.size());
        const uint32 Base = Section.BaseVertexIndex;
        for (int32 J = 0; J <= N; ++J)
        {
            for (int32 I = 0; I <= N; ++I)
            {
                FVector P;
                P[Axis] = bPositive ? Max[Axis] : Min[Axis];
                P[U] = Min[U] + (Max[U] - Min[U]) * I / N;
                P[V] = Min[V] + (Max[V] - Min[V]) * J / N;
                FVector Normal(0.0);
                Normal[Axis] = bPositive ? 1.0 : -1.0;
                Lod.Positions.push_back(FVector3f(P));
                Lod.Normals.push_back(FVector3f(Normal));
                FSkinWeightInfo Weights;
                double Best = 1e30;
                for (int32 B = 1; B < BoneCount; ++B)
                {
                    const double D = (BonePositions[size_t(B)] - P).SizeSquared();
                    if (D < Best)
                    {
                        Best = D;
                        Weights.InfluenceBones[0] = uint16(B);
                    }
                }
                Weights.InfluenceWeights[0] = 1.f;
                Lod.SkinWeights.push_back(Weights);
            }
        }
        for (int32 J = 0; J < N; ++J)
        {
            for (int32 I = 0; I < N; ++I)
            {
                const uint32 A = Base + uint32(J * (N + 1) + I), B = A + 1, C = A + uint32(N + 1), D = C + 1;
                // Outward: (B - A) x (C - A) along the face normal, whichever way the face looks.
                if (bPositive)
                {
                    Lod.Indices.insert(Lod.Indices.end(), {A, B, D, A, D, C});
                }
                else
                {
                    Lod.Indices.insert(Lod.Indices.end(), {A, D, B, A, C, D});
                }
            }
        }
        Section.NumVertices = uint32(Lod.Positions.size()) - Base;
        Section.NumTriangles = uint32(Lod.Indices.size() - Section.BaseIndex) / 3;
        Lod.RenderSections.push_back(Section);
    }
    for (const char* Slot : {"Body_Paint", "Body_Glass", "Body_Headlight_L", "Body_Taillight_L"})
    {
        Mesh->GetMaterials().push_back({nullptr, FName(Slot)});
    }
    Mesh->GetMaterials()[0].MaterialInterface =
        LoadObject<UMaterialInterface>(nullptr, "/Game/Materials/M_CarPaint");
    Mesh->GetMaterials()[1].MaterialInterface =
        LoadObject<UMaterialInterface>(nullptr, "/Game/Materials/M_Glass");
    Mesh->GetMaterials()[2].MaterialInterface =
        LoadObject<UMaterialInterface>(nullptr, "/Game/Materials/M_Light");
    Mesh->GetMaterials()[3].MaterialInterface =
        LoadObject<UMaterialInterface>(nullptr, "/Game/Materials/M_TailLight");
    Mesh->AddLOD(std::move(Lod));
    Mesh->PostEditChange();
    return Mesh;
}

void BM_RenderFrame(benchmark::State& State)
{
    const int32 NumCars = int32(State.range(0));
    FString Error;
    FRenderWindowDesc Desc;
    Desc.bHidden = true;
    Desc.bAllowOffscreenDriver = true;
    Desc.bVSync = false;
    std::unique_ptr<FRenderWindow> Window = FRenderWindow::Open(Desc, Error);
    std::unique_ptr<FSceneRenderer> Renderer =
        Window ? FSceneRenderer::Create(FSceneRenderer::FSettings(), Error) : nullptr;
    std::unique_ptr<FOffscreenTarget> Target =
        Renderer ? FOffscreenTarget::Create(1280, 720, Error) : nullptr;
    UWorld* World =
        Target ? FLevelLoader::LoadLevel("/Game/Maps/CrashTest", EWorldType::Game, Error) : nullptr;
    if (!World)
    {
        State.SkipWithError(Error.c_str());
        return;
    }
    USkeletalMesh* Car = MakeStandInCar();
    std::vector<UPoseableMeshComponent*> Bodies;
    for (int32 I = 0; I < NumCars; ++I)
    {
        AActor* Actor = World->SpawnActor<AActor>();
        UPoseableMeshComponent* Body = NewObject<UPoseableMeshComponent>(Actor, "Body");
        Actor->SetRootComponent(Body);
        Body->RegisterComponent();
        Body->SetSkeletalMesh(Car);
        // Four rows of four, 6 m apart, ahead of the camera; each with its own paint instance.
        Body->SetWorldLocation(FVector(1500.0 + 600.0 * (I / 4), -900.0 + 600.0 * (I % 4), 0.0));
        if (UMaterialInstanceDynamic* Paint = Body->CreateDynamicMaterialInstance(0))
        {
            Paint->SetVectorParameterValue("BaseColor", FLinearColor(0.1f + 0.05f * I, 0.2f, 0.5f));
        }
        Bodies.push_back(Body);
    }
    FSceneView View;
    View.ViewLocation = FVector(0, 0, 250);
    View.ViewRotation = FRotator(-8, 0, 0).Quaternion();
    View.FieldOfView = 75.f;
    double Phase = 0.0;
    for (auto _ : State)
    {
        Phase += 0.1;
        for (UPoseableMeshComponent* Body : Bodies)
        {
            // Every bone moves a little, as node-driven bones do each frame.
            for (size_t B = 1; B < Body->BoneSpaceTransforms.size(); ++B)
            {
                FTransform& Bone = Body->BoneSpaceTransforms[B];
                Bone.SetLocation(Car->GetRefSkeleton().GetRefBonePose()[B].GetLocation() +
                                 FVector(0, 0, 2.0 * std::sin(Phase + double(B))));
            }
            Body->RefreshBoneTransforms();
        }
        Renderer->RenderWorld(World, View, 1280, 720, Target->GetFramebuffer());
        State.PauseTiming();
        glFinish();
        State.ResumeTiming();
    }
    State.counters["DrawCalls"] = Renderer->GetLastStats().DrawCalls;
    State.counters["Triangles"] = Renderer->GetLastStats().Triangles;
    World->DestroyWorld();
}
} // namespace

BENCHMARK(BM_RenderFrame)->Arg(16)->Unit(benchmark::kMillisecond)->MinTime(1.0);
