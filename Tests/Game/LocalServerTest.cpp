// Hosting a local dedicated server: where the program is looked for, what it is told (an argument
// vector, the password only in its own environment), the host settings it refuses, and starting and
// stopping it for real through a stand-in server that records how it was started and has a child
// of its own.

#include "Game/LocalServerTestUtil.h"
#include "Game/VQLocalServer.h"
#include "GameTestUtil.h"
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include "Json/JsonObject.h"
#include "Json/JsonSerializer.h"
#include "Json/JsonValue.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Support/VQLogCapture.h"
#include "VQNetSubsystem.h"

#include <filesystem>
#include <optional>
#include <unistd.h>

// Works on the static helpers alone, with no game instance, no process and no temporary folder.
// The paths are plain text here, so the folders under /opt/root need not exist.
TEST(LocalServerLaunch, ArgumentsCandidatesAndHostSettings)
{
    using FArgs = std::vector<FString>;
    // Double quotes in the name become single ones, and the name stays one element of the vector,
    // so its spaces need no escaping. With an empty master address the vector ends at --local.
    EXPECT_EQ(FVQLocalServer::MakeArguments("My \"best\" server", 47010, 8, "CrashTest", ""),
              (FArgs{"--name", "My 'best' server", "--port", "47010", "--max-players", "8", "--map",
                     "CrashTest", "--local"}));
    // A master address appends --public, --master and the address in that order, as the last three
    // arguments. PublicHostingNeedsAMasterAddress counts on this when it looks at the tail of the
    // real argv.
    EXPECT_EQ(FVQLocalServer::MakeArguments("S", 1, 1, "Harbor", "http://127.0.0.1:8080"),
              (FArgs{"--name", "S", "--port", "1", "--max-players", "1", "--map", "Harbor", "--local",
                     "--public", "--master", "http://127.0.0.1:8080"}));
    // A walk-through's server stays on this machine, public or not.
    EXPECT_EQ(FVQLocalServer::MakeArguments("S", 2, 1, "Harbor", "http://127.0.0.1:8080", true),
              (FArgs{"--name", "S", "--port", "2", "--max-players", "1", "--map", "Harbor", "--local",
                     "--bind", "127.0.0.1", "--no-lan"}));

    // The order is the search order. Two of the rules lead to the same path for this layout and
    // both entries are kept, so positions in the list stay fixed instead of shifting when
    // duplicates appear.
    EXPECT_EQ(
        FVQLocalServer::GetCandidates("/opt/root/", "/opt/root/Game/Binaries/Linux/", "/opt/root/Game/"),
        (FArgs{"/opt/root/Server/BlechballettServer", "/opt/root/Server/BlechballettServer",
               "/opt/root/Server/bin/linux-x64/BlechballettServer",
               "/opt/root/Build/Server/linux-x64/BlechballettServer",
               "/opt/root/Game/Binaries/Linux/BlechballettServer"}));
    // Relative folders are taken against the program's folder.
    EXPECT_EQ(FVQLocalServer::GetCandidates("..", "/a/b/", "../p/")[0], "/a/Server/BlechballettServer");

    // One pair of host settings and the verdict expected for it.
    struct FCase
    {
        int32 Port;
        int32 MaxPlayers;
        bool bValid;
    };
    // The port has to lie within 1 to 65535: both ends pass, while 0, 65536 and -5 fail. The
    // player limit needs at least 1, so 0 and -1 fail even with a good port. No row goes above 64
    // players.
    for (const FCase& Case :
         {FCase{1, 1, true}, FCase{65535, 64, true}, FCase{0, 8, false}, FCase{65536, 8, false},
          FCase{-5, 8, false}, FCase{47010, 0, false}, FCase{47010, -1, false}})
    {
        // The pair is printed on failure, because the rows carry no name.
        EXPECT_EQ(FVQLocalServer::AreHostSettingsValid(Case.Port, Case.MaxPlayers), Case.bValid)
            << Case.Port << " " << Case.MaxPlayers;
    }
}

