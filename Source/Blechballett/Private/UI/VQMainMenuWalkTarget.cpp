/*
 * Forwards the steps of a scripted menu walk to the live menu and its panels. Each panel step
 * fetches its panel from the menu anew, so no panel pointer is held between steps. The bool
 * results say only that the panel existed and got the call; JoinListedServer instead says whether
 * a row was handed on for joining.
 */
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

namespace
{
// Runs the call on the panel when there is one; whether there was.
template <typename FPanel, typename FCall> bool OnPanel(FPanel* Panel, FCall&& Do)
{
    if (Panel)
    {
        Do(*Panel);
    }
    return Panel != nullptr;
}
} // namespace

void FVQMainMenuWalkTarget::GoToPage(int32 Page)
{
    Menu.GoToPage(Page);
}

bool FVQMainMenuWalkTarget::SetOnlinePage(int32 Page)
{
    // SetPage ignores an index past its last page, and the result is still true then, since it
    // reports only the panel.
    return OnPanel(Menu.GetOnlinePanel(), [&](auto& Panel) { Panel.SetPage(static_cast<uint8>(Page)); });
}

bool FVQMainMenuWalkTarget::TriggerStartHost()
{
    return OnPanel(Menu.GetOnlinePanel(), [&](auto& Panel) { Panel.TriggerStartHost(); });
}

bool FVQMainMenuWalkTarget::RequestRefresh()
{
    return OnPanel(Menu.GetOnlinePanel(), [&](auto& Panel) { Panel.RequestRefresh(); });
}

int32 FVQMainMenuWalkTarget::GetServerCount() const
{
    const SVQOnlinePanel* Panel = Menu.GetOnlinePanel();
    // -1 tells a missing panel apart from an empty table, which gives 0. The count covers the rows
    // that pass the current filter, not every server known.
    return Panel ? static_cast<int32>(Panel->ServerItems().size()) : -1;
}

// Nothing is reported back: the address shows up in GetServerCount only once the panel has rebuilt
// its rows, and only if the filter lets it through.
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
            // JoinSelected reads the selection back from the table, so the row must be selected
            // first. Entry is one of the panel's own row pointers, as the table expects.
            Table->SetSelection(Entry);
            return Panel->JoinSelected();
        }
    }
    return false;
}

bool FVQMainMenuWalkTarget::SetActiveTab(int32 Tab)
{
    return OnPanel(Menu.GetSettingsPanel().get(), [&](auto& Panel) { Panel.SetActiveTab(Tab); });
}

bool FVQMainMenuWalkTarget::StartAxisCapture(EVQAxisAction Action)
{
    return OnPanel(Menu.GetSettingsPanel().get(), [&](auto& Panel) { Panel.StartAxisCapture(Action); });
}

bool FVQMainMenuWalkTarget::StartDeviceButtonCapture(FStringView ActionName)
{
    return OnPanel(Menu.GetSettingsPanel().get(),
                   [&](auto& Panel) { Panel.StartDeviceButtonCapture(ActionName); });
}

bool FVQMainMenuWalkTarget::StartSimulatedKeepCountdown()
{
    return OnPanel(Menu.GetSettingsPanel().get(), [&](auto& Panel) { Panel.StartSimulatedKeepCountdown(); });
}

bool FVQMainMenuWalkTarget::EndKeepCountdown()
{
    return OnPanel(Menu.GetSettingsPanel().get(), [&](auto& Panel) { Panel.EndSimulatedKeepCountdown(); });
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
