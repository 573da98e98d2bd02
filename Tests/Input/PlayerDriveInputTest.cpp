/*
 * Checks how player input becomes the drive input of a car. The fixture gathers settings, key
 * states and a device manager on a fake backend into Sources; Frame runs Compute on them and then
 * closes the key frame, and the results are read from Out. Many tests first pin down the static
 * shaping functions with plain numbers and then send a value through the whole update. Drive keeps
 * the key ramps and the button states between frames, so the order and the length of the frames
 * matter within a test.
 */
#include "FakeJoystickBackend.h"
#include "Game/VQPlayerDriveInput.h"
#include "InputState.h"
#include "Settings/VQDirectInputManager.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The same text GuidToString makes of the Id in ARecordReplacedByARescanIsReadAfresh, so a binding
// made with it finds the simulated record as well as the device attached to the fake backend.
constexpr const char* WheelGuid = "0000046D-0003-0111-0102-030405060708";

// Googletest builds a new fixture for each test, so ramps, button memory and bindings start
// afresh. Sources holds plain pointers to the members here, and a change to Settings or Keys
// therefore reaches the next Frame without refilling it.
struct DriveInput : ::testing::Test
{
    UVQUserSettings* Settings = nullptr;
    FInputState Keys;
    FFakeJoystickBackend* Fake = nullptr;
    std::unique_ptr<FVQDirectInputManager> Devices;
    FVQPlayerDriveInput Drive;
    FVQDriveCarState Car;
    FVQDriveSources Sources;
    FVQDriveOutput Out;

    void SetUp() override
    {
        Settings = NewObject<UVQUserSettings>();
        Settings->KeyBindings = UVQUserSettings::MakeDefaultKeyBindings();
        auto Backend = std::make_unique<FFakeJoystickBackend>();
        // The pointer is taken before the move, which leaves Backend empty. The manager owns the
        // backend from then on, so Fake is good only as long as Devices lives.
        Fake = Backend.get();
        Devices = std::make_unique<FVQDirectInputManager>(std::move(Backend));
        Sources.Settings = Settings;
        Sources.Keys = &Keys;
        Sources.Devices = Devices.get();
    }

    // One frame: keys as the test set them, then the update.
    const FVQDriveInput& Frame(float Dt = 0.1f)
    {
        EXPECT_TRUE(Drive.Compute(Dt, Sources, Car, Out));
        // Closing the key frame after Compute lets a key edge set by the test be seen by exactly
        // one update. Closing it before would wipe the edge unseen.
        Keys.BeginFrame();
        // The reference leads into Out, so the next Frame overwrites what a caller holds.
        return Out.Input;
    }

    // A simulated wheel (remembered record, never polled): steering on X, pedals on Y/Z/RZ.
    FVQInputDevice& Wheel()
    {
        // The record is static and outlives a single test, which is why PlugWheel resets it before
        // use.
        static FVQInputDevice Record;
        return Record;
    }
    void PlugWheel()
    {
        Wheel() = FVQInputDevice();
        Wheel().Guid = WheelGuid;
        Wheel().ProductName = "Simulated wheel";
        Devices->RememberDevice(Wheel());
    }
    void SetWheel(int32 Axis, float Value)
    {
        Wheel().Axes[Axis] = Value;
        // The record is handed over again after every change, so that the manager has the new
        // value before the next Frame.
        Devices->RememberDevice(Wheel());
    }
    void SetWheelButton(int32 Button, bool bDown)
    {
        Wheel().Buttons[Button] = bDown ? 1 : 0;
        Devices->RememberDevice(Wheel());
    }
    // With the default dead zones of 0 a steering value comes through unchanged, while a pedal
    // still maps its raw -1 to 1 onto 0 to 1.
    void BindAxis(EVQAxisAction Action, int32 Axis, float DeadzoneLow = 0.f, float DeadzoneHigh = 0.f)
    {
        FVQAxisBinding Binding;
        Binding.Action = Action;
        Binding.DeviceGuid = WheelGuid;
        Binding.Axis = Axis;
        Binding.DeadzoneLow = DeadzoneLow;
        Binding.DeadzoneHigh = DeadzoneHigh;
        Settings->SetAxisBinding(Binding);
    }
    void BindButton(FStringView Action, int32 Button)
    {
        FVQButtonBinding Binding;
        Binding.Action = FString(Action);
        Binding.DeviceGuid = WheelGuid;
        Binding.Button = Button;
        Settings->SetButtonBinding(Binding);
    }
};
} // namespace

