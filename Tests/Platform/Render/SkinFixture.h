/*
 * Holds a skinned mesh as plain vectors and turns it into glTF text with its binary data embedded,
 * so that one file is enough for a loader. A test takes Bar(), edits fields and calls Write, which
 * builds the text with ToJson and stores it through WriteText. Vertex joints and triangle indices
 * are written without a check, so tests can produce broken files on purpose. Fields refer to
 * joints by index into Joints, and only ToJson translates them into the skin's order.
 */
#pragma once

// Small skinned glTF files written from code, so each test shows the one property it is about.
// Coordinates are glTF's (metres, +Y up, +Z forward).

#include "CoreMinimal.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

struct FSkinFixture
{
    // Parent links must be -1 or a valid index and must not form a loop, because ToJson indexes
    // Joints with them and walks upwards until it meets a negative one.
    struct FJoint
    {
        std::string Name;
        // Index into Joints of the parent, -1 for a root.
        int Parent = -1;
        // Relative to the parent: mid and tip both have 1 m along Z in Bar, so the tip stands 2 m
        // from the root.
        std::array<float, 3> Translation{};
    };
    struct FPrimitive
    {
        // Index into Materials, -1 for none.
        int Material = -1;
        // Indices into the vertex arrays that all primitives of the fixture share.
        std::vector<uint16_t> Indices;
    };
    // Becomes one glTF mesh and one node that uses it. A name ending such as "_LOD1" is how the
    // tests mark a further LOD.
    struct FMeshNode
    {
        std::string Name = "Body";
        std::vector<FPrimitive> Primitives;
    };

    std::vector<FJoint> Joints;
    // The order of the skin's joint list (indices into Joints); empty keeps Joints' order.
    std::vector<int> SkinOrder;
    std::vector<std::string> Materials;
    // Per material, the asset its extras name ("" for none).
    std::vector<std::string> MaterialAssets;
    // The four vertex arrays run in parallel, one entry per vertex. Each accessor takes its count
    // from its own array, so a test that adds a vertex has to extend all four.
    std::vector<std::array<float, 3>> Positions;
    std::vector<std::array<float, 3>> Normals;
    // Per vertex: four joints (indices into Joints) and four weights.
    std::vector<std::array<uint8_t, 4>> VertexJoints;
    std::vector<std::array<float, 4>> VertexWeights;
    std::vector<FMeshNode> MeshNodes;
    // Inverse bind matrices that undo each joint's rest translation (else none: identity binds).
    bool bInverseBind = true;

