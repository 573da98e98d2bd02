// The HUD reads the player's settings object when there is one: the frame-rate line, units, scale,
// which units show, and the keys in the help panel.

#include "HudTestRig.h"

#include "InputCoreTypes.h"
#include "UObject/UObjectGlobals.h"
#include "VQUserSettings.h"

namespace
{
struct FSettingsScope
{
    UGameUserSettings* Previous = UGameUserSettings::GetGameUserSettings();
    UVQUserSettings* Settings = NewObject<UVQUserSettings>();

    FSettingsScope() { UGameUserSettings::SetGameUserSettingsForTesting(Settings); }
    ~FSettingsScope()
    {
        UGameUserSettings::SetGameUserSettingsForTesting(Previous);
        Settings->MarkAsGarbage();
    }
};

TEST(DriveHudSettings, TheSettingsObjectDecidesWhatShowsAndHowLarge)
{
    FSettingsScope Scope;
    UVQUserSettings& Settings = *Scope.Settings;
    Settings.bShowFPS = true;
    Settings.bUseMph = true;
    Settings.bShowSpeedometer = false;
    Settings.HudScale = 3.f; // clamped to 2
    Settings.KeyBindings.clear();
    Settings.SetKey(EVQAction::Handbrake, EKeys::SpaceBar, true);

    FHudRig Rig;
    ASSERT_RIG(Rig);
    Rig.bShowHelp = true;
    Rig.Tick(1.f / 60.f, 20);
    Rig.Paint(0);
    EXPECT_TRUE(Rig.HasTextStartingWith("60 FPS   \xC2\xB7   Physik 2000 Hz"));
    EXPECT_EQ(Rig.Text("MPH"), nullptr) << "no speedometer";
    EXPECT_EQ(Rig.Text("KM/H"), nullptr);
    // The damage panel moves to the right edge, at twice the size.
    EXPECT_NE(Rig.BoxAt({1920.f - 356.f * 2.f, 1080.f - 160.f * 2.f}, 0), nullptr);
    // Help: the bound key, and a dash for every unbound one.
    EXPECT_NE(Rig.Text("Space"), nullptr);
    EXPECT_EQ(Rig.Texts("- / -").size(), 3u);

    Settings.bShowSpeedometer = true;
    Settings.bShowFPS = false;
    Rig.Paint(0);
    EXPECT_NE(Rig.Text("MPH"), nullptr);
    EXPECT_FALSE(Rig.HasTextStartingWith("60 FPS"));
}
} // namespace
