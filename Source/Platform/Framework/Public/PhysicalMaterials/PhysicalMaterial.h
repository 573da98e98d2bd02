#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

// Surface properties of a body. Assets of this class are JSON files under Content/.
class UPhysicalMaterial : public UObject
{
    DECLARE_CLASS(UPhysicalMaterial, UObject)

public:
    // Coulomb friction coefficient.
    float Friction = 0.7f;
    float StaticFriction = 0.0f;
    float Restitution = 0.3f;
    // g/cm^3; with a body's volume it gives the mass of bodies that do not override it.
    float Density = 1.0f;
};
