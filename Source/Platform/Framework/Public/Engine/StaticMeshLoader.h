#pragma once

// Static meshes from glTF 2.0 files (.gltf with its buffers, or .glb) and the engine's basic shapes.
//
// glTF conventions (the file's units are taken as metres and converted to centimetres; its axes are
// glTF's: +Y up, +Z toward the viewer, mapped to the engine's Z up, X forward):
// - Every mesh node whose name does not start with a collision prefix is render geometry. Nodes
//   named "<anything>_LOD<n>" form LOD n; all others belong to LOD 0. Node transforms are applied.
// - Nodes named "UBX_*" become box elements (the box of their points), "USP_*" spheres (around the
//   box centre, radius half the largest box edge), "UCP_*" capsules along their Z (radius half the
//   larger of the X and Y edges), "UCX_*" convex elements (their points and triangles).
// - The scene's (or first node's) extras may hold {"CollisionTraceFlag": "CTF_UseComplexAsSimple"}.
//
// Basic shapes, 100 cm, centred on the origin: "/Engine/BasicShapes/Cube" (box element), "Sphere"
// (sphere element), "Cylinder" (a 16-sided convex element, axis Z), "Plane" (a 100 x 100 cm square
// facing +Z, collision from its triangles).

#include "CoreMinimal.h"

class UStaticMesh;

struct FStaticMeshLoader
{
    // Loads a glTF file from disk; null with OutError set when the file is missing or malformed.
    static UStaticMesh* LoadFromFile(FStringView FilePath, FName MeshName, FString& OutError);
    // "Cube", "Sphere", "Cylinder", "Plane" (case ignored); null for other names.
    static UStaticMesh* CreateBasicShape(FStringView ShapeName);
};
