// The drive HUD over a car that drives on the CrashTest ground, drawn by the game's own window: the
// renderer draws the scene through the car's camera, the Slate overlay paints the HUD over it, and
// the screenshot with the user interface shows the rev counter's arc lit to the engine speed and
// the gear letter in its box.

#include "Engine/EngineLoop.h"
#include "Engine/GameInstance.h"
#include "GameFramework/GameUserSettings.h"
#include "GameFramework/PlayerController.h"
#include "Misc/Parse.h"
#include "Physics/VQSoftBody.h"
#include "Rendering/RenderModule.h"
#include "Rendering/Screenshot.h"
#include "UObject/UObjectGlobals.h"
#include "VQGameInstance.h"
#include "VQHUD.h"
#include "VQPlayerController.h"
#include "VQVehicle.h"
#include "Vehicle/VQDriveHUD.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace
{
// Runs the game inside an inner block, copies the readings it needs into locals, and only after
// the loop has exited compares the saved picture with them.
TEST(DriveHudInGameWindow, TheHudIsDrawnOverTheDrivingCar)
{
    const FString Shot = (std::filesystem::temp_directory_path() / "VQHudTests" / "InGame.png").string();
    // A picture left by an earlier run would otherwise still be readable if this run wrote none.
    std::filesystem::remove(Shot);
    UGameUserSettings* const PreviousSettings = UGameUserSettings::GetGameUserSettings();
    float Rpm = 0.f, Speed = 0.f, Rmax = 0.f, Redline = 0.f;
    FString Gear;
    {
        // The controller drives with a fixed part throttle and straight steering; it reads the
        // process command line every frame.
        struct FCommandLineScope
        {
            // The member initialiser runs before the constructor body, so this holds the command
            // line from before Set replaces it.
            FString Previous = FCommandLine::Get();
            FCommandLineScope() { FCommandLine::Set("-fixedframetime=0.0166667 -VQNetTestDrive"); }
            ~FCommandLineScope() { FCommandLine::Set(Previous); }
        } CommandLine;
        FEngineLoop Loop;
        Loop.Init(FCommandLine::Get());
        if (FRenderModule::IsNullRHI())
        {
            GTEST_SKIP() << "no display (run under xvfb-run)";
        }
        Loop.SetGameInstance(NewObject<UVQGameInstance>());
        FString Error;
        ASSERT_TRUE(Loop.Browse("/Game/Maps/CrashTest", "game=/Script/Blechballett.VQGameMode", Error))
            << Error;
        APlayerController* Controller = Loop.GetGameInstance()->GetFirstLocalPlayerController();
        ASSERT_NE(Controller, nullptr);
        // 90 frames of 0.0166667 s are 1.5 s of driving, in which the car picks up speed and the
        // smoothed readings follow.
        for (int32 Frame = 0; Frame < 90; ++Frame)
        {
            Loop.Tick();
        }
        // Requested before one more tick, with the readings taken straight after it, so that the
        // numbers and the picture belong to the same frame.
        ASSERT_TRUE(FScreenshotRequest::RequestScreenshot(Shot, true));
        Loop.Tick();
        const AVQHUD* Hud = Controller->GetHUD<AVQHUD>();
        ASSERT_TRUE(Hud && Hud->DriveHud);
        Rpm = Hud->DriveHud->RpmSmoothed;
        Speed = Hud->DriveHud->SpeedSmoothed;
        Gear = Hud->DriveHud->GearText;
        const AVQVehicle* Car = Cast<AVQPlayerController>(Controller)->GetVehicle();
        ASSERT_TRUE(Car && Car->SoftBody);
        Rmax = SVQDriveHud::DialMaxRpm(Car->SoftBody->Def->drivetrain.engine.limiterRpm);
        Redline = Car->SoftBody->Def->drivetrain.engine.redlineRpm;
        Loop.Exit();
    }
    UGameUserSettings::SetGameUserSettingsForTesting(PreviousSettings);
    EXPECT_GT(Speed, 3.f) << "the car drives";
    ASSERT_GT(Rpm, 600.f);
    // The dark sample lies midway between engine speed and redline. Below 0.8 of the redline, that
    // point stays at least a tenth of the redline away from both the lit end and the red zone.
    ASSERT_LT(Rpm, 0.8f * Redline) << "the lit arc ends before the red zone";

    int32 Width = 0, Height = 0;
    std::vector<FColor> Pixels;
    FString Error;
    ASSERT_TRUE(FImageWriter::ReadPng(Shot, Width, Height, Pixels, Error)) << Error;
    const auto At = [&](float X, float Y)
    { return Pixels[static_cast<size_t>(std::lround(Y)) * Width + static_cast<size_t>(std::lround(X))]; };
    // Must match the HUD's own scale: a height of 1080 gives 1, while 540 gives 0.5 and is raised
    // to 0.6.
    const float S = FMath::Clamp(static_cast<float>(Height) / 1080.f, 0.6f, 2.5f);
    const FVector2f C(Width - 186.f * S, Height - 178.f * S);
    const auto OnArc = [&](float V)
    {
        // The dial starts at 135 degrees and sweeps 270. With Y pointing down, zero is at the
        // lower left, half of Rmax at the top and Rmax at the lower right.
        const float A = 3.f * 3.14159265f / 4.f + V / Rmax * 3.f * 3.14159265f / 2.f;
        return At(C.X + std::cos(A) * 120.f * S, C.Y + std::sin(A) * 120.f * S);
    };
    const FColor Lit = OnArc(0.5f * Rpm);
    EXPECT_TRUE(Lit.R > 200 && Lit.G > 200 && Lit.B > 200)
        << "lit arc at " << 0.5f * Rpm << " rpm: " << int(Lit.R) << "," << int(Lit.G) << "," << int(Lit.B);
    const FColor Dark = OnArc(0.5f * (Rpm + Redline));
    EXPECT_LT(Dark.R, 120) << "dark track at " << 0.5f * (Rpm + Redline) << " rpm: " << int(Dark.R);

    // Centre of the gear box, 75.6 units below the dial's centre; at 1920x1080 that is (1734,
    // 977.6).
    const FVector2f G(C.X, C.Y + 0.6f * 126.f * S);
    int32 Ink = 0;
    for (float Y = G.Y - 18.f * S; Y <= G.Y + 18.f * S; Y += 1.f)
    {
        for (float X = G.X - 20.f * S; X <= G.X + 20.f * S; X += 1.f)
        {
            const FColor P = At(X, Y);
            // Counts near-white pixels only, so any bright glyph passes; which gear it is appears
            // just in the failure message.
            Ink += (P.R > 200 && P.G > 200 && P.B > 200) ? 1 : 0;
        }
    }
    EXPECT_GT(Ink, 30) << "the gear letter \"" << Gear << "\"";
}
} // namespace
