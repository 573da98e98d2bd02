// The multiplayer client's car sharing: the own car's state datagrams and damage reports, the other
// players' datagrams and damage, and the remote cars they drive.

#include "Engine/World.h"
#include "Online/Sockets.h"
#include "Physics/VQSoftBody.h"
#include "Protocol/VQDatagrams.h"
#include "Protocol/VQMessages.h"
#include "UObject/Casts.h"
#include "VQGameInstance.h"
#include "VQGameMode.h"
#include "VQNetSubsystem.h"
#include "VQVehicle.h"

#include <cmath>
#include <unordered_map>

// Shares cars between players over two channels. SendCarState puts the own car's pose, velocity
// and controls into UDP datagrams, while SendDamage reports beam damage through the TCP queue.
// Incoming data is first stored in a record in RemoteCars, filled by ReceiveUdp and ReceiveDamage.
// UpdateRemoteCars then spawns the actor when needed and lets DriveRemoteCar apply the record, so
// state and damage may arrive before the car exists.
DEFINE_LOG_CATEGORY_STATIC(LogVQNet, Log);

namespace
{
constexpr float StateInterval = 1.f / 30.f;
constexpr int32 MaxRestLengthsPerMessage = 4000;
constexpr float PullStrength = 6.f;
// Bounds how far a car runs on when datagrams stop: at 20 m/s, 10 m at most.
constexpr float MaxLeadSeconds = 0.5f;

// NaN has to be caught here, because the range checks in ReceiveUdp ask whether a value is too
// large, and that is false for NaN.
bool IsPlausible(float Value)
{
    return std::isfinite(Value) && std::fabs(Value) < 1e7f;
}

// A quaternion close to zero has no usable direction, and dividing by its length would give
// garbage. The limit is on the squared length, so 1e-8 means a length of 0.0001.
FQuat4f NormalizedOrIdentity(FQuat4f Rotation)
{
    if (Rotation.SizeSquared() < 1e-8f)
    {
        return FQuat4f(0.f, 0.f, 0.f, 1.f);
    }
    Rotation.Normalize();
    return Rotation;
}

// Beams already reported broken, per soft body. Keyed by the body's serial, which is new for every
// body made, so a body built where a destroyed one lived starts with a set of its own.
std::vector<uint8>& ReportedBrokenBeams(const FVQSoftBody& Body)
{
    static std::unordered_map<uint64, std::vector<uint8>> Table;
    std::vector<uint8>& Reported = Table[Body.PairSerial.Get()];
    // Keeps the marks already set; beams added by the resize start as not reported.
    Reported.resize(Body.bBeamBroken.size(), 0);
    return Reported;
}
} // namespace

void UVQNetSubsystem::SendCarState(float DeltaTime)
{
    // Adds up frame times until the interval is reached. At 10 ms a frame, 30 ms is still below
    // 33.3 ms, so the fourth frame sends.
    StateSendTimer += DeltaTime;
    if (StateSendTimer < StateInterval)
    {
        return;
    }
    // Set to zero rather than reduced: at most one datagram a frame.
    StateSendTimer = 0.f;
    AVQVehicle* Car = GetLocalVehicle();
    const FVQSoftBody* Body = Car ? Car->SoftBody.get() : nullptr;
    if (!Body || !UdpSocket || !ServerAddress)
    {
        return;
    }
    const FTransform Frame = Body->GetBodyTransform();
    const FVector3f Velocity = Body->GetVelocity();
    FQuat4f Rotation = NormalizedOrIdentity(FQuat4f(Frame.GetRotation()));

    FVQCarStateDatagram State;
    State.PlayerId = static_cast<uint16>(LocalPlayerId);
    State.UdpToken = UdpToken;
    // Raised for each datagram, since AcceptCarState uses it to drop late and repeated ones.
    State.Sequence = ++StateSequence;
    State.SendTime = static_cast<float>(Clock.Seconds());
    // Centimetres in the world, metres on the wire: 2500 goes out as 25, and AcceptCarState
    // multiplies by 100 again.
    const FVector Location = Frame.GetLocation() * 0.01;
    State.Position = {static_cast<float>(Location.X), static_cast<float>(Location.Y),
                      static_cast<float>(Location.Z)};
    // The components of a unit quaternion lie between -1 and 1, so the product fits an int16.
    // 0.7071 is sent as 23169.
    State.Rotation = {static_cast<int16>(Rotation.X * 32767.f), static_cast<int16>(Rotation.Y * 32767.f),
                      static_cast<int16>(Rotation.Z * 32767.f), static_cast<int16>(Rotation.W * 32767.f)};
    State.Velocity = {Velocity.X, Velocity.Y, Velocity.Z};
    // Clamped before scaling, because converting a float that does not fit the integer type is
    // undefined. A steer of 0.5 becomes 63, full throttle 255.
    State.Steer = static_cast<int8>(FMath::Clamp(Body->Input.Steer, -1.f, 1.f) * 127.f);
    State.Throttle = static_cast<uint8>(FMath::Clamp(Body->Input.Throttle, 0.f, 1.f) * 255.f);
    State.Brake = static_cast<uint8>(FMath::Clamp(Body->Input.Brake, 0.f, 1.f) * 255.f);
    State.Handbrake = static_cast<uint8>(FMath::Clamp(Body->Input.Handbrake, 0.f, 1.f) * 255.f);
    // The mask keeps the low byte, and the cast restores the sign: -1 becomes 255 and then -1
    // again.
    State.Gear = static_cast<int8>(Body->Gear & 0xFF);
    // 9.549296 is 60 / (2 pi), from radians per second to revolutions per minute: 100 gives 954.
    // The upper bound fits a uint16.
    State.EngineRpm =
        static_cast<uint16>(FMath::Clamp(Body->EngineAngularVelocity * 9.549296f, 0.f, 65000.f));
    const auto Bytes = State.Encode();
    int32 Sent = 0;
    UdpSocket->SendTo(Bytes.data(), static_cast<int32>(Bytes.size()), Sent, *ServerAddress);
}

