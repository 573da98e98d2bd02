#pragma once

// The crush report after a frontal crash: how far nine structural groups of the car were pushed
// back, at maximum crush and after the car came to rest, from node snapshots in the car's frame.

#include "CoreMinimal.h"
#include "Math/Vector.h"

#include <functional>
#include <vector>

struct FVQNodeDef;
struct FVQVehicleDef;

struct FVQPartGroup
{
    FString Label;
    std::function<bool(const FVQNodeDef&)> Contains;
};

// The nine groups in report order; a node may be in several.
const std::vector<FVQPartGroup>& GetCrushPartGroups();

// One line per group that holds nodes: the mean rearward move (cm) of its nodes between Before and
// MaxCrush and between Before and Now (snapshots in cm, X forward, one entry per definition node).
// Nothing when the snapshots are empty or differ in length from each other or the definition.
std::vector<FString> BuildCrushReport(const FVQVehicleDef& Def, const std::vector<FVector>& Before,
                                      const std::vector<FVector>& MaxCrush, const std::vector<FVector>& Now);
