#pragma once

// A material: a GLSL program from Content/Shaders and the default values of its parameters.
// Materials are JSON assets in Content, e.g. Content/Materials/M_Concrete.json:
//
//   {
//     "Class": "/Script/Engine.Material",
//     "Properties": {
//       "Shader": "Lit",
//       "BlendMode": "BLEND_Opaque",
//       "TwoSided": false,
//       "ScalarParameterValues": [{"ParameterName": "Roughness", "ParameterValue": 0.8}],
//       "VectorParameterValues": [{"ParameterName": "BaseColor", "R": 0.5, "G": 0.5, "B": 0.5, "A": 1}]
//     }
//   }
//
// "Shader" names the fragment program Content/Shaders/<Shader>.frag (the vertex program is shared).
// Every parameter reaches the program as the uniform of the same name: a scalar as float, a vector
// as vec4, a texture as sampler2D. A uniform the material does not set keeps the value the program
// gives it.

#include "CoreMinimal.h"
#include "Materials/MaterialInterface.h"

#include <vector>

class UTexture;

enum EBlendMode : uint8
{
    BLEND_Opaque = 0,
    // Blended over what is behind with the program's alpha, drawn after all opaque meshes.
    BLEND_Translucent = 2,
    // Added to what is behind (light glows, sparks).
    BLEND_Additive = 3,
};
DECLARE_ENUM(EBlendMode)

struct FScalarParameterValue
{
    DECLARE_STRUCT(FScalarParameterValue)

    FName ParameterName;
    float ParameterValue = 0.f;
};

struct FVectorParameterValue
{
    DECLARE_STRUCT(FVectorParameterValue)

    FName ParameterName;
    FLinearColor ParameterValue;
};

struct FTextureParameterValue
{
    DECLARE_STRUCT(FTextureParameterValue)

    FName ParameterName;
    UTexture* ParameterValue = nullptr;
};

class UMaterial : public UMaterialInterface
{
    DECLARE_CLASS(UMaterial, UMaterialInterface)

public:
    // Reflected as "Shader".
    FString ShaderName = "Lit";
    EBlendMode BlendMode = BLEND_Opaque;
    // Both faces drawn (no culling).
    bool TwoSided = false;
    std::vector<FScalarParameterValue> ScalarParameterValues;
    std::vector<FVectorParameterValue> VectorParameterValues;
    std::vector<FTextureParameterValue> TextureParameterValues;

    UMaterial* GetMaterial() override { return this; }
    bool GetScalarParameterValue(FName ParameterName, float& OutValue) const override;
    bool GetVectorParameterValue(FName ParameterName, FLinearColor& OutValue) const override;
    bool GetTextureParameterValue(FName ParameterName, UTexture*& OutValue) const override;

    // Grey and lit; drawn in slots that have no material.
    static UMaterial* GetDefaultMaterial();
};
