/*
 * Implements a component that shows one static mesh and a second that places many copies of it.
 * The mesh pointer supplies the material slots, local bounds and body setup, and is checked with
 * IsValid before each use. The instanced component keeps component-relative transforms in
 * PerInstanceSMData and a flat float array with NumCustomDataFloats values per instance; the two
 * must stay in step, so adding, removing and clearing instances adjusts both. World-space input is
 * converted on the way in and back on the way out. Edits write the data first and refresh physics
 * and render state afterwards.
 */
#include "Components/StaticMeshComponent.h"

#include "Components/InstancedStaticMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "HAL/PlatformCpu.h"

#include <immintrin.h>

IMPLEMENT_CLASS(UStaticMeshComponent, "Engine")
{
    Class.AddProperty("StaticMesh", &UStaticMeshComponent::StaticMesh);
}

// Setting the mesh already in use returns false and skips the costly rebuilds. Null is accepted
// and leaves the component without a mesh.
bool UStaticMeshComponent::SetStaticMesh(UStaticMesh* NewMesh)
{
    if (NewMesh == StaticMesh)
    {
        return false;
    }
    // CalcBounds and GetBodySetup read this pointer, so it has to be stored before physics and
    // bounds are refreshed.
    StaticMesh = NewMesh;
    RecreatePhysicsState();
    UpdateBounds();
    MarkRenderStateDirty();
    return true;
}

std::vector<FName> UStaticMeshComponent::GetMaterialSlotNames() const
{
    std::vector<FName> Names;
    if (IsValid(StaticMesh))
    {
        for (const FStaticMaterial& Material : StaticMesh->GetStaticMaterials())
        {
            Names.push_back(Material.MaterialSlotName);
        }
    }
    return Names;
}

// A mesh with no named slots counts as one slot in GetNumMeshMaterials, yet index 0 gives null
// here, so callers looping over that count must handle null.
UMaterialInterface* UStaticMeshComponent::GetMeshMaterial(int32 ElementIndex) const
{
    if (!IsValid(StaticMesh) || ElementIndex < 0 ||
        ElementIndex >= static_cast<int32>(StaticMesh->GetStaticMaterials().size()))
    {
        return nullptr;
    }
    return StaticMesh->GetStaticMaterials()[size_t(ElementIndex)].MaterialInterface;
}

int32 UStaticMeshComponent::GetNumMeshMaterials() const
{
    // A mesh without named slots still has the one slot its sections use.
    return IsValid(StaticMesh) ? FMath::Max(1, static_cast<int32>(StaticMesh->GetStaticMaterials().size()))
                               : 0;
}

