#pragma once

// A wheel's knuckle taken as a rigid body of its four nodes (H, LBJ, UBJ, TR): its mass, mass centre,
// the nodes' offsets from that centre and its inverse inertia, as the tyre and the brake push it.

#include "CoreTypes.h"
#include "Math/Vector.h"
#include "Physics/VQMatrix3.h"

#include <array>

struct FVQKnuckleMass
{
    std::array<int32, 4> Nodes{};
    std::array<float, 4> Masses{};
    // Node positions relative to the mass centre.
    std::array<FVector3f, 4> Offsets{};
    float TotalMass = 0.f;
    FVector3f Centre = FVector3f(0.f);
    FVQMatrix3 InverseInertia;
    bool bInvertible = false;
};
