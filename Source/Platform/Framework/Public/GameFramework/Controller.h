#pragma once

// Controllers possess pawns: at most one pawn per controller and one controller per pawn. A controller
// that ends play, or whose pawn ends play, lets go.

#include "GameFramework/Actor.h"

class APawn;

class AController : public AActor
{
    DECLARE_CLASS(AController, AActor)

public:
    // Takes the pawn, first letting go of the current one and taking it from its previous controller;
    // OnPossess runs afterwards. Null or a pawn being destroyed only lets go.
    void Possess(APawn* InPawn);
    // Lets go of the pawn (OnUnPossess runs first).
    void UnPossess();

    APawn* GetPawn() const { return Pawn; }
    template <typename T> T* GetPawn() const { return Cast<T>(Pawn); }

    // Player controllers are local; no other controller is.
    virtual bool IsLocalController() const { return false; }
    bool IsLocalPlayerController() const;

    void EndPlay(EEndPlayReason::Type Reason) override;

protected:
    virtual void OnPossess(APawn* InPawn) {}
    virtual void OnUnPossess() {}

private:
    friend class APawn;
    APawn* Pawn = nullptr;
};
