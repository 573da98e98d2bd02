/*
 * Turns mouse and key input into calls of the click handler, and paints the box behind the
 * button's content. A left press sets bIsPressed, captures the mouse and may take the focus; the
 * release clears it and clicks if the pointer is still over the button. An activation key clicks
 * at once on key down, without the pressed state. Painting reads bIsPressed to choose the brush
 * and the text colour.
 */
#include "Widgets/Input/SButton.h"

#include "Framework/Application/SlateApplication.h"

void SButton::Construct(const FArguments& InArgs)
{
    // A style passed in is kept as a pointer, so it must outlive the button.
    Style = InArgs._ButtonStyle ? InArgs._ButtonStyle : &DefaultStyle;
    OnClicked = InArgs._OnClicked;
    bIsFocusable = InArgs._IsFocusable;
    ChildSlot.HAlignment = InArgs._HAlign;
    ChildSlot.VAlignment = InArgs._VAlign;
    ChildSlot.SlotPadding = InArgs._ContentPadding;
    ChildSlot.Widget = InArgs._Content ? InArgs._Content : SNullWidget::NullWidget();
}

FReply SButton::Click()
{
    // The handler may remove this button from its tree; the routing keeps it alive until it returns.
    return OnClicked ? OnClicked() : FReply::Handled();
}

FReply SButton::OnMouseButtonDown(const FGeometry&, const FPointerEvent& MouseEvent)
{
    if (MouseEvent.GetEffectingButton() != SlateKeys::LeftMouseButton || !IsInteractable())
    {
        return FReply::Unhandled();
    }
    bIsPressed = true;
    // The capture brings the release here even after the pointer has left the button, so
    // bIsPressed gets cleared.
    FReply Reply = FReply::Handled().CaptureMouse(shared_from_this());
    if (bIsFocusable)
    {
        Reply.SetUserFocus(shared_from_this(), EFocusCause::Mouse);
    }
    return Reply;
}

FReply SButton::OnMouseButtonUp(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent)
{
    if (MouseEvent.GetEffectingButton() != SlateKeys::LeftMouseButton || !bIsPressed)
    {
        return FReply::Unhandled();
    }
    bIsPressed = false;
    FReply Reply = FReply::Handled().ReleaseMouseCapture();
    if (IsInteractable() && MyGeometry.IsUnderLocation(MouseEvent.GetScreenSpacePosition()))
    {
        // Just the focus request is taken from the click's reply, because the reply returned here
        // must also release the capture.
        const FReply Clicked = Click();
        if (Clicked.GetFocusRecipient())
        {
            Reply.SetUserFocus(Clicked.GetFocusRecipient(), Clicked.GetFocusCause());
        }
    }
    return Reply;
}

FReply SButton::OnKeyDown(const FGeometry&, const FKeyEvent& InKeyEvent)
{
    if (!SlateKeys::IsActivationKey(InKeyEvent.GetKey()) || !IsInteractable())
    {
        return FReply::Unhandled();
    }
    // A held key clicks once; its repeats are swallowed so that they don't reach other widgets.
    if (InKeyEvent.bRepeat)
    {
        return FReply::Handled();
    }
    return Click();
}

void SButton::OnFocusLost(const FFocusEvent&)
{
    bKeyPressed = false;
}

int32 SButton::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                       const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                       int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    // Disabled wins over pressed, and pressed over hovered.
    const FSlateBrush* Brush = !bParentEnabled ? &Style->Disabled
                               : bIsPressed    ? &Style->Pressed
                               : IsHovered()   ? &Style->Hovered
                                               : &Style->Normal;
    FSlateDrawElement::MakeBox(OutDrawElements, LayerId, AllottedGeometry.ToPaintGeometry(), Brush,
                               ESlateDrawEffect::None, InWidgetStyle.GetColorAndOpacityTint());
    FWidgetStyle Style2 = InWidgetStyle;
    Style2.BlendColorAndOpacityTint(bIsPressed    ? Style->PressedForeground
                                    : IsHovered() ? Style->HoveredForeground
                                                  : Style->NormalForeground);
    return PaintArrangedChildren(Args, AllottedGeometry, MyCullingRect, OutDrawElements, LayerId + 1, Style2,
                                 bParentEnabled);
}