TEST_F(DriveInput, KeyboardSteeringRampsFasterBackThanFurther)
{
    Settings->KeyboardSteerSpeed = 1.f;
    const float Dt = 0.1f;
    Keys.SetKeyDown(EKeys::D, true);
    EXPECT_NEAR(Frame(Dt).Steer, 0.252f, 1e-6f);         // from centre: 2.52/s
    EXPECT_NEAR(Frame(Dt).Steer, 0.252f + 0.14f, 1e-6f); // same direction: 1.4/s
    // Ten more steps of 0.14 on top of 0.392 would reach 1.792, so the ramp has to stop at exactly
    // 1.
    for (int32 I = 0; I < 10; ++I)
    {
        Frame(Dt);
    }
    EXPECT_EQ(Drive.KeySteer, 1.f);
    Keys.SetKeyDown(EKeys::D, false);
    EXPECT_NEAR(Frame(Dt).Steer, 1.f - 0.252f, 1e-6f); // back to centre: 2.52/s
    // Reversing from right to left also goes at the fast rate.
    Keys.SetKeyDown(EKeys::A, true);
    EXPECT_NEAR(Frame(Dt).Steer, 1.f - 0.504f, 1e-6f);
    Keys.SetKeyDown(EKeys::A, false);
    // The ramp starts at 0.496 and each frame takes off up to 0.252. It has to stop at exactly 0
    // and not swing past the centre.
    for (int32 I = 0; I < 10; ++I)
    {
        Frame(Dt);
    }
    EXPECT_EQ(Drive.KeySteer, 0.f);

    // The steer speed setting scales every rate.
    Settings->KeyboardSteerSpeed = 2.f;
    Keys.SetKeyDown(EKeys::A, true);
    EXPECT_NEAR(Frame(Dt).Steer, -0.504f, 1e-6f);
}

TEST_F(DriveInput, KeyboardPedalsRiseSlowerThanTheyFall)
{
    Keys.SetKeyDown(EKeys::W, true);
    Keys.SetKeyDown(EKeys::S, true);
    // Throttle rises by 4 per second and brake by 5, so 0.1 s gives 0.4 and 0.5.
    Frame(0.1f);
    EXPECT_NEAR(Out.Input.Throttle, 0.4f, 1e-6f);
    EXPECT_NEAR(Out.Input.Brake, 0.5f, 1e-6f);
    Frame(0.1f);
    EXPECT_NEAR(Out.Input.Throttle, 0.8f, 1e-6f);
    EXPECT_EQ(Out.Input.Brake, 1.f);
    Keys.SetKeyDown(EKeys::W, false);
    Keys.SetKeyDown(EKeys::S, false);
    // Both fall at twice the rate they rise, 8 and 10 per second: in 0.05 s throttle goes from 0.8
    // to 0.4 and brake from 1 to 0.5.
    Frame(0.05f);
    EXPECT_NEAR(Out.Input.Throttle, 0.4f, 1e-6f);
    EXPECT_NEAR(Out.Input.Brake, 0.5f, 1e-6f);
    Frame(0.05f);
    EXPECT_EQ(Out.Input.Throttle, 0.f);
    EXPECT_EQ(Out.Input.Brake, 0.f);
}

