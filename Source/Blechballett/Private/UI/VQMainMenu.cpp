// The main menu's frame: backdrop, home column and page switcher, the toast and the connecting
// overlay, page changes and the page fade.

#include "UI/VQMainMenu.h"

#include "Engine/World.h"
#include "UI/VQOnlinePanel.h"
#include "UI/Settings/VQSettingsPanel.h"
#include "UI/VQStyle.h"
#include "VQGameInstance.h"
#include "VQMenuPlayerController.h"
#include "VQNetSubsystem.h"
#include "Widgets/Images/SThrobber.h"
#include "Widgets/Layout/SBorder.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/SPanel.h"
#include "Widgets/Text/STextBlock.h"

#define LOCTEXT_NAMESPACE "VQMenu"

namespace
{
// The panel look shared by the play, online and settings pages. The car card makes its own panel
// with other margins, so a change here leaves it alone.
TSharedRef<SWidget> Glass(TSharedRef<SWidget> Content)
{
    return FVQStyle::MakeGlassPanel(std::move(Content), FMargin(36.f, 30.f, 36.f, 28.f), 16.f, 0.8f, 18.f);
}

// One glass colour per alpha, in the order given, as the stops of an SVQGradient. An alpha of 0
// makes that stop fully see-through only as far as GlassFill applies it.
std::vector<FLinearColor> GlassStops(std::initializer_list<float> Alphas)
{
    std::vector<FLinearColor> Colors;
    for (float A : Alphas)
    {
        Colors.push_back(FVQStyle::GlassFill(A));
    }
    return Colors;
}
} // namespace

AVQMenuPlayerController* SVQMainMenu::GetOwner() const
{
    return Owner.Get();
}

// Walks from the weakly held controller to its world and game instance on every call, so nothing
// stale is kept. Null if one link is missing; callers test for it.
UVQGameInstance* SVQMainMenu::GetGameInstance() const
{
    const AVQMenuPlayerController* Controller = Owner.Get();
    const UWorld* World = Controller ? Controller->GetWorld() : nullptr;
    return World ? World->GetGameInstance<UVQGameInstance>() : nullptr;
}

