/*
 * Gives cameras their field-of-view handling and decides which camera a world is seen through. The
 * horizontal angle is stored on the component; the vertical one is derived from it for the aspect
 * ratio asked for. SetViewCamera stores one process-wide choice, and GetViewCamera prefers it over
 * searching the world's actors for an active camera.
 */
#include "Camera/CameraComponent.h"

#include "Camera/CameraActor.h"
#include "Engine/World.h"
#include "UObject/WeakObjectPtr.h"

#include <cmath>

namespace
{
TWeakObjectPtr<UCameraComponent>& ChosenViewCamera()
{
    // Weak, so a destroyed camera reads as null and GetViewCamera falls back to its search.
    static TWeakObjectPtr<UCameraComponent> Camera;
    return Camera;
}
} // namespace

IMPLEMENT_CLASS(UCameraComponent, "Engine")
{
    Class.AddProperty("FieldOfView", &UCameraComponent::FieldOfView);
    Class.AddProperty("NearClipPlane", &UCameraComponent::NearClipPlane);
    Class.AddProperty("bIsActive", &UCameraComponent::bIsActive);
}

IMPLEMENT_CLASS(ACameraActor, "Engine") {}

ACameraActor::ACameraActor()
{
    CameraComponent = CreateDefaultSubobject<UCameraComponent>("CameraComponent");
    SetRootComponent(CameraComponent);
}

void UCameraComponent::SetFieldOfView(float InFieldOfView)
{
    if (std::isfinite(InFieldOfView))
    {
        FieldOfView = FMath::Clamp(InFieldOfView, MinFieldOfView, MaxFieldOfView);
    }
}

float UCameraComponent::GetVerticalFieldOfView(float AspectRatio) const
{
    // FieldOfView is also a registered property and can change without SetFieldOfView, so it is
    // checked and clamped again.
    const float Horizontal =
        FMath::Clamp(std::isfinite(FieldOfView) ? FieldOfView : 90.f, MinFieldOfView, MaxFieldOfView);
    const float Aspect = AspectRatio > 1.e-4f && std::isfinite(AspectRatio) ? AspectRatio : 1.f;
    // Half-angle tangents scale with the picture's sides: 90 degrees across at 16:9 gives 1 /
    // 1.778 = 0.5625, so about 58.7 degrees vertically.
    const float HalfTan = std::tan(FMath::DegreesToRadians(Horizontal) * 0.5f) / Aspect;
    return FMath::RadiansToDegrees(2.f * std::atan(HalfTan));
}

void UCameraComponent::SetViewCamera(UCameraComponent* Camera)
{
    ChosenViewCamera() = Camera;
}

UCameraComponent* UCameraComponent::GetViewCamera(UWorld* World)
{
    if (!World)
    {
        return nullptr;
    }
    UCameraComponent* Chosen = ChosenViewCamera().Get();
    // A choice made for another world is passed over, not cleared.
    if (Chosen && Chosen->GetWorld() == World)
    {
        return Chosen;
    }
    for (AActor* Actor : World->GetActors())
    {
        if (!IsValid(Actor))
        {
            continue;
        }
        for (UActorComponent* Component : Actor->GetComponents())
        {
            if (IsValid(Component) && Component->IsA<UCameraComponent>() &&
                static_cast<UCameraComponent*>(Component)->IsActive())
            {
                return static_cast<UCameraComponent*>(Component);
            }
        }
    }
    return nullptr;
}
