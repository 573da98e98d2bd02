/*
 * Draws a world with OpenGL 3.3 as seen from one eye point: a shadow map for the sun, then opaque
 * surfaces, then blended ones from far to near. Each frame first finds the lights, then walks the
 * actors' mesh components, culls them and turns every visible section into a draw item; the passes
 * only walk those item lists. GPU copies of meshes, textures, instances and poses are made on
 * first use and refreshed when a serial number changes. They are cached by object address, with a
 * weak pointer beside each to notice that the object has gone. Init has to succeed before anything
 * is drawn, and the GL context must be current for every call that touches GL, destruction
 * included.
 */
#include "Rendering/SceneRenderer.h"

#include "Camera/CameraComponent.h"
#include "Components/InstancedStaticMeshComponent.h"
#include "Components/LightComponent.h"
#include "Components/SkinnedMeshComponent.h"
#include "Components/StaticMeshComponent.h"
#include "Engine/SkeletalMesh.h"
#include "Engine/StaticMesh.h"
#include "Engine/Texture2D.h"
#include "Engine/World.h"
#include "GLMath.h"
#include "GLProgram.h"
#include "Logging/LogMacros.h"
#include "GameFramework/Actor.h"
#include "Materials/Material.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Misc/StringUtil.h"
#include "UObject/WeakObjectPtr.h"

#include <epoxy/gl.h>

#include <chrono>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <memory>
#include <unordered_map>

DEFINE_LOG_CATEGORY_STATIC(LogSceneRenderer, Log);

namespace
{
// The values are array indices: VariantDefines and the program arrays are laid out in this order,
// so a new variant needs an entry in each and a higher NumVariants.
enum class EVariant : int32
{
    Static = 0,
    Instanced = 1,
    Skinned = 2,
};
constexpr int32 NumVariants = 3;
constexpr const char* VariantDefines[NumVariants] = {"#define VQ_INSTANCED 0\n#define VQ_SKINNED 0\n",
                                                     "#define VQ_INSTANCED 1\n#define VQ_SKINNED 0\n",
                                                     "#define VQ_INSTANCED 0\n#define VQ_SKINNED 1\n"};
// Floats per instance: three matrix rows and four custom values.
constexpr int32 InstanceFloats = 16;
// Programs a material can always fall back on.
constexpr const char* FallbackShader = "Lit";

// Holds bare GL names with no destructor, so it can be copied freely into vectors; DeleteLod has
// to be called once before the last copy is dropped.
struct FGpuLod
{
    GLuint Vao = 0;
    GLuint Vertices = 0;
    GLuint Indices = 0;
};

// GL ignores the name 0, and the names are zeroed afterwards, so an entry that was never filled or
// is already deleted can be passed again.
void DeleteLod(FGpuLod& Lod)
{
    glDeleteVertexArrays(1, &Lod.Vao);
    glDeleteBuffers(1, &Lod.Vertices);
    glDeleteBuffers(1, &Lod.Indices);
    Lod = FGpuLod();
}

// True when Gpu holds the current upload of Mesh; otherwise its old buffers are freed and it is
// readied for a fresh upload of Mesh.
template <typename TGpuMesh, typename TMesh> bool IsCurrentOrReset(TGpuMesh& Gpu, TMesh* Mesh)
{
    // The cache key is only an address, which a new mesh may reuse after the old one is destroyed.
    // The weak pointer no longer resolves to the old mesh then, so the entry counts as stale. An
    // entry without LODs also counts as stale, so a mesh that had no render data earlier is tried
    // again on its next use.
    if (Gpu.Mesh.Get() == Mesh && !Gpu.Lods.empty())
    {
        return true;
    }
    for (FGpuLod& Lod : Gpu.Lods)
    {
        DeleteLod(Lod);
    }
    Gpu.Lods.clear();
    Gpu.Mesh = Mesh;
    return false;
}

// Lods runs parallel to the mesh's LODResources: the index chosen by PickLod is used for both.
struct FGpuStaticMesh
{
    TWeakObjectPtr<UStaticMesh> Mesh;
    std::vector<FGpuLod> Lods;
};

struct FGpuSkeletalMesh
{
    TWeakObjectPtr<USkeletalMesh> Mesh;
    std::vector<FGpuLod> Lods;
    // Component-space reference pose, inverted: takes a vertex out of the reference pose.
    std::vector<FGLMatrix> InverseReference;
};

// Instances of one component that lie close together, with the sphere round all of them (in the
// component's own space).
struct FInstanceCluster
{
    FVector Centre = FVector::ZeroVector;
    double Radius = 0.0;
    // First and Count are in instances, not floats; CullClusters multiplies them by
    // InstanceFloats. First = 3 therefore starts at float 48 of InstanceData.
    int32 First = 0;
    int32 Count = 0;
    bool bMirrored = false;
};

// What a component needs beyond its mesh: instances or a pose.
struct FGpuComponent
{
    TWeakObjectPtr<UMeshComponent> Component;
    // The component's render state serial at the last upload. It means something only while
    // bUploaded is set, which is why a new VAO clears that flag to force a rebuild.
    uint32 Serial = 0;
    bool bUploaded = false;
    // Instanced: a VAO over the mesh's LOD 0 and the instance buffer, which holds the instances of
    // the clusters in view: those whose own matrix does not mirror first, then the mirroring ones.
    GLuint Vao = 0;
    // Created once and kept when the VAO is replaced, since its contents do not depend on which
    // VAO reads it.
    GLuint InstanceBuffer = 0;
    // The mesh the VAO reads; a mesh gone (even if another now has its address) means a new VAO.
    TWeakObjectPtr<UStaticMesh> VaoMesh;
    int32 Upright = 0;
    int32 Mirrored = 0;
    // Every instance's floats, cluster after cluster, and the clusters: instances near each other in
    // the component's own space, culled together by view and cull distance. Upright clusters come
    // before mirrored ones.
    std::vector<float> InstanceData;
    std::vector<FInstanceCluster> Clusters;
    // Which clusters the buffer holds now; it is sent again only when that changes.
    std::vector<uint8> InView;
    // Skinned: one 3 x 4 matrix per bone in a buffer texture.
    GLuint BoneBuffer = 0;
    GLuint BoneTexture = 0;
};

// Serial is the texture's resource serial at the last upload; GetTexture sends the pixels again
// when the two differ.
struct FGpuTexture
{
    TWeakObjectPtr<UTexture2D> Texture;
    GLuint Id = 0;
    uint32 Serial = 0;
};

struct FDrawItem
{
    FGLProgram* Program = nullptr;
    // Differs from Program only in its fragment side: both are built from the same vertex text and
    // the same variant defines, so a caster lands where the visible mesh does.
    FGLProgram* ShadowProgram = nullptr;
    UMaterialInterface* Material = nullptr;
    GLuint Vao = 0;
    uint32 FirstIndex = 0;
    uint32 NumIndices = 0;
    // Instanced: the component's instances and the group drawn (see FGpuComponent). Otherwise 0 for
    // a mesh in view, -1 for one that only casts its shadow into the view.
    const FGpuComponent* Instances = nullptr;
    int32 FirstInstance = 0;
    int32 NumInstances = 0;
    // Its translation is relative to the eye, not to the world origin; the view matrix in
    // ViewProjection is made from the rotation alone to match.
    FGLMatrix LocalToWorld;
    GLuint BoneTexture = 0;
    bool bMirrored = false;
    bool bTwoSided = false;
    bool bCastShadow = false;
    EBlendMode Blend = BLEND_Opaque;
    // From the eye to the centre of the component's bounds. All sections and instances of a
    // component share it, so the sort of blended items orders whole components, not triangles.
    float Distance = 0.f;
};

// Describes the four sides and the near plane. There is no test against the far plane, so a mesh
// beyond it is still gathered and is clipped by GL.
struct FFrustum
{
    float TanHalfX = 1.f;
    float TanHalfY = 1.f;
    float Near = 10.f;
    FGLMatrix View;

    // Sphere centre relative to the eye.
    bool IsVisible(const FVector& Center, double Radius) const
    {
        const float X = View.At(0, 0) * float(Center.X) + View.At(0, 1) * float(Center.Y) +
                        View.At(0, 2) * float(Center.Z);
        const float Y = View.At(1, 0) * float(Center.X) + View.At(1, 1) * float(Center.Y) +
                        View.At(1, 2) * float(Center.Z);
        // The camera looks down its negative Z axis, so the sign is turned to make Depth grow away
        // from the eye.
        const float Depth = -(View.At(2, 0) * float(Center.X) + View.At(2, 1) * float(Center.Y) +
                              View.At(2, 2) * float(Center.Z));
        const float R = float(Radius);
        if (Depth + R < Near)
        {
            return false;
        }
        // Distance of the centre outside each side plane, against the radius.
        const float SideX = (std::abs(X) - Depth * TanHalfX) / std::sqrt(1.f + TanHalfX * TanHalfX);
        // Dividing by the root turns the overshoot at this depth into the distance at right angles
        // to the plane. With TanHalfY = 1, Depth = 100 and Y = 150 the overshoot is 50 and the
        // distance 50 / 1.414 = 35.4, so a sphere of radius 36 is kept and one of radius 35 is
        // culled. A sphere just outside a corner may pass both tests, which costs a draw but loses
        // nothing.
        const float SideY = (std::abs(Y) - Depth * TanHalfY) / std::sqrt(1.f + TanHalfY * TanHalfY);
        return SideX <= R && SideY <= R;
    }
};

FString ShaderDirectory(const FString& Configured)
{
    return Configured.empty() ? FPaths::Combine({FPaths::ProjectContentDir(), "Shaders"}) : Configured;
}

// OutError is written only on failure, so the calls can be chained and the message of the first
// failing file survives.
bool ReadShaderFile(const FString& Dir, const FString& Name, FString& OutText, FString& OutError)
{
    const FString Path = FPaths::Combine({Dir, Name});
    if (!FFileHelper::LoadFileToString(OutText, Path))
    {
        OutError = Path + ": cannot read the shader file";
        return false;
    }
    return true;
}

bool IsParked(const FTransform& T)
{
    // Tests the largest axis, so all three have to be close to zero. An instance flattened along
    // one axis only is still drawn.
    return T.GetScale3D().GetAbsMax() < 1.e-6;
}
} // namespace

