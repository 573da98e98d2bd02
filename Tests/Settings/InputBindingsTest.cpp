/*
 * Checks the key, axis and button bindings of UVQUserSettings: the default keys, how a saved file
 * is merged with them, how single bindings are set, replaced and removed, and the texts shown for
 * them. Most tests fill the settings from a written file or through the setters and then look the
 * result up by action. ExpectedDefaultKeys is the shared reference, compared row by row and in
 * order. Tests that need a known starting point clear the key list first, because the outcome of a
 * merge depends on which actions and keys are already in it.
 */
#include "SettingsTestUtil.h"
#include "Support/VQLogCapture.h"

#include <tuple>

namespace
{
// The default keys as a player finds them, written out here once and apart from the game's own table,
// so that a changed default shows as a failing test.
struct FExpectedKeys
{
    EVQAction Action;
    // Keys are compared by name, and "None" is the name of an unbound key.
    const char* Primary;
    const char* Secondary;
};
// The order is part of the expectation: a row's position equals the value of its EVQAction. A new
// action needs a row here at that position, and the counts of 18 in the tests below change with
// it.
constexpr FExpectedKeys ExpectedDefaultKeys[] = {
    {EVQAction::Throttle, "W", "Gamepad_RightTriggerAxis"},
    {EVQAction::Brake, "S", "Gamepad_LeftTriggerAxis"},
    {EVQAction::SteerLeft, "A", "None"},
    {EVQAction::SteerRight, "D", "None"},
    {EVQAction::Handbrake, "SpaceBar", "Gamepad_FaceButton_Right"},
    {EVQAction::Clutch, "LeftShift", "None"},
    {EVQAction::ShiftUp, "E", "Gamepad_RightShoulder"},
    {EVQAction::ShiftDown, "Q", "Gamepad_LeftShoulder"},
    {EVQAction::Camera, "C", "Gamepad_FaceButton_Top"},
    {EVQAction::Reset, "R", "Gamepad_Special_Left"},
    {EVQAction::Recover, "Insert", "Gamepad_FaceButton_Left"},
    {EVQAction::Lights, "L", "Gamepad_DPad_Up"},
    {EVQAction::Pause, "Escape", "Gamepad_Special_Right"},
    {EVQAction::DebugView, "K", "None"},
    {EVQAction::SlowMotion, "T", "Gamepad_DPad_Down"},
    {EVQAction::LookBack, "B", "Gamepad_RightThumbstick"},
    {EVQAction::Horn, "H", "Gamepad_LeftThumbstick"},
    {EVQAction::CameraNext, "V", "Gamepad_DPad_Right"},
};

// What goes into the failure message, to tell which table was being compared.
void ExpectDefaultKeys(const std::vector<FVQKeyBinding>& Bindings, const char* What)
{
    // The assertion leaves only this helper, not the test that called it. It is needed before the
    // loop, which would read past the expected rows if there were more bindings than that.
    ASSERT_EQ(Bindings.size(), std::size(ExpectedDefaultKeys)) << What;
    for (size_t I = 0; I < Bindings.size(); ++I)
    {
        EXPECT_EQ(Bindings[I].Action, ExpectedDefaultKeys[I].Action) << What << " " << I;
        EXPECT_EQ(Bindings[I].Primary.ToString(), ExpectedDefaultKeys[I].Primary) << What << " " << I;
        EXPECT_EQ(Bindings[I].Secondary.ToString(), ExpectedDefaultKeys[I].Secondary) << What << " " << I;
    }
}

// A missing action gives an unbound binding, so a test can compare without a null check; it cannot
// tell missing from unbound, which the size checks do. The result refers into the settings' list,
// so look it up again after the list has changed.
const FVQKeyBinding& Binding(const UVQUserSettings& Settings, EVQAction Action)
{
    const FVQKeyBinding* Found = Settings.FindKeyBinding(Action);
    // Static, because a reference to it is returned.
    static const FVQKeyBinding None;
    return Found ? *Found : None;
}
} // namespace

