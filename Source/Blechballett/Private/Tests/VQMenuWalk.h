#pragma once

// The scripted menu walk-through: "VQMenuShot" photographs the four main-menu pages and quits;
// "VQMenuFlow" walks the play, online and host pages, the wheel set-up with a simulated wheel, three
// settings tabs and the display confirmation, then joins a server and photographs the game;
// "VQMenuFlowHost" opens the host page, starts hosting and photographs the hosted game.
//
// The walk never joins a server it was not told: "VQMenuFlowJoin=host:port" names it, and the walk
// joins that entry of the list or nothing (the top row of a list can be anyone's public server).
// While a walk runs the server list sends no LAN broadcast and a hosted server listens on the
// loopback address only.
//
// The menu side runs once per frame from the main-menu controller against an IVQMenuWalkTarget
// (the main menu and its panels in the game, a recorder in tests); the in-game side is a set of
// one-shot timers of the in-game controller.

#include "CoreMinimal.h"
#include "Settings/VQDirectInputManager.h"
#include "VQUserSettings.h"

#include <vector>

class AVQPlayerController;
class UGameInstance;

// What the walk drives. The panel calls return false when the panel is missing (the step then does
// nothing but still counts).
class IVQMenuWalkTarget
{
public:
    virtual ~IVQMenuWalkTarget() = default;

    virtual void GoToPage(int32 Page) = 0;

    virtual bool SetOnlinePage(int32 Page) = 0;
    virtual bool TriggerStartHost() = 0;
    virtual bool RequestRefresh() = 0;
    // The online panel's listed entries, -1 without the panel.
    virtual int32 GetServerCount() const = 0;
    // Makes sure the address is listed (a query of its own, as for a typed address).
    virtual void ListServer(FStringView Address) = 0;
    // Selects the listed entry with that address and joins the selection; false when it is not
    // listed, has not answered, the join refused it or there is no panel.
    virtual bool JoinListedServer(FStringView Address) = 0;

    virtual bool SetActiveTab(int32 Tab) = 0;
    virtual bool StartAxisCapture(EVQAxisAction Action) = 0;
    virtual bool StartDeviceButtonCapture(FStringView ActionName) = 0;
    virtual bool StartSimulatedKeepCountdown() = 0;
    // Ends the simulated countdown without keeping or reverting anything.
    virtual bool EndKeepCountdown() = 0;

    virtual void TakeMenuShot(FStringView Name) = 0;
    virtual void AppendFlowLog(FStringView Line) = 0;
    virtual void RequestExit() = 0;
};

// The walk's switches, read from the command line.
struct FVQMenuWalkOptions
{
    bool bShots = false;
    bool bFlow = false;
    bool bHost = false;
    // "VQMenuFlowJoin=": the one server the walk may join; empty joins nothing.
    FString JoinAddress;

    static FVQMenuWalkOptions FromCommandLine();
    bool IsWalking() const { return bFlow || bHost; }
};

// The menu-side state of one main-menu visit.
struct FVQMenuWalk
{
    static constexpr int32 NumFlowSteps = 28;
    static constexpr int32 JoinStep = 27;
    static constexpr int32 MaxJoinAttempts = 3;
    static constexpr int32 ShotsDoneStep = 99;
    // Waits before the steps, seconds.
    static constexpr float FlowWaits[NumFlowSteps] = {
        5.0f, 1.5f, 1.5f, 0.5f, 4.0f, 1.0f, 1.5f, 1.0f, 1.5f, 1.0f, 0.5f, 0.8f, 0.5f, 0.8f,
        0.5f, 0.8f, 0.5f, 1.0f, 1.0f, 1.2f, 0.6f, 1.2f, 0.6f, 1.2f, 0.6f, 1.2f, 0.6f, 3.5f};
    static constexpr float HostWaits[3] = {5.0f, 1.5f, 1.5f};
    static constexpr float FirstShotWait = 5.0f;
    static constexpr float ShotWait = 1.5f;
    // A walk that has joined or started hosting but is still in the main menu after this long gives
    // up and quits rather than waiting for ever.
    static constexpr float LeaveMenuSeconds = 20.f;

    static constexpr const char* SimulatedWheelGuid = "{VQ-FLOW-WHEEL}";

    FVQMenuWalkOptions Options;

    float ShotTimer = 0.f;
    int32 ShotStep = 0;
    float WalkTimer = 0.f;
    // Negative once the walk has ended.
    int32 WalkStep = 0;
    int32 JoinAttempts = 0;
    // Seconds in the menu since the walk handed over to a join or a hosted game, -1 before.
    float HandOverTimer = -1.f;
    FVQInputDevice SimulatedWheel;
    // The player's own values while the simulated wheel is bound.
    std::vector<FVQAxisBinding> SavedAxisBindings;
    std::vector<FVQButtonBinding> SavedButtonBindings;
    FString SavedForceFeedbackDevice;
    bool bHoldsPlayerBindings = false;

    // The simulated wheel at rest: axes X 0.35, Y 0.2, Z -0.6, RZ -1, button 4 held.
    static FVQInputDevice MakeSimulatedWheel();
    // "wheel assigned: ..." for the bindings of that device (only the prefix without settings).
    static FString FormatAssignmentLine(const UVQUserSettings* Settings, FStringView DeviceGuid);

    // A walk that handed over to a join or a hosted game in this process and finds itself in the main
    // menu again (the session failed) quits instead of walking (and joining) once more.
    static bool bHandedOverInThisProcess;

    // At the start of a main-menu visit.
    void Begin(IVQMenuWalkTarget& Target);
    // One frame of the menu: the shots, the host walk, then the full walk, each with its switch.
    void Tick(float DeltaSeconds, IVQMenuWalkTarget& Target);
    // Puts the player's bindings back and forgets the simulated wheel (also what the settings' save
    // runs first while they are held, so a save or the exit never stores the walk's bindings).
    void RestorePlayerBindings();

private:
    void TickShots(float DeltaSeconds, IVQMenuWalkTarget& Target);
    void TickHost(float DeltaSeconds, IVQMenuWalkTarget& Target);
    void TickFlow(float DeltaSeconds, IVQMenuWalkTarget& Target);
    void TickHandOver(float DeltaSeconds, IVQMenuWalkTarget& Target);
    void RunFlowStep(int32 Step, IVQMenuWalkTarget& Target);
    void RunJoinAttempt(IVQMenuWalkTarget& Target);
    void HandOver();
    void HoldPlayerBindings();
    void UpdateSimulatedWheel();
    void ShowOnlinePage(IVQMenuWalkTarget& Target);
};

// Set at the start of a main-menu visit with a walk switch: the server list sends no LAN query and a
// hosted server listens on the loopback address only.
void KeepMenuWalkOnThisMachine(UGameInstance* GameInstance);

// The in-game part: one-shot timers from the controller's begin-play (shots of the game, cockpit,
// help and pause views, then the exit; after hosting one shot and the exit).
void ScheduleMenuFlowInGameSteps(AVQPlayerController& Controller, bool bHosted);
