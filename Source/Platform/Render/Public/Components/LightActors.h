/*
 * Each actor class pairs a typed pointer to its light with a getter, so callers reach the light's
 * settings without a cast or a component search.
 */
#pragma once

// Actors that carry one light as their root: "LightComponent" and "SkyLightComponent".

#include "Components/LightComponent.h"
#include "GameFramework/Actor.h"

class ADirectionalLight : public AActor
{
    DECLARE_CLASS(ADirectionalLight, AActor)

public:
    ADirectionalLight();
    UDirectionalLightComponent* GetComponent() const { return LightComponent; }

    // Starts null; GetComponent returns it as it stands, null included.
    UDirectionalLightComponent* LightComponent = nullptr;
};

class ASkyLight : public AActor
{
    DECLARE_CLASS(ASkyLight, AActor)

public:
    ASkyLight();
    USkyLightComponent* GetLightComponent() const { return SkyLightComponent; }

    // Assigning another component here changes what GetLightComponent returns from then on.
    USkyLightComponent* SkyLightComponent = nullptr;
};
