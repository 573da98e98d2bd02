// The whole path without a window: a game level with the in-game game mode puts the drive HUD on
// the viewport, and the Slate frame of the engine loop paints it into the frame's element list.

#include "Engine/EngineLoop.h"
#include "Engine/GameViewportClient.h"
#include "Framework/Application/SlateApplication.h"
#include "GameFramework/GameUserSettings.h"
#include "UObject/UObjectGlobals.h"
#include "VQGameInstance.h"
#include "VQHUD.h"

#include <gtest/gtest.h>

namespace
{
bool HasText(const FSlateWindowElementList& List, FStringView Text)
{
    for (const FSlateDrawElement& E : List.GetElements())
    {
        if (E.GetElementType() == EElementType::Text && List.GetText(E) == Text)
        {
            return true;
        }
    }
    return false;
}

TEST(DriveHudInGame, TheGameLevelPaintsTheHudHeadless)
{
    // The loop makes the engine's settings object; the other tests of this program expect none.
    UGameUserSettings* const PreviousSettings = UGameUserSettings::GetGameUserSettings();
    FEngineLoop Loop;
    Loop.Init("-nullrhi -fixedframetime=0.0166667");
    Loop.SetGameInstance(NewObject<UVQGameInstance>());
    FString Error;
    ASSERT_TRUE(Loop.Browse("/Game/Maps/CrashTest", "game=/Script/Blechballett.VQGameMode", Error)) << Error;
    UGameViewportClient* Viewport = Loop.GetGameViewport();
    ASSERT_NE(Viewport, nullptr);
    for (int32 Frame = 0; Frame < 30; ++Frame)
    {
        Loop.Tick();
    }
    bool bHudLayer = false;
    for (const UGameViewportClient::FLayer& Layer : Viewport->GetWidgetLayers())
    {
        bHudLayer = bHudLayer || Layer.ZOrder == AVQHUD::DriveHudZOrder;
    }
    EXPECT_TRUE(bHudLayer);
    const FSlateWindowElementList& List = FSlateApplication::Get().GetDrawElements();
    EXPECT_TRUE(HasText(List, "KM/H") || HasText(List, "MPH"));
    EXPECT_TRUE(HasText(List, "SCHADEN"));
    Loop.Exit();
    UGameUserSettings::SetGameUserSettingsForTesting(PreviousSettings);
}
} // namespace
