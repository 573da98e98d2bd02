// The drivetrain: the gearbox logic once per frame (manual requests, the automatic's shift points
// and reverse engagement) and, once per sub-step after the tyre forces, the driveline: engine with
// torque curve, losses, idle governor and limiter; clutch (pedal or automatic launch control);
// differentials and the all-wheel-drive centre coupling; brakes with anti-lock and the handbrake;
// traction control; and the spin of every wheel.

#include "Physics/VQSoftBody.h"

#include "Physics/VQDrivelineRules.h"
#include "Physics/VQKnuckleForce.h"

#include "Math/MathUtility.h"

#include <array>
#include <cmath>

namespace
{
using VQDriveline::RadPerSecToRpm;
using VQDriveline::RpmToRadPerSec;
constexpr float MaxWheelSpin = 400.f;
// Lower bounds for values a definition can make zero; real engines and wheels are far above them,
// so valid files are computed exactly as written.
constexpr float MinInertia = 1.e-3f;
constexpr float MinWheelRadius = 0.01f;
constexpr float MinGearRatio = 1.e-4f;
constexpr float MinIdleRpm = 1.f;
// The automatic at a standstill: below this speed (m/s) it holds its gear unless the throttle is
// above this.
constexpr float StandstillSpeed = 0.5f;
constexpr float StandstillThrottle = 0.05f;
// The torque limit of a locked differential.
constexpr float LockedDifferentialTorque = 1.e6f;

float WheelInertia(const FVQWheelDef& Wheel)
{
    return FMath::Max(Wheel.inertia, MinInertia);
}

// fmod(Angle, 2 pi). An angle stepped on from within one turn is below two turns, where the remainder
// is Angle itself or Angle - 2 pi, the difference exact (its operands are within a factor of two of
// each other) as fmod's result is; any other angle goes to fmod.
float WrapTurn(float Angle)
{
    if (Angle >= 0.f && Angle < UE_TWO_PI)
    {
        return Angle;
    }
    if (Angle >= UE_TWO_PI && Angle < 2.f * UE_TWO_PI)
    {
        return Angle - UE_TWO_PI;
    }
    return std::fmod(Angle, UE_TWO_PI);
}

// Keeps the sign of a ratio while keeping it away from zero.
float SafeRatio(float Ratio)
{
    return FMath::Abs(Ratio) >= MinGearRatio ? Ratio : (Ratio < 0.f ? -MinGearRatio : MinGearRatio);
}
} // namespace

int32 FVQSoftBody::GetDrivenWheels(std::array<int32, 4>& OutWheels) const
{
    int32 Count = 0;
    const int32 NumWheels = static_cast<int32>(FMath::Min(Wheels.size(), Def->wheels.size()));
    for (int32 W = 0; W < NumWheels && Count < 4; ++W)
    {
        if (Def->wheels[W].driven && !Wheels[W].bDetached)
        {
            OutWheels[Count++] = W;
        }
    }
    return Count;
}

void FVQSoftBody::RefreshDrivenWheels()
{
    FDrivenWheels& Driven = DrivenWheels;
    Driven = {};
    if (!Def)
    {
        return;
    }
    Driven.Num = GetDrivenWheels(Driven.Wheels);
    for (int32 I = 0; I < Driven.Num; ++I)
    {
        Driven.Inertia += WheelInertia(Def->wheels[Driven.Wheels[I]]);
    }
    if (Driven.Num != 4)
    {
        return;
    }
    int32 NumFront = 0;
    int32 NumRear = 0;
    for (const int32 W : Driven.Wheels)
    {
        if (Def->wheels[W].center.X > 0.f)
        {
            if (NumFront < 2)
            {
                Driven.Front[NumFront] = W;
            }
            ++NumFront;
        }
        else
        {
            if (NumRear < 2)
            {
                Driven.Rear[NumRear] = W;
            }
            ++NumRear;
        }
    }
    Driven.bAxles = NumFront == 2 && NumRear == 2;
    if (Driven.bAxles)
    {
        Driven.FrontInertia =
            WheelInertia(Def->wheels[Driven.Front[0]]) + WheelInertia(Def->wheels[Driven.Front[1]]);
        Driven.RearInertia =
            WheelInertia(Def->wheels[Driven.Rear[0]]) + WheelInertia(Def->wheels[Driven.Rear[1]]);
    }
}

void FVQSoftBody::UpdateGearbox(float FrameSeconds)
{
    if (IsBuilt())
    {
        UpdateGearbox(FrameSeconds, GetVelocity());
    }
}

