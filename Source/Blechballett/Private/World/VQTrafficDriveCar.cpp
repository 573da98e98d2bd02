// The traffic driver's frame for one car: where it is on its lane, which lane comes next, where it
// steers and how fast it wants to go, turned into one drive input.

#include "VQRoadNetwork.h"
#include "World/VQTrafficRules.h"
#include "VQTrafficManager.h"
#include "VQVehicle.h"
#include "World/VQTrafficDriver.h"

#include "Physics/VQSoftBody.h"
#include "Physics/VQVehicleDef.h"

#include "Components/SceneComponent.h"
#include "Engine/World.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using VQRoadGeometry::HorizontalDistance;

// The result is unsigned, from 0 to 180 degrees, and expects unit vectors. The clamp keeps
// rounding from pushing the dot product past 1, where acos would give NaN. A zero vector gives a
// dot of 0 and so counts as 90 degrees.
float AngleDegrees(const FVector& A, const FVector& B)
{
    const double Dot = std::clamp(A.X * B.X + A.Y * B.Y, -1.0, 1.0);
    return float(std::acos(Dot) * 180.0 / UE_DOUBLE_PI);
}

// The distance along the lane of the point closest to P, looking 60 m either way of the last known
// distance (everywhere on a loop); Distance stays when no segment qualifies.
float TrackDistance(const FVQTrafficLane& Lane, const FVector& P, float Distance)
{
    double Best = std::numeric_limits<double>::max();
    float Result = Distance;
    for (int32 K = 0; K + 1 < int32(Lane.Points.size()); ++K)
    {
        // The window keeps a car from jumping to a far stretch of the same lane that happens to
        // pass close by. A loop is searched whole, because its distance jumps at the seam.
        if (!Lane.bLoop &&
            (Lane.Distances[K + 1] < Distance - 6000.f || Lane.Distances[K] > Distance + 6000.f))
        {
            continue;
        }
        const FVector& A = Lane.Points[K];
        const FVector& B = Lane.Points[K + 1];
        const double Dx = B.X - A.X, Dy = B.Y - A.Y;
        const double LengthSquared = Dx * Dx + Dy * Dy;
        const double T = VQRoadGeometry::SegmentParameter(P, A, B);
        const double Cx = A.X + Dx * T, Cy = A.Y + Dy * T;
        const double Square = (P.X - Cx) * (P.X - Cx) + (P.Y - Cy) * (P.Y - Cy);
        // The strict comparison lets the earlier segment win a tie, as at a shared corner point.
        if (Square < Best)
        {
            Best = Square;
            Result = Lane.Distances[K] + float(std::sqrt(LengthSquared) * T);
        }
    }
    return Result;
}
} // namespace

