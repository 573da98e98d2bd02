// The scripted menu walk-through: the page shots and their timing, the 28 steps with the simulated
// wheel and the player's bindings put back, the join of the told server only, a walk that cannot join
// quitting, missing panels, the host walk, and the in-game shots and exit.

#include "GameTestUtil.h"
#include "Settings/VQDirectInputManager.h"
#include "Tests/VQMenuWalk.h"
#include "Tests/VQTestText.h"
#include "VQNetSubsystem.h"
#include "VQPlayerController.h"
#include "VQVehicle.h"

#include <cmath>

namespace
{
// Stands in for the main menu and its panels: records every call with the walk's clock, lists what
// the test puts in Listed, and binds the simulated wheel the way a capture of the settings panel would.
class FRecordingTarget final : public IVQMenuWalkTarget
{
public:
    // Moved forward by the fixture's Run before each tick of the walk, and only read here. A
    // target used without Run stays at 0.
    double Now = 0.0;
    // When false, the calls that need a panel fail and are not recorded; changing the page,
    // listing a server, taking a shot and quitting still work.
    bool bPanels = true;
    // Addresses in list order; the walk's own query appends the told one when Reachable holds it.
    std::vector<FString> Listed;
    // The told server as it would answer a query. Left empty, it is a server that never replies.
    FString Reachable;
    // Each entry is the time and the call, such as "6.750 page 1"; Names and TimeOf take the two
    // apart again.
    std::vector<FString> Calls;
    std::vector<FString> Flow;
    FString Joined;
    // Counted rather than flagged, so that a walk asking to quit twice would show.
    int32 Exits = 0;

    void GoToPage(int32 Page) override { Record(TestPrintf("page %d", Page)); }
    bool SetOnlinePage(int32 Page) override { return Panel(TestPrintf("online page %d", Page)); }
    bool TriggerStartHost() override { return Panel("start host"); }
    // A refresh drops the reachable server but keeps the other entries, so the walk has to list
    // its own address again before it can join.
    bool RequestRefresh() override
    {
        Listed.erase(std::remove(Listed.begin(), Listed.end(), Reachable), Listed.end());
        return Panel("refresh");
    }
    // -1 stands for a missing panel and is not the same as 0, an empty list. The walk writes the
    // number into its flow log as it is.
    int32 GetServerCount() const override { return bPanels ? static_cast<int32>(Listed.size()) : -1; }
    void ListServer(FStringView Address) override
    {
        Record("list " + FString(Address));
        // Appended at the end and only once, so a server that was listed before keeps the top row.
        // An address that is not reachable leaves just its record.
        if (Address == Reachable && std::find(Listed.begin(), Listed.end(), Reachable) == Listed.end())
        {
            Listed.push_back(Reachable);
        }
    }
    // The attempt is recorded even if the address is not listed; with no panel it is neither
    // recorded nor tried. Joined changes only on success.
    bool JoinListedServer(FStringView Address) override
    {
        if (!Panel("join " + FString(Address)) ||
            std::find(Listed.begin(), Listed.end(), Address) == Listed.end())
        {
            return false;
        }
        Joined = Address;
        return true;
    }
    bool SetActiveTab(int32 Tab) override { return Panel(TestPrintf("tab %d", Tab)); }
    // Binds at once instead of waiting for a movement. The axis number is the action's own value,
    // and the brake is inverted, so the flow log has one "(inv)" to show.
    bool StartAxisCapture(EVQAxisAction Action) override
    {
        if (!Panel(TestPrintf("capture axis %d", int32(Action))))
        {
            return false;
        }
        FVQAxisBinding Binding;
        Binding.Action = Action;
        Binding.DeviceGuid = FVQMenuWalk::SimulatedWheelGuid;
        Binding.Axis = int32(Action);
        Binding.bInvert = Action == EVQAxisAction::Brake;
        // Appended behind the bindings already there, so the walk has to clear up after itself to
        // bring back the player's list.
        UVQUserSettings::Get()->AxisBindings.push_back(Binding);
        return true;
    }
    bool StartDeviceButtonCapture(FStringView ActionName) override
    {
        if (!Panel("capture button " + FString(ActionName)))
        {
            return false;
        }
        FVQButtonBinding Binding;
        Binding.Action = ActionName;
        Binding.DeviceGuid = FVQMenuWalk::SimulatedWheelGuid;
        Binding.Button = 5;
        UVQUserSettings::Get()->ButtonBindings.push_back(Binding);
        // Changes the force feedback device as well, which makes it the third setting the walk has
        // to put back, next to the axes and the buttons.
        UVQUserSettings::Get()->ForceFeedbackDevice = FVQMenuWalk::SimulatedWheelGuid;
        return true;
    }
    bool StartSimulatedKeepCountdown() override { return Panel("keep countdown"); }
    bool EndKeepCountdown() override { return Panel("end countdown"); }
    void TakeMenuShot(FStringView Name) override { Record("shot " + FString(Name)); }
    void AppendFlowLog(FStringView Line) override { Flow.emplace_back(Line); }
    // Only notes the wish; the clock runs on and the walk keeps being ticked. An exit count of 1
    // therefore also means that the walk did not ask again.
    void RequestExit() override
    {
        ++Exits;
        Record("exit");
    }