void FVQSoftBody::UpdateGearbox(float FrameSeconds, const FVector3f& BodyVelocity)
{
    if (!IsBuilt())
    {
        return;
    }
    const FVQGearboxDef& Box = Def->drivetrain.gearbox;
    const FVQEngineDef& Engine = Def->drivetrain.engine;
    const int32 NumRatios = static_cast<int32>(Box.ratios.size());
    const float Dt = FrameSeconds;

    const FVector3f Forward(GetBodyTransform().GetRotation().GetAxisX());
    const float ForwardSpeed = Forward | BodyVelocity;
    SpeedKmh = 3.6f * ForwardSpeed;

    // A gear the box does not have (first gear of a car without forward ratios) is clamped.
    Gear = FMath::Clamp(Gear, -1, NumRatios);
    TargetGear = FMath::Clamp(TargetGear, -1, NumRatios);

    if (ShiftTimer > 0.f)
    {
        ShiftTimer -= Dt;
        if (ShiftTimer <= 0.f)
        {
            ShiftTimer = 0.f;
            Gear = TargetGear;
        }
        return;
    }

    const auto StartShift = [this, NumRatios, &Box](int32 Wanted)
    {
        Wanted = FMath::Clamp(Wanted, -1, NumRatios);
        if (Wanted == Gear)
        {
            return;
        }
        TargetGear = Wanted;
        ShiftTimer = Box.shiftTime;
        // Without a shift time the timer would never run out and the gear would never change.
        if (!(ShiftTimer > 0.f))
        {
            ShiftTimer = 0.f;
            Gear = Wanted;
        }
    };

    if (!Input.bAutomatic)
    {
        if (Input.GearRequest != FVQDriveInput::NoGearRequest)
        {
            StartShift(Input.GearRequest);
        }
        else if (Input.ShiftRequest > 0)
        {
            StartShift(Gear + 1);
        }
        else if (Input.ShiftRequest < 0)
        {
            StartShift(Gear - 1);
        }
        return;
    }

    const int32 NumDriven = DrivenWheels.Num;
    float SpinSum = 0.f;
    for (int32 I = 0; I < NumDriven; ++I)
    {
        SpinSum += Wheels[DrivenWheels.Wheels[I]].Spin;
    }
    const float MeanSpin = SpinSum / static_cast<float>(FMath::Max(NumDriven, 1));
    const float Ratio = Gear >= 1 && Gear <= NumRatios ? Box.ratios[Gear - 1] * Box.finalDrive : 1.f;
    const float ReferenceSpeed =
        ClutchEngagement > 0.95f ? EngineAngularVelocity : FMath::Abs(MeanSpin) * Ratio;
    const float Rpm = ReferenceSpeed * RadPerSecToRpm;
    const float Throttle = FMath::Clamp(Input.Throttle, 0.f, 1.f);

    if (Gear >= 1)
    {
        // Holding the brake at a standstill asks for reverse.
        if (ForwardSpeed < 0.8f && Input.Brake > 0.5f && Input.Throttle < 0.1f)
        {
            ReverseTimer += Dt;
            if (ReverseTimer > 0.35f)
            {
                StartShift(-1);
                ReverseTimer = 0.f;
                return;
            }
        }
        else
        {
            ReverseTimer = 0.f;
        }

        // Stopped (say after a crash, still in a high gear): without throttle the box holds its
        // gear rather than stepping through the gears on the idling engine's revs; with throttle it
        // takes first at once to drive off.
        if (FMath::Abs(ForwardSpeed) < StandstillSpeed)
        {
            if (Throttle > StandstillThrottle && Gear > 1)
            {
                StartShift(1);
            }
            return;
        }

        bool bAnyContact = false;
        for (const FVQWheelState& Wheel : Wheels)
        {
            bAnyContact = bAnyContact || Wheel.bContact;
        }
        if (Rpm > (Engine.redlineRpm - 3150.f) * Throttle + 2900.f && Gear < NumRatios && bAnyContact)
        {
            StartShift(Gear + 1);
        }
        else if (Gear > 1 && Rpm < 2300.f * Throttle + 1300.f &&
                 Rpm * Box.ratios[Gear - 2] / SafeRatio(Box.ratios[Gear - 1]) < Engine.redlineRpm - 600.f)
        {
            StartShift(Gear - 1);
        }
    }
    else if (Gear < 0)
    {
        // In reverse, throttle with the car (nearly) stopped asks for first gear again.
        if (ForwardSpeed > -0.8f && Input.Throttle > 0.5f && Input.Brake < 0.1f)
        {
            ReverseTimer += Dt;
            if (ReverseTimer > 0.2f)
            {
                StartShift(1);
                ReverseTimer = 0.f;
            }
        }
        else
        {
            ReverseTimer = 0.f;
        }
    }
    else
    {
        StartShift(1);
    }
}

