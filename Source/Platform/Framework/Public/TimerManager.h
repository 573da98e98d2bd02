#pragma once

// One-shot timers of a world. A timer runs its callback once, on the first world tick at which its
// delay (in game seconds: the delay does not run down while the world is paused) has passed; the world
// ticks its timers after its tick groups.

#include "CoreMinimal.h"
#include "UObject/WeakObjectPtr.h"

#include <functional>
#include <vector>

class FTimerHandle
{
public:
    bool IsValid() const { return Handle != 0; }
    void Invalidate() { Handle = 0; }
    bool operator==(const FTimerHandle& Other) const = default;

private:
    uint64 Handle = 0;
    friend class FTimerManager;
};

class FTimerManager
{
public:
    // Sets (or, for a handle that is still active, replaces) a timer that runs Callback after Delay
    // seconds. A delay of 0 or less clears the timer instead. With an object, the callback runs only
    // while that object is alive.
    void SetTimer(FTimerHandle& InOutHandle, std::function<void()> Callback, float Delay);
    void SetTimer(FTimerHandle& InOutHandle, const UObject* Object, std::function<void()> Callback,
                  float Delay);
    void ClearTimer(FTimerHandle& InOutHandle);
    void ClearAllTimersForObject(const UObject* Object);
    bool IsTimerActive(FTimerHandle Handle) const;
    // Seconds until the timer runs; -1 when it is not active.
    float GetTimerRemaining(FTimerHandle Handle) const;

    // Advances every timer by DeltaSeconds and runs those that are due, in the order they fall due
    // (equal times in the order they were set). Timers set by a callback start counting next tick.
    void Tick(float DeltaSeconds);

private:
    struct FTimer
    {
        uint64 Handle = 0;
        double DueTime = 0.0;
        uint64 Order = 0;
        bool bHasObject = false;
        FWeakObjectPtr Object;
        std::function<void()> Callback;
    };
    std::vector<FTimer> Timers;
    double Now = 0.0;
    uint64 LastHandle = 0;
    uint64 LastOrder = 0;
};
