// The online panel driven as a player would, over a server list staged in the real multiplayer client:
// filters and order, cells, cleaned network names, the empty state, selection and double-click joins,
// which password a join sends, direct connect, favourites, the friends line, and the host page's
// corrections, status line and error line against a stand-in server program.

#include "Game/GameTestUtil.h"
#include "Game/LocalServerTestUtil.h"
#include "HAL/PlatformProcess.h"
#include "Json/JsonObject.h"
#include "Json/JsonSerializer.h"
#include "Json/JsonValue.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Support/VQSlateDriver.h"
#include "UI/Online/VQServerRows.h"
#include "Widgets/Views/SListView.h"
#include "UI/VQMainMenu.h"
#include "UI/VQOnlinePanel.h"
#include "UI/VQStyle.h"
#include "VQMenuPlayerController.h"
#include "VQNetSubsystem.h"
#include "Widgets/Input/SEditableTextBox.h"
#include "Widgets/Text/STextBlock.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace
{
// Drives the online panel through simulated clicks and typed text, then checks what reaches the
// net subsystem, the settings and the painted text. The fixture replaces the subsystem's server
// list and broadcasts its update event, so a test decides which rows exist without waiting for
// replies. A join is read back from the subsystem's Address and Password, which TakeJoin then
// overwrites so that the next join starts from known values. Tests of the shared panel call
// MakePanel before staging or clicking, because the helpers look widgets up in what the driver
// shows. The host fixture adds a server root of its own, where a start first fails and then
// succeeds.
FVQServerInfo Entry(const FString& Address, const FString& Name, int32 Ping, bool bResponded = true)
{
    FVQServerInfo Info;
    Info.Address = Address;
    Info.Name = Name;
    Info.Map = "CrashTest";
    Info.Players = 1;
    Info.MaxPlayers = 8;
    // An unanswered entry carries -1 whatever ping was passed, so a sort by the bare number would
    // put it in front of the answered ones.
    Info.PingMs = bResponded ? Ping : -1;
    Info.bResponded = bResponded;
    return Info;
}

// Shared fixture for the panel tests. Net is borrowed from the game instance, while Panel is owned
// here and has to be released before the base class tears the game down.
class OnlinePanel : public FGameTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the lines below already use GameInstance and
        // Settings.
        FGameTest::SetUp();
        Net = GetNetSubsystem(GameInstance);
        ASSERT_NE(Net, nullptr);
        // Refreshes query only what a test stages: no local-network query leaves.
        Net->LanQueryIp = 0x7F000001u;
        Net->LanQueryPorts.clear();
        // A new panel fills its address box from this setting, so a value left by another test
        // would show up as typed text.
        Settings->LastDirectAddress = "";
    }
    void TearDown() override
    {
        // The connection ends first, then the viewport and the fixture let go of the panel, and
        // only then does the base tear down the game instance that the panel was built with.
        Net->Disconnect();
        Driver.Viewport->RemoveAllViewportWidgets();
        Panel.reset();
        FGameTest::TearDown();
    }
    // Settings that should already be there at construction must be set before this call. The
    // ticks give the widgets a layout, which clicks by position depend on.
    void MakePanel()
    {
        Panel = SNew(SVQOnlinePanel).GameInstance(GameInstance);
        Driver.Add(Panel);
        Driver.Tick(2);
    }
    // The client's list as a refresh would leave it, announced as the client does.
    void Stage(std::vector<FVQServerInfo> Servers)
    {
        // The old list is replaced as a whole, so nothing of an earlier Stage remains. The
        // broadcast is what makes the panel rebuild its rows; without it the panel would go on
        // showing the items it made before.
        Net->Servers = std::move(Servers);
        Net->OnServerListUpdated.Broadcast();
        Driver.Tick();
    }
    // Keeps the panel's own order, so comparing the result checks the sorting as well as which
    // entries passed the filter.
    std::vector<FString> ShownAddresses() const
    {
        std::vector<FString> Addresses;
        for (const auto& Item : Panel->ServerItems())
        {
            Addresses.push_back(Item->Address);
        }
        return Addresses;
    }
    // Replaces the whole text of the box instead of sending keys, so earlier content never mixes
    // in. A failed ASSERT leaves only this helper, and the calling test runs on.
    void Type(FName Box, FStringView Text)
    {
        auto* Widget = Driver.FindAs<SEditableTextBox>(Box);
        ASSERT_NE(Widget, nullptr) << Box.ToString();
        Widget->SetText(FText::FromString(FString(Text)));
    }
    // Row counts the displayed rows from 0, after filtering and sorting, and not the order in
    // which entries were staged. The click lands at the widget's centre, so the row must have been
    // laid out by an earlier tick.
    void DoubleClickRow(int32 Row)
    {
        SWidget* Widget = Driver.Find(FName("ServerRow_" + std::to_string(Row)));
        ASSERT_NE(Widget, nullptr);
        const FVector2f At = FVQSlateDriver::CentreOf(*Widget);
        // The last argument marks this press as a double-click. No single click comes before it,
        // so the join cannot depend on the row having been selected first.
        FSlateApplication::Get().ProcessMouseButtonDown(At, SlateKeys::LeftMouseButton, true);
        FSlateApplication::Get().ProcessMouseButtonUp(At, SlateKeys::LeftMouseButton);
        Driver.Tick();
    }
    // What the last join handed to the client, and the client back to rest.
    std::pair<FString, FString> TakeJoin()
    {
        // Both values are copied before Disconnect and the assignments below can change them.
        std::pair<FString, FString> Join{Net->Address, Net->Password};
        Net->Disconnect();
        // No staged or typed address equals this word, so a following join that does nothing is
        // caught instead of passing on the previous target.
        Net->Address = "none";
        Net->Password = "none";
        return Join;
    }

    FVQSlateDriver Driver;
    UVQNetSubsystem* Net = nullptr;
    TSharedPtr<SVQOnlinePanel> Panel;
};
} // namespace