void FVQSoftBody::UpdateDriveline(float H)
{
    using namespace VQDriveline;
    const FVQDrivetrainDef& Train = Def->drivetrain;
    const FVQEngineDef& Engine = Train.engine;
    const int32 NumWheels = static_cast<int32>(FMath::Min(Wheels.size(), Def->wheels.size()));
    const float EngineInertia = FMath::Max(Engine.inertia, MinInertia);
    // The torque curve first: out of line, its call spills every live value, and here hardly any are.
    const float EngineRpm = EngineAngularVelocity * RadPerSecToRpm;
    const float CurveTorque = Def->TorqueAt(EngineRpm);

    // With the automatic in reverse the brake pedal drives and the throttle pedal brakes.
    float ThrottlePedal = FMath::Clamp(Input.Throttle, 0.f, 1.f);
    float BrakePedal = FMath::Clamp(Input.Brake, 0.f, 1.f);
    if (Input.bAutomatic && Gear < 0)
    {
        std::swap(ThrottlePedal, BrakePedal);
    }
    const float Handbrake = FMath::Clamp(Input.Handbrake, 0.f, 1.f);
    const float Ratio = GetDrivelineRatio();

    const std::array<int32, 4>& Driven = DrivenWheels.Wheels;
    const int32 NumDriven = DrivenWheels.Num;
    float DrivenSpin = 0.f;
    for (int32 I = 0; I < NumDriven; ++I)
    {
        DrivenSpin += Wheels[Driven[I]].Spin;
    }
    const float DrivenInertia = DrivenWheels.Inertia;
    const float MeanSpin = DrivenSpin / static_cast<float>(FMath::Max(NumDriven, 1));

    // 1. Throttle, and the engine's torque at it: the curve at full throttle, friction and pumping
    // losses at a closed one.
    EffectiveThrottle = GetDrivelineThrottle(ThrottlePedal, EngineRpm, H, Driven, NumDriven);
    const float Loss = EngineRpm * Engine.brakingTorquePerKRpm * PerKRpm + Engine.frictionTorque;
    EngineTorque = (Loss + CurveTorque) * EffectiveThrottle - Loss;

    // 2. Clutch: the torque that would equalise engine and wheels in one sub-step, capped by the
    // clutch at its engagement.
    float Engagement = 0.f;
    if (Ratio != 0.f)
    {
        Engagement = Input.bAutomatic
                         ? AutomaticClutchEngagement(FMath::Abs(MeanSpin * Ratio) * RadPerSecToRpm, EngineRpm,
                                                     ThrottlePedal, Engine.idleRpm)
                         : 1.f - FMath::Clamp(Input.Clutch, 0.f, 1.f);
    }
    ClutchEngagement = Engagement;
    float ClutchT = 0.f;
    if (NumDriven > 0 && Ratio != 0.f && Engagement > 0.f)
    {
        const float Limit = FMath::Max(Train.clutch.maxTorque, 0.f) * Engagement;
        ClutchT = (EngineAngularVelocity - MeanSpin * Ratio) /
                  ((Ratio * Ratio / DrivenInertia + 1.f / EngineInertia) * H);
        ClutchT = FMath::Clamp(ClutchT, -Limit, Limit);
    }
    ClutchTorque = ClutchT;

    // 3. Engine speed.
    const float MinEngineSpeed = Input.bEngineOn ? MinEngineIdleShare * Engine.idleRpm * RpmToRadPerSec : 0.f;
    const float MaxEngineSpeed = MaxEngineLimiterShare * Engine.limiterRpm * RpmToRadPerSec;
    EngineAngularVelocity += (EngineTorque - ClutchT) / EngineInertia * H;
    EngineAngularVelocity = FMath::Max(FMath::Min(EngineAngularVelocity, MaxEngineSpeed), MinEngineSpeed);

    // 4. Drive torque to the wheels, 5. brakes, anti-lock and spin.
    DistributeDriveTorque(ClutchT * Ratio);
    for (int32 W = 0; W < NumWheels; ++W)
    {
        BrakeAndSpinWheel(W, BrakePedal, Handbrake, H);
    }
}

// The same in the three-operand encoding, which saves copies between registers; the target has no fused
// multiply-add, so every operation and rounding is the same.
__attribute__((target("avx"), flatten)) void FVQSoftBody::UpdateDrivelineAvx(float H)
{
    UpdateDriveline(H);
}

