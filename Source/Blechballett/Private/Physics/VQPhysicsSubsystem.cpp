#include "VQPhysicsSubsystem.h"

#include "Async/ParallelFor.h"
#include "Engine/World.h"
#include "HAL/PlatformTime.h"
#include "Math/MathUtility.h"
#include "Physics/VQSoftBody.h"
#include "VQVehicle.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

IMPLEMENT_CLASS(UVQPhysicsSubsystem, "Blechballett")
{
    Class.AddProperty("SubstepRate", &UVQPhysicsSubsystem::SubstepRate);
    Class.AddProperty("TimeScale", &UVQPhysicsSubsystem::TimeScale);
    Class.AddProperty("bPaused", &UVQPhysicsSubsystem::bPaused);
    Class.AddProperty("MaxSubstepsPerFrame", &UVQPhysicsSubsystem::MaxSubstepsPerFrame);
}

size_t FVQPairKeyHash::operator()(const FVQPairKey& Key) const noexcept
{
    uint64 Hash = 1469598103934665603ull;
    for (const uint64 Part :
         {uint64(uint32(Key.First.ObjectIndex)) << 32 | uint32(Key.First.ObjectSerialNumber), Key.FirstBody,
          uint64(uint32(Key.Second.ObjectIndex)) << 32 | uint32(Key.Second.ObjectSerialNumber),
          Key.SecondBody})
    {
        Hash = (Hash ^ Part) * 1099511628211ull;
        Hash ^= Hash >> 29;
    }
    return static_cast<size_t>(Hash);
}

namespace
{
double Milliseconds(double Start, double End)
{
    return (End - Start) * 1000.0;
}
} // namespace

UVQPhysicsSubsystem::UVQPhysicsSubsystem() = default;

bool UVQPhysicsSubsystem::ShouldCreateSubsystem(UObject* Outer) const
{
    const UWorld* World = Cast<UWorld>(Outer);
    return World && (World->WorldType == EWorldType::Game || World->WorldType == EWorldType::PIE);
}

void UVQPhysicsSubsystem::OnWorldBeginPlay(UWorld& InWorld)
{
    Super::OnWorldBeginPlay(InWorld);
    FActorSpawnParameters Parameters;
    Parameters.Name = "VQSimManager";
    Parameters.ObjectFlags = RF_Transient;
    SimManager = InWorld.SpawnActor<AVQSimManager>(AVQSimManager::StaticClass(), nullptr, Parameters);
    Collision.Build(&InWorld);
    bCollisionBuilt = true;
}

void UVQPhysicsSubsystem::Deinitialize()
{
    Vehicles.clear();
    PairCaches.clear();
    FramePairs.Reset();
    Roster.clear();
    Collision.Reset();
    Workers.Stop();
    Super::Deinitialize();
}

void UVQPhysicsSubsystem::RegisterVehicle(AVQVehicle* Vehicle)
{
    if (!Vehicle)
    {
        return;
    }
    const TWeakObjectPtr<AVQVehicle> Weak(Vehicle);
    if (std::find(Vehicles.begin(), Vehicles.end(), Weak) == Vehicles.end())
    {
        Vehicles.push_back(Weak);
    }
}

void UVQPhysicsSubsystem::UnregisterVehicle(AVQVehicle* Vehicle)
{
    if (!Vehicle)
    {
        return;
    }
    const TWeakObjectPtr<AVQVehicle> Weak(Vehicle);
    std::erase(Vehicles, Weak);
    const FWeakObjectPtr& Id = Weak.GetWeakPtr();
    std::erase_if(PairCaches,
                  [&Id](const auto& Entry) { return Entry.first.First == Id || Entry.first.Second == Id; });
    std::erase_if(Roster, [&Id](const FRosterEntry& Entry) { return Entry.Vehicle == Id; });
}

void UVQPhysicsSubsystem::RebuildWorldCollision()
{
    Collision.Build(GetWorld());
    bCollisionBuilt = true;
}

void UVQPhysicsSubsystem::GatherCars()
{
    // Cars destroyed without unregistering drop out here.
    std::erase_if(Vehicles, [](const TWeakObjectPtr<AVQVehicle>& Vehicle) { return !Vehicle.IsValid(); });
    FrameCars.Reset();
    NewRoster.clear();
    for (const TWeakObjectPtr<AVQVehicle>& Weak : Vehicles)
    {
        AVQVehicle* Vehicle = Weak.Get();
        if (FVQSoftBody* Body = Vehicle->SoftBody.get())
        {
            FrameCars.Add({Vehicle, Body});
            NewRoster.push_back({Weak.GetWeakPtr(), Body->PairSerial.Get()});
        }
    }
    if (NewRoster != Roster)
    {
        Roster.swap(NewRoster);
        PruneCaches();
    }
}

