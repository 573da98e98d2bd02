/*
 * Drives the main menu without a player, opening pages and taking pictures step by step on timers.
 * Command line options choose a plain picture round, a host walk or a full walk; Tick advances the
 * chosen ones, which act on the menu through IVQMenuWalkTarget. The host and full walks end by
 * handing over to a game or by quitting, and a WalkStep below zero means that neither runs any
 * more. While the full walk assigns a simulated wheel, the player's own bindings are held aside
 * and put back afterwards. ScheduleMenuFlowInGameSteps lays out the timed steps for the game
 * itself.
 */
#include "Tests/VQMenuWalk.h"

#include "Kismet/GameplayStatics.h"
#include "Misc/Parse.h"
#include "Tests/VQSimulatedWheel.h"
#include "Tests/VQTestMode.h"
#include "Tests/VQTestText.h"
#include "UObject/WeakObjectPtr.h"
#include "VQGameInstance.h"
#include "VQNetSubsystem.h"
#include "VQPlayerController.h"
#include "VQVehicle.h"

namespace
{
// Axis values of the simulated wheel as the steps move them (X, Y, Z; RZ stays at -1).
constexpr int32 AxisX = 0;
constexpr int32 AxisY = 1;
constexpr int32 AxisZ = 2;
// HeldButton goes into the wheel when it is made, while PressedButton is set only in step 16,
// after the button capture has started. The two must differ, or step 16 would bring no new press.
constexpr int32 HeldButton = 4;
constexpr int32 PressedButton = 5;

// Settings panel tabs the walk shows.
constexpr int32 DisplayTab = 0;
// The tabs are passed to SetActiveTab by number, so these constants have to follow the panel's
// order.
constexpr int32 WheelTab = 3;
constexpr int32 GameplayTab = 4;
constexpr int32 CameraTab = 5;
} // namespace

FVQMenuWalkOptions FVQMenuWalkOptions::FromCommandLine()
{
    const auto CommandLine = FCommandLine::Get();
    FVQMenuWalkOptions Options;
    Options.bShots = FParse::Param(CommandLine, "VQMenuShot");
    Options.bFlow = FParse::Param(CommandLine, "VQMenuFlow");
    Options.bHost = FParse::Param(CommandLine, "VQMenuFlowHost");
    // Without this value JoinAddress stays empty: the full walk still runs, but lists no server
    // itself, and its join attempts all fail.
    FParse::Value(CommandLine, "VQMenuFlowJoin=", Options.JoinAddress);
    return Options;
}

FVQInputDevice FVQMenuWalk::MakeSimulatedWheel()
{
    // The leading :: calls the free function; without it the name would find this member, which
    // takes no arguments.
    return ::MakeSimulatedWheel(SimulatedWheelGuid, "Simuliertes Lenkrad + Pedale (Test)", 24, 0.35f, 0.2f,
                                -0.6f, -1.0f, HeldButton);
}

// Lists only bindings whose device GUID matches. Steering on axis 0, for instance, adds the
// action's display name followed by "=axis 0", with " (inv)" behind it if inverted. Without
// settings the bare heading is returned, so the log still gets a line.
FString FVQMenuWalk::FormatAssignmentLine(const UVQUserSettings* Settings, FStringView DeviceGuid)
{
    FString Line = "wheel assigned:";
    if (!Settings)
    {
        return Line;
    }
    for (const FVQAxisBinding& Binding : Settings->AxisBindings)
    {
        if (Binding.DeviceGuid == DeviceGuid)
        {
            Line += TestPrintf(" %s=axis %d%s",
                               UVQUserSettings::GetAxisDisplayName(Binding.Action).ToString().c_str(),
                               Binding.Axis, Binding.bInvert ? " (inv)" : "");
        }
    }
    for (const FVQButtonBinding& Binding : Settings->ButtonBindings)
    {
        if (Binding.DeviceGuid == DeviceGuid)
        {
            Line += TestPrintf(" %s=button %d", Binding.Action.c_str(), Binding.Button);
        }
    }
    Line +=
        TestPrintf(", force feedback device: %s", Settings->ForceFeedbackDevice == DeviceGuid ? "yes" : "no");
    return Line;
}

// Static, so that it outlives the walk object: a walk begun later in the same process can tell
// that an earlier one already left the menu.
bool FVQMenuWalk::bHandedOverInThisProcess = false;