// Source address, decoding, sender and ranges are checked before RemoteCars is indexed, because
// indexing creates a record for an id that has none.
void UVQNetSubsystem::ReceiveUdp()
{
    if (!UdpSocket || !ServerAddress)
    {
        return;
    }
    DatagramBuffer.resize(2048);
    uint32 Pending = 0;
    // Rejected datagrams count as well, so the work of one tick stays bounded.
    for (int32 Count = 0; Count < MaxDatagramsPerTick && UdpSocket->HasPendingData(Pending); ++Count)
    {
        int32 Read = 0;
        FInternetAddr Source;
        if (!UdpSocket->RecvFrom(DatagramBuffer.data(), static_cast<int32>(DatagramBuffer.size()), Read,
                                 Source) ||
            Read < 2)
        {
            break;
        }
        if (Source != *ServerAddress)
        {
            continue;
        }
        const std::optional<FVQCarStateDatagram> State = FVQCarStateDatagram::Decode(
            std::span<const uint8>(DatagramBuffer.data(), static_cast<size_t>(Read)));
        if (!State || State->PlayerId == LocalPlayerId || !FindPlayer(State->PlayerId))
        {
            continue;
        }
        bool bPlausible = true;
        for (int32 Axis = 0; Axis < 3; ++Axis)
        {
            bPlausible =
                bPlausible && IsPlausible(State->Position[Axis]) && IsPlausible(State->Velocity[Axis]);
        }
        const auto& P = State->Position;
        const auto& V = State->Velocity;
        // Limits in metres and metres per second: 100 km sideways, 20 km in height, and 400 m/s,
        // whose square is 160000.
        if (!bPlausible || std::fabs(P[0]) > 100000.f || std::fabs(P[1]) > 100000.f ||
            std::fabs(P[2]) > 20000.f || V[0] * V[0] + V[1] * V[1] + V[2] * V[2] > 160000.f)
        {
            continue;
        }
        AcceptCarState(RemoteCars[State->PlayerId], *State, Clock.Seconds());
    }
}

