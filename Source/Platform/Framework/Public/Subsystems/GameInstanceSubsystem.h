#pragma once

// Subsystems held by the game instance: made when the game instance initialises (in class
// registration order), deinitialised when it shuts down. They outlive every level change.
// UGameInstance::GetSubsystem finds them.

#include "Subsystems/Subsystem.h"

class UGameInstance;

class UGameInstanceSubsystem : public USubsystem
{
    DECLARE_CLASS(UGameInstanceSubsystem, USubsystem)

public:
    UGameInstanceSubsystem();
    ~UGameInstanceSubsystem() override = 0;

    // Only for a game instance.
    bool ShouldCreateSubsystem(UObject* Outer) const override;

    UGameInstance* GetGameInstance() const;
    // The game instance's current world (null between levels).
    UWorld* GetWorld() const override;
};