// Checks the order and the filters on five entries. The friend leads although its 200 ms is the
// slowest ping, then come the answered ones at 5, 30 and 90 ms, and the silent favourite with its
// -1 stands last.
TEST_F(OnlinePanel, FiltersKeepTheirEntriesInFriendsAnsweredPingOrder)
{
    MakePanel();
    EXPECT_TRUE(Panel->ServerItems().empty()) << "construction fills nothing";
    FVQServerInfo Lan = Entry("127.0.0.2:47010", "Lan", 30);
    Lan.bLan = true;
    FVQServerInfo Fav = Entry("127.0.0.3:47010", "Fav", 5);
    Fav.bFavorite = true;
    FVQServerInfo Silent = Entry("127.0.0.4:47010", "127.0.0.4:47010", 0, false);
    Silent.bFavorite = true;
    FVQServerInfo Inet = Entry("127.0.0.5:47010", "Inet", 90);
    Inet.bFromMaster = true;
    FVQServerInfo Friend = Entry("127.0.0.6:47010", "Friend", 200);
    // Being a friend's server and a local one at once, this entry must turn up under filter 1 as
    // well as filter 2.
    Friend.bFriends = Friend.bLan = true;
    Friend.FriendNames = "Anna";
    Stage({Lan, Fav, Silent, Inet, Friend});

    struct FCase
    {
        int32 Filter;
        std::vector<FString> Shown;
    };
    // Filter 0 keeps all five entries. Filter 1 leaves the two with bLan, filter 2 the friend's
    // server and both favourites, and filter 3 the one with bFromMaster. An unanswered favourite
    // is kept by filter 2, so silence alone does not hide an entry.
    for (const FCase& Case :
         {FCase{0,
                {"127.0.0.6:47010", "127.0.0.3:47010", "127.0.0.2:47010", "127.0.0.5:47010",
                 "127.0.0.4:47010"}},
          FCase{1, {"127.0.0.6:47010", "127.0.0.2:47010"}},
          FCase{2, {"127.0.0.6:47010", "127.0.0.3:47010", "127.0.0.4:47010"}}, FCase{3, {"127.0.0.5:47010"}}})
    {
        ASSERT_TRUE(Driver.Click(FName("Filter_" + std::to_string(Case.Filter))));
        EXPECT_EQ(Panel->GetFilter(), Case.Filter);
        EXPECT_EQ(ShownAddresses(), Case.Shown) << "filter " << Case.Filter;
        EXPECT_EQ(Driver.Find("EmptyState")->GetVisibility(), EVisibility::Collapsed);
    }
    EXPECT_FALSE(FVQServerRows::PassesFilter(Lan, 4)) << "an unknown filter keeps nothing";

    // Switching the chip re-filters what is there, without asking the network; the selection goes.
    ASSERT_TRUE(Driver.Click("Filter_0"));
    ASSERT_TRUE(Driver.Click("ServerRow_1"));
    EXPECT_EQ(Panel->GetServerList()->GetSelectedItems().size(), 1u);
    // The one entry left has no bLan, so the switch to filter 1 below empties the table while the
    // subsystem's list keeps its size of 1.
    Stage({Inet});
    EXPECT_TRUE(Panel->GetServerList()->GetSelectedItems().empty()) << "a rebuild drops the selection";
    ASSERT_TRUE(Driver.Click("Filter_1"));
    EXPECT_EQ(Net->Servers.size(), 1u);
    EXPECT_TRUE(Panel->ServerItems().empty());
    EXPECT_EQ(Driver.Find("EmptyState")->GetVisibility(), EVisibility::HitTestInvisible)
        << "the empty state shows, and lets clicks through, while the subsystem still holds entries";
    EXPECT_TRUE(Driver.HasText("Keine Server gefunden"));
    EXPECT_TRUE(Driver.HasText("0 Server · Doppelklick zum Beitreten"));

    // A refresh without favourites empties the table at once, until replies come.
    ASSERT_TRUE(Driver.Click("Filter_0"));
    // There has to be a row before the refresh, or finding the table empty afterwards would prove
    // nothing.
    ASSERT_EQ(Panel->ServerItems().size(), 1u);
    Settings->FavoriteServers.clear();
    ASSERT_TRUE(Driver.Click("Refresh"));
    EXPECT_TRUE(Net->Servers.empty());
    EXPECT_TRUE(Panel->ServerItems().empty());
    EXPECT_EQ(Driver.Find("EmptyState")->GetVisibility(), EVisibility::HitTestInvisible);
}

