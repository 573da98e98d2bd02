#pragma once

// The in-game chat box, owned by the in-game player controller while it is open (server sessions
// only). Typing, sending and the line history come with the chat-box work; what stands is its
// owner, its text box for keyboard focus and the close delegate the controller binds.

#include "CoreMinimal.h"
#include "UObject/WeakObjectPtr.h"
#include "Widgets/SLeafWidget.h"

#include <functional>

class AVQPlayerController;

class SVQChatBox : public SLeafWidget
{
public:
    SLATE_BEGIN_ARGS(SVQChatBox) {}
    SLATE_ARGUMENT(AVQPlayerController*, Owner)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    AVQPlayerController* GetOwner() const { return Owner.Get(); }

    // The widget that takes the typed line (the controller gives it keyboard focus).
    TSharedPtr<SWidget> GetTextBox() { return shared_from_this(); }
    // Run when the box closes: after a non-empty line was sent, or when it was cancelled.
    std::function<void()> OnClose;
    void Close()
    {
        if (OnClose)
        {
            OnClose();
        }
    }

    FVector2f ComputeDesiredSize(float) const override { return {400.f, 40.f}; }

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override
    {
        return LayerId;
    }

private:
    TWeakObjectPtr<AVQPlayerController> Owner;
};