void UVQPhysicsSubsystem::PruneCaches()
{
    const auto IsCurrent = [this](const FWeakObjectPtr& Vehicle, uint64 Body) {
        return std::find(Roster.begin(), Roster.end(), FRosterEntry{Vehicle, Body}) != Roster.end();
    };
    std::erase_if(PairCaches,
                  [&](const auto& Entry)
                  {
                      return !IsCurrent(Entry.first.First, Entry.first.FirstBody) ||
                             !IsCurrent(Entry.first.Second, Entry.first.SecondBody);
                  });
}

void UVQPhysicsSubsystem::WakeSleepers()
{
    // From the last car to the first, so a car woken here can still wake cars before it.
    for (int32 A = FrameCars.Num() - 1; A >= 0; --A)
    {
        FVQSoftBody& Sleeper = *FrameCars[A].Body;
        if (!Sleeper.bSleeping)
        {
            continue;
        }
        for (int32 B = 0; B < FrameCars.Num(); ++B)
        {
            const FVQSoftBody& Other = *FrameCars[B].Body;
            if (B == A || Other.bSleeping)
            {
                continue;
            }
            if (FVQPhysicsSchedule::BoundsOverlap(Sleeper.Origin, Sleeper.Bounds, Other.Origin, Other.Bounds,
                                                  WakeMargin))
            {
                Sleeper.bSleeping = false;
                Sleeper.SleepTimer = 0.f;
                break;
            }
        }
    }
}

void UVQPhysicsSubsystem::FindPairs(float FrameSeconds)
{
    // Cars that close fast can cover more than the margin within one frame; each car's margin grows
    // by the distance its fastest node can travel in the frame, so that no pair is found only after
    // its cars have run into each other.
    FrameReach.Reset();
    FrameBoxes.Reset();
    for (const FVQFrameCar& Car : FrameCars)
    {
        // An undefined or absurd speed is held to what a frame step could mean.
        FrameReach.Add(FMath::Min(std::sqrt(Car.Body->PreStepMaxSpeedSquared) * FrameSeconds, MaxFrameReach));
        FrameBoxes.Add(FVQPhysicsSchedule::WorldBox(Car.Body->Origin, Car.Body->Bounds));
    }
    FramePairs.Reset();
    for (int32 I = 0; I < FrameCars.Num(); ++I)
    {
        const FVQSoftBody& A = *FrameCars[I].Body;
        for (int32 J = I + 1; J < FrameCars.Num(); ++J)
        {
            const FVQSoftBody& B = *FrameCars[J].Body;
            if (!FVQPhysicsSchedule::BoundsOverlap(FrameBoxes[I], FrameBoxes[J],
                                                   PairMargin + FrameReach[I] + FrameReach[J]))
            {
                continue;
            }
            const FVQPairKey Key{
                TWeakObjectPtr<AVQVehicle>(FrameCars[I].Vehicle).GetWeakPtr(), A.PairSerial.Get(),
                TWeakObjectPtr<AVQVehicle>(FrameCars[J].Vehicle).GetWeakPtr(), B.PairSerial.Get()};
            FramePairs.Add({I, J, &PairCaches[Key]});
        }
    }
}

void UVQPhysicsSubsystem::CollidePair(const FVQCarPair& Pair, float H)
{
    FrameCars[Pair.First].Body->CollideWith(*FrameCars[Pair.Second].Body, *Pair.Cache, H, CarNodeRadius);
}

void UVQPhysicsSubsystem::StepPathA(const FVQSubstepPlan& Plan)
{
    const int32 NumCars = FrameCars.Num();
    const float H = Plan.H;
    if (NumCars > 1 && static_cast<int32>(ReactionBuffers.size()) < NumCars)
    {
        ReactionBuffers.resize(static_cast<size_t>(NumCars));
    }
    if (NumCars > 1)
    {
        for (int32 Car = 0; Car < NumCars; ++Car)
        {
            FVQSoftBody& Body = *FrameCars[Car].Body;
            ReactionBuffers[Car].Reserve(Body.NumNodes());
            ReactionBuffers[Car].Reset();
            Body.ProxyReactions = &ReactionBuffers[Car];
        }
    }
    for (int32 Step = 0; Step < Plan.Steps; ++Step)
    {
        if (NumCars == 1)
        {
            FrameCars[0].Body->Substep(H, Collision);
        }
        else
        {
            ParallelFor(NumCars, [this, H](int32 Car) { FrameCars[Car].Body->Substep(H, Collision); });
            // Reactions on shared engine bodies, merged in car order whatever the scheduling was.
            for (int32 Car = 0; Car < NumCars; ++Car)
            {
                ReactionBuffers[Car].ApplyTo(Collision);
                ReactionBuffers[Car].Reset();
            }
        }
        for (const FVQCarPair& Pair : FramePairs)
        {
            CollidePair(Pair, H);
        }
        Collision.AdvanceDynamicBodies(H);
    }
    for (const FVQFrameCar& Car : FrameCars)
    {
        Car.Body->ProxyReactions = nullptr;
        Car.Body->BatchRemainder = 0;
    }
}

