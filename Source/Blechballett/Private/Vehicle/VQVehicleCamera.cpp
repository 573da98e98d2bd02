// The car's camera rig: the mode commands, the per-frame placement of the six views, the cockpit
// head movement and the impact shake.

#include "Engine/HitResult.h"
#include "Engine/World.h"
#include "Physics/VQSoftBody.h"
#include "VQPhysicsSubsystem.h"
#include "VQVehicle.h"
#include "Vehicle/VQVehicleCameraMath.h"
#include "Vehicle/VQVehicleOptions.h"

#include <cmath>

namespace
{
using VQCamera::ChaseDamping;
using VQCamera::ChaseStiffness;
// Further apart than 25 m the chase camera jumps to its target, cm^2.
constexpr double ChaseSnapDistanceSquared = 6250000.0;
// Added along the world's up axis to the car's origin in UpdateCamera, so the pivot stays above
// the car even when it lies on its side or roof.
constexpr double PivotHeight = 70.0;
constexpr double BehindDistance = 600.0;
constexpr double BehindHeight = 200.0;
// An outside camera stays this far in front of the geometry it would pass behind, and this far
// above the ground, cm: more than the near plane, so no wall or ground is cut open.
constexpr double CameraWallMargin = 25.0;
constexpr double CameraGroundClearance = 30.0;
// The ground search below the camera starts this far above it, cm.
constexpr double CameraGroundProbe = 150.0;
} // namespace

// Two traces: the first, from Focus to Desired, shortens the distance to a wall; the second,
// straight down through the resulting point, lifts it off the ground. Without a world, Desired
// comes back unchanged.
FVector AVQVehicle::KeepCameraInWorld(const FVector& Focus, const FVector& Desired) const
{
    const UWorld* World = GetWorld();
    if (!World)
    {
        return Desired;
    }
    // Level geometry only: the car itself is no obstacle, loose crates and barrels move away.
    const FCollisionObjectQueryParams Static(ECC_WorldStatic);
    FVector Location = Desired;
    FHitResult Hit;
    if (World->LineTraceSingleByObjectType(Hit, Focus, Desired, Static) && Hit.bBlockingHit)
    {
        const FVector Toward = Desired - Focus;
        const double Length = Toward.Size();
        // A wall 300 cm from Focus leaves the camera at 275 cm. A wall nearer than the margin
        // gives 0, which puts the camera on Focus instead of behind it.
        const double Kept = FMath::Max(0.0, Hit.Distance - CameraWallMargin);
        // The test on Length avoids a division by zero when Desired and Focus coincide.
        Location = Length > 0.0 ? Focus + Toward * (Kept / Length) : Focus;
    }
    // Starting above the camera lets the trace find ground that the camera has already sunk into;
    // a trace starting at the camera itself would begin below that surface.
    const FVector Above(Location.X, Location.Y, Location.Z + CameraGroundProbe);
    const FVector Below(Location.X, Location.Y, Location.Z - CameraGroundClearance);
    // Only surfaces tilted less than 60 degrees from level count as ground (normal Z above 0.5),
    // so a steep face does not lift the camera.
    if (World->LineTraceSingleByObjectType(Hit, Above, Below, Static) && Hit.bBlockingHit &&
        Hit.ImpactNormal.Z > 0.5)
    {
        // The maximum can only raise the camera: with ground at Z 100, a camera at 110 goes to 130
        // and one at 200 stays.
        Location.Z = FMath::Max(Location.Z, Hit.ImpactPoint.Z + CameraGroundClearance);
    }
    return Location;
}

// Puts the chase spring at rest at a fixed place behind the car, without using the distance
// settings; UpdateCamera then carries it to its own target.
void AVQVehicle::PlaceCameraBehind()
{
    const FVector Location = Root ? Root->GetComponentLocation() : FVector(0.0);
    const FVector Forward = Root ? Root->GetForwardVector() : FVector(1.0, 0.0, 0.0);
    CameraLocation = Location - Forward * BehindDistance + FVector(0.0, 0.0, BehindHeight);
    CameraVelocity = FVector(0.0);
}

