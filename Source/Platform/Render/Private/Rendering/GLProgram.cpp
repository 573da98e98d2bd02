/*
 * Turns lists of shader source strings into a linked GL program and records where its uniforms
 * live. Build compiles each stage, links them, looks up the renderer's uniforms by name, then
 * walks the active uniforms and keeps the remaining samplers and floats as material parameters.
 * Texture units are assigned here once, so drawing code only has to bind textures to them. A GL
 * context must be current for building and for destruction.
 */
#include "GLProgram.h"

#include <cstring>

namespace
{
FString ShaderLog(GLuint Shader)
{
    GLint Length = 0;
    glGetShaderiv(Shader, GL_INFO_LOG_LENGTH, &Length);
    // The reported length counts the terminating zero and is 0 when there is no log; one byte at
    // least keeps the buffer usable, and the resize below cuts it at the terminator.
    FString Log(size_t(FMath::Max(Length, 1)), '\0');
    glGetShaderInfoLog(Shader, Length, nullptr, Log.data());
    Log.resize(std::strlen(Log.c_str()));
    return Log;
}

// Which of the joined sources a message line points at, for the error text.
FString NameSources(const std::vector<FString>& Names)
{
    FString Result;
    for (size_t I = 0; I < Names.size(); ++I)
    {
        Result += (I ? ", " : "") + std::to_string(I) + " = " + Names[I];
    }
    return Result;
}

// Returns 0 with OutError set on failure. Names runs parallel to Sources and must not be empty:
// its last entry is taken as the stage's main file in the message.
GLuint Compile(GLenum Kind, const std::vector<FString>& Sources, const std::vector<FString>& Names,
               FString& OutError)
{
    GLuint Shader = glCreateShader(Kind);
    std::vector<const GLchar*> Strings;
    std::vector<GLint> Lengths;
    for (const FString& Source : Sources)
    {
        Strings.push_back(Source.c_str());
        Lengths.push_back(GLint(Source.size()));
    }
    glShaderSource(Shader, GLsizei(Strings.size()), Strings.data(), Lengths.data());
    glCompileShader(Shader);
    GLint Ok = 0;
    glGetShaderiv(Shader, GL_COMPILE_STATUS, &Ok);
    if (!Ok)
    {
        OutError =
            Names.back() + " does not compile (sources " + NameSources(Names) + "): " + ShaderLog(Shader);
        glDeleteShader(Shader);
        return 0;
    }
    return Shader;
}
} // namespace

FGLProgram::~FGLProgram()
{
    if (Id)
    {
        glDeleteProgram(Id);
    }
}

