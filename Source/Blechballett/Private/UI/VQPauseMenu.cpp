/*
 * Builds the pause screen as a two-page switcher over a blurred, darkened backdrop, and turns
 * clicks and keys into calls on the player controller, its vehicle, the game instance or the
 * engine loop. The controller is held weakly and looked up again by each action that needs it, so
 * a menu that outlives it does nothing instead of reaching a dead object. Resume, Repair, Upright
 * and the key handler on the first page end in CloseDeferred, which leaves the closing to a
 * deferred Slate action. The switcher's active index is the only record of which page shows.
 */
#include "UI/VQPauseMenu.h"

#include "Engine/EngineLoop.h"
#include "Engine/World.h"
#include "Framework/Application/SlateApplication.h"
#include "UI/Settings/VQSettingsPanel.h"
#include "UI/VQStyle.h"
#include "VQGameInstance.h"
#include "VQNetSubsystem.h"
#include "VQPlayerController.h"
#include "VQVehicle.h"
#include "Widgets/Images/SImage.h"
#include "Widgets/Layout/SBackgroundBlur.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/SPanel.h"
#include "Widgets/Text/STextBlock.h"

#define LOCTEXT_NAMESPACE "VQMenu"

// Null once the controller has been destroyed, so callers must check the result.
AVQPlayerController* SVQPauseMenu::GetOwner() const
{
    return Owner.Get();
}

UVQGameInstance* SVQPauseMenu::GetGameInstance() const
{
    // Each link may be missing during teardown: no controller gives no world, and no world gives
    // no game instance. Callers get null instead of a crash.
    const AVQPlayerController* Controller = Owner.Get();
    const UWorld* World = Controller ? Controller->GetWorld() : nullptr;
    return World ? World->GetGameInstance<UVQGameInstance>() : nullptr;
}

// The member function pointer lets one click handler serve every text item. The handler captures
// the raw this pointer, which fits only because the button is a child of this menu.
TSharedRef<SWidget> SVQPauseMenu::MakeMenuButton(const FText& Label, FName Tag,
                                                 void (SVQPauseMenu::*Action)())
{
    return SNew(SVQNavButton)
        .Tag(Tag)
        .Label(Label)
        .FontSize(17)
        .OnClicked(
            [this, Action]
            {
                (this->*Action)();
                return FReply::Handled();
            });
}