    // Calls without their times.
    std::vector<FString> Names() const
    {
        std::vector<FString> Result;
        for (const FString& Call : Calls)
        {
            // Cuts at the first space, which ends the time: "5.125 shot menu_home" becomes "shot
            // menu_home".
            Result.push_back(Call.substr(Call.find(' ') + 1));
        }
        return Result;
    }

private:
    void Record(const FString& What) { Calls.push_back(TestPrintf("%.3f ", Now) + What); }
    // Common path of the calls that need a panel: records and returns true while the panels exist,
    // otherwise returns false and leaves no trace.
    bool Panel(const FString& What)
    {
        if (bPanels)
        {
            Record(What);
        }
        return bPanels;
    }
};

// Ticks a walk of its own against the recording target, with its own clock; the engine loop stands
// still meanwhile. The base supplies the settings object that the captures write to.
class MenuWalk : public FGameTest
{
protected:
    // Binary-exact frames, so "exceeds the wait" lands on a known frame.
    static constexpr float Frame = 0.125f;

    void SetUp() override
    {
        FGameTest::SetUp();
        // The flag is static and outlives a test. Left set, it would make the next walk quit as
        // one that has come back to the menu.
        FVQMenuWalk::bHandedOverInThisProcess = false;
        // The device manager is shared by the whole process, so a simulated wheel from another
        // test could still be remembered.
        FVQDirectInputManager::Get().ForgetRememberedDevices();
    }
    void TearDown() override
    {
        FVQDirectInputManager::Get().ForgetRememberedDevices();
        FGameTest::TearDown();
    }
    // Continues from the current time, so several calls add up. The small margin keeps rounding
    // from adding a frame.
    void Run(double Seconds)
    {
        for (const double End = Target.Now + Seconds; Target.Now < End - 1e-9;)
        {
            // The clock moves before the tick, so a recorded time includes the frame in which the
            // call was made.
            Target.Now += Frame;
            Walk.Tick(Frame, Target);
        }
    }
    // The walk's time of the first call with that name, -1 when none.
    double TimeOf(const FString& Name) const
    {
        for (const FString& Call : Target.Calls)
        {
            if (Call.substr(Call.find(' ') + 1) == Name)
            {
                // The conversion stops at the space, so only the leading time is read.
                return std::stod(Call);
            }
        }
        return -1.0;
    }
    bool Remembers(FStringView Guid) const
    {
        return FVQDirectInputManager::Get().FindDevice(Guid) != nullptr;
    }

    FRecordingTarget Target;
    FVQMenuWalk Walk;
};
} // namespace

TEST_F(MenuWalk, PageShotsTakeFourPicturesAndQuitAfterFifteenAndAHalfSeconds)
{
    Walk.Options.bShots = true;
    Run(30.0);
    // A step fires on the first frame beyond its wait, and the next wait starts from there. The
    // first wait of 5 s ends at 5.125, and each one of 1.5 s takes 1.625. The nominal 15.5 s (5 +
    // 7 * 1.5) thus become 16.5 with eight late frames of 0.125 s.
    EXPECT_EQ(Target.Calls,
              (std::vector<FString>{"5.125 shot menu_home", "6.750 page 1", "8.375 shot menu_play",
                                    "10.000 page 2", "11.625 shot menu_online", "13.250 page 3",
                                    "14.875 shot menu_settings", "16.500 exit"}));
    // The run goes on for over 13 s after the exit, and the finished state holds: no further shot
    // or exit is recorded.
    EXPECT_EQ(Walk.ShotStep, FVQMenuWalk::ShotsDoneStep);
}