// The default table names keys by engine key name; a misspelt name would be an unbound key that
// silently never triggers.
TEST(InputBindings, EveryDefaultKeyIsAKeyOfTheRegistry)
{
    const std::vector<FVQKeyBinding> Defaults = UVQUserSettings::MakeDefaultKeyBindings();
    ExpectDefaultKeys(Defaults, "the game's table");
    ASSERT_EQ(Defaults.size(), size_t(EVQAction::Count));
    for (size_t I = 0; I < Defaults.size(); ++I)
    {
        // The position equals the action's value, which is what lets the lines below index the
        // table by action.
        EXPECT_EQ(Defaults[I].Action, EVQAction(I));
        EXPECT_TRUE(Defaults[I].Primary.IsValid()) << Defaults[I].Primary.ToString();
        // A second key may be left out, but only as None: a misspelt name is neither valid nor
        // None and fails here.
        EXPECT_TRUE(Defaults[I].Secondary.IsValid() || Defaults[I].Secondary.GetFName().IsNone())
            << Defaults[I].Secondary.ToString();
    }
    EXPECT_EQ(Defaults[size_t(EVQAction::Throttle)].Secondary, EKeys::Gamepad_RightTriggerAxis);
    // The trigger has to be an analog key, or the throttle could not be pressed halfway.
    EXPECT_TRUE(Defaults[size_t(EVQAction::Throttle)].Secondary.IsAnalog());
    EXPECT_EQ(Defaults[size_t(EVQAction::DebugView)].Secondary, FKey());
}

TEST_F(FSettingsTest, AnOlderFileGainsTheMissingActionsWithoutTakingItsKeys)
{
    // Throttle is saved on B, which is the default of LookBack, and without a second key.
    WriteUserFile("[/Script/Blechballett.VQUserSettings]\n"
                  "KeyBindings=(Action=Throttle,Primary=B,Secondary=None)\n");
    Settings->LoadSettings(true);

    // One binding from the file and 17 added from the defaults.
    ASSERT_EQ(Settings->KeyBindings.size(), 18u);
    EXPECT_EQ(Settings->KeyBindings.front().Action, EVQAction::Throttle);
    EXPECT_EQ(Binding(*Settings, EVQAction::Throttle).Primary, EKeys::B);
    // An action that is in the file stays as saved: its empty second key is not filled with the
    // default trigger.
    EXPECT_EQ(Binding(*Settings, EVQAction::Throttle).Secondary, FKey());
    // "B" is taken, so LookBack keeps only its gamepad key.
    EXPECT_EQ(Binding(*Settings, EVQAction::LookBack).Primary, FKey());
    // The two keys of an action are decided separately, so losing one does not cost the other.
    EXPECT_EQ(Binding(*Settings, EVQAction::LookBack).Secondary, EKeys::Gamepad_RightThumbstick);
    // A default key that is free again stays with its action (W was Throttle's, now unused).
    EXPECT_EQ(Binding(*Settings, EVQAction::Brake).Primary, EKeys::S);
    EXPECT_EQ(Binding(*Settings, EVQAction::Brake).Secondary, EKeys::Gamepad_LeftTriggerAxis);
}

TEST_F(FSettingsTest, TheMergeAlsoCountsKeysItAddedItself)
{
    // Two actions bound elsewhere to keys the defaults of later actions use.
    Settings->KeyBindings.clear();
    // The last argument chooses the slot: false sets the primary key, true the secondary one.
    Settings->SetKey(EVQAction::Horn, EKeys::W, false);
    Settings->SetKey(EVQAction::Pause, EKeys::Gamepad_DPad_Down, true);
    Settings->MergeDefaultKeyBindings();

    ASSERT_EQ(Settings->KeyBindings.size(), 18u);
    // W belongs to Horn, so Throttle goes without it, although Throttle comes first in the default
    // table. The merge must know the keys of all existing bindings before it hands out the first
    // default.
    EXPECT_EQ(Binding(*Settings, EVQAction::Throttle).Primary, FKey());
    EXPECT_EQ(Binding(*Settings, EVQAction::SlowMotion).Secondary, FKey());
    EXPECT_EQ(Binding(*Settings, EVQAction::SlowMotion).Primary, EKeys::T);
    EXPECT_EQ(Binding(*Settings, EVQAction::Horn).Primary, EKeys::W);
    // Horn was there before the merge, so its empty second key stays empty.
    EXPECT_EQ(Binding(*Settings, EVQAction::Horn).Secondary, FKey());
}

TEST_F(FSettingsTest, AFileWithNoOrAnEmptyKeyListLoadsTheWholeDefaultTable)
{
    // The first file does not mention the keys at all, the second empties the list explicitly.
    // Both must end with the full table, since a player with no keys could not drive.
    for (const char* Text : {"[/Script/Blechballett.VQUserSettings]\nFieldOfView=80\n",
                             "[/Script/Blechballett.VQUserSettings]\n!KeyBindings=ClearArray\n"})
    {
        WriteUserFile(Text);
        // Emptied so that the keys found afterwards can only come from loading.
        Settings->KeyBindings.clear();
        Settings->LoadSettings(true);
        ExpectDefaultKeys(Settings->KeyBindings, Text);
    }
}

