#pragma once

// The engine's scalability groups: ten image-quality groups, each at a level from 0 (low) to 4
// (cinematic), and the hardware benchmark that recommends levels for this machine. The renderer
// reads the levels; until one exists they are kept as data.

#include "CoreMinimal.h"

namespace Scalability
{
enum class EQualityGroup : uint8
{
    ViewDistance,
    AntiAliasing,
    Shadow,
    GlobalIllumination,
    Reflection,
    PostProcess,
    Texture,
    Effects,
    Foliage,
    Shading,
    Count
};

inline constexpr int32 NumGroups = int32(EQualityGroup::Count);
inline constexpr int32 LowLevel = 0;
inline constexpr int32 EpicLevel = 3;
inline constexpr int32 CinematicLevel = 4;
inline constexpr int32 MaxLevel = CinematicLevel;

// The group's key in config files and its console name ("sg.ShadowQuality").
const char* GetGroupName(EQualityGroup Group);

struct FQualityLevels
{
    // Every group at Epic, the engine's default.
    int32 Levels[NumGroups] = {EpicLevel, EpicLevel, EpicLevel, EpicLevel, EpicLevel,
                               EpicLevel, EpicLevel, EpicLevel, EpicLevel, EpicLevel};

    int32 Get(EQualityGroup Group) const { return Levels[int32(Group)]; }
    // Clamped to 0..MaxLevel.
    void Set(EQualityGroup Group, int32 Level);

    // Every group at one level (clamped).
    void SetFromSingleQualityLevel(int32 Level);
    // The level all groups share, or -1 when they differ ("custom").
    int32 GetSingleQualityLevel() const;

    bool operator==(const FQualityLevels& Other) const;
    bool operator!=(const FQualityLevels& Other) const { return !(*this == Other); }
};

// Performance indices of this machine: 100 is a typical gaming machine of the time the
// thresholds were set, higher is faster. A negative index means "not measured".
struct FBenchmarkResults
{
    float CPUPerfIndex = -1.f;
    float GPUPerfIndex = -1.f;
};

// Times a fixed, deterministic workload on this thread (WorkScale 1 takes about 13 ms on a
// mid-range desktop core) and turns it into a CPU index. It stops at MaxCPUBenchmarkSeconds and
// scores the work done by then, so even a slow machine is not held up for longer.
inline constexpr double MaxCPUBenchmarkSeconds = 0.25;
float RunCPUBenchmark(float WorkScale = 1.f);

// The levels the indices call for: each index maps to a level by fixed thresholds (never above
// Epic); the groups that cost GPU time follow the GPU index, and those that also cost CPU time
// (view distance, effects, foliage) take the lower of the two. Without a GPU measurement the GPU-bound groups
// follow the CPU index. Pure, so it is the same on every machine for the same indices.
FQualityLevels BenchmarkQualityLevels(const FBenchmarkResults& Results);
// The level one index maps to.
int32 LevelForPerfIndex(float PerfIndex);
} // namespace Scalability
