#include "Physics/VQSoftBody.h"

// Stand-in until the drivetrain lands: the car has no engine, gearbox or brakes yet.
void FVQSoftBody::UpdateGearbox(float FrameSeconds)
{
}

void FVQSoftBody::SplitDifferentialTorque(int32 WheelA, int32 WheelB, float Torque)
{
}