void AVQVehicle::SetCameraMode(EVQCameraMode Mode)
{
    const EVQCameraMode Old = CameraMode;
    CameraMode = Mode;
    // Cockpit and Free are not remembered, so ToggleCockpit and CycleCamera have an outside view
    // to go back to or continue from.
    if (Mode != EVQCameraMode::Cockpit && Mode != EVQCameraMode::Free)
    {
        LastExteriorMode = Mode;
    }
    if (Mode == EVQCameraMode::Orbit)
    {
        // In Orbit, LookYaw is a world angle, elsewhere an offset from the car. The camera stands
        // opposite its view direction, so 150 degrees from the heading places it 30 degrees off
        // the nose, looking back at the car.
        LookYaw = static_cast<float>(GetActorRotation().Yaw) + 150.f;
        LookPitch = -15.f;
    }
    else
    {
        LookYaw = 0.f;
    }
    // These modes overwrite CameraLocation with their own viewpoint, so a chase view entered later
    // must jump to its target rather than fly out from there. The flag stays set until a chase
    // frame uses it. Changes between Chase and Far are left to the spring.
    if (Old == EVQCameraMode::Hood || Old == EVQCameraMode::Cockpit || Old == EVQCameraMode::Orbit ||
        Old == EVQCameraMode::Free)
    {
        bCameraSnap = true;
    }
    LookBackYaw = 0.f;
    CockpitYaw = 0.f;
    CockpitPitch = 0.f;
    HeadOffset = FVector(0.0);
    HeadVelocity = FVector(0.0);
    ShowSteeringWheel();
}

void AVQVehicle::CycleCamera()
{
    // From Cockpit or Free the cycle goes on from the last outside view: with Chase remembered,
    // the next one is Far, not Chase again.
    const EVQCameraMode Base = (CameraMode == EVQCameraMode::Cockpit || CameraMode == EVQCameraMode::Free)
                                   ? LastExteriorMode
                                   : CameraMode;
    EVQCameraMode Next = EVQCameraMode::Chase;
    switch (Base)
    {
    case EVQCameraMode::Chase:
        Next = EVQCameraMode::Far;
        break;
    case EVQCameraMode::Far:
        Next = EVQCameraMode::Hood;
        break;
    case EVQCameraMode::Hood:
        Next = EVQCameraMode::Orbit;
        break;
    default:
        Next = EVQCameraMode::Chase;
        break;
    }
    SetCameraMode(Next);
}

// Leaving goes through SetCameraMode, which asks for the snap because the old mode is Cockpit.
// Entering sets the state here and leaves LastExteriorMode alone, so the next toggle returns to
// the view used before.
void AVQVehicle::ToggleCockpit()
{
    if (CameraMode == EVQCameraMode::Cockpit)
    {
        const bool bExterior =
            LastExteriorMode != EVQCameraMode::Cockpit && LastExteriorMode != EVQCameraMode::Free;
        SetCameraMode(bExterior ? LastExteriorMode : EVQCameraMode::Chase);
        return;
    }
    const EVQCameraMode Old = CameraMode;
    CameraMode = EVQCameraMode::Cockpit;
    if (Old == EVQCameraMode::Hood || Old == EVQCameraMode::Orbit || Old == EVQCameraMode::Free)
    {
        bCameraSnap = true;
    }
    LookYaw = 0.f;
    LookBackYaw = 0.f;
    CockpitYaw = 0.f;
    CockpitPitch = 0.f;
    HeadOffset = FVector(0.0);
    HeadVelocity = FVector(0.0);
    ShowSteeringWheel();
}