// Owns all GL objects and per-frame state behind FSceneRenderer. Draw items hold raw pointers into
// the program and component maps, so entries must not be erased between gathering and the end of
// drawing.
class FSceneRendererImpl
{
public:
    FSceneRenderer::FSettings Settings;
    FRenderStats Stats;
    // Raised at the start of every Render. SetFrameUniforms uses it to tell whether a program has
    // already had this frame's values, and it also paces the clean-up.
    uint64 Frame = 0;

    // Programs by lower-case shader name and variant, and the shadow programs by variant.
    std::map<FString, std::array<std::unique_ptr<FGLProgram>, NumVariants>> Programs;
    std::array<std::unique_ptr<FGLProgram>, NumVariants> ShadowPrograms;

    // The raw pointers are keys only and may dangle once the object is destroyed; whether it still
    // exists is asked of the weak pointer in the value.
    std::unordered_map<const UStaticMesh*, FGpuStaticMesh> StaticMeshes;
    std::unordered_map<const USkeletalMesh*, FGpuSkeletalMesh> SkeletalMeshes;
    std::unordered_map<const UMeshComponent*, FGpuComponent> Components;
    std::unordered_map<const UTexture2D*, FGpuTexture> Textures;

    GLuint BlackTexture = 0;
    GLuint ShadowTexture = 0;
    GLuint ShadowFramebuffer = 0;

    // Reused every frame so that a steady scene allocates nothing.
    std::vector<FDrawItem> Opaque;
    std::vector<FDrawItem> Translucent;
    std::vector<float> Scratch;
    // Per cluster of the component being culled: 1 when in view.
    std::vector<uint8> VisibleScratch;
    // Shader names already reported missing.
    std::set<FString> MissingShaders;

    // Also runs after a failed Init, when some names are still 0; GL ignores those. The context
    // that created the objects must be current.
    ~FSceneRendererImpl()
    {
        for (auto& [Mesh, Gpu] : StaticMeshes)
        {
            for (FGpuLod& Lod : Gpu.Lods)
            {
                DeleteLod(Lod);
            }
        }
        for (auto& [Mesh, Gpu] : SkeletalMeshes)
        {
            for (FGpuLod& Lod : Gpu.Lods)
            {
                DeleteLod(Lod);
            }
        }
        for (auto& [Component, Gpu] : Components)
        {
            DeleteComponent(Gpu);
        }
        for (auto& [Texture, Gpu] : Textures)
        {
            glDeleteTextures(1, &Gpu.Id);
        }
        glDeleteTextures(1, &BlackTexture);
        glDeleteTextures(1, &ShadowTexture);
        glDeleteFramebuffers(1, &ShadowFramebuffer);
    }

    static void DeleteComponent(FGpuComponent& Gpu)
    {
        glDeleteVertexArrays(1, &Gpu.Vao);
        glDeleteBuffers(1, &Gpu.InstanceBuffer);
        glDeleteBuffers(1, &Gpu.BoneBuffer);
        glDeleteTextures(1, &Gpu.BoneTexture);
        // Clears the serial, upload flag and clusters along with the names, so the next use starts
        // from nothing.
        Gpu = FGpuComponent();
    }

    // Compiles every program up front, so a broken shader stops creation instead of showing up at
    // the first draw that needs it. It returns false at the first failure with the reason in
    // OutError and leaves what was already made to the destructor.
    bool Init(FString& OutError)
    {
        const FString Dir = ShaderDirectory(Settings.ShaderDir);
        FString VertexText, CommonText, ShadowText, SkinnedGeometryText;
        if (!ReadShaderFile(Dir, "Mesh.vert", VertexText, OutError) ||
            !ReadShaderFile(Dir, "Common.glsl", CommonText, OutError) ||
            !ReadShaderFile(Dir, "Shadow.frag", ShadowText, OutError) ||
            !ReadShaderFile(Dir, "Skinned.geom", SkinnedGeometryText, OutError))
        {
            return false;
        }
        const FString VertexPath = FPaths::Combine({Dir, "Mesh.vert"});
        const FString CommonPath = FPaths::Combine({Dir, "Common.glsl"});
        const FString Version = "#version 330 core\n";
        // Only the skinned variant has a geometry stage: it drops triangles torn across a break.
        const auto GeometryOf = [&](int32 V)
        {
            return V == int32(EVariant::Skinned) ? std::vector<FString>{Version, SkinnedGeometryText}
                                                 : std::vector<FString>{};
        };
        const std::vector<FString> GeometryNames = {"version", FPaths::Combine({Dir, "Skinned.geom"})};
        for (int32 V = 0; V < NumVariants; ++V)
        {
            // One shadow program per variant is enough for all materials, since only depth is
            // written. The defines come after the version line because GLSL allows nothing but
            // comments and white space before it.
            auto Program = std::make_unique<FGLProgram>();
            if (!Program->Build({Version + VariantDefines[V], VertexText}, {"defines", VertexPath},
                                {Version, ShadowText}, {"version", FPaths::Combine({Dir, "Shadow.frag"})},
                                OutError, GeometryOf(V), GeometryNames))
            {
                return false;
            }
            ShadowPrograms[size_t(V)] = std::move(Program);
        }
        std::error_code Code;
        std::vector<std::filesystem::path> Fragments;
        // With an error code the iterator comes up empty instead of throwing when the directory
        // cannot be opened; the check for the fallback shader below then fails.
        for (const auto& Entry : std::filesystem::directory_iterator(Dir, Code))
        {
            // Shadow.frag is left out because it was built above, without the common text, and is
            // not a material shader.
            if (Entry.path().extension() == ".frag" && Entry.path().stem() != "Shadow")
            {
                Fragments.push_back(Entry.path());
            }
        }
        // A directory is listed in no particular order; sorting makes the build order, and so the
        // first error reported, the same on each run.
        std::sort(Fragments.begin(), Fragments.end());
        for (const std::filesystem::path& Path : Fragments)
        {
            FString Text;
            if (!FFileHelper::LoadFileToString(Text, Path.string()))
            {
                OutError = Path.string() + ": cannot read the shader file";
                return false;
            }
            // Material lookups lower-case the name as well, so Lit.frag is stored as "lit" and
            // found as "Lit" or "LIT". Two files whose names differ only in case share one entry,
            // and the one sorted later replaces the other.
            auto& Variants = Programs[FStringUtil::ToLower(Path.stem().string())];
            for (int32 V = 0; V < NumVariants; ++V)
            {
                auto Program = std::make_unique<FGLProgram>();
                if (!Program->Build({Version + VariantDefines[V], VertexText}, {"defines", VertexPath},
                                    {Version, CommonText, Text}, {"version", CommonPath, Path.string()},
                                    OutError, GeometryOf(V), GeometryNames))
                {
                    return false;
                }
                Variants[size_t(V)] = std::move(Program);
            }
        }
        // ProgramFor relies on this check: it uses the fallback entry without testing whether it
        // was found.
        if (!Programs.contains(FStringUtil::ToLower(FallbackShader)))
        {
            OutError = FPaths::Combine({Dir, FString(FallbackShader) + ".frag"}) +
                       ": missing (every material falls back on it)";
            return false;
        }

        glGenTextures(1, &BlackTexture);
        glBindTexture(GL_TEXTURE_2D, BlackTexture);
        const uint8 Black[4] = {0, 0, 0, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, Black);
        // The default minifying filter expects mipmaps. This texture has only level 0, so without
        // a plain filter it would be incomplete and could not be sampled properly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

        // A request of 100 becomes 256 and one of 20000 becomes 8192. The clamped size is written
        // back to Settings at the end, because the shadow viewport and the texel snapping read it
        // from there and have to match the texture.
        const int32 Size = FMath::Clamp(Settings.ShadowMapSize, 256, 8192);
        glGenTextures(1, &ShadowTexture);
        glBindTexture(GL_TEXTURE_2D, ShadowTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, Size, Size, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // With comparison on, a shadow sampler returns whether the reference depth is at most the
        // stored one, not the depth itself. The linear filter then blends such results between
        // neighbouring texels and softens the edge.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glGenFramebuffers(1, &ShadowFramebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, ShadowFramebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, ShadowTexture, 0);
        // The framebuffer has no colour attachment. Without turning off its draw and read buffers,
        // OpenGL 3.3 would report it as incomplete.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
        const bool bComplete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!bComplete)
        {
            OutError = "the shadow map framebuffer is incomplete";
            return false;
        }
        Settings.ShadowMapSize = Size;
        return true;
    }

