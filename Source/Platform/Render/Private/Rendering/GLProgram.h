#pragma once

// A linked GL program with the uniforms it declares: the renderer's own (matrices, lights) by
// fixed name, and the rest as material parameters with the initial values the program gives them.

#include "CoreMinimal.h"

#include <epoxy/gl.h>

#include <vector>

struct FGLUniform
{
    FName Name;
    GLint Location = -1;
    GLenum Type = 0;
    // The program's initial value (up to a vec4), restored when a material does not set it.
    float Default[4] = {0.f, 0.f, 0.f, 0.f};
    // Samplers: the texture unit the uniform reads.
    GLint TextureUnit = -1;
};

class FGLProgram
{
public:
    FGLProgram() = default;
    ~FGLProgram();
    FGLProgram(const FGLProgram&) = delete;
    FGLProgram& operator=(const FGLProgram&) = delete;

    // Compiles and links. Sources are joined in order; SourceNames name them in error messages
    // (GL reports "0:line" with the index of the source string). A geometry stage is linked in
    // between when its sources are not empty. False with OutError set.
    bool Build(const std::vector<FString>& VertexSources, const std::vector<FString>& VertexNames,
               const std::vector<FString>& FragmentSources, const std::vector<FString>& FragmentNames,
               FString& OutError, const std::vector<FString>& GeometrySources = {},
               const std::vector<FString>& GeometryNames = {});

    GLuint Id = 0;
    // The renderer's uniforms (-1 when the program does not use them).
    GLint ViewProjection = -1;
    GLint LocalToWorld = -1;
    GLint BoneMatrices = -1;
    GLint SunDirection = -1;
    GLint SunColor = -1;
    GLint SkyColor = -1;
    GLint GroundColor = -1;
    GLint ShadowMatrix = -1;
    GLint ShadowMap = -1;
    GLint ShadowEnabled = -1;
    GLint ViewOrigin = -1;
    // Material parameters.
    std::vector<FGLUniform> MaterialUniforms;
    // The frame whose shared uniforms were last set.
    uint64 FrameSet = 0;
};

// Texture units: the shadow map, the bone buffer, then material samplers.
inline constexpr GLint ShadowMapUnit = 0;
inline constexpr GLint BoneMatricesUnit = 1;
inline constexpr GLint FirstMaterialUnit = 2;
