#pragma once

// The base of everything a mesh section can be drawn with: materials and their instances. It lives
// here, below the renderer, so that mesh components and level files can hold materials; the
// materials themselves (programs, parameters, dynamic instances) belong to the render module.

#include "CoreMinimal.h"
#include "UObject/Object.h"

class UMaterial;
class UTexture;

class UMaterialInterface : public UObject
{
    DECLARE_CLASS(UMaterialInterface, UObject)

public:
    // The material at the root of the instance chain (the material itself for a material); null
    // when the chain has none.
    virtual UMaterial* GetMaterial() { return nullptr; }
    const UMaterial* GetMaterial() const { return const_cast<UMaterialInterface*>(this)->GetMaterial(); }

    // A parameter's value as this material sees it: its own override, else its parent's, else the
    // material's default. False when no one in the chain names the parameter.
    virtual bool GetScalarParameterValue(FName ParameterName, float& OutValue) const { return false; }
    virtual bool GetVectorParameterValue(FName ParameterName, FLinearColor& OutValue) const { return false; }
    virtual bool GetTextureParameterValue(FName ParameterName, UTexture*& OutValue) const { return false; }
};