void UVQPhysicsSubsystem::FinishCar(int32 Car, float PostStepSeconds, float SyncSeconds)
{
    FVQSoftBody& Body = *FrameCars[Car].Body;
    Body.PostStep(PostStepSeconds);
    // Nothing moves the nodes between the two, so the velocity the post-step left stands.
    FrameCars[Car].Vehicle->PrepareVisualSync(SyncSeconds,
                                              Body.bPostStepVelocityKnown ? &Body.PostStepVelocity : nullptr);
}

void UVQPhysicsSubsystem::StepIsland(int32 Island, const FVQSubstepPlan& Plan, const FVQFrameSeconds& Seconds)
{
    const std::span<const int32> Members = Islands.GetMembers(Island);
    if (Members.size() == 1)
    {
        FVQSoftBody& Body = *FrameCars[Members[0]].Body;
        Body.PreStepCandidates(Collision, Seconds.PreStep);
        const FVQBatchPlan Batches =
            FVQPhysicsSchedule::PlanBatches(Plan.Steps, Body.SubstepBatching, Body.BatchRemainder);
        Body.BatchRemainder = Batches.Remainder;
        const float Length = static_cast<float>(Batches.K) * Plan.H;
        for (int32 Batch = 0; Batch < Batches.Count; ++Batch)
        {
            Body.Substep(Length, Collision);
        }
        return;
    }
    ParallelFor(static_cast<int32>(Members.size()),
                [this, &Members, &Seconds](int32 Member) {
                    FrameCars[Members[static_cast<size_t>(Member)]].Body->PreStepCandidates(Collision,
                                                                                            Seconds.PreStep);
                });
    for (int32 Step = 0; Step < Plan.Steps; ++Step)
    {
        // With no engine bodies in the level (the only way here) a car's sub-step reads the collision
        // world and writes its own body alone, so the island's cars take theirs side by side; their
        // contacts follow in pair order.
        ParallelFor(static_cast<int32>(Members.size()), [this, &Members, &Plan](int32 Member)
                    { FrameCars[Members[static_cast<size_t>(Member)]].Body->Substep(Plan.H, Collision); });
        for (const FVQCarPair& Pair : FramePairs)
        {
            if (Islands.GetIsland(Pair.First) == Island)
            {
                CollidePair(Pair, Plan.H);
            }
        }
    }
}

void UVQPhysicsSubsystem::FinishIsland(int32 Island, const FVQFrameSeconds& Seconds)
{
    const std::span<const int32> Members = Islands.GetMembers(Island);
    for (const int32 Car : Members)
    {
        if (Members.size() > 1)
        {
            FrameCars[Car].Body->BatchRemainder = 0;
        }
        FinishCar(Car, Seconds.PostStep, Seconds.Sync);
    }
}

double UVQPhysicsSubsystem::IslandCost(int32 Island, const FVQSubstepPlan& Plan) const
{
    const std::span<const int32> Members = Islands.GetMembers(Island);
    double Cost = 0.0;
    for (const int32 Car : Members)
    {
        const FVQSoftBody& Body = *FrameCars[Car].Body;
        // A car on its own may run its sub-steps in batches, each as costly as one sub-step.
        const int32 Steps =
            Members.size() == 1
                ? FVQPhysicsSchedule::PlanBatches(Plan.Steps, Body.SubstepBatching, Body.BatchRemainder).Count
                : Plan.Steps;
        Cost += static_cast<double>(Steps) * static_cast<double>(Body.NumNodes() + Body.Constraints.size());
    }
    return Cost;
}

