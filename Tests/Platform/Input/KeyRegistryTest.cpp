#include "InputCoreTypes.h"

#include <gtest/gtest.h>

#include <tuple>
#include <unordered_set>

TEST(KeyRegistry, KeysAreKnownByEngineNameWithTheirKind)
{
    const std::tuple<FKey, bool, bool, bool, const char*, const char*> Keys[] = {
        // key, analog, gamepad, mouse button, long name, short name
        {EKeys::W, false, false, false, "W", "W"},
        {EKeys::SpaceBar, false, false, false, "Space Bar", "Space"},
        {EKeys::LeftShift, false, false, false, "Left Shift", "Shift"},
        {EKeys::MouseX, true, false, false, "Mouse X", "Mouse X"},
        {EKeys::RightMouseButton, false, false, true, "Right Mouse Button", "RMB"},
        {EKeys::Gamepad_RightTriggerAxis, true, true, false, "Gamepad Right Trigger Axis", "RT"},
        {EKeys::Gamepad_LeftX, true, true, false, "Gamepad Left Thumbstick X-Axis", "Left Stick X"},
        {EKeys::Gamepad_DPad_Up, false, true, false, "Gamepad D-pad Up", "D-pad Up"},
        {EKeys::Gamepad_FaceButton_Right, false, true, false, "Gamepad Face Button Right", "B"},
    };
    for (const auto& [Key, bAnalog, bGamepad, bMouse, Long, Short] : Keys)
    {
        EXPECT_TRUE(Key.IsValid()) << Key.ToString();
        EXPECT_EQ(Key.IsAnalog(), bAnalog) << Key.ToString();
        EXPECT_EQ(Key.IsGamepadKey(), bGamepad) << Key.ToString();
        EXPECT_EQ(Key.IsMouseButton(), bMouse) << Key.ToString();
        EXPECT_EQ(Key.GetDisplayName().ToString(), Long);
        EXPECT_EQ(Key.GetDisplayName(false).ToString(), Short);
    }
    EXPECT_TRUE(EKeys::LeftShift.IsModifierKey());
}

TEST(KeyRegistry, NamesIgnoreCaseAndUnknownOrNoneKeysAreInvalid)
{
    EXPECT_EQ(FKey("spacebar"), EKeys::SpaceBar);
    EXPECT_TRUE(FKey("GAMEPAD_DPAD_UP").IsValid());
    for (const FKey& Key : {FKey(), FKey("None"), FKey("NoSuchKey"), EKeys::Invalid})
    {
        EXPECT_FALSE(Key.IsValid()) << Key.ToString();
        EXPECT_FALSE(Key.IsAnalog());
        EXPECT_TRUE(Key.GetDisplayName().IsEmpty());
    }
    EXPECT_EQ(FKey().ToString(), "None");
}

TEST(KeyRegistry, EveryRegisteredKeyHasOneEntryAndADisplayName)
{
    std::unordered_set<FName> Seen;
    const std::vector<FKey> All = EKeys::GetAllKeys();
    EXPECT_GT(All.size(), 100u);
    for (const FKey& Key : All)
    {
        EXPECT_TRUE(Seen.insert(Key.GetFName()).second) << Key.ToString();
        EXPECT_FALSE(Key.GetDisplayName().IsEmpty()) << Key.ToString();
        EXPECT_EQ(EKeys::GetKeyDetails(Key)->Key, Key);
    }
}