// Asks the static cell function directly, without a panel. For the type, friend wins over local
// network and favourite wins over internet, as the entries with two flags show; an entry with no
// flag gets an empty text.
TEST_F(OnlinePanel, CellsSayWhatTheEntryIs)
{
    FVQServerInfo Friend = Entry("127.0.0.1:1", "Hafenrunde", 59);
    Friend.bPassword = Friend.bFriends = Friend.bLan = true;
    Friend.FriendNames = "Anna, Ben";
    // One millisecond above the friend's 59, which puts the two entries on either side of the
    // limit: 59 ms still gets the Good colour, 60 ms the normal one.
    FVQServerInfo Slow = Entry("127.0.0.1:2", "Slow", 60);
    Slow.bFavorite = Slow.bFromMaster = true;
    // No map has this id, so the cell must fall back to the raw text instead of a display name.
    Slow.Map = "NoSuchMap";
    const FVQServerInfo Silent = Entry("127.0.0.1:3", "127.0.0.1:3", 0, false);
    FVQServerInfo Inet = Entry("127.0.0.1:4", "I", 10);
    Inet.bFromMaster = true;
    // Looked up instead of written out, so renaming the map does not break the test.
    const FString CrashTest = UVQGameInstance::FindMap("CrashTest")->DisplayName.ToString();
    struct FCase
    {
        const FVQServerInfo* Entry;
        const char* Column;
        FString Text;
        FLinearColor Color;
    };
    const FLinearColor Primary = FVQStyle::TextPrimary;
    for (const FCase& Case : {
             // The name cell is put together from up to three parts: the name, the password note
             // and the friends playing there. The Slow entry has neither password nor friends, so
             // its cell is the bare name.
             FCase{&Friend, "Name", "Hafenrunde  · Passwort   –   Anna, Ben spielt hier", FVQStyle::Accent},
             FCase{&Friend, "Map", CrashTest, Primary},
             FCase{&Friend, "Players", "1 / 8", Primary},
             FCase{&Friend, "Ping", "59 ms", FVQServerRows::Good},
             FCase{&Friend, "Type", "Freund", Primary},
             FCase{&Slow, "Name", "Slow", Primary},
             FCase{&Slow, "Map", "NoSuchMap", Primary},
             FCase{&Slow, "Ping", "60 ms", Primary},
             FCase{&Slow, "Type", "Favorit", Primary},
             FCase{&Inet, "Type", "Internet", Primary},
             FCase{&Silent, "Players", "-", Primary},
             FCase{&Silent, "Ping", "offline", FVQServerRows::Bad},
             FCase{&Silent, "Type", "", Primary},
             FCase{&Slow, "Motd", "", Primary},
         })
    {
        const FVQServerCell Cell = FVQServerRows::GetCell(*Case.Entry, Case.Column);
        EXPECT_EQ(Cell.Text, Case.Text) << Case.Entry->Name << " " << Case.Column;
        EXPECT_EQ(Cell.Color, Case.Color) << Case.Entry->Name << " " << Case.Column;
    }
}