namespace
{
// FBoxSphereBounds::TransformBy with the eight corners four side by side on AVX lanes. Every corner
// takes TransformPosition's operations in their order (the target has no fused multiply-add), and
// the box is the running minimum and maximum in corner order, so the bounds keep every bit. Moving
// a car moves its wheels and their parts every frame, and each one's bounds come from here.
__attribute__((target("avx"))) FBoxSphereBounds TransformBoundsAvx(const FBoxSphereBounds& Bounds,
                                                                   const FTransform& M)
{
    const FVector& O = Bounds.Origin;
    const FVector& E = Bounds.BoxExtent;
    const FQuat& Q = M.GetRotation();
    const FVector& S = M.GetScale3D();
    const FVector& T = M.GetTranslation();
    // Corner C takes +E on axis A where bit A of C is set, else -E; corners 0-3 in Lo, 4-7 in Hi.
    const __m256d LX = _mm256_add_pd(_mm256_set1_pd(O.X), _mm256_setr_pd(-E.X, E.X, -E.X, E.X));
    // Bit 1 of the corner number picks the Y sign: lanes 0 and 1 take -E.Y, lanes 2 and 3 take
    // +E.Y.
    const __m256d LY = _mm256_add_pd(_mm256_set1_pd(O.Y), _mm256_setr_pd(-E.Y, -E.Y, E.Y, E.Y));
    // Bit 2 is the same for four neighbouring corners, so Z needs one uniform vector per half,
    // while LX and LY serve both halves.
    const __m256d LZ[2] = {_mm256_add_pd(_mm256_set1_pd(O.Z), _mm256_set1_pd(-E.Z)),
                           _mm256_add_pd(_mm256_set1_pd(O.Z), _mm256_set1_pd(E.Z))};
    const __m256d QX = _mm256_set1_pd(Q.X), QY = _mm256_set1_pd(Q.Y), QZ = _mm256_set1_pd(Q.Z);
    const __m256d QW = _mm256_set1_pd(Q.W);
    const __m256d Two = _mm256_set1_pd(2.0);
    // Indexed by axis, then by corner. The aligned stores below need 32-byte addresses: each row
    // is 64 bytes long and its second half starts 32 bytes in, so every store meets that.
    alignas(32) double World[3][8];
    for (int32 Half = 0; Half < 2; ++Half)
    {
        // Scale3D * P, then RotateVector: Twice = (Q ^ V) * 2, V + Twice * W + (Q ^ Twice).
        const __m256d VX = _mm256_mul_pd(_mm256_set1_pd(S.X), LX);
        const __m256d VY = _mm256_mul_pd(_mm256_set1_pd(S.Y), LY);
        const __m256d VZ = _mm256_mul_pd(_mm256_set1_pd(S.Z), LZ[Half]);
        const __m256d TX = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(QY, VZ), _mm256_mul_pd(QZ, VY)), Two);
        const __m256d TY = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(QZ, VX), _mm256_mul_pd(QX, VZ)), Two);
        const __m256d TZ = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(QX, VY), _mm256_mul_pd(QY, VX)), Two);
        // The sums are grouped as (V + Twice * W) + cross product. Floating-point addition is not
        // associative, so regrouping could change the last bits and break the match with the
        // scalar path.
        const __m256d RX = _mm256_add_pd(_mm256_add_pd(VX, _mm256_mul_pd(TX, QW)),
                                         _mm256_sub_pd(_mm256_mul_pd(QY, TZ), _mm256_mul_pd(QZ, TY)));
        const __m256d RY = _mm256_add_pd(_mm256_add_pd(VY, _mm256_mul_pd(TY, QW)),
                                         _mm256_sub_pd(_mm256_mul_pd(QZ, TX), _mm256_mul_pd(QX, TZ)));
        const __m256d RZ = _mm256_add_pd(_mm256_add_pd(VZ, _mm256_mul_pd(TZ, QW)),
                                         _mm256_sub_pd(_mm256_mul_pd(QX, TY), _mm256_mul_pd(QY, TX)));
        _mm256_store_pd(&World[0][4 * Half], _mm256_add_pd(RX, _mm256_set1_pd(T.X)));
        _mm256_store_pd(&World[1][4 * Half], _mm256_add_pd(RY, _mm256_set1_pd(T.Y)));
        _mm256_store_pd(&World[2][4 * Half], _mm256_add_pd(RZ, _mm256_set1_pd(T.Z)));
    }
    // Corner 0 seeds both limits, so no artificial huge start value is needed and the loop begins
    // at corner 1.
    FVector Min(World[0][0], World[1][0], World[2][0]);
    FVector Max = Min;
    for (int32 Corner = 1; Corner < 8; ++Corner)
    {
        const FVector P(World[0][Corner], World[1][Corner], World[2][Corner]);
        Min = Min.ComponentMin(P);
        Max = Max.ComponentMax(P);
    }
    // Centre and half-size of the box: a Min.X of 2 and a Max.X of 6 give origin 4 and extent 2.
    // The radius grows by the largest absolute axis scale, so the sphere still covers the shape
    // under uneven or mirrored scale.
    return FBoxSphereBounds((Min + Max) * 0.5, (Max - Min) * 0.5, Bounds.SphereRadius * S.GetAbsMax());
}
} // namespace

