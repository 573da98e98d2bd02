#pragma once

#include "GameFramework/Actor.h"

// An actor that a controller can possess (cars are pawns).
class APawn : public AActor
{
    DECLARE_CLASS(APawn, AActor)
};