    // Finds a material's program by lower-case shader name. A null material or an unknown name
    // gets the fallback; only an unknown name is reported, and once per name, because insert
    // succeeds only the first time.
    FGLProgram* ProgramFor(const UMaterial* Material, EVariant Variant)
    {
        auto It = Material ? Programs.find(FStringUtil::ToLower(Material->ShaderName)) : Programs.end();
        if (It == Programs.end())
        {
            if (Material && MissingShaders.insert(FStringUtil::ToLower(Material->ShaderName)).second)
            {
                UE_LOG(LogSceneRenderer, Warning,
                       "Material {} names the shader \"{}\", which is not in {}; drawn with {}",
                       Material->GetName(), Material->ShaderName, ShaderDirectory(Settings.ShaderDir),
                       FallbackShader);
            }
            It = Programs.find(FStringUtil::ToLower(FallbackShader));
        }
        return It->second[size_t(Variant)].get();
    }

    // ---- GPU copies of assets ----

    static GLuint UploadIndices(const std::vector<uint32>& Indices)
    {
        GLuint Buffer = 0;
        glGenBuffers(1, &Buffer);
        // The element buffer binding is stored in the vertex array that is bound, so callers bind
        // the LOD's VAO first; the draw calls later find the indices through it.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Buffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(Indices.size() * sizeof(uint32)), Indices.data(),
                     GL_STATIC_DRAW);
        return Buffer;
    }

    // Position and normal, interleaved, at attributes 0 and 1.
    static void BindMeshAttributes(GLuint Vertices, GLsizei Stride)
    {
        // Each attribute pointer remembers the buffer bound at this moment, so the vertex buffer
        // has to be bound before the pointers are set.
        glBindBuffer(GL_ARRAY_BUFFER, Vertices);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, Stride, reinterpret_cast<const void*>(0));
        glEnableVertexAttribArray(1);
        // The normal follows three position floats, hence byte 12. Static and skinned vertices
        // both start with these 24 bytes and differ only in stride.
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, Stride, reinterpret_cast<const void*>(12));
    }

    // Returns the GPU copy, uploading all LODs on first use, or null while the mesh has no render
    // data. Mesh must be valid. The pointer survives later insertions, since an unordered_map does
    // not move its elements when it grows.
    FGpuStaticMesh* GetStaticMesh(UStaticMesh* Mesh)
    {
        FGpuStaticMesh& Gpu = StaticMeshes[Mesh];
        if (IsCurrentOrReset(Gpu, Mesh))
        {
            return &Gpu;
        }
        const FStaticMeshRenderData* Data = Mesh->GetRenderData();
        if (!Data)
        {
            return nullptr;
        }
        for (const FStaticMeshLODResources& Source : Data->LODResources)
        {
            const FPositionVertexBuffer& Positions = Source.VertexBuffers.PositionVertexBuffer;
            const FStaticMeshVertexBuffer& Tangents = Source.VertexBuffers.StaticMeshVertexBuffer;
            std::vector<float> Vertices;
            Vertices.reserve(size_t(Positions.GetNumVertices()) * 6);
            for (uint32 I = 0; I < Positions.GetNumVertices(); ++I)
            {
                const FVector3f& P = Positions.VertexPosition(I);
                // Vertices beyond the end of the tangent buffer get a normal pointing up, so a
                // mesh without normals still uploads.
                const FVector4f N =
                    I < Tangents.GetNumVertices() ? Tangents.VertexTangentZ(I) : FVector4f(0, 0, 1, 1);
                Vertices.insert(Vertices.end(), {P.X, P.Y, P.Z, N.X, N.Y, N.Z});
            }
            FGpuLod Lod;
            glGenVertexArrays(1, &Lod.Vao);
            glBindVertexArray(Lod.Vao);
            glGenBuffers(1, &Lod.Vertices);
            glBindBuffer(GL_ARRAY_BUFFER, Lod.Vertices);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(Vertices.size() * sizeof(float)), Vertices.data(),
                         GL_STATIC_DRAW);
            BindMeshAttributes(Lod.Vertices, 24);
            Lod.Indices = UploadIndices(Source.IndexBuffer.GetIndices());
            // Unbound before the next buffers are touched; an element buffer bound while this VAO
            // is still active would replace its indices.
            glBindVertexArray(0);
            Gpu.Lods.push_back(Lod);
        }
        return &Gpu;
    }

    // Works as GetStaticMesh does, with skin weights in the vertices and the inverted reference
    // pose kept on the CPU side for UpdatePose.
    FGpuSkeletalMesh* GetSkeletalMesh(USkeletalMesh* Mesh)
    {
        FGpuSkeletalMesh& Gpu = SkeletalMeshes[Mesh];
        if (IsCurrentOrReset(Gpu, Mesh))
        {
            return &Gpu;
        }
        const FSkeletalMeshRenderData* Data = Mesh->GetResourceForRendering();
        if (!Data)
        {
            return nullptr;
        }
        for (const FSkeletalMeshLODRenderData& Source : Data->LODRenderData)
        {
            // Position, normal (floats), four bone indices (16 bit) and four weights: 48 bytes.
            constexpr GLsizei Stride = 48;
            std::vector<uint8> Vertices(size_t(Source.GetNumVertices()) * Stride);
            // Normals and SkinWeights are read at the same index as Positions and have to be at
            // least as long; Positions in turn must not exceed GetNumVertices, which sized the
            // buffer.
            for (size_t I = 0; I < Source.Positions.size(); ++I)
            {
                uint8* V = Vertices.data() + I * Stride;
                std::memcpy(V, &Source.Positions[I], 12);
                std::memcpy(V + 12, &Source.Normals[I], 12);
                std::memcpy(V + 24, Source.SkinWeights[I].InfluenceBones.data(), 8);
                std::memcpy(V + 32, Source.SkinWeights[I].InfluenceWeights.data(), 16);
            }
            FGpuLod Lod;
            glGenVertexArrays(1, &Lod.Vao);
            glBindVertexArray(Lod.Vao);
            glGenBuffers(1, &Lod.Vertices);
            glBindBuffer(GL_ARRAY_BUFFER, Lod.Vertices);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(Vertices.size()), Vertices.data(), GL_STATIC_DRAW);
            BindMeshAttributes(Lod.Vertices, Stride);
            glEnableVertexAttribArray(2);
            glVertexAttribIPointer(2, 4, GL_UNSIGNED_SHORT, Stride, reinterpret_cast<const void*>(24));
            glEnableVertexAttribArray(3);
            glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, Stride, reinterpret_cast<const void*>(32));
            Lod.Indices = UploadIndices(Source.Indices);
            glBindVertexArray(0);
            Gpu.Lods.push_back(Lod);
        }
        Gpu.InverseReference.clear();
        for (const FTransform& Bone : Mesh->GetComponentSpaceRefPose())
        {
            // Inverted once per upload, because the reference pose belongs to the mesh and is
            // shared by all components that show it.
            Gpu.InverseReference.push_back(FGLMatrix::FromTransform(Bone).InverseAffine());
        }
        return &Gpu;
    }

    // Returns the GL name for a texture, uploading it if needed. Anything other than a valid 2D
    // texture gets the black one. It may bind to the active texture unit on the way, so callers
    // choose the unit before calling.
    GLuint GetTexture(UTexture* Texture)
    {
        if (!IsValid(Texture) || !Texture->IsA<UTexture2D>())
        {
            return BlackTexture;
        }
        UTexture2D* Texture2D = static_cast<UTexture2D*>(Texture);
        FGpuTexture& Gpu = Textures[Texture2D];
        // Either a new entry or an address reused by another texture; in the second case the old
        // GL texture is freed first.
        if (Gpu.Texture.Get() != Texture2D)
        {
            glDeleteTextures(1, &Gpu.Id);
            Gpu = FGpuTexture();
            Gpu.Texture = Texture2D;
        }
        if (!Gpu.Id)
        {
            glGenTextures(1, &Gpu.Id);
        }
        glBindTexture(GL_TEXTURE_2D, Gpu.Id);
        // While there are no pixels the stored serial is left alone, so the upload is tried again
        // at the next use.
        if (Gpu.Serial != Texture2D->GetResourceSerial() && !Texture2D->GetMipData().empty())
        {
            Gpu.Serial = Texture2D->GetResourceSerial();
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            // With the sRGB format the sampler hands linear colour to the shader, while plain data
            // passes through unchanged. Only level 0 is sent, so the filters below must not ask
            // for mipmaps.
            glTexImage2D(GL_TEXTURE_2D, 0, Texture2D->SRGB ? GL_SRGB8_ALPHA8 : GL_RGBA8,
                         Texture2D->GetSizeX(), Texture2D->GetSizeY(), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         Texture2D->GetMipData().data());
            const bool bNearest = Texture2D->Filter == TF_Nearest;
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, bNearest ? GL_NEAREST : GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, bNearest ? GL_NEAREST : GL_LINEAR);
            const auto Wrap = [](TextureAddress Address) {
                return Address == TA_Clamp    ? GL_CLAMP_TO_EDGE
                       : Address == TA_Mirror ? GL_MIRRORED_REPEAT
                                              : GL_REPEAT;
            };
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, Wrap(Texture2D->AddressX));
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, Wrap(Texture2D->AddressY));
        }
        return Gpu.Id;
    }

    // ---- per-component data ----

    FGpuComponent& ComponentData(UMeshComponent* Component)
    {
        // Creates the entry if there is none. When the address now belongs to another component,
        // the previous owner's buffers and upload state are dropped before the entry is reused.
        FGpuComponent& Gpu = Components[Component];
        if (Gpu.Component.Get() != Component)
        {
            DeleteComponent(Gpu);
            Gpu.Component = Component;
        }
        return Gpu;
    }

    // Sends the instances (relative to the component) when they changed; parked instances (scaled
    // to zero) are left out.
    FGpuComponent* UpdateInstances(UInstancedStaticMeshComponent* Component, UStaticMesh* Mesh,
                                   const FGpuLod& Lod)
    {
        FGpuComponent& Gpu = ComponentData(Component);
        // The component needs a VAO of its own because the instance attributes point into its own
        // buffer, while the mesh's VAO is shared by everything that shows the mesh.
        if (!Gpu.Vao || Gpu.VaoMesh.Get() != Mesh)
        {
            glDeleteVertexArrays(1, &Gpu.Vao);
            if (!Gpu.InstanceBuffer)
            {
                glGenBuffers(1, &Gpu.InstanceBuffer);
            }
            glGenVertexArrays(1, &Gpu.Vao);
            glBindVertexArray(Gpu.Vao);
            // Only the mesh attributes are set here; BindInstances adds those of the instances at
            // each draw, since their offset depends on the group.
            BindMeshAttributes(Lod.Vertices, 24);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Lod.Indices);
            glBindVertexArray(0);
            Gpu.VaoMesh = Mesh;
            // Cluster spheres are computed from the mesh's bounds, so another mesh means building
            // them again even if the component's serial has not moved.
            Gpu.bUploaded = false;
        }
        if (Gpu.bUploaded && Gpu.Serial == Component->GetRenderStateSerial())
        {
            return &Gpu;
        }
        Gpu.Serial = Component->GetRenderStateSerial();
        Gpu.bUploaded = true;
        BuildClusters(Component, Mesh, Gpu);
        // Forces the next CullClusters to send the buffer: its list has one entry per cluster and
        // cannot equal an empty one. With no clusters at all both are empty, nothing is sent and
        // both counts are 0.
        Gpu.InView.clear();
        return &Gpu;
    }

    // Side of the cells instances are clustered by, cm of the component's own space.
    static constexpr double ClusterCellSize = 10000.0;

    // Sorts the instances (parked ones left out) into clusters by mirroring and cell, and keeps
    // their floats in that order.
    static void BuildClusters(const UInstancedStaticMeshComponent* Component, const UStaticMesh* Mesh,
                              FGpuComponent& Gpu)
    {
        const int32 NumCustom = Component->NumCustomDataFloats;
        const std::vector<float>& Custom = Component->PerInstanceSMCustomData;
        const FBoxSphereBounds MeshBounds = Mesh->GetBounds();
        struct FEntry
        {
            bool bMirrored;
            int64 CellX;
            int64 CellY;
            int32 Index;
        };
        std::vector<FEntry> Entries;
        Entries.reserve(Component->PerInstanceSMData.size());
        for (size_t I = 0; I < Component->PerInstanceSMData.size(); ++I)
        {
            const FTransform& T = Component->PerInstanceSMData[I].Transform;
            if (!IsParked(T))
            {
                const FVector At = T.GetLocation();
                // Rounding down keeps cells equally wide on both sides of zero: X = 12345 falls in
                // cell 1 and X = -1 in cell -1, where a plain cast would put -1 into cell 0.
                // Height is not split, so a cell is a column.
                Entries.push_back({IsMirrored(T), int64(std::floor(At.X / ClusterCellSize)),
                                   int64(std::floor(At.Y / ClusterCellSize)), int32(I)});
            }
        }
        // Not mirrored sorts before mirrored, which puts all upright instances in front;
        // GatherInstanced counts on that for the start of the mirrored group. Being stable, the
        // sort keeps instances of one cell in the component's order.
        std::stable_sort(
            Entries.begin(), Entries.end(),
            [](const FEntry& A, const FEntry& B)
            { return std::tie(A.bMirrored, A.CellX, A.CellY) < std::tie(B.bMirrored, B.CellX, B.CellY); });
        Gpu.InstanceData.clear();
        Gpu.InstanceData.reserve(Entries.size() * InstanceFloats);
        Gpu.Clusters.clear();
        Gpu.Upright = 0;
        Gpu.Mirrored = 0;
        TBox<double> Box;
        for (size_t E = 0; E < Entries.size(); ++E)
        {
            const FEntry& Entry = Entries[E];
            // Entries are sorted by the same three values, so comparing with the previous one is
            // enough to find where a cluster starts.
            const bool bNewCluster = E == 0 || Entry.bMirrored != Entries[E - 1].bMirrored ||
                                     Entry.CellX != Entries[E - 1].CellX ||
                                     Entry.CellY != Entries[E - 1].CellY;
            if (bNewCluster)
            {
                Gpu.Clusters.push_back({FVector::ZeroVector, 0.0, int32(E), 0, Entry.bMirrored});
                Box = TBox<double>();
            }
            const FTransform& T = Component->PerInstanceSMData[size_t(Entry.Index)].Transform;
            const FBoxSphereBounds Bounds = MeshBounds.TransformBy(T);
            // The box grows by the cube round each instance's bounding sphere, and the cluster's
            // sphere is refreshed every time, so it is right after the last instance. Its radius
            // is the box's half diagonal: a single instance with sphere radius 10 gives half sides
            // of 10 and a cluster radius of 17.3.
            Box += Bounds.Origin - FVector(Bounds.SphereRadius);
            Box += Bounds.Origin + FVector(Bounds.SphereRadius);
            FInstanceCluster& Cluster = Gpu.Clusters.back();
            ++Cluster.Count;
            Cluster.Centre = Box.GetCenter();
            Cluster.Radius = Box.GetExtent().Size();
            (Entry.bMirrored ? Gpu.Mirrored : Gpu.Upright) += 1;
            // The bottom row of an affine matrix is always 0 0 0 1, so only three rows are stored.
            // With the four custom values that makes 12 + 4 = 16 floats, which has to stay equal
            // to InstanceFloats.
            const FGLMatrix M = FGLMatrix::FromTransform(T);
            for (int32 Row = 0; Row < 3; ++Row)
            {
                for (int32 Column = 0; Column < 4; ++Column)
                {
                    Gpu.InstanceData.push_back(M.At(Row, Column));
                }
            }
            for (int32 C = 0; C < 4; ++C)
            {
                // Custom values are looked up by the instance's original index, not its sorted
                // place. With two per instance, instance 5 starts at value 10 and its last two
                // slots are 0. Values past the fourth are not sent, and a short array also yields
                // 0.
                const size_t At = size_t(Entry.Index) * size_t(NumCustom) + size_t(C);
                Gpu.InstanceData.push_back(C < NumCustom && At < Custom.size() ? Custom[At] : 0.f);
            }
        }
    }

    // Keeps the clusters in view and within the cull distances in the instance buffer (sent again only
    // when that set changed); the counts of its upright and mirrored instances come back.
    void CullClusters(const UInstancedStaticMeshComponent* Component, FGpuComponent& Gpu,
                      const FSceneView& View, const FFrustum& Frustum, int32& OutUpright, int32& OutMirrored)
    {
        const FTransform& ToWorld = Component->GetComponentTransform();
        // The largest axis is used for the whole sphere, so under uneven scale the radius may be
        // too big but not too small.
        const double Scale = ToWorld.GetScale3D().GetAbsMax();
        const double StartCull = double(Component->InstanceStartCullDistance);
        const double EndCull = double(Component->InstanceEndCullDistance);
        VisibleScratch.assign(Gpu.Clusters.size(), 0);
        OutUpright = 0;
        OutMirrored = 0;
        for (size_t C = 0; C < Gpu.Clusters.size(); ++C)
        {
            const FInstanceCluster& Cluster = Gpu.Clusters[C];
            const FVector Centre = ToWorld.TransformPosition(Cluster.Centre) - View.ViewLocation;
            const double Radius = Cluster.Radius * Scale;
            const double Distance = Centre.Size();
            // A cluster is kept or dropped as a whole, and is kept if part of its sphere may lie
            // in range. At distance 1200 with radius 300 and an end distance of 1000, its near
            // side is at 900 and it stays. An end distance of 0 or less means no far limit.
            const bool bInRange =
                (EndCull <= 0.0 || Distance - Radius <= EndCull) && Distance + Radius >= StartCull;
            if (bInRange && Frustum.IsVisible(Centre, Radius))
            {
                VisibleScratch[C] = 1;
                (Cluster.bMirrored ? OutMirrored : OutUpright) += Cluster.Count;
            }
            else
            {
                Stats.ClustersCulled += 1;
            }
        }
        // The counts are already set by now, so they are right even when the buffer still holds
        // the same clusters and the upload is skipped.
        if (VisibleScratch == Gpu.InView)
        {
            return;
        }
        Gpu.InView = VisibleScratch;
        Scratch.clear();
        for (size_t C = 0; C < Gpu.Clusters.size(); ++C)
        {
            if (VisibleScratch[C])
            {
                // Copied in cluster order, so upright instances still come before mirrored ones
                // and the two counts describe the buffer's layout.
                const auto First =
                    Gpu.InstanceData.begin() + ptrdiff_t(Gpu.Clusters[C].First) * InstanceFloats;
                Scratch.insert(Scratch.end(), First,
                               First + ptrdiff_t(Gpu.Clusters[C].Count) * InstanceFloats);
            }
        }
        glBindBuffer(GL_ARRAY_BUFFER, Gpu.InstanceBuffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(Scratch.size() * sizeof(float)), Scratch.data(),
                     GL_DYNAMIC_DRAW);
    }

    // Points the instance attributes at the first instance of a group.
    static void BindInstances(const FGpuComponent& Gpu, int32 FirstInstance)
    {
        glBindBuffer(GL_ARRAY_BUFFER, Gpu.InstanceBuffer);
        // OpenGL 3.3 instanced draws cannot start at a later instance, so the attribute pointers
        // are moved instead. For FirstInstance = 3 the base is 3 * 16 * 4 = 192 bytes.
        const size_t Base = size_t(FirstInstance) * InstanceFloats * sizeof(float);
        for (GLuint A = 0; A < 4; ++A)
        {
            glEnableVertexAttribArray(4 + A);
            glVertexAttribPointer(4 + A, 4, GL_FLOAT, GL_FALSE, InstanceFloats * sizeof(float),
                                  reinterpret_cast<const void*>(Base + A * 4 * sizeof(float)));
            // A divisor of 1 advances the attribute once per instance; without it each vertex
            // would read the next instance's matrix.
            glVertexAttribDivisor(4 + A, 1);
        }
    }

    // Brings the component's bone matrices up to date and returns the buffer texture the vertex
    // shader reads them from. The texture is tied to the buffer object, so refilling the buffer
    // later needs no new texture.
    GLuint UpdatePose(USkinnedMeshComponent* Component, const FGpuSkeletalMesh& Mesh)
    {
        FGpuComponent& Gpu = ComponentData(Component);
        if (!Gpu.BoneBuffer)
        {
            glGenBuffers(1, &Gpu.BoneBuffer);
            // A buffer name becomes a buffer only when first bound; the texture needs the buffer.
            glBindBuffer(GL_TEXTURE_BUFFER, Gpu.BoneBuffer);
            glBufferData(GL_TEXTURE_BUFFER, 48, nullptr, GL_STREAM_DRAW);
            glGenTextures(1, &Gpu.BoneTexture);
            glBindTexture(GL_TEXTURE_BUFFER, Gpu.BoneTexture);
            glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, Gpu.BoneBuffer);
        }
        // Several sections, and both passes, use one pose; it is computed again only when the
        // component's serial changes.
        if (Gpu.bUploaded && Gpu.Serial == Component->GetRenderStateSerial())
        {
            return Gpu.BoneTexture;
        }
        Gpu.Serial = Component->GetRenderStateSerial();
        Gpu.bUploaded = true;
        const std::vector<FTransform>& Pose = Component->GetComponentSpaceTransforms();
        Scratch.clear();
        for (size_t Bone = 0; Bone < Mesh.InverseReference.size(); ++Bone)
        {
            // The right-hand matrix acts first: it takes a vertex out of the reference pose, then
            // the bone's current transform puts it in place. A bone still in its reference pose
            // therefore leaves its vertices where they are. Pose may be shorter than the mesh's
            // bone list, hence the check.
            const FGLMatrix Skin = Bone < Pose.size()
                                       ? FGLMatrix::FromTransform(Pose[Bone]) * Mesh.InverseReference[Bone]
                                       : FGLMatrix();
            // Each row fills one RGBA texel, so a bone takes three and bone 2 starts at texel 6.
            for (int32 Row = 0; Row < 3; ++Row)
            {
                for (int32 Column = 0; Column < 4; ++Column)
                {
                    Scratch.push_back(Skin.At(Row, Column));
                }
            }
        }
        // A mesh without bones still gets room for one matrix, so the buffer behind the texture is
        // not empty.
        if (Scratch.empty())
        {
            Scratch.assign(12, 0.f);
        }
        glBindBuffer(GL_TEXTURE_BUFFER, Gpu.BoneBuffer);
        glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(Scratch.size() * sizeof(float)), Scratch.data(),
                     GL_STREAM_DRAW);
        return Gpu.BoneTexture;
    }

    // ---- gathering ----

    static int32 PickLod(const FBoxSphereBounds& Bounds, const FVector& ViewLocation, float TanHalfY,
                         int32 NumLods, int32 Forced)
    {
        // Forced counts from 1, and 0 means choose by size: a value of 2 asks for LOD 1. Values
        // beyond the last LOD are cut to it. NumLods has to be at least 1, which callers ensure by
        // checking for an empty list.
        if (Forced > 0)
        {
            return FMath::Min(Forced - 1, NumLods - 1);
        }
        // The lower limit of 1 avoids a division by zero when the eye is at the centre of the
        // bounds.
        const double Distance = FMath::Max(1.0, (Bounds.Origin - ViewLocation).Size());
        // The share of the screen height the bounds' sphere takes up.
        const double ScreenSize = Bounds.SphereRadius / (Distance * double(TanHalfY));
        // With radius 100, distance 500 and TanHalfY = 0.5 the share is 100 / 250 = 0.4, which
        // picks LOD 1. A mesh with a single LOD still gets 0 from the limit below.
        const int32 Lod = ScreenSize > 0.5 ? 0 : ScreenSize > 0.25 ? 1 : ScreenSize > 0.12 ? 2 : 3;
        return FMath::Min(Lod, NumLods - 1);
    }

    void AddSection(UMeshComponent* Component, int32 MaterialIndex, EVariant Variant, const FDrawItem& Base)
    {
        // Works on a copy, so a caller can pass the same item for each section and change only the
        // index range in between.
        FDrawItem Item = Base;
        UMaterialInterface* Material = Component->GetMaterial(MaterialIndex);
        if (!Material)
        {
            Material = UMaterial::GetDefaultMaterial();
        }
        const UMaterial* Root = Material->GetMaterial();
        Item.Material = Material;
        Item.Program = ProgramFor(Root, Variant);
        Item.ShadowProgram = ShadowPrograms[size_t(Variant)].get();
        Item.Blend = Root ? Root->BlendMode : BLEND_Opaque;
        Item.bTwoSided = Root && Root->TwoSided;
        // Only fully opaque materials cast, in line with RenderShadowMap, which walks the opaque
        // list alone. Any other blend mode goes to the blended list.
        Item.bCastShadow = Base.bCastShadow && Item.Blend == BLEND_Opaque;
        (Item.Blend == BLEND_Opaque ? Opaque : Translucent).push_back(Item);
    }

    // Rebuilds both item lists for this view. Components that are invalid, unregistered or hidden
    // are skipped here, so the methods below need not check again. Uploads happen along the way,
    // so a mesh seen for the first time makes this frame slower.
    void Gather(UWorld* World, const FSceneView& View, const FFrustum& Frustum)
    {
        Opaque.clear();
        Translucent.clear();
        for (AActor* Actor : World->GetActors())
        {
            if (!IsValid(Actor))
            {
                continue;
            }
            for (UActorComponent* Base : Actor->GetComponents())
            {
                if (!IsValid(Base) || !Base->IsRegistered() || !Base->IsA<UMeshComponent>())
                {
                    continue;
                }
                UMeshComponent* Component = static_cast<UMeshComponent*>(Base);
                if (!Component->IsVisible())
                {
                    continue;
                }
                FDrawItem Item;
                const FTransform& ToWorld = Component->GetComponentTransform();
                // Subtracting the eye's location before converting to float keeps the numbers
                // small; far from the world origin, float positions would otherwise be too coarse
                // and vertices would jitter.
                Item.LocalToWorld = FGLMatrix::FromTransform(ToWorld, View.ViewLocation);
                Item.bMirrored = IsMirrored(ToWorld);
                Item.bCastShadow = Component->CastShadow;
                Item.Distance = float((Component->Bounds.Origin - View.ViewLocation).Size());
                if (Component->IsA<UInstancedStaticMeshComponent>())
                {
                    // Instanced components skip the test of their whole bounds, because
                    // CullClusters tests them piece by piece and sets the number of instances
                    // itself.
                    GatherInstanced(static_cast<UInstancedStaticMeshComponent*>(Component), Item, View,
                                    Frustum);
                    continue;
                }
                const bool bInView = Frustum.IsVisible(Component->Bounds.Origin - View.ViewLocation,
                                                       Component->Bounds.SphereRadius);
                // Dropped only if it can neither be seen nor cast. Whether a material is opaque
                // enough to cast is not known until AddSection.
                if (!bInView && !Item.bCastShadow)
                {
                    ++Stats.MeshesCulled;
                    continue;
                }
                // Out of view but casting a shadow: drawn into the shadow map only.
                Item.NumInstances = bInView ? 0 : -1;
                if (Component->IsA<UStaticMeshComponent>())
                {
                    GatherStatic(static_cast<UStaticMeshComponent*>(Component), Item, View, Frustum);
                }
                else if (Component->IsA<USkinnedMeshComponent>())
                {
                    GatherSkinned(static_cast<USkinnedMeshComponent*>(Component), Item, View, Frustum);
                }
            }
        }
    }

    void GatherStatic(UStaticMeshComponent* Component, FDrawItem& Item, const FSceneView& View,
                      const FFrustum& Frustum)
    {
        UStaticMesh* Mesh = Component->GetStaticMesh();
        FGpuStaticMesh* Gpu = IsValid(Mesh) ? GetStaticMesh(Mesh) : nullptr;
        // A missing mesh, one without render data or one without LODs adds no items and is not an
        // error.
        if (!Gpu || Gpu->Lods.empty())
        {
            return;
        }
        const int32 Lod =
            PickLod(Component->Bounds, View.ViewLocation, Frustum.TanHalfY, int32(Gpu->Lods.size()), 0);
        Item.Vao = Gpu->Lods[size_t(Lod)].Vao;
        // The same LOD index is used for the asset's sections and for the GPU copy, which holds
        // one LOD for each of the asset's in the same order.
        for (const FStaticMeshSection& Section : Mesh->GetRenderData()->LODResources[size_t(Lod)].Sections)
        {
            Item.FirstIndex = Section.FirstIndex;
            Item.NumIndices = Section.NumTriangles * 3;
            AddSection(Component, Section.MaterialIndex, EVariant::Static, Item);
        }
    }

    void GatherInstanced(UInstancedStaticMeshComponent* Component, FDrawItem& Item, const FSceneView& View,
                         const FFrustum& Frustum)
    {
        UStaticMesh* Mesh = Component->GetStaticMesh();
        FGpuStaticMesh* Gpu = IsValid(Mesh) ? GetStaticMesh(Mesh) : nullptr;
        if (!Gpu || Gpu->Lods.empty() || Component->PerInstanceSMData.empty())
        {
            return;
        }
        // Instanced meshes are drawn at LOD 0 whatever their distance; the component's VAO is
        // built over that LOD only, so the sections below have to come from it too.
        FGpuComponent* Instances = UpdateInstances(Component, Mesh, Gpu->Lods[0]);
        int32 Upright = 0;
        int32 Mirrored = 0;
        // Must come after UpdateInstances, which rebuilds the clusters, and before the items are
        // made, since they take their counts and offsets from it.
        CullClusters(Component, *Instances, View, Frustum, Upright, Mirrored);
        Item.Vao = Instances->Vao;
        const bool bComponentMirrored = Item.bMirrored;
        for (const FStaticMeshSection& Section : Mesh->GetRenderData()->LODResources[0].Sections)
        {
            Item.FirstIndex = Section.FirstIndex;
            Item.NumIndices = Section.NumTriangles * 3;
            // Two groups: the first upright instances, then the mirroring ones, whose winding flips.
            for (const bool bGroupMirrored : {false, true})
            {
                Item.Instances = Instances;
                Item.NumInstances = bGroupMirrored ? Mirrored : Upright;
                Item.FirstInstance = bGroupMirrored ? Upright : 0;
                // Two mirrorings cancel out, so the winding flips only when exactly one of
                // component and instance mirrors. A mirrored instance in a mirrored component is
                // drawn like an ordinary one.
                Item.bMirrored = bComponentMirrored != bGroupMirrored;
                // A group with nothing in view adds no item; as items with instances have a
                // positive count, the passes do not mistake them for shadow-only ones.
                if (Item.NumInstances > 0)
                {
                    AddSection(Component, Section.MaterialIndex, EVariant::Instanced, Item);
                }
            }
        }
    }

    void GatherSkinned(USkinnedMeshComponent* Component, FDrawItem& Item, const FSceneView& View,
                       const FFrustum& Frustum)
    {
        USkeletalMesh* Mesh = Component->GetSkinnedAsset();
        FGpuSkeletalMesh* Gpu = IsValid(Mesh) ? GetSkeletalMesh(Mesh) : nullptr;
        if (!Gpu || Gpu->Lods.empty())
        {
            return;
        }
        const int32 Lod = PickLod(Component->Bounds, View.ViewLocation, Frustum.TanHalfY,
                                  int32(Gpu->Lods.size()), Component->GetForcedLOD());
        Item.Vao = Gpu->Lods[size_t(Lod)].Vao;
        // Done once before the loop, since all sections of the component share one set of bone
        // matrices.
        Item.BoneTexture = UpdatePose(Component, *Gpu);
        const auto& Sections = Mesh->GetResourceForRendering()->LODRenderData[size_t(Lod)].RenderSections;
        for (size_t S = 0; S < Sections.size(); ++S)
        {
            // Hidden sections are left out of both lists, so they cast no shadow either.
            if (!Component->IsSectionShown(int32(S), Lod))
            {
                continue;
            }
            Item.FirstIndex = Sections[S].BaseIndex;
            Item.NumIndices = Sections[S].NumTriangles * 3;
            AddSection(Component, Sections[S].MaterialIndex, EVariant::Skinned, Item);
        }
    }

    // ---- drawing ----

    void SetMaterialUniforms(FGLProgram& Program, const UMaterialInterface* Material)
    {
        for (const FGLUniform& Uniform : Program.MaterialUniforms)
        {
            if (Uniform.TextureUnit >= 0)
            {
                UTexture* Texture = nullptr;
                Material->GetTextureParameterValue(Uniform.Name, Texture);
                // The unit is chosen before GetTexture runs, because an upload in there binds to
                // whichever unit is active.
                glActiveTexture(GL_TEXTURE0 + GLenum(Uniform.TextureUnit));
                glBindTexture(GL_TEXTURE_2D, GetTexture(Texture));
                continue;
            }
            // Starts from the uniform's own default, which stays in force when the material has no
            // parameter of that name. The value is sent on every draw, since a program keeps what
            // the previous material set.
            float Value[4] = {Uniform.Default[0], Uniform.Default[1], Uniform.Default[2], Uniform.Default[3]};
            float Scalar = 0.f;
            FLinearColor Color;
            if (Uniform.Type == GL_FLOAT && Material->GetScalarParameterValue(Uniform.Name, Scalar))
            {
                Value[0] = Scalar;
            }
            else if (Uniform.Type != GL_FLOAT && Material->GetVectorParameterValue(Uniform.Name, Color))
            {
                Value[0] = Color.R;
                Value[1] = Color.G;
                Value[2] = Color.B;
                Value[3] = Color.A;
            }
            switch (Uniform.Type)
            {
            case GL_FLOAT:
                glUniform1f(Uniform.Location, Value[0]);
                break;
            case GL_FLOAT_VEC2:
                // Vectors are gathered as four floats whatever the uniform's size; GL reads only
                // the first two here.
                glUniform2fv(Uniform.Location, 1, Value);
                break;
            case GL_FLOAT_VEC3:
                glUniform3fv(Uniform.Location, 1, Value);
                break;
            default:
                glUniform4fv(Uniform.Location, 1, Value);
                break;
            }
        }
    }

    // The initial values are what a world without a sun or sky light is drawn with, so such a
    // world is not black. ShadowMatrix is filled in by Render once the lights are known.
    struct FFrameLighting
    {
        FVector SunDirection = FRotator(-50, 30, 0).Vector();
        FLinearColor SunColor = FLinearColor(3.f, 2.88f, 2.7f);
        FLinearColor SkyColor = FLinearColor(0.45f, 0.55f, 0.7f);
        FLinearColor GroundColor = FLinearColor(0.16f, 0.15f, 0.13f);
        bool bShadows = true;
        float ShadowDistance = 8000.f;
        FGLMatrix ShadowMatrix;
    };

    // Takes the first registered and visible light of each kind in actor order; later ones have no
    // effect, and a hidden light does not block the next.
    static FFrameLighting FindLights(UWorld* World)
    {
        FFrameLighting Lighting;
        bool bSun = false;
        bool bSky = false;
        for (AActor* Actor : World->GetActors())
        {
            if (!IsValid(Actor))
            {
                continue;
            }
            for (UActorComponent* Component : Actor->GetComponents())
            {
                if (!IsValid(Component) || !Component->IsRegistered())
                {
                    continue;
                }
                if (!bSun && Component->IsA<UDirectionalLightComponent>() &&
                    static_cast<USceneComponent*>(Component)->IsVisible())
                {
                    const auto* Sun = static_cast<UDirectionalLightComponent*>(Component);
                    bSun = true;
                    Lighting.SunDirection = Sun->GetDirection();
                    Lighting.SunColor = Sun->LightColor * Sun->Intensity;
                    Lighting.bShadows = Sun->CastShadows;
                    // Keeps the shadow box at a usable size: 0 becomes 500, and very long
                    // distances stop at 100000.
                    Lighting.ShadowDistance =
                        FMath::Clamp(Sun->DynamicShadowDistanceMovableLight, 500.f, 100000.f);
                }
                else if (!bSky && Component->IsA<USkyLightComponent>() &&
                         static_cast<USceneComponent*>(Component)->IsVisible())
                {
                    const auto* Sky = static_cast<USkyLightComponent*>(Component);
                    bSky = true;
                    Lighting.SkyColor = Sky->LightColor * Sky->Intensity;
                    Lighting.GroundColor = Sky->LowerHemisphereColor * Sky->Intensity;
                }
            }
        }
        return Lighting;
    }

    // The sun's orthographic view of a box around the eye's surroundings, relative to the eye.
    FGLMatrix ShadowViewProjection(const FFrameLighting& Lighting, const FSceneView& View) const
    {
        FVector Forward = Lighting.SunDirection.GetSafeNormal();
        // A direction of no length cannot be normalised, so the light then shines straight down.
        if (Forward.IsNearlyZero())
        {
            Forward = FVector(0, 0, -1);
        }
        // The helper must not be parallel to the light or the cross product would vanish. For a
        // sun that is almost vertical the X axis is used in place of Z.
        const FVector Helper = FMath::Abs(Forward.Z) > 0.95 ? FVector(1, 0, 0) : FVector(0, 0, 1);
        const FVector Right = (Helper ^ Forward).GetSafeNormal();
        const FVector Up = Forward ^ Right;
        // For a shadow distance of 8000 the box reaches 4800 to each side of a centre 2800 ahead
        // of the eye. Looking along one of its axes, it covers from 2000 behind the eye to 7600 in
        // front.
        const double Half = Lighting.ShadowDistance * 0.6;
        // Centred ahead of the eye, snapped to whole shadow texels so that edges do not crawl.
        FVector Center = View.ViewRotation.GetAxisX() * (Lighting.ShadowDistance * 0.35);
        // World size of one shadow texel: with the same distance and a map of 2048 texels it is
        // 9600 / 2048 = 4.6875.
        const double Texel = 2.0 * Half / Settings.ShadowMapSize;
        // The snapping has to use world positions, since the texel grid must stay put while the
        // eye moves; values relative to the eye would move the grid along with it.
        const FVector Absolute = Center + View.ViewLocation;
        const double R = std::floor((Absolute | Right) / Texel) * Texel;
        const double U = std::floor((Absolute | Up) / Texel) * Texel;
        // Moves the centre back by the remainder, less than one texel on each axis. With a texel
        // of 4.6875 a coordinate of 100 snaps to 21 * 4.6875 = 98.4375, a shift of 1.5625.
        Center += Right * (R - (Absolute | Right)) + Up * (U - (Absolute | Up));
        FGLMatrix LightView;
        // Written column by column, as OpenGL expects. The third row is the reversed light
        // direction, so the light looks down its negative Z axis like a camera, and the last
        // column moves the snapped centre to the origin.
        LightView.M = {float(Right.X),           float(Up.X),           float(-Forward.X),       0.f,
                       float(Right.Y),           float(Up.Y),           float(-Forward.Y),       0.f,
                       float(Right.Z),           float(Up.Z),           float(-Forward.Z),       0.f,
                       float(-(Center | Right)), float(-(Center | Up)), float(Center | Forward), 1.f};
        // The range runs both ways from the centre, so casters well towards the sun, outside the
        // box's middle, still reach the map: 16000 either way for a distance of 8000.
        const float Depth = Lighting.ShadowDistance * 2.f;
        FGLMatrix Projection = FGLMatrix::Orthographic(float(Half), float(Half), -Depth, Depth);
        return Projection * LightView;
    }

    // Makes the program current and, on its first use in a pass, sends the values all items share.
    // Uniforms stay with their program, so later items in the pass skip this; the arguments must
    // therefore not change within a pass.
    void SetFrameUniforms(FGLProgram& Program, const FGLMatrix& ViewProjection,
                          const FFrameLighting& Lighting, const FSceneView& View, bool bShadowPass)
    {
        glUseProgram(Program.Id);
        // Each frame has two keys: frame 5 gives 10 for the main pass and 11 for the shadow pass.
        // A program used in both would thus get the other matrix when the pass changes.
        if (Program.FrameSet == Frame * 2 + (bShadowPass ? 1 : 0))
        {
            return;
        }
        Program.FrameSet = Frame * 2 + (bShadowPass ? 1 : 0);
        glUniformMatrix4fv(Program.ViewProjection, 1, GL_FALSE, ViewProjection.Data());
        glUniform3f(Program.SunDirection, float(Lighting.SunDirection.X), float(Lighting.SunDirection.Y),
                    float(Lighting.SunDirection.Z));
        glUniform3f(Program.SunColor, Lighting.SunColor.R, Lighting.SunColor.G, Lighting.SunColor.B);
        glUniform3f(Program.SkyColor, Lighting.SkyColor.R, Lighting.SkyColor.G, Lighting.SkyColor.B);
        glUniform3f(Program.GroundColor, Lighting.GroundColor.R, Lighting.GroundColor.G,
                    Lighting.GroundColor.B);
        glUniformMatrix4fv(Program.ShadowMatrix, 1, GL_FALSE, Lighting.ShadowMatrix.Data());
        glUniform1f(Program.ShadowEnabled, Lighting.bShadows ? 1.f : 0.f);
        glUniform3f(Program.ViewOrigin, float(View.ViewLocation.X), float(View.ViewLocation.Y),
                    float(View.ViewLocation.Z));
    }

    // Issues one draw and adds to the statistics. The program must already be current through
    // SetFrameUniforms, because the uniforms set here go to the current program.
    void Draw(const FDrawItem& Item, FGLProgram& Program, bool bMaterial)
    {
        glUniformMatrix4fv(Program.LocalToWorld, 1, GL_FALSE, Item.LocalToWorld.Data());
        if (bMaterial)
        {
            SetMaterialUniforms(Program, Item.Material);
        }
        // Outward triangles reach the screen clockwise (see FGLMatrix::View); a mirroring
        // transform turns them around once more.
        glFrontFace(Item.bMirrored ? GL_CCW : GL_CW);
        // Set on every draw either way, as the item before may have left culling in the other
        // state.
        if (Item.bTwoSided)
        {
            glDisable(GL_CULL_FACE);
        }
        else
        {
            glEnable(GL_CULL_FACE);
        }
        glBindVertexArray(Item.Vao);
        // With an index buffer bound this argument is a byte offset: FirstIndex = 6 gives 24.
        const void* First = reinterpret_cast<const void*>(size_t(Item.FirstIndex) * sizeof(uint32));
        if (Item.Instances)
        {
            // Changes the VAO just bound, so it has to follow the bind. The two groups of a
            // component share that VAO and differ only in this offset.
            BindInstances(*Item.Instances, Item.FirstInstance);
            glDrawElementsInstanced(GL_TRIANGLES, GLsizei(Item.NumIndices), GL_UNSIGNED_INT, First,
                                    Item.NumInstances);
            Stats.InstancesDrawn += Item.NumInstances;
            Stats.Triangles += int32(Item.NumIndices / 3) * Item.NumInstances;
        }
        else
        {
            // A location of -1 means the program has no bone matrices, and the texture unit is
            // left alone.
            if (Program.BoneMatrices >= 0)
            {
                glActiveTexture(GL_TEXTURE0 + BoneMatricesUnit);
                glBindTexture(GL_TEXTURE_BUFFER, Item.BoneTexture);
            }
            glDrawElements(GL_TRIANGLES, GLsizei(Item.NumIndices), GL_UNSIGNED_INT, First);
            Stats.Triangles += int32(Item.NumIndices / 3);
        }
        ++Stats.DrawCalls;
    }

    // Fills the depth map from the sun's side with everything in the opaque list that casts,
    // including meshes outside the view. It needs depth testing and depth writes switched on, and
    // leaves its own framebuffer and viewport bound; Render puts back the target's.
    void RenderShadowMap(const FFrameLighting& Lighting, const FSceneView& View)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, ShadowFramebuffer);
        glViewport(0, 0, Settings.ShadowMapSize, Settings.ShadowMapSize);
        glClear(GL_DEPTH_BUFFER_BIT);
        // Both faces, pushed back a little, so that thin and open meshes cast and lit faces do not
        // shadow themselves.
        glDisable(GL_CULL_FACE);
        glEnable(GL_POLYGON_OFFSET_FILL);
        // The first factor grows with the slope of the surface and the second is a constant step.
        // Smaller values bring back speckles on lit faces, larger ones detach shadows from their
        // casters.
        glPolygonOffset(2.f, 4.f);
        const FGLMatrix ShadowViewProjection = Lighting.ShadowMatrix;
        for (const FDrawItem& Item : Opaque)
        {
            if (!Item.bCastShadow)
            {
                continue;
            }
            SetFrameUniforms(*Item.ShadowProgram, ShadowViewProjection, Lighting, View, true);
            // Draw would turn culling on again for a one-sided item. The flag is changed on a copy
            // because the main pass still needs the material's own setting.
            FDrawItem Caster = Item;
            Caster.bTwoSided = true;
            Draw(Caster, *Item.ShadowProgram, false);
        }
        glDisable(GL_POLYGON_OFFSET_FILL);
    }

    // Draws one frame into the given framebuffer. Width and Height must be positive, which
    // RenderWorld checks. A null world only clears the target and leaves the statistics at zero.
    void Render(UWorld* World, const FSceneView& View, int32 Width, int32 Height, uint32 Framebuffer)
    {
        ++Frame;
        Stats = FRenderStats();
        glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer);
        glViewport(0, 0, Width, Height);
        // Clearing obeys the depth mask, the colour mask and the scissor box, so these are reset
        // first in case other code sharing the context changed them.
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glClearColor(0.62f, 0.72f, 0.84f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (!World)
        {
            return;
        }

        const float Aspect = float(Width) / float(Height);
        const float HorizontalFov = FMath::DegreesToRadians(FMath::Clamp(
            View.FieldOfView, UCameraComponent::MinFieldOfView, UCameraComponent::MaxFieldOfView));
        FFrustum Frustum;
        Frustum.TanHalfX = std::tan(HorizontalFov * 0.5f);
        // The field of view is horizontal and the vertical one follows from the shape of the
        // target. At 90 degrees and 1920 x 1080, TanHalfX is 1, TanHalfY is 0.5625 and the
        // vertical angle is about 58.7 degrees.
        Frustum.TanHalfY = Frustum.TanHalfX / Aspect;
        Frustum.Near = FMath::Max(0.1f, View.NearClipPlane);
        Frustum.View = FGLMatrix::View(View.ViewRotation);
        // Keeps the far plane beyond the near one, even if the view gives a smaller value, so the
        // projection does not divide by zero.
        const float Far = FMath::Max(Frustum.Near * 2.f, View.FarClipPlane);
        const FGLMatrix ViewProjection =
            FGLMatrix::Perspective(2.f * std::atan(Frustum.TanHalfY), Aspect, Frustum.Near, Far) *
            Frustum.View;

        FFrameLighting Lighting = FindLights(World);
        const auto GatherStart = std::chrono::steady_clock::now();
        Gather(World, View, Frustum);
        Stats.GatherSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - GatherStart).count();
        // Computed before any pass, since the shadow pass draws with it and the main pass uses it
        // to look up the map. Without shadows it is still sent, along with a ShadowEnabled of 0.
        Lighting.ShadowMatrix = ShadowViewProjection(Lighting, View);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        if (Lighting.bShadows)
        {
            RenderShadowMap(Lighting, View);
            glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer);
            glViewport(0, 0, Width, Height);
        }
        glActiveTexture(GL_TEXTURE0 + ShadowMapUnit);
        glBindTexture(GL_TEXTURE_2D, ShadowTexture);

        for (const FDrawItem& Item : Opaque)
        {
            // Shadow-only items have done their part in RenderShadowMap.
            if (Item.NumInstances < 0)
            {
                continue;
            }
            SetFrameUniforms(*Item.Program, ViewProjection, Lighting, View, false);
            // Bound again for each item, as the previous draw may have left another unit active
            // and uploads bind textures as they go.
            glActiveTexture(GL_TEXTURE0 + ShadowMapUnit);
            glBindTexture(GL_TEXTURE_2D, ShadowTexture);
            Draw(Item, *Item.Program, true);
            ++Stats.MeshesDrawn;
        }

        // Translucent and additive surfaces over the opaque scene, farthest first, without
        // writing depth.
        std::sort(Translucent.begin(), Translucent.end(),
                  [](const FDrawItem& A, const FDrawItem& B) { return A.Distance > B.Distance; });
        glEnable(GL_BLEND);
        // Depth testing stays on, so opaque surfaces still hide blended ones behind them, but
        // blended surfaces do not hide each other.
        glDepthMask(GL_FALSE);
        for (const FDrawItem& Item : Translucent)
        {
            if (Item.NumInstances < 0)
            {
                continue;
            }
            if (Item.Blend == BLEND_Additive)
            {
                // Adds the colour as it is and ignores its alpha, so fading has to be done in the
                // colour itself.
                glBlendFunc(GL_ONE, GL_ONE);
            }
            else
            {
                // Alpha has its own factors so that coverage adds up in the target: 0.5 drawn over
                // 0.5 gives 0.5 + 0.5 * 0.5 = 0.75. With the colour factors it would be 0.5 * 0.5
                // + 0.5 * 0.5 = 0.5.
                glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            }
            SetFrameUniforms(*Item.Program, ViewProjection, Lighting, View, false);
            glActiveTexture(GL_TEXTURE0 + ShadowMapUnit);
            glBindTexture(GL_TEXTURE_2D, ShadowTexture);
            Draw(Item, *Item.Program, true);
            ++Stats.MeshesDrawn;
        }
        // Returns the shared context to plain defaults, so that code drawing after this is not
        // affected by depth, blend or culling state.
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glBindVertexArray(0);
        glUseProgram(0);
        glActiveTexture(GL_TEXTURE0);
        // Runs after the last draw, when no item is needed any more. The lists may still point to
        // erased entries until Gather clears them at the next frame.
        if (Frame % 120 == 0)
        {
            CollectUnused();
        }
    }

    // Drops GPU copies whose objects are gone.
    void CollectUnused()
    {
        for (auto It = StaticMeshes.begin(); It != StaticMeshes.end();)
        {
            // Only the weak pointer is asked; the key may be a dangling address and must not be
            // followed. Erasing returns the next position, so the loop advances in just one of its
            // two branches.
            if (!It->second.Mesh.Get())
            {
                for (FGpuLod& Lod : It->second.Lods)
                {
                    DeleteLod(Lod);
                }
                It = StaticMeshes.erase(It);
            }
            else
            {
                ++It;
            }
        }
        for (auto It = SkeletalMeshes.begin(); It != SkeletalMeshes.end();)
        {
            if (!It->second.Mesh.Get())
            {
                for (FGpuLod& Lod : It->second.Lods)
                {
                    DeleteLod(Lod);
                }
                It = SkeletalMeshes.erase(It);
            }
            else
            {
                ++It;
            }
        }
        for (auto It = Components.begin(); It != Components.end();)
        {
            if (!It->second.Component.Get())
            {
                // Has to come before the erase, as the entry has no destructor that would free its
                // GL objects.
                DeleteComponent(It->second);
                It = Components.erase(It);
            }
            else
            {
                ++It;
            }
        }
        for (auto It = Textures.begin(); It != Textures.end();)
        {
            if (!It->second.Texture.Get())
            {
                glDeleteTextures(1, &It->second.Id);
                It = Textures.erase(It);
            }
            else
            {
                ++It;
            }
        }
    }
};