TEST_F(DriveInput, SpeedLimitsKeyboardSteeringButLeavesRoomToCounterSteer)
{
    // Both figures fit atan(2.6 * 10.79 / v²) in degrees, with v taken as at least 1 m/s. That
    // floor is why 0.5 m/s gives 87.96 and not 89.5.
    EXPECT_NEAR(FVQPlayerDriveInput::SteerLimitAngleDeg(2.6f, 30.f), 1.786f, 1e-3f);
    EXPECT_NEAR(FVQPlayerDriveInput::SteerLimitAngleDeg(2.6f, 0.5f), 87.96f, 1e-2f);

    // At 30 m/s the limit of 1.786 out of 34 degrees would leave only 0.053, so a floor of 0.1
    // applies. Sensitivity 0.55 has the full effect and 0 has none; half of it, 0.275, lands
    // midway between 1 and 0.1, at 0.55. At 0.5 m/s the limit angle exceeds 34 degrees and takes
    // nothing away.
    const struct
    {
        float Speed;
        float Sensitivity;
        float Expected;
    } Cases[] = {{30.f, 0.55f, 0.1f}, {30.f, 0.f, 1.f}, {0.5f, 0.55f, 1.f}, {30.f, 0.275f, 0.55f}};
    for (const auto& Case : Cases)
    {
        FVQDriveCarState Moving;
        Moving.Velocity = FVector3f(Case.Speed, 0.f, 0.f);
        EXPECT_NEAR(FVQPlayerDriveInput::LimitSteering(1.f, Moving, Case.Sensitivity), Case.Expected, 1e-4f)
            << Case.Speed << " m/s, sensitivity " << Case.Sensitivity;
    }

    // Sliding to the right at 10 m/s forward, 2 m/s sideways: steering right follows the slide and
    // gets its drift angle (x 1.2) on top of the limit; steering left does not.
    FVQDriveCarState Sliding;
    Sliding.Velocity = FVector3f(10.f, 2.f, 0.f);
    const float Drift = std::atan2(2.f, 10.f) * 57.29578f;
    EXPECT_NEAR(FVQPlayerDriveInput::DriftAngleDeg(Sliding), Drift, 1e-3f);
    // Speed is the length of the whole velocity, sqrt(104) = 10.2 m/s, which gives a limit of
    // about 15.1 degrees. With a drift of 11.3 degrees, steering right may reach (15.1 + 13.6) /
    // 34 = 0.84, steering left only 0.44.
    const float Limit = FVQPlayerDriveInput::SteerLimitAngleDeg(2.6f, Sliding.Velocity.Size());
    EXPECT_NEAR(FVQPlayerDriveInput::LimitSteering(1.f, Sliding, 0.55f), (Limit + 1.2f * Drift) / 34.f,
                1e-4f);
    EXPECT_NEAR(FVQPlayerDriveInput::LimitSteering(-1.f, Sliding, 0.55f), -Limit / 34.f, 1e-4f);

    // The drift angle is taken in the car's frame: a car facing +Y driving along +Y does not slide.
    FVQDriveCarState Turned;
    Turned.Velocity = FVector3f(0.f, 10.f, 0.f);
    Turned.bHasRotation = true;
    Turned.Rotation = FQuat(FRotator(0.0, 90.0, 0.0));
    EXPECT_NEAR(FVQPlayerDriveInput::DriftAngleDeg(Turned), 0.f, 1e-3f);
    Turned.bHasRotation = false;
    // Without the flag the rotation is ignored and the motion counts as fully sideways. Forward
    // speed is taken as at least 1 m/s, so the result is atan2(10, 1) = 84.3 degrees instead of
    // 90.
    EXPECT_NEAR(FVQPlayerDriveInput::DriftAngleDeg(Turned), 90.f - std::atan2(1.f, 10.f) * 57.29578f, 1e-2f);
    // Below 3 m/s there is no drift angle.
    Turned.Velocity = FVector3f(0.f, 2.9f, 0.f);
    EXPECT_EQ(FVQPlayerDriveInput::DriftAngleDeg(Turned), 0.f);

    // Through the whole update: full right at 30 m/s gives 0.1.
    Car.Velocity = FVector3f(30.f, 0.f, 0.f);
    // At this speed setting one frame could move the ramp by 25.2, so the key is at full lock at
    // once and only the speed limit shapes the result.
    Settings->KeyboardSteerSpeed = 100.f;
    Keys.SetKeyDown(EKeys::D, true);
    EXPECT_NEAR(Frame().Steer, 0.1f, 1e-4f);
}

