#pragma once

// A static mesh asset: render data with its LODs and the body setup for its collision. Meshes come
// from glTF files under Content/ (see StaticMeshLoader.h for the conventions) or are built in code.

#include "CoreMinimal.h"
#include "Engine/StaticMeshResources.h"
#include "UObject/Object.h"

#include <memory>
#include <vector>

class UBodySetup;

class UStaticMesh : public UObject
{
    DECLARE_CLASS(UStaticMesh, UObject)

public:
    UStaticMesh();
    ~UStaticMesh() override;

    // Null when the mesh has no render data.
    FStaticMeshRenderData* GetRenderData() const { return RenderData.get(); }
    int32 GetNumLODs() const { return RenderData ? static_cast<int32>(RenderData->LODResources.size()) : 0; }
    FBox3f GetBoundingBox() const { return RenderData ? RenderData->Bounds : FBox3f(); }

    UBodySetup* GetBodySetup() const { return BodySetup; }
    // Makes the body setup when there is none yet.
    UBodySetup* GetOrCreateBodySetup();
    void SetBodySetup(UBodySetup* NewBodySetup) { BodySetup = NewBodySetup; }

    // Appends a LOD from flat arrays: one normal per position (or none, then normals are taken from
    // the faces), three indices per triangle. Indices past the positions are dropped with their
    // triangle. Creates the render data on first use.
    void AddLOD(std::vector<FVector3f> Positions, std::vector<FVector3f> Normals, std::vector<uint32> Indices,
                bool bUseHighPrecisionTangents = false);
    void ClearRenderData() { RenderData.reset(); }

private:
    std::unique_ptr<FStaticMeshRenderData> RenderData;
    UBodySetup* BodySetup = nullptr;
};
