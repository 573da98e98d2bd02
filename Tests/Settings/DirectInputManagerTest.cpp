/*
 * Runs FVQDirectInputManager against a scripted joystick backend, so that opening, polling,
 * rescanning, force feedback and shutdown can be checked without hardware. The fixture gives the
 * backend to the manager and keeps a raw pointer to it: a test attaches devices or sets failure
 * flags on the fake, calls Init or Poll, and compares the manager's records with what the fake
 * recorded. The two DirectInputText tests need no manager and check the conversions and the
 * instance ids alone. Time passes only through the seconds handed to Poll, so the three-second
 * rescan needs no waiting.
 */
#include "FakeJoystickBackend.h"
#include "Settings/VQDirectInputManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Only Data1 varies, so the number given here shows at the front of the text: MakeGuid(1) reads
// "00000001-1111-2222-0102-030405060708".
FJoystickGuid MakeGuid(uint32 Data1)
{
    FJoystickGuid Guid;
    Guid.Data1 = Data1;
    Guid.Data2 = 0x1111;
    Guid.Data3 = 0x2222;
    Guid.Data4 = {1, 2, 3, 4, 5, 6, 7, 8};
    return Guid;
}

// Goes through the manager's own formatter, so lookups use the spelling the live records carry.
FString Text(uint32 Data1)
{
    return FVQDirectInputManager::GuidToString(MakeGuid(Data1));
}

// A manager on a fake backend the test keeps a handle to.
struct DirectInputManager : ::testing::Test
{
    // Not owned: the manager holds the backend, so this pointer is good only as long as Manager
    // is. Shutdown does not end it; tests still read the fake afterwards.
    FFakeJoystickBackend* Fake = nullptr;
    std::unique_ptr<FVQDirectInputManager> Manager;

    void SetUp() override
    {
        auto Backend = std::make_unique<FFakeJoystickBackend>();
        // Taken before the move below, which leaves Backend null.
        Fake = Backend.get();
        Manager = std::make_unique<FVQDirectInputManager>(std::move(Backend));
    }

    // The handles in list order. A device that is opened again gets another handle, so equal lists
    // before and after a scan mean that nothing was rebuilt.
    std::vector<FJoystickDeviceHandle> LiveHandles() const
    {
        std::vector<FJoystickDeviceHandle> Handles;
        for (const FVQInputDevice& Device : Manager->GetLiveDevices())
        {
            Handles.push_back(Device.Device);
        }
        return Handles;
    }
};
} // namespace

TEST(DirectInputText, GuidTextAxisNamesAndScaling)
{
    FJoystickGuid Guid;
    // All sixteen bytes differ, so a swapped field or byte order would show in the text; the last
    // one, 0x09, also needs its leading zero.
    Guid.Data1 = 0x1A2B3C4D;
    Guid.Data2 = 0x5E6F;
    Guid.Data3 = 0x7081;
    Guid.Data4 = {0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8, 0x09};
    EXPECT_EQ(FVQDirectInputManager::GuidToString(Guid), "1A2B3C4D-5E6F-7081-92A3-B4C5D6E7F809");
    EXPECT_EQ(FVQDirectInputManager::GuidToString(FJoystickGuid()), "00000000-0000-0000-0000-000000000000");

    EXPECT_EQ(FVQDirectInputManager::GetAxisName(0), "X");
    EXPECT_EQ(FVQDirectInputManager::GetAxisName(5), "RZ");
    EXPECT_EQ(FVQDirectInputManager::GetAxisName(7), "Slider 2");
    // Eight axes, 0 to 7; an index on either side of that range gives a dash instead of reading
    // outside the names.
    EXPECT_EQ(FVQDirectInputManager::GetAxisName(8), "-");
    EXPECT_EQ(FVQDirectInputManager::GetAxisName(-1), "-");

    // The raw value is divided by 10000 and held to -1..1: 5000 gives 0.5, while 32767 would give
    // 3.2767 and ends at 1.
    const struct
    {
        int32 Raw;
        float Expected;
    } Axes[] = {{10000, 1.f}, {-10000, -1.f}, {32767, 1.f}, {-32768, -1.f}, {5000, 0.5f}, {0, 0.f}};
    for (const auto& Case : Axes)
    {
        EXPECT_FLOAT_EQ(FVQDirectInputManager::ScaleAxis(Case.Raw), Case.Expected) << Case.Raw;
    }

    // A centred hat arrives as 0xFFFF in the low word, with or without the upper word set, and
    // becomes -1. Zero must stay zero, since it is a real direction.
    EXPECT_EQ(FVQDirectInputManager::PovFromRaw(0xFFFF), -1);
    EXPECT_EQ(FVQDirectInputManager::PovFromRaw(0xFFFFFFFF), -1);
    EXPECT_EQ(FVQDirectInputManager::PovFromRaw(9000), 9000);
    EXPECT_EQ(FVQDirectInputManager::PovFromRaw(0), 0);

    // Clamped to -1..1, multiplied by 10000 and cut towards zero: 0.99999 gives 9999, not 10000.
    // NaN needs its own case, because converting it to an integer is undefined; it becomes no
    // force.
    const struct
    {
        float Value;
        int32 Magnitude;
    } Forces[] = {{1.7f, 10000},
                  {-0.33333f, -3333},
                  {0.99999f, 9999},
                  {-1.f, -10000},
                  {std::numeric_limits<float>::quiet_NaN(), 0},
                  {-std::numeric_limits<float>::infinity(), -10000}};
    for (const auto& Case : Forces)
    {
        EXPECT_EQ(FVQDirectInputManager::ForceToMagnitude(Case.Value), Case.Magnitude) << Case.Value;
    }
}

