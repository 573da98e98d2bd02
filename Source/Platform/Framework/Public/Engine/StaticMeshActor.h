#pragma once

#include "Components/StaticMeshComponent.h"
#include "GameFramework/Actor.h"

// An actor made of one static mesh component, its root ("StaticMeshComponent0").
class AStaticMeshActor : public AActor
{
    DECLARE_CLASS(AStaticMeshActor, AActor)

public:
    AStaticMeshActor();

    UStaticMeshComponent* GetStaticMeshComponent() const { return StaticMeshComponent; }

    UStaticMeshComponent* StaticMeshComponent = nullptr;
};