    // Three joints in a row along +Z (1 m apart), a vertex at each; a triangle per material.
    static FSkinFixture Bar()
    {
        FSkinFixture F;
        F.Joints = {{"root", -1, {0, 0, 0}}, {"mid", 0, {0, 0, 1}}, {"tip", 1, {0, 0, 1}}};
        F.Materials = {"Body_Paint", "Body_Glass"};
        F.Positions = {{0, 0, 0}, {0, 1, 1}, {0, 0, 2}, {1, 0, 1}};
        F.Normals = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        F.VertexJoints = {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {1, 0, 0, 0}};
        F.VertexWeights = {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
        // Body has two triangles, one per material. Body_LOD1 has only the first, which gives the
        // fixture two LODs.
        F.MeshNodes = {{"Body", {{0, {0, 1, 2}}, {1, {1, 2, 3}}}}, {"Body_LOD1", {{0, {0, 1, 2}}}}};
        return F;
    }

    // Collects all binary data in one buffer while it builds the JSON. Accessors are numbered in
    // the order they are added: bind matrices first, then positions, normals, joints, weights and
    // the indices of each primitive. Without bind matrices every later number drops by one, which
    // matters to a test that patches an accessor by its number.
    std::string ToJson() const
    {
        using nlohmann::json;
        std::vector<uint8_t> Bytes;
        json Views = json::array();
        json Accessors = json::array();
        const auto AddView = [&](const void* Data, size_t Size)
        {
            // Each view starts at a multiple of 4. Three 16-bit indices take 6 bytes, so two zero
            // bytes go in before the next view; they come before Offset is read and belong to no
            // view.
            while (Bytes.size() % 4)
            {
                Bytes.push_back(0);
            }
            const size_t Offset = Bytes.size();
            Bytes.resize(Offset + Size);
            std::memcpy(Bytes.data() + Offset, Data, Size);
            Views.push_back({{"buffer", 0}, {"byteOffset", Offset}, {"byteLength", Size}});
            return int(Views.size() - 1);
        };
        const auto AddAccessor =
            [&](const void* Data, size_t Size, int ComponentType, size_t Count, const char* Type)
        {
            Accessors.push_back({{"bufferView", AddView(Data, Size)},
                                 {"componentType", ComponentType},
                                 {"count", Count},
                                 {"type", Type}});
            return int(Accessors.size() - 1);
        };
        // Maps a place in the skin's list to an index into Joints.
        const std::vector<int> Order = SkinOrder.empty() ? Identity(Joints.size()) : SkinOrder;
        json Nodes = json::array();
        for (const FJoint& Joint : Joints)
        {
            Nodes.push_back(
                {{"name", Joint.Name},
                 {"translation", {Joint.Translation[0], Joint.Translation[1], Joint.Translation[2]}}});
        }
        // glTF lists children on the parent, so the links are turned round once all joint nodes
        // exist. Joint J is also node J, because the mesh nodes are added only later.
        for (size_t J = 0; J < Joints.size(); ++J)
        {
            if (Joints[J].Parent >= 0)
            {
                Nodes[size_t(Joints[J].Parent)]["children"].push_back(J);
            }
        }
        json Skin = {{"joints", json::array()}};
        std::vector<float> Ibm;
        for (const int J : Order)
        {
            Skin["joints"].push_back(J);
            std::array<float, 3> World{};
            // Adding up translations gives the position in the model only because joints have
            // neither rotation nor scale. For the tip of Bar this is 1 + 1 + 0 = 2 along Z.
            for (int K = J; K >= 0; K = Joints[size_t(K)].Parent)
            {
                for (int C = 0; C < 3; ++C)
                {
                    World[size_t(C)] += Joints[size_t(K)].Translation[size_t(C)];
                }
            }
            // glTF matrices are stored column by column, so the translation comes last. Negating
            // it is the full inverse of a pure shift: the tip's ends in 0, 0, -2, 1.
            const float M[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -World[0], -World[1], -World[2], 1};
            Ibm.insert(Ibm.end(), M, M + 16);
        }
        if (bInverseBind)
        {
            // Ibm counts floats while the accessor counts matrices: three joints make 48 floats,
            // 192 bytes and a count of 3.
            Skin["inverseBindMatrices"] = AddAccessor(Ibm.data(), Ibm.size() * 4, 5126, Order.size(), "MAT4");
        }
        const int Position =
            AddAccessor(Positions.data(), Positions.size() * 12, 5126, Positions.size(), "VEC3");
        const int Normal = AddAccessor(Normals.data(), Normals.size() * 12, 5126, Normals.size(), "VEC3");
        // The file names joints by their place in the skin's list.
        std::vector<std::array<uint8_t, 4>> SkinJoints = VertexJoints;
        for (auto& Four : SkinJoints)
        {
            for (uint8_t& J : Four)
            {
                for (size_t K = 0; K < Order.size(); ++K)
                {
                    if (Order[K] == J)
                    {
                        J = uint8_t(K);
                        // J is overwritten in place, so the search has to stop here. With order
                        // {2, 0, 1}, joint 2 becomes 0; going on, that 0 would match at place 1
                        // and the resulting 1 at place 2. A joint missing from the list keeps its
                        // number.
                        break;
                    }
                }
            }
        }
        const int JointsAcc =
            AddAccessor(SkinJoints.data(), SkinJoints.size() * 4, 5121, SkinJoints.size(), "VEC4");
        const int Weights =
            AddAccessor(VertexWeights.data(), VertexWeights.size() * 16, 5126, VertexWeights.size(), "VEC4");
        json Meshes = json::array();
        json Scene = {{"nodes", json::array()}};
        for (size_t J = 0; J < Joints.size(); ++J)
        {
            if (Joints[J].Parent < 0)
            {
                Scene["nodes"].push_back(J);
            }
        }
        for (const FMeshNode& MeshNode : MeshNodes)
        {
            json Primitives = json::array();
            for (const FPrimitive& Primitive : MeshNode.Primitives)
            {
                // All primitives share the four vertex accessors, and only the indices get a new
                // one.
                json P = {{"attributes",
                           {{"POSITION", Position},
                            {"NORMAL", Normal},
                            {"JOINTS_0", JointsAcc},
                            {"WEIGHTS_0", Weights}}},
                          {"indices", AddAccessor(Primitive.Indices.data(), Primitive.Indices.size() * 2,
                                                  5123, Primitive.Indices.size(), "SCALAR")}};
                if (Primitive.Material >= 0)
                {
                    P["material"] = Primitive.Material;
                }
                Primitives.push_back(P);
            }
            Meshes.push_back({{"primitives", Primitives}});
            // Added behind the joints, so the joint node numbers used by the skin and the scene
            // stay valid.
            Nodes.push_back({{"name", MeshNode.Name}, {"mesh", Meshes.size() - 1}, {"skin", 0}});
            Scene["nodes"].push_back(Nodes.size() - 1);
        }
        json MaterialList = json::array();
        for (size_t I = 0; I < Materials.size(); ++I)
        {
            json Material = {{"name", Materials[I]}};
            // MaterialAssets may be shorter than Materials; a missing entry counts like an empty
            // one and writes no extras.
            if (I < MaterialAssets.size() && !MaterialAssets[I].empty())
            {
                Material["extras"] = {{"Material", MaterialAssets[I]}};
            }
            MaterialList.push_back(Material);
        }
        // Put together last because the primitives above still append index data, and the buffer's
        // length and text must cover all of it.
        json Root = {{"asset", {{"version", "2.0"}}},
                     {"scene", 0},
                     {"scenes", {Scene}},
                     {"nodes", Nodes},
                     {"meshes", Meshes},
                     {"skins", {Skin}},
                     {"accessors", Accessors},
                     {"bufferViews", Views},
                     {"buffers",
                      {{{"byteLength", Bytes.size()},
                        {"uri", "data:application/octet-stream;base64," + Base64(Bytes)}}}}};
        // glTF does not allow an empty materials array, so the key is left out.
        if (!MaterialList.empty())
        {
            Root["materials"] = MaterialList;
        }
        return Root.dump(1);
    }

    // Writes the file into the test's temporary folder and returns its path.
    std::string Write(const std::string& Name) const { return WriteText(Name, ToJson()); }

    // Also takes text that did not come straight from ToJson, such as patched or cut-off JSON. An
    // existing file of the same name is overwritten.
    static std::string WriteText(const std::string& Name, const std::string& Text)
    {
        const std::filesystem::path Dir = std::filesystem::temp_directory_path() / "VQRenderTests";
        std::filesystem::create_directories(Dir);
        const std::filesystem::path Path = Dir / (Name + ".gltf");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(Path) << Text;
        return Path.string();
    }

private:
    static std::vector<int> Identity(size_t N)
    {
        std::vector<int> R;
        for (size_t I = 0; I < N; ++I)
        {
            R.push_back(int(I));
        }
        return R;
    }

    // Packs three bytes into 24 bits and writes them as four characters of 6 bits. Bytes missing
    // at the end count as zero and their characters become '=': a single byte 255 gives 63 and 48,
    // written as "/w==".
    static std::string Base64(const std::vector<uint8_t>& Bytes)
    {
        static const char* Table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string Out;
        for (size_t I = 0; I < Bytes.size(); I += 3)
        {
            const uint32_t N = (uint32_t(Bytes[I]) << 16) |
                               (I + 1 < Bytes.size() ? uint32_t(Bytes[I + 1]) << 8 : 0) |
                               (I + 2 < Bytes.size() ? uint32_t(Bytes[I + 2]) : 0);
            Out += Table[(N >> 18) & 63];
            Out += Table[(N >> 12) & 63];
            Out += I + 1 < Bytes.size() ? Table[(N >> 6) & 63] : '=';
            Out += I + 2 < Bytes.size() ? Table[N & 63] : '=';
        }
        return Out;
    }
};
