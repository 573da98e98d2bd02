#include "UI/VQMainMenuWalkTarget.h"

#include "Engine/World.h"
#include "Kismet/GameplayStatics.h"
#include "Tests/VQTestMode.h"
#include "UI/VQMainMenu.h"
#include "VQGameInstance.h"
#include "VQMenuPlayerController.h"
#include "VQNetSubsystem.h"

// The online and settings panels are not part of the main menu yet: their steps report a missing
// panel, as the walk expects of a menu without them.

void FVQMainMenuWalkTarget::GoToPage(int32 Page)
{
    Menu.GoToPage(Page);
}

bool FVQMainMenuWalkTarget::SetOnlinePage(int32 /*Page*/)
{
    return false;
}

bool FVQMainMenuWalkTarget::TriggerStartHost()
{
    return false;
}

bool FVQMainMenuWalkTarget::RequestRefresh()
{
    return false;
}

int32 FVQMainMenuWalkTarget::GetServerCount() const
{
    return -1;
}

void FVQMainMenuWalkTarget::ListServer(FStringView Address)
{
    const UWorld* World = Controller.GetWorld();
    if (UVQNetSubsystem* Net = GetNetSubsystem(World ? World->GetGameInstance() : nullptr))
    {
        Net->QueryServer(Address, false, false, false);
    }
}

bool FVQMainMenuWalkTarget::JoinListedServer(FStringView /*Address*/)
{
    return false;
}

bool FVQMainMenuWalkTarget::SetActiveTab(int32 /*Tab*/)
{
    return false;
}

bool FVQMainMenuWalkTarget::StartAxisCapture(EVQAxisAction /*Action*/)
{
    return false;
}

bool FVQMainMenuWalkTarget::StartDeviceButtonCapture(FStringView /*ActionName*/)
{
    return false;
}

bool FVQMainMenuWalkTarget::StartSimulatedKeepCountdown()
{
    return false;
}

bool FVQMainMenuWalkTarget::EndKeepCountdown()
{
    return false;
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
