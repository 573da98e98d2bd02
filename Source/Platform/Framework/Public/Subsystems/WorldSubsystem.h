#pragma once

// Subsystems held by a world: made when the world is created (after its physics scene), told when
// the world begins play (before any actor begins play), deinitialised when the world is destroyed
// (after its actors have ended play). UWorld::GetSubsystem finds them.

#include "Engine/EngineTypes.h"
#include "Subsystems/Subsystem.h"

class UWorld;

class UWorldSubsystem : public USubsystem
{
    DECLARE_CLASS(UWorldSubsystem, USubsystem)

public:
    UWorldSubsystem();
    ~UWorldSubsystem() override = 0;

    // By default: worlds of the types DoesSupportWorldType accepts.
    bool ShouldCreateSubsystem(UObject* Outer) const override;
    // After every subsystem of the world has been initialised.
    virtual void PostInitialize() {}
    virtual void OnWorldBeginPlay(UWorld& InWorld) {}

    UWorld* GetWorld() const override;
    UWorld& GetWorldRef() const { return *GetWorld(); }

protected:
    // Game, editor and play-in-editor worlds.
    virtual bool DoesSupportWorldType(EWorldType::Type WorldType) const;
};