// The owner is stored first because GetGameInstance reads it, and the panels and the switcher are
// made before the layout that takes them in.
void SVQMainMenu::Construct(const FArguments& InArgs)
{
    Owner = InArgs._Owner;
    if (UVQGameInstance* GameInstance = GetGameInstance())
    {
        // Takes over a message left for the menu before it was built. An empty one gives a time of
        // 0, which keeps the toast collapsed; clearing the pending text stops Tick from showing
        // the same message again.
        ToastText = GameInstance->PendingMenuMessage;
        ToastTime = ToastText.IsEmpty() ? 0.f : MessageSeconds;
        GameInstance->PendingMenuMessage = FText();
        const std::vector<FVQMapInfo>& Maps = UVQGameInstance::GetMaps();
        for (int32 I = 0; I < static_cast<int32>(Maps.size()); ++I)
        {
            // Without a match, SelectedMap keeps its default of 0, also when the table is empty,
            // so users of the index still check its range.
            if (FStringUtil::EqualsIgnoreCase(Maps[I].Id, GameInstance->CurrentMapId))
            {
                SelectedMap = I;
            }
        }
    }

    SAssignNew(OnlinePanel, SVQOnlinePanel).GameInstance(GetGameInstance());
    // Out of the layout while another page is shown: its bound texts are then neither measured nor
    // made every frame.
    OnlinePanel->SetVisibility(TAttribute<EVisibility>::Create(
        [this] { return CurrentPage == Online ? EVisibility::Visible : EVisibility::Collapsed; }));
    TSharedRef<SWidget> OnlinePage = OnlinePanel;
    // No back callback: the home column is the way out, so the panel shows no "Zurück".
    SAssignNew(SettingsPanel, SVQSettingsPanel);
    // The slot order has to match EPage (0 car card, 1 play, 2 online, 3 settings), because
    // SetPage passes the page number straight on as the widget index.
    SAssignNew(Switcher, SWidgetSwitcher).WidgetIndex(0) + SWidgetSwitcher::Slot()[BuildCarCard()] +
        SWidgetSwitcher::Slot()[Glass(BuildPlayPage())] + SWidgetSwitcher::Slot()[Glass(OnlinePage)] +
        SWidgetSwitcher::Slot()[Glass(SettingsPanel)];
    Switcher->SetTag("MenuPages");

    // Later overlay slots lie above earlier ones: two fixed gradients, the dimming gradient that
    // follows DimAlpha, the home column with the pages, the toast, and the connecting overlay over
    // everything.
    ChildSlot.Widget =
        SNew(SOverlay) +
        SOverlay::Slot()
            [SNew(SVQGradient).bHorizontal(true).Colors(GlassStops({0.94f, 0.84f, 0.38f, 0.f, 0.f, 0.12f}))] +
        SOverlay::Slot()[SNew(SVQGradient).bHorizontal(false).Colors(GlassStops({0.f, 0.f, 0.1f, 0.55f}))] +
        SOverlay::Slot()[SNew(SVQGradient)
                             .bHorizontal(true)
                             .Colors(GlassStops({0.5f, 0.62f, 0.7f, 0.62f}))
                             .Opacity(TAttribute<float>::Create([this] { return DimAlpha; }))] +
        SOverlay::Slot()[SNew(SHorizontalBox) + SHorizontalBox::Slot().AutoWidth()[BuildHomePage()] +
                         SHorizontalBox::Slot().FillWidth(1.f).Padding(
                             FMargin(20.f, 52.f, 52.f, 40.f))[Switcher]] +
        SOverlay::Slot()
            .HAlign(HAlign_Center)
            .VAlign(VAlign_Bottom)
            .Padding(
                FMargin(0.f, 0.f, 0.f,
                        40.f))[SNew(SBorder)
                                   .Tag("Toast")
                                   .BorderImage(FVQStyle::GetRoundedOutlineBrush(
                                       FLinearColor(0.32f, 0.05f, 0.03f, 0.95f), 10.f,
                                       FLinearColor(1.f, 0.35f, 0.25f, 0.5f), 1.f))
                                   .Padding(FMargin(22.f, 13.f, 22.f, 13.f))
                                   .Visibility(TAttribute<EVisibility>::Create(
                                       [this] {
                                           // HitTestInvisible lets clicks pass through the toast
                                           // to the buttons beneath it.
                                           return ToastTime > 0.f ? EVisibility::HitTestInvisible
                                                                  : EVisibility::Collapsed;
                                       }))
                                   .ColorAndOpacity(TAttribute<FLinearColor>::Create(
                                       [this] {
                                           // Fully opaque until the last half second, then a
                                           // linear fade: with 0.25 s left the alpha is 2 * 0.25 =
                                           // 0.5.
                                           return FLinearColor(1.f, 1.f, 1.f,
                                                               FMath::Clamp(2.f * ToastTime, 0.f, 1.f));
                                       }))[SNew(STextBlock)
                                               .Text(TAttribute<FText>::Create([this] { return ToastText; }))
                                               .Font(FVQStyle::Font(15.f, 2))
                                               .ColorAndOpacity(FVQStyle::TextPrimary)]] +
        SOverlay::Slot()[BuildConnectingOverlay()];
}

TSharedRef<SWidget> SVQMainMenu::BuildPanelPlaceholder(const FText& Title)
{
    return SNew(SVerticalBox) + SVerticalBox::Slot().AutoHeight()[FVQStyle::MakePageTitle(Title, FText())];
}