TEST_F(DriveInput, GamepadStickThroughDeadZoneAndCurve)
{
    // Travel past the dead zone is stretched back to the full range before the curve: (0.5 - 0.12)
    // / 0.88 = 0.43, which the curve lowers to 0.261. Sign and full travel are kept, and a dead
    // zone of 1 must give 0 rather than a division by zero.
    const struct
    {
        float Stick;
        float Deadzone;
        float Expected;
    } Cases[] = {{0.5f, 0.12f, 0.2610f}, {-0.5f, 0.12f, -0.2610f}, {0.1f, 0.12f, 0.f},
                 {1.f, 0.12f, 1.f},      {0.12f, 0.12f, 0.f},      {1.f, 1.f, 0.f}};
    for (const auto& Case : Cases)
    {
        EXPECT_NEAR(FVQPlayerDriveInput::ShapeGamepadSteer(Case.Stick, Case.Deadzone), Case.Expected, 1e-4f)
            << Case.Stick << " dz " << Case.Deadzone;
    }

    // The stick wins over the keyboard ramp while it is out of its dead zone.
    Keys.SetKeyDown(EKeys::A, true);
    Keys.SetAnalogValue(EKeys::Gamepad_LeftX, 0.5f);
    EXPECT_NEAR(Frame().Steer, 0.2610f, 1e-4f);
    // The stick is back at rest while A stays down, so steering has to fall back to the keyboard's
    // left.
    Keys.SetAnalogValue(EKeys::Gamepad_LeftX, 0.f);
    Keys.SetKeyDown(EKeys::A, true);
    EXPECT_LT(Frame().Steer, 0.f);
}

TEST_F(DriveInput, DeviceAxesAreShapedPerBinding)
{
    // Raw -1 to 1 first becomes 0 to 1, then the dead zones are cut off and gamma is applied. Raw
    // 0 is 0.5, and (0.5 - 0.05) / 0.9 = 0.5; gamma 2 makes that 0.25. For raw 0.28 the last row
    // has (0.64 - 0.6) / 0.05 = 0.8.
    const struct
    {
        float Raw;
        float Low;
        float High;
        float Gamma;
        float Expected;
    } Pedals[] = {{-1.f, 0.05f, 0.05f, 1.f, 0.f},
                  {1.f, 0.05f, 0.05f, 1.f, 1.f},
                  {0.f, 0.05f, 0.05f, 1.f, 0.5f},
                  {0.f, 0.05f, 0.05f, 0.1f, 0.87055f}, // gamma 0.1 is used as 0.2
                  {0.f, 0.05f, 0.05f, 2.f, 0.25f},
                  {0.3f, 0.6f, 0.6f, 1.f, 1.f}, // range at least 0.05: (0.65 - 0.6) / 0.05
                  {0.28f, 0.6f, 0.6f, 1.f, 0.8f}};
    for (const auto& Case : Pedals)
    {
        EXPECT_NEAR(FVQPlayerDriveInput::ShapePedalAxis(Case.Raw, Case.Low, Case.High, Case.Gamma),
                    Case.Expected, 1e-4f)
            << Case.Raw << " " << Case.Low << "/" << Case.High << " gamma " << Case.Gamma;
    }
    // Steering keeps its centre and its sign, and the dead zone lies around the middle: (0.55 -
    // 0.1) / 0.9 = 0.5. A dead zone of 1 leaves no travel and gives 0.
    const struct
    {
        float Raw;
        float Low;
        float Expected;
    } Steering[] = {{0.05f, 0.1f, 0.f}, {0.55f, 0.1f, 0.5f}, {-1.f, 0.1f, -1.f}, {1.f, 1.f, 0.f}};
    for (const auto& Case : Steering)
    {
        EXPECT_NEAR(FVQPlayerDriveInput::ShapeSteeringAxis(Case.Raw, Case.Low), Case.Expected, 1e-5f)
            << Case.Raw;
    }

    // Through the bindings: an axis above 7 reads Slider 2, inversion, absent device, no axis.
    PlugWheel();
    SetWheel(7, 0.6f);
    BindAxis(EVQAxisAction::Steering, 12);
    bool bBound = false;
    EXPECT_NEAR(FVQPlayerDriveInput::GetAxisValue(Settings, *Devices, EVQAxisAction::Steering, bBound), 0.6f,
                1e-6f);
    EXPECT_TRUE(bBound);
    // Works on a copy of the stored binding, so only the inversion changes; setting it replaces
    // the earlier one for the same action.
    FVQAxisBinding Inverted = *Settings->FindAxisBinding(EVQAxisAction::Steering);
    Inverted.bInvert = true;
    Settings->SetAxisBinding(Inverted);
    EXPECT_NEAR(FVQPlayerDriveInput::GetAxisValue(Settings, *Devices, EVQAxisAction::Steering, bBound), -0.6f,
                1e-6f);

    BindAxis(EVQAxisAction::Brake, -1);
    // bBound is still true from the steering reads, so this also shows that an unbound read writes
    // false and does not leave the flag alone.
    EXPECT_EQ(FVQPlayerDriveInput::GetAxisValue(Settings, *Devices, EVQAxisAction::Brake, bBound), 0.f);
    EXPECT_FALSE(bBound);
    FVQAxisBinding Elsewhere;
    Elsewhere.Action = EVQAxisAction::Clutch;
    // The binding itself is complete, but no known device has this id. It must count as unbound,
    // so that other sources can take over.
    Elsewhere.DeviceGuid = "unplugged";
    Elsewhere.Axis = 1;
    Settings->SetAxisBinding(Elsewhere);
    EXPECT_EQ(FVQPlayerDriveInput::GetAxisValue(Settings, *Devices, EVQAxisAction::Clutch, bBound), 0.f);
    EXPECT_FALSE(bBound);
    EXPECT_EQ(FVQPlayerDriveInput::GetAxisValue(nullptr, *Devices, EVQAxisAction::Steering, bBound), 0.f);
    EXPECT_FALSE(bBound);
}