// Without a valid mesh, or with a mesh whose box was never filled, there is nothing to transform
// and the parent class decides the bounds.
FBoxSphereBounds UStaticMeshComponent::CalcBounds(const FTransform& LocalToWorld) const
{
    if (!IsValid(StaticMesh) || !StaticMesh->GetBoundingBox().IsValid())
    {
        return Super::CalcBounds(LocalToWorld);
    }
    const FBoxSphereBounds Local(StaticMesh->GetBoundingBox());
    // Only TransformBoundsAvx is compiled for AVX, so the processor must be asked at run time;
    // executing it on one without AVX would raise an illegal instruction. Both branches must keep
    // giving identical results.
    return FPlatformCpu::HasAvx() ? TransformBoundsAvx(Local, LocalToWorld) : Local.TransformBy(LocalToWorld);
}

UBodySetup* UStaticMeshComponent::GetBodySetup() const
{
    return IsValid(StaticMesh) ? StaticMesh->GetBodySetup() : nullptr;
}

IMPLEMENT_STRUCT(FInstancedStaticMeshInstanceData, "Engine")
{
    Struct.AddProperty("Transform", &FInstancedStaticMeshInstanceData::Transform);
}

IMPLEMENT_CLASS(UInstancedStaticMeshComponent, "Engine")
{
    Class.AddProperty("PerInstanceSMData", &UInstancedStaticMeshComponent::PerInstanceSMData);
    Class.AddProperty("NumCustomDataFloats", &UInstancedStaticMeshComponent::NumCustomDataFloats);
    Class.AddProperty("PerInstanceSMCustomData", &UInstancedStaticMeshComponent::PerInstanceSMCustomData);
    Class.AddProperty("InstanceStartCullDistance", &UInstancedStaticMeshComponent::InstanceStartCullDistance);
    Class.AddProperty("InstanceEndCullDistance", &UInstancedStaticMeshComponent::InstanceEndCullDistance);
}

namespace
{
// Inverts each axis on its own and maps a scale within 1e-8 of zero to 0 instead of infinity: (2,
// 0, -4) becomes (0.5, 0, -0.25). An axis the component flattens therefore gives an instance scale
// of 0.
FVector SafeReciprocal(const FVector& V)
{
    const auto Inv = [](double S) { return FMath::Abs(S) <= 1.e-8 ? 0.0 : 1.0 / S; };
    return FVector(Inv(V.X), Inv(V.Y), Inv(V.Z));
}

// Undoes the Local * Component product that GetInstanceTransform uses. For an unrotated component
// at X = 100 with scale 2, a world instance at X = 110 with scale 4 becomes local X = 5 with scale
// 2; going back, 5 * 2 + 100 = 110 and 2 * 2 = 4.
FTransform WorldToComponentLocal(const FTransform& Component, const FTransform& World)
{
    return FTransform(Component.GetRotation().Inverse() * World.GetRotation(),
                      Component.InverseTransformPosition(World.GetLocation()),
                      World.GetScale3D() * SafeReciprocal(Component.GetScale3D()));
}
} // namespace

// Appends, so the indices of existing instances stay valid and the new one is the last. Each call
// rebuilds physics; AddInstances does so once for a whole list.
int32 UInstancedStaticMeshComponent::AddInstance(const FTransform& InstanceTransform, bool bWorldSpace)
{
    FInstancedStaticMeshInstanceData Data;
    Data.Transform =
        bWorldSpace ? WorldToComponentLocal(GetComponentTransform(), InstanceTransform) : InstanceTransform;
    PerInstanceSMData.push_back(Data);
    // New floats land at the end of the array, which is where the new instance's block belongs, so
    // earlier values keep their places. Growing to 3 instances with 2 floats each gives 6 values,
    // the last two being 0.
    PerInstanceSMCustomData.resize(PerInstanceSMData.size() * size_t(NumCustomDataFloats), 0.f);
    RecreatePhysicsState();
    MarkRenderStateDirty();
    return GetInstanceCount() - 1;
}

