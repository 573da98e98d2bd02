#include "Scalability.h"

#include "HAL/PlatformTime.h"

#include <cmath>

namespace Scalability
{
namespace
{
constexpr const char* GroupNames[NumGroups] = {
    "sg.ViewDistanceQuality", "sg.AntiAliasingQuality", "sg.ShadowQuality",  "sg.GlobalIlluminationQuality",
    "sg.ReflectionQuality",   "sg.PostProcessQuality",  "sg.TextureQuality", "sg.EffectsQuality",
    "sg.FoliageQuality",      "sg.ShadingQuality"};

// Which index a group's cost follows.
enum class ELoad : uint8
{
    GPU,
    Both
};
constexpr ELoad GroupLoad[NumGroups] = {ELoad::Both, ELoad::GPU, ELoad::GPU,  ELoad::GPU,  ELoad::GPU,
                                        ELoad::GPU,  ELoad::GPU, ELoad::Both, ELoad::Both, ELoad::GPU};

// Indices at or above each threshold reach the next level (0 below the first); never above Epic.
constexpr float LevelThresholds[EpicLevel] = {20.f, 50.f, 70.f};

// The seconds the workload (WorkScale 1) takes on the machine that defines index 100, a mid-range
// desktop core; a current server core scores about 150.
constexpr double ReferenceSeconds = 0.013;
constexpr int32 RoundsPerWorkScale = 400000;
constexpr int32 ChunkRounds = 20000;
} // namespace

const char* GetGroupName(EQualityGroup Group)
{
    const int32 Index = int32(Group);
    return Index >= 0 && Index < NumGroups ? GroupNames[Index] : "";
}

void FQualityLevels::Set(EQualityGroup Group, int32 Level)
{
    const int32 Index = int32(Group);
    if (Index >= 0 && Index < NumGroups)
    {
        Levels[Index] = FMath::Clamp(Level, LowLevel, MaxLevel);
    }
}

void FQualityLevels::SetFromSingleQualityLevel(int32 Level)
{
    for (int32& Value : Levels)
    {
        Value = FMath::Clamp(Level, LowLevel, MaxLevel);
    }
}

int32 FQualityLevels::GetSingleQualityLevel() const
{
    for (const int32 Value : Levels)
    {
        if (Value != Levels[0])
        {
            return -1;
        }
    }
    return Levels[0];
}

bool FQualityLevels::operator==(const FQualityLevels& Other) const
{
    for (int32 I = 0; I < NumGroups; ++I)
    {
        if (Levels[I] != Other.Levels[I])
        {
            return false;
        }
    }
    return true;
}

int32 LevelForPerfIndex(float PerfIndex)
{
    int32 Level = LowLevel;
    for (const float Threshold : LevelThresholds)
    {
        if (PerfIndex >= Threshold)
        {
            ++Level;
        }
    }
    return Level;
}

FQualityLevels BenchmarkQualityLevels(const FBenchmarkResults& Results)
{
    const int32 CPULevel = LevelForPerfIndex(Results.CPUPerfIndex);
    const int32 GPULevel = Results.GPUPerfIndex >= 0.f ? LevelForPerfIndex(Results.GPUPerfIndex) : CPULevel;
    FQualityLevels Levels;
    for (int32 I = 0; I < NumGroups; ++I)
    {
        switch (GroupLoad[I])
        {
        case ELoad::GPU:
            Levels.Levels[I] = GPULevel;
            break;
        case ELoad::Both:
            Levels.Levels[I] = FMath::Min(CPULevel, GPULevel);
            break;
        }
    }
    return Levels;
}

float RunCPUBenchmark(float WorkScale)
{
    WorkScale = FMath::Clamp(WorkScale, 0.01f, 10.f);
    // Integer hashing and dependent floating-point work over a small table: the mix the game's
    // own frame does, without touching memory beyond the caches.
    const int32 Rounds = int32(RoundsPerWorkScale * WorkScale);
    uint32 Hash = 2166136261u;
    double Accumulator = 0.0;
    float Table[256];
    for (int32 I = 0; I < 256; ++I)
    {
        Table[I] = float(I) * 0.5f;
    }
    const double Start = FPlatformTime::Seconds();
    double Seconds = 0.0;
    int32 Done = 0;
    // In chunks, so that a slow machine stops at the time budget instead of freezing the game.
    while (Done < Rounds && Seconds < MaxCPUBenchmarkSeconds)
    {
        const int32 ChunkEnd = FMath::Min(Rounds, Done + ChunkRounds);
        for (int32 I = Done; I < ChunkEnd; ++I)
        {
            Hash = (Hash ^ uint32(I)) * 16777619u;
            const float Sample = Table[Hash & 255u];
            Accumulator = Accumulator * 0.999 + std::sqrt(double(Sample) + 1.0);
            Table[(Hash >> 8) & 255u] = float(std::fmod(Accumulator, 128.0));
        }
        Done = ChunkEnd;
        Seconds = FPlatformTime::Seconds() - Start;
    }
    // Keeps the work from being optimised away.
    volatile double Sink = Accumulator + double(Hash);
    (void)Sink;
    const double Scaled = ReferenceSeconds * double(Done) / double(RoundsPerWorkScale);
    return Seconds > 0.0 ? float(100.0 * Scaled / Seconds) : 1000.f;
}
} // namespace Scalability