// Two wheels of one model share SDL's GUID; their instance ids must still differ and stay the same
// from run to run, or bindings would mix them up and every scan would rebuild the device list.
TEST(DirectInputText, InstanceIdsTellIdenticalDevicesApartAndAreStable)
{
    std::array<uint8, 16> Model{};
    Model[0] = 0x03; // USB
    // The vendor 0x046D, low byte first, the same value that is passed separately below.
    Model[4] = 0x6D;
    Model[5] = 0x04;
    // Model, vendor, product and version are fixed here, so two ids can differ only through
    // serial, path or ordinal.
    const auto Id = [&](FStringView Serial, FStringView Path, int32 Ordinal)
    {
        return FVQDirectInputManager::GuidToString(
            MakeJoystickInstanceGuid(Model, 0x046D, 0xC24F, 0x0111, Serial, Path, Ordinal));
    };

    const FString A = Id("SN-A", "/dev/input/event5", 0);
    EXPECT_EQ(A, Id("SN-A", "/dev/input/event5", 0));
    // 19 characters are the first three groups with their dashes (8+1+4+1+4+1). What tells
    // identical devices apart therefore has to sit in the last two groups.
    EXPECT_EQ(A.substr(0, 19), "046DC24F-0003-0111-") << "vendor, product, bus and version stay readable";
    EXPECT_NE(A, Id("SN-B", "/dev/input/event5", 0));
    // The serial wins over the path, so a wheel keeps its id when it moves to another port.
    EXPECT_EQ(A, Id("SN-A", "/dev/input/event9", 0));
    // Without a serial the path tells devices apart; without both, the ordinal does.
    EXPECT_NE(Id("", "/dev/input/event5", 0), Id("", "/dev/input/event6", 0));
    EXPECT_NE(Id("", "", 0), Id("", "", 1));
    // The same text as a serial and as a path must not give the same id: where it came from counts
    // too.
    EXPECT_NE(Id("x", "", 0), Id("", "x", 0));
}