// A key name the registry does not know would shadow the action's key (W would do nothing), and
// one holding a line break would drop the binding at the next save: each is refused with a warning
// naming it, and the action's default key stays, unless another entry already holds it.
TEST_F(FSettingsTest, AnUnknownSavedKeyIsRefusedAndTheDefaultStays)
{
    // Each entry is one case: an unknown name, a name with a carriage return, a valid entry that
    // takes S, an unknown name whose default is that S, and an action left without keys.
    WriteUserFile("[/Script/Blechballett.VQUserSettings]\n"
                  "KeyBindings=(Action=Throttle,Primary=NoSuchKey,Secondary=None)\n"
                  "KeyBindings=(Action=Lights,Primary=Bad\rName,Secondary=Gamepad_DPad_Up)\n"
                  "KeyBindings=(Action=SteerLeft,Primary=S,Secondary=None)\n"
                  "KeyBindings=(Action=Brake,Primary=Typo,Secondary=Gamepad_LeftTriggerAxis)\n"
                  "KeyBindings=(Action=Horn,Primary=None,Secondary=None)\n");
    // Has to exist before the load, or the warnings would be missed.
    FVQLogCapture Log;
    Settings->LoadSettings(true);

    struct FCase
    {
        EVQAction Action;
        FKey Primary;
    };
    // Refused and left empty are different things: Throttle gets W back because its saved name was
    // unknown, while Horn's None is a valid choice and is not replaced by H.
    const FCase Cases[] = {
        {EVQAction::Throttle, EKeys::W},
        {EVQAction::Lights, EKeys::L},
        // S, Brake's default, is SteerLeft's here.
        {EVQAction::Brake, FKey()},
        // Unbound on purpose.
        {EVQAction::Horn, FKey()},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(Binding(*Settings, Case.Action).Primary, Case.Primary) << int32(Case.Action);
    }
    // Only the refused key is replaced; the valid second key of the same entry stays.
    EXPECT_EQ(Binding(*Settings, EVQAction::Lights).Secondary, EKeys::Gamepad_DPad_Up);
    // The warning names the refused key, the action and the key used instead.
    EXPECT_NE(Log.Find({"\"NoSuchKey\" is not a key", "Throttle", "\"W\""}), nullptr) << Log.All();
    // The carriage return appears as the four characters \x0D, so the name cannot break the log
    // line.
    EXPECT_NE(Log.Find({"\"Bad\\x0DName\" is not a key", "Lights"}), nullptr) << Log.All();
    EXPECT_NE(Log.Find({"\"Typo\" is not a key", "Brake"}), nullptr) << Log.All();

    // What is saved reads back the same.
    Settings->SaveSettings();
    // Read into a separate object, so the keys come from the file and not from what Settings still
    // holds.
    UVQUserSettings* Loaded = LoadFresh();
    EXPECT_EQ(Binding(*Loaded, EVQAction::Lights).Primary, EKeys::L);
    EXPECT_EQ(Binding(*Loaded, EVQAction::Throttle).Primary, EKeys::W);
    Loaded->MarkAsGarbage();
}

TEST_F(FSettingsTest, KeyTextShowsPrimaryThenSecondaryThenADash)
{
    Settings->KeyBindings.clear();
    // Lights gets a second key only, Handbrake a primary only and Horn nothing, which covers the
    // three steps of the fallback.
    Settings->SetKey(EVQAction::Lights, EKeys::Gamepad_DPad_Up, true);
    Settings->SetKey(EVQAction::Handbrake, EKeys::SpaceBar, false);

    EXPECT_EQ(Settings->GetActionKeyText(EVQAction::Lights).ToString(), "D-pad Up");
    EXPECT_EQ(Settings->GetActionKeyText(EVQAction::Handbrake).ToString(), "Space");
    EXPECT_EQ(Settings->GetActionKeyText(EVQAction::Horn).ToString(), "-");
    // Setting the second key must not fill the empty primary one.
    EXPECT_EQ(Binding(*Settings, EVQAction::Lights).Primary, FKey());
}

TEST_F(FSettingsTest, AxisAndButtonListsKeepOneBindingPerAction)
{
    FVQAxisBinding First;
    First.Action = EVQAxisAction::Brake;
    First.Axis = 1;
    // Same action, other axis: setting it has to replace the first binding instead of adding
    // another.
    FVQAxisBinding Second = First;
    Second.Axis = 2;
    Settings->SetAxisBinding(First);
    Settings->SetAxisBinding(Second);
    // A binding taken from the list itself is copied before the list changes.
    Settings->SetAxisBinding(Settings->AxisBindings.front());
    ASSERT_EQ(Settings->AxisBindings.size(), 1u);
    // The later binding won, and setting the list's own entry again left it as it was.
    EXPECT_EQ(Settings->FindAxisBinding(EVQAxisAction::Brake)->Axis, 2);
    Settings->RemoveAxisBinding(EVQAxisAction::Brake);
    EXPECT_EQ(Settings->FindAxisBinding(EVQAxisAction::Brake), nullptr);

    FVQButtonBinding Gear;
    Gear.Action = "Gear1";
    Gear.Button = 4;
    Settings->SetButtonBinding(Gear);
    FVQButtonBinding Clear;
    // Written in lower case on purpose: button actions are matched without regard to case.
    Clear.Action = "gear1";
    // A button of -1 means unbound, so setting it removes the entry instead of storing it.
    Clear.Button = -1;
    Settings->SetButtonBinding(Clear);
    EXPECT_TRUE(Settings->ButtonBindings.empty());
}

