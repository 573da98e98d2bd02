#pragma once

// An actor that is a camera: its root is a camera component ("CameraComponent").

#include "Camera/CameraComponent.h"
#include "GameFramework/Actor.h"

class ACameraActor : public AActor
{
    DECLARE_CLASS(ACameraActor, AActor)

public:
    ACameraActor();

    UCameraComponent* GetCameraComponent() const { return CameraComponent; }

    UCameraComponent* CameraComponent = nullptr;
};
