// The path a player's wheel takes, on this machine's real SDL: a virtual joystick attached through
// SDL is found, opened and read by the manager like a plugged device. It needs no display.

#include "SDLJoystickBackend.h"
#include "SDLVirtualJoystick.h"
#include "Settings/VQDirectInputManager.h"

#include <gtest/gtest.h>

namespace
{
const FVQInputDevice* FindByName(FVQDirectInputManager& Manager, FStringView Name, int32 Nth = 0)
{
    for (const FVQInputDevice& Device : Manager.GetLiveDevices())
    {
        if (Device.ProductName == Name && Nth-- == 0)
        {
            return &Device;
        }
    }
    return nullptr;
}
} // namespace

TEST(SDLJoystickBackend, AVirtualWheelIsReadThroughTheManager)
{
    FSDLVirtualJoystick Wheel;
    FString Error;
    ASSERT_TRUE(Wheel.Attach("VQ Virtual Wheel", 8, 16, 1, 0x1234, 0x5678, Error)) << Error;

    FVQDirectInputManager Manager(CreateSDLJoystickBackend());
    ASSERT_TRUE(Manager.Init());
    const FVQInputDevice* Found = FindByName(Manager, "VQ Virtual Wheel");
    ASSERT_NE(Found, nullptr);
    const FString Guid = Found->Guid;
    EXPECT_EQ(Guid.substr(0, 9), "12345678-") << Guid;
    EXPECT_EQ(Found->NumAxes, 8);
    EXPECT_EQ(Found->NumButtons, 16);
    EXPECT_FALSE(Found->bHasForceFeedback);
    EXPECT_TRUE(Found->bAcquired);

    ASSERT_TRUE(Wheel.SetAxis(0, 32767));
    ASSERT_TRUE(Wheel.SetAxis(1, -32768));
    ASSERT_TRUE(Wheel.SetAxis(2, 16384));
    ASSERT_TRUE(Wheel.SetAxis(7, 0));
    ASSERT_TRUE(Wheel.SetButton(3, true));
    ASSERT_TRUE(Wheel.SetButton(15, true));
    ASSERT_TRUE(Wheel.SetHat(0, false, true, false, false));
    Manager.Poll(0.016f);

    const FVQInputDevice* Device = Manager.FindDevice(Guid);
    ASSERT_NE(Device, nullptr);
    EXPECT_FLOAT_EQ(Device->Axes[0], 1.f);
    EXPECT_FLOAT_EQ(Device->Axes[1], -1.f);
    EXPECT_NEAR(Device->Axes[2], 0.5f, 1e-3f);
    EXPECT_NEAR(Device->Axes[7], 0.f, 1e-3f);
    EXPECT_EQ(Device->Buttons[3], 1);
    EXPECT_EQ(Device->Buttons[15], 1);
    EXPECT_EQ(Device->Buttons[4], 0);
    EXPECT_EQ(Device->Pov, 9000);

    ASSERT_TRUE(Wheel.SetHat(0, true, false, false, true));
    ASSERT_TRUE(Wheel.SetButton(3, false));
    Manager.Poll(0.016f);
    Device = Manager.FindDevice(Guid);
    EXPECT_EQ(Device->Pov, 31500);
    EXPECT_EQ(Device->Buttons[3], 0);
    ASSERT_TRUE(Wheel.SetHat(0, false, false, false, false));
    Manager.Poll(0.016f);
    EXPECT_EQ(Manager.FindDevice(Guid)->Pov, -1);

    // Unplugged: gone at the next scan.
    Wheel.Detach();
    Manager.Poll(3.1f);
    EXPECT_EQ(Manager.FindDevice(Guid), nullptr);
    Manager.Shutdown();
}

// Two wheels of one model must be two devices that stay put, not one GUID seen twice that fails the
// distinct-count check and rebuilds the list every 3 s.
TEST(SDLJoystickBackend, TwoIdenticalWheelsGetTheirOwnIdsAndNoRebuild)
{
    FSDLVirtualJoystick First, Second;
    FString Error;
    ASSERT_TRUE(First.Attach("VQ Twin Wheel", 2, 4, 0, 0x1234, 0x9999, Error)) << Error;
    ASSERT_TRUE(Second.Attach("VQ Twin Wheel", 2, 4, 0, 0x1234, 0x9999, Error)) << Error;

    FVQDirectInputManager Manager(CreateSDLJoystickBackend());
    ASSERT_TRUE(Manager.Init());
    const FVQInputDevice* A = FindByName(Manager, "VQ Twin Wheel", 0);
    const FVQInputDevice* B = FindByName(Manager, "VQ Twin Wheel", 1);
    ASSERT_NE(A, nullptr);
    ASSERT_NE(B, nullptr);
    EXPECT_NE(A->Guid, B->Guid);
    const FJoystickDeviceHandle HandleA = A->Device;
    const FJoystickDeviceHandle HandleB = B->Device;

    ASSERT_TRUE(Second.SetAxis(0, 32767));
    Manager.Poll(3.1f); // a scan
    A = FindByName(Manager, "VQ Twin Wheel", 0);
    B = FindByName(Manager, "VQ Twin Wheel", 1);
    ASSERT_NE(A, nullptr);
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(A->Device, HandleA);
    EXPECT_EQ(B->Device, HandleB);
    EXPECT_FLOAT_EQ(B->Axes[0], 1.f);
    EXPECT_LT(A->Axes[0], 0.01f);
    Manager.Shutdown();
}
