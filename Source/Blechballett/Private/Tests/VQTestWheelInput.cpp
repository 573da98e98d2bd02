// The simulated wheel-input test: a remembered wheel with pedals, paddles, an H-shifter and a
// handbrake button goes through the player controller's real input path into the car, and what
// arrives is checked step by step. The player's own bindings and wheel settings are held aside and
// put back afterwards, also when the run ends early or the settings are saved meanwhile.

#include "Game/VQPlayerDriveInput.h"
#include "Settings/VQDirectInputManager.h"
#include "Tests/VQSimulatedWheel.h"
#include "Tests/VQTestMode.h"
#include "Tests/VQTestText.h"
#include "Tests/VQWheelInputSteps.h"
#include "VQTestRunner.h"
#include "VQUserSettings.h"
#include "VQVehicle.h"

#include <algorithm>
#include <cmath>

namespace
{
// A step is checked on the first tick at which its summed time reaches this value. With ticks of
// 0.25 s that is after 0.75 s.
constexpr float StepSeconds = 0.6f;

// The binding points at TestWheelGuid, the id under which RunWheelInputTest remembers the
// simulated wheel; with another id the bindings and the wheel would not meet.
FVQAxisBinding Axis(EVQAxisAction Action, int32 Index, bool bInvert, float Gamma)
{
    FVQAxisBinding Binding;
    Binding.Action = Action;
    Binding.DeviceGuid = AVQTestRunner::TestWheelGuid;
    Binding.DeviceName = "Test";
    Binding.Axis = Index;
    Binding.bInvert = bInvert;
    Binding.DeadzoneLow = FVQWheelInputSteps::DeadZone;
    Binding.DeadzoneHigh = FVQWheelInputSteps::DeadZone;
    Binding.Gamma = Gamma;
    return Binding;
}

// Index counts from 0, in the same numbering as the Button value of a step, so button 4 in the
// paddle step presses what is bound as 4 here.
FVQButtonBinding Button(const char* Action, int32 Index)
{
    FVQButtonBinding Binding;
    Binding.Action = Action;
    Binding.DeviceGuid = AVQTestRunner::TestWheelGuid;
    Binding.DeviceName = "Test";
    Binding.Button = Index;
    return Binding;
}
} // namespace

// An index outside the table gives the first or last step instead of reading past it. The position
// of a step is its meaning: Check, WheelRotationFor and RunWheelInputTest use the same numbers, so
// inserting a step means renumbering all of them.
const FVQWheelInputStep& FVQWheelInputSteps::Get(int32 Index)
{
    // Released pedals are not 0: brake and clutch rest at -1, while the throttle rests at +1
    // because its binding is inverted. The steering value is a share of half the wheel's rotation,
    // so at 900 degrees 0.2 is 0.2 * 450 = 90 degrees to the right and -0.4 is 180 to the left.
    static const FVQWheelInputStep Steps[Count] = {
        {"rest", 0.f, 1.f, -1.f, -1.f, -1},
        {"wheel 90 right + FFB", 0.2f, 1.f, -1.f, -1.f, -1},
        {"wheel 180 left + FFB", -0.4f, 1.f, -1.f, -1.f, -1},
        {"throttle half", 0.f, 0.f, -1.f, -1.f, -1},
        {"throttle full", 0.f, -1.f, -1.f, -1.f, -1},
        {"brake half (gamma 2)", 0.f, 1.f, 0.f, -1.f, -1},
        {"brake full", 0.f, 1.f, 1.f, -1.f, -1},
        {"clutch full", 0.f, 1.f, 1.f, 1.f, -1},
        {"handbrake button", 0.f, 1.f, 1.f, -1.f, 20},
        {"paddle shift up (manual)", 0.f, 1.f, 1.f, -1.f, 4},
        {"H-shifter 3rd gear", 0.f, 1.f, 1.f, 1.f, 12},
        {"540 deg wheel setting", 0.2f, 1.f, 1.f, -1.f, -1},
    };
    return Steps[std::clamp(Index, 0, Count - 1)];
}

float FVQWheelInputSteps::WheelRotationFor(int32 Index)
{
    // This has to agree with the settings RunWheelInputTest writes: 900 at the start and 540 when
    // step 11 begins.
    return Index >= 11 ? 540.f : 900.f;
}

float FVQWheelInputSteps::ExpectedSteer(int32 Index, float SteeringWheelLockDeg)
{
    // Through the controller's own rule (dead zone rescale, lock ratio, clamp), so the expectation
    // holds for every lock angle.
    const float Shaped = FVQPlayerDriveInput::ShapeSteeringAxis(Get(Index).X, DeadZone);
    // Steps 1 and 11 share the raw value 0.2, so only the rotation passed here tells them apart.
    return FVQPlayerDriveInput::WheelSteer(Shaped, WheelRotationFor(Index), SteeringWheelLockDeg);
}