// The overlay has no shown flag of its own. Its visibility and status line are bound to the net
// client's state, so it appears and goes as the connection state changes, whichever page started
// the connection.
TSharedRef<SWidget> SVQMainMenu::BuildConnectingOverlay()
{
    // Looks the client up anew at each use, so no bound lambda keeps a pointer to the subsystem.
    // The lambdas below copy this helper, since they outlive the function.
    const auto Net = [this] { return GetNetSubsystem(GetGameInstance()); };
    TSharedRef<SWidget> Overlay =
        SNew(SOverlay)
            .Tag("ConnectingOverlay")
            .Visibility(TAttribute<EVisibility>::Create(
                [Net]
                {
                    const UVQNetSubsystem* Client = Net();
                    // Both phases before an established connection count; every other state, and a
                    // missing client, hides the overlay.
                    const bool bConnecting =
                        Client && (Client->ConnectionState == EVQConnectionState::Connecting ||
                                   Client->ConnectionState == EVQConnectionState::Handshake);
                    return bConnecting ? EVisibility::Visible : EVisibility::Collapsed;
                })) +
        SOverlay::Slot()[SNew(SBorder)
                             .BorderImage(FVQStyle::GetColorBrush(FLinearColor(0.f, 0.f, 0.f, 0.5f)))
                             .Padding(0.f)] +
        SOverlay::Slot()
            .HAlign(HAlign_Center)
            .VAlign(VAlign_Center)[SNew(SBox).WidthOverride(480.f)[FVQStyle::MakeGlassPanel(
                SNew(SVerticalBox) +
                    SVerticalBox::Slot()
                        .AutoHeight()
                        .HAlign(HAlign_Left)
                        .Padding(FMargin(0.f, 0.f, 0.f, 14.f))[SNew(SCircularThrobber)
                                                                   .NumPieces(7)
                                                                   .Radius(14.f)
                                                                   .PieceImage(FVQStyle::GetRoundedBrush(
                                                                       FVQStyle::Accent, 3.f))] +
                    SVerticalBox::Slot().AutoHeight()[SNew(STextBlock)
                                                          .Text(LOCTEXT("Connecting", "Verbinde …"))
                                                          .Font(FVQStyle::CondensedFont(26.f, 2))
                                                          .ColorAndOpacity(FVQStyle::TextPrimary)] +
                    SVerticalBox::Slot().AutoHeight().Padding(FMargin(
                        0.f, 4.f, 0.f, 0.f))[SNew(STextBlock)
                                                 .Text(TAttribute<FText>::Create(
                                                     [Net]
                                                     {
                                                         const UVQNetSubsystem* Client = Net();
                                                         return Client ? Client->StatusText : FText();
                                                     }))
                                                 .Font(FVQStyle::Font(14.f, 0))
                                                 .ColorAndOpacity(FVQStyle::TextMuted)
                                                 .AutoWrapText(true)] +
                    SVerticalBox::Slot()
                        .AutoHeight()
                        .HAlign(HAlign_Right)
                        .Padding(FMargin(0.f, 20.f, 0.f, 0.f))[SNew(SVQButton)
                                                                   .Tag("CancelConnect")
                                                                   .Variant(1)
                                                                   .Text(LOCTEXT("Cancel", "Abbrechen"))
                                                                   .OnClicked(
                                                                       [this]
                                                                       {
                                                                           // Two independent steps: the client drops its
                                                                           // connection attempt, then the local server is
                                                                           // stopped, even where there is no net client. The
                                                                           // handler does not hide the overlay itself; that
                                                                           // follows from the connection state.
                                                                           if (UVQGameInstance* GameInstance =
                                                                                   GetGameInstance())
                                                                           {
                                                                               if (UVQNetSubsystem* Client =
                                                                                       GetNetSubsystem(
                                                                                           GameInstance))
                                                                               {
                                                                                   Client->Disconnect();
                                                                               }
                                                                               GameInstance
                                                                                   ->StopLocalServer();
                                                                           }
                                                                           return FReply::Handled();
                                                                       })],
                FMargin(30.f, 26.f, 30.f, 26.f), 14.f, 0.9f, 16.f)]];
    // It stands for the whole menu while shown: keys and pad stay on its button.
    Overlay->SetModal(true);
    return Overlay;
}