// Adds to the cockpit angles or the outside angles, depending on the mode. The time stored at the
// end holds off the recentring in UpdateCamera: 2.5 s for the chase views, 0.2 s for the cockpit.
void AVQVehicle::AddLook(float YawDegrees, float PitchDegrees)
{
    if (CameraMode == EVQCameraMode::Cockpit)
    {
        CockpitYaw = FMath::Clamp(CockpitYaw + YawDegrees, -150.f, 150.f);
        CockpitPitch = FMath::Clamp(CockpitPitch + PitchDegrees, -50.f, 35.f);
    }
    else
    {
        LookYaw += YawDegrees;
        // The limits stop short of straight up or down, where yaw would lose its meaning. The
        // pitch steers the Orbit and Free views; the chase views use only LookYaw.
        LookPitch = FMath::Clamp(LookPitch + PitchDegrees, -80.f, 10.f);
    }
    const UWorld* World = GetWorld();
    LastLookTime = World ? World->GetTimeSeconds() : 0.0;
}

FText AVQVehicle::GetCameraModeText(EVQCameraMode Mode)
{
    switch (Mode)
    {
    case EVQCameraMode::Chase:
        return NSLOCTEXT("VQCamera", "Chase", "Verfolgerkamera");
    case EVQCameraMode::Far:
        return NSLOCTEXT("VQCamera", "Far", "Verfolgerkamera weit");
    case EVQCameraMode::Hood:
        return NSLOCTEXT("VQCamera", "Hood", "Motorhaube");
    case EVQCameraMode::Cockpit:
        return NSLOCTEXT("VQCamera", "Cockpit", "Innenansicht");
    case EVQCameraMode::Orbit:
        return NSLOCTEXT("VQCamera", "Orbit", "Freie Kamera");
    default:
        return NSLOCTEXT("VQCamera", "Free", "Freie Kamera");
    }
}

