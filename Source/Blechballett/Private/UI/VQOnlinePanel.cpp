// The online panel: construction of the list page, the table's items, the friends line and every
// action of the list page.

#include "UI/VQOnlinePanel.h"

#include "UI/Online/VQServerRows.h"
#include "UI/Online/VQServerRow.h"
#include "UI/VQStyle.h"
#include "VQGameInstance.h"
#include "VQNetSubsystem.h"
#include "VQProfile.h"
#include "VQUserSettings.h"
#include "Widgets/Input/SEditableTextBox.h"
#include "Widgets/Layout/SBorder.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/SPanel.h"
#include "Widgets/Text/STextBlock.h"
#include "Widgets/Views/SListView.h"

// The host page uses the same namespace, so the text keys of both pages must stay distinct.
#define LOCTEXT_NAMESPACE "VQOnline"

namespace
{
// Column is a position in FVQServerRows::Columns, and BuildListPage uses one index for both
// arrays. A column added or moved there needs the same change here, or headings shift or the read
// runs past the end.
const FText& ColumnLabel(int32 Column)
{
    static const FText Labels[] = {LOCTEXT("CName", "Server"), LOCTEXT("CMap", "Karte"),
                                   LOCTEXT("CPlayers", "Spieler"), LOCTEXT("CPing", "Ping"),
                                   LOCTEXT("CType", "Typ")};
    return Labels[Column];
}

// Filter is the number held in the panel's Filter field and handed to PassesFilter: 0 is all, 1
// LAN, 2 favourites and friends, 3 internet. BuildListPage makes chips for exactly these four, so
// a new label also needs its loop bound raised.
const FText& FilterLabel(int32 Filter)
{
    static const FText Labels[] = {LOCTEXT("All", "Alle"), LOCTEXT("Lan", "LAN"),
                                   LOCTEXT("Fav", "Favoriten & Freunde"), LOCTEXT("Inet", "Internet")};
    return Labels[Filter];
}
} // namespace

// Subscribes to list updates, then builds both pages. The table is not filled here: Items starts
// empty, and rows come with the next list update or a click on a filter chip.
void SVQOnlinePanel::Construct(const FArguments& InArgs)
{
    GameInstance = InArgs._GameInstance;
    if (UVQNetSubsystem* Net = GetNetSubsystem())
    {
        // The handle is kept because the destructor needs it to take this one listener off again.
        ServerListHandle = Net->OnServerListUpdated.AddLambda(
            [Weak = std::weak_ptr<SWidget>(weak_from_this())]
            {
                // The listener holds the panel weakly, so the subscription does not keep a closed
                // panel alive. Locking it also keeps the panel alive until the rebuild has
                // finished.
                if (const TSharedPtr<SWidget> Panel = Weak.lock())
                {
                    static_cast<SVQOnlinePanel&>(*Panel).RebuildServerItems();
                }
            });
    }
    // BuildHostPage also sets StartHostAction, so TriggerStartHost has something to run from here
    // on, even if the host page is never opened.
    TSharedRef<SWidget> ListPage = BuildListPage();
    TSharedRef<SWidget> HostPage = BuildHostPage();
    // The slot order defines the page numbers that SetPage and GetPage use: the list is 0, the
    // host page 1.
    SAssignNew(PageSwitcher, SWidgetSwitcher).WidgetIndex(0) + SWidgetSwitcher::Slot()[ListPage] +
        SWidgetSwitcher::Slot()[HostPage];
    PageSwitcher->SetTag("OnlinePages");
    ChildSlot.Widget = PageSwitcher;
}

SVQOnlinePanel::~SVQOnlinePanel()
{
    // The game instance may already be gone when the panel dies; then there is no subsystem to
    // unsubscribe from, and the step is skipped.
    if (UVQNetSubsystem* Net = GetNetSubsystem())
    {
        Net->OnServerListUpdated.Remove(ServerListHandle);
    }
}

UVQNetSubsystem* SVQOnlinePanel::GetNetSubsystem() const
{
    // The instance is held weakly and looked up on each call, so callers must test the result
    // every time and not keep it. The leading :: picks the free function; without it the name
    // would find this method, which takes no argument.
    UVQGameInstance* Instance = GameInstance.Get();
    return Instance ? ::GetNetSubsystem(Instance) : nullptr;
}