// A page number outside the switcher's range changes nothing, yet the reply is still handled, so
// button callbacks can return it directly. With page 2 open, SetPage(2) turns into page 0;
// SetPage(0) on the home page stays there and only replays the fade.
FReply SVQMainMenu::SetPage(int32 Page)
{
    if (Page >= 0 && Switcher && Page < Switcher->GetNumWidgets())
    {
        if (Page == CurrentPage)
        {
            Page = Home;
        }
        CurrentPage = Page;
        Switcher->SetActiveWidgetIndex(Page);
        // Tick carries the fade from 0 back to 1.
        PageFade = 0.f;
        // Tests the page after the toggle above, so closing the online page does not ask for a
        // refresh.
        if (Page == Online && OnlinePanel)
        {
            OnlinePanel->RequestRefresh();
        }
    }
    return FReply::Handled();
}

void SVQMainMenu::GoToPage(int32 Page)
{
    // SetPage would toggle an open page back to the car card. This guard makes repeated calls
    // harmless for code that wants a certain page shown.
    if (Page != CurrentPage)
    {
        SetPage(Page);
    }
}

// Advances three independent values by the frame time: the toast's countdown, the background
// dimming and the fade of the page just opened.
void SVQMainMenu::Tick(const FGeometry&, const double, const float InDeltaTime)
{
    // Counted down before a new message is picked up, so that message starts with its full
    // MessageSeconds. A message arriving while another is shown replaces it and restarts the time.
    ToastTime = FMath::Max(0.f, ToastTime - InDeltaTime);
    if (UVQGameInstance* GameInstance = GetGameInstance();
        GameInstance && !GameInstance->PendingMenuMessage.IsEmpty())
    {
        ToastText = GameInstance->PendingMenuMessage;
        ToastTime = MessageSeconds;
        GameInstance->PendingMenuMessage = FText();
    }
    const float Target = CurrentPage != Home ? 1.f : 0.f;
    // The squared gap is compared, which covers both directions without an absolute value: 1e-8 is
    // a gap of 0.0001. Closer than that, DimAlpha snaps to the target, which the approach below
    // would otherwise only near.
    if ((Target - DimAlpha) * (Target - DimAlpha) >= 1e-8f)
    {
        // Closes a share of the remaining gap each frame. At 1/60 s the share is 8/60, about
        // 0.133, so DimAlpha goes 0, 0.133, 0.249. The clamp keeps frames longer than 0.125 s from
        // overshooting.
        DimAlpha += (Target - DimAlpha) * FMath::Clamp(8.f * InDeltaTime, 0.f, 1.f);
    }
    else
    {
        DimAlpha = Target;
    }
    if (PageFade < 1.f && Switcher)
    {
        // At 5 per second the fade lasts 0.2 s.
        PageFade = FMath::Min(PageFade + 5.f * InDeltaTime, 1.f);
        // The square makes the page start fast and settle gently. At PageFade 0.5, E is 0.25:
        // opacity 0.75 and 4 units below its place. At 1, E is 0, so the last step leaves the page
        // opaque and unshifted before this block stops running.
        const float E = (1.f - PageFade) * (1.f - PageFade);
        if (Switcher->GetRenderOpacity() != 1.f - E)
        {
            Switcher->SetRenderOpacity(1.f - E);
        }
        FSlateWidgetTransform Slide;
        Slide.Translation = FVector2f(0.f, 16.f * E);
        Switcher->SetRenderTransform(Slide);
    }
}

FReply SVQMainMenu::OnKeyDown(const FGeometry&, const FKeyEvent& InKeyEvent)
{
    const FName Key = InKeyEvent.GetKey();
    // Back is taken only while a page is open. On the home page the key stays unhandled, so it can
    // go on to whatever else listens for it.
    if ((Key == SlateKeys::Escape || Key == SlateKeys::Gamepad_FaceButton_Right) && CurrentPage != Home)
    {
        // Goes home directly, with the same index change and fade restart as SetPage. DimAlpha is
        // left alone: Tick eases it back from its present value.
        CurrentPage = Home;
        if (Switcher)
        {
            Switcher->SetActiveWidgetIndex(Home);
        }
        PageFade = 0.f;
        return FReply::Handled();
    }
    return FReply::Unhandled();
}

#undef LOCTEXT_NAMESPACE