void FVQMenuWalk::Begin(IVQMenuWalkTarget& Target)
{
    // Coming back to the menu after a hand-over means the game has ended or was not reached.
    // Quitting here keeps the walk from starting over in an endless loop.
    if (Options.IsWalking() && bHandedOverInThisProcess)
    {
        WalkStep = -1;
        Target.AppendFlowLog("back in the main menu after the walk handed over: quitting");
        Target.RequestExit();
    }
}

// Ends the walk and starts the clock that TickHandOver watches. A timer of zero or more means
// armed, a negative one means off.
void FVQMenuWalk::HandOver()
{
    WalkStep = -1;
    HandOverTimer = 0.f;
    bHandedOverInThisProcess = true;
}

void FVQMenuWalk::Tick(float DeltaSeconds, IVQMenuWalkTarget& Target)
{
    if (Options.bShots)
    {
        TickShots(DeltaSeconds, Target);
    }
    // The host walk and the full walk share the step and the timer; each adds the frame time.
    if (Options.bHost)
    {
        TickHost(DeltaSeconds, Target);
    }
    if (Options.bFlow)
    {
        TickFlow(DeltaSeconds, Target);
    }
    // Runs last, so a hand-over made earlier in this tick already counts this frame's time.
    TickHandOver(DeltaSeconds, Target);
}

// Even steps take a picture and odd steps open the next page, so each page gets one full wait
// before its picture. Step 0 shoots the home page, step 1 opens page 1 (1 / 2 + 1), step 2 shoots
// Shots[1], and so on up to step 6, which shoots Shots[3]. Step 7 marks the round as done and asks
// to exit.
void FVQMenuWalk::TickShots(float DeltaSeconds, IVQMenuWalkTarget& Target)
{
    static constexpr const char* Shots[] = {"menu_home", "menu_play", "menu_online", "menu_settings"};
    if (ShotStep == ShotsDoneStep)
    {
        return;
    }
    ShotTimer += DeltaSeconds;
    if (ShotTimer <= (ShotStep == 0 ? FirstShotWait : ShotWait))
    {
        return;
    }
    ShotTimer = 0.f;
    if (ShotStep >= 7)
    {
        ShotStep = ShotsDoneStep;
        Target.RequestExit();
        return;
    }
    if (ShotStep % 2 == 0)
    {
        Target.TakeMenuShot(Shots[ShotStep / 2]);
    }
    else
    {
        Target.GoToPage(ShotStep / 2 + 1);
    }
    ++ShotStep;
}

void FVQMenuWalk::TickHost(float DeltaSeconds, IVQMenuWalkTarget& Target)
{
    if (WalkStep < 0 || WalkStep >= static_cast<int32>(std::size(HostWaits)))
    {
        return;
    }
    WalkTimer += DeltaSeconds;
    if (WalkTimer <= HostWaits[WalkStep])
    {
        return;
    }
    WalkTimer = 0.f;
    switch (WalkStep)
    {
    case 0:
        Target.GoToPage(2);
        break;
    case 1:
        if (!Target.SetOnlinePage(1))
        {
            Target.AppendFlowLog("host page: no online panel");
        }
        break;
    default:
        if (!Target.TriggerStartHost())
        {
            Target.AppendFlowLog("host start: no online panel");
        }
        // HandOver sets WalkStep to -1, so this case must return before the increment below;
        // otherwise the step would become 0 and the host walk would start again.
        HandOver();
        return;
    }
    ++WalkStep;
}

// Runs at most one step per call, once the wait for that step has passed. The timer restarts from
// zero, so time beyond the wait is dropped and the steps never bunch up after a slow frame.
void FVQMenuWalk::TickFlow(float DeltaSeconds, IVQMenuWalkTarget& Target)
{
    if (WalkStep < 0 || WalkStep >= NumFlowSteps)
    {
        return;
    }
    WalkTimer += DeltaSeconds;
    if (WalkTimer <= FlowWaits[WalkStep])
    {
        return;
    }
    WalkTimer = 0.f;
    if (WalkStep == JoinStep)
    {
        // The step is not advanced here, so the join is tried again after each further wait until
        // RunJoinAttempt itself ends the walk.
        RunJoinAttempt(Target);
        return;
    }
    RunFlowStep(WalkStep, Target);
    ++WalkStep;
}