// Control and text-direction characters are removed from a server's texts before they are shown,
// and the length is capped in code points. The cleaning works on the panel's own copy of the
// entry.
TEST_F(OnlinePanel, NetworkNamesAreShownAsPlainCappedText)
{
    MakePanel();
    FVQServerInfo Hostile = Entry("127.0.0.1:5", "Böse\x1b[2J\u202Egnirts\u2066 ✓🚗" + FString(80, 'x'), 10);
    Hostile.Map = "Map\r\nZwei";
    Hostile.bFriends = true;
    Hostile.FriendNames = "Anna\u202E, " + FString(300, 'y');
    Stage({Hostile});
    ASSERT_EQ(Panel->ServerItems().size(), 1u);
    const FVQServerInfo& Shown = *Panel->ServerItems()[0];
    // Only the escape character itself goes, so the harmless "[2J" after it stays. What remains
    // before the x's is 16 code points: 4 for Böse, 3 for [2J, 6 letters, a blank, the tick and
    // the car. That leaves 64 - 16 = 48 of the 80 x's.
    EXPECT_EQ(Shown.Name, "Böse[2Jgnirts ✓🚗" + FString(64 - 16, 'x'));
    EXPECT_EQ(Shown.Map, "MapZwei");
    EXPECT_EQ(Shown.FriendNames.substr(0, 6), "Anna, ");
    // size() counts bytes, which equals the number of code points here because the text left after
    // cleaning is plain ASCII.
    EXPECT_EQ(Shown.FriendNames.size(), size_t(FVQServerRows::MaxFriendNamesCodePoints));
    // Five bytes for four letters, since ö takes two in UTF-8.
    EXPECT_EQ(Net->Servers[0].Name.substr(0, 5), "Böse") << "the client's own entry is not touched";
    ASSERT_EQ(Panel->GetServerList()->GetNumRows(), 1);
    EXPECT_TRUE(Driver.HasText(FVQServerRows::GetCell(Shown, "Name").Text))
        << "the row draws the cleaned name";

    // The friends line takes names from presence data and not from the server list, so it has to
    // clean both the friend's name and the server name by itself.
    FVQFriendPresence Friend;
    Friend.Name = "Ben\u200F\x07";
    Friend.State = "server";
    Friend.ServerName = "Evil\u202Dname";
    EXPECT_EQ(FVQServerRows::GetFriendLinePiece(Friend), "Ben – spielt auf Evilname");
}

// Pings of 10, 20 and 30 fix the rows as A, B, C, so each row number stands for a known port. The
// three ways to join are told apart by the port that reaches the subsystem.
TEST_F(OnlinePanel, JoinsTheSelectedOrDoubleClickedRowAndTheTopRow)
{
    MakePanel();
    EXPECT_FALSE(Panel->JoinFirstServer()) << "an empty list joins nothing";
    Stage({Entry("127.0.0.1:40001", "A", 10), Entry("127.0.0.1:40002", "B", 20),
           Entry("127.0.0.1:40003", "C", 30)});
    Net->Address = "none";
    // The click itself succeeds with nothing selected; it is the join behind it that does nothing.
    ASSERT_TRUE(Driver.Click("JoinSelected"));
    EXPECT_FALSE(Panel->JoinSelected());
    EXPECT_EQ(Net->Address, "none") << "nothing selected: no join";

    ASSERT_TRUE(Driver.Click("ServerRow_1"));
    ASSERT_TRUE(Driver.Click("JoinSelected"));
    EXPECT_EQ(TakeJoin().first, "127.0.0.1:40002");
    // Joins again without a new click on the row, which works only because the selection outlives
    // a join.
    EXPECT_TRUE(Panel->JoinSelected());
    EXPECT_EQ(TakeJoin().first, "127.0.0.1:40002");

    DoubleClickRow(2);
    EXPECT_EQ(TakeJoin().first, "127.0.0.1:40003") << "a double-click joins its row, selected or not";
    EXPECT_TRUE(Panel->JoinFirstServer());
    EXPECT_EQ(TakeJoin().first, "127.0.0.1:40001") << "the top row, not the selected one";
}

