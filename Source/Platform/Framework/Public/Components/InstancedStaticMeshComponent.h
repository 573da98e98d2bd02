#pragma once

// One mesh drawn and collided at many transforms. Instance transforms are relative to the
// component. Each instance may carry NumCustomDataFloats floats that its material reads (colours,
// fades); an instance scaled to zero is parked: it is kept but not drawn.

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
    // NumCustomDataFloats values per instance, instance after instance.
    std::vector<float> PerInstanceSMCustomData;
    int32 NumCustomDataFloats = 0;
    // cm from the eye: instances nearer than the start or farther than the end (when the end is
    // above 0) are not drawn.
    int32 InstanceStartCullDistance = 0;
    int32 InstanceEndCullDistance = 0;

    int32 GetInstanceCount() const { return static_cast<int32>(PerInstanceSMData.size()); }
    // Returns the new instance's index.
    int32 AddInstance(const FTransform& InstanceTransform, bool bWorldSpace = false);
    // Adds many instances and rebuilds collision once; the new indices when asked for.
    std::vector<int32> AddInstances(const std::vector<FTransform>& InstanceTransforms, bool bShouldReturnIndices,
                                    bool bWorldSpace = false);
    void SetCullDistances(int32 StartCullDistance, int32 EndCullDistance);
    // False (and OutInstanceTransform untouched) for an index out of range.
    bool GetInstanceTransform(int32 InstanceIndex, FTransform& OutInstanceTransform,
                              bool bWorldSpace = false) const;
    bool UpdateInstanceTransform(int32 InstanceIndex, const FTransform& NewInstanceTransform,
                                 bool bWorldSpace = false);
    // Replaces the transforms of instances StartInstanceIndex onward (as many as given, within the
    // instance count) and rebuilds collision once. False when the start is out of range.
    bool BatchUpdateInstancesTransforms(int32 StartInstanceIndex,
                                        const std::vector<FTransform>& NewInstancesTransforms,
                                        bool bWorldSpace = false, bool bMarkRenderStateDirty = false,
                                        bool bTeleport = false);
    bool RemoveInstance(int32 InstanceIndex);
    void ClearInstances();

    // Resizes every instance's custom data (new values are 0; a negative count counts as 0).
    void SetNumCustomDataFloats(int32 InNumCustomDataFloats);
    // False for an instance or a data index out of range.
    bool SetCustomDataValue(int32 InstanceIndex, int32 CustomDataIndex, float CustomDataValue,
                            bool bMarkRenderStateDirty = false);
    float GetCustomDataValue(int32 InstanceIndex, int32 CustomDataIndex) const;
};
