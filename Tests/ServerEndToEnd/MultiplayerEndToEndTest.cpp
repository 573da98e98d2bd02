// Multiplayer end to end: the real BlechballettServer and two headless games ("-nullrhi") that join
// it by themselves ("VQJoin="), drive ("VQNetTestDrive"), dent their cars ("VQNetTestDamage") and
// quit after the net test ("VQNetTest="); a scripted client on the same server says something in
// the chat. Then a join with the wrong password, and a server killed in the middle of a session.
// Everything on 127.0.0.1 with an ephemeral port; each game's log is its report.

#include "Misc/FileHelper.h"
#include "Server/ServerTestUtil.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// A child with its standard error in a file.
class FChild
{
public:
    FChild(const FString& Executable, std::vector<FString> Arguments, const FString& InLogPath,
           const std::vector<FString>& Environment)
        : LogPath(InLogPath)
    {
        std::vector<FString> Argv = {Executable};
        Argv.insert(Argv.end(), Arguments.begin(), Arguments.end());
        std::vector<char*> ArgPointers;
        for (FString& Argument : Argv)
        {
            ArgPointers.push_back(Argument.data());
        }
        ArgPointers.push_back(nullptr);
        std::vector<FString> Env = Environment;
        std::vector<char*> EnvPointers;
        for (FString& Entry : Env)
        {
            EnvPointers.push_back(Entry.data());
        }
        EnvPointers.push_back(nullptr);
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addopen(&Actions, 2, LogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&Pid, Executable.c_str(), &Actions, nullptr, ArgPointers.data(),
                        EnvPointers.data()) != 0)
        {
            Pid = -1;
        }
        posix_spawn_file_actions_destroy(&Actions);
    }
    ~FChild() { Kill(SIGKILL); }

    // The exit code once it has ended by itself within the time, else nothing.
    std::optional<int> WaitForExit(double Seconds)
    {
        const double Deadline = FPlatformTime::Seconds() + Seconds;
        while (Pid > 0 && FPlatformTime::Seconds() < Deadline)
        {
            int Status = 0;
            if (waitpid(Pid, &Status, WNOHANG) == Pid)
            {
                Pid = -1;
                return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
            }
            FPlatformProcess::Sleep(0.05f);
        }
        return std::nullopt;
    }
    void Kill(int Signal)
    {
        if (Pid > 0)
        {
            ::kill(Pid, Signal);
            int Status = 0;
            waitpid(Pid, &Status, 0);
            Pid = -1;
        }
    }
    FString Log() const
    {
        FString Text;
        FFileHelper::LoadFileToString(Text, LogPath);
        return Text;
    }
    bool WaitForLog(FStringView Line, double Seconds)
    {
        return PollUntil([] { FPlatformProcess::Sleep(0.05f); },
                         [&] { return Log().find(Line) != FString::npos; }, Seconds);
    }
    int Pid = -1;
    FString LogPath;
};

size_t CountOf(const FString& Text, FStringView Needle)
{
    size_t Count = 0;
    for (size_t At = Text.find(Needle); At != FString::npos; At = Text.find(Needle, At + 1))
    {
        ++Count;
    }
    return Count;
}

class MultiplayerEndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        Folder = (std::filesystem::temp_directory_path() /
                  ("vq_e2e_" + FString(testing::UnitTest::GetInstance()->current_test_info()->name())))
                     .string() +
                 "/";
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder);
    }
    void TearDown() override
    {
        for (FChild* Child : Children)
        {
            if (HasFailure())
            {
                std::printf("---- %s\n%s\n", Child->LogPath.c_str(), Child->Log().c_str());
            }
        }
        Games.clear();
        Server.reset();
    }
    // Starts the server on an ephemeral port; false when it does not come up.
    bool StartServer(FStringView Password)
    {
        Server = std::make_unique<FChild>(
            VQ_SERVER_EXE,
            std::vector<FString>{"--name", "E2E", "--port", "0", "--no-lan", "--port-file", Folder + "port"},
            Folder + "server.log",
            FPlatformProcess::WithEnvironmentVariable(FPlatformProcess::GetEnvironment(),
                                                      "VQ_SERVER_PASSWORD", Password));
        Children.push_back(Server.get());
        FString PortText;
        PollUntil([] { FPlatformProcess::Sleep(0.02f); },
                  [&]
                  { return FFileHelper::LoadFileToString(PortText, Folder + "port") && !PortText.empty(); },
                  10.0);
        Port = std::atoi(PortText.c_str());
        return Port > 0;
    }
    FChild& StartGame(FStringView Name, std::vector<FString> Keys)
    {
        Keys.insert(Keys.begin(), {"-nullrhi", "-nosound", "VQJoin=127.0.0.1:" + std::to_string(Port),
                                   "VQName=" + FString(Name)});
        // Each game its own user folders, so their settings never meet.
        std::vector<FString> Environment = FPlatformProcess::GetEnvironment();
        Environment = FPlatformProcess::WithEnvironmentVariable(Environment, "XDG_CONFIG_HOME",
                                                                Folder + FString(Name) + "/config");
        Environment = FPlatformProcess::WithEnvironmentVariable(Environment, "XDG_DATA_HOME",
                                                                Folder + FString(Name) + "/data");
        Games.push_back(
            std::make_unique<FChild>(VQ_GAME_EXE, Keys, Folder + FString(Name) + ".log", Environment));
        Children.push_back(Games.back().get());
        return *Games.back();
    }

    FString Folder;
    int32 Port = 0;
    std::unique_ptr<FChild> Server;
    std::vector<std::unique_ptr<FChild>> Games;
    std::vector<FChild*> Children;
};
} // namespace

