// The game instance's tables, the start from the command line or in test mode, the single-player,
// join and main-menu flows, the loading-screen texts and a level that does not exist. Levels are
// only asked for here (the loop's pending travel stands in for the level opener) unless a test ticks.

#include "GameTestUtil.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "MoviePlayer/MoviePlayer.h"
#include "VQLoadingScreenModule.h"
#include "VQMenuGameMode.h"
#include "VQNetSubsystem.h"

#include <filesystem>
#include <unistd.h>

namespace
{
// The result refers to the movie player's own attributes, so each call reads what the latest level
// load has set. To compare two loads, copy the value wanted before the second one.
const FLoadingScreenAttributes& NextScreen()
{
    return GetMoviePlayer()->GetLoadingScreenAttributes();
}
} // namespace

// The functions tested here read the command line when they are called, so each test sets it
// before the call and repeats that for each row of a table.
class SessionFlow : public FGameTest
{
};

TEST_F(SessionFlow, TablesAndTheirLookups)
{
    ASSERT_EQ(UVQGameInstance::GetMaps().size(), 3u);
    EXPECT_EQ(UVQGameInstance::GetMaps().front().Id, "Harbor");
    // Ids are matched without regard to case: "crashtest" finds the entry CrashTest. An unknown or
    // empty id gives null, not a default, so the choice of a fallback is left to the caller.
    const FVQMapInfo* Crash = UVQGameInstance::FindMap("crashtest");
    ASSERT_NE(Crash, nullptr);
    EXPECT_EQ(Crash->Path, "/Game/Maps/CrashTest");
    EXPECT_EQ(Crash->DisplayName.ToString(), "Testplatz");
    EXPECT_EQ(Crash->DisplayName.GetNamespace(), "VQGameInstance");
    EXPECT_EQ(Crash->DisplayName.GetKey(), "MapCrash");
    ASSERT_EQ(Crash->Spawns.size(), 4u);
    EXPECT_EQ(Crash->Spawns[0].Tag, "Startbahn");
    EXPECT_EQ(Crash->Spawns[3].Name.ToString(), "Handlingkurs");
    EXPECT_EQ(UVQGameInstance::FindMap("Nowhere"), nullptr);
    EXPECT_EQ(UVQGameInstance::FindMap(""), nullptr);

    struct FCase
    {
        const char* CommandLine;
        const char* SavedVehicle;
        const char* Expected;
    };
    // A VQCar key on the command line decides even when its value is useless: "VQCar=Nope" with
    // Falco saved gives Vortice, not Falco, and so does an empty value. The saved vehicle counts
    // only when the key is absent, and an unknown one also ends at Vortice. The key must match
    // whole, so VQCarX is ignored.
    const FCase Cases[] = {
        {"VQCar=FALCO", "Vortice", "FALCO"}, // kept in the caller's letters
        {"VQCar=Nope", "Falco", "Vortice"},  // present but not in the table
        {"-VQCar= VQMap=Harbor", "Falco", "Vortice"}, {"", "falco", "falco"}, {"", "Unknown", "Vortice"},
        {"VQCarX=Falco", "Falco", "Falco"}, // another key
    };
    for (const FCase& Case : Cases)
    {
        FCommandLine::Set(Case.CommandLine);
        Settings->Vehicle = Case.SavedVehicle;
        EXPECT_EQ(UVQGameInstance::GetSelectedVehicleId(), Case.Expected) << Case.CommandLine;
    }
    UGameUserSettings::SetGameUserSettingsForTesting(nullptr);
    // With neither a command line nor settings, the default is all that remains. The settings
    // object is global, so it is put back afterwards.
    FCommandLine::Set("");
    EXPECT_EQ(UVQGameInstance::GetSelectedVehicleId(), "Vortice") << "no settings object";
    UGameUserSettings::SetGameUserSettingsForTesting(Settings);
}