TEST_F(DirectInputManager, OpensDevicesWithTheirAccessModeRangeAndEffect)
{
    // After the name come the axis count, the button count and whether the device has force
    // feedback. The three devices cover the full case, one without force feedback, and one that
    // refuses both exclusive access and the effect.
    Fake->Attach(MakeGuid(1), "Wheel", 3, 25, true);
    Fake->Attach(MakeGuid(2), "Pedals", 3, 0, false);
    FFakeJoystickBackend::FDevice& Shifter = Fake->Attach(MakeGuid(3), "Shifter FF", 0, 8, true);
    Shifter.bExclusiveRefused = true;
    Shifter.bEffectFails = true;

    ASSERT_TRUE(Manager->Init());
    const std::vector<FVQInputDevice>& Live = Manager->GetLiveDevices();
    ASSERT_EQ(Live.size(), 3u);
    EXPECT_EQ(Live[0].Guid, Text(1));
    EXPECT_EQ(Live[0].ProductName, "Wheel");
    EXPECT_EQ(Live[0].NumAxes, 3);
    EXPECT_EQ(Live[0].NumButtons, 25);
    EXPECT_EQ(Live[0].Pov, -1);
    EXPECT_TRUE(Live[0].bAcquired);

    const FFakeJoystickBackend::FOpened& Wheel = Fake->Opened[Live[0].Device];
    // DirectInput allows force feedback only with exclusive access, so the wheel is opened that
    // way; the pedals below have no effect to play and are shared.
    EXPECT_EQ(Wheel.CooperativeLevels, std::vector{EJoystickCooperation::ExclusiveBackground});
    EXPECT_EQ(Wheel.Window, Fake->Window);
    // The range must match the 10000 that ScaleAxis divides by, or full deflection would no longer
    // read as 1.
    EXPECT_EQ(Wheel.AxisMin, -10000);
    EXPECT_EQ(Wheel.AxisMax, 10000);
    EXPECT_TRUE(Wheel.bAutoCenterSet);
    // The device's own centring spring is switched off, as it would add to the force the game
    // sends. Devices without force feedback are not asked.
    EXPECT_FALSE(Wheel.bAutoCenter);
    // A handle of 0 means no effect. The effect already plays after Init, before any force has
    // been set.
    ASSERT_NE(Live[0].Effect, 0u);
    EXPECT_TRUE(Fake->Effects[Live[0].Effect].bPlaying);

    const FFakeJoystickBackend::FOpened& Pedals = Fake->Opened[Live[1].Device];
    EXPECT_EQ(Pedals.CooperativeLevels, std::vector{EJoystickCooperation::NonExclusiveBackground});
    EXPECT_FALSE(Pedals.bAutoCenterSet);
    EXPECT_EQ(Live[1].Effect, 0u);

    // Refused exclusive access falls back to shared access; the refused effect leaves no effect.
    const FFakeJoystickBackend::FOpened& ShifterOpen = Fake->Opened[Live[2].Device];
    // The order counts: exclusive first, shared only after the refusal. The outer parentheses keep
    // the macro from splitting the list at its comma.
    EXPECT_EQ(ShifterOpen.CooperativeLevels, (std::vector{EJoystickCooperation::ExclusiveBackground,
                                                          EJoystickCooperation::NonExclusiveBackground}));
    // The flag tells what the device can do, not what was obtained; whether a force can be sent
    // shows in Effect.
    EXPECT_TRUE(Live[2].bHasForceFeedback);
    EXPECT_EQ(Live[2].Effect, 0u);
}

TEST_F(DirectInputManager, PollReadsScaledAxesButtonTopBitsAndHat)
{
    FFakeJoystickBackend::FDevice& Wheel = Fake->Attach(MakeGuid(1), "Wheel");
    ASSERT_TRUE(Manager->Init());
    // The small values matter as well: 1 must come out as 0.0001, so no dead zone is applied at
    // this level.
    Wheel.State.Axes = {10000, -10000, 32767, 5000, -2500, 0, 1, -1};
    Wheel.State.Buttons[0] = 0x80;
    Wheel.State.Buttons[1] = 0x7F; // only the top bit counts
    Wheel.State.Buttons[127] = 0xFF;
    Wheel.State.Pov = 9000;
    Manager->Poll(0.016f);

    const FVQInputDevice* Device = Manager->FindDevice(Text(1));
    ASSERT_NE(Device, nullptr);
    const float Expected[8] = {1.f, -1.f, 1.f, 0.5f, -0.25f, 0.f, 0.0001f, -0.0001f};
    for (int32 Axis = 0; Axis < 8; ++Axis)
    {
        EXPECT_FLOAT_EQ(Device->Axes[Axis], Expected[Axis]) << Axis;
    }
    EXPECT_EQ(Device->Buttons[0], 1);
    EXPECT_EQ(Device->Buttons[1], 0);
    EXPECT_EQ(Device->Buttons[127], 1);
    EXPECT_EQ(Device->Pov, 9000);

    // Letting go of the hat must lead back to -1 instead of leaving the 9000 from the poll before.
    Wheel.State.Pov = 0xFFFFFFFF;
    Manager->Poll(0.016f);
    EXPECT_EQ(Manager->FindDevice(Text(1))->Pov, -1);
}