// A password from the direct-connect boxes goes along with a row only if that server asks for one
// and the typed address names the same server. Otherwise an empty password is sent, so a secret
// meant for one server does not reach another.
TEST_F(OnlinePanel, ThePasswordGoesOnlyToTheAddressItWasTypedFor)
{
    MakePanel();
    FVQServerInfo Open = Entry("127.0.0.1:40011", "Open", 10);
    FVQServerInfo Locked = Entry("127.0.0.1:40012", "Locked", 20);
    Locked.bPassword = true;
    Stage({Open, Locked});
    struct FCase
    {
        const char* TypedAddress;
        int32 Row;
        const char* Sent;
    };
    for (const FCase& Case : {
             FCase{"127.0.0.1:40011", 0, ""},         // it asks for none: the empty proof
             FCase{"127.0.0.1:40012", 1, "geheim"},   // it asks for one and is the address typed
             FCase{" 127.0.0.1:40012 ", 1, "geheim"}, // blanks around the address
             FCase{"friend.example.org", 1, ""},      // typed for another server
             FCase{"", 1, ""},                        // typed for no address
             FCase{"127.0.0.1:40013", 1, ""},         // another port of the same host
         })
    {
        // Both boxes are filled anew in each round, so no case depends on what the one before left
        // behind.
        Type("DirectAddress", Case.TypedAddress);
        Type("DirectPassword", "geheim");
        DoubleClickRow(Case.Row);
        const auto [Address, Password] = TakeJoin();
        EXPECT_EQ(Address, Panel->ServerItems()[Case.Row]->Address);
        EXPECT_EQ(Password, Case.Sent) << "typed for '" << Case.TypedAddress << "', row " << Case.Row;
    }
    // An address without a port counts as port 47010, and host names compare without regard to
    // case.
    EXPECT_TRUE(FVQServerRows::IsSameServerAddress("LOCALHOST", "localhost:47010"))
        << "default port, any case";
    // Port 0 is not accepted, so such an address does not even match itself, and a password typed
    // for it would not go with any row.
    EXPECT_FALSE(FVQServerRows::IsSameServerAddress("host:0", "host:0")) << "not an address";

    // A direct connect sends what was typed with the address, as typed.
    Type("DirectAddress", "127.0.0.1:40014");
    Type("DirectPassword", " pa ss ");
    // This path needs no matching, because address and password come from the same two boxes. The
    // blanks in the password are part of it and must survive, unlike blanks around an address.
    ASSERT_TRUE(Driver.Click("DirectConnect"));
    EXPECT_EQ(TakeJoin(), (std::pair<FString, FString>{"127.0.0.1:40014", " pa ss "}));
}

// Two panels are linked only through the settings: a direct connect stores the trimmed address,
// and a panel built later reads it.
TEST_F(OnlinePanel, DirectConnectTrimsRemembersAndPrefillsTheAddress)
{
    MakePanel();
    Net->Address = "none";
    // Connect and add-favourite must both stop on empty text and on blanks alone, before anything
    // is stored or joined.
    for (const char* Blank : {"", "   "})
    {
        Type("DirectAddress", Blank);
        ASSERT_TRUE(Driver.Click("DirectConnect"));
        ASSERT_TRUE(Driver.Click("AddFavourite"));
    }
    EXPECT_EQ(Net->Address, "none") << "a blank address joins nothing";
    EXPECT_EQ(Settings->LastDirectAddress, "");
    EXPECT_TRUE(Settings->FavoriteServers.empty());

    // Leading blanks and a trailing tab check that trimming works on both ends and is not limited
    // to the space character.
    Type("DirectAddress", "  127.0.0.1:40021\t");
    ASSERT_TRUE(Driver.Click("DirectConnect"));
    EXPECT_EQ(TakeJoin().first, "127.0.0.1:40021");
    EXPECT_EQ(Settings->LastDirectAddress, "127.0.0.1:40021");
    TSharedPtr<SVQOnlinePanel> Next = SNew(SVQOnlinePanel).GameInstance(GameInstance);
    Driver.Add(Next, 1);
    Driver.Tick();
    EXPECT_TRUE(Driver.HasText("127.0.0.1:40021")) << "the next panel shows it pre-filled";
}

