/*
 * Shows the chat input row and turns the end of its editing into at most one send and one close.
 * Construct binds the text box's commit event to HandleCommitted, which acts on the first event
 * and ignores later ones through bClosed. Enter with text goes from the weakly held owner through
 * world and game instance to the net subsystem. OnClose is read at that moment, so the owner has
 * to set it before editing can end.
 */
#include "UI/VQChatBox.h"

#include "Engine/World.h"
#include "Framework/Application/SlateApplication.h"
#include "UI/VQStyle.h"
#include "VQGameInstance.h"
#include "VQNetSubsystem.h"
#include "VQPlayerController.h"
#include "Widgets/Layout/SBorder.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/SPanel.h"
#include "Widgets/Text/STextBlock.h"

#define LOCTEXT_NAMESPACE "VQMenu"

namespace
{
// The multiplayer client's chat send, where the client has one.
template <typename TNet> bool SendChatLine(TNet& Net, const FString& Line)
{
    // The test depends on TNet, so a client type without SendChat still compiles: the call is
    // discarded and the function returns false.
    if constexpr (requires { Net.SendChat(FStringView(Line)); })
    {
        Net.SendChat(FStringView(Line));
        return true;
    }
    else
    {
        return false;
    }
}
} // namespace

AVQPlayerController* SVQChatBox::GetOwner() const
{
    return Owner.Get();
}

void SVQChatBox::Construct(const FArguments& InArgs)
{
    Owner = InArgs._Owner;
    SAssignNew(TextBox, SEditableTextBox)
        .Tag("ChatText")
        .Style(&FVQStyle::GetTextBoxStyle())
        .HintText(LOCTEXT("ChatHint", "Nachricht schreiben, Enter zum Senden …"))
        .MaxLength(MaxChatCodePoints)
        .OnTextCommitted([this](const FText& Text, ETextCommit::Type Kind) { HandleCommitted(Text, Kind); });
    ChildSlot.HAlignment = HAlign_Left;
    ChildSlot.VAlignment = VAlign_Bottom;
    // Left, top, right, bottom: with the alignments above, the row sits 26 units from the left
    // edge and 300 above the bottom.
    ChildSlot.SlotPadding = FMargin(26.f, 0.f, 0.f, 300.f);
    ChildSlot.Widget = SNew(SBox).WidthOverride(560.f)[FVQStyle::MakeGlassPanel(
        SNew(SHorizontalBox) +
            SHorizontalBox::Slot()
                .AutoWidth()
                .VAlign(VAlign_Center)
                .Padding(FMargin(
                    4.f, 0.f, 10.f,
                    0.f))[SNew(SBorder)
                              .BorderImage(FVQStyle::GetRoundedBrush(
                                  FVQStyle::ScaleAlpha(FVQStyle::Accent, 0.18f), 5.f))
                              .Padding(FMargin(8.f, 3.f, 8.f, 3.f))[SNew(STextBlock)
                                                                        .Text(LOCTEXT("ChatAll", "AN ALLE"))
                                                                        .Font(FVQStyle::LabelFont(9.5f))
                                                                        .ColorAndOpacity(FVQStyle::Accent)]] +
            SHorizontalBox::Slot().FillWidth(1.f)[TextBox],
        FMargin(8.f), 12.f, 0.8f, 12.f)];
}

void SVQChatBox::HandleCommitted(const FText& Text, ETextCommit::Type Kind)
{
    if (bClosed)
    {
        return;
    }
    // Set before anything else, so a second commit, such as the focus loss after Enter, returns at
    // the top.
    bClosed = true;
    if (Kind == ETextCommit::OnEnter && !Text.IsEmpty())
    {
        const AVQPlayerController* Controller = Owner.Get();
        const UWorld* World = Controller ? Controller->GetWorld() : nullptr;
        if (UVQNetSubsystem* Net = GetNetSubsystem(World ? World->GetGameInstance() : nullptr))
        {
            SendChatLine(*Net, Text.ToString());
            // Counts the hand-over whatever SendChatLine returned.
            ++SentCount;
        }
    }
    // The owner removes this widget: after the event, so the text box finishes its handler first.
    const std::function<void()> Close = OnClose;
    if (Close)
    {
        FSlateApplication::Get().DeferAction(Close);
    }
}

#undef LOCTEXT_NAMESPACE
