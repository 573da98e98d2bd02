#pragma once

// The test harness's actor: the in-game game mode spawns one in test mode ("VQTest="); it spawns,
// places and drives its own car. The scripted tests themselves come with the harness.

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"

UCLASS()
class AVQTestRunner : public AActor
{
    DECLARE_CLASS(AVQTestRunner, AActor)

public:
    AVQTestRunner();
};