// Adding a favourite stores the trimmed address and then refreshes, and the refresh puts one
// unanswered entry per favourite into the list. Two favourites therefore give two rows that read
// offline.
TEST_F(OnlinePanel, AFavouriteIsAddedOnceAndQueriedAtOnce)
{
    Settings->FavoriteServers = {"localhost:40031"};
    MakePanel();
    Type("DirectAddress", "127.0.0.1:40032 ");
    ASSERT_TRUE(Driver.Click("AddFavourite"));
    EXPECT_EQ(Settings->FavoriteServers, (std::vector<FString>{"localhost:40031", "127.0.0.1:40032"}));
    EXPECT_EQ(Settings->LastDirectAddress, "") << "a favourite is not a direct connect";
    // The refresh lists the favourites at once, unanswered, before any reply.
    std::vector<FString> Shown = ShownAddresses();
    // Both entries are unanswered, and their order among themselves is not what this test is
    // about.
    std::sort(Shown.begin(), Shown.end());
    EXPECT_EQ(Shown, (std::vector<FString>{"127.0.0.1:40032", "localhost:40031"}));
    for (const auto& Item : Panel->ServerItems())
    {
        EXPECT_FALSE(Item->bResponded);
    }
    EXPECT_TRUE(Driver.HasText("offline"));

    Type("DirectAddress", "LocalHost:40031");
    Net->Servers.clear();
    ASSERT_TRUE(Driver.Click("AddFavourite"));
    EXPECT_EQ(Settings->FavoriteServers.size(), 2u) << "there in another letter case: nothing added";
    EXPECT_EQ(Panel->ServerItems().size(), 2u) << "but the list is asked for again";
}

// The line has three forms. Without friends it tells how to add some, with friends but no master
// server it gives their number and asks for a server, and with both it lists each friend's
// presence.
TEST_F(OnlinePanel, TheFriendsLineFollowsFriendsAndMasterServer)
{
    MakePanel();
    Settings->MasterServerUrl = "";
    EXPECT_EQ(Panel->GetFriendsLine().ToString(),
              "Freunde fügst du im Launcher mit ihrem Freundescode hinzu.");
    FVQFriendPresence Anna;
    Anna.Name = "Anna";
    Anna.State = "menu";
    FVQFriendPresence Ben;
    Ben.Name = "Ben";
    Net->Friends = {Anna, Ben};
    EXPECT_EQ(Panel->GetFriendsLine().ToString(),
              "2 Freunde gespeichert. Damit du siehst, wo sie spielen, trage unter Einstellungen › Netzwerk "
              "einen Master-Server ein.");
    // A URL being set is enough for the presence form. Anna's state "menu" counts as online, while
    // Ben's state was never set and reads as offline, hence 1 online of 2.
    Settings->MasterServerUrl = "http://127.0.0.1:9";
    EXPECT_EQ(Panel->GetFriendsLine().ToString(),
              "Freunde (1 online):  Anna – im Hauptmenü   ·   Ben – offline");
    Driver.Tick();
    EXPECT_TRUE(Driver.HasText(Panel->GetFriendsLine().ToString()));
    EXPECT_TRUE(Driver.HasText(GetFriendCode())) << "the friend code stands in its box";

    // A panel without a game instance must stay usable: its line is empty, a refresh does nothing
    // harmful and a join reports false.
    TSharedPtr<SVQOnlinePanel> Orphan = SNew(SVQOnlinePanel).GameInstance(nullptr);
    EXPECT_TRUE(Orphan->GetFriendsLine().IsEmpty());
    Orphan->RequestRefresh();
    EXPECT_FALSE(Orphan->JoinFirstServer());
}