bool FGLProgram::Build(const std::vector<FString>& VertexSources, const std::vector<FString>& VertexNames,
                       const std::vector<FString>& FragmentSources, const std::vector<FString>& FragmentNames,
                       FString& OutError, const std::vector<FString>& GeometrySources,
                       const std::vector<FString>& GeometryNames)
{
    const GLuint Vertex = Compile(GL_VERTEX_SHADER, VertexSources, VertexNames, OutError);
    if (!Vertex)
    {
        return false;
    }
    const GLuint Fragment = Compile(GL_FRAGMENT_SHADER, FragmentSources, FragmentNames, OutError);
    if (!Fragment)
    {
        glDeleteShader(Vertex);
        return false;
    }
    GLuint Geometry = 0;
    if (!GeometrySources.empty())
    {
        Geometry = Compile(GL_GEOMETRY_SHADER, GeometrySources, GeometryNames, OutError);
        if (!Geometry)
        {
            glDeleteShader(Vertex);
            glDeleteShader(Fragment);
            return false;
        }
    }
    Id = glCreateProgram();
    glAttachShader(Id, Vertex);
    if (Geometry)
    {
        glAttachShader(Id, Geometry);
    }
    glAttachShader(Id, Fragment);
    glLinkProgram(Id);
    // Attached shaders are only marked for deletion here; GL frees them when the program itself
    // goes.
    glDeleteShader(Vertex);
    glDeleteShader(Fragment);
    if (Geometry)
    {
        glDeleteShader(Geometry);
    }
    GLint Ok = 0;
    glGetProgramiv(Id, GL_LINK_STATUS, &Ok);
    if (!Ok)
    {
        GLint Length = 0;
        glGetProgramiv(Id, GL_INFO_LOG_LENGTH, &Length);
        FString Log(size_t(FMath::Max(Length, 1)), '\0');
        glGetProgramInfoLog(Id, Length, nullptr, Log.data());
        Log.resize(std::strlen(Log.c_str()));
        OutError = VertexNames.back() + " and " + FragmentNames.back() + " do not link: " + Log;
        // Id stays set after a failed link, so the destructor still deletes the program.
        return false;
    }

    ViewProjection = glGetUniformLocation(Id, "ViewProjection");
    LocalToWorld = glGetUniformLocation(Id, "LocalToWorld");
    BoneMatrices = glGetUniformLocation(Id, "BoneMatrices");
    SunDirection = glGetUniformLocation(Id, "SunDirection");
    SunColor = glGetUniformLocation(Id, "SunColor");
    SkyColor = glGetUniformLocation(Id, "SkyColor");
    GroundColor = glGetUniformLocation(Id, "GroundColor");
    ShadowMatrix = glGetUniformLocation(Id, "ShadowMatrix");
    ShadowMap = glGetUniformLocation(Id, "ShadowMap");
    ShadowEnabled = glGetUniformLocation(Id, "ShadowEnabled");
    ViewOrigin = glGetUniformLocation(Id, "ViewOrigin");

    // glUniform calls act on the program in use, so it is bound while the sampler units are set
    // and unbound at the end.
    glUseProgram(Id);
    if (ShadowMap >= 0)
    {
        glUniform1i(ShadowMap, ShadowMapUnit);
    }
    if (BoneMatrices >= 0)
    {
        glUniform1i(BoneMatrices, BoneMatricesUnit);
    }
    GLint Count = 0;
    glGetProgramiv(Id, GL_ACTIVE_UNIFORMS, &Count);
    // Samplers take units in the order GL lists them: with FirstMaterialUnit at 2, two material
    // samplers get 2 and 3, clear of the shadow map and bone buffer.
    GLint NextUnit = FirstMaterialUnit;
    for (GLint I = 0; I < Count; ++I)
    {
        char Name[128] = {};
        GLint Size = 0;
        GLenum Type = 0;
        glGetActiveUniform(Id, GLuint(I), sizeof(Name), nullptr, &Size, &Type, Name);
        const GLint Location = glGetUniformLocation(Id, Name);
        // Members of uniform blocks have no location and are skipped. Testing for a negative
        // location first also keeps a renderer uniform that is absent (-1) from matching anything.
        if (Location < 0 || Location == ViewProjection || Location == LocalToWorld ||
            Location == BoneMatrices || Location == SunDirection || Location == SunColor ||
            Location == SkyColor || Location == GroundColor || Location == ShadowMatrix ||
            Location == ShadowMap || Location == ShadowEnabled || Location == ViewOrigin)
        {
            continue;
        }
        FGLUniform Uniform;
        Uniform.Name = FName(Name);
        Uniform.Location = Location;
        Uniform.Type = Type;
        if (Type == GL_SAMPLER_2D)
        {
            Uniform.TextureUnit = NextUnit++;
            glUniform1i(Location, Uniform.TextureUnit);
        }
        else if (Type == GL_FLOAT || Type == GL_FLOAT_VEC2 || Type == GL_FLOAT_VEC3 || Type == GL_FLOAT_VEC4)
        {
            // Read straight after linking, when the uniform still holds the initializer from the
            // shader source. A vec4 fills Default; smaller types leave its tail at zero.
            glGetUniformfv(Id, Location, Uniform.Default);
        }
        else
        {
            // Other types, such as matrices and integers, are not offered as material parameters.
            continue;
        }
        MaterialUniforms.push_back(Uniform);
    }
    glUseProgram(0);
    return true;
}
