#pragma once

// The in-game pause screen, owned by the in-game player controller while it is open: the game
// blurred and shaded behind a glass panel with resume, repair, upright, settings, main menu and
// quit, and a hint line that says whether the game runs on (online) or on which map it stands. The
// settings panel is its second page. Escape (or the pad's start button) goes back from the settings
// page, and closes the menu from the first page.

#include "CoreMinimal.h"
#include "Internationalization/Text.h"
#include "UObject/WeakObjectPtr.h"
#include "Widgets/SCompoundWidget.h"

class AVQPlayerController;
class SVQSettingsPanel;
class SWidgetSwitcher;
class UVQGameInstance;

class SVQPauseMenu : public SCompoundWidget
{
public:
    SLATE_BEGIN_ARGS(SVQPauseMenu) {}
    SLATE_ARGUMENT(AVQPlayerController*, Owner)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    AVQPlayerController* GetOwner() const;

    FText GetPauseHint() const;
    int32 GetPage() const;
    const TSharedPtr<SVQSettingsPanel>& GetSettingsPanel() const { return SettingsPanel; }

    // The six actions.
    void Resume();
    void Repair();
    void Upright();
    void OpenSettings();
    void ToMainMenu();
    void Quit();

    FReply OnKeyDown(const FGeometry& MyGeometry, const FKeyEvent& InKeyEvent) override;

private:
    UVQGameInstance* GetGameInstance() const;
    // Closing removes this widget from the viewport: it runs after the event that asked for it, and
    // once however often it is asked for.
    void CloseDeferred();
    TSharedRef<SWidget> MakeMenuButton(const FText& Label, FName Tag, void (SVQPauseMenu::*Action)());

    TWeakObjectPtr<AVQPlayerController> Owner;
    TSharedPtr<SWidgetSwitcher> Switcher;
    TSharedPtr<SVQSettingsPanel> SettingsPanel;
    bool bClosing = false;
    mutable FString HintKey;
    mutable FText HintText;
};