// Page 0 is the server list and page 1 the host form. Typed text survives the switch back and
// forth, since the box still holds it when the page is shown again.
TEST_F(OnlinePanel, PagesSwitchAndKeepWhatWasTyped)
{
    MakePanel();
    ASSERT_TRUE(Driver.Click("HostPage"));
    EXPECT_EQ(Panel->GetPage(), 1);
    Type("HostName", "Mein Server");
    ASSERT_TRUE(Driver.Click("BackToList"));
    EXPECT_EQ(Panel->GetPage(), 0);
    Panel->SetPage(1);
    Panel->SetPage(7);
    Driver.Tick();
    EXPECT_EQ(Panel->GetPage(), 1) << "a page the panel does not have changes nothing";
    EXPECT_TRUE(Driver.Find("HostName")->WasPaintedLastFrame());
    EXPECT_EQ(Driver.FindAs<SEditableTextBox>("HostName")->GetString(), "Mein Server");
    // One map chip per map, the first selected.
    for (const FVQMapInfo& Map : UVQGameInstance::GetMaps())
    {
        EXPECT_TRUE(Driver.Find(FName("HostMap_" + Map.Id))->WasPaintedLastFrame()) << Map.Id;
    }
    EXPECT_TRUE(Driver.HasText("47010")) << "the port without digit grouping";
    Type("HostPassword", "geheim");
    Driver.Tick();
    EXPECT_FALSE(Driver.HasText("geheim")) << "the server password is hidden too";
}

namespace
{
// The host page against the stand-in server program of the hosting tests, in a project folder of its
// own (so the build's real server is not found).
class OnlinePanelHost : public OnlinePanel
{
protected:
    void SetUp() override
    {
        OnlinePanel::SetUp();
        // Created only after the base set-up, and held in an optional so that TearDown can end it
        // at a chosen moment.
        Server.emplace("vq_panelhost");
    }
    void TearDown() override
    {
        // The server process has to end before the root it was installed into is given up.
        GameInstance->StopLocalServer();
        Server.reset();
        OnlinePanel::TearDown();
    }
    // Kept out of SetUp, so that a test can first watch the start fail for want of the program.
    void InstallServer() { Server->Install(FString(VQ_TESTS_DIR) + "Game/Fixtures/BlechballettServer"); }
    std::optional<FVQScopedServerRoot> Server;
};
} // namespace

