#pragma once

// One mesh drawn and collided at many transforms. Instance transforms are relative to the
// component.

#include "Components/StaticMeshComponent.h"
#include "CoreMinimal.h"

#include <vector>

struct FInstancedStaticMeshInstanceData
{
    DECLARE_STRUCT(FInstancedStaticMeshInstanceData)

    FTransform Transform;
};

class UInstancedStaticMeshComponent : public UStaticMeshComponent
{
    DECLARE_CLASS(UInstancedStaticMeshComponent, UStaticMeshComponent)

public:
    std::vector<FInstancedStaticMeshInstanceData> PerInstanceSMData;

    int32 GetInstanceCount() const { return static_cast<int32>(PerInstanceSMData.size()); }
    // Returns the new instance's index.
    int32 AddInstance(const FTransform& InstanceTransform, bool bWorldSpace = false);
    // False (and OutInstanceTransform untouched) for an index out of range.
    bool GetInstanceTransform(int32 InstanceIndex, FTransform& OutInstanceTransform,
                              bool bWorldSpace = false) const;
    bool UpdateInstanceTransform(int32 InstanceIndex, const FTransform& NewInstanceTransform,
                                 bool bWorldSpace = false);
    bool RemoveInstance(int32 InstanceIndex);
    void ClearInstances();
};
