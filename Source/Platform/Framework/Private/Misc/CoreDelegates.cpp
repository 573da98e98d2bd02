/*
 * Holds shared map-loading delegates as function-local statics, each built on first use, so even
 * another file's static initialiser can bind to them.
 */
#include "Misc/CoreDelegates.h"

TMulticastDelegate<const FString&>& FCoreUObjectDelegates::PreLoadMap()
{
    static TMulticastDelegate<const FString&> Delegate;
    return Delegate;
}

TMulticastDelegate<UWorld*>& FCoreUObjectDelegates::PostLoadMapWithWorld()
{
    static TMulticastDelegate<UWorld*> Delegate;
    return Delegate;
}

TMulticastDelegate<>& FCoreUObjectDelegates::LoadingCheckpoint()
{
    static TMulticastDelegate<> Delegate;
    return Delegate;
}