// Takes the camera's place, rotation, field of view and near plane; the far plane keeps the
// default of FSceneView.
FSceneView FSceneView::FromCamera(const UCameraComponent& Camera)
{
    FSceneView View;
    View.ViewLocation = Camera.GetComponentLocation();
    View.ViewRotation = Camera.GetComponentQuat();
    View.FieldOfView = Camera.FieldOfView;
    View.NearClipPlane = Camera.NearClipPlane;
    return View;
}

FSceneRenderer::FSceneRenderer() : Impl(std::make_unique<FSceneRendererImpl>()) {}
// Defined here, where FSceneRendererImpl is a complete type, because unique_ptr needs that to
// delete it.
FSceneRenderer::~FSceneRenderer() = default;

// The only step that sets Settings and runs Init, in that order, since Init reads the shader
// directory and shadow map size. It returns null with the reason in OutError if either the context
// or the shaders will not do.
std::unique_ptr<FSceneRenderer> FSceneRenderer::Create(const FSettings& Settings, FString& OutError)
{
    // The version comes as ten times the major number plus the minor, so 3.3 reads as 33.
    if (epoxy_gl_version() < 33)
    {
        OutError = "no current OpenGL 3.3 context";
        return nullptr;
    }
    std::unique_ptr<FSceneRenderer> Renderer(new FSceneRenderer());
    Renderer->Impl->Settings = Settings;
    if (!Renderer->Impl->Init(OutError))
    {
        return nullptr;
    }
    return Renderer;
}

