#pragma once

// The HUD actor of game levels: puts the drive HUD widget on the game viewport while it plays.

#include "CoreMinimal.h"
#include "GameFramework/HUD.h"

#include <memory>

class SVQDriveHud;

UCLASS(config = Game)
class AVQHUD : public AHUD
{
    DECLARE_CLASS(AVQHUD, AHUD)

public:
    static constexpr int32 DriveHudZOrder = 5;

    // The widget it added; empty when none.
    std::shared_ptr<SVQDriveHud> DriveHud;

protected:
    void BeginPlay() override;
    void EndPlay(EEndPlayReason::Type Reason) override;
};