void UVQPhysicsSubsystem::PlanIslands(const FVQSubstepPlan& Plan)
{
    Islands.Build(FrameCars.Num(), std::span<const FVQCarPair>(FramePairs.Data(), FramePairs.Num()));
    const int32 NumIslands = Islands.Num();
    // Longest first, each thread taking the next island as it gets free: the last islands to start
    // are the shortest, so the threads run out of work nearly together instead of waiting for one
    // large island that started late. Each island runs whole on one thread, so the order changes
    // nothing in the results.
    IslandOrder.Reset();
    IslandCosts.Reset();
    for (int32 Island = 0; Island < NumIslands; ++Island)
    {
        IslandOrder.Add(Island);
        IslandCosts.Add(IslandCost(Island, Plan));
    }
    std::sort(IslandOrder.begin(), IslandOrder.end(),
              [this](int32 A, int32 B)
              { return IslandCosts[A] != IslandCosts[B] ? IslandCosts[A] > IslandCosts[B] : A < B; });
}

double UVQPhysicsSubsystem::StepPathB(const FVQSubstepPlan& Plan, const FVQFrameSeconds& Seconds)
{
    // One parallel phase for the whole frame, as every wake-up of a sleeping thread costs: the
    // threads take the cars' bounds first; whoever finishes the last pairs the cars and orders the
    // islands while the others wait (awake) for it; then every thread takes the next island as it
    // gets free. Each taker runs on a thread of its own, and a taker waits only once every car's
    // bounds are taken, by takers that are running, so the wait ends.
    // An island's finish (its cars' post-steps and visual preparation, about a seventh of a lone
    // car's frame) is queued when its sub-steps are done and taken once no island is left to step:
    // the finishes are small and many, so they fill the end of the phase, where the threads waited
    // for the last islands' sub-steps (a third of a millisecond each with 64 cars on 8 threads).
    // An island's cars are touched by its own sub-steps and its finish alone, so whichever thread
    // finishes it, and when, changes nothing in the results.
    const int32 NumCars = FrameCars.Num();
    std::atomic<int32> NextCar{0};
    std::atomic<int32> CarsDone{0};
    std::atomic<int32> NextSlot{0};
    std::atomic<bool> bPlanned{false};
    std::atomic<double> OutOfIslandsSum{0.0};
    std::atomic<int32> NextQueued{0};
    std::atomic<int32> NextFinish{0};
    double PlannedAt = 0.0;
    const int32 Takers = FMath::Min(NumCars, FVQFrameWorkers::MaxTakers());
    // There are at most as many islands as cars.
    if (FinishQueueCapacity < NumCars)
    {
        FinishQueue = std::make_unique<std::atomic<int32>[]>(static_cast<size_t>(NumCars));
        FinishQueueCapacity = NumCars;
    }
    for (int32 Slot = 0; Slot < NumCars; ++Slot)
    {
        FinishQueue[Slot].store(NoIsland, std::memory_order_relaxed);
    }
    Workers.Run(Takers,
                [&](int32)
                {
                    for (int32 Car = NextCar.fetch_add(1, std::memory_order_relaxed); Car < NumCars;
                         Car = NextCar.fetch_add(1, std::memory_order_relaxed))
                    {
                        FrameCars[Car].Body->PreStepBounds();
                        if (CarsDone.fetch_add(1, std::memory_order_acq_rel) + 1 == NumCars)
                        {
                            FindPairs(Seconds.Stepped);
                            PlanIslands(Plan);
                            PlannedAt = FPlatformTime::Seconds();
                            bPlanned.store(true, std::memory_order_release);
                        }
                    }
                    while (!bPlanned.load(std::memory_order_acquire))
                    {
                        std::this_thread::yield();
                    }
                    const int32 NumIslands = Islands.Num();
                    for (int32 Slot = NextSlot.fetch_add(1, std::memory_order_relaxed); Slot < NumIslands;
                         Slot = NextSlot.fetch_add(1, std::memory_order_relaxed))
                    {
                        const int32 Island = IslandOrder[Slot];
                        StepIsland(Island, Plan, Seconds);
                        FinishQueue[NextQueued.fetch_add(1, std::memory_order_relaxed)].store(
                            Island, std::memory_order_release);
                    }
                    // Every island is queued once, so each slot taken here is filled, at the latest
                    // when the island still stepping on another thread is done.
                    for (int32 Slot = NextFinish.fetch_add(1, std::memory_order_relaxed); Slot < NumIslands;
                         Slot = NextFinish.fetch_add(1, std::memory_order_relaxed))
                    {
                        int32 Island = FinishQueue[Slot].load(std::memory_order_acquire);
                        while (Island == NoIsland)
                        {
                            std::this_thread::yield();
                            Island = FinishQueue[Slot].load(std::memory_order_acquire);
                        }
                        FinishIsland(Island, Seconds);
                    }
                    OutOfIslandsSum.fetch_add(FPlatformTime::Seconds(), std::memory_order_relaxed);
                });
    const double End = FPlatformTime::Seconds();
    IdleMs = static_cast<float>(Milliseconds(OutOfIslandsSum.load() / static_cast<double>(Takers), End));
    return PlannedAt;
}

