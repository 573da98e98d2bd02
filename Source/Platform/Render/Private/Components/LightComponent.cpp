/*
 * Sets up the light classes: the property names they expose, their starting values and how each
 * light actor is put together. Each actor's constructor creates its own component as a default
 * subobject and then makes it the root, so placing the actor places the light.
 */
#include "Components/LightActors.h"
#include "Components/LightComponent.h"

IMPLEMENT_CLASS(ULightComponentBase, "Engine")
{
    Class.AddProperty("Intensity", &ULightComponentBase::Intensity);
    Class.AddProperty("CastShadows", &ULightComponentBase::CastShadows);
}

IMPLEMENT_CLASS(UDirectionalLightComponent, "Engine")
{
    Class.AddProperty("DynamicShadowDistanceMovableLight",
                      &UDirectionalLightComponent::DynamicShadowDistanceMovableLight);
}

IMPLEMENT_CLASS(USkyLightComponent, "Engine") {}

IMPLEMENT_CLASS(ADirectionalLight, "Engine") {}

IMPLEMENT_CLASS(ASkyLight, "Engine") {}

UDirectionalLightComponent::UDirectionalLightComponent()
{
    Intensity = 3.f;
    LightColor = FLinearColor(1.f, 0.96f, 0.9f);
}

USkyLightComponent::USkyLightComponent()
{
    LightColor = FLinearColor(0.45f, 0.55f, 0.7f);
    // Runs after the base constructor, so it replaces whatever value the base gave.
    CastShadows = false;
}

ADirectionalLight::ADirectionalLight()
{
    LightComponent = CreateDefaultSubobject<UDirectionalLightComponent>("LightComponent");
    SetRootComponent(LightComponent);
}

ASkyLight::ASkyLight()
{
    SkyLightComponent = CreateDefaultSubobject<USkyLightComponent>("SkyLightComponent");
    SetRootComponent(SkyLightComponent);
}