namespace
{
// A project folder of its own, with the stand-in server where the engine's root keeps it.
class LocalServer : public FGameTest
{
protected:
    // The base comes first because it creates the settings and the game instance. The working
    // folder is asked for only after the project folder has been redirected, since it falls back
    // to the project folder when the user's data folders are unknown.
    void SetUp() override
    {
        FGameTest::SetUp();
        // The new root holds no server yet, so a test that skips InstallServer sees the "not
        // found" case.
        Server.emplace("vq_server");
        WorkingFolder = FVQLocalServer::GetWorkingFolder();
        // A report left by an earlier run would make ReadReport return at once with the wrong
        // process's data.
        std::filesystem::remove(WorkingFolder + "/report.json");
        Map = UVQGameInstance::FindMap("CrashTest");
    }
    // Undoes SetUp in reverse: the process ends while the game instance still exists, then the
    // project paths are restored and the root deleted, then the loop exits. It also runs after a
    // failed assertion, so a server started by the test is stopped then too.
    void TearDown() override
    {
        GameInstance->StopLocalServer();
        Server.reset();
        FGameTest::TearDown();
    }
    // Call it once per test: the copy does not overwrite, so a second call would throw because the
    // file is already there.
    void InstallServer() { Server->Install(FString(VQ_TESTS_DIR) + "Game/Fixtures/BlechballettServer"); }
    // The report of the server started last (it writes it atomically at start).
    std::shared_ptr<FJsonObject> ReadReport()
    {
        const FString File = WorkingFolder + "/report.json";
        // Wall-clock time, not engine frames: the server is a separate process and makes progress
        // without the loop being ticked.
        const double Deadline = FPlatformTime::Seconds() + 20.0;
        while (!FPaths::FileExists(File) && FPlatformTime::Seconds() < Deadline)
        {
            FPlatformProcess::Sleep(0.01f);
        }
        FString Text;
        std::shared_ptr<FJsonObject> Report;
        if (FFileHelper::LoadFileToString(Text, File) && FJsonSerializer::Deserialize(Text, Report))
        {
            // Deleting the report makes the next call wait for the next server's report instead of
            // reading this one again.
            std::filesystem::remove(File);
            return Report;
        }
        // Null after the time-out or when the text is not valid JSON, which is why the callers
        // assert on the result before using it.
        return nullptr;
    }
    // Gives plain strings, so a whole argument vector can be compared, and printed on a mismatch,
    // in one expectation.
    static std::vector<FString> Strings(const FJsonValueArray& Array)
    {
        std::vector<FString> Result;
        for (const auto& Value : Array)
        {
            Result.push_back(Value->AsString());
        }
        return Result;
    }

    // Optional so that its life can be set by hand: it must begin after the base's SetUp and end
    // before the base's TearDown, which a plain member could not do.
    std::optional<FVQScopedServerRoot> Server;
    FString WorkingFolder;
    const FVQMapInfo* Map = nullptr;
};
} // namespace

