#include "Physics/VQSoftBody.h"

// Stand-in until the tyre model lands: wheels exert no force.
void FVQSoftBody::UpdateDrivetrain(float H, FVQWorldCollision& World)
{
}

void FVQSoftBody::ApplyHubForce(int32 Wheel, const FVector3f& Force, const FVector3f& Point, const FVector3f& Moment)
{
}

float FVQSoftBody::KnuckleEffectiveMass(int32 Wheel, const FVector3f& Point, const FVector3f& Direction) const
{
    return 0.f;
}