std::vector<int32>
UInstancedStaticMeshComponent::AddInstances(const std::vector<FTransform>& InstanceTransforms,
                                            bool bShouldReturnIndices, bool bWorldSpace)
{
    std::vector<int32> Indices;
    // Returning here avoids a physics rebuild and a render update when nothing is added.
    if (InstanceTransforms.empty())
    {
        return Indices;
    }
    PerInstanceSMData.reserve(PerInstanceSMData.size() + InstanceTransforms.size());
    for (const FTransform& Transform : InstanceTransforms)
    {
        if (bShouldReturnIndices)
        {
            // Taken before the push, so it is the index this instance is about to get: with 3
            // instances present, the first new one is 3.
            Indices.push_back(GetInstanceCount());
        }
        FInstancedStaticMeshInstanceData Data;
        Data.Transform = bWorldSpace ? WorldToComponentLocal(GetComponentTransform(), Transform) : Transform;
        PerInstanceSMData.push_back(Data);
    }
    PerInstanceSMCustomData.resize(PerInstanceSMData.size() * size_t(NumCustomDataFloats), 0.f);
    RecreatePhysicsState();
    MarkRenderStateDirty();
    return Indices;
}

void UInstancedStaticMeshComponent::SetCullDistances(int32 StartCullDistance, int32 EndCullDistance)
{
    InstanceStartCullDistance = StartCullDistance;
    InstanceEndCullDistance = EndCullDistance;
    MarkRenderStateDirty();
}

// On a bad index the output transform is left as the caller had it, so the return value must be
// checked.
bool UInstancedStaticMeshComponent::GetInstanceTransform(int32 InstanceIndex,
                                                         FTransform& OutInstanceTransform,
                                                         bool bWorldSpace) const
{
    if (InstanceIndex < 0 || InstanceIndex >= GetInstanceCount())
    {
        return false;
    }
    const FTransform& Local = PerInstanceSMData[size_t(InstanceIndex)].Transform;
    // The left operand applies first: the instance is placed within the component, then moved with
    // the component into the world.
    OutInstanceTransform = bWorldSpace ? Local * GetComponentTransform() : Local;
    return true;
}

// Rebuilds physics on each successful call. For many instances in a row
// BatchUpdateInstancesTransforms is cheaper, with one rebuild at most.
bool UInstancedStaticMeshComponent::UpdateInstanceTransform(int32 InstanceIndex,
                                                            const FTransform& NewInstanceTransform,
                                                            bool bWorldSpace)
{
    if (InstanceIndex < 0 || InstanceIndex >= GetInstanceCount())
    {
        return false;
    }
    PerInstanceSMData[size_t(InstanceIndex)].Transform =
        bWorldSpace ? WorldToComponentLocal(GetComponentTransform(), NewInstanceTransform)
                    : NewInstanceTransform;
    RecreatePhysicsState();
    MarkRenderStateDirty();
    return true;
}

bool UInstancedStaticMeshComponent::BatchUpdateInstancesTransforms(
    int32 StartInstanceIndex, const std::vector<FTransform>& NewInstancesTransforms, bool bWorldSpace,
    bool bMarkRenderStateDirty, bool bTeleport)
{
    if (StartInstanceIndex < 0 || StartInstanceIndex >= GetInstanceCount())
    {
        return false;
    }
    // Clips the list to the instances that exist: with 5 instances, a start of 3 and 4 transforms,
    // only 2 are written and the call still returns true. The range check above keeps the unsigned
    // subtraction from wrapping.
    const size_t Count =
        FMath::Min(NewInstancesTransforms.size(), PerInstanceSMData.size() - size_t(StartInstanceIndex));
    for (size_t I = 0; I < Count; ++I)
    {
        PerInstanceSMData[size_t(StartInstanceIndex) + I].Transform =
            bWorldSpace ? WorldToComponentLocal(GetComponentTransform(), NewInstancesTransforms[I])
                        : NewInstancesTransforms[I];
    }
    // Parked particles and other render-only instances have no collision; rebuilding it for them
    // every frame would be pure cost.
    if (GetCollisionEnabled() != ECollisionEnabled::NoCollision)
    {
        RecreatePhysicsState();
    }
    MarkRenderStateDirty();
    return true;
}