bool UVQNetSubsystem::AcceptCarState(FVQRemoteCar& Car, const FVQCarStateDatagram& State, double Now)
{
    // A counter far behind has restarted (the other game was started again).
    const uint32 Behind = Car.LastSequence - State.Sequence;
    // With 5000 stored, 4990 is 10 behind and dropped as late, 5000 again is 0 behind and dropped,
    // and 3 is 4997 behind and taken as a restart.
    if (!(State.Sequence > Car.LastSequence || Behind >= 1000))
    {
        return false;
    }
    Car.LastSequence = State.Sequence;
    const FQuat4f Rotation =
        NormalizedOrIdentity(FQuat4f(State.Rotation[0] * 0.00003051851f, State.Rotation[1] * 0.00003051851f,
                                     State.Rotation[2] * 0.00003051851f, State.Rotation[3] * 0.00003051851f));
    const auto& P = State.Position;
    const auto& V = State.Velocity;
    // The position goes back to centimetres here, but the velocity stays in metres per second
    // until DriveRemoteCar scales it.
    Car.Pose = FTransform(FQuat(Rotation), FVector(P[0], P[1], P[2]) * 100.0);
    Car.Velocity = FVector3f(V[0], V[1], V[2]);
    // Stamped with the local clock rather than the sender's SendTime, since the two clocks need
    // not agree.
    Car.ReceiveTime = Now;
    Car.bHasState = true;
    Car.Steer = State.Steer / 127.f;
    Car.Throttle = State.Throttle / 255.f;
    Car.Brake = State.Brake / 255.f;
    Car.Handbrake = State.Handbrake / 255.f;
    Car.Gear = State.Gear;
    return true;
}

// Remembers the two kinds of damage differently. The deformed flag is cleared once a beam is
// listed, so the beam can be listed again when the flag is set anew; a broken beam is marked in
// the table and listed once per body.
void UVQNetSubsystem::SendDamage()
{
    AVQVehicle* Car = GetLocalVehicle();
    FVQSoftBody* Body = Car ? Car->SoftBody.get() : nullptr;
    if (!Body)
    {
        return;
    }
    FVQDamageLists Lists;
    const int32 Beams = Body->NumBeams();
    // With 5000 deformed beams, 4000 are listed now and the others keep their flags for a later
    // call.
    for (int32 Beam = 0;
         Beam < Beams && static_cast<int32>(Lists.RestLengths.size()) < MaxRestLengthsPerMessage; ++Beam)
    {
        if (Body->bBeamDeformed[Beam])
        {
            Lists.RestLengths.emplace_back(static_cast<uint16>(Beam), Body->RestLength[Beam]);
            Body->bBeamDeformed[Beam] = 0;
        }
    }
    std::vector<uint8>& Reported = ReportedBrokenBeams(*Body);
    for (int32 Beam = 0; Beam < Beams; ++Beam)
    {
        if (Body->bBeamBroken[Beam] && !Reported[Beam])
        {
            Reported[Beam] = 1;
            Lists.BrokenBeams.push_back(static_cast<uint16>(Beam));
        }
    }
    if (Lists.IsEmpty())
    {
        return;
    }
    FVQWireWriter Writer;
    Lists.Write(Writer);
    SendMessage(uint8(EVQMessageType::Damage), Writer.Bytes);
}

// Only queues the damage. DriveRemoteCar applies it once the car has a body, which may be much
// later, so the queues need limits.
void UVQNetSubsystem::ReceiveDamage(std::span<const uint8> Payload)
{
    FVQWireReader Reader(Payload);
    const int32 PlayerId = Reader.ReadUInt16();
    // Only players of the session have cars to damage: a record for anyone else would never be
    // applied and only fill memory.
    if (PlayerId == LocalPlayerId || !FindPlayer(PlayerId))
    {
        return;
    }
    FVQDamageLists Lists;
    Lists.Read(Reader);
    // Counted once and then raised by hand. One limit covers each list of a single car, the other
    // the queues of all remote cars together; entries beyond either are dropped.
    size_t Total = CountPendingDamage();
    FVQRemoteCar& Car = RemoteCars[PlayerId];
    for (const auto& [Beam, Length] : Lists.RestLengths)
    {
        if (std::isfinite(Length) && Length > 0.f && Length < 50.f &&
            Car.PendingRestLengths.size() < static_cast<size_t>(MaxPendingDamage) &&
            Total < static_cast<size_t>(MaxPendingDamageTotal))
        {
            Car.PendingRestLengths.emplace_back(Beam, Length);
            ++Total;
        }
    }
    for (const uint16 Beam : Lists.BrokenBeams)
    {
        if (Car.PendingBrokenBeams.size() < static_cast<size_t>(MaxPendingDamage) &&
            Total < static_cast<size_t>(MaxPendingDamageTotal))
        {
            Car.PendingBrokenBeams.push_back(Beam);
            ++Total;
        }
    }
}