void FVQMenuWalk::TickHandOver(float DeltaSeconds, IVQMenuWalkTarget& Target)
{
    if (HandOverTimer < 0.f)
    {
        return;
    }
    HandOverTimer += DeltaSeconds;
    if (HandOverTimer > LeaveMenuSeconds)
    {
        // Switched off before the exit request, so that a menu which keeps ticking while it closes
        // does not log and ask again.
        HandOverTimer = -1.f;
        Target.AppendFlowLog(TestPrintf("still in the main menu %.0f s after the walk handed over: quitting",
                                        LeaveMenuSeconds));
        Target.RequestExit();
    }
}

// Steps 0 to 6 go through the start, play, online and host pages, 7 to 17 assign the simulated
// wheel, and 18 to 26 show further settings tabs and return to the online page for the join. A
// change and its picture are separate steps, so the wait between them gives the menu time to show
// it. A missing panel is logged and does not stop the walk.
void FVQMenuWalk::RunFlowStep(int32 Step, IVQMenuWalkTarget& Target)
{
    // A step of a missing panel does nothing but says so.
    const auto SettingsPanelStep = [&Target](bool bDone, int32 Index)
    {
        if (!bDone)
        {
            Target.AppendFlowLog(TestPrintf("step %d: no settings panel", Index));
        }
    };
    const auto OnlinePanelStep = [&Target](bool bDone, int32 Index)
    {
        if (!bDone)
        {
            Target.AppendFlowLog(TestPrintf("step %d: no online panel", Index));
        }
    };
    switch (Step)
    {
    case 0:
        Target.TakeMenuShot("flow_1_start");
        Target.AppendFlowLog("start screen");
        break;
    case 1:
        Target.GoToPage(1);
        break;
    case 2:
        Target.TakeMenuShot("flow_2_play");
        break;
    case 3:
        ShowOnlinePage(Target);
        break;
    case 4:
        Target.TakeMenuShot("flow_3_online");
        Target.AppendFlowLog(TestPrintf("servers listed: %d", Target.GetServerCount()));
        break;
    case 5:
        OnlinePanelStep(Target.SetOnlinePage(1), Step);
        break;
    case 6:
        Target.TakeMenuShot("flow_4_host");
        break;
    case 7:
        OnlinePanelStep(Target.SetOnlinePage(0), Step);
        SimulatedWheel = MakeSimulatedWheel();
        FVQDirectInputManager::Get().RememberDevice(SimulatedWheel);
        // The player's bindings must be held before the first capture in step 9 changes them.
        HoldPlayerBindings();
        Target.GoToPage(3);
        SettingsPanelStep(Target.SetActiveTab(WheelTab), Step);
        break;
    case 8:
        Target.TakeMenuShot("flow_5_wheel");
        break;
    case 9:
        // Each capture is started one step before the matching control moves, so the wheel still
        // has its earlier values when the capture begins. Steps 11 to 16 repeat this pair for
        // throttle, brake and the shift button.
        SettingsPanelStep(Target.StartAxisCapture(EVQAxisAction::Steering), Step);
        break;
    case 10:
        SimulatedWheel.Axes[AxisX] = 0.95f;
        UpdateSimulatedWheel();
        break;
    case 11:
        SettingsPanelStep(Target.StartAxisCapture(EVQAxisAction::Throttle), Step);
        break;
    case 12:
        SimulatedWheel.Axes[AxisY] = 0.95f;
        UpdateSimulatedWheel();
        break;
    case 13:
        SettingsPanelStep(Target.StartAxisCapture(EVQAxisAction::Brake), Step);
        break;
    case 14:
        SimulatedWheel.Axes[AxisZ] = 0.6f;
        UpdateSimulatedWheel();
        break;
    case 15:
        SettingsPanelStep(Target.StartDeviceButtonCapture("ShiftUp"), Step);
        break;
    case 16:
        SimulatedWheel.Buttons[PressedButton] = 1;
        UpdateSimulatedWheel();
        break;
    case 17:
        Target.TakeMenuShot("flow_5b_wheel_assigned");
        // The line has to be written before step 18, which puts the player's bindings back and so
        // removes the assignments it reports.
        Target.AppendFlowLog(FormatAssignmentLine(UVQUserSettings::Get(), SimulatedWheel.Guid));
        break;
    case 18:
        RestorePlayerBindings();
        SettingsPanelStep(Target.SetActiveTab(DisplayTab), Step);
        break;
    case 19:
        Target.TakeMenuShot("flow_5c_graphics");
        break;
    case 20:
        SettingsPanelStep(Target.SetActiveTab(CameraTab), Step);
        break;
    case 21:
        Target.TakeMenuShot("flow_5d_camera");
        break;
    case 22:
        SettingsPanelStep(Target.SetActiveTab(GameplayTab), Step);
        break;
    case 23:
        Target.TakeMenuShot("flow_5e_gameplay");
        break;
    case 24:
        // The && starts the countdown only if the tab could be opened; a failure of either gives
        // the same log line.
        SettingsPanelStep(Target.SetActiveTab(DisplayTab) && Target.StartSimulatedKeepCountdown(), Step);
        break;
    case 25:
        Target.TakeMenuShot("flow_5f_confirm");
        break;
    case 26:
        SettingsPanelStep(Target.EndKeepCountdown(), Step);
        // Opens the online page again, because the join attempts that follow look for the server
        // in its list.
        ShowOnlinePage(Target);
        break;
    default:
        break;
    }
}