TEST_F(DriveInput, AWheelSteersOneToOneWithoutTheSpeedLimit)
{
    PlugWheel();
    BindAxis(EVQAxisAction::Steering, 0);
    Car.Velocity = FVector3f(30.f, 0.f, 0.f);
    SetWheel(0, 0.5f);
    EXPECT_NEAR(Frame().Steer, 0.5f, 1e-6f);
    Settings->WheelRotationDeg = 450.f;
    // Wheel travel is scaled by the wheel's rotation over the car's lock: 0.5 * 450 / 900 = 0.25.
    EXPECT_NEAR(Frame().Steer, 0.25f, 1e-6f);
    // The car's steering-wheel lock is used from 90 degrees on.
    Car.SteeringWheelLockDeg = 10.f;
    // With the lock taken as 90 the product is 0.5 * 450 / 90 = 2.5, which is held to 1.
    EXPECT_EQ(Frame().Steer, 1.f);
    Car.SteeringWheelLockDeg = 900.f;
    Settings->WheelRotationDeg = 900.f;

    // A wheel at rest lets the keyboard steer, and takes over again once it moves.
    SetWheel(0, 0.005f);
    Settings->KeyboardSteerSpeed = 100.f;
    Keys.SetKeyDown(EKeys::A, true);
    // The wheel's 0.005 counts as rest here, so the A key steers. The keyboard is subject to the
    // speed limit at 30 m/s, hence -0.1 and not -1.
    EXPECT_NEAR(Frame().Steer, -0.1f, 1e-4f);
    SetWheel(0, 0.02f);
    Keys.SetKeyDown(EKeys::A, true);
    // A is still held, but 0.02 is enough movement for the wheel to win, and its value passes
    // without the speed limit.
    EXPECT_NEAR(Frame().Steer, 0.02f, 1e-6f);
    // With keyboard and pad at rest, even a tiny wheel angle is the wheel's.
    Keys.SetKeyDown(EKeys::A, false);
    SetWheel(0, 0.005f);
    EXPECT_NEAR(Frame().Steer, 0.005f, 1e-6f);
}

TEST_F(DriveInput, ARecordReplacedByARescanIsReadAfresh)
{
    FJoystickGuid Id;
    Id.Data1 = 0x0000046D;
    Id.Data2 = 0x0003;
    Id.Data3 = 0x0111;
    Id.Data4 = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(FVQDirectInputManager::GuidToString(Id), WheelGuid);
    FFakeJoystickBackend::FDevice& Attached = Fake->Attach(Id, "Wheel");
    ASSERT_TRUE(Devices->Init());
    BindAxis(EVQAxisAction::Steering, 0);
    // The backend's axis units are ten-thousandths: 5000 reads as 0.5.
    Attached.State.Axes[0] = 5000;
    EXPECT_NEAR(Frame(0.1f).Steer, 0.5f, 1e-6f);

    // A second device is plugged in: the next scan rebuilds every record.
    FJoystickGuid Other = Id;
    Other.Data1 = 0x12345678;
    Fake->Attach(Other, "Pedals");
    // The device is looked up again because attaching the second one may have moved the entries
    // and left the earlier reference stale.
    Fake->Attached[0].State.Axes[0] = 8000;
    // The handle is kept from before the scan. A different one afterwards proves that the record
    // was rebuilt and that 0.8 was not read through the old one.
    const FJoystickDeviceHandle Before = Devices->FindDevice(WheelGuid)->Device;
    // The long step of 3.1 s makes the next device scan fall due within this update.
    EXPECT_NEAR(Frame(3.1f).Steer, 0.8f, 1e-6f);
    EXPECT_NE(Devices->FindDevice(WheelGuid)->Device, Before);
}