float FVQSoftBody::GetDrivelineRatio() const
{
    const FVQGearboxDef& Box = Def->drivetrain.gearbox;
    if (ShiftTimer > 0.f)
    {
        return 0.f;
    }
    if (Gear >= 1 && Gear <= static_cast<int32>(Box.ratios.size()))
    {
        return Box.ratios[Gear - 1] * Box.finalDrive;
    }
    return Gear < 0 ? -(Box.reverse * Box.finalDrive) : 0.f;
}

float FVQSoftBody::GetDrivelineThrottle(float ThrottlePedal, float EngineRpm, float H,
                                        const std::array<int32, 4>& Driven, int32 NumDriven)
{
    using namespace VQDriveline;
    const FVQEngineDef& Engine = Def->drivetrain.engine;
    float Throttle =
        CutThrottle(ThrottlePedal, Input.bEngineOn, EngineRpm, Engine.limiterRpm, ShiftTimer > 0.f);
    if (Input.bTCS)
    {
        float MaxSlip = 0.f;
        for (int32 I = 0; I < NumDriven; ++I)
        {
            const FVQWheelState& Wheel = Wheels[Driven[I]];
            if (Wheel.bContact)
            {
                MaxSlip = FMath::Max(MaxSlip, FMath::Abs(Wheel.SlipRatio));
            }
        }
        TcsFactor = StepTractionControl(TcsFactor, MaxSlip, H);
        Throttle *= TcsFactor;
    }
    else
    {
        TcsFactor = 1.f;
    }
    if (Input.bEngineOn)
    {
        Throttle = FMath::Max(Throttle, IdleGovernorThrottle(EngineAngularVelocity, Engine.idleRpm));
    }
    return Throttle;
}

void FVQSoftBody::DistributeDriveTorque(float DriveT)
{
    const FVQDifferentialDef& Differential = Def->drivetrain.differential;
    const float H = DrivetrainSeconds;
    const FDrivenWheels& Driven = DrivenWheels;
    if (Driven.bAxles)
    {
        // The centre coupling: the torque that would bring both axles to one speed in a sub-step,
        // limited by its lock ratio and preload.
        const std::array<int32, 2>& Front = Driven.Front;
        const std::array<int32, 2>& Rear = Driven.Rear;
        const float FrontSpin = 0.5f * (Wheels[Front[0]].Spin + Wheels[Front[1]].Spin);
        const float RearSpin = 0.5f * (Wheels[Rear[0]].Spin + Wheels[Rear[1]].Spin);
        const float Limit =
            FMath::Max(FMath::Abs(DriveT) * Differential.centerLockRatio + Differential.centerPreload, 0.f);
        const float Coupling = FMath::Clamp((RearSpin - FrontSpin) /
                                                ((1.f / Driven.FrontInertia + 1.f / Driven.RearInertia) * H),
                                            -Limit, Limit);
        const float Share = Differential.frontShare;
        SplitDifferentialTorque(Front[0], Front[1], DriveT * Share + Coupling);
        SplitDifferentialTorque(Rear[0], Rear[1], DriveT * (1.f - Share) - Coupling);
        return;
    }
    if (Driven.Num == 2)
    {
        SplitDifferentialTorque(Driven.Wheels[0], Driven.Wheels[1], DriveT);
        return;
    }
    for (int32 I = 0; I < Driven.Num; ++I)
    {
        Wheels[Driven.Wheels[I]].DriveTorque = DriveT / static_cast<float>(Driven.Num);
    }
}

