#pragma once

// What the glTF mesh loaders share: node matrices and bounds-checked access to accessor bytes.

#include "CoreMinimal.h"

#include <array>

namespace tinygltf
{
struct Accessor;
class Model;
class Node;
} // namespace tinygltf

// Column-major 4x4, as glTF stores it.
using FGltfMatrix = std::array<double, 16>;

struct FGltfHelpers
{
    static constexpr FGltfMatrix Identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    // Reads a .gltf (or, by its extension, .glb) file without decoding its images; false with OutError
    // set when the file is missing or is not readable glTF.
    static bool LoadModel(const FString& Path, tinygltf::Model& OutModel, FString& OutError);

    // The LOD a node's name places it in: "Body_LOD2" -> 2; 0 without the suffix.
    static int32 LodOf(const FString& NodeName);

    static FGltfMatrix Multiply(const FGltfMatrix& A, const FGltfMatrix& B);
    // The node's matrix, or its translation * rotation * scale.
    static FGltfMatrix NodeLocalMatrix(const tinygltf::Node& Node);

    // Finds the bytes of accessor AccessorIndex, of glTF type Type with elements of ElementSize bytes;
    // false with OutError set when the index, type, view or buffer is wrong or any element lies
    // outside its buffer view.
    static bool LocateAccessor(const tinygltf::Model& Model, int32 AccessorIndex, int Type,
                               size_t ElementSize, const tinygltf::Accessor*& OutAccessor,
                               const uint8*& OutData, size_t& OutStride, FString& OutError);
    // An unsigned integer of Size bytes (1, 2 or 4), read unaligned.
    static uint32 ReadUInt(const uint8* P, size_t Size);
};