// Runs once per frame: head and shake first, then the placement for the current mode, which ends
// in ApplyCameraView. Every mode leaves its position in CameraLocation, but only the chase views
// keep it as spring state from frame to frame.
void AVQVehicle::UpdateCamera(float DeltaSeconds)
{
    const float Dt = DeltaSeconds;
    const FTransform R = Root ? Root->GetComponentTransform() : FTransform::Identity;
    const FVector Forward = R.GetRotation().RotateVector(FVector(1.0, 0.0, 0.0));
    const FVector Heading = VQCamera::Heading(Forward);
    const FVQVehicleSettings Settings = GetVehicleSettings();
    const float Fov = FMath::Clamp(CameraMode == EVQCameraMode::Cockpit ? Settings.CockpitFieldOfView
                                                                        : Settings.FieldOfView,
                                   40.f, 120.f);
    const UWorld* World = GetWorld();
    const double Now = World ? World->GetTimeSeconds() : 0.0;
    // Must come before the switch, which reads the HeadOffset, ShakeOffset and ShakeRotation
    // computed here.
    UpdateHeadMovement(Dt, R);
    // Pressing or releasing look-back moves the chase target to the car's other side; the change
    // is caught so that the camera jumps there instead of springing through the car.
    const bool bLookBackChanged = bLookBack != bLookBackPrev;
    bLookBackPrev = bLookBack;
    const FVector Pivot = R.GetLocation() + FVector(0.0, 0.0, PivotHeight);
    const FVQVisualDef* Visual = SoftBody && SoftBody->Def ? &SoftBody->Def->visual : nullptr;

    switch (CameraMode)
    {
    case EVQCameraMode::Chase:
    case EVQCameraMode::Far:
    {
        double Distance = FMath::Clamp(double(Settings.ChaseDistance), 300.0, 1200.0);
        double Height = FMath::Clamp(double(Settings.ChaseHeight), 60.0, 450.0);
        if (CameraMode == EVQCameraMode::Far)
        {
            // Far scales the clamped settings: 600 cm back and 200 cm up become 960 and 330.
            Distance *= 1.6;
            Height *= 1.65;
        }
        FVector Direction = Heading;
        FVector CarVelocity(0.0);
        if (SoftBody)
        {
            const FVector Velocity(SoftBody->GetVelocity());
            CarVelocity = Velocity * 100.0;
            const double HorizontalSpeed = Velocity.Size2D();
            // Below 3 m/s the direction of travel is too unsteady to steer by, and near standstill
            // the division would fail.
            if (HorizontalSpeed > 3.0)
            {
                const FVector Along(Velocity.X / HorizontalSpeed, Velocity.Y / HorizontalSpeed, 0.0);
                // A quarter of the travel direction lets the view swing into a slide: sliding
                // fully sideways turns it by about 18 degrees. Straight reversing gives 0.75 -
                // 0.25 = 0.5 of the heading, so the camera stays behind the car.
                Direction = (Heading * 0.75 + Along * 0.25).GetSafeNormal();
            }
        }
        // For 2.5 s after the last look input the player's angle replaces the blended direction;
        // after that LookYaw eases back to 0, so the next look starts near the middle.
        if (Now - LastLookTime < 2.5)
        {
            Direction =
                FQuat(FVector(0.0, 0.0, 1.0), FMath::DegreesToRadians(double(LookYaw))).RotateVector(Heading);
        }
        else
        {
            LookYaw = FMath::FInterpTo(LookYaw, 0.f, Dt, 3.f);
        }
        if (bLookBack)
        {
            Direction = -Direction;
        }
        const FVector Target = Pivot - Direction * Distance + FVector(0.0, 0.0, Height);
        // The spring works in the car's moving frame: it is carried along with the car, so that it
        // smooths turns and changes of speed but does not fall behind by its lag times the speed
        // (over 10 m at 140 km/h, where the car would look small).
        if (Dt > 0.f)
        {
            CameraLocation += CarVelocity * double(Dt);
        }
        // Snapping before the spring step leaves that step nothing to do, as both the offset and
        // the velocity are zero.
        if (bCameraSnap || bLookBackChanged)
        {
            CameraLocation = Target;
            CameraVelocity = FVector(0.0);
            bCameraSnap = false;
        }
        VQCamera::StepChaseSpring(CameraLocation, CameraVelocity, Target, Dt, ChaseStiffness, ChaseDamping);
        // Catches a jump of the car, such as a reset to another place, which the spring would
        // otherwise cross in a visible flight.
        if (FVector::DistSquared(CameraLocation, Target) > ChaseSnapDistanceSquared)
        {
            CameraLocation = Target;
            CameraVelocity = FVector(0.0);
        }
        // The spring keeps its own course; only the view is kept out of walls and the ground.
        const FVector Kept = KeepCameraInWorld(Pivot, CameraLocation);
        const FVector LookAt = Pivot + (bLookBack ? -Heading : Heading) * 120.0 + FVector(0.0, 0.0, 30.0);
        FRotator Rotation = (LookAt - Kept).Rotation();
        Rotation.Pitch += 0.7 * ShakeRotation.Pitch;
        Rotation.Yaw += 0.7 * ShakeRotation.Yaw;
        Rotation.Roll += 0.7 * ShakeRotation.Roll;
        // The shake is added to the view only, along the camera's own axes; put into
        // CameraLocation, it would feed back into the spring.
        const FVector Location = Kept + Rotation.Quaternion().RotateVector(ShakeOffset * 2.5);
        ApplyCameraView(Location, Rotation, Fov);
        break;
    }
    case EVQCameraMode::Hood:
    {
        const FVector HoodCam = Visual ? FVector(Visual->hoodCam) : FVector(0.95, 0.0, 1.12);
        // The definition's point is in metres and the transform in centimetres, hence the 100.
        // Adding the shake before the transform makes it act along the car's axes.
        const FVector Eye = R.TransformPosition(HoodCam * 100.0 + ShakeOffset * 0.6);
        const FQuat Rotation = R.GetRotation() * ShakeRotation.Quaternion();
        ApplyCameraView(Eye, Rotation.Rotator(), Fov);
        CameraLocation = Eye;
        CameraVelocity = FVector(0.0);
        break;
    }
    case EVQCameraMode::Cockpit:
    {
        if (!bLookActive && Now - LastLookTime >= 0.2)
        {
            CockpitYaw = FMath::FInterpTo(CockpitYaw, 0.f, Dt, 5.f);
            CockpitPitch = FMath::FInterpTo(CockpitPitch, 0.f, Dt, 5.f);
        }
        // Look-back has its own eased angle, so releasing it returns to wherever CockpitYaw
        // points.
        LookBackYaw = FMath::FInterpTo(LookBackYaw, bLookBack ? 165.f : 0.f, Dt, 14.f);
        const FVector DriverEye = Visual ? FVector(Visual->driverEye) : FVector(0.0);
        const FVector Eye = R.TransformPosition(DriverEye * 100.0 + HeadOffset + ShakeOffset);
        // Leaning forward tips the view down: 6 cm of lean gives -0.9 degrees.
        const double HeadPitch = FMath::Clamp(-0.15 * HeadOffset.X, -1.5, 1.5);
        const FRotator Look(HeadPitch + CockpitPitch - 4.0, double(LookBackYaw + CockpitYaw), 0.0);
        // The rightmost rotation applies first: shake in the view's axes, then the look direction,
        // then the car's attitude.
        const FQuat Rotation = R.GetRotation() * Look.Quaternion() * ShakeRotation.Quaternion();
        ApplyCameraView(Eye, Rotation.Rotator(), Fov);
        CameraLocation = Eye;
        CameraVelocity = FVector(0.0);
        break;
    }
    case EVQCameraMode::Orbit:
    case EVQCameraMode::Free:
    default:
    {
        const FRotator Orbit(double(LookPitch), double(LookYaw), 0.0);
        // The angles are in world space, so the view does not swing round when the car turns.
        const FVector Location = KeepCameraInWorld(Pivot, Pivot - Orbit.Vector() * double(OrbitDistance));
        // The view is aimed at the pivot again because KeepCameraInWorld may have moved the camera
        // off the line. Within 1 cm of the pivot that direction is meaningless, so the orbit
        // angles serve instead.
        ApplyCameraView(Location,
                        (Pivot - Location).SizeSquared() > 1.0 ? (Pivot - Location).Rotation() : Orbit, Fov);
        CameraLocation = Location;
        CameraVelocity = FVector(0.0);
        break;
    }
    }
}