// The handler is moved into the button. An empty one is allowed: the click then counts as handled
// and does nothing, where calling an empty std::function would throw.
TSharedRef<SWidget> SVQOnlinePanel::MakePanelButton(const FText& Text, uint8 Variant,
                                                    std::function<FReply()> OnClicked)
{
    return SNew(SVQButton)
        .Text(Text)
        .Variant(Variant)
        .FontSize(13.f)
        .Padding(FMargin(18.f, 10.f, 18.f, 10.f))
        .OnClicked([OnClicked = std::move(OnClicked)]
                   { return OnClicked ? OnClicked() : FReply::Handled(); });
}

TSharedRef<SWidget> SVQOnlinePanel::MakeColumnHeader(const FText& Text)
{
    return SNew(STextBlock)
        .Text(ToUpperText(Text))
        .Font(FVQStyle::LabelFont(10.f))
        .ColorAndOpacity(FVQStyle::TextMuted);
}

TSharedRef<SWidget> SVQOnlinePanel::BuildListPage()
{
    TSharedRef<SHorizontalBox> Chips = SNew(SHorizontalBox);
    // The chips need no group logic, because each one compares its own number with Filter whenever
    // it is asked. After a click on chip 2, Filter is 2, so chip 2 reads as selected and 0, 1 and
    // 3 do not. The number is captured by value, as the loop variable is gone by then.
    for (int32 I = 0; I < 4; ++I)
    {
        TSharedRef<SVQChip> Chip =
            SNew(SVQChip)
                .Text(FilterLabel(I))
                .FontSize(13.f)
                .Padding(FMargin(16.f, 8.f, 16.f, 8.f))
                .IsSelected(TAttribute<bool>::Create([this, I] { return Filter == I; }))
                .OnClicked(
                    [this, I]
                    {
                        // Filter must change before the rebuild, which reads it to choose the
                        // rows.
                        Filter = I;
                        RebuildServerItems();
                        return FReply::Handled();
                    });
        Chip->SetTag(FName("Filter_" + std::to_string(I)));
        Chips->AddSlot().AutoWidth().Padding(FMargin(0.f, 0.f, 8.f, 0.f))[Chip];
    }

    // The text is bound to a getter and not copied, so a code that changes later appears without
    // rebuilding the page. The friends line below works the same way.
    TSharedRef<STextBlock> Code = SNew(STextBlock)
                                      .Text(TAttribute<FText>::Create([this] { return GetFriendCodeText(); }))
                                      .Font(FVQStyle::CondensedFont(17.f, 2))
                                      .ColorAndOpacity(FVQStyle::Accent);
    Code->SetTag("FriendCode");
    TSharedRef<STextBlock> FriendsLine =
        SNew(STextBlock)
            .Text(TAttribute<FText>::Create([this] { return GetFriendsLine(); }))
            .Font(FVQStyle::Font(13.f, 0))
            .ColorAndOpacity(FVQStyle::TextMuted)
            .AutoWrapText(true);
    FriendsLine->SetTag("FriendsLine");

    TSharedRef<SHeaderRow> Header = SNew(SHeaderRow).Style(&FVQStyle::GetHeaderRowStyle());
    // The loop follows the size of Columns, and the same index picks the heading from ColumnLabel.
    for (int32 I = 0; I < static_cast<int32>(std::size(FVQServerRows::Columns)); ++I)
    {
        Header->AddColumn(
            SHeaderRow::Column(FVQServerRows::Columns[I].Id)
                .FillWidth(FVQServerRows::Columns[I].FillWeight)
                .HeaderContentPadding(FMargin(10.f, 6.f, 10.f, 6.f))[MakeColumnHeader(ColumnLabel(I))]);
    }
    // The table gets the address of Items and not a copy. Items must therefore be changed in
    // place, and each change needs RequestListRefresh before the rows follow. The handlers capture
    // the panel directly, which holds as long as the table lives inside it.
    SAssignNew(ServerList, SListView<TSharedPtr<FVQServerInfo>>)
        .ListItemsSource(&Items)
        .ListViewStyle(&GetServerListStyle())
        .ScrollBarStyle(&FVQStyle::GetScrollBarStyle())
        .SelectionMode(ESelectionMode::Single)
        .HeaderRow(Header)
        .OnGenerateRow([this](TSharedPtr<FVQServerInfo> Item, const TSharedRef<STableViewBase>& Owner)
                       { return OnGenerateRow(std::move(Item), Owner); })
        .OnMouseButtonDoubleClick([this](TSharedPtr<FVQServerInfo> Entry) { JoinServer(Entry); });
    ServerList->SetTag("ServerList");

    // This message lies over the table in the same overlay. It shows only while Items is empty,
    // and as HitTestInvisible it lets the mouse through to the table below.
    TSharedRef<SWidget> EmptyState =
        SNew(SVerticalBox)
            .Tag("EmptyState")
            .Visibility(TAttribute<EVisibility>::Create(
                [this] { return Items.empty() ? EVisibility::HitTestInvisible : EVisibility::Collapsed; })) +
        SVerticalBox::Slot().AutoHeight().HAlign(
            HAlign_Center)[SNew(STextBlock)
                               .Text(LOCTEXT("EmptyTitle", "Keine Server gefunden"))
                               .Font(FVQStyle::CondensedFont(24.f, 1))
                               .ColorAndOpacity(FLinearColor(1.f, 1.f, 1.f, 0.55f))
                               .Justification(ETextJustify::Center)] +
        SVerticalBox::Slot()
            .AutoHeight()
            .HAlign(HAlign_Center)
            .Padding(FMargin(
                0.f, 4.f, 0.f,
                0.f))[SNew(STextBlock)
                          .Text(LOCTEXT(
                              "Empty",
                              "Trage unten die Adresse eines Freundes ein oder hoste selbst einen Server."))
                          .Font(FVQStyle::Font(13.f, 0))
                          .ColorAndOpacity(FVQStyle::TextMuted)
                          .Justification(ETextJustify::Center)];

    TSharedRef<STextBlock> Count =
        SNew(STextBlock)
            .Text(TAttribute<FText>::Create(
                [this]
                {
                    // Counts the rows left after filtering, so the number can drop when another
                    // chip is chosen although no server has gone.
                    return FText::Format(LOCTEXT("Count", "{0} Server · Doppelklick zum Beitreten"),
                                         static_cast<int32>(Items.size()));
                }))
            .Font(FVQStyle::Font(12.5f, 0))
            .ColorAndOpacity(FVQStyle::TextMuted);
    Count->SetTag("ServerCount");

    // The settings are read once, while the page is built. Without them the address box starts
    // empty.
    const UVQUserSettings* Settings = UVQUserSettings::Get();
    SAssignNew(AddressBox, SEditableTextBox)
        .Style(&FVQStyle::GetTextBoxStyle())
        .HintText(LOCTEXT("AddrHint", "IP oder Hostname[:Port], z. B. 192.0.2.10:47010"))
        .Text(FText::FromString(Settings ? Settings->LastDirectAddress : FString()));
    AddressBox->SetTag("DirectAddress");
    // Starts empty each time: OnDirectConnect saves the address but not the password.
    SAssignNew(PasswordBox, SEditableTextBox)
        .Style(&FVQStyle::GetTextBoxStyle())
        .IsPassword(true)
        .HintText(LOCTEXT("PwHint", "Passwort (optional)"));
    PasswordBox->SetTag("DirectPassword");

    // Sets the tag and hands the widget back, so a button can be tagged in the middle of the slot
    // expression below.
    const auto Tagged = [](TSharedRef<SWidget> Widget, const char* Tag)
    {
        Widget->SetTag(Tag);
        return Widget;
    };

    return SNew(SVerticalBox) +
           SVerticalBox::Slot().AutoHeight().Padding(FMargin(0.f, 0.f, 0.f, 18.f))
               [SNew(SHorizontalBox) +
                SHorizontalBox::Slot().FillWidth(1.f)[FVQStyle::MakePageTitle(
                    LOCTEXT("Title", "ONLINE"),
                    LOCTEXT("Sub", "Mit Freunden fahren: Server im LAN, im Internet oder per Adresse."))] +
                SHorizontalBox::Slot()
                    .AutoWidth()
                    .VAlign(VAlign_Center)
                    .Padding(FMargin(0.f, 0.f, 10.f,
                                     0.f))[Tagged(MakePanelButton(LOCTEXT("Refresh", "Aktualisieren"), 1,
                                                                  [this]
                                                                  {
                                                                      RequestRefresh();
                                                                      return FReply::Handled();
                                                                  }),
                                                  "Refresh")] +
                SHorizontalBox::Slot().AutoWidth().VAlign(
                    VAlign_Center)[Tagged(MakePanelButton(LOCTEXT("Host", "Server hosten"), 0,
                                                          [this]
                                                          {
                                                              SetPage(1);
                                                              return FReply::Handled();
                                                          }),
                                          "HostPage")]] +
           SVerticalBox::Slot().AutoHeight().Padding(FMargin(
               0.f, 0.f, 0.f,
               12.f))[SNew(SHorizontalBox) + SHorizontalBox::Slot().FillWidth(1.f)[Chips] +
                      SHorizontalBox::Slot().AutoWidth().VAlign(VAlign_Center)
                          [SNew(SBorder)
                               .BorderImage(FVQStyle::GetRoundedOutlineBrush(
                                   FLinearColor(1.f, 1.f, 1.f, 0.045f), 8.f, FVQStyle::Hairline, 1.f))
                               .Padding(FMargin(12.f, 6.f, 12.f, 6.f))
                                   [SNew(SHorizontalBox) +
                                    SHorizontalBox::Slot().AutoWidth().VAlign(
                                        VAlign_Center)[SNew(STextBlock)
                                                           .Text(LOCTEXT("YourCode", "DEIN FREUNDESCODE"))
                                                           .Font(FVQStyle::LabelFont(9.5f))
                                                           .ColorAndOpacity(FVQStyle::TextMuted)] +
                                    SHorizontalBox::Slot()
                                        .AutoWidth()
                                        .VAlign(VAlign_Center)
                                        .Padding(FMargin(10.f, 0.f, 0.f, 0.f))[Code]]]] +
           SVerticalBox::Slot().AutoHeight().Padding(FMargin(2.f, 0.f, 0.f, 12.f))[FriendsLine] +
           SVerticalBox::Slot().FillHeight(
               1.f)[SNew(SBorder)
                        .BorderImage(FVQStyle::GetRoundedOutlineBrush(FLinearColor(0.f, 0.f, 0.f, 0.22f),
                                                                      10.f, FVQStyle::Hairline, 1.f))
                        .Padding(FMargin(
                            8.f, 6.f, 8.f,
                            6.f))[SNew(SOverlay) + SOverlay::Slot()[ServerList] +
                                  SOverlay::Slot().HAlign(HAlign_Center).VAlign(VAlign_Center)[EmptyState]]] +
           SVerticalBox::Slot().AutoHeight().Padding(FMargin(0.f, 10.f, 0.f, 0.f))
               [SNew(SHorizontalBox) + SHorizontalBox::Slot().FillWidth(1.f).VAlign(VAlign_Center)[Count] +
                SHorizontalBox::Slot().AutoWidth()[Tagged(
                    MakePanelButton(LOCTEXT("JoinSel", "Beitreten"), 0, [this] { return OnJoinClicked(); }),
                    "JoinSelected")]] +
           SVerticalBox::Slot().AutoHeight().Padding(FMargin(
               0.f, 18.f, 0.f, 10.f))[FVQStyle::MakeSectionHeader(LOCTEXT("DirectSec", "Direkt verbinden"))] +
           SVerticalBox::Slot().AutoHeight()
               [SNew(SHorizontalBox) +
                SHorizontalBox::Slot().FillWidth(0.5f).Padding(FMargin(0.f, 0.f, 8.f, 0.f))[AddressBox] +
                SHorizontalBox::Slot().FillWidth(0.24f).Padding(FMargin(0.f, 0.f, 10.f, 0.f))[PasswordBox] +
                SHorizontalBox::Slot().AutoWidth().Padding(FMargin(0.f, 0.f, 8.f, 0.f))[Tagged(
                    MakePanelButton(LOCTEXT("Direct", "Verbinden"), 1, [this] { return OnDirectConnect(); }),
                    "DirectConnect")] +
                SHorizontalBox::Slot()
                    .AutoWidth()[Tagged(MakePanelButton(LOCTEXT("AddFav", "Als Favorit speichern"), 2,
                                                        [this] { return OnAddFavourite(); }),
                                        "AddFavourite")]];
}