TEST_F(FSettingsTest, ResetBindingsRestoresTheKeysAndDropsTheDevices)
{
    Settings->KeyBindings.clear();
    // H is the default. A merge would keep J, because the action is already there, so only a real
    // reset brings H back.
    Settings->SetKey(EVQAction::Horn, EKeys::J, false);
    FVQAxisBinding Axis;
    Axis.Axis = 0;
    Settings->SetAxisBinding(Axis);
    Settings->ResetBindings();
    EXPECT_EQ(Settings->KeyBindings.size(), 18u);
    EXPECT_EQ(Binding(*Settings, EVQAction::Horn).Primary, EKeys::H);
    EXPECT_TRUE(Settings->AxisBindings.empty());
}

TEST(InputBindings, DisplayNamesAreLocalisableTextsOfTheSettings)
{
    // Action, translation key and German source text. Some keys differ from the action's name,
    // such as "Debug" and "Slow"; translations are found by namespace and key, so renaming one
    // would lose them.
    const std::tuple<EVQAction, const char*, const char*> Actions[] = {
        {EVQAction::Throttle, "Throttle", "Gas"},
        {EVQAction::Brake, "Brake", "Bremse / Rückwärts"},
        {EVQAction::SteerLeft, "SteerLeft", "Lenken links"},
        {EVQAction::SteerRight, "SteerRight", "Lenken rechts"},
        {EVQAction::Handbrake, "Handbrake", "Handbremse"},
        {EVQAction::Clutch, "Clutch", "Kupplung"},
        {EVQAction::ShiftUp, "ShiftUp", "Hochschalten"},
        {EVQAction::ShiftDown, "ShiftDown", "Runterschalten"},
        {EVQAction::Camera, "Camera", "Innen- / Außenansicht"},
        {EVQAction::Reset, "Reset", "Fahrzeug reparieren / zurücksetzen"},
        {EVQAction::Recover, "Recover", "Fahrzeug aufrichten"},
        {EVQAction::Lights, "Lights", "Licht"},
        {EVQAction::Pause, "Pause", "Pause / Menü"},
        {EVQAction::DebugView, "Debug", "Node/Beam-Ansicht"},
        {EVQAction::SlowMotion, "Slow", "Zeitlupe"},
        {EVQAction::LookBack, "LookBack", "Zurückschauen"},
        {EVQAction::Horn, "Horn", "Hupe"},
        {EVQAction::CameraNext, "CameraNext", "Außenkamera wechseln"},
    };
    for (const auto& [Action, Key, Text] : Actions)
    {
        const FText Name = UVQUserSettings::GetActionDisplayName(Action);
        EXPECT_EQ(Name.GetNamespace(), "VQSettings");
        EXPECT_EQ(Name.GetKey(), Key);
        EXPECT_EQ(Name.ToString(), Text);
    }
    const std::tuple<EVQAxisAction, const char*, const char*> Axes[] = {
        {EVQAxisAction::Steering, "AxSteer", "Lenkung"},
        {EVQAxisAction::Throttle, "AxThrottle", "Gaspedal"},
        {EVQAxisAction::Brake, "AxBrake", "Bremspedal"},
        {EVQAxisAction::Clutch, "AxClutch", "Kupplungspedal"},
        {EVQAxisAction::Handbrake, "AxHandbrake", "Handbremse (analog)"},
    };
    for (const auto& [Action, Key, Text] : Axes)
    {
        const FText Name = UVQUserSettings::GetAxisDisplayName(Action);
        EXPECT_EQ(Name.GetNamespace(), "VQSettings");
        EXPECT_EQ(Name.GetKey(), Key);
        EXPECT_EQ(Name.ToString(), Text);
    }
    // Count and values beyond it, such as 200, give an empty text instead of reading past the
    // names.
    EXPECT_TRUE(UVQUserSettings::GetActionDisplayName(EVQAction::Count).IsEmpty());
    EXPECT_TRUE(UVQUserSettings::GetActionDisplayName(EVQAction(200)).IsEmpty());
    EXPECT_TRUE(UVQUserSettings::GetAxisDisplayName(EVQAxisAction::Count).IsEmpty());
}
