#pragma once

#include "GameFramework/Actor.h"
#include "GameFramework/Controller.h"

// An actor that a controller can possess (cars are pawns).
class APawn : public AActor
{
    DECLARE_CLASS(APawn, AActor)

public:
    // The possessing controller; null when none.
    AController* GetController() const { return Controller; }
    template <typename T> T* GetController() const { return Cast<T>(Controller); }
    // Possessed by a player controller of this program (there are no remote players' controllers).
    bool IsLocallyControlled() const;
    bool IsPlayerControlled() const { return IsLocallyControlled(); }

    // Told by the controller after it has taken the pawn / before it lets it go.
    virtual void PossessedBy(AController* NewController);
    virtual void UnPossessed();

    void EndPlay(EEndPlayReason::Type Reason) override;

private:
    AController* Controller = nullptr;
};