void FSceneRenderer::RenderWorld(UWorld* World, const FSceneView& View, int32 Width, int32 Height,
                                 uint32 Framebuffer)
{
    // A minimised window may report no size. Returning here avoids a division by zero in the
    // aspect ratio and leaves the statistics of the last drawn frame in place.
    if (Width <= 0 || Height <= 0)
    {
        return;
    }
    Impl->Render(World, View, Width, Height, Framebuffer);
}

// The reference stays valid as long as the renderer lives, but its contents are replaced by the
// next frame; copy them to compare frames.
const FRenderStats& FSceneRenderer::GetLastStats() const
{
    return Impl->Stats;
}

bool FSceneRenderer::ReadPixels(uint32 Framebuffer, int32 Width, int32 Height, std::vector<FColor>& OutPixels)
{
    if (Width <= 0 || Height <= 0)
    {
        return false;
    }
    // GL writes four bytes per pixel straight into the vector, so FColor has to be exactly that
    // size.
    OutPixels.resize(size_t(Width) * size_t(Height));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, Framebuffer);
    // Rows are packed without padding, matching the plain Width * Height layout of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, OutPixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // GL's rows run bottom to top.
    for (int32 Y = 0; Y < Height / 2; ++Y)
    {
        // Swaps row Y with its counterpart from the other end. With a height of 5, rows 0 and 4
        // and then 1 and 3 change places, and the middle row stays.
        std::swap_ranges(OutPixels.begin() + ptrdiff_t(Y) * Width,
                         OutPixels.begin() + ptrdiff_t(Y + 1) * Width,
                         OutPixels.begin() + ptrdiff_t(Height - 1 - Y) * Width);
    }
    return true;
}

// Frees at once what Render would otherwise drop at its next 120th frame, for instance after a
// level change. It must not be called while a frame is being drawn.
void FSceneRenderer::CollectUnusedResources()
{
    Impl->CollectUnused();
}
