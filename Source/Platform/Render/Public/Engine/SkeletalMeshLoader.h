#pragma once

// Skinned meshes from glTF 2.0 files (.gltf with its buffers, or .glb), with the same conventions as
// the static mesh loader: the file is in metres with +Y up and +Z toward the viewer; the mesh comes
// out in centimetres with Z up, X forward and Y right.
//
// - The first skin of the file is the skeleton. Its joints become the bones, ordered so that every
//   parent comes before its children; bone 0 is the root (the joint without a parent joint, which
//   must be unique). Bone names are the joint nodes' names. The reference pose is the joints' node
//   transforms.
// - Every mesh node that uses that skin is render geometry: nodes named "<anything>_LOD<n>" form
//   LOD n, all others LOD 0. Vertices are brought into the reference pose with the skin's inverse
//   bind matrices. JOINTS_0 and WEIGHTS_0 bind each vertex to up to four bones.
// - Each primitive is a section. Its glTF material is its slot (slot name = material name, slots in
//   the order of the file's materials); a primitive without material uses a slot named "Default".
//   A material's extras may name the asset to draw the slot with:
//   {"Material": "/Game/Materials/M_CarPaint"}.

#include "CoreMinimal.h"

class USkeletalMesh;

struct FSkeletalMeshLoader
{
    // Null with OutError set when the file is missing or malformed or has no skin.
    static USkeletalMesh* LoadFromFile(FStringView FilePath, FName MeshName, FString& OutError);
};