void SVQPauseMenu::Construct(const FArguments& InArgs)
{
    Owner = InArgs._Owner;
    TSharedRef<SWidget> Items = FVQStyle::MakeGlassPanel(
        SNew(SVerticalBox) +
            SVerticalBox::Slot().AutoHeight()[SNew(STextBlock)
                                                  .Text(LOCTEXT("PausedLbl", "SPIEL ANGEHALTEN"))
                                                  .Font(FVQStyle::LabelFont(10.5f))
                                                  .ColorAndOpacity(FVQStyle::Accent)] +
            SVerticalBox::Slot().AutoHeight().Padding(
                FMargin(0.f, 0.f, 0.f,
                        2.f))[SNew(STextBlock)
                                  .Text(LOCTEXT("Paused", "PAUSE"))
                                  .Font(FVQStyle::WithLetterSpacing(FVQStyle::CondensedFont(52.f, 2), 40))
                                  .ColorAndOpacity(FVQStyle::TextPrimary)] +
            SVerticalBox::Slot().AutoHeight().Padding(FMargin(
                0.f, 0.f, 0.f, 20.f))[SNew(STextBlock)
                                          .Tag("PauseHint")
                                          .Text(TAttribute<FText>::Create([this] { return GetPauseHint(); }))
                                          .Font(FVQStyle::Font(13.f, 0))
                                          .ColorAndOpacity(FVQStyle::TextMuted)] +
            SVerticalBox::Slot().AutoHeight().Padding(
                FMargin(0.f, 0.f, 0.f, 16.f))[SNew(SVQButton)
                                                  .Tag("Resume")
                                                  .Variant(0)
                                                  .Text(LOCTEXT("Resume", "Fortsetzen"))
                                                  .FontSize(15.f)
                                                  .Padding(FMargin(20.f, 13.f, 20.f, 13.f))
                                                  .OnClicked(
                                                      [this]
                                                      {
                                                          Resume();
                                                          return FReply::Handled();
                                                      })] +
            SVerticalBox::Slot().AutoHeight()[MakeMenuButton(LOCTEXT("Repair", "Fahrzeug reparieren"),
                                                             "Repair", &SVQPauseMenu::Repair)] +
            SVerticalBox::Slot().AutoHeight()[MakeMenuButton(LOCTEXT("Upright", "Fahrzeug aufrichten"),
                                                             "Upright", &SVQPauseMenu::Upright)] +
            SVerticalBox::Slot().AutoHeight()[MakeMenuButton(LOCTEXT("PSettings", "Einstellungen"),
                                                             "PauseSettings", &SVQPauseMenu::OpenSettings)] +
            SVerticalBox::Slot().AutoHeight().Padding(
                FMargin(0.f, 10.f, 0.f, 10.f))[SNew(SBox).HeightOverride(
                1.f)[SNew(SImage).Image(FVQStyle::GetColorBrush(FVQStyle::Hairline))]] +
            SVerticalBox::Slot().AutoHeight()[MakeMenuButton(LOCTEXT("ToMenu", "Hauptmenü"), "ToMenu",
                                                             &SVQPauseMenu::ToMainMenu)] +
            SVerticalBox::Slot().AutoHeight()[MakeMenuButton(LOCTEXT("QuitGame", "Spiel beenden"), "QuitGame",
                                                             &SVQPauseMenu::Quit)],
        FMargin(30.f, 28.f, 30.f, 22.f), 16.f, 0.82f, 16.f);

    // "Zurück" applies, saves and comes back to the item list.
    TSharedRef<SWidget> SettingsPage = FVQStyle::MakeGlassPanel(
        SAssignNew(SettingsPanel, SVQSettingsPanel).OnBack([this] { Switcher->SetActiveWidgetIndex(0); }),
        FMargin(36.f, 30.f, 36.f, 28.f), 16.f, 0.86f, 18.f);

    // The slot order fixes the page numbers: 0 is the item list, 1 the settings. GetPage,
    // OpenSettings, OnKeyDown and the settings panel's back handler depend on it. That handler was
    // bound before Switcher was set, which works because it reads the member only when it runs.
    SAssignNew(Switcher, SWidgetSwitcher).WidgetIndex(0) +
        SWidgetSwitcher::Slot()[SNew(SBox).WidthOverride(440.f)[Items]] +
        SWidgetSwitcher::Slot()[SNew(SBox).WidthOverride(1260.f).HeightOverride(860.f)[SettingsPage]];

    // Overlay slots paint in order, so blur and shading must come before the switcher or they
    // would cover it.
    ChildSlot.Widget =
        SNew(SOverlay) +
        SOverlay::Slot()[SNew(SBackgroundBlur).BlurStrength(7.f).Visibility(EVisibility::HitTestInvisible)] +
        SOverlay::Slot()[SNew(SVQGradient)
                             .bHorizontal(true)
                             .Colors({FLinearColor(0.f, 0.f, 0.f, 0.55f), FLinearColor(0.f, 0.f, 0.f, 0.35f),
                                      FLinearColor(0.f, 0.f, 0.f, 0.55f)})] +
        SOverlay::Slot().HAlign(HAlign_Center).VAlign(VAlign_Center)[Switcher];
}

int32 SVQPauseMenu::GetPage() const
{
    // Reports the first page while Switcher is still null, before Construct has filled it.
    return Switcher ? Switcher->GetActiveWidgetIndex() : 0;
}