// A step is judged only by the values it is about. From step 6 on the brake stays pressed, for
// example, but only step 6 looks at it.
bool FVQWheelInputSteps::Check(int32 Index, const FVQDriveInput& In, int32 Gear, int32 TargetGear,
                               int32 GearAtStep, float Force, float SteeringWheelLockDeg)
{
    const auto Near = [](float Value, float Expected, float Tolerance)
    { return std::abs(Value - Expected) <= Tolerance; };
    const float Steer = ExpectedSteer(Index, SteeringWheelLockDeg);
    switch (Index)
    {
    case 0:
        return Near(In.Steer, 0.f, 0.01f) && Near(In.Throttle, 0.f, 0.01f) && Near(In.Brake, 0.f, 0.01f) &&
               Near(In.Clutch, 0.f, 0.01f);
    case 1:
        // The force must have the opposite sign to the steering, pushing the wheel back towards
        // the centre. The small threshold makes a zero force fail here and in the next case.
        return Near(In.Steer, Steer, 0.03f) && Force < -0.005f;
    case 2:
        return Near(In.Steer, Steer, 0.03f) && Force > 0.005f;
    case 3:
        return Near(In.Throttle, 0.5f, 0.03f);
    case 4:
        return Near(In.Throttle, 1.f, 0.01f);
    case 5:
        // Half travel is raw 0, which becomes 0.5 and, with the brake's gamma of 2, 0.5 * 0.5 =
        // 0.25. Equal dead zones at both ends leave the midpoint where it is.
        return Near(In.Brake, 0.25f, 0.03f);
    case 6:
        return Near(In.Brake, 1.f, 0.01f);
    case 7:
        return Near(In.Clutch, 1.f, 0.01f);
    case 8:
        return Near(In.Handbrake, 1.f, 0.01f);
    case 9:
        // The target gear counts as well, so a shift still under way when the step is checked
        // passes. Starting from gear 2, a 3 in either value is enough.
        return Gear == GearAtStep + 1 || TargetGear == GearAtStep + 1;
    case 10:
        return Gear == 3 || TargetGear == 3;
    case 11:
        return Near(In.Steer, Steer, 0.03f);
    default:
        // Get would clamp such an index to a real step, but here it fails.
        return false;
    }
}