TEST_F(MultiplayerEndToEnd, TwoGamesJoinSeeEachOthersCarsAndDamageChatAndQuit)
{
    ASSERT_TRUE(StartServer(""));
    // 12 s in the level, the summary 1.5 s before the end: the other game's dent (4 s into its own
    // test) has arrived even when the two games reach the level several seconds apart.
    FTestClient Tester(FInternetAddr(0x7F000001, Port));
    ASSERT_TRUE(Tester.Join("Tester"));
    // One state of its own tells the server where to relay the others' states to.
    Tester.SendCarState(1, 0.f);
    FChild& Anna = StartGame("Anna", {"VQNetTest=12", "VQNetTestDrive", "VQNetTestDamage"});
    FChild& Ben = StartGame("Ben", {"VQNetTest=12", "VQNetTestDrive", "VQNetTestDamage"});
    ASSERT_TRUE(Tester.WaitFor(EVQMessageType::PlayerJoined, 1, 30.0)) << "both games join";
    ASSERT_TRUE(Anna.WaitForLog("In game on", 30.0));
    ASSERT_TRUE(Ben.WaitForLog("In game on", 30.0));
    Tester.Send(EVQMessageType::Chat, EncodeTextPayload("Hallo von der Teststrecke"));
    // Keep reading (car states, damage) while the games play.
    PollUntil([&] { Tester.Poll(); }, [&] { return Tester.Count(EVQMessageType::PlayerLeft) >= 2; }, 40.0);
    EXPECT_EQ(Anna.WaitForExit(10.0), 0) << "quits by itself";
    EXPECT_EQ(Ben.WaitForExit(10.0), 0);

    for (FChild* Game : {&Anna, &Ben})
    {
        const FString Log = Game->Log();
        EXPECT_EQ(CountOf(Log, "Chat: Tester: Hallo von der Teststrecke"), 1u) << Game->LogPath;
        // One line per remote car (the tester's own stands still): the other game's car drove and
        // its dent arrived.
        const std::regex Summary(R"(Net test: player \d+ moved ([0-9.]+) m, (\d+) beams dented)");
        bool bSawTheOtherGame = false;
        for (auto Line = std::sregex_iterator(Log.begin(), Log.end(), Summary);
             Line != std::sregex_iterator(); ++Line)
        {
            bSawTheOtherGame =
                bSawTheOtherGame || (std::stod((*Line)[1]) > 1.0 && std::stoi((*Line)[2]) > 50);
        }
        EXPECT_TRUE(bSawTheOtherGame) << Game->LogPath;
    }
    EXPECT_GT(Tester.Datagrams.size(), 50u) << "the server relays both cars' states";
    EXPECT_GE(Tester.Count(EVQMessageType::Damage), 2u);
}

TEST_F(MultiplayerEndToEnd, AWrongPasswordIsRejectedWithTheServersText)
{
    ASSERT_TRUE(StartServer("richtig"));
    FChild& Game = StartGame("Mallory", {"VQJoinPassword=falsch"});
    EXPECT_TRUE(Game.WaitForLog("Session ended: Abgelehnt: Falsches Passwort.", 30.0));
    EXPECT_EQ(CountOf(Game.Log(), "Joined"), 0u);
    EXPECT_EQ(CountOf(Game.Log(), "Back to the main menu"), 0u) << "it never left the main menu";
}

TEST_F(MultiplayerEndToEnd, AServerKilledMidSessionSendsBothGamesBackToTheMenu)
{
    ASSERT_TRUE(StartServer(""));
    FChild& Anna = StartGame("Anna", {"VQNetTest=120", "VQNetTestDrive"});
    FChild& Ben = StartGame("Ben", {"VQNetTest=120", "VQNetTestDrive"});
    ASSERT_TRUE(Anna.WaitForLog("In game on", 30.0));
    ASSERT_TRUE(Ben.WaitForLog("In game on", 30.0));
    Server->Kill(SIGKILL);
    for (FChild* Game : {&Anna, &Ben})
    {
        EXPECT_TRUE(Game->WaitForLog(
            "Session ended: Verbindung zum Server verloren.\nLogVQNet: Log: Back to the main menu", 20.0))
            << Game->LogPath;
    }
    EXPECT_FALSE(Anna.WaitForExit(0.5)) << "the test waits in the menu; it does not end";
}