void UVQPhysicsSubsystem::StepSimulation(float DeltaSeconds)
{
    const double Start = FPlatformTime::Seconds();
    GatherCars();
    WakeSleepers();
    {
        int32 Kept = 0;
        for (int32 Car = 0; Car < FrameCars.Num(); ++Car)
        {
            if (!FrameCars[Car].Body->bSleeping)
            {
                FrameCars[Kept++] = FrameCars[Car];
            }
        }
        FrameCars.SetNumUnsafeShrink(Kept);
    }
    if (FrameCars.IsEmpty() || bPaused)
    {
        for (const FVQFrameCar& Car : FrameCars)
        {
            Car.Vehicle->SyncVisuals(0.f);
        }
        StepsThisFrame = 0;
        return;
    }
    if (!bCollisionBuilt)
    {
        RebuildWorldCollision();
    }

    const FVQSubstepPlan Plan = FVQPhysicsSchedule::PlanSubsteps(DeltaSeconds, TimeScale, SubstepRate,
                                                                 MaxSubstepsPerFrame, TimeAccumulator);
    bSlowerThanRealTime = Plan.bSlowerThanRealTime;
    TimeAccumulator = Plan.Accumulator;
    StepsThisFrame = Plan.Steps;
    const float SteppedSeconds = static_cast<float>(Plan.Steps) * Plan.H;

    Collision.RefreshDynamicBodies();
    const FVQFrameSeconds Seconds{FMath::Max(Plan.H, SteppedSeconds), SteppedSeconds,
                                  FMath::Max(SteppedSeconds, MinPostStepSeconds), DeltaSeconds};

    // The post-steps (break groups, connectivity, glass, sleep) touch their own body only; so does
    // the larger part of each car's visual sync (its mesh pose, the moves of its own components,
    // its damage texture and lights). Where the cars step in islands, the islands' finishes are tasks
    // of the same parallel phase, so they fill the end of the sub-steps instead of adding phases
    // after them. The rest of the sync (glass, debris and sound, which draw from the one C library
    // random sequence and share the world's voices) follows on this thread, in car order.
    // Each car's pre-step reads the collision world and writes only its own body, so the cars take
    // theirs in parallel. The pairing reads only the bounds and speeds; where the cars step in
    // islands, the rest of a car's pre-step (its candidate search, the larger part) runs in its
    // island's task, just before its sub-steps.
    const bool bPathA = !Collision.DynamicBodies.empty() || FrameCars.Num() == 1;
    double PreStepEnd = 0.0;
    IdleMs = 0.f;
    if (bPathA)
    {
        ParallelFor(FrameCars.Num(), [this, &Seconds](int32 Car)
                    { FrameCars[Car].Body->PreStep(Collision, Seconds.PreStep); });
        FindPairs(SteppedSeconds);
        PreStepEnd = FPlatformTime::Seconds();
        StepPathA(Plan);
    }
    else
    {
        PreStepEnd = StepPathB(Plan, Seconds);
    }
    const double SubstepEnd = FPlatformTime::Seconds();

    Collision.ApplyBodyResults();
    if (bPathA)
    {
        ParallelFor(FrameCars.Num(),
                    [this, &Seconds](int32 Car) { FinishCar(Car, Seconds.PostStep, Seconds.Sync); });
    }
    const double SyncStart = FPlatformTime::Seconds();
    for (const FVQFrameCar& Car : FrameCars)
    {
        Car.Vehicle->SyncVisuals(DeltaSeconds);
    }
    const double End = FPlatformTime::Seconds();
    const double SyncSeconds = End - SyncStart;
    PreStepMs = static_cast<float>(Milliseconds(Start, PreStepEnd));
    SubstepMs = static_cast<float>(Milliseconds(PreStepEnd, SubstepEnd));
    SyncMs = static_cast<float>(SyncSeconds * 1000.0);
    PostStepMs = static_cast<float>(Milliseconds(SubstepEnd, End)) - SyncMs;
    TotalMs = static_cast<float>(Milliseconds(Start, End));
}
