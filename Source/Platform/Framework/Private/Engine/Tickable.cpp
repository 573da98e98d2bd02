/*
 * Ticks free-standing objects that join a process-wide list when constructed and leave it when
 * destroyed. A pass walks a copy of that list in registration order, so a tick may create or
 * destroy tickables; new ones wait for the next pass.
 */
#include "Tickable.h"

#include <algorithm>
#include <vector>

namespace
{
// Game thread only, like every tickable.
std::vector<FTickableGameObject*>& TickableList()
{
    // Built on first use, so a tickable constructed during static initialisation finds it ready.
    static std::vector<FTickableGameObject*> List;
    return List;
}
} // namespace

FTickableGameObject::FTickableGameObject()
{
    TickableList().push_back(this);
}

FTickableGameObject::~FTickableGameObject()
{
    std::erase(TickableList(), this);
}

void FTickableGameObject::TickObjects(float DeltaSeconds, bool bWorldPaused)
{
    const std::vector<FTickableGameObject*> Current = TickableList();
    for (FTickableGameObject* Object : Current)
    {
        // Still registered: a tick before this one may have destroyed it.
        const std::vector<FTickableGameObject*>& Live = TickableList();
        if (std::find(Live.begin(), Live.end(), Object) == Live.end())
        {
            continue;
        }
        if (Object->IsTickable() && (!bWorldPaused || Object->IsTickableWhenPaused()))
        {
            Object->Tick(DeltaSeconds);
        }
    }
}