TEST_F(DriveInput, HShifterGatesAndReverse)
{
    PlugWheel();
    for (int32 Gear = 1; Gear <= 6; ++Gear)
    {
        // Gears 1 to 6 sit on buttons 11 to 16, so button 13 below is third gear and button 15 is
        // fifth.
        BindButton("Gear" + std::to_string(Gear), 10 + Gear);
    }
    BindButton("GearR", 20);

    Settings->bAutomaticGearbox = false;
    EXPECT_EQ(Frame().GearRequest, 0) << "nothing engaged: neutral";
    EXPECT_FALSE(Out.Input.bAutomatic);
    Settings->bAutomaticGearbox = true;
    // With the automatic on, empty gates mean no request, not neutral; otherwise an idle shifter
    // would keep the car out of gear.
    EXPECT_EQ(Frame().GearRequest, FVQDriveInput::NoGearRequest);
    EXPECT_TRUE(Out.Input.bAutomatic);

    SetWheelButton(13, true);
    EXPECT_EQ(Frame().GearRequest, 3);
    // An engaged gate overrides the automatic setting for as long as it is held.
    EXPECT_FALSE(Out.Input.bAutomatic);
    SetWheelButton(15, true);
    EXPECT_EQ(Frame().GearRequest, 5) << "the higher gate wins";
    SetWheelButton(20, true);
    EXPECT_EQ(Frame().GearRequest, -1) << "reverse over all";

    // Without any gate binding a manual gearbox gets no request at all.
    for (int32 Gear = 1; Gear <= 6; ++Gear)
    {
        FVQButtonBinding Clear;
        // A binding with only an action name clears the old one. The lower-case name must find
        // "Gear1" to "Gear6", as action names compare without regard to case.
        Clear.Action = "gear" + std::to_string(Gear);
        Settings->SetButtonBinding(Clear);
    }
    // GearR is still bound, so its button has to be let go first. Its binding alone does not turn
    // empty gates into a neutral request.
    SetWheelButton(20, false);
    Settings->bAutomaticGearbox = false;
    EXPECT_EQ(Frame().GearRequest, FVQDriveInput::NoGearRequest);
}

TEST_F(DriveInput, SequentialShiftsOnEdgesOnly)
{
    PlugWheel();
    BindButton("ShiftUp", 4);
    BindButton("shiftdown", 5);

    SetWheelButton(4, true);
    EXPECT_EQ(Frame().ShiftRequest, 1);
    EXPECT_EQ(Frame().ShiftRequest, 0) << "held is no new request";
    SetWheelButton(4, false);
    // This frame lets Drive see the button up. Without it the next press would look like one long
    // hold and give no edge.
    Frame();

    // Up and down in one frame: down wins.
    SetWheelButton(4, true);
    SetWheelButton(5, true);
    EXPECT_EQ(Frame().ShiftRequest, -1);
    SetWheelButton(4, false);
    SetWheelButton(5, false);
    Frame();

    // The keyboard's key edge.
    Keys.SetKeyDown(EKeys::E, true);
    EXPECT_EQ(Frame().ShiftRequest, 1);
    EXPECT_EQ(Frame().ShiftRequest, 0);

    // A press while a menu is open is consumed there: closing the menu while it is held shifts not.
    Sources.bMenuOpen = true;
    SetWheelButton(4, true);
    EXPECT_EQ(Frame().ShiftRequest, 0);
    Sources.bMenuOpen = false;
    // Button states are still tracked while the menu is open, so the held button is already known
    // and makes no edge here.
    EXPECT_EQ(Frame().ShiftRequest, 0);
}

