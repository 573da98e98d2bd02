#pragma once

// A clickable area around content: a press of the left button inside it and a release inside it is
// one click (OnClicked), and so is Enter, Space or the gamepad's bottom face button while it has the
// keyboard focus. It draws its style's brush for its state and pads its content.

#include "Widgets/SCompoundWidget.h"

struct FButtonStyle
{
    FSlateBrush Normal = FSlateBrush(ESlateBrushDrawType::NoDrawType, FLinearColor::White);
    FSlateBrush Hovered = FSlateBrush(ESlateBrushDrawType::NoDrawType, FLinearColor::White);
    FSlateBrush Pressed = FSlateBrush(ESlateBrushDrawType::NoDrawType, FLinearColor::White);
    FSlateBrush Disabled = FSlateBrush(ESlateBrushDrawType::NoDrawType, FLinearColor::White);
    FLinearColor NormalForeground = FLinearColor::White;
    FLinearColor HoveredForeground = FLinearColor::White;
    FLinearColor PressedForeground = FLinearColor::White;
    FMargin NormalPadding;
    FMargin PressedPadding;
};

class SButton : public SCompoundWidget
{
public:
    SLATE_BEGIN_ARGS(SButton) : _HAlign(HAlign_Fill), _VAlign(VAlign_Fill), _IsFocusable(true) {}
    SLATE_ARGUMENT(const FButtonStyle*, ButtonStyle)
    SLATE_ARGUMENT(EHorizontalAlignment, HAlign)
    SLATE_ARGUMENT(EVerticalAlignment, VAlign)
    SLATE_ARGUMENT(FMargin, ContentPadding)
    SLATE_ARGUMENT(bool, IsFocusable)
    SLATE_EVENT(FOnClicked, OnClicked)
    SLATE_DEFAULT_SLOT(FArguments, Content)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    bool IsPressed() const { return bIsPressed; }
    void SetOnClicked(FOnClicked InOnClicked) { OnClicked = std::move(InOnClicked); }

    bool SupportsKeyboardFocus() const override { return bIsFocusable; }
    FReply OnMouseButtonDown(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent) override;
    FReply OnMouseButtonUp(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent) override;
    FReply OnKeyDown(const FGeometry& MyGeometry, const FKeyEvent& InKeyEvent) override;
    void OnMouseCaptureLost() override { bIsPressed = false; }
    void OnFocusLost(const FFocusEvent&) override;

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    FReply Click();

    const FButtonStyle* Style = nullptr;
    FButtonStyle DefaultStyle;
    FOnClicked OnClicked;
    bool bIsFocusable = true;
    bool bIsPressed = false;
    bool bKeyPressed = false;
};