// Runs one frame in a fixed order: crash check, position on the lane, change of lane, steering,
// target speed, pedals. Later steps read the lane, link and distance that earlier ones have
// updated. Car.Lane must be a valid index into Lanes.
void AVQTrafficManager::DriveCar(FVQTrafficCar& Car, float DeltaSeconds,
                                 const std::vector<TWeakObjectPtr<AVQVehicle>>& Vehicles)
{
    using namespace VQTrafficDriver;
    AVQVehicle* Vehicle = Car.Vehicle.Get();
    if (!Vehicle || !Vehicle->SoftBody || !Vehicle->GetRootComponent())
    {
        return;
    }
    const FVQSoftBody& Body = *Vehicle->SoftBody;
    Car.Age += DeltaSeconds;

    const FTransform& Root = Vehicle->GetRootComponent()->GetComponentTransform();
    const FVector P = Root.GetLocation();
    const FVector F = Root.GetRotation().RotateVector(FVector(1, 0, 0));
    const FVector R = Root.GetRotation().RotateVector(FVector(0, 1, 0));
    const FVector3f Velocity = Body.GetVelocity();
    // Forward speed in m/s, negative while the car rolls backwards.
    const float A = float(double(Velocity.X) * F.X + double(Velocity.Y) * F.Y + double(Velocity.Z) * F.Z);

    FVQDriveInput Input;
    // Damage is measured against what the car had when it spawned: one that started at 10 counts
    // as crashed above 14. The flag is not cleared here, so a car is counted once while it stays
    // set.
    if (!Car.bCrashed && Vehicle->GetDamagePercent() > Car.SpawnDamage + 4.f)
    {
        Car.bCrashed = true;
        ++CrashCount;
        LastCrashLocation = P;
        LastCrashForward = F;
    }
    if (Car.bCrashed)
    {
        // A crashed car just holds the handbrake. The early return also freezes its lane distance
        // and stuck time, while its crash time runs on.
        Input.Handbrake = 1.f;
        Vehicle->SetDriveInput(Input);
        Car.CrashTime += DeltaSeconds;
        return;
    }

    Car.Distance = TrackDistance(Lanes[Car.Lane], P, Car.Distance);
    // Metres driven; rolling backwards adds nothing.
    TotalDistance += std::max(A, 0.f) * DeltaSeconds;

    // Move across the link once the car reaches it, or around the loop.
    {
        const FVQTrafficLane& Lane = Lanes[Car.Lane];
        if (Car.NextLink >= 0 &&
            Car.Distance >= Lane.Links[Car.NextLink].FromDistance - VQTrafficRules::LinkSwitchBefore)
        {
            const FVQLaneLink Link = Lane.Links[Car.NextLink];
            Car.Lane = Link.ToLane;
            // The overshoot past the link carries over to the new lane. With FromDistance 10000
            // and ToDistance 300, a car at 10050 lands at 350, and one that switches early at 9950
            // lands at 300.
            Car.Distance = std::max(Car.Distance - Link.FromDistance, 0.f) + Link.ToDistance;
            ChooseNextLink(Car);
        }
        else if (Lane.bLoop && Car.Distance >= Lane.Length - VQTrafficRules::LoopWrapBefore)
        {
            Car.Distance -= Lane.Length;
            ChooseNextLink(Car);
        }
        else if (Car.NextLink < 0 && !Lane.bLoop &&
                 Car.Distance >= Lane.Length - VQTrafficRules::ChooseLinkBeforeEnd)
        {
            ChooseNextLink(Car);
        }
    }
    // Looked up only now, since the block above may have changed both the lane and the link.
    // NextLink indexes the links of the current lane.
    const FVQTrafficLane& Lane = Lanes[Car.Lane];
    const FVQLaneLink* Next = Car.NextLink >= 0 ? &Lane.Links[Car.NextLink] : nullptr;

    // Aim ahead along the lane, onto the next lane past the link.
    const float LookAhead =
        LookAheadDistance(CurvatureSpeed(Car.Lane, Car.Distance, VQTrafficRules::AimCurvatureRange), A);
    const float Aim = Car.Distance + LookAhead;
    // The part of the aim distance beyond the link is measured from where the link enters the next
    // lane. With a link from 10000 to 300, an aim of 10400 becomes 700 there.
    const FVector G = Next && Aim > Next->FromDistance
                          ? LanePointAt(Next->ToLane, Aim - Next->FromDistance + Next->ToDistance)
                          : LanePointAt(Car.Lane, Aim);
    const FVQVehicleDef* Def = Body.Def.get();
    float Wheelbase = VQTrafficRules::DefaultWheelbase;
    if (Def && Def->wheels.size() >= 4)
    {
        // Wheel positions are in metres and the steering wants centimetres. The lower bound also
        // covers wheels listed in an order that makes the difference zero or negative.
        Wheelbase = std::max((Def->wheels[0].center.X - Def->wheels[2].center.X) * 100.f,
                             VQTrafficRules::MinWheelbase);
    }
    Input.Steer = PursuitSteer(Root.InverseTransformPosition(G), Wheelbase,
                               Def ? Def->drivetrain.steering.maxWheelAngleDeg
                                   : VQTrafficRules::DefaultMaxWheelAngleDeg);

    // The lower of the curve speed and the car's own share of the speed limit, in m/s. The turn,
    // junction and following rules below can lower S but not raise it, so the strictest one wins.
    float S = std::min(CurvatureSpeed(Car.Lane, Car.Distance, VQTrafficRules::SpeedCurvatureRange),
                       Lane.SpeedKmh * VQTrafficRules::KmhToMetresPerSecond * Car.SpeedFactor);
    const float Remaining =
        Lane.bLoop ? std::numeric_limits<float>::infinity() : (Lane.Length - Car.Distance) / 100.f;

    AVQRoadNetwork* Network = RoadNetwork.Get();
    // Only links at the very end of the lane count as turns here; a branch along the way is not
    // slowed by this rule.
    if (Next && Next->FromDistance >= Lane.Length - 1.f)
    {
        FVector Here, There;
        LanePointAt(Car.Lane, Lane.Length - VQTrafficRules::TurnProbeBeforeEnd, &Here);
        LanePointAt(Next->ToLane, Next->ToDistance + VQTrafficRules::TurnProbeAfterLink, &There);
        // A radius of -1 tells TurnLimitedSpeed that there is no junction, and it then falls back
        // to its own default.
        const float RadiusM =
            Network && Lane.EndJunction >= 0 && Lane.EndJunction < int32(Network->Junctions.size())
                ? Network->Junctions[Lane.EndJunction].Radius / 100.f
                : -1.f;
        S = TurnLimitedSpeed(S, Remaining, AngleDegrees(Here, There), RadiusM);
    }

    Car.bWaiting = false;
    if (Network && !Lane.bLoop && Lane.EndJunction >= 0 &&
        Lane.EndJunction < int32(Network->Junctions.size()))
    {
        const FVQJunction& Junction = Network->Junctions[Lane.EndJunction];
        // Metres from the car's position to the stop line, negative once it is past. With 30 m of
        // lane left and a radius of 800 cm, that is 22 m less the stop line's own setback.
        const float X = Remaining - Junction.Radius / 100.f - VQTrafficRules::StopLineBeforeJunctionM;
        if (Junction.bSignal)
        {
            FVector Direction;
            LanePointAt(Car.Lane, Lane.Length - VQTrafficRules::TurnProbeBeforeEnd, &Direction);
            // World time: the lights stand still while the game is paused, as the lamps do.
            const double Now = GetWorld() ? GetWorld()->GetTimeSeconds() : 0.0;
            // A car already past the line ignores the red light, so it clears the junction instead
            // of stopping inside it.
            if (!Network->IsSignalGreen(Lane.EndJunction, FVector2D(Direction.X, Direction.Y), Now) &&
                X > VQTrafficRules::StopLinePassedM)
            {
                const FVQSignalDecision Decision = RedLightSpeed(S, X, A);
                S = Decision.Speed;
                Car.bWaiting = Decision.bWaiting;
            }
        }
        else
        {
            // The claim is a weak pointer, so a destroyed holder reads as null and the junction is
            // free for the next car.
            TWeakObjectPtr<AVQVehicle>& Claim = JunctionClaims[Lane.EndJunction];
            const AVQVehicle* Holder = Claim.Get();
            // Without signals the junction belongs to the car that claimed it, until
            // HolderKeepsJunction no longer accepts its distance. The holder itself falls through
            // to the second branch and may renew its claim.
            if (Holder && Holder != Vehicle &&
                VQTrafficRules::HolderKeepsJunction(
                    HorizontalDistance(Holder->GetActorLocation(), Junction.Location), Junction.Radius))
            {
                if (X > VQTrafficRules::StopLinePassedM)
                {
                    S = StopSpeed(X, S);
                }
            }
            else if (VQTrafficRules::ClaimsJunction(HorizontalDistance(P, Junction.Location),
                                                    Junction.Radius))
            {
                Claim = Vehicle;
            }
        }
    }

    for (const TWeakObjectPtr<AVQVehicle>& Weak : Vehicles)
    {
        const AVQVehicle* Other = Weak.Get();
        if (!Other || Other == Vehicle)
        {
            continue;
        }
        const FVector D = Other->GetActorLocation() - P;
        // The offset is split along the car's own axes, not the lane's, and turned into metres. S
        // is passed from car to car, so the most restrictive neighbour decides.
        S = FollowingSpeed(S, float(FVector::DotProduct(D, F) / 100.0),
                           float(std::abs(FVector::DotProduct(D, R)) / 100.0));
    }

    SetPedals(S, A, Input);
    Vehicle->SetDriveInput(Input);

    // The progress since the last frame is compared before LastDistance is overwritten below. One
    // frame that does not count as standing still resets the stuck time.
    if (VQTrafficRules::IsStandingStill(S, A, Car.Distance - Car.LastDistance))
    {
        Car.StuckTime += DeltaSeconds;
    }
    else
    {
        Car.StuckTime = 0.f;
    }
    Car.LastDistance = Car.Distance;
}