TEST_F(DirectInputManager, LostDevicesKeepTheirLastStateUntilTheyAreBack)
{
    FFakeJoystickBackend::FDevice& Wheel = Fake->Attach(MakeGuid(1), "Wheel");
    ASSERT_TRUE(Manager->Init());
    Wheel.State.Axes[0] = 4000;
    Manager->Poll(0.01f);

    // Poll fails but a new acquire works: read as usual.
    Wheel.bPollFails = true;
    // Each step writes a new raw value, so the axis tells whether this poll really read the
    // device: 0.6 here means it did.
    Wheel.State.Axes[0] = 6000;
    Manager->Poll(0.01f);
    EXPECT_FLOAT_EQ(Manager->FindDevice(Text(1))->Axes[0], 0.6f);

    // Poll and acquire fail: the last state stays, the device counts as not acquired.
    Wheel.bAcquireFails = true;
    // A read would give 0.8; the 0.6 that stays shows that a lost wheel holds its position instead
    // of jumping to centre.
    Wheel.State.Axes[0] = 8000;
    Manager->Poll(0.01f);
    EXPECT_FLOAT_EQ(Manager->FindDevice(Text(1))->Axes[0], 0.6f);
    EXPECT_FALSE(Manager->FindDevice(Text(1))->bAcquired);

    // Reading the state fails: skipped, acquired again.
    Wheel.bPollFails = false;
    Wheel.bAcquireFails = false;
    Wheel.bGetStateFails = true;
    Manager->Poll(0.01f);
    EXPECT_FLOAT_EQ(Manager->FindDevice(Text(1))->Axes[0], 0.6f);
    EXPECT_TRUE(Manager->FindDevice(Text(1))->bAcquired);

    Wheel.bGetStateFails = false;
    // The 8000 written while the device was lost is read now, without another Init or scan.
    Manager->Poll(0.01f);
    EXPECT_FLOAT_EQ(Manager->FindDevice(Text(1))->Axes[0], 0.8f);
}

TEST_F(DirectInputManager, RescansEveryThreeSecondsAndRebuildsOnlyWhenTheSetChanged)
{
    Fake->Attach(MakeGuid(1), "Wheel");
    Fake->Attach(MakeGuid(2), "Pedals");
    ASSERT_TRUE(Manager->Init());
    const auto Before = LiveHandles();
    // Init has scanned already, so the scans are counted from here.
    const int32 Scans = Fake->EnumerateCalls;

    Manager->Poll(2.9f);
    EXPECT_EQ(Fake->EnumerateCalls, Scans);
    // Re-plugged in the other order: the same set, so nothing is rebuilt.
    std::swap(Fake->Attached[0], Fake->Attached[1]);
    // The time adds up over polls: 2.9 s was too short, 2.9 + 0.2 = 3.1 s passes the three
    // seconds.
    Manager->Poll(0.2f);
    EXPECT_EQ(Fake->EnumerateCalls, Scans + 1);
    EXPECT_EQ(LiveHandles(), Before);
    EXPECT_EQ(Fake->NumOpenDevices(), 2);

    // One device swapped for another: every device is released and opened again.
    Fake->Attached[0] = Fake->Attached[1];
    // After the swap above the slots held Pedals and Wheel; the copy made both the wheel, and this
    // turns the second into device 3. The set goes from {1, 2} to {1, 3} with the count still at
    // two, so comparing counts would miss it.
    Fake->Attached[1].Instance.InstanceGuid = MakeGuid(3);
    Fake->Attached[1].Instance.ProductName = "Shifter";
    Fake->Attached[0].Instance.InstanceGuid = MakeGuid(1);
    Manager->Poll(3.1f);
    const auto After = LiveHandles();
    ASSERT_EQ(After.size(), 2u);
    // The wheel never left, yet it has a new handle. A handle must not be kept across a scan; the
    // GUID text stays valid.
    EXPECT_NE(After[0], Before[0]);
    EXPECT_NE(After[0], Before[1]);
    // Still two, so the old handles were closed and not left open.
    EXPECT_EQ(Fake->NumOpenDevices(), 2);
    EXPECT_EQ(Manager->GetLiveDevices()[1].Guid, Text(3));
    EXPECT_EQ(Manager->FindDevice(Text(2)), nullptr);
}