void FVQMenuWalk::ShowOnlinePage(IVQMenuWalkTarget& Target)
{
    // Showing the online page refreshes the list; the told server is then queried by itself, so it
    // is listed without a master server or a broadcast.
    Target.GoToPage(2);
    if (!Options.JoinAddress.empty())
    {
        Target.ListServer(Options.JoinAddress);
    }
}

// Makes one attempt for each call and counts it. Success hands over to the game; a failure
// refreshes the list and leaves the step unchanged for another try. The attempt that reaches
// MaxJoinAttempts quits at once without a further refresh.
void FVQMenuWalk::RunJoinAttempt(IVQMenuWalkTarget& Target)
{
    const int32 Attempt = ++JoinAttempts;
    if (Attempt == 1)
    {
        Target.AppendFlowLog(Options.JoinAddress.empty()
                                 ? FString("join target: none (no VQMenuFlowJoin= given, nothing is joined)")
                                 : "join target: " + Options.JoinAddress);
    }
    // With an empty address the && skips the join call, so the attempt counts as failed.
    const bool bJoined = !Options.JoinAddress.empty() && Target.JoinListedServer(Options.JoinAddress);
    Target.AppendFlowLog(TestPrintf("join first listed server: %s (servers %d, attempt %d)",
                                    bJoined ? "yes" : "no", Target.GetServerCount(), Attempt));
    if (bJoined)
    {
        HandOver();
        return;
    }
    if (Attempt >= MaxJoinAttempts)
    {
        // Nothing to photograph in a game: waiting in the menu would only hang an unattended run.
        WalkStep = -1;
        Target.AppendFlowLog(TestPrintf("no joinable server after %d attempts: quitting", Attempt));
        Target.RequestExit();
        return;
    }
    Target.RequestRefresh();
    // The told server is listed again after the refresh, so that the next attempt can find it.
    if (!Options.JoinAddress.empty())
    {
        Target.ListServer(Options.JoinAddress);
    }
}

void FVQMenuWalk::HoldPlayerBindings()
{
    UVQUserSettings* Settings = UVQUserSettings::Get();
    // A second hold would save the captured bindings as if they were the player's own, so it is
    // refused while one is active.
    if (!Settings || bHoldsPlayerBindings)
    {
        return;
    }
    SavedAxisBindings = Settings->AxisBindings;
    SavedButtonBindings = Settings->ButtonBindings;
    SavedForceFeedbackDevice = Settings->ForceFeedbackDevice;
    bHoldsPlayerBindings = true;
    // The captures change the bindings in memory only; a save meanwhile (or the engine's save at exit,
    // which comes before the menu ends) must store the player's own. The copies go into the hook
    // by value, so it needs nothing of this walk.
    Settings->RestoreBeforeSave = [Axes = SavedAxisBindings, Buttons = SavedButtonBindings,
                                   Device = SavedForceFeedbackDevice,
                                   Earlier = std::move(Settings->RestoreBeforeSave)]()
    {
        if (UVQUserSettings* Current = UVQUserSettings::Get())
        {
            Current->AxisBindings = Axes;
            Current->ButtonBindings = Buttons;
            Current->ForceFeedbackDevice = Device;
        }
        FVQDirectInputManager::Get().ForgetRememberedDevices();
        // A hook that was already set is kept inside this one and runs after it, so installing
        // this hook does not lose the earlier one.
        if (Earlier)
        {
            Earlier();
        }
    };
}