// Turns the change of the car's velocity into a smoothed acceleration, lets a spring lean the head
// against it, and builds the shake from impacts and new deformation. D is simulated time, 0 while
// paused, so head and shake then hold still.
void AVQVehicle::UpdateHeadMovement(float DeltaSeconds, const FTransform& RootTransform)
{
    const UWorld* World = GetWorld();
    const UVQPhysicsSubsystem* Physics = World ? World->GetSubsystem<UVQPhysicsSubsystem>() : nullptr;
    const bool bPaused = Physics && Physics->bPaused;
    float D = 0.f;
    if (!bPaused)
    {
        const float Scale = Physics ? FMath::Clamp(Physics->TimeScale, 0.01f, 1.f) : 1.f;
        D = Scale * DeltaSeconds;
    }
    // Without a physics step the velocity has not changed, and the difference would read as a
    // false zero acceleration.
    const bool bStepped = Physics && Physics->StepsThisFrame >= 1 && SoftBody && !SoftBody->bSleeping;

    if (bStepped && D > 1.e-5f)
    {
        const FVector Velocity(SoftBody->GetVelocity());
        const FVector Location = RootTransform.GetLocation() * 0.01;
        // The farthest the car can plausibly have moved, in metres, plus 1 m of slack: at 20 m/s
        // and D = 0.016 s that is 1.32 m. A longer move is a relocation, whose velocity change
        // must not throw the head about.
        const double Reach = (Velocity.Size() + PrevVelocity.Size()) * 0.5 * D + 1.0;
        if (bHasPrev && (Location - PrevLocation).Size() <= Reach)
        {
            FVector Accel = RootTransform.GetRotation().UnrotateVector((Velocity - PrevVelocity) / double(D));
            if (Accel.Size() > VQCamera::MaxHeadAcceleration)
            {
                Accel = Accel.GetSafeNormal() * VQCamera::MaxHeadAcceleration;
            }
            // The exponential form makes the smoothing independent of the frame rate; at 60 frames
            // per second about 14 % of the difference is taken per frame.
            HeadAccel += (Accel - HeadAccel) * (1.0 - std::exp(-VQCamera::HeadFollowRate * D));
        }
        // Stored even after a rejected jump, so the next frame measures from the new place.
        PrevVelocity = Velocity;
        PrevLocation = Location;
        bHasPrev = true;
    }
    else if (!bPaused)
    {
        HeadAccel *= std::exp(-VQCamera::HeadFadeRate * DeltaSeconds);
    }

    const FVQVehicleSettings Settings = GetVehicleSettings();
    // A strength of 0 sets the spring's target to zero, so switching the movement off lets the
    // head glide back to rest.
    const double K =
        Settings.bHeadMovement ? FMath::Clamp(double(Settings.HeadMovementStrength), 0.0, 2.0) : 0.0;
    if (D > 0.f)
    {
        VQCamera::StepHeadSpring(HeadOffset, HeadVelocity, VQCamera::HeadTarget(HeadAccel, K), double(D));
    }

    if (bStepped)
    {
        float Impact = 0.f;
        for (const FVQEffectEvent& Event : SoftBody->EffectEvents)
        {
            if (Event.Kind == FVQEffectEvent::KindImpact)
            {
                // Only the strongest impact counts, so a crash with many contacts does not add up
                // to more shake than its hardest hit.
                Impact = FMath::Max(Impact, Event.Intensity);
            }
        }
        const float Deformation = SoftBody->DeformationSum;
        // A negative LastShakeDeformation means there is no earlier reading, so damage already
        // present causes no shake; a falling sum, as after a repair, counts as 0.
        const float DeformationStep =
            LastShakeDeformation >= 0.f ? FMath::Max(Deformation - LastShakeDeformation, 0.f) : 0.f;
        LastShakeDeformation = Deformation;
        // An impact of 11 adds 0.5 and 6000 of new deformation adds 0.2, so a still view goes to
        // 0.7; the level is capped at 1.
        ShakeAmount = FMath::Min(1.f, ShakeAmount + VQCamera::ShakeFromImpact(Impact) +
                                          FMath::Clamp(DeformationStep / 30000.f, 0.f, 1.f));
    }
    ShakeTime += D;
    if ((Settings.bImpactShake || !Settings.bFromSettings) && ShakeAmount * ShakeAmount > 1.e-4f)
    {
        // Squaring makes the shake die away softly: level 0.5 gives a quarter of the full swing.
        // The test above cuts it off at a level of 0.01.
        const float Q = ShakeAmount * ShakeAmount;
        const float Tau = ShakeTime * 19.f;
        // The different offsets make each axis read another stretch of the noise, so the axes do
        // not move in step.
        ShakeRotation = FRotator(FMath::PerlinNoise1D(Tau + 11.3f) * 2.2f * Q,
                                 FMath::PerlinNoise1D(Tau + 47.1f) * 1.6f * Q,
                                 FMath::PerlinNoise1D(Tau + 83.7f) * 2.8f * Q);
        ShakeOffset = FVector(FMath::PerlinNoise1D(Tau + 5.9f), FMath::PerlinNoise1D(Tau + 29.2f),
                              FMath::PerlinNoise1D(Tau + 61.4f)) *
                      (3.5 * Q);
    }
    else
    {
        // Cleared explicitly, since UpdateCamera applies both values whether or not a shake is
        // running.
        ShakeRotation = FRotator(0.0, 0.0, 0.0);
        ShakeOffset = FVector(0.0);
    }
    // Fades after use, so a new impact shows at full strength in its first frame; a full shake
    // lasts about 0.67 s of simulated time.
    ShakeAmount = FMath::Max(0.f, ShakeAmount - 1.5f * D);
}
