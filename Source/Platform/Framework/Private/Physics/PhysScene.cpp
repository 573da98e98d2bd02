/*
 * Stores one replaceable factory that builds a physics scene for a world; with none set, creation
 * returns null.
 */
#include "Physics/PhysScene.h"

namespace
{
FPhysScene::FFactory& Factory()
{
    static FPhysScene::FFactory Instance;
    return Instance;
}
} // namespace

void FPhysScene::SetFactory(FFactory InFactory)
{
    Factory() = std::move(InFactory);
}

std::unique_ptr<FPhysScene> FPhysScene::CreateForWorld(UWorld* World)
{
    return Factory() ? Factory()(World) : nullptr;
}
