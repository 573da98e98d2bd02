/*
 * Turns a listener distance into a linear volume factor.
 */
#include "Sound/SoundAttenuation.h"

#include <algorithm>

float FSoundAttenuationSettings::Evaluate(double Distance) const
{
    if (!bAttenuate)
    {
        return 1.f;
    }
    const double Radius = std::max(AttenuationShapeExtents.X, 0.0);
    const double Beyond = Distance - Radius;
    // Negated so that a NaN distance also plays at full volume.
    if (!(Beyond > 0.0))
    {
        return 1.f;
    }
    if (!(FalloffDistance > 0.f))
    {
        return 0.f;
    }
    // By default 2200 cm gives 1 - 1800/3600 = 0.5.
    return static_cast<float>(std::max(0.0, 1.0 - Beyond / FalloffDistance));
}
