/*
 * Keeps one process-wide list of hooks, sorted by ascending priority, that the engine loop calls
 * in order. A mutex guards the list, but GetHooks hands out a copy, so a hook can register or
 * unregister during a walk without a deadlock or broken iterators; the change shows in the next
 * copy.
 */
#include "Engine/EngineLoopHooks.h"

#include <algorithm>
#include <mutex>

namespace
{
struct FHookEntry
{
    IEngineLoopHook* Hook = nullptr;
    int32 Priority = 0;
};

// Created on first use, so hooks can register during static initialization of other source files.
std::mutex& HookMutex()
{
    static std::mutex Mutex;
    return Mutex;
}

std::vector<FHookEntry>& HookList()
{
    static std::vector<FHookEntry> List;
    return List;
}
} // namespace

void FEngineLoopHooks::Register(IEngineLoopHook* Hook, int32 Priority)
{
    if (!Hook)
    {
        return;
    }
    std::lock_guard Lock(HookMutex());
    std::vector<FHookEntry>& List = HookList();
    // A hook registered twice keeps its first priority.
    if (std::any_of(List.begin(), List.end(), [Hook](const FHookEntry& E) { return E.Hook == Hook; }))
    {
        return;
    }
    // After every hook of the same or a lower priority, so equal priorities keep their order.
    auto Where = std::upper_bound(List.begin(), List.end(), Priority,
                                  [](int32 P, const FHookEntry& E) { return P < E.Priority; });
    List.insert(Where, FHookEntry{Hook, Priority});
}

// A copy from GetHooks may still hold the pointer, so the hook must outlive any walk in progress.
void FEngineLoopHooks::Unregister(IEngineLoopHook* Hook)
{
    std::lock_guard Lock(HookMutex());
    std::vector<FHookEntry>& List = HookList();
    List.erase(std::remove_if(List.begin(), List.end(), [Hook](const FHookEntry& E) { return E.Hook == Hook; }),
               List.end());
}

std::vector<IEngineLoopHook*> FEngineLoopHooks::GetHooks()
{
    std::lock_guard Lock(HookMutex());
    std::vector<IEngineLoopHook*> Result;
    Result.reserve(HookList().size());
    for (const FHookEntry& Entry : HookList())
    {
        Result.push_back(Entry.Hook);
    }
    return Result;
}