size_t UVQNetSubsystem::CountPendingDamage() const
{
    size_t Total = 0;
    for (const auto& [Id, Car] : RemoteCars)
    {
        Total += Car.PendingRestLengths.size() + Car.PendingBrokenBeams.size();
    }
    return Total;
}

// Cars are spawned and driven only in a world run by AVQGameMode. In other worlds the records stay
// and keep their latest state for later.
void UVQNetSubsystem::UpdateRemoteCars(float DeltaTime)
{
    UWorld* World = GetWorld();
    if (!World || !World->GetAuthGameMode<AVQGameMode>())
    {
        return;
    }
    const double Now = Clock.Seconds();
    for (auto& [Id, Record] : RemoteCars)
    {
        const FVQNetPlayer* Player = FindPlayer(Id);
        if (!Player)
        {
            continue;
        }
        AVQVehicle* Car = Record.Actor.Get();
        if (!Car)
        {
            // Before the first accepted datagram there is no pose to spawn the car at.
            if (!Record.bHasState)
            {
                continue;
            }
            Car = AVQGameMode::SpawnVehicle(World, nullptr,
                                            UVQGameInstance::ValidateVehicleId(Player->Vehicle), Record.Pose);
            // Actor stays unset after a failed spawn, so the next update tries again.
            if (!Car)
            {
                continue;
            }
            Car->bRemoteControlled = true;
            Car->PaintColor = Player->Color;
            Car->ApplyPaintColor();
            Record.Actor = Car;
            UE_LOG(LogVQNet, Log, "Remote car of player {} \"{}\" spawned", Id, Player->Name);
        }
        DriveRemoteCar(*Car, Record, Now, PingMs, DeltaTime);
    }
}

void UVQNetSubsystem::DriveRemoteCar(AVQVehicle& Car, FVQRemoteCar& Record, double Now, int32 InPingMs,
                                     float DeltaTime)
{
    FVQSoftBody* Body = Car.SoftBody.get();
    if (!Body)
    {
        return;
    }
    // Cleared once handed over, so the same damage is not applied twice. Without a body this point
    // is not reached and the lists are kept.
    if (!Record.PendingRestLengths.empty() || !Record.PendingBrokenBeams.empty())
    {
        Body->ApplyDamageState(Record.PendingRestLengths, Record.PendingBrokenBeams);
        Record.PendingRestLengths.clear();
        Record.PendingBrokenBeams.clear();
    }
    FVQDriveInput Input;
    Input.Throttle = Record.Throttle;
    Input.Brake = Record.Brake;
    Input.Steer = Record.Steer;
    Input.Handbrake = Record.Handbrake;
    Input.Clutch = 0.f;
    Input.ShiftRequest = 0;
    // The gear comes from the sender, so automatic shifting is turned off below to keep the local
    // gearbox from choosing another.
    Input.GearRequest = Record.Gear;
    Input.bAutomatic = false;
    Input.bABS = true;
    Input.bTCS = true;
    Input.bEngineOn = true;
    Car.SetDriveInput(Input);
    if (Record.bHasState)
    {
        FTransform Target = Record.Pose;
        // Moves the pose ahead along the last velocity to make up for its age: 20 m/s and a lead
        // of 0.1 s put the target 200 cm further on. The rotation is taken as received.
        Target.SetLocation(Record.Pose.GetLocation() +
                           FVector(Record.Velocity) * 100.0 *
                               double(GetRemoteLead(Now - Record.ReceiveTime, InPingMs)));
        Body->SetPose(Target, Record.Velocity, PullStrength, DeltaTime);
    }
}

// Age plus half the round trip, since 0.0005 is half a millisecond in seconds. An age of 0.04 s
// and a ping of 100 ms give 0.09 s. The clamp also turns a negative age into no lead.
float UVQNetSubsystem::GetRemoteLead(double AgeSeconds, int32 InPingMs)
{
    return FMath::Clamp(static_cast<float>(AgeSeconds) + InPingMs * 0.0005f, 0.f, MaxLeadSeconds);
}

void UVQNetSubsystem::DestroyRemoteCar(int32 PlayerId)
{
    const auto Found = RemoteCars.find(PlayerId);
    if (Found == RemoteCars.end())
    {
        return;
    }
    // The actor goes first, as the record holds the pointer to it; erasing the record alone would
    // leave the car standing in the world.
    if (AVQVehicle* Car = Found->second.Actor.Get())
    {
        Car->Destroy();
    }
    RemoteCars.erase(Found);
}
