#pragma once

#include "GameFramework/Actor.h"

// A place where players may spawn; its root component gives location and facing.
class APlayerStart : public AActor
{
    DECLARE_CLASS(APlayerStart, AActor)

public:
    APlayerStart();

    // Chooses among starts (compared like names, without regard to case).
    FName PlayerStartTag;
};
