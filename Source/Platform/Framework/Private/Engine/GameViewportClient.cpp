/*
 * Holds the widgets laid over the game view as a list of layers sorted by rising Z-order, together
 * with the input mode, the focus widget and the view size. Layers share ownership of their
 * widgets, while the focus widget is held weakly and may expire by itself. Cursor visibility is
 * not kept here: it is asked of the first local player controller, reached through the game
 * instance that is this object's outer.
 */
#include "Engine/GameViewportClient.h"

#include "Engine/GameInstance.h"
#include "GameFramework/PlayerController.h"

#include <algorithm>

IMPLEMENT_CLASS(UGameViewportClient, "Engine") {}

// A null widget or one already shown is ignored. Adding a shown widget again with another Z-order
// does not move it; it has to be removed first.
void UGameViewportClient::AddViewportWidgetContent(std::shared_ptr<SWidget> Widget, int32 ZOrder)
{
    if (!Widget || HasWidget(Widget))
    {
        return;
    }
    // Above every layer of the same or a lower Z-order.
    auto Where = std::upper_bound(Layers.begin(), Layers.end(), ZOrder,
                                  [](int32 Z, const FLayer& Layer) { return Z < Layer.ZOrder; });
    // Inserting at this place keeps the list sorted, which the binary search of the next call
    // relies on. With Z-orders 0, 10, 10, 20, a new 10 goes in at index 3, after its equals and
    // below 20.
    Layers.insert(Where, FLayer{std::move(Widget), ZOrder});
}

// An unknown widget is no error. The focus widget is left as it is, unlike in
// RemoveAllViewportWidgets.
void UGameViewportClient::RemoveViewportWidgetContent(const std::shared_ptr<SWidget>& Widget)
{
    std::erase_if(Layers, [&](const FLayer& Layer) { return Layer.Widget == Widget; });
}

void UGameViewportClient::RemoveAllViewportWidgets()
{
    Layers.clear();
    FocusWidget.reset();
}

bool UGameViewportClient::HasWidget(const std::shared_ptr<SWidget>& Widget) const
{
    return Widget && std::any_of(Layers.begin(), Layers.end(),
                                 [&](const FLayer& Layer) { return Layer.Widget == Widget; });
}

// With GameOnly the widget passed in is ignored and an earlier focus is cleared. In the other
// modes the weak reference does not keep the widget alive, so a user of it must be ready for it to
// be gone.
void UGameViewportClient::SetInputMode(EInputModeKind Mode, std::shared_ptr<SWidget> InFocusWidget)
{
    InputMode = Mode;
    FocusWidget =
        Mode == EInputModeKind::GameOnly ? std::weak_ptr<SWidget>() : std::weak_ptr<SWidget>(InFocusWidget);
}

// False when there is no game instance or no controller yet, for example before a world is loaded.
bool UGameViewportClient::ShouldShowMouseCursor() const
{
    const UGameInstance* GameInstance = GetGameInstance();
    const APlayerController* Controller =
        GameInstance ? GameInstance->GetFirstLocalPlayerController() : nullptr;
    return Controller && Controller->ShouldShowMouseCursor();
}

void UGameViewportClient::SetViewportSize(int32 Width, int32 Height)
{
    // Negative sizes become 0, so the stored size can be zero but not below it. Code that divides
    // by it must allow for that.
    SizeX = std::max(0, Width);
    SizeY = std::max(0, Height);
}

UGameInstance* UGameViewportClient::GetGameInstance() const
{
    return Cast<UGameInstance>(GetOuter());
}
