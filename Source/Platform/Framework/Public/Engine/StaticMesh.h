#pragma once

// A static mesh asset: render data with its LODs and the body setup for its collision. Meshes come
// from glTF files under Content/ (see StaticMeshLoader.h for the conventions) or are built in code.

#include "CoreMinimal.h"
#include "Engine/StaticMeshResources.h"
#include "Math/BoxSphereBounds.h"
#include "UObject/Object.h"

#include <memory>
#include <vector>

class UBodySetup;
class UMaterialInterface;

// A material slot of a mesh: its name and the material the mesh draws it with (null: none).
struct FStaticMaterial
{
    UMaterialInterface* MaterialInterface = nullptr;
    FName MaterialSlotName;
};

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
    // The box of LOD 0 with its circumscribed sphere (zero without render data).
    FBoxSphereBounds GetBounds() const { return FBoxSphereBounds(GetBoundingBox()); }

    UBodySetup* GetBodySetup() const { return BodySetup; }
    // Makes the body setup when there is none yet.
    UBodySetup* GetOrCreateBodySetup();
    void SetBodySetup(UBodySetup* NewBodySetup) { BodySetup = NewBodySetup; }

    // Appends a LOD from flat arrays: one normal per position (or none, then normals are taken from
    // the faces), three indices per triangle. Indices past the positions are dropped with their
    // triangle. TriangleMaterials gives each triangle's material slot (empty: all slot 0); each run
    // of triangles with the same slot becomes a section. Creates the render data on first use.
    void AddLOD(std::vector<FVector3f> Positions, std::vector<FVector3f> Normals, std::vector<uint32> Indices,
                bool bUseHighPrecisionTangents = false, const std::vector<int32>& TriangleMaterials = {});

    // Material slots; empty for a mesh whose file names no materials (its sections use slot 0).
    std::vector<FStaticMaterial>& GetStaticMaterials() { return StaticMaterials; }
    const std::vector<FStaticMaterial>& GetStaticMaterials() const { return StaticMaterials; }
    void ClearRenderData() { RenderData.reset(); }

private:
    std::unique_ptr<FStaticMeshRenderData> RenderData;
    UBodySetup* BodySetup = nullptr;
    std::vector<FStaticMaterial> StaticMaterials;
};