TEST_F(SessionFlow, OnStartFromTheCommandLineOrInTestMode)
{
    struct FCase
    {
        const char* CommandLine;
        // Empty: nothing opens, the main menu stays.
        const char* ExpectedPath;
        // Compared only in rows that expect a path; the others leave the loop body before this
        // check.
        const char* ExpectedMapId;
    };
    // VQMap comes before VQTest. An empty VQMap counts as not given, so the third row goes on to
    // VQTest and opens CrashTest. With neither key nothing opens, and longer names such as
    // VQTestExit and VQMapX do not count as these keys.
    const FCase Cases[] = {
        {"VQMap=islands", "/Game/Maps/Islands", "Islands"},
        {"VQTest=drive", "/Game/Maps/CrashTest", "CrashTest"},
        {"VQMap= VQTest=drive", "/Game/Maps/CrashTest", "CrashTest"},
        // The value ends at the first separator.
        {"VQMap=CrashTest,Islands", "/Game/Maps/CrashTest", "CrashTest"},
        // A level outside the table opens by its content path; a table level's path is its entry;
        // a path that names no level is no map (below).
        {"VQMap=/Game/Maps/TrafficTest", "/Game/Maps/TrafficTest", "/Game/Maps/TrafficTest"},
        {"VQMap=/game/maps/crashtest", "/Game/Maps/CrashTest", "CrashTest"},
        {"", "", "CrashTest"},
        {"VQTestExit VQMapX=Islands", "", "CrashTest"},
    };
    for (const FCase& Case : Cases)
    {
        FCommandLine::Set(Case.CommandLine);
        GameInstance->PendingSpawnTag = "Zentrum";
        GameInstance->SessionMode = EVQSessionMode::None;
        GameInstance->CurrentMapId = "CrashTest";
        // The made-up level name marks "no travel asked for". Without it, a row that opens nothing
        // could not be told from one that kept the previous row's request. The spawn tag above is
        // likewise set each time, so that its clearing shows.
        Loop.RequestTravel("unchanged", "");
        GameInstance->OnStart();
        if (*Case.ExpectedPath == 0)
        {
            EXPECT_EQ(Loop.GetPendingTravelLevel(), "unchanged") << Case.CommandLine;
            EXPECT_EQ(GameInstance->SessionMode, EVQSessionMode::None) << Case.CommandLine;
            EXPECT_EQ(GameInstance->PendingSpawnTag, "Zentrum") << Case.CommandLine;
            continue;
        }
        EXPECT_EQ(Loop.GetPendingTravelLevel(), Case.ExpectedPath) << Case.CommandLine;
        EXPECT_EQ(Loop.GetPendingTravelOptions(), "game=/Script/Blechballett.VQGameMode") << Case.CommandLine;
        EXPECT_EQ(GameInstance->CurrentMapId, Case.ExpectedMapId) << Case.CommandLine;
        EXPECT_EQ(GameInstance->SessionMode, EVQSessionMode::Singleplayer) << Case.CommandLine;
        EXPECT_TRUE(GameInstance->PendingSpawnTag.empty()) << Case.CommandLine;
    }
}

TEST_F(SessionFlow, AMapNameThatIsNoMapIsNamedInTheMenusMessage)
{
    // Two ways to miss: a plain name that is not in the table, and a content path with no level
    // behind it. Both lead to the menu and start no session.
    for (const char* Name : {"Nowhere", "/Game/Maps/NoSuchLevel"})
    {
        FCommandLine::Set(FString("VQMap=") + Name);
        GameInstance->SessionMode = EVQSessionMode::None;
        GameInstance->OnStart();
        EXPECT_EQ(Loop.GetPendingTravelLevel(), "/Game/Maps/MainMenu") << Name;
        EXPECT_EQ(GameInstance->SessionMode, EVQSessionMode::None) << Name;
        const FString Message = GameInstance->PendingMenuMessage.ToString();
        EXPECT_NE(Message.find(FString("„") + Name + "“"), FString::npos) << Message;
        // Hafenstadt is the display name of Harbor, the map that StartSingleplayer falls back to
        // for an unknown id. A bad name on the command line must not take that route.
        EXPECT_EQ(Message.find("Hafenstadt"), FString::npos) << "no other map is named: " << Message;
    }
}

TEST_F(SessionFlow, SingleplayerJoinAndBackToTheMenu)
{
    // An unknown id falls back to Harbor, but the spawn tag is passed on as given. Nothing ticks
    // in this test, so the travel stays pending and can be read.
    GameInstance->StartSingleplayer("NoSuchMap", "Zentrum");
    EXPECT_EQ(Loop.GetPendingTravelLevel(), "/Game/Maps/Harbor");
    EXPECT_EQ(GameInstance->CurrentMapId, "Harbor");
    EXPECT_EQ(GameInstance->PendingSpawnTag, "Zentrum");
    EXPECT_EQ(GameInstance->SessionMode, EVQSessionMode::Singleplayer);

    UVQNetSubsystem* Net = GetNetSubsystem(GameInstance);
    ASSERT_NE(Net, nullptr);
    GameInstance->JoinServer("127.0.0.1:47011", "secret");
    EXPECT_EQ(GameInstance->SessionMode, EVQSessionMode::Client);
    // The attempt has only begun: no tick follows, so no answer is handled and no server has to
    // listen on the port.
    EXPECT_EQ(Net->ConnectionState, EVQConnectionState::Connecting);
    EXPECT_EQ(Net->Address, "127.0.0.1:47011");
    EXPECT_EQ(Net->Password, "secret");
    EXPECT_EQ(GameInstance->PendingSpawnTag, "Zentrum") << "a join keeps the last single-player tag";

    GameInstance->ReturnToMainMenu(FText());
    EXPECT_EQ(Loop.GetPendingTravelLevel(), "/Game/Maps/MainMenu");
    EXPECT_EQ(Loop.GetPendingTravelOptions(), "game=/Script/Blechballett.VQMenuGameMode");
    EXPECT_EQ(GameInstance->SessionMode, EVQSessionMode::None);
    EXPECT_TRUE(GameInstance->PendingMenuMessage.IsEmpty());
    // The connection was still being set up when the menu was asked for; going back also ends such
    // an unfinished attempt.
    EXPECT_EQ(Net->ConnectionState, EVQConnectionState::None);
}