// Two devices are attached but only one is live, so the sets never match. The failing device is
// thus tried again on each scan, at the price of reopening the working one.
TEST_F(DirectInputManager, ADeviceThatCannotBeOpenedRebuildsTheListOnEveryScan)
{
    Fake->Attach(MakeGuid(1), "Wheel");
    Fake->Attach(MakeGuid(2), "Broken").bCreateFails = true;
    ASSERT_TRUE(Manager->Init());
    EXPECT_EQ(Manager->GetLiveDevices().size(), 1u);
    const auto First = LiveHandles();
    Manager->Poll(3.1f);
    EXPECT_NE(LiveHandles(), First);
    EXPECT_EQ(Fake->NumOpenDevices(), 1);
}

TEST_F(DirectInputManager, WithoutAWindowNothingIsScannedAndEveryPollTriesAgain)
{
    Fake->Attach(MakeGuid(1), "Wheel");
    Fake->Window = nullptr;
    // Init succeeds without a window: the interface exists, only the scan is put off.
    ASSERT_TRUE(Manager->Init());
    EXPECT_TRUE(Manager->GetLiveDevices().empty());
    EXPECT_EQ(Fake->EnumerateCalls, 0);
    Manager->Poll(0.01f);
    Manager->Poll(0.01f);
    EXPECT_TRUE(Manager->GetLiveDevices().empty());

    Fake->Window = reinterpret_cast<void*>(uintptr_t(0x2000));
    // The device appears after 0.01 s, so the first scan does not wait for the three-second timer.
    Manager->Poll(0.01f);
    ASSERT_EQ(Manager->GetLiveDevices().size(), 1u);
    EXPECT_EQ(Fake->Opened[Manager->GetLiveDevices()[0].Device].Window, Fake->Window);
    // Once a window was found, a frame without one scans no more until the timer runs out.
    Fake->Window = nullptr;
    const int32 Scans = Fake->EnumerateCalls;
    Manager->Poll(0.01f);
    EXPECT_EQ(Fake->EnumerateCalls, Scans);
}

TEST_F(DirectInputManager, ForceIsRememberedUnclampedAndSentClampedToLiveEffectsOnly)
{
    Fake->Attach(MakeGuid(1), "Wheel", 3, 12, true);
    Fake->Attach(MakeGuid(2), "Pedals");
    ASSERT_TRUE(Manager->Init());
    // The effect is looked up once and read to the end of the test, which is possible because no
    // Poll here can rebuild the list.
    FFakeJoystickBackend::FEffect* Effect = Fake->FindEffectOf(MakeGuid(1));
    ASSERT_NE(Effect, nullptr);

    Manager->SetForce(Text(1), 1.7f);
    EXPECT_FLOAT_EQ(Manager->GetForce(Text(1)), 1.7f);
    // GUID texts compare without regard to case.
    FString Lower = Text(1);
    for (char& C : Lower)
    {
        C = FStringUtil::ToLowerAscii(C);
    }
    Manager->SetForce(Lower, -0.33333f);
    EXPECT_FLOAT_EQ(Manager->GetForce(Text(1)), -0.33333f);
    Manager->SetForce(Text(1), std::numeric_limits<float>::quiet_NaN());
    // One entry per SetForce: 1.7 was held to 10000, -0.33333 became -3333 and NaN became 0. The
    // remembered force keeps 1.7, but NaN is stored as 0.
    EXPECT_EQ(Effect->Magnitudes, (std::vector<int32>{10000, -3333, 0}));
    EXPECT_EQ(Manager->GetForce(Text(1)), 0.f);

    // No effect, a remembered record, or no device at all: only remembered.
    FVQInputDevice Simulated;
    Simulated.Guid = Text(9);
    Manager->RememberDevice(Simulated);
    Manager->SetForce(Text(2), 0.5f);
    Manager->SetForce(Text(9), 0.25f);
    // Forces are kept by text alone, so a name that belongs to no device works too, and it is
    // found again in capitals below.
    Manager->SetForce("nothing", -0.5f);
    EXPECT_FLOAT_EQ(Manager->GetForce(Text(2)), 0.5f);
    EXPECT_FLOAT_EQ(Manager->GetForce(Text(9)), 0.25f);
    EXPECT_FLOAT_EQ(Manager->GetForce("NOTHING"), -0.5f);
    EXPECT_EQ(Manager->GetForce("never set"), 0.f);
    // Still the three from above: none of the later forces reached the wheel's effect.
    EXPECT_EQ(Effect->Magnitudes.size(), 3u);
}