TEST_F(DriveInput, AnOpenMenuStopsThePedalsAndCentresTheKeyboardButNotTheHandbrake)
{
    PlugWheel();
    BindAxis(EVQAxisAction::Handbrake, 3);
    BindAxis(EVQAxisAction::Throttle, 1);
    SetWheel(3, 1.f);
    SetWheel(1, 1.f);
    // Starts the ramp off centre, so that its way back can be seen although D is held.
    Drive.KeySteer = 0.5f;
    Sources.bMenuOpen = true;
    Keys.SetKeyDown(EKeys::W, true);
    Keys.SetKeyDown(EKeys::D, true);
    Keys.SetAnalogValue(EKeys::Gamepad_RightTriggerAxis, 1.f);
    const FVQDriveInput& Input = Frame();
    EXPECT_EQ(Input.Throttle, 0.f);
    EXPECT_EQ(Input.Brake, 0.f);
    EXPECT_LT(Drive.KeySteer, 0.5f);
    EXPECT_EQ(Drive.KeyThrottle, 0.f);
    // The handbrake axis is read even with the menu open, so a car held by it does not roll away.
    EXPECT_EQ(Input.Handbrake, 1.f);

    Sources.bMenuOpen = false;
    Keys.SetAnalogValue(EKeys::Gamepad_RightTriggerAxis, 0.7f);
    SetWheel(1, -1.f);
    // W is still held and its ramp has reached 0.4 after one frame, and the pedal at raw -1 gives
    // 0, which leaves the trigger's 0.7 as the largest.
    EXPECT_NEAR(Frame().Throttle, 0.7f, 1e-6f) << "the trigger is the largest of key ramp, trigger and pedal";
}

TEST_F(DriveInput, KeyReadersAndTheAnalogHeldThreshold)
{
    // The default Throttle binding: "W", then the right trigger axis as the second key. An analog
    // second key does not hold the action, but its value feeds the analog reading.
    Keys.SetAnalogValue(EKeys::Gamepad_RightTriggerAxis, 0.9f);
    EXPECT_FALSE(FVQPlayerDriveInput::IsActionDown(Settings, Keys, EVQAction::Throttle));
    // The press edge does count for the second key, unlike the held state above.
    EXPECT_TRUE(FVQPlayerDriveInput::WasActionPressed(Settings, Keys, EVQAction::Throttle));
    EXPECT_FLOAT_EQ(FVQPlayerDriveInput::GetKeyAnalogValue(Settings, Keys, EVQAction::Throttle), 0.9f);
    // A digital key gives no analog value.
    EXPECT_EQ(FVQPlayerDriveInput::GetKeyAnalogValue(Settings, Keys, EVQAction::SteerLeft), 0.f);

    // An analog key as the first key holds the action from half travel on.
    Settings->SetKey(EVQAction::Handbrake, EKeys::Gamepad_LeftTriggerAxis, false);
    Keys.SetAnalogValue(EKeys::Gamepad_LeftTriggerAxis, 0.4f);
    EXPECT_FALSE(FVQPlayerDriveInput::IsActionDown(Settings, Keys, EVQAction::Handbrake));
    Keys.SetAnalogValue(EKeys::Gamepad_LeftTriggerAxis, 0.6f);
    EXPECT_TRUE(FVQPlayerDriveInput::IsActionDown(Settings, Keys, EVQAction::Handbrake));

    // A stick bound to a pedal counts only its positive half.
    Settings->SetKey(EVQAction::Brake, EKeys::Gamepad_RightY, true);
    Keys.SetAnalogValue(EKeys::Gamepad_RightY, -0.8f);
    EXPECT_EQ(FVQPlayerDriveInput::GetKeyAnalogValue(Settings, Keys, EVQAction::Brake), 0.f);

    // Missing settings and an empty binding list both read as not pressed.
    EXPECT_FALSE(FVQPlayerDriveInput::IsActionDown(nullptr, Keys, EVQAction::Throttle));
    Settings->KeyBindings.clear();
    EXPECT_FALSE(FVQPlayerDriveInput::WasActionPressed(Settings, Keys, EVQAction::Throttle));
}