TEST_F(SessionFlow, LoadingScreenTextsForEveryLevelLoad)
{
    FCommandLine::Set("VQCar=falco");
    // Called directly, without loading a level, to look at the menu's case alone: it has a name
    // but no description. The vehicle is found although the command line spells it in small
    // letters.
    GameInstance->OnPreLoadMap("/Game/Maps/MainMenu");
    EXPECT_EQ(GetLoadingInfo().MapName.ToString(), "Hauptmenü");
    EXPECT_TRUE(GetLoadingInfo().MapDescription.IsEmpty());
    EXPECT_EQ(GetLoadingInfo().VehicleName.ToString(), "Ventura Falco");
    EXPECT_TRUE(NextScreen().bAutoCompleteWhenLoadingCompletes);
    EXPECT_FALSE(NextScreen().bWaitForManualStop);
    EXPECT_FLOAT_EQ(NextScreen().MinimumLoadingScreenDisplayTime, 1.5f);

    // Through the engine's map event, by the level's last path part; each load gets a screen of its own.
    const TSharedPtr<SWidget> Before = NextScreen().WidgetLoadingScreen;
    FString Error;
    ASSERT_TRUE(Loop.Browse("/Game/Maps/crashtest", "", Error)) << Error;
    EXPECT_NE(NextScreen().WidgetLoadingScreen, Before);
    EXPECT_EQ(GetLoadingInfo().MapName.ToString(), "Testplatz");
    EXPECT_EQ(GetLoadingInfo().MapDescription.GetKey(), "MapCrashDesc");
    EXPECT_EQ(GetLoadingInfo().VehicleDescription.GetKey(), "VehFalcoDesc");
}

TEST_F(SessionFlow, AMissingLevelReturnsToTheMainMenuWithAMessage)
{
    // The project as it is, but with the main menu as its only level.
    const std::filesystem::path Real = FPaths::ProjectDir();
    // The process id keeps test runs going on at the same time out of each other's directory. One
    // left behind under the same id is removed first.
    const std::filesystem::path Dir =
        std::filesystem::temp_directory_path() / ("vq_missing_level_" + std::to_string(getpid()));
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir / "Content" / "Maps");
    // Everything in Content but Maps is linked to the real project. Maps is a real directory that
    // receives just the main menu, which is what makes Harbor missing while the menu can still
    // load.
    for (const auto& Entry : std::filesystem::directory_iterator(Real / "Content"))
    {
        if (Entry.path().filename() != "Maps")
        {
            std::filesystem::create_directory_symlink(Entry.path(),
                                                      Dir / "Content" / Entry.path().filename());
        }
    }
    std::filesystem::copy_file(Real / "Content" / "Maps" / "MainMenu.json",
                               Dir / "Content" / "Maps" / "MainMenu.json");
    std::filesystem::create_directory_symlink(Real / "Config", Dir / "Config");
    const FString SavedProjectDir = FPaths::ProjectDir();
    FPaths::SetProjectDir(Dir.string() + "/");
    // The destructor also runs when an assertion leaves the test early, so later tests get the
    // real project directory back. Removing the tree deletes the links themselves, not the real
    // content they point to.
    struct FRestore
    {
        FString Saved;
        std::filesystem::path Dir;
        ~FRestore()
        {
            FPaths::SetProjectDir(Saved);
            std::filesystem::remove_all(Dir);
        }
    } Restore{SavedProjectDir, Dir};

    // Harbor is in the map table, so the request itself is accepted. The missing level shows when
    // the first tick tries to travel; that failure asks for the menu, which the second tick then
    // loads.
    GameInstance->StartSingleplayer("Harbor", "");
    Tick();
    // Harbor's level is missing: the game's message and the way back to the menu.
    EXPECT_EQ(Loop.GetPendingTravelLevel(), "/Game/Maps/MainMenu");
    EXPECT_EQ(GameInstance->SessionMode, EVQSessionMode::None);
    EXPECT_NE(GameInstance->PendingMenuMessage.ToString().find("Hafenstadt"), FString::npos);
    Tick();
    ASSERT_NE(World(), nullptr);
    EXPECT_EQ(World()->GetMapName(), "MainMenu");
    EXPECT_NE(World()->GetAuthGameMode<AVQMenuGameMode>(), nullptr);
}