void FVQSoftBody::BrakeAndSpinWheel(int32 W, float BrakePedal, float Handbrake, float H)
{
    using namespace VQDriveline;
    const FVQBrakesDef& Brakes = Def->drivetrain.brakes;
    const FVQWheelDef& D = Def->wheels[W];
    FVQWheelState& S = Wheels[W];
    const float Radius = FMath::Max(D.radius, MinWheelRadius);
    const float Inertia = WheelInertia(D);

    float BrakeT = D.center.X > 0.f ? BrakePedal * Brakes.frontMaxTorque
                                    : BrakePedal * Brakes.rearMaxTorque + Handbrake * Brakes.handbrakeTorque;
    BrakeT = FMath::Max(BrakeT, 0.f);

    // The controller holds the braking slip near its target by scaling the torque the tyre can take.
    if (Input.bABS && Brakes.abs && IsAntiLockEngaged(BrakePedal, Handbrake, S.bContact, S.Spin * Radius))
    {
        S.AbsFactor = StepAntiLock(S.AbsFactor, S.SlipRatio, H);
        const float TorqueLimit =
            FMath::Max(S.Mu * S.Load * S.AbsFactor * Radius + FMath::Sign(S.Spin) * S.DriveTorque, 0.f);
        S.bAbsActive = TorqueLimit < BrakeT;
        BrakeT = FMath::Min(BrakeT, TorqueLimit);
    }
    else
    {
        S.AbsFactor = 1.f;
        S.bAbsActive = false;
    }

    // Rolling resistance: the ground's pressure ahead of the axle resists the spin like a weak brake,
    // so that a rolling car slows down and a parked one stays parked. The ground takes its reaction,
    // not the knuckle.
    const float RollingT = S.bContact ? FMath::Max(S.Load * D.rollingResistance * Radius, 0.f) : 0.f;

    const float Before = S.Spin;
    const float Free = Before + (S.DriveTorque - Radius * S.ForceLong) / Inertia * H;
    const float BrakeStep = (BrakeT + RollingT) / Inertia * H;
    // A brake strong enough to stop the wheel within the sub-step holds it, and the brake sits on the
    // knuckle: it holds the wheel to the knuckle's own turn about the axle, so that the tread of a held
    // wheel moves with the knuckle that the tyre's push reaches through the brake. (Held still in
    // space, a wheel on a knuckle rocking about its axle pushed it through the brake while its tread
    // never moved with it, and a parked car's knuckle rocked ever harder.) The rolling resistance
    // alone holds the wheel still on the ground.
    const float Held = BrakeT > 0.f ? S.KnuckleAxleTurn : 0.f;
    const float Slip = Free - Held;
    const bool bHeld = !(BrakeStep < FMath::Abs(Slip));
    const float Braked = bHeld ? Held : Free - FMath::Sign(Slip) * BrakeStep;
    S.Spin = FMath::Clamp(Braked, -MaxWheelSpin, MaxWheelSpin);
    S.SpinAngle = WrapTurn(S.SpinAngle + S.Spin * H);
    if (S.SpinAngle < 0.f)
    {
        S.SpinAngle += UE_TWO_PI;
    }

    // Of the wheel's lag behind the knuckle's turn, which the hold takes up, the knuckle takes only
    // what two bodies coming to one turn exchange: its whole, passed on a sub-step late, jerked a
    // light knuckle past the heavy wheel's turn and back every sub-step.
    const float Lag = bHeld && BrakeT > 0.f && std::isfinite(S.KnuckleAxleInertia)
                          ? (Before - Held) * Inertia / (Inertia + S.KnuckleAxleInertia)
                          : 0.f;
    // The brake's reaction goes into the knuckle as a pure torque about the axle.
    const float Reaction = BrakeReaction(Free - Lag, Braked, Inertia, H, BrakeT, RollingT);
    // ApplyTyreKnuckleForce, inlined here so that the driveline's encoding carries it.
    if (FMath::Abs(Reaction) > MinBrakeReaction && !S.bDetached && S.bTyreKnuckle)
    {
        VQKnuckleForce::ApplyToKnuckle(S.TyreKnuckle, Forces, FVector3f(0.f), S.Center, S.Axle * Reaction);
    }
}

void FVQSoftBody::SplitDifferentialTorque(int32 WheelA, int32 WheelB, float Torque)
{
    const int32 NumWheels = static_cast<int32>(FMath::Min(Wheels.size(), Def ? Def->wheels.size() : 0));
    if (WheelA < 0 || WheelB < 0 || WheelA >= NumWheels || WheelB >= NumWheels)
    {
        return;
    }
    const FVQDifferentialDef& Diff = Def->drivetrain.differential;
    float Transfer = 0.f;
    const bool bLimitedSlip = DifferentialKind == EDifferentialKind::LimitedSlip;
    if (bLimitedSlip || DifferentialKind == EDifferentialKind::Locked)
    {
        // The torque that would bring both wheels to the same spin in one sub-step, within the
        // differential's locking limit; the slower wheel gets more.
        const float H = DrivetrainSeconds;
        const float Limit = bLimitedSlip ? FMath::Max(FMath::Abs(Torque) * Diff.lockRatio + Diff.preload, 0.f)
                                         : LockedDifferentialTorque;
        Transfer = (Wheels[WheelB].Spin - Wheels[WheelA].Spin) /
                   (H / WheelInertia(Def->wheels[WheelB]) + H / WheelInertia(Def->wheels[WheelA]));
        Transfer = FMath::Clamp(Transfer, -Limit, Limit);
    }
    Wheels[WheelA].DriveTorque = 0.5f * Torque + Transfer;
    Wheels[WheelB].DriveTorque = 0.5f * Torque - Transfer;
}