TEST_F(DriveInput, ForceFeedbackGoesToTheWheel)
{
    // The force works against the second argument, with a weight of 0.15 at standstill and 0.5 at
    // 40; the last argument scales the sum. So -0.15 * 0.7 = -0.105, and a first argument of 0.5
    // adds -0.45 before scaling.
    EXPECT_NEAR(FVQPlayerDriveInput::ForceFeedbackValue(0.f, 1.f, 0.f, 0.7f), -0.105f, 1e-6f);
    EXPECT_NEAR(FVQPlayerDriveInput::ForceFeedbackValue(0.5f, 1.f, 0.f, 0.7f), (-0.45f - 0.15f) * 0.7f,
                1e-6f);
    EXPECT_NEAR(FVQPlayerDriveInput::ForceFeedbackValue(0.f, -1.f, 40.f, 1.f), 0.5f, 1e-6f);
    // The scaled sum is far above 1 here and must be held to 1.
    EXPECT_EQ(FVQPlayerDriveInput::ForceFeedbackValue(-2.f, -1.f, 40.f, 3.f), 1.f);

    // Not bound: no force at all.
    Frame();
    EXPECT_FALSE(Out.bForceSent);

    PlugWheel();
    BindAxis(EVQAxisAction::Steering, 0);
    SetWheel(0, 1.f);
    Frame();
    ASSERT_TRUE(Out.bForceSent);
    EXPECT_EQ(Out.ForceDevice, WheelGuid);
    EXPECT_NEAR(Out.Force, -0.105f, 1e-6f);
    EXPECT_NEAR(Devices->GetForce(WheelGuid), -0.105f, 1e-6f);

    // A device named in the settings takes the force in place of the steering wheel. Setting it as
    // "OTHER" and asking for "other" shows that ids compare without regard to case.
    Settings->ForceFeedbackDevice = "OTHER";
    Frame();
    EXPECT_EQ(Out.ForceDevice, "OTHER");
    EXPECT_NEAR(Devices->GetForce("other"), -0.105f, 1e-6f);

    Settings->bForceFeedback = false;
    Frame();
    EXPECT_FALSE(Out.bForceSent);
}

TEST_F(DriveInput, FlagsTestDriveAndMissingSettings)
{
    Settings->bAutomaticGearbox = false;
    Settings->bABS = false;
    Settings->bTCS = true;
    const FVQDriveInput& Input = Frame();
    EXPECT_FALSE(Input.bAutomatic);
    EXPECT_FALSE(Input.bABS);
    EXPECT_TRUE(Input.bTCS);
    EXPECT_TRUE(Input.bEngineOn);
    EXPECT_EQ(Input.ShiftRequest, 0);

    Sources.bNetTestDrive = true;
    Keys.SetKeyDown(EKeys::S, true);
    Keys.SetKeyDown(EKeys::D, true);
    Frame();
    // The test drive replaces the player's input altogether: brake and steering stay at 0 although
    // S and D are held.
    EXPECT_FLOAT_EQ(Out.Input.Throttle, 0.3f);
    EXPECT_EQ(Out.Input.Brake, 0.f);
    EXPECT_EQ(Out.Input.Steer, 0.f);

    // Settings a player edited into nonsense do not reach the car as non-numbers.
    Sources.bNetTestDrive = false;
    Settings->KeyboardSteerSpeed = std::numeric_limits<float>::quiet_NaN();
    Keys.SetKeyDown(EKeys::D, true);
    Frame();
    EXPECT_TRUE(std::isfinite(Out.Input.Steer));
    // KeySteer is carried into the next frame, so a non-number stored there would spoil every
    // later step of the ramp.
    EXPECT_TRUE(std::isfinite(Drive.KeySteer));

    Sources.Settings = nullptr;
    FVQDriveOutput Untouched;
    // A marker value: when Compute refuses for lack of settings it must leave the output as it
    // was. It is called directly because Frame expects success.
    Untouched.Force = 7.f;
    EXPECT_FALSE(Drive.Compute(0.1f, Sources, Car, Untouched));
    EXPECT_EQ(Untouched.Force, 7.f);
}

TEST(DriveCarState, WheelbaseFromTheDefinition)
{
    FVQVehicleDef Def;
    // A definition without wheels gets the fallback wheelbase of 2.6.
    EXPECT_EQ(FVQDriveCarState::WheelbaseOf(Def), 2.6f);
    Def.wheels.resize(4);
    Def.wheels[0].center = FVector3f(1.4f, -0.8f, 0.3f);
    Def.wheels[2].center = FVector3f(-1.3f, -0.8f, 0.3f);
    // The wheelbase is the distance along X between wheels 0 and 2: 1.4 + 1.3 = 2.7.
    EXPECT_NEAR(FVQDriveCarState::WheelbaseOf(Def), 2.7f, 1e-6f);
    Def.wheels[2].center.X = 0.5f;
    // 1.4 - 0.5 = 0.9 is below the smallest wheelbase in use, so 1.5 is returned.
    EXPECT_EQ(FVQDriveCarState::WheelbaseOf(Def), 1.5f);
}