// The player starts with one axis, one button and a force feedback device of their own. The walk
// replaces all three for a while, and the test follows them until they are back.
TEST_F(MenuWalk, FullWalkBindsTheSimulatedWheelPutsThePlayersBindingsBackAndJoinsTheToldServer)
{
    FVQAxisBinding Own;
    Own.Action = EVQAxisAction::Steering;
    Own.DeviceGuid = "{PLAYER-WHEEL}";
    Own.Axis = 0;
    Settings->AxisBindings = {Own};
    FVQButtonBinding OwnButton;
    OwnButton.Action = "Reset";
    OwnButton.DeviceGuid = "{PLAYER-WHEEL}";
    OwnButton.Button = 2;
    Settings->ButtonBindings = {OwnButton};
    Settings->ForceFeedbackDevice = "{PLAYER-WHEEL}";
    Walk.Options.bFlow = true;
    Walk.Options.JoinAddress = "127.0.0.1:40001";
    // The told server answers, so it enters the list as soon as the walk asks for it.
    Target.Reachable = Walk.Options.JoinAddress;

    Run(17.5);
    // Step 7: the wheel is connected as far as the panel can see.
    ASSERT_TRUE(Remembers(FVQMenuWalk::SimulatedWheelGuid));
    // The entry belongs to the manager and goes away when the walk forgets the wheel, so it is
    // read before the clock moves on.
    const FVQInputDevice* Wheel = FVQDirectInputManager::Get().FindDevice(FVQMenuWalk::SimulatedWheelGuid);
    EXPECT_EQ(Wheel->ProductName, "Simuliertes Lenkrad + Pedale (Test)");
    EXPECT_FLOAT_EQ(Wheel->Axes[5], -1.f);
    EXPECT_EQ(Wheel->Buttons[4], 1);
    // Makes 52.5 s in all. The waits need 35.6 s and 28 late frames at most 3.5 s more, so over 13
    // s are left in which a surplus call would be recorded.
    Run(35.0);

    // The told address is listed twice: once for the picture of the online page, and again just
    // before the join.
    EXPECT_EQ(Target.Names(), (std::vector<FString>{"shot flow_1_start",
                                                    "page 1",
                                                    "shot flow_2_play",
                                                    "page 2",
                                                    "list 127.0.0.1:40001",
                                                    "shot flow_3_online",
                                                    "online page 1",
                                                    "shot flow_4_host",
                                                    "online page 0",
                                                    "page 3",
                                                    "tab 3",
                                                    "shot flow_5_wheel",
                                                    "capture axis 0",
                                                    "capture axis 1",
                                                    "capture axis 2",
                                                    "capture button ShiftUp",
                                                    "shot flow_5b_wheel_assigned",
                                                    "tab 0",
                                                    "shot flow_5c_graphics",
                                                    "tab 5",
                                                    "shot flow_5d_camera",
                                                    "tab 4",
                                                    "shot flow_5e_gameplay",
                                                    "tab 0",
                                                    "keep countdown",
                                                    "shot flow_5f_confirm",
                                                    "end countdown",
                                                    "page 2",
                                                    "list 127.0.0.1:40001",
                                                    "join 127.0.0.1:40001"}));
    // The waits of the 28 steps add up to 35.6 s; each step fires up to a frame after its wait.
    EXPECT_NEAR(TimeOf("join 127.0.0.1:40001"), 35.6 + 14 * Frame, 14 * Frame);
    // Two waits, of 0.5 s and 0.8 s, lie between the captures, each up to a frame late.
    EXPECT_NEAR(TimeOf("capture axis 1") - TimeOf("capture axis 0"), 0.5 + 0.8, 2 * Frame);
    // The log names the bindings as they stood before they were put back. One server is counted
    // although the address was listed twice.
    EXPECT_EQ(Target.Flow,
              (std::vector<FString>{
                  "start screen", "servers listed: 1",
                  "wheel assigned: Lenkung=axis 0 Gaspedal=axis 1 Bremspedal=axis 2 (inv) ShiftUp=button 5, "
                  "force feedback device: yes",
                  "join target: 127.0.0.1:40001", "join first listed server: yes (servers 1, attempt 1)"}));
    EXPECT_EQ(Target.Joined, "127.0.0.1:40001");
    EXPECT_EQ(Target.Exits, 0) << "the in-game part quits";
    // A negative step marks a walk that has handed over and has nothing left to do in the menu.
    EXPECT_LT(Walk.WalkStep, 0);

    // Step 18 put the player's own values back and forgot the simulated wheel.
    ASSERT_EQ(Settings->AxisBindings.size(), 1u);
    EXPECT_EQ(Settings->AxisBindings[0].DeviceGuid, "{PLAYER-WHEEL}");
    ASSERT_EQ(Settings->ButtonBindings.size(), 1u);
    EXPECT_EQ(Settings->ButtonBindings[0].Action, "Reset");
    EXPECT_EQ(Settings->ForceFeedbackDevice, "{PLAYER-WHEEL}");
    EXPECT_FALSE(Remembers(FVQMenuWalk::SimulatedWheelGuid));
    EXPECT_FALSE(Settings->RestoreBeforeSave) << "nothing is left to restore at a later save";
}