TEST_F(LocalServer, StartedWithAnArgumentVectorThePasswordInItsOwnEnvironmentAndStoppedWithItsChildren)
{
    InstallServer();
    ASSERT_NE(Map, nullptr);
    // An apostrophe, double quotes, spaces and a command substitution in one name. Had a shell
    // read it, the touch would have left a file "pwned" in the working folder, which is checked
    // further down.
    const FString Name = "Tom's \"fast\" $(touch pwned) server";
    FString Error;
    ASSERT_TRUE(GameInstance->HostLocalServer(Name, 47555, 6, "pa ss", *Map, false, Error)) << Error;
    EXPECT_TRUE(Error.empty());
    const auto First = ReadReport();
    ASSERT_NE(First, nullptr);
    // Only the double quotes have changed; the rest of the name arrives literally as a single
    // argument. The password is not among the arguments, where a process listing would show it.
    EXPECT_EQ(Strings(First->GetArrayField("argv")),
              (std::vector<FString>{Server->Root + "Server/BlechballettServer", "--name",
                                    "Tom's 'fast' $(touch pwned) server", "--port", "47555", "--max-players",
                                    "6", "--map", "CrashTest", "--local"}));
    EXPECT_EQ(First->GetObjectField("env")->GetStringField("VQ_SERVER_PASSWORD"), "pa ss");
    EXPECT_TRUE(FPlatformProcess::GetEnvironmentVariable("VQ_SERVER_PASSWORD").empty())
        << "the game's own environment never holds the password";
    // Both sides are resolved first, so a symbolic link on the way to the folder does not make
    // equal folders look different.
    EXPECT_EQ(std::filesystem::canonical(First->GetStringField("cwd")),
              std::filesystem::canonical(WorkingFolder));
    EXPECT_FALSE(FPaths::FileExists(WorkingFolder + "/pwned"));
    // The server leads a process group of its own. A group can be signalled as a whole, which
    // reaches the child without touching the game.
    EXPECT_EQ(First->GetNumberField("pgid"), First->GetNumberField("pid"));
    // The join is under way on the loopback address.
    EXPECT_EQ(GameInstance->SessionMode, EVQSessionMode::Client);
    const UVQNetSubsystem* Net = GetNetSubsystem(GameInstance);
    EXPECT_EQ(Net->Address, "127.0.0.1:47555");
    // The password also goes to the joining side, since the host enters its own server as a
    // client.
    EXPECT_EQ(Net->Password, "pa ss");
    EXPECT_EQ(Net->ConnectionState, EVQConnectionState::Connecting);

    // A second server first ends the first one and its child.
    const int32 FirstPid = static_cast<int32>(First->GetNumberField("pid"));
    const int32 FirstChild = static_cast<int32>(First->GetNumberField("child"));
    // The child has to be alive here, or its absence after the next start would prove nothing.
    ASSERT_TRUE(FPlatformProcess::IsPidRunning(FirstChild));
    // No frame is ticked before the checks that follow, so the old server and its child must be
    // gone by the time this call returns.
    ASSERT_TRUE(GameInstance->HostLocalServer("Second", 47556, 2, "", *Map, false, Error)) << Error;
    EXPECT_FALSE(FPlatformProcess::IsPidRunning(FirstPid));
    EXPECT_FALSE(FPlatformProcess::IsPidRunning(FirstChild));
    const auto Second = ReadReport();
    ASSERT_NE(Second, nullptr);
    // An empty password is handed over as an empty value.
    const auto SecondEnv = Second->GetObjectField("env");
    // Looks for the key itself, so that an empty value is told apart from a variable that was
    // never set.
    ASSERT_TRUE(SecondEnv->TryGetField("VQ_SERVER_PASSWORD"));
    EXPECT_EQ(SecondEnv->GetStringField("VQ_SERVER_PASSWORD"), "");

    // Back to the menu stops it, child and all.
    const int32 SecondChild = static_cast<int32>(Second->GetNumberField("child"));
    // Again no tick follows: stopping the server is part of the call, not of the later level
    // change.
    GameInstance->ReturnToMainMenu(FText());
    EXPECT_FALSE(GameInstance->LocalServerProcess.IsValid());
    EXPECT_FALSE(FPlatformProcess::IsPidRunning(static_cast<int32>(Second->GetNumberField("pid"))));
    EXPECT_FALSE(FPlatformProcess::IsPidRunning(SecondChild));
}

// Asks for public hosting both times and changes only the master address in the settings, so a
// difference in the arguments comes from that address.
TEST_F(LocalServer, PublicHostingNeedsAMasterAddress)
{
    InstallServer();
    FString Error;
    Settings->MasterServerUrl = "";
    // A missing address is no error: the start succeeds, only without the public arguments.
    ASSERT_TRUE(GameInstance->HostLocalServer("S", 47557, 4, "", *Map, true, Error)) << Error;
    auto Report = ReadReport();
    ASSERT_NE(Report, nullptr);
    EXPECT_EQ(Strings(Report->GetArrayField("argv")).back(), "--local");

    Settings->MasterServerUrl = "http://127.0.0.1:9";
    // The same port is used again, which works because hosting first ends the server that is still
    // running.
    ASSERT_TRUE(GameInstance->HostLocalServer("S", 47557, 4, "", *Map, true, Error)) << Error;
    Report = ReadReport();
    ASSERT_NE(Report, nullptr);
    const std::vector<FString> Argv = Strings(Report->GetArrayField("argv"));
    EXPECT_EQ(std::vector<FString>(Argv.end() - 3, Argv.end()),
              (std::vector<FString>{"--public", "--master", "http://127.0.0.1:9"}));
}

