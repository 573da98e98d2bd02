#pragma once

// The main menu: a fixed home column on the left (logo, navigation, player badge) and a page
// switcher beside it with the car card, the play page, the online page and the settings page, under
// three backdrop gradients, a message toast and a connecting overlay. It holds the play page's map
// and spawn choice; car and paint live in the user settings. Built once by the main-menu player
// controller; everything that changes is bound to the menu's state, the settings or the net client.
//
// The online and settings pages hold their panels.

#include "CoreMinimal.h"
#include "Internationalization/Text.h"
#include "UObject/WeakObjectPtr.h"
#include "Widgets/SCompoundWidget.h"

#include <vector>

class AVQMenuPlayerController;
class SVQSettingsPanel;
class SVQOnlinePanel;
class SWidgetSwitcher;
class UVQGameInstance;
struct FVQMapInfo;

// The figures of the car card, from the vehicle definition.
struct FVQCarStats
{
    int32 PowerKw = 0;
    int32 MassKg = 0;
    int32 NodeCount = 0;
    int32 BeamCount = 0;
    FText Credits;
};

struct FVQTorquePoint;
// Peak power of a sampled torque curve (rpm, N·m) in whole kW, rounded half up.
int32 ComputePeakPowerKw(const std::vector<FVQTorquePoint>& Curve);
// The stats of a vehicle, read from its definition once per run (a failed read is remembered as
// zeros). The reference stays valid for the rest of the run.
const FVQCarStats& GetCarStats(FStringView VehicleId);

struct FVQPaint
{
    FLinearColor Color;
    FText Name;
};
// The 12 paints of the play page.
const std::vector<FVQPaint>& GetPaints();
// The first paint within 0.01 per channel of the colour, or -1.
int32 FindPaint(const FLinearColor& Color);

class SVQMainMenu : public SCompoundWidget
{
public:
    static constexpr float MessageSeconds = 8.f;
    enum EPage : int32
    {
        Home = 0,
        Play = 1,
        Online = 2,
        Settings = 3,
    };

    SLATE_BEGIN_ARGS(SVQMainMenu) {}
    SLATE_ARGUMENT(AVQMenuPlayerController*, Owner)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    AVQMenuPlayerController* GetOwner() const;

    // Shows the page (the open page's button goes back to the car card); always handled.
    FReply SetPage(int32 Page);
    // Switches to the page unless it is shown already.
    void GoToPage(int32 Page);
    int32 GetPage() const { return CurrentPage; }
    // The settings page's panel (the walk-through drives it).
    const TSharedPtr<SVQSettingsPanel>& GetSettingsPanel() const { return SettingsPanel; }
    // The online page's panel (the menu walk-through drives it).
    SVQOnlinePanel* GetOnlinePanel() const { return OnlinePanel.get(); }
    int32 GetSelectedMap() const { return SelectedMap; }
    int32 GetSelectedSpawn() const { return SelectedSpawn; }
    float GetDimAlpha() const { return DimAlpha; }
    float GetPageFade() const { return PageFade; }

    const FText& GetMessage() const { return ToastText; }
    // Seconds the message is still shown.
    float GetMessageTimeLeft() const { return ToastTime; }

    // A single-player start with the chosen map and spawn point (car and paint from the settings).
    FReply StartDrive();
    // The play page's choices.
    FReply ChooseMap(int32 MapIndex);
    FReply ChooseSpawn(int32 SpawnIndex);
    FReply ChooseVehicle(int32 VehicleIndex);
    void ChoosePaint(int32 PaintIndex);

    // Bound texts.
    FText GetHomeMapLine() const;
    FText GetPlayerInitial() const;
    FText GetVersionText() const;
    FText GetPaintName() const;
    FText GetSelectionLine() const;

    void Tick(const FGeometry& AllottedGeometry, const double InCurrentTime,
              const float InDeltaTime) override;
    FReply OnKeyDown(const FGeometry& MyGeometry, const FKeyEvent& InKeyEvent) override;

private:
    UVQGameInstance* GetGameInstance() const;
    TSharedRef<SWidget> BuildHomePage();
    TSharedRef<SWidget> BuildCarCard();
    TSharedRef<SWidget> BuildPlayPage();
    TSharedRef<SWidget> BuildConnectingOverlay();
    // The title a page shows until its panel exists.
    TSharedRef<SWidget> BuildPanelPlaceholder(const FText& Title);
    TSharedRef<SWidget> MakeStat(TAttribute<FText> Value, const FText& Unit, const FText& Label);

    // A text made from parts only when the parts change, so a bound text allocates nothing while
    // the choice stays the same.
    struct FCachedText
    {
        FString Key;
        FText Text;
    };
    template <typename FMake> const FText& Cached(FCachedText& Cache, const FString& Key, FMake&& Make) const
    {
        if (Cache.Key != Key || (Cache.Text.IsEmpty() && Cache.Key.empty()))
        {
            Cache.Key = Key;
            Cache.Text = Make();
        }
        return Cache.Text;
    }

    TWeakObjectPtr<AVQMenuPlayerController> Owner;
    TSharedPtr<SWidgetSwitcher> Switcher;
    TSharedPtr<SVQSettingsPanel> SettingsPanel;
    TSharedPtr<SVQOnlinePanel> OnlinePanel;
    int32 CurrentPage = Home;
    int32 SelectedMap = 0;
    int32 SelectedSpawn = 0;
    float PageFade = 0.f;
    float DimAlpha = 0.f;
    FText ToastText;
    float ToastTime = 0.f;
    mutable FCachedText CarNameCache;
    mutable FCachedText SelectionCache;
    mutable FCachedText MapLineCache;
    mutable FCachedText InitialCache;
    mutable FCachedText StatCache[4];
    mutable FCachedText NameCache;
    mutable FString KeyScratch;
};
