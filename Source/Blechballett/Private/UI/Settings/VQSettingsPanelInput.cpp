// The panel's tick and input handlers, and the starters of a rebinding capture.

#include "UI/Settings/VQSettingsPanel.h"

#include "Framework/Application/SlateApplication.h"

// TickFrame runs before the capture's step, so whatever Capture.Tick changes in this call is seen
// by TickFrame one tick later.
void SVQSettingsPanel::Tick(const FGeometry&, const double, const float InDeltaTime)
{
    TickFrame(InDeltaTime);
    Capture.Tick(InDeltaTime);
}

// The capture decides whether the key is used. Its true becomes Handled, which ends the event's
// way up the widget tree; its false becomes Unhandled, which lets parent widgets have the key.
FReply SVQSettingsPanel::OnKeyDown(const FGeometry&, const FKeyEvent& InKeyEvent)
{
    return Capture.OnKeyDown(FKey(InKeyEvent.GetKey()), Confirmation.get()) ? FReply::Handled()
                                                                            : FReply::Unhandled();
}

FReply SVQSettingsPanel::OnMouseButtonDown(const FGeometry&, const FPointerEvent& MouseEvent)
{
    return Capture.OnMouseButtonDown(FKey(MouseEvent.GetEffectingButton())) ? FReply::Handled()
                                                                            : FReply::Unhandled();
}

FReply SVQSettingsPanel::OnAnalogValueChanged(const FGeometry&, const FAnalogInputEvent& InAnalogInputEvent)
{
    return Capture.OnAnalogValueChanged(FKey(InAnalogInputEvent.GetKey()),
                                        InAnalogInputEvent.GetAnalogValue())
               ? FReply::Handled()
               : FReply::Unhandled();
}

FReply SVQSettingsPanel::StartKeyCapture(EVQAction Action, bool bSecondary)
{
    Capture.StartKeyCapture(Action, bSecondary);
    // Key events start at the focused widget and bubble up, so the panel takes the focus itself; a
    // focused child could use up a key before OnKeyDown sees it.
    FSlateApplication::Get().SetKeyboardFocus(shared_from_this(), EFocusCause::SetDirectly);
    return FReply::Handled();
}

void SVQSettingsPanel::StartAxisCapture(EVQAxisAction Axis)
{
    Capture.StartAxisCapture(Axis);
}

void SVQSettingsPanel::StartDeviceButtonCapture(FStringView ActionName)
{
    Capture.StartDeviceButtonCapture(ActionName);
}