// Ends the hold in one of two ways. If the hook is still set, it is taken out and run, which
// restores the bindings, forgets the simulated wheel and runs any earlier hook. If a save has
// already used it up, the saved copies are written back directly.
void FVQMenuWalk::RestorePlayerBindings()
{
    if (!bHoldsPlayerBindings)
    {
        return;
    }
    bHoldsPlayerBindings = false;
    if (UVQUserSettings* Settings = UVQUserSettings::Get())
    {
        if (const std::function<void()> Restore = std::move(Settings->RestoreBeforeSave))
        {
            Settings->RestoreBeforeSave = nullptr;
            Restore();
            return;
        }
        Settings->AxisBindings = SavedAxisBindings;
        Settings->ButtonBindings = SavedButtonBindings;
        Settings->ForceFeedbackDevice = SavedForceFeedbackDevice;
    }
    FVQDirectInputManager::Get().ForgetRememberedDevices();
}

void FVQMenuWalk::UpdateSimulatedWheel()
{
    // The steps change SimulatedWheel first and then pass the whole wheel on here, under the same
    // GUID.
    FVQDirectInputManager::Get().RememberDevice(SimulatedWheel);
}

void KeepMenuWalkOnThisMachine(UGameInstance* GameInstance)
{
    if (UVQNetSubsystem* Net = GetNetSubsystem(GameInstance))
    {
        // No broadcast: the list holds the favourites and the told server only.
        Net->LanQueryPorts.clear();
    }
    // Independent of the block above: the flag is set even when there is no net subsystem.
    if (UVQGameInstance* Game = Cast<UVQGameInstance>(GameInstance))
    {
        Game->bHostOnLoopback = true;
    }
}

// Plans the whole in-game part at once. A hosted game gets one picture at 8 s and quits at 10 s; a
// joined one goes on through cockpit, help and pause menu and quits at 15 s. The steps hold the
// controller weakly and do nothing if it is gone when they run.
void ScheduleMenuFlowInGameSteps(AVQPlayerController& Controller, bool bHosted)
{
    const TWeakObjectPtr<AVQPlayerController> Weak(&Controller);
    // The inner lambda keeps only the pointer to the file name, which is fine for the string
    // literals used below but not for a temporary text.
    const auto Shot = [Weak](const char* FileName)
    {
        return [Weak, FileName]
        {
            if (AVQPlayerController* Self = Weak.Get())
            {
                TakeFlowShot(Self, FileName);
            }
        };
    };
    // This flips the view instead of setting it, so the calls must stay paired: the one at 9 s is
    // undone by the one at 11 s.
    const auto ToggleCockpit = [Weak]
    {
        AVQPlayerController* Self = Weak.Get();
        if (AVQVehicle* Car = Self ? Self->GetVehicle() : nullptr)
        {
            Car->ToggleCockpit();
        }
    };
    Controller.ScheduleFlowStep(8.f, Shot(bHosted ? "flow_7_hosted.png" : "flow_6_ingame.png"));
    if (!bHosted)
    {
        Controller.ScheduleFlowStep(9.f, ToggleCockpit);
        Controller.ScheduleFlowStep(10.5f, Shot("flow_6b_cockpit.png"));
        Controller.ScheduleFlowStep(11.f,
                                    [Weak, ToggleCockpit]
                                    {
                                        ToggleCockpit();
                                        if (AVQPlayerController* Self = Weak.Get())
                                        {
                                            Self->bShowHelp = true;
                                        }
                                    });
        Controller.ScheduleFlowStep(12.f, Shot("flow_6c_help.png"));
        Controller.ScheduleFlowStep(12.5f,
                                    [Weak]
                                    {
                                        if (AVQPlayerController* Self = Weak.Get())
                                        {
                                            // Help is closed in the same step that opens the pause
                                            // menu, so the picture at 13.5 s shows the menu
                                            // without it.
                                            Self->bShowHelp = false;
                                            Self->TogglePauseMenu();
                                        }
                                    });
        Controller.ScheduleFlowStep(13.5f, Shot("flow_6d_pause.png"));
    }
    // The quit has to stay later than the last picture, which is at 8 s when hosting and at 13.5 s
    // otherwise.
    Controller.ScheduleFlowStep(bHosted ? 10.f : 15.f,
                                [Weak]
                                {
                                    if (AVQPlayerController* Self = Weak.Get())
                                    {
                                        UKismetSystemLibrary::QuitGame(Self);
                                    }
                                });
}
