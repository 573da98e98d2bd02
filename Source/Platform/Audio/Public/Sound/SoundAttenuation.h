#pragma once

// How a sound's volume falls off with the listener's distance and whether it is panned toward the
// listener's side. Only the sphere shape is offered: full volume inside the sphere, then a linear
// fall to silence over the falloff distance.

#include "CoreMinimal.h"

enum class EAttenuationShape : uint8
{
    Sphere,
};

struct FSoundAttenuationSettings
{
    bool bAttenuate = true;
    bool bSpatialize = true;
    EAttenuationShape AttenuationShape = EAttenuationShape::Sphere;
    // Sphere: X is the radius of full volume, cm.
    FVector AttenuationShapeExtents = FVector(400.0, 0.0, 0.0);
    // Beyond the shape the volume falls linearly to zero over this distance, cm.
    float FalloffDistance = 3600.f;

    // Volume factor 0..1 at a distance from the sound's origin, cm (1 without attenuation).
    float Evaluate(double Distance) const;
};
