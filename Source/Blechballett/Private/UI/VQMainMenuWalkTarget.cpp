#include "UI/VQMainMenuWalkTarget.h"

#include "Engine/World.h"
#include "Kismet/GameplayStatics.h"
#include "Tests/VQTestMode.h"
#include "UI/Settings/VQSettingsPanel.h"
#include "UI/VQMainMenu.h"
#include "UI/VQOnlinePanel.h"
#include "VQGameInstance.h"
#include "VQMenuPlayerController.h"
#include "VQNetSubsystem.h"
#include "Widgets/Views/SListView.h"

void FVQMainMenuWalkTarget::GoToPage(int32 Page)
{
    Menu.GoToPage(Page);
}

bool FVQMainMenuWalkTarget::SetOnlinePage(int32 Page)
{
    SVQOnlinePanel* Panel = Menu.GetOnlinePanel();
    if (Panel)
    {
        Panel->SetPage(static_cast<uint8>(Page));
    }
    return Panel;
}

bool FVQMainMenuWalkTarget::TriggerStartHost()
{
    SVQOnlinePanel* Panel = Menu.GetOnlinePanel();
    if (Panel)
    {
        Panel->TriggerStartHost();
    }
    return Panel;
}

bool FVQMainMenuWalkTarget::RequestRefresh()
{
    SVQOnlinePanel* Panel = Menu.GetOnlinePanel();
    if (Panel)
    {
        Panel->RequestRefresh();
    }
    return Panel;
}

int32 FVQMainMenuWalkTarget::GetServerCount() const
{
    const SVQOnlinePanel* Panel = Menu.GetOnlinePanel();
    return Panel ? static_cast<int32>(Panel->ServerItems().size()) : -1;
}

void FVQMainMenuWalkTarget::ListServer(FStringView Address)
{
    const UWorld* World = Controller.GetWorld();
    if (UVQNetSubsystem* Net = GetNetSubsystem(World ? World->GetGameInstance() : nullptr))
    {
        Net->QueryServer(Address, false, false, false);
    }
}

bool FVQMainMenuWalkTarget::JoinListedServer(FStringView Address)
{
    SVQOnlinePanel* Panel = Menu.GetOnlinePanel();
    auto* Table = Panel ? Panel->GetServerList() : nullptr;
    if (!Table)
    {
        return false;
    }
    for (const TSharedPtr<FVQServerInfo>& Entry : Panel->ServerItems())
    {
        // An entry that never answered is listed but cannot be joined.
        if (Entry && Entry->bResponded && FStringUtil::EqualsIgnoreCase(Entry->Address, Address))
        {
            Table->SetSelection(Entry);
            return Panel->JoinSelected();
        }
    }
    return false;
}

bool FVQMainMenuWalkTarget::SetActiveTab(int32 Tab)
{
    SVQSettingsPanel* Panel = Menu.GetSettingsPanel().get();
    if (Panel)
    {
        Panel->SetActiveTab(Tab);
    }
    return Panel;
}

bool FVQMainMenuWalkTarget::StartAxisCapture(EVQAxisAction Action)
{
    SVQSettingsPanel* Panel = Menu.GetSettingsPanel().get();
    if (Panel)
    {
        Panel->StartAxisCapture(Action);
    }
    return Panel;
}

bool FVQMainMenuWalkTarget::StartDeviceButtonCapture(FStringView ActionName)
{
    SVQSettingsPanel* Panel = Menu.GetSettingsPanel().get();
    if (Panel)
    {
        Panel->StartDeviceButtonCapture(ActionName);
    }
    return Panel;
}

bool FVQMainMenuWalkTarget::StartSimulatedKeepCountdown()
{
    SVQSettingsPanel* Panel = Menu.GetSettingsPanel().get();
    if (Panel)
    {
        Panel->StartSimulatedKeepCountdown();
    }
    return Panel;
}

bool FVQMainMenuWalkTarget::EndKeepCountdown()
{
    SVQSettingsPanel* Panel = Menu.GetSettingsPanel().get();
    if (Panel)
    {
        Panel->EndSimulatedKeepCountdown();
    }
    return Panel;
}

void FVQMainMenuWalkTarget::TakeMenuShot(FStringView Name)
{
    ::TakeMenuShot(&Controller, Name);
}

void FVQMainMenuWalkTarget::AppendFlowLog(FStringView Line)
{
    ::AppendFlowLog(Line);
}

void FVQMainMenuWalkTarget::RequestExit()
{
    UKismetSystemLibrary::QuitGame(&Controller);
}