// Builds the rows anew from the subsystem's list: filter, copy, sort, then refresh the table. Each
// call makes new shared pointers even for servers that did not change, so an entry kept from
// before a rebuild is no longer found in Items. Without a subsystem the table ends up empty.
void SVQOnlinePanel::RebuildServerItems()
{
    Items.clear();
    if (UVQNetSubsystem* Net = GetNetSubsystem())
    {
        for (const FVQServerInfo& Entry : Net->Servers)
        {
            if (FVQServerRows::PassesFilter(Entry, Filter))
            {
                // The row gets its own copy, so the subsystem can change or drop its entries
                // without touching what the table shows.
                Items.push_back(MakeShared<FVQServerInfo>(FVQServerRows::MakeShownCopy(Entry)));
            }
        }
    }
    // Sorting comes before the refresh, and its order is what JoinFirstServer relies on when it
    // takes the front item.
    FVQServerRows::Sort(Items);
    // List updates are subscribed to before the table is built, so a rebuild may run without one.
    // Items is filled all the same, and the table reads it once it exists.
    if (ServerList)
    {
        ServerList->RequestListRefresh();
    }
}

TSharedRef<ITableRow> SVQOnlinePanel::OnGenerateRow(TSharedPtr<FVQServerInfo> Item,
                                                    const TSharedRef<STableViewBase>& OwnerTable)
{
    TSharedRef<SVQServerRow> Row = SNew(SVQServerRow, OwnerTable).Item(Item);
    // The search compares pointers, not addresses of servers, and gives the row's position in
    // Items for its tag: the third item gets ServerRow_2. An item no longer in Items gets the item
    // count as its number, which no current row has.
    const auto Index = std::find(Items.begin(), Items.end(), Item) - Items.begin();
    Row->SetTag(FName("ServerRow_" + std::to_string(Index)));
    return Row;
}