TEST_F(DirectInputManager, RememberedRecordsStandBehindLiveDevices)
{
    Fake->Attach(MakeGuid(1), "Wheel");
    FVQInputDevice Simulated;
    Simulated.Guid = Text(1);
    Simulated.ProductName = "Simulated wheel";
    Simulated.Axes[0] = 0.75f;
    // Found before any init: lookups work without the system interface.
    Manager->RememberDevice(Simulated);
    ASSERT_NE(Manager->FindDevice(Text(1)), nullptr);
    EXPECT_EQ(Manager->FindDevice(Text(1))->ProductName, "Simulated wheel");

    ASSERT_TRUE(Manager->Init());
    // The live device hides the remembered record of the same GUID but does not remove it; it is
    // still in the list below.
    EXPECT_EQ(Manager->FindDevice(Text(1))->ProductName, "Wheel");

    // Remembering the same GUID text again overwrites the record in place.
    FVQInputDevice Second;
    Second.Guid = Text(7);
    Manager->RememberDevice(Second);
    Simulated.ProductName = "Renamed";
    Simulated.Guid = FStringUtil::ToLower(Text(1));
    Manager->RememberDevice(Simulated);
    const std::vector<FVQInputDevice>& All = Manager->GetDevices();
    // Live devices come first, then the remembered ones in the order they were first added.
    // Rewriting the record of GUID 1 leaves it ahead of GUID 7.
    ASSERT_EQ(All.size(), 3u);
    EXPECT_EQ(All[0].ProductName, "Wheel");
    EXPECT_EQ(All[1].ProductName, "Renamed");
    EXPECT_EQ(All[2].Guid, Text(7));

    // Remembered records are never polled.
    Manager->Poll(0.01f);
    EXPECT_FLOAT_EQ(Manager->GetDevices()[1].Axes[0], 0.75f);
}

TEST_F(DirectInputManager, ShutdownReleasesDevicesAndKeepsRememberedRecordsAndForces)
{
    Fake->Attach(MakeGuid(1), "Wheel", 3, 12, true);
    ASSERT_TRUE(Manager->Init());
    FVQInputDevice Simulated;
    Simulated.Guid = Text(5);
    Manager->RememberDevice(Simulated);
    Manager->SetForce(Text(1), 0.4f);
    // Copied before Shutdown, which empties the live list.
    const FJoystickEffectHandle Effect = Manager->GetLiveDevices()[0].Effect;

    Manager->Shutdown();
    EXPECT_FALSE(Manager->IsInitialized());
    EXPECT_FALSE(Fake->bCreated);
    EXPECT_EQ(Fake->NumOpenDevices(), 0);
    EXPECT_TRUE(Fake->Effects[Effect].bReleased);
    EXPECT_FALSE(Fake->Effects[Effect].bPlaying);
    EXPECT_TRUE(Manager->GetLiveDevices().empty());
    EXPECT_NE(Manager->FindDevice(Text(5)), nullptr);
    EXPECT_FLOAT_EQ(Manager->GetForce(Text(1)), 0.4f);
    Manager->Poll(5.f); // nothing to do, nothing breaks

    // Init works again after Shutdown and creates the system interface a second time, hence the
    // two create calls below.
    ASSERT_TRUE(Manager->Init());
    EXPECT_EQ(Manager->GetLiveDevices().size(), 1u);
    EXPECT_EQ(Fake->CreateCalls, 2);
}

TEST_F(DirectInputManager, WithoutTheSystemInterfaceEverythingIsEmpty)
{
    Fake->bCreateFails = true;
    Fake->Attach(MakeGuid(1), "Wheel", 3, 12, true);
    EXPECT_FALSE(Manager->Init());
    // After a failed Init these calls must do nothing, so a caller need not ask first whether
    // there is an interface.
    Manager->Enumerate();
    Manager->Poll(4.f);
    Manager->SetForce(Text(1), 0.5f);
    EXPECT_TRUE(Manager->GetDevices().empty());
    EXPECT_EQ(Manager->FindDevice(Text(1)), nullptr);
    EXPECT_EQ(Fake->CreateDeviceCalls, 0);
    // The force is remembered even so, just as for a device without an effect.
    EXPECT_FLOAT_EQ(Manager->GetForce(Text(1)), 0.5f);
}
