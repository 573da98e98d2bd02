#pragma once

// The menu walk-through's hold on the game: the main menu with its online and settings panels, the
// pictures and the flow log of the harness, and the engine's exit.

#include "Tests/VQMenuWalk.h"

class AVQMenuPlayerController;
class SVQMainMenu;

class FVQMainMenuWalkTarget final : public IVQMenuWalkTarget
{
public:
    FVQMainMenuWalkTarget(AVQMenuPlayerController& InController, SVQMainMenu& InMenu)
        : Controller(InController), Menu(InMenu)
    {
    }

    void GoToPage(int32 Page) override;
    bool SetOnlinePage(int32 Page) override;
    bool TriggerStartHost() override;
    bool RequestRefresh() override;
    int32 GetServerCount() const override;
    void ListServer(FStringView Address) override;
    bool JoinListedServer(FStringView Address) override;
    bool SetActiveTab(int32 Tab) override;
    bool StartAxisCapture(EVQAxisAction Action) override;
    bool StartDeviceButtonCapture(FStringView ActionName) override;
    bool StartSimulatedKeepCountdown() override;
    bool EndKeepCountdown() override;
    void TakeMenuShot(FStringView Name) override;
    void AppendFlowLog(FStringView Line) override;
    void RequestExit() override;

private:
    AVQMenuPlayerController& Controller;
    SVQMainMenu& Menu;
};
