#pragma once

// The game viewport: the window's drawing area as the game sees it. It holds the widget layers the
// game puts on the screen (painted by the Slate module in ascending Z-order, later additions of the
// same Z-order above earlier ones) and the input mode with its focus widget. The framework does not
// know widgets; it only holds them. The window and screenshots are the render module's.

#include "CoreMinimal.h"
#include "UObject/Object.h"

#include <memory>
#include <vector>

class SWidget;
class UGameInstance;
class APlayerController;

// Where input goes: to the game only (driving keys, no widget focus), to the widgets only (the game
// sees no keys), or to both (widgets first).
enum class EInputModeKind : uint8
{
    GameOnly,
    UIOnly,
    GameAndUI,
};

class UGameViewportClient : public UObject
{
    DECLARE_CLASS(UGameViewportClient, UObject)

public:
    struct FLayer
    {
        std::shared_ptr<SWidget> Widget;
        int32 ZOrder = 0;
    };

    // A widget that is already shown is not added twice (its Z-order stays).
    void AddViewportWidgetContent(std::shared_ptr<SWidget> Widget, int32 ZOrder = 0);
    void RemoveViewportWidgetContent(const std::shared_ptr<SWidget>& Widget);
    void RemoveAllViewportWidgets();
    // Bottom to top.
    const std::vector<FLayer>& GetWidgetLayers() const { return Layers; }
    bool HasWidget(const std::shared_ptr<SWidget>& Widget) const;

    void SetInputMode(EInputModeKind Mode, std::shared_ptr<SWidget> FocusWidget = nullptr);
    EInputModeKind GetInputMode() const { return InputMode; }
    // The widget that should have keyboard focus (empty for game-only input or when it is gone).
    std::shared_ptr<SWidget> GetFocusWidget() const { return FocusWidget.lock(); }

    // Whether the mouse cursor is shown: the wish of the first player controller of the current world.
    bool ShouldShowMouseCursor() const;

    // The drawable size in pixels, as the window reports it; 0 x 0 without a window (-nullrhi).
    void SetViewportSize(int32 Width, int32 Height);
    int32 GetViewportSizeX() const { return SizeX; }
    int32 GetViewportSizeY() const { return SizeY; }

    UGameInstance* GetGameInstance() const;

private:
    std::vector<FLayer> Layers;
    EInputModeKind InputMode = EInputModeKind::GameOnly;
    std::weak_ptr<SWidget> FocusWidget;
    int32 SizeX = 0;
    int32 SizeY = 0;
};
