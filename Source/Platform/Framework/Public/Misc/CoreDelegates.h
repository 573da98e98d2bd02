#pragma once

// Multicast delegates (a list of callbacks that a broadcast calls in the order they were added) and
// the engine's map-load events.

#include "CoreMinimal.h"
#include "UObject/WeakObjectPtr.h"

#include <functional>
#include <utility>
#include <vector>

class UWorld;

// Identifies one binding so it can be removed again; invalid when default-constructed.
class FDelegateHandle
{
public:
    FDelegateHandle() = default;
    bool IsValid() const { return Id != 0; }
    void Reset() { Id = 0; }
    bool operator==(const FDelegateHandle& Other) const = default;

private:
    explicit FDelegateHandle(uint64 InId) : Id(InId) {}
    uint64 Id = 0;

    template <typename...> friend class TMulticastDelegate;
};

template <typename... ParamTypes> class TMulticastDelegate
{
public:
    using FFunction = std::function<void(ParamTypes...)>;

    FDelegateHandle AddLambda(FFunction Function)
    {
        const FDelegateHandle Handle(++LastId);
        Bindings.push_back({Handle, FWeakObjectPtr(), false, std::move(Function)});
        return Handle;
    }
    // Called only while Object is alive; the binding goes away with it.
    template <typename TObject>
    FDelegateHandle AddUObject(TObject* Object, void (TObject::*Method)(ParamTypes...))
    {
        const FDelegateHandle Handle(++LastId);
        Bindings.push_back({Handle, FWeakObjectPtr(Object), true,
                            [Object, Method](ParamTypes... Params) { (Object->*Method)(Params...); }});
        return Handle;
    }
    void Remove(FDelegateHandle Handle)
    {
        std::erase_if(Bindings, [Handle](const FBinding& Binding) { return Binding.Handle == Handle; });
    }
    void RemoveAll(const UObject* Object)
    {
        std::erase_if(Bindings, [Object](const FBinding& Binding)
                      { return Binding.bHasObject && Binding.Object.Get(true) == Object; });
    }
    void Clear() { Bindings.clear(); }
    bool IsBound() const { return !Bindings.empty(); }

    // Bindings added during the broadcast are not called by it; bindings removed during it are not
    // called any more.
    void Broadcast(ParamTypes... Params)
    {
        std::erase_if(Bindings,
                      [](const FBinding& Binding) { return Binding.bHasObject && !Binding.Object.Get(); });
        const std::vector<FBinding> Current = Bindings;
        for (const FBinding& Binding : Current)
        {
            const bool bStillBound =
                std::any_of(Bindings.begin(), Bindings.end(),
                            [&](const FBinding& Other) { return Other.Handle == Binding.Handle; });
            if (bStillBound && (!Binding.bHasObject || Binding.Object.Get()))
            {
                Binding.Function(Params...);
            }
        }
    }

private:
    struct FBinding
    {
        FDelegateHandle Handle;
        FWeakObjectPtr Object;
        bool bHasObject = false;
        FFunction Function;
    };
    std::vector<FBinding> Bindings;
    uint64 LastId = 0;
};

struct FCoreUObjectDelegates
{
    // Before a level loads (the old world still exists); the argument is the level's path as it was
    // asked for ("/Game/Maps/CrashTest").
    static TMulticastDelegate<const FString&>& PreLoadMap();
    // After a level has loaded and its play has begun.
    static TMulticastDelegate<UWorld*>& PostLoadMapWithWorld();
    // Between the stages of a level load (old world gone, level read, play begun), so that a loading
    // screen can be drawn while the game thread loads.
    static TMulticastDelegate<>& LoadingCheckpoint();
};
