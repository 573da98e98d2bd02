#pragma once

// Lights as scene components: a directional sun (its light travels along the component's X axis)
// that may cast shadows, and a sky light that fills from above and below. The renderer uses the
// first visible one of each in the world; without them it lights with a default sun and sky.

#include "Components/SceneComponent.h"
#include "CoreMinimal.h"

class ULightComponentBase : public USceneComponent
{
    DECLARE_CLASS(ULightComponentBase, USceneComponent)

public:
    // Reflected.
    float Intensity = 1.f;
    FLinearColor LightColor = FLinearColor::White;
    // Reflected.
    bool CastShadows = true;

    void SetIntensity(float NewIntensity) { Intensity = FMath::Max(0.f, NewIntensity); }
    void SetLightColor(const FLinearColor& NewLightColor) { LightColor = NewLightColor; }
    void SetCastShadows(bool bNewValue) { CastShadows = bNewValue; }
};

class UDirectionalLightComponent : public ULightComponentBase
{
    DECLARE_CLASS(UDirectionalLightComponent, ULightComponentBase)

public:
    UDirectionalLightComponent();

    // Reflected. Shadows are cast within this distance of the view point, cm.
    float DynamicShadowDistanceMovableLight = 8000.f;

    // The direction the light travels, unit length.
    FVector GetDirection() const { return GetForwardVector(); }
};

class USkyLightComponent : public ULightComponentBase
{
    DECLARE_CLASS(USkyLightComponent, ULightComponentBase)

public:
    USkyLightComponent();

    // The light from below (ground bounce); LightColor x Intensity comes from above.
    FLinearColor LowerHemisphereColor = FLinearColor(0.16f, 0.15f, 0.13f);
};