// Later instances move down by one, so any index above the removed one that a caller holds now
// names a different instance.
bool UInstancedStaticMeshComponent::RemoveInstance(int32 InstanceIndex)
{
    if (InstanceIndex < 0 || InstanceIndex >= GetInstanceCount())
    {
        return false;
    }
    PerInstanceSMData.erase(PerInstanceSMData.begin() + InstanceIndex);
    // Cuts out the block of the same instance: with 3 floats each, instance 2 owns elements 6 to
    // 8. When there are no custom floats the range is empty and nothing is erased.
    const auto First = PerInstanceSMCustomData.begin() + ptrdiff_t(InstanceIndex) * NumCustomDataFloats;
    PerInstanceSMCustomData.erase(First, First + NumCustomDataFloats);
    RecreatePhysicsState();
    MarkRenderStateDirty();
    return true;
}

// The number of custom floats per instance is kept, so instances added later get blocks of the
// same size.
void UInstancedStaticMeshComponent::ClearInstances()
{
    PerInstanceSMData.clear();
    PerInstanceSMCustomData.clear();
    RecreatePhysicsState();
    MarkRenderStateDirty();
}

// Changing the count changes where every instance's block starts, so the values are copied into a
// new array instead of resizing in place. Negative counts are treated as 0.
void UInstancedStaticMeshComponent::SetNumCustomDataFloats(int32 InNumCustomDataFloats)
{
    const int32 NewCount = FMath::Max(0, InNumCustomDataFloats);
    if (NewCount == NumCustomDataFloats)
    {
        return;
    }
    std::vector<float> NewData(PerInstanceSMData.size() * size_t(NewCount), 0.f);
    const int32 Kept = FMath::Min(NewCount, NumCustomDataFloats);
    for (size_t Instance = 0; Instance < PerInstanceSMData.size(); ++Instance)
    {
        for (int32 I = 0; I < Kept; ++I)
        {
            // Read with the old stride, written with the new. Going from 2 to 3 floats, instance 1
            // moves from elements 2 and 3 to 3 and 4, and element 5 keeps its 0. When shrinking,
            // the values beyond the new count are dropped.
            NewData[Instance * size_t(NewCount) + size_t(I)] =
                PerInstanceSMCustomData[Instance * size_t(NumCustomDataFloats) + size_t(I)];
        }
    }
    PerInstanceSMCustomData = std::move(NewData);
    // Replaced only after the copy, which still needs the old count to find its source elements.
    NumCustomDataFloats = NewCount;
    MarkRenderStateDirty();
}

bool UInstancedStaticMeshComponent::SetCustomDataValue(int32 InstanceIndex, int32 CustomDataIndex,
                                                       float CustomDataValue, bool bMarkRenderStateDirty)
{
    // Both indices need their own check because they are merged into one: with 2 floats each,
    // custom index 2 of instance 0 would silently hit the first value of instance 1.
    if (InstanceIndex < 0 || InstanceIndex >= GetInstanceCount() || CustomDataIndex < 0 ||
        CustomDataIndex >= NumCustomDataFloats)
    {
        return false;
    }
    PerInstanceSMCustomData[size_t(InstanceIndex) * size_t(NumCustomDataFloats) + size_t(CustomDataIndex)] =
        CustomDataValue;
    // The renderer sends the custom data with the transforms; a caller that updates the transforms
    // in the same frame need not mark twice, but an unmarked change still shows with the next mark.
    if (bMarkRenderStateDirty)
    {
        MarkRenderStateDirty();
    }
    return true;
}

// An index out of range reads as 0, which cannot be told apart from a value that was never set.
float UInstancedStaticMeshComponent::GetCustomDataValue(int32 InstanceIndex, int32 CustomDataIndex) const
{
    if (InstanceIndex < 0 || InstanceIndex >= GetInstanceCount() || CustomDataIndex < 0 ||
        CustomDataIndex >= NumCustomDataFloats)
    {
        return 0.f;
    }
    return PerInstanceSMCustomData[size_t(InstanceIndex) * size_t(NumCustomDataFloats) +
                                   size_t(CustomDataIndex)];
}