TEST_F(MenuWalk, JoinsOnlyTheToldServerAndQuitsWhenNoneCanBeJoined)
{
    // One setup of told and reachable server, with the join and the flow lines expected from it.
    struct FCase
    {
        const char* Name;
        FString JoinAddress;
        FString Reachable;
        FString Joined;
        std::vector<FString> Flow;
    };
    // A foreign server heads the list in each row. Without an address, or with one that does not
    // answer, the walk tries three times and quits; the told server is joined even though it
    // stands in second place.
    const std::vector<FCase> Cases = {
        {"no address given: not even the top row is joined",
         "",
         "",
         "",
         {"join target: none (no VQMenuFlowJoin= given, nothing is joined)",
          "join first listed server: no (servers 1, attempt 1)",
          "join first listed server: no (servers 1, attempt 2)",
          "join first listed server: no (servers 1, attempt 3)",
          "no joinable server after 3 attempts: quitting"}},
        {"the told server does not answer",
         "127.0.0.1:40002",
         "",
         "",
         {"join target: 127.0.0.1:40002", "join first listed server: no (servers 1, attempt 1)",
          "join first listed server: no (servers 1, attempt 2)",
          "join first listed server: no (servers 1, attempt 3)",
          "no joinable server after 3 attempts: quitting"}},
        {"the told server is listed below a public one",
         "127.0.0.1:40003",
         "127.0.0.1:40003",
         "127.0.0.1:40003",
         {"join target: 127.0.0.1:40003", "join first listed server: yes (servers 2, attempt 1)"}},
    };
    for (const FCase& Case : Cases)
    {
        Target = FRecordingTarget();
        // Rows share the fixture, so target, walk and the static flag start anew. The row before
        // has handed over, and with the flag still set this walk would quit at once.
        Walk = FVQMenuWalk();
        FVQMenuWalk::bHandedOverInThisProcess = false;
        // Anybody's public server heads the list.
        Target.Listed = {"203.0.113.7:47010"};
        Target.Reachable = Case.Reachable;
        Walk.Options.bFlow = true;
        Walk.Options.JoinAddress = Case.JoinAddress;
        // Long enough for a failing row: the first attempt comes at 39.1 s at the latest, and two
        // more 3.5 s apart, each up to a frame late, end before 47 s.
        Run(52.0);
        // Skips the three lines that come before the join: the start screen, the number of servers
        // and the assigned wheel.
        std::vector<FString> JoinLines(Target.Flow.begin() + 3, Target.Flow.end());
        EXPECT_EQ(JoinLines, Case.Flow) << Case.Name;
        EXPECT_EQ(Target.Joined, Case.Joined) << Case.Name;
        // A failed walk asks to quit exactly once; after a join the quitting is left to the
        // in-game part.
        EXPECT_EQ(Target.Exits, Case.Joined.empty() ? 1 : 0) << Case.Name;
        if (Case.Joined.empty())
        {
            // The three attempts 3.5 s apart, with a refresh between them.
            const std::vector<FString> Names = Target.Names();
            // Two refreshes for three attempts: none follows the last one, after which the walk
            // gives up.
            EXPECT_EQ(std::count(Names.begin(), Names.end(), "refresh"), 2) << Case.Name;
        }
    }
}