// The first part runs without a server program, so each start fails, yet the corrected values are
// already in the settings. Ports end up between 1024 and 65535, player counts between 2 and 64,
// and names at 48 code points at most.
TEST_F(OnlinePanelHost, TheStartCorrectsStoresAndReportsWithoutTouchingTheBoxes)
{
    MakePanel();
    Panel->SetPage(1);
    Driver.Tick();
    // 1 + 58 + 1 = 60 code points. Cut to 48 that leaves the Ä and 47 n's, and the car at the end
    // is dropped whole.
    const FString Sixty = "Ä" + FString(58, 'n') + "🚗";
    struct FCase
    {
        const char* Port;
        const char* Players;
        FString Name;
        int32 StoredPort;
        int32 StoredPlayers;
        FString StoredName;
    };
    for (const FCase& Case : {
             // Text without a number ends at the lower limit, as "" and "abc" do. In " +47011x"
             // the blank, the sign and the trailing letter do not matter, and twenty nines end at
             // 65535 instead of wrapping around.
             FCase{"80", "1", "S", 1024, 2, "S"},
             FCase{"70000", "100", Sixty, 65535, 64, "Ä" + FString(47, 'n')},
             FCase{"", "", "", 1024, 2, ""},
             FCase{" +47011x", "abc", " a ", 47011, 2, " a "},
             FCase{"99999999999999999999", "-5", "ü🚗", 65535, 2, "ü🚗"},
         })
    {
        Type("HostPort", Case.Port);
        Type("HostPlayers", Case.Players);
        Type("HostName", Case.Name);
        Type("HostPassword", "pw");
        Panel->TriggerStartHost();
        // The start is put off to a later tick, so without ticking it would still be pending
        // below.
        Driver.Tick(2);
        EXPECT_FALSE(Panel->IsHostStartPending());
        EXPECT_EQ(Settings->HostPort, Case.StoredPort) << Case.Port;
        EXPECT_EQ(Settings->HostMaxPlayers, Case.StoredPlayers) << Case.Players;
        EXPECT_EQ(Settings->HostServerName, Case.StoredName);
        EXPECT_EQ(Settings->HostPassword, "pw");
        EXPECT_EQ(Driver.FindAs<SEditableTextBox>("HostPort")->GetString(), Case.Port)
            << "the box keeps the text";
        EXPECT_EQ(Panel->GetHostError().ToString(), "BlechballettServer wurde nicht gefunden.")
            << "saved even when the start fails";
    }
    EXPECT_TRUE(Driver.HasText("BlechballettServer wurde nicht gefunden."));

    // With the program in place the start goes through with the corrected values and the error goes.
    InstallServer();
    const FString Report = FVQLocalServer::GetWorkingFolder() + "/report.json";
    // A report left from an earlier run would end the waiting loop at once and be taken for this
    // start's.
    std::filesystem::remove(Report);
    Type("HostPort", "80");
    Type("HostPlayers", "100");
    Type("HostName", "Panel");
    ASSERT_TRUE(Driver.Click("HostMap_Harbor"));
    ASSERT_TRUE(Driver.Click("StartHost"));
    EXPECT_TRUE(Panel->IsHostStartPending()) << "the status line is shown before the game waits";
    EXPECT_FALSE(GameInstance->LocalServerProcess.IsValid());
    EXPECT_TRUE(Driver.HasText("Server wird gestartet …"));
    // This tick carries out the start. Clicking only set it pending and let the status line be
    // painted.
    Driver.Tick();
    EXPECT_FALSE(Panel->IsHostStartPending());
    EXPECT_TRUE(GameInstance->LocalServerProcess.IsValid());
    EXPECT_TRUE(Panel->GetHostError().IsEmpty());
    EXPECT_FALSE(Driver.HasText("Server wird gestartet …"));
    // After the start the game joins its own server over loopback, on the corrected port: 80
    // became 1024.
    EXPECT_EQ(Net->Address, "127.0.0.1:1024");
    // The password box still holds what the last case above typed into it.
    EXPECT_EQ(Net->Password, "pw");
    // The stand-in reports what it was started with: the corrected values.
    FString Text;
    // The report is written by another process, so the test polls for it: at most 2000 tries with
    // 0.01 s between them, about 20 seconds.
    for (int32 Try = 0; Try < 2000 && !FFileHelper::LoadFileToString(Text, Report); ++Try)
    {
        FPlatformProcess::Sleep(0.01f);
    }
    std::shared_ptr<FJsonObject> Started;
    ASSERT_TRUE(FJsonSerializer::Deserialize(Text, Started) && Started) << Text;
    std::vector<FString> Argv;
    for (const auto& Value : Started->GetArrayField("argv"))
    {
        Argv.push_back(Value->AsString());
    }
    // The first argument is the program itself and is skipped. Comparing the complete rest also
    // shows that the password is not passed on the command line.
    EXPECT_EQ(std::vector<FString>(Argv.begin() + 1, Argv.end()),
              (std::vector<FString>{"--name", "Panel", "--port", "1024", "--max-players", "64", "--map",
                                    "Harbor", "--local"}));
}

// Uses the panel owned by the real main menu, so the fixture's own Panel stays empty here.
TEST_F(OnlinePanel, TheOnlinePageOfTheMainMenuHoldsThePanelAndRefreshesOnOpening)
{
    FString Error;
    ASSERT_TRUE(Loop.Browse(UVQGameInstance::MainMenuPath, UVQGameInstance::MenuGameModeOptions, Error))
        << Error;
    auto* Controller = Cast<AVQMenuPlayerController>(World()->GetFirstPlayerController());
    ASSERT_NE(Controller, nullptr);
    SVQOnlinePanel* Menu = Controller->MainMenu->GetOnlinePanel();
    ASSERT_NE(Menu, nullptr);
    // Set after the menu exists and before the page opens, so the single row can only come from a
    // refresh on opening.
    Settings->FavoriteServers = {"127.0.0.1:40041"};
    Controller->MainMenu->GoToPage(SVQMainMenu::Online);
    ASSERT_EQ(Menu->ServerItems().size(), 1u) << "opening the page refreshed the list";
    EXPECT_EQ(Menu->ServerItems()[0]->Address, "127.0.0.1:40041");
}