// Runs once per tick and keeps its place in S.WheelStep and S.StepTimer. The first call installs
// the test settings, each further call feeds the wheel state of the current step, and once the
// step's time is up the car's input is checked. Car and its SoftBody must exist.
void AVQTestRunner::RunWheelInputTest(float DeltaSeconds)
{
    UVQUserSettings* Settings = UVQUserSettings::Get();
    FVQSoftBody& Body = *Car->SoftBody;
    // The same floored lock goes into the log line and into Check, which expects at least 90.
    const float Lock = std::max(Body.Def->drivetrain.steering.steeringWheelLockDeg, 90.f);
    FVQDirectInputManager& Devices = FVQDirectInputManager::Get();
    // bHeld keeps this from running twice, for instance when the first tick has a delta of 0 and
    // the timer stays at 0. A second pass would save the test's own values as the player's.
    if (S.WheelStep == 0 && S.StepTimer == 0.f && !SavedWheel.bHeld && Settings)
    {
        SavedWheel.bHeld = true;
        SavedWheel.AxisBindings = Settings->AxisBindings;
        SavedWheel.ButtonBindings = Settings->ButtonBindings;
        SavedWheel.WheelRotationDeg = Settings->WheelRotationDeg;
        SavedWheel.bAutomaticGearbox = Settings->bAutomaticGearbox;
        SavedWheel.bForceFeedback = Settings->bForceFeedback;
        SavedWheel.ForceFeedbackStrength = Settings->ForceFeedbackStrength;
        SavedWheel.ForceFeedbackDevice = Settings->ForceFeedbackDevice;
        // A save while the test holds the settings (or the engine's save at exit) stores the
        // player's own values, never the test's.
        Settings->RestoreBeforeSave = [this] { RestoreWheelTestSettings(); };
        // Axes 0, 1, 2 and 5 carry the X, Y, Z and RZ values of a step. The gear buttons of the
        // H-shifter are left out here and added only in step 10.
        Settings->AxisBindings = {
            Axis(EVQAxisAction::Steering, 0, false, 1.f), Axis(EVQAxisAction::Throttle, 1, true, 1.f),
            Axis(EVQAxisAction::Brake, 2, false, 2.f), Axis(EVQAxisAction::Clutch, 5, false, 1.f)};
        Settings->ButtonBindings = {Button("ShiftUp", 4), Button("ShiftDown", 5), Button("Handbrake", 20)};
        Settings->WheelRotationDeg = 900.f;
        Settings->bAutomaticGearbox = true;
        Settings->bForceFeedback = true;
        Settings->ForceFeedbackStrength = FVQWheelInputSteps::ForceFeedbackStrength;
        Settings->ForceFeedbackDevice = TestWheelGuid;
        GVQWheelTestPassThrough = true;
        Log(TestPrintf(
            "  simulated wheel: 900 deg, car steering lock %.0f deg, throttle axis inverted, brake gamma 2",
            Lock));
    }
    // Reached on the tick after the last check. The player's settings are put back before the
    // result is reported.
    if (S.WheelStep >= FVQWheelInputSteps::Count)
    {
        RestoreWheelTestSettings();
        AddResult(TestPrintf(
            "%d of %d input checks passed (simulated wheel, pedals, paddles, H-shifter, handbrake, "
            "force feedback)",
            S.ChecksPassed, S.ChecksRun));
        return;
    }
    // Settings for a step change on its first tick, before the wheel state of that step is fed in
    // below. If a save has already restored the player's values, bHeld is false and the later
    // steps leave them untouched.
    if (S.StepTimer == 0.f && SavedWheel.bHeld && Settings)
    {
        if (S.WheelStep == 9)
        {
            // The gearbox stays manual for the remaining steps. The gear is noted before button 4
            // goes down, so it is the gear the paddle shifts up from.
            Settings->bAutomaticGearbox = false;
            S.GearAtStep = Body.Gear;
        }
        else if (S.WheelStep == 10)
        {
            // Gear n sits on button 9 + n, so third gear is button 12, the one step 10 presses.
            for (int32 Gear = 1; Gear <= 6; ++Gear)
            {
                Settings->ButtonBindings.push_back(Button(("Gear" + std::to_string(Gear)).c_str(), 9 + Gear));
            }
        }
        else if (S.WheelStep == 11)
        {
            Settings->WheelRotationDeg = 540.f;
        }
    }
    const FVQWheelInputStep& Step = FVQWheelInputSteps::Get(S.WheelStep);
    // The wheel is remembered anew every tick, so its axes and button hold the step's values for
    // the step's whole duration.
    Devices.RememberDevice(MakeSimulatedWheel(TestWheelGuid, "Simulated wheel + pedals", 32, Step.X, Step.Y,
                                              Step.Z, Step.RZ, Step.Button));
    S.StepTimer += DeltaSeconds;
    if (S.StepTimer < StepSeconds)
    {
        return;
    }
    const float Force = Devices.GetForce(TestWheelGuid);
    const FVQDriveInput& In = Body.Input;
    const bool bPass =
        FVQWheelInputSteps::Check(S.WheelStep, In, Body.Gear, Body.TargetGear, S.GearAtStep, Force, Lock);
    ++S.ChecksRun;
    S.ChecksPassed += bPass ? 1 : 0;
    Log(TestPrintf("  %-28s %s  (steer %.3f thr %.2f brake %.2f clutch %.2f hb %.2f gear %d ffb %+.3f)",
                   Step.Label, bPass ? "OK  " : "FAIL", In.Steer, In.Throttle, In.Brake, In.Clutch,
                   In.Handbrake, Body.Gear, Force));
    // The timer must go back to exactly 0, since that value marks the first tick of a step in the
    // conditions above. Time beyond StepSeconds is dropped, not carried over.
    ++S.WheelStep;
    S.StepTimer = 0.f;
}

// May be called at any time and more than once: only the first call after the settings were taken
// has an effect.
void AVQTestRunner::RestoreWheelTestSettings()
{
    if (!SavedWheel.bHeld)
    {
        return;
    }
    // Cleared before anything is written back, so another call finds nothing left to restore.
    SavedWheel.bHeld = false;
    if (UVQUserSettings* Settings = UVQUserSettings::Get())
    {
        Settings->AxisBindings = SavedWheel.AxisBindings;
        Settings->ButtonBindings = SavedWheel.ButtonBindings;
        Settings->WheelRotationDeg = SavedWheel.WheelRotationDeg;
        Settings->bAutomaticGearbox = SavedWheel.bAutomaticGearbox;
        Settings->bForceFeedback = SavedWheel.bForceFeedback;
        Settings->ForceFeedbackStrength = SavedWheel.ForceFeedbackStrength;
        Settings->ForceFeedbackDevice = SavedWheel.ForceFeedbackDevice;
        // The callback holds a pointer to this runner, so it goes as soon as there is nothing left
        // for it to restore.
        Settings->RestoreBeforeSave = nullptr;
    }
    GVQWheelTestPassThrough = false;
    // The last force is set to 0 while the wheel is still remembered, and only then is the device
    // dropped. Both happen even when there are no settings to restore.
    FVQDirectInputManager::Get().SetForce(TestWheelGuid, 0.f);
    FVQDirectInputManager::Get().ForgetRememberedDevices();
}
