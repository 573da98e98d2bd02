// Once running, a frame of the full HUD (every overlay shown) allocates nothing: no texts, fonts,
// brushes or element storage are made anew.

#include "HudTestRig.h"
#include "Support/VQAllocationCounter.h"

using namespace VQTestAllocations;

TEST(HudSteadyState, AFullFrameAllocatesNothing)
{
    FHudRig Rig;
    ASSERT_RIG(Rig);
    // The player's real settings object: the help panel shows its key bindings.
    UVQUserSettings* Settings = NewObject<UVQUserSettings>();
    Settings->KeyBindings = UVQUserSettings::MakeDefaultKeyBindings();
    Rig.Settings = [Settings](FVQHudSettings& S)
    {
        S.bShowFPS = true;
        S.Object = Settings;
    };
    Rig.bShowHelp = true;
    Rig.TimeScale = 0.25f;
    Rig.Car->DebugView = 2;
    Rig.bHasNet = true;
    Rig.Net.bInSession = true;
    Rig.Net.ServerName = "Hafenrunde am Abend";
    Rig.Players = {{1, "Ada Lovelace", FLinearColor(1.f, 0.f, 0.f, 1.f)}, {2, "Bert", FLinearColor::White}};
    for (int32 I = 0; I < 12; ++I)
    {
        Rig.Chat.push_back("Ada Lovelace: eine etwas l\xC3\xA4ngere Zeile Nummer " + std::to_string(I));
    }
    Rig.Net.ChatLinesReceived = 12;
    Rig.Body().Input.Handbrake = 1.f;
    Rig.Settle();
    Rig.Car->CameraMode = EVQCameraMode::Orbit;
    for (int32 Frame = 0; Frame < 3; ++Frame)
    {
        Rig.Tick(1.f / 60.f);
        Rig.Paint(0);
    }
    ASSERT_TRUE(Rig.HasTextStartingWith("ZEITLUPE"));
    ASSERT_NE(Rig.Text("Freie Kamera"), nullptr);
    ASSERT_NE(Rig.Text("STEUERUNG"), nullptr);
    ASSERT_NE(Rig.Text("L"), nullptr) << "the lights key from the settings";

    StartCountingAllocations();
    for (int32 Frame = 0; Frame < 10; ++Frame)
    {
        Rig.Tick(1.f / 60.f);
        Rig.Paint(0);
    }
    EXPECT_EQ(StopCountingAllocations(), 0);

    // A key rebound while the panel is open shows at the next frame.
    Settings->SetKey(EVQAction::Lights, EKeys::J, false);
    Rig.Paint(0);
    EXPECT_EQ(Rig.Text("L"), nullptr);
    EXPECT_NE(Rig.Text("J"), nullptr);
    Settings->MarkAsGarbage();
}
