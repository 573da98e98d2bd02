#pragma once

// Material instances: a parent material (or instance) with some parameters overridden. The dynamic
// kind is made at run time and changed every frame (paint colour, light glow, damage texture).
// Setting a parameter that is already set allocates nothing.

#include "CoreMinimal.h"
#include "Materials/Material.h"

#include <vector>

class UMaterialInstance : public UMaterialInterface
{
    DECLARE_CLASS(UMaterialInstance, UMaterialInterface)

public:
    UMaterialInterface* Parent = nullptr;
    std::vector<FScalarParameterValue> ScalarParameterValues;
    std::vector<FVectorParameterValue> VectorParameterValues;
    std::vector<FTextureParameterValue> TextureParameterValues;

    // The root material of the parent chain; a chain that loops or has no material gives null.
    UMaterial* GetMaterial() override;
    bool GetScalarParameterValue(FName ParameterName, float& OutValue) const override;
    bool GetVectorParameterValue(FName ParameterName, FLinearColor& OutValue) const override;
    bool GetTextureParameterValue(FName ParameterName, UTexture*& OutValue) const override;
};

class UMaterialInstanceDynamic : public UMaterialInstance
{
    DECLARE_CLASS(UMaterialInstanceDynamic, UMaterialInstance)

public:
    // Null without a parent.
    static UMaterialInstanceDynamic* Create(UMaterialInterface* ParentMaterial, UObject* InOuter,
                                            FName Name = NAME_None);

    void SetScalarParameterValue(FName ParameterName, float Value);
    void SetVectorParameterValue(FName ParameterName, const FLinearColor& Value);
    void SetTextureParameterValue(FName ParameterName, UTexture* Value);

    // The value as the instance sees it (own, then the parent chain); 0, black or null when unset.
    float K2_GetScalarParameterValue(FName ParameterName) const;
    FLinearColor K2_GetVectorParameterValue(FName ParameterName) const;
    UTexture* K2_GetTextureParameterValue(FName ParameterName) const;

    // Drops the own values; the parent's show again.
    void ClearParameterValues();
};
