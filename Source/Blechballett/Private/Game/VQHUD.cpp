// The HUD actor: the drive HUD on the viewport, fed from the owning controller each frame.

#include "VQHUD.h"

#include "Engine/GameViewportClient.h"
#include "Engine/World.h"
#include "Vehicle/VQDriveHUD.h"
#include "VQGameInstance.h"
#include "VQNetSubsystem.h"
#include "VQPlayerController.h"

IMPLEMENT_CLASS(AVQHUD, "Blechballett") {}

namespace
{
// The session as the drive HUD reads it; rebuilt each time the HUD asks, kept until the next ask so
// the views stay valid for the frame.
struct FHudNetView
{
    FVQHudNet Net;
    std::vector<FVQHudPlayer> Players;

    const FVQHudNet* Gather(const UVQNetSubsystem* Subsystem)
    {
        if (!Subsystem)
        {
            return nullptr;
        }
        Players.clear();
        for (const FVQNetPlayer& Player : Subsystem->Players)
        {
            Players.push_back({Player.Id, Player.Name, Player.Color});
        }
        Net.bInSession = Subsystem->IsInSession();
        Net.ServerName = Subsystem->ServerName;
        Net.PingMs = Subsystem->PingMs;
        Net.LocalPlayerId = Subsystem->LocalPlayerId;
        Net.Players = Players;
        Net.ChatLines = Subsystem->ChatLines;
        Net.ChatLinesReceived = Subsystem->ChatLinesReceived;
        return &Net;
    }
};

FVQDriveHudSource MakeSource(AVQPlayerController* Controller)
{
    auto View = std::make_shared<FHudNetView>();
    return [WeakController = TWeakObjectPtr<AVQPlayerController>(Controller), View](FVQDriveHudFrame& Frame)
    {
        AVQPlayerController* Owner = WeakController.Get();
        if (!Owner)
        {
            return false;
        }
        Frame.World = Owner->GetWorld();
        Frame.Vehicle = Owner->GetVehicle();
        Frame.bShowHud = Owner->bShowHud;
        Frame.bShowHelp = Owner->bShowHelp;
        Frame.bChatOpen = Owner->ChatBox != nullptr;
        Frame.TimeScale = Owner->GetTimeScale();
        Frame.Net = View->Gather(GetNetSubsystem(Frame.World ? Frame.World->GetGameInstance() : nullptr));
        return true;
    };
}
} // namespace

void AVQHUD::BeginPlay()
{
    Super::BeginPlay();
    UGameViewportClient* Viewport = GetWorld() ? GetWorld()->GetGameViewport() : nullptr;
    APlayerController* Owner = GetOwningPlayerController();
    if (!Viewport || !Owner || !Owner->IsLocalController())
    {
        return;
    }
    // A HUD of another controller class gets a widget without an owner.
    DriveHud = SNew(SVQDriveHud).Source(MakeSource(Cast<AVQPlayerController>(Owner)));
    Viewport->AddViewportWidgetContent(DriveHud, DriveHudZOrder);
}

void AVQHUD::EndPlay(EEndPlayReason::Type Reason)
{
    UGameViewportClient* Viewport = GetWorld() ? GetWorld()->GetGameViewport() : nullptr;
    if (Viewport && DriveHud)
    {
        Viewport->RemoveViewportWidgetContent(DriveHud);
    }
    DriveHud.reset();
    Super::EndPlay(Reason);
}
