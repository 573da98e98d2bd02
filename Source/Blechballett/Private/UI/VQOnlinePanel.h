#pragma once

// The main menu's online page. Its first inner page lists the servers the multiplayer client knows
// (friends' servers first, then those that answered, then by ping) under four filter chips, with the
// player's friend code, a line on the friends, a join button and a row to connect to a typed address
// or keep it as a favourite; its second inner page starts a local dedicated server and joins it.
//
// The table holds private copies of the client's entries, their network texts cleaned, made again
// whenever the client says its list changed or the filter changes. The password typed beside the
// address belongs to that address: a listed server gets it only when it asks for a password and is
// the address typed, every other join sends the empty proof.
//
// Hosting blocks the game thread while the server starts (the game instance waits for it to
// listen), so the page first shows a status line for a frame and starts the server on the next one.

#include "CoreMinimal.h"
#include "Internationalization/Text.h"
#include "Misc/CoreDelegates.h"
#include "UObject/WeakObjectPtr.h"
#include "Widgets/SCompoundWidget.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SEditableTextBox;
template <typename ItemType> class SListView;
class ITableRow;
class STableViewBase;
struct FTableViewStyle;
class SWidgetSwitcher;
class UVQGameInstance;
class UVQNetSubsystem;
struct FVQServerInfo;

class SVQOnlinePanel : public SCompoundWidget
{
public:
    SLATE_BEGIN_ARGS(SVQOnlinePanel) : _GameInstance(nullptr) {}
    SLATE_ARGUMENT(UVQGameInstance*, GameInstance)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    ~SVQOnlinePanel() override;

    // ---- Driven from outside (main menu, menu walk-through) ----

    // Asks the multiplayer client for a new list from all three sources.
    void RequestRefresh();
    // 0 the server list, 1 the host page.
    void SetPage(uint8 Page);
    int32 GetPage() const;
    // Joins the top row as shown; false when the table is empty.
    bool JoinFirstServer();
    // Joins the selected row; false when none is selected.
    bool JoinSelected();
    // What the host page's start button does, with what its boxes hold now.
    void TriggerStartHost();
    // The rows shown, in shown order.
    const std::vector<TSharedPtr<FVQServerInfo>>& ServerItems() const { return Items; }

    // ---- The list page ----

    UVQNetSubsystem* GetNetSubsystem() const;
    void RebuildServerItems();
    int32 GetFilter() const { return Filter; }
    FText GetFriendsLine() const;
    FText GetFriendCodeText() const;
    // Joins the entry with the password the typed-password rule allows it.
    void JoinServer(const TSharedPtr<FVQServerInfo>& Entry);
    FReply OnJoinClicked();
    FReply OnDirectConnect();
    FReply OnAddFavourite();
    SListView<TSharedPtr<FVQServerInfo>>* GetServerList() const { return ServerList.get(); }
    TSharedRef<ITableRow> OnGenerateRow(TSharedPtr<FVQServerInfo> Item,
                                        const TSharedRef<STableViewBase>& OwnerTable);
    // The engine's list style with nothing drawn behind the rows.
    static const FTableViewStyle& GetServerListStyle();

    static TSharedRef<SWidget> MakePanelButton(const FText& Text, uint8 Variant,
                                               std::function<FReply()> OnClicked);
    static TSharedRef<SWidget> MakeColumnHeader(const FText& Text);

    // ---- The host page ----

    // The host form's boxes and choices, shared by its widgets and its start action.
    struct FHostForm
    {
        TSharedPtr<SEditableTextBox> NameBox;
        TSharedPtr<SEditableTextBox> PlayersBox;
        TSharedPtr<SEditableTextBox> PasswordBox;
        TSharedPtr<SEditableTextBox> PortBox;
        std::shared_ptr<int32> SelectedMap;
        std::shared_ptr<bool> bPublic;
    };
    // What one start asks of the game instance, the values already corrected.
    struct FHostRequest
    {
        FString Name;
        int32 Port = 0;
        int32 MaxPlayers = 0;
        FString Password;
        int32 MapIndex = 0;
        bool bPublic = false;
    };
    // Reads the form and corrects its values (the boxes keep what was typed).
    static FHostRequest ReadHostForm(const FHostForm& Form);
    FReply OnStartHost(const FHostForm& Form);
    const FText& GetHostError() const { return HostError; }
    const FText& GetHostStatus() const { return HostStatus; }
    // A start waits for its status line to be shown.
    bool IsHostStartPending() const { return PendingHost.has_value(); }

    static TSharedRef<SWidget> MakeFieldRow(const FText& Label, TSharedRef<SWidget> Content,
                                            const FText& Hint);
    static TSharedRef<SWidget> MakeFixedWidth(TSharedRef<SWidget> Content, float Width);

    void Tick(const FGeometry& AllottedGeometry, const double InCurrentTime,
              const float InDeltaTime) override;

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    TSharedRef<SWidget> BuildListPage();
    TSharedRef<SWidget> BuildHostPage();
    void StartHost(const FHostRequest& Request);

    TWeakObjectPtr<UVQGameInstance> GameInstance;
    std::vector<TSharedPtr<FVQServerInfo>> Items;
    TSharedPtr<SListView<TSharedPtr<FVQServerInfo>>> ServerList;
    TSharedPtr<SEditableTextBox> AddressBox;
    TSharedPtr<SEditableTextBox> PasswordBox;
    TSharedPtr<SWidgetSwitcher> PageSwitcher;
    int32 Filter = 0;
    FDelegateHandle ServerListHandle;
    FText HostError;
    std::function<FReply()> StartHostAction;
    // The start waiting for its status line, and whether that line has been painted since.
    std::optional<FHostRequest> PendingHost;
    mutable bool bHostStatusShown = false;
    FText HostStatus;
};