const FTableViewStyle& SVQOnlinePanel::GetServerListStyle()
{
    // The table is given this style by address, so it must outlive every panel; the static is
    // built on the first call and then shared.
    static const FTableViewStyle Style = []
    {
        FTableViewStyle S;
        S.BackgroundBrush = *FVQStyle::GetColorBrush(FLinearColor(0.f, 0.f, 0.f, 0.f));
        return S;
    }();
    return Style;
}

// The cases are tested in order: no subsystem gives an empty line, no friends a hint on adding
// some, no master server a count with a hint on setting one. Only past these is the presence of
// each friend listed.
FText SVQOnlinePanel::GetFriendsLine() const
{
    const UVQNetSubsystem* Net = GetNetSubsystem();
    if (!Net)
    {
        return FText();
    }
    if (Net->Friends.empty())
    {
        return LOCTEXT("NoFriends", "Freunde fügst du im Launcher mit ihrem Freundescode hinzu.");
    }
    if (!Net->HasMasterServer())
    {
        return FText::Format(LOCTEXT("NoMaster",
                                     "{0} Freunde gespeichert. Damit du siehst, wo sie spielen, trage "
                                     "unter Einstellungen › Netzwerk einen Master-Server ein."),
                             static_cast<int32>(Net->Friends.size()));
    }
    int32 Online = 0;
    FString Pieces;
    for (const FVQFriendPresence& Friend : Net->Friends)
    {
        // An empty State counts as offline. With three friends of whom one has an empty State, the
        // line says 2 online but still lists all three.
        Online += Friend.State.empty() ? 0 : 1;
        // The separator goes in before each piece except the first, so none is left at the end.
        if (!Pieces.empty())
        {
            Pieces += "   ·   ";
        }
        Pieces += FVQServerRows::GetFriendLinePiece(Friend);
    }
    return FText::Format(LOCTEXT("Friends", "Freunde ({0} online):  {1}"), Online, Pieces);
}

