#include "UI/VQMainMenu.h"

#include "Engine/World.h"
#include "Fonts/FontMeasure.h"
#include "UI/VQStyle.h"
#include "VQGameInstance.h"
#include "VQMenuPlayerController.h"

#include <algorithm>

namespace
{
const FLinearColor MessageFill(0.01f, 0.012f, 0.018f, 0.85f);
const FLinearColor MessageColor(1.f, 1.f, 1.f, 1.f);
constexpr float MessagePadding = 16.f;
constexpr float MessageBottomMargin = 60.f;
} // namespace

void SVQMainMenu::Construct(const FArguments& InArgs)
{
    Owner = InArgs._Owner;
    const UWorld* World = Owner.Get() ? Owner.Get()->GetWorld() : nullptr;
    if (auto* GameInstance = World ? World->GetGameInstance<UVQGameInstance>() : nullptr)
    {
        Message = GameInstance->PendingMenuMessage;
        MessageTimeLeft = Message.IsEmpty() ? 0.f : MessageSeconds;
        GameInstance->PendingMenuMessage = FText();
    }
}

void SVQMainMenu::GoToPage(int32 Page)
{
    if (Page == CurrentPage || Page < Home || Page > Settings)
    {
        return;
    }
    // Entering the online page refreshes the server list once the server browser exists.
    CurrentPage = Page;
}

void SVQMainMenu::Tick(const FGeometry& AllottedGeometry, const double InCurrentTime, const float InDeltaTime)
{
    MessageTimeLeft = std::max(0.f, MessageTimeLeft - InDeltaTime);
}

int32 SVQMainMenu::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                           const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                           int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    if (MessageTimeLeft <= 0.f || Message.IsEmpty())
    {
        return LayerId;
    }
    const FSlateFontInfo Font = FVQStyle::FontScaled(16, true);
    const FVector2f TextSize = FSlateFontMeasure::Measure(Message.ToString(), Font);
    const FVector2f BoxSize = TextSize + FVector2f(2.f * MessagePadding, 2.f * MessagePadding);
    const FVector2f Local = AllottedGeometry.GetLocalSize();
    const FVector2f BoxPos((Local.X - BoxSize.X) * 0.5f, Local.Y - MessageBottomMargin - BoxSize.Y);
    const FLinearColor Opacity(1.f, 1.f, 1.f, InWidgetStyle.GetOpacity());
    FSlateDrawElement::MakeBox(OutDrawElements, LayerId, AllottedGeometry.ToPaintGeometry(BoxPos, BoxSize),
                               FVQStyle::GetRoundedBrush(MessageFill, 8.f), ESlateDrawEffect::None, Opacity);
    FSlateDrawElement::MakeText(
        OutDrawElements, LayerId + 1,
        AllottedGeometry.ToPaintGeometry(BoxPos + FVector2f(MessagePadding, MessagePadding), TextSize),
        Message.ToString(), Font, ESlateDrawEffect::None, MessageColor * Opacity);
    return LayerId + 1;
}
