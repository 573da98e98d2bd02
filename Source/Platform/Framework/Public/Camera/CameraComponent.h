#pragma once

// A point of view: the component's world transform places the eye (looking along its X axis, Z up)
// and FieldOfView is the horizontal opening angle; the vertical one follows from the aspect ratio
// of the target drawn into.
//
// The renderer draws the game world through the view camera: the one set with SetViewCamera while
// it is alive, else the first camera component of the world that is active.

#include "Components/SceneComponent.h"
#include "CoreMinimal.h"

class UWorld;

class UCameraComponent : public USceneComponent
{
    DECLARE_CLASS(UCameraComponent, USceneComponent)

public:
    static constexpr float MinFieldOfView = 5.f;
    static constexpr float MaxFieldOfView = 170.f;

    // Reflected. Horizontal, degrees.
    float FieldOfView = 90.f;
    // Reflected. Near clipping distance, cm.
    float NearClipPlane = 10.f;
    // Reflected. Cameras that are not active are skipped when the renderer looks for a view.
    bool bIsActive = true;

    // Clamped to MinFieldOfView..MaxFieldOfView; a value that is not a number is ignored.
    void SetFieldOfView(float InFieldOfView);
    void SetActive(bool bNewActive) { bIsActive = bNewActive; }
    bool IsActive() const { return bIsActive; }

    // The vertical field of view (degrees) for a target of Width x Height pixels.
    float GetVerticalFieldOfView(float AspectRatio) const;

    // The camera the renderer draws through (held weakly: a destroyed camera is no longer used).
    // Null clears the choice.
    static void SetViewCamera(UCameraComponent* Camera);
    // The chosen camera when it is alive and belongs to World, else World's first active camera
    // component; null when World has none.
    static UCameraComponent* GetViewCamera(UWorld* World);
};