FText SVQPauseMenu::GetPauseHint() const
{
    // The two fixed texts are made once, because this method is bound as a text attribute and may
    // run as often as the text block asks for its text.
    static const FText Online = LOCTEXT("PauseOnline", "Online läuft das Spiel weiter. Esc: zurück");
    static const FText Plain = LOCTEXT("PauseEsc", "Esc: zurück");
    const UVQGameInstance* GameInstance = GetGameInstance();
    if (!GameInstance)
    {
        return Plain;
    }
    // The connection is tested before the map, so an online game shows the online hint even when
    // its map is known.
    if (const UVQNetSubsystem* Net = GetNetSubsystem(GameInstance);
        Net && (Net->ConnectionState == EVQConnectionState::Joined ||
                Net->ConnectionState == EVQConnectionState::InGame))
    {
        return Online;
    }
    const FVQMapInfo* Map = UVQGameInstance::FindMap(GameInstance->CurrentMapId);
    if (!Map)
    {
        return Plain;
    }
    // The text is formatted again only when the map id differs from the remembered one or nothing
    // has been formatted yet. Both cache fields are mutable because the method is const, and they
    // must change together, or the text would belong to another map.
    if (HintKey != Map->Id || HintText.IsEmpty())
    {
        HintKey = Map->Id;
        HintText = FText::Format(LOCTEXT("PauseMap", "{0} · Esc: zurück"), Map->DisplayName);
    }
    return HintText;
}

void SVQPauseMenu::CloseDeferred()
{
    // The flag is not reset after a request, so a menu object can ask for closing once. A double
    // click on an item, or Escape right after a click, queues a single action.
    if (bClosing)
    {
        return;
    }
    bClosing = true;
    // The deferred action holds its own weak pointer and not this, since the menu or the
    // controller may be gone by the time it runs.
    const TWeakObjectPtr<AVQPlayerController> WeakOwner = Owner;
    FSlateApplication::Get().DeferAction(
        [WeakOwner]
        {
            if (AVQPlayerController* Controller = WeakOwner.Get())
            {
                Controller->ClosePauseMenu();
            }
        });
}

void SVQPauseMenu::Resume()
{
    // Without an owner nobody could close the menu, so bClosing stays unset as well.
    if (Owner.Get())
    {
        CloseDeferred();
    }
}

void SVQPauseMenu::Repair()
{
    if (AVQPlayerController* Controller = Owner.Get())
    {
        // The controller may have no vehicle at the moment. The reset is then skipped, but the
        // menu still closes.
        if (AVQVehicle* Car = Controller->GetVehicle())
        {
            Car->ResetVehicle(true);
        }
        CloseDeferred();
    }
}

void SVQPauseMenu::Upright()
{
    if (AVQPlayerController* Controller = Owner.Get())
    {
        if (AVQVehicle* Car = Controller->GetVehicle())
        {
            // Works like Repair, with Recover in place of the reset: it acts on the vehicle first
            // and closes the menu afterwards.
            Car->Recover();
        }
        CloseDeferred();
    }
}

void SVQPauseMenu::OpenSettings()
{
    Switcher->SetActiveWidgetIndex(1);
}

void SVQPauseMenu::ToMainMenu()
{
    // Goes through the game instance and doesn't call CloseDeferred, so bClosing keeps its value
    // here.
    if (UVQGameInstance* GameInstance = GetGameInstance())
    {
        GameInstance->ReturnToMainMenu(FText());
    }
}

void SVQPauseMenu::Quit()
{
    // Walks from the controller over world and game instance to the engine loop. Any missing link
    // ends the walk quietly and no exit is requested.
    const AVQPlayerController* Controller = Owner.Get();
    const UWorld* World = Controller ? Controller->GetWorld() : nullptr;
    const UGameInstance* GameInstance = World ? World->GetGameInstance() : nullptr;
    if (FEngineLoop* Loop = GameInstance ? GameInstance->GetEngineLoop() : nullptr)
    {
        Loop->RequestExit();
    }
}

FReply SVQPauseMenu::OnKeyDown(const FGeometry&, const FKeyEvent& InKeyEvent)
{
    const FName Key = InKeyEvent.GetKey();
    // Other keys are reported as unhandled, so Slate can offer them to the parent widgets.
    if (Key != SlateKeys::Escape && Key != SlateKeys::Gamepad_Special_Right)
    {
        return FReply::Unhandled();
    }
    // One press goes back one step: from the settings it only switches to page 0 and leaves the
    // menu open, and a second press then closes it.
    if (GetPage() != 0)
    {
        Switcher->SetActiveWidgetIndex(0);
    }
    else if (Owner.Get())
    {
        CloseDeferred();
    }
    // The key counts as handled even when the owner is gone, so it doesn't travel on to another
    // widget.
    return FReply::Handled();
}

#undef LOCTEXT_NAMESPACE
