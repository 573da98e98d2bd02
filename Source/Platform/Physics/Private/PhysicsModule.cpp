#include "Physics/PhysicsModule.h"

#include "BulletPhysScene.h"

namespace
{
bool GStarted = false;
}

void FPhysicsModule::Startup()
{
    if (GStarted)
    {
        return;
    }
    GStarted = true;
    FPhysScene::SetFactory([](UWorld* World) -> std::unique_ptr<FPhysScene>
                           { return std::make_unique<FBulletPhysScene>(World); });
}

bool FPhysicsModule::IsStarted()
{
    return GStarted;
}

// Referenced from the module's link options, so every program that links the module starts it.
extern "C"
{
    int VQPhysicsModuleAnchor = 0;
}

namespace
{
const struct FPhysicsStartup
{
    FPhysicsStartup() { FPhysicsModule::Startup(); }
} GPhysicsStartup;
} // namespace
