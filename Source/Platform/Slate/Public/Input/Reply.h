/*
 * Builds a handler's answer as a value: a static factory sets the handled flag, chained setters
 * record requests, and getters let the caller read them back. The setters only store; capture and
 * focus do not change here.
 */
#pragma once

// What an event handler answers: whether it handled the event, and what the application should do
// next (take or give up the mouse capture, move the keyboard focus).

#include "Input/Events.h"
#include "Templates/SharedPointer.h"

class SWidget;

class FReply
{
public:
    static FReply Handled()
    {
        FReply Reply;
        Reply.bHandled = true;
        return Reply;
    }
    static FReply Unhandled() { return FReply(); }

    // Returns a reference to this same reply, so a chain begun on the temporary from Handled()
    // must be copied out, as a return by value does, before the full expression ends.
    FReply& CaptureMouse(TSharedRef<SWidget> Widget)
    {
        MouseCaptor = std::move(Widget);
        return *this;
    }
    FReply& ReleaseMouseCapture()
    {
        bReleaseMouseCapture = true;
        return *this;
    }
    FReply& SetUserFocus(TSharedRef<SWidget> Widget, EFocusCause Cause = EFocusCause::SetDirectly)
    {
        FocusRecipient = std::move(Widget);
        FocusCause = Cause;
        return *this;
    }
    // Leaves a recipient stored by SetUserFocus in place, so both requests can be set at once.
    FReply& ClearUserFocus()
    {
        bClearFocus = true;
        return *this;
    }

    bool IsEventHandled() const { return bHandled; }
    const TSharedPtr<SWidget>& GetMouseCaptor() const { return MouseCaptor; }
    bool ShouldReleaseMouse() const { return bReleaseMouseCapture; }
    const TSharedPtr<SWidget>& GetFocusRecipient() const { return FocusRecipient; }
    EFocusCause GetFocusCause() const { return FocusCause; }
    bool ShouldClearFocus() const { return bClearFocus; }

private:
    bool bHandled = false;
    bool bReleaseMouseCapture = false;
    bool bClearFocus = false;
    EFocusCause FocusCause = EFocusCause::SetDirectly;
    // Strong reference: the widget lives at least as long as the reply; null means no capture was
    // asked for.
    TSharedPtr<SWidget> MouseCaptor;
    TSharedPtr<SWidget> FocusRecipient;
};

#include <functional>
using FOnClicked = std::function<FReply()>;
using FSimpleDelegate = std::function<void()>;