TEST_F(MenuWalk, AWalkCutShortLeavesThePlayersBindingsInTheSave)
{
    Settings->ForceFeedbackDevice = "{PLAYER-WHEEL}";
    Walk.Options.bFlow = true;
    Run(27.0); // past the button capture (step 15), before step 18
    // Makes sure the walk was stopped at the right moment, with the simulated values in the
    // settings; otherwise the save below would have nothing to put back.
    ASSERT_EQ(Settings->ForceFeedbackDevice, FVQMenuWalk::SimulatedWheelGuid);
    ASSERT_FALSE(Settings->AxisBindings.empty());

    // The engine saves the settings when the game quits, before the menu ends.
    Settings->SaveSettings();
    // The player had no axis or button bindings here, so putting them back means empty lists.
    EXPECT_TRUE(Settings->AxisBindings.empty());
    EXPECT_TRUE(Settings->ButtonBindings.empty());
    EXPECT_EQ(Settings->ForceFeedbackDevice, "{PLAYER-WHEEL}");
    EXPECT_FALSE(Remembers(FVQMenuWalk::SimulatedWheelGuid));

    // The menu's end afterwards finds nothing more to do and does not bring the walk's values back.
    Walk.RestorePlayerBindings();
    // Restoring twice is harmless to the values: the second call keeps what the first one put
    // back.
    EXPECT_EQ(Settings->ForceFeedbackDevice, "{PLAYER-WHEEL}");
}

// Each step that finds no panel writes a line and the walk goes on, so the log shows where the
// menu was incomplete. The waits still run, and the walk ends by the same rule as one without a
// server.
TEST_F(MenuWalk, MissingPanelsAreLoggedStepByStepAndTheWalkStillEnds)
{
    Target.bPanels = false;
    Walk.Options.bFlow = true;
    Walk.Options.JoinAddress = "127.0.0.1:40004";
    Target.Reachable = Walk.Options.JoinAddress;
    Run(60.0);
    // Step 7 appears twice because it needs two panels: it leaves the host page and then opens the
    // wheel tab. The told server is reachable, yet the join fails without a panel to do it.
    EXPECT_EQ(Target.Flow, (std::vector<FString>{"start screen",
                                                 "servers listed: -1",
                                                 "step 5: no online panel",
                                                 "step 7: no online panel",
                                                 "step 7: no settings panel",
                                                 "step 9: no settings panel",
                                                 "step 11: no settings panel",
                                                 "step 13: no settings panel",
                                                 "step 15: no settings panel",
                                                 "wheel assigned:, force feedback device: no",
                                                 "step 18: no settings panel",
                                                 "step 20: no settings panel",
                                                 "step 22: no settings panel",
                                                 "step 24: no settings panel",
                                                 "step 26: no settings panel",
                                                 "join target: 127.0.0.1:40004",
                                                 "join first listed server: no (servers -1, attempt 1)",
                                                 "join first listed server: no (servers -1, attempt 2)",
                                                 "join first listed server: no (servers -1, attempt 3)",
                                                 "no joinable server after 3 attempts: quitting"}));
    EXPECT_EQ(Target.Exits, 1);
}

// Hosting hands over to the game after three calls. The target never leaves the menu, so this
// takes the path of a session that does not come about.
TEST_F(MenuWalk, HostWalkStartsHostingAndGivesUpWhenTheGameNeverComes)
{
    Walk.Options.bHost = true;
    Run(8.5);
    EXPECT_EQ(Target.Calls,
              (std::vector<FString>{"5.125 page 2", "6.750 online page 1", "8.375 start host"}));
    // One second beyond the limit, which counts from the handover shortly before.
    Run(FVQMenuWalk::LeaveMenuSeconds + 1.0);
    EXPECT_EQ(Target.Flow,
              (std::vector<FString>{"still in the main menu 20 s after the walk handed over: quitting"}));
    EXPECT_EQ(Target.Exits, 1);

    // A failed session brings the main menu back: the next visit quits instead of hosting again.
    FRecordingTarget Again;
    // A new walk in the same process, as a new menu visit would create it. The static flag is left
    // set on purpose: it is the only thing that links the two.
    FVQMenuWalk Next;
    Next.Options.bHost = true;
    Next.Begin(Again);
    // A single long frame, well past the first wait of a normal host walk, so hosting would have
    // begun if the walk had not quit.
    Next.Tick(10.f, Again);
    EXPECT_EQ(Again.Flow,
              (std::vector<FString>{"back in the main menu after the walk handed over: quitting"}));
    EXPECT_EQ(Again.Exits, 1);
    // Nothing but the exit: no page was opened and no second server started.
    EXPECT_EQ(Again.Names(), (std::vector<FString>{"exit"}));
}

