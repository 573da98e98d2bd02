#include "Physics/PhysicsModule.h"

namespace
{
bool GStarted = false;
}

void FPhysicsModule::Startup()
{
    GStarted = true;
}

bool FPhysicsModule::IsStarted()
{
    return GStarted;
}