// Goes through the three ways a start can fail: no program, bad settings, and a program that is
// found but cannot be executed. The first has a message of its own; the other two share one.
TEST_F(LocalServer, RefusedStartsLeaveNothingRunning)
{
    FString Error;
    EXPECT_FALSE(GameInstance->HostLocalServer("S", 47558, 4, "pw", *Map, false, Error));
    EXPECT_EQ(Error, "BlechballettServer wurde nicht gefunden.");
    // The refusal comes before the join, so the game has not become a client of a server that does
    // not exist.
    EXPECT_EQ(GameInstance->SessionMode, EVQSessionMode::None);

    InstallServer();
    // The program is installed by now, so only the port (0, 65536) or the player limit (0) can be
    // the reason.
    for (auto [Port, Limit] : {std::pair{0, 4}, std::pair{65536, 4}, std::pair{47558, 0}})
    {
        // Emptied so that the message compared below comes from this round and not from the one
        // before.
        Error.clear();
        EXPECT_FALSE(GameInstance->HostLocalServer("S", Port, Limit, "pw", *Map, false, Error));
        EXPECT_EQ(Error, "Server-Prozess konnte nicht gestartet werden.");
        EXPECT_FALSE(GameInstance->LocalServerProcess.IsValid());
    }
    EXPECT_FALSE(FPaths::FileExists(WorkingFolder + "/report.json"));
    EXPECT_TRUE(FPlatformProcess::GetEnvironmentVariable("VQ_SERVER_PASSWORD").empty());

    // A program that cannot be run.
    std::filesystem::permissions(Server->Root + "Server/BlechballettServer",
                                 std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::remove);
    // The file still exists without its execute bits, so the message is the one for a failed
    // start, not the one for a missing program.
    EXPECT_FALSE(GameInstance->HostLocalServer("S", 47558, 4, "pw", *Map, false, Error));
    EXPECT_EQ(Error, "Server-Prozess konnte nicht gestartet werden.");
}