FText SVQOnlinePanel::GetFriendCodeText() const
{
    return FText::FromString(GetFriendCode());
}

// ---- Actions ----

void SVQOnlinePanel::RequestRefresh()
{
    // Returns without new rows. They arrive through OnServerListUpdated, which calls
    // RebuildServerItems.
    if (UVQNetSubsystem* Net = GetNetSubsystem())
    {
        Net->RefreshServers(true, true, true);
    }
}

void SVQOnlinePanel::SetPage(uint8 Page)
{
    // A page the panel does not have would leave it blank.
    if (PageSwitcher && Page < PageSwitcher->GetNumWidgets())
    {
        PageSwitcher->SetActiveWidgetIndex(Page);
    }
}

// Before the page switcher exists the answer is 0, the list page, which is also the page it starts
// on.
int32 SVQOnlinePanel::GetPage() const
{
    return PageSwitcher ? PageSwitcher->GetActiveWidgetIndex() : 0;
}

// Double click, the join button and JoinFirstServer all end here, so the password rule is applied
// in one place. A null entry or a lost game instance makes it do nothing, and the caller is not
// told.
void SVQOnlinePanel::JoinServer(const TSharedPtr<FVQServerInfo>& Entry)
{
    UVQGameInstance* Instance = GameInstance.Get();
    if (!Entry || !Instance)
    {
        return;
    }
    // Both boxes are read at the moment of joining and passed together, because the rule must
    // compare the typed address with the entry's before it lets the password go. If either box is
    // missing, the password is empty.
    const FString Password =
        AddressBox && PasswordBox
            ? FVQServerRows::GetListJoinPassword(*Entry, AddressBox->GetString(), PasswordBox->GetString())
            : FString();
    Instance->JoinServer(Entry->Address, Password);
}

