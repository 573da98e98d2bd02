/*
 * Runs one-shot callbacks after a delay, measured on a clock that advances only when Tick is
 * called. Setting a timer stores an entry and gives the caller a numeric handle, through which it
 * is queried, cleared or replaced. Tick moves the clock, then fires what is due, earliest first.
 */
#include "TimerManager.h"

#include <algorithm>

void FTimerManager::SetTimer(FTimerHandle& InOutHandle, std::function<void()> Callback, float Delay)
{
    // Setting through a handle in use replaces its timer; a non-positive delay or empty callback
    // therefore just clears it.
    ClearTimer(InOutHandle);
    if (Delay <= 0.f || !Callback)
    {
        return;
    }
    FTimer Timer;
    Timer.Handle = ++LastHandle;
    Timer.DueTime = Now + Delay;
    Timer.Order = ++LastOrder;
    Timer.Callback = std::move(Callback);
    Timers.push_back(std::move(Timer));
    InOutHandle.Handle = LastHandle;
}

void FTimerManager::SetTimer(FTimerHandle& InOutHandle, const UObject* Object, std::function<void()> Callback,
                             float Delay)
{
    SetTimer(InOutHandle, std::move(Callback), Delay);
    if (InOutHandle.IsValid())
    {
        // A valid handle means the call above has just appended the timer, so back() is that
        // entry.
        Timers.back().bHasObject = true;
        Timers.back().Object = Object;
    }
}

void FTimerManager::ClearTimer(FTimerHandle& InOutHandle)
{
    if (InOutHandle.IsValid())
    {
        const uint64 Handle = InOutHandle.Handle;
        std::erase_if(Timers, [Handle](const FTimer& Timer) { return Timer.Handle == Handle; });
    }
    InOutHandle.Invalidate();
}

void FTimerManager::ClearAllTimersForObject(const UObject* Object)
{
    std::erase_if(Timers, [Object](const FTimer& Timer)
                  { return Timer.bHasObject && Timer.Object.Get(true) == Object; });
}

bool FTimerManager::IsTimerActive(FTimerHandle Handle) const
{
    // A pending timer reports at least 0 even when overdue; -1 means it fired, was cleared or
    // never existed.
    return GetTimerRemaining(Handle) >= 0.f;
}

float FTimerManager::GetTimerRemaining(FTimerHandle Handle) const
{
    for (const FTimer& Timer : Timers)
    {
        if (Handle.IsValid() && Timer.Handle == Handle.Handle)
        {
            return static_cast<float>(std::max(0.0, Timer.DueTime - Now));
        }
    }
    return -1.f;
}

void FTimerManager::Tick(float DeltaSeconds)
{
    Now += DeltaSeconds;
    // Only timers that existed before this tick; a callback may set or clear timers.
    const uint64 LastOrderBefore = LastOrder;
    for (;;)
    {
        // Searched afresh each round because callbacks change Timers. Timers due at 0.8 and 0.5
        // fire 0.5 first; equal times go by Order.
        auto Due = Timers.end();
        for (auto It = Timers.begin(); It != Timers.end(); ++It)
        {
            if (It->Order <= LastOrderBefore && It->DueTime <= Now &&
                (Due == Timers.end() || It->DueTime < Due->DueTime ||
                 (It->DueTime == Due->DueTime && It->Order < Due->Order)))
            {
                Due = It;
            }
        }
        if (Due == Timers.end())
        {
            return;
        }
        // Taken out before the call, since a callback that sets a timer may reallocate the vector.
        FTimer Timer = std::move(*Due);
        Timers.erase(Due);
        if (!Timer.bHasObject || Timer.Object.Get())
        {
            Timer.Callback();
        }
    }
}
