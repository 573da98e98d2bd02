#pragma once

// The one-line chat input of a game session: an "AN ALLE" tag and a text box. Enter with text sends
// it to everybody through the multiplayer client; any end of editing (Enter, Escape, the focus
// leaving the box) closes it. The text is capped at MaxChatCodePoints code points and carries no
// control characters. Closing runs once, after the event that ended the editing, so the widget
// that handles an event is never removed while it handles it.

#include "CoreMinimal.h"
#include "Internationalization/Text.h"
#include "UObject/WeakObjectPtr.h"
#include "Widgets/Input/SEditableTextBox.h"
#include "Widgets/SCompoundWidget.h"

#include <functional>

class AVQPlayerController;

class SVQChatBox : public SCompoundWidget
{
public:
    static constexpr int32 MaxChatCodePoints = 200;

    SLATE_BEGIN_ARGS(SVQChatBox) {}
    SLATE_ARGUMENT(AVQPlayerController*, Owner)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    AVQPlayerController* GetOwner() const;

    // The input field (the owner gives it keyboard focus).
    TSharedPtr<SEditableTextBox> GetTextBox() const { return TextBox; }
    // Run once when editing ends (set by the owner).
    std::function<void()> OnClose;

    // What the text box reports when editing ends.
    void HandleCommitted(const FText& Text, ETextCommit::Type Kind);
    // Lines handed to the net client since the box was made (for tests and the client without chat).
    int32 GetSentCount() const { return SentCount; }

private:
    TWeakObjectPtr<AVQPlayerController> Owner;
    TSharedPtr<SEditableTextBox> TextBox;
    bool bClosed = false;
    int32 SentCount = 0;
};