FReply SVQOnlinePanel::OnJoinClicked()
{
    // The result is dropped: a click with no row selected does nothing.
    JoinSelected();
    return FReply::Handled();
}

bool SVQOnlinePanel::JoinSelected()
{
    // The table allows a single selection, so the front item is the only one. True means a row was
    // passed to JoinServer, not that a connection came about.
    const std::vector<TSharedPtr<FVQServerInfo>> Selected =
        ServerList ? ServerList->GetSelectedItems() : std::vector<TSharedPtr<FVQServerInfo>>();
    if (Selected.empty())
    {
        return false;
    }
    JoinServer(Selected.front());
    return true;
}

bool SVQOnlinePanel::JoinFirstServer()
{
    if (Items.empty())
    {
        return false;
    }
    JoinServer(Items.front());
    return true;
}

FReply SVQOnlinePanel::OnDirectConnect()
{
    // The address is trimmed first, so a box holding only spaces counts as empty and nothing is
    // joined or saved.
    const FString Address(FStringUtil::TrimStartAndEnd(AddressBox ? AddressBox->GetString() : FString()));
    UVQGameInstance* Instance = GameInstance.Get();
    if (Address.empty() || !Instance)
    {
        return FReply::Handled();
    }
    // Saved before the join is tried, so the address is back in the box next time even if the
    // server cannot be reached.
    if (UVQUserSettings* Settings = UVQUserSettings::Get())
    {
        Settings->LastDirectAddress = Address;
        Settings->SaveSettings();
    }
    // Here the password goes along as typed, without the rule for listed servers: both boxes
    // describe the same server.
    Instance->JoinServer(Address, PasswordBox ? PasswordBox->GetString() : FString());
    return FReply::Handled();
}

FReply SVQOnlinePanel::OnAddFavourite()
{
    const FString Address(FStringUtil::TrimStartAndEnd(AddressBox ? AddressBox->GetString() : FString()));
    UVQNetSubsystem* Net = GetNetSubsystem();
    if (Address.empty() || !Net)
    {
        return FReply::Handled();
    }
    // The favourite is added before the refresh, so the refresh already runs with it in the list.
    // Unlike a direct connect, this does not change the saved last address.
    Net->AddFavoriteServer(Address);
    Net->RefreshServers(true, true, true);
    return FReply::Handled();
}

void SVQOnlinePanel::TriggerStartHost()
{
    // Runs the same function as the start button, so a call from outside passes the same checks as
    // a click. It is empty until BuildHostPage has run, and then the call does nothing.
    if (StartHostAction)
    {
        StartHostAction();
    }
}

#undef LOCTEXT_NAMESPACE