// The program that runs when the player hosts is only taken from places no other local user can
// write: a planted or replaceable file is passed over with a warning.
TEST(LocalServerLaunch, OnlyAProgramNoOtherUserCanChangeIsTrusted)
{
    // The process id in the name keeps test processes that run side by side out of each other's
    // folder.
    const std::filesystem::path Root =
        std::filesystem::temp_directory_path() / ("vq_trust_" + std::to_string(getpid()));
    std::filesystem::remove_all(Root);
    // The rights are given per level: the program itself, the folder holding it, and the folder
    // above that.
    struct FCase
    {
        const char* Name;
        std::filesystem::perms FilePerms;
        std::filesystem::perms FolderPerms;
        std::filesystem::perms UpperPerms;
        bool bOtherOwner;
        bool bTrusted;
    };
    using std::filesystem::perms;
    // Mode 0755: everything for the owner, reading and executing for the rest.
    const perms Plain =
        perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec;
    // Each row after the first departs from the plain one in a single point. The two sticky rows
    // differ on purpose: the bit stops users from renaming or deleting entries of others, which
    // protects a subfolder further up, but they can still add files, so the folder holding the
    // program may not be open.
    const FCase Cases[] = {
        {"plain", Plain, Plain, Plain, false, true},
        {"file writable by the group", Plain | perms::group_write, Plain, Plain, false, false},
        {"file writable by others", Plain | perms::others_write, Plain, Plain, false, false},
        {"folder writable by others", Plain, perms::all, Plain, false, false},
        {"sticky folder holding the file", Plain, perms::all | perms::sticky_bit, Plain, false, false},
        {"folder further up writable by the group", Plain, Plain, Plain | perms::group_write, false, false},
        {"sticky folder further up", Plain, Plain, perms::all | perms::sticky_bit, false, true},
        {"file of another user", Plain, Plain, Plain, true, false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const std::filesystem::path Upper = Root / "upper";
        const std::filesystem::path Folder = Upper / "Server";
        const std::filesystem::path Program = Folder / "BlechballettServer";
        std::filesystem::create_directories(Folder);
        ASSERT_TRUE(FFileHelper::SaveStringToFile("#!/bin/sh\n", Program.string()));
        // The rights are set only after the file has been written. These calls replace the whole
        // mode, so the umask in force at creation does not matter.
        std::filesystem::permissions(Program, Case.FilePerms);
        std::filesystem::permissions(Folder, Case.FolderPerms);
        std::filesystem::permissions(Upper, Case.UpperPerms);
        // Another owner can only be given by root; the sticky exception needs a root-owned folder.
        if (Case.bOtherOwner || Case.UpperPerms == (perms::all | perms::sticky_bit))
        {
            // Without root these rows cannot be set up, so they are skipped. The tree is removed
            // first to let the next row start from nothing.
            if (getuid() != 0)
            {
                std::filesystem::remove_all(Root);
                continue;
            }
        }
        if (Case.bOtherOwner)
        {
            // The test runs as root at this point, so this id means a different owner.
            ASSERT_EQ(chown(Program.c_str(), 12345, 12345), 0);
        }
        FString Why;
        EXPECT_EQ(FVQLocalServer::IsTrustedExecutable(Program.string(), Why), Case.bTrusted) << Why;
        // The reason is empty exactly when the program is accepted; a refusal has to say why.
        EXPECT_EQ(Why.empty(), Case.bTrusted) << Why;
        // A link is judged by what it points to.
        const std::filesystem::path Link = Root / "link";
        std::filesystem::create_symlink(Program, Link);
        EXPECT_EQ(FVQLocalServer::IsTrustedExecutable(Link.string(), Why), Case.bTrusted) << Why;
        // Needed in each round: creating the link again would fail if the old one were still
        // there.
        std::filesystem::remove_all(Root);
    }
    FString Why;
    // The tree is gone, so this is the case of a path that does not exist: it is refused, too.
    EXPECT_FALSE(FVQLocalServer::IsTrustedExecutable((Root / "missing").string(), Why));
}

// Covers both branches: without the two variables the folder lies below the project folder, and
// with them back XDG_DATA_HOME decides.
TEST(LocalServerLaunch, TheWorkingFolderStaysTheUsersWithoutHome)
{
    const FString Home = FPlatformProcess::GetEnvironmentVariable("HOME");
    const FString DataHome = FPlatformProcess::GetEnvironmentVariable("XDG_DATA_HOME");
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    const FString Folder = FVQLocalServer::GetWorkingFolder();
    // The environment belongs to the whole process, so it is put back before anything is checked
    // and later tests find it as it was.
    setenv("HOME", Home.c_str(), 1);
    setenv("XDG_DATA_HOME", DataHome.c_str(), 1);
    EXPECT_EQ(Folder, FPaths::ProjectDir() + "Saved/LocalServer");
    EXPECT_EQ(FVQLocalServer::GetWorkingFolder(), DataHome + "/Blechballett/LocalServer");
}

TEST_F(LocalServer, APlantedProgramIsPassedOverWithAWarning)
{
    InstallServer();
    // Shows that the program is accepted at first, so the empty result below can only come from
    // the added right.
    EXPECT_EQ(GameInstance->FindServerExecutable(), Server->Root + "Server/BlechballettServer");
    // Adds this one bit and keeps the others, so the file stays executable.
    std::filesystem::permissions(Server->Root + "Server/BlechballettServer",
                                 std::filesystem::perms::others_write, std::filesystem::perm_options::add);
    FVQLogCapture Log;
    // The private root holds no other candidate, so passing this one over leaves an empty path.
    EXPECT_EQ(GameInstance->FindServerExecutable(), "");
    EXPECT_NE(Log.Find({"BlechballettServer is not started", "others may change it"}), nullptr) << Log.All();
}
