#pragma once

// The main menu, owned by the main-menu player controller. When built it takes the game instance's
// pending message and shows it for 8 s. Its pages (home, play, online, settings) come with the menu
// work; the page index and the message stand.

#include "CoreMinimal.h"
#include "Internationalization/Text.h"
#include "UObject/WeakObjectPtr.h"
#include "Widgets/SLeafWidget.h"

class AVQMenuPlayerController;

class SVQMainMenu : public SLeafWidget
{
public:
    static constexpr float MessageSeconds = 8.f;
    enum EPage : int32
    {
        Home = 0,
        Play = 1,
        Online = 2,
        Settings = 3,
    };

    SLATE_BEGIN_ARGS(SVQMainMenu) {}
    SLATE_ARGUMENT(AVQMenuPlayerController*, Owner)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    AVQMenuPlayerController* GetOwner() const { return Owner.Get(); }

    // Switches to the page unless it is shown already.
    void GoToPage(int32 Page);
    int32 GetPage() const { return CurrentPage; }

    const FText& GetMessage() const { return Message; }
    // Seconds the message is still shown.
    float GetMessageTimeLeft() const { return MessageTimeLeft; }

    void Tick(const FGeometry& AllottedGeometry, const double InCurrentTime,
              const float InDeltaTime) override;
    FVector2f ComputeDesiredSize(float) const override { return {64.f, 64.f}; }

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    TWeakObjectPtr<AVQMenuPlayerController> Owner;
    int32 CurrentPage = Home;
    FText Message;
    float MessageTimeLeft = 0.f;
};