namespace
{
// The key has to be on the command line while the game starts, so it is given through the base's
// hook and not set later in the test. Here the real loop runs the walk, without the recording
// target.
class MenuWalkInGame : public FGameTest
{
protected:
    FString InitialCommandLine() const override { return "VQMenuFlow"; }
};
} // namespace

TEST_F(MenuWalkInGame, CockpitHelpAndPauseFollowTheTimersAndTheGameQuitsAtFifteenSeconds)
{
    GameInstance->StartSingleplayer("CrashTest", "");
    // The session only asks for its level; the ticks open it and give the controller its vehicle.
    Tick(2);
    AVQPlayerController* Controller = Cast<AVQPlayerController>(World()->GetFirstPlayerController());
    ASSERT_NE(Controller, nullptr);
    ASSERT_NE(Controller->GetVehicle(), nullptr);
    // Remembered because the walk goes to the cockpit view and later returns to the view it came
    // from.
    const EVQCameraMode Start = Controller->GetVehicle()->CameraMode;
    // Runs until the world reaches the given time, but stops as soon as the game wants to quit, so
    // the world's clock then shows when that happened.
    const auto RunTo = [&](double Seconds)
    {
        while (World()->GetTimeSeconds() < Seconds && !Loop.IsExitRequested())
        {
            Tick();
        }
    };
    RunTo(10.0);
    EXPECT_EQ(Controller->GetVehicle()->CameraMode, EVQCameraMode::Cockpit);
    RunTo(11.5);
    // By 11.5 s the cockpit view has ended and the help is open; by 13 s the help has closed again
    // and the pause menu is up.
    EXPECT_EQ(Controller->GetVehicle()->CameraMode, Start);
    EXPECT_TRUE(Controller->bShowHelp);
    RunTo(13.0);
    EXPECT_FALSE(Controller->bShowHelp);
    EXPECT_TRUE(Controller->PauseMenu);
    EXPECT_FALSE(Loop.IsExitRequested());
    // The world's clock runs on while the pause menu is open, otherwise this loop would not end.
    // The limit of 16 s lies beyond the expected exit, so the time checked last is that of the
    // exit itself.
    RunTo(16.0);
    EXPECT_TRUE(Loop.IsExitRequested());
    EXPECT_NEAR(World()->GetTimeSeconds(), 15.0, 0.1);
}

// Opens the real menu twice, once plainly and once with the walk's key, and compares what each
// visit does to the net subsystem and the game instance.
TEST_F(MenuWalk, AMenuVisitWithAWalkSendsNoBroadcastAndHostsOnLoopbackOnly)
{
    UVQNetSubsystem* Net = GetNetSubsystem(GameInstance);
    ASSERT_NE(Net, nullptr);
    // A copy, because the visit with a walk empties the subsystem's own list.
    const std::vector<int32> LanPorts = Net->LanQueryPorts;
    // With no ports to begin with, the two visits could not be told apart.
    ASSERT_FALSE(LanPorts.empty());
    // The plain visit comes first, while the ports are still untouched; the game instance and its
    // subsystem stay the same for both.
    for (const char* CommandLine : {"", "VQMenuFlow VQMenuFlowJoin=127.0.0.1:40005"})
    {
        // Set before the level opens, since the menu takes its walk options from the command line
        // on the way.
        FCommandLine::Set(CommandLine);
        FString Error;
        ASSERT_TRUE(Loop.Browse(UVQGameInstance::MainMenuPath, UVQGameInstance::MenuGameModeOptions, Error))
            << Error;
        const auto* Menu = Cast<AVQMenuPlayerController>(World()->GetFirstPlayerController());
        ASSERT_NE(Menu, nullptr);
        const bool bWalk = *CommandLine != '\0';
        EXPECT_EQ(Menu->Walk.Options.bFlow, bWalk);
        EXPECT_EQ(Menu->Walk.Options.JoinAddress, bWalk ? "127.0.0.1:40005" : "");
        // Without ports there is nobody to send a LAN query to, so a walk finds no servers of
        // other people nearby.
        EXPECT_EQ(Net->LanQueryPorts, bWalk ? std::vector<int32>() : LanPorts) << CommandLine;
        // Also set for a walk that only joins: it depends on the walk being active, not on hosting
        // being asked for.
        EXPECT_EQ(GameInstance->bHostOnLoopback, bWalk) << CommandLine;
    }
}
