/*
 * Keeps the pose, the section visibility and the bounds of a component that shows a skeletal mesh,
 * and lets a poseable variant move single bones by name. Setting a mesh sizes the per-section
 * flags and the transforms; later calls check their indices against those sizes. The poseable
 * class holds parent-relative transforms as its source and rebuilds the component-space ones from
 * them after a bone is changed, from the root down. That rebuild has an AVX pass and a plain one
 * with the same results. Changes to pose or visibility end by marking the render state dirty.
 */
#include "Components/SkinnedMeshComponent.h"

#include "Components/PoseableMeshComponent.h"
#include "Engine/SkeletalMesh.h"
#include "HAL/PlatformCpu.h"
#include "Materials/MaterialInterface.h"

#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

IMPLEMENT_CLASS(USkinnedMeshComponent, "Engine")
{
    Class.AddProperty("bComponentUseFixedSkelBounds", &USkinnedMeshComponent::bComponentUseFixedSkelBounds);
}

// Rebuilds the visibility flags, one per section of each LOD, so sections hidden before are shown
// again even when the same mesh is set. The pose survives only when no reset is asked for and the
// bone count is unchanged; the transforms then carry over by index, whatever the bones are called.
void USkinnedMeshComponent::SetSkinnedAssetAndUpdate(USkeletalMesh* NewMesh, bool bReinitPose)
{
    // An invalid mesh is stored as null, so the other methods only need to test the pointer.
    SkinnedAsset = IsValid(NewMesh) ? NewMesh : nullptr;
    HiddenSections.clear();
    if (const FSkeletalMeshRenderData* RenderData =
            SkinnedAsset ? SkinnedAsset->GetResourceForRendering() : nullptr)
    {
        for (const FSkeletalMeshLODRenderData& LOD : RenderData->LODRenderData)
        {
            HiddenSections.emplace_back(LOD.RenderSections.size(), false);
        }
    }
    const size_t NumBones = SkinnedAsset ? size_t(SkinnedAsset->GetRefSkeleton().GetNum()) : 0;
    if (bReinitPose || ComponentSpaceTransforms.size() != NumBones)
    {
        ComponentSpaceTransforms =
            SkinnedAsset ? SkinnedAsset->GetComponentSpaceRefPose() : std::vector<FTransform>{};
    }
    // CalcBounds reads both the asset and the component-space transforms, so this comes after both
    // are set.
    UpdateBounds();
    MarkRenderStateDirty();
}

int32 USkinnedMeshComponent::GetNumBones() const
{
    return SkinnedAsset ? SkinnedAsset->GetRefSkeleton().GetNum() : 0;
}

int32 USkinnedMeshComponent::GetBoneIndex(FName BoneName) const
{
    return SkinnedAsset ? SkinnedAsset->GetRefSkeleton().FindBoneIndex(BoneName) : INDEX_NONE;
}

FName USkinnedMeshComponent::GetBoneName(int32 BoneIndex) const
{
    return SkinnedAsset ? SkinnedAsset->GetRefSkeleton().GetBoneName(BoneIndex) : NAME_None;
}

FTransform USkinnedMeshComponent::GetBoneTransform(int32 BoneIndex) const
{
    // INDEX_NONE from a failed name lookup lands here too, so an unknown bone reads as the
    // component's own place.
    if (BoneIndex < 0 || BoneIndex >= static_cast<int32>(ComponentSpaceTransforms.size()))
    {
        return GetComponentTransform();
    }
    // A product applies its left side first: bone to component, then component to world.
    return ComponentSpaceTransforms[size_t(BoneIndex)] * GetComponentTransform();
}

// Acts only when the section exists in that LOD and uses MaterialID; a pair that does not match
// changes nothing. The flags store "hidden", hence the negated bShow.
void USkinnedMeshComponent::ShowMaterialSection(int32 MaterialID, int32 SectionIndex, bool bShow,
                                                int32 LODIndex)
{
    const FSkeletalMeshRenderData* RenderData =
        SkinnedAsset ? SkinnedAsset->GetResourceForRendering() : nullptr;
    if (!RenderData || LODIndex < 0 || LODIndex >= static_cast<int32>(HiddenSections.size()))
    {
        return;
    }
    const auto& Sections = RenderData->LODRenderData[size_t(LODIndex)].RenderSections;
    if (SectionIndex < 0 || SectionIndex >= static_cast<int32>(Sections.size()) ||
        Sections[size_t(SectionIndex)].MaterialIndex != MaterialID)
    {
        return;
    }
    HiddenSections[size_t(LODIndex)][size_t(SectionIndex)] = !bShow;
    MarkRenderStateDirty();
}

void USkinnedMeshComponent::ShowAllMaterialSections(int32 LODIndex)
{
    if (LODIndex >= 0 && LODIndex < static_cast<int32>(HiddenSections.size()))
    {
        std::fill(HiddenSections[size_t(LODIndex)].begin(), HiddenSections[size_t(LODIndex)].end(), false);
        MarkRenderStateDirty();
    }
}

// A section or LOD out of range counts as not shown.
bool USkinnedMeshComponent::IsSectionShown(int32 SectionIndex, int32 LODIndex) const
{
    if (LODIndex < 0 || LODIndex >= static_cast<int32>(HiddenSections.size()) || SectionIndex < 0 ||
        SectionIndex >= static_cast<int32>(HiddenSections[size_t(LODIndex)].size()))
    {
        return false;
    }
    return !HiddenSections[size_t(LODIndex)][size_t(SectionIndex)];
}

std::vector<FName> USkinnedMeshComponent::GetMaterialSlotNames() const
{
    // A name's position in the list is its slot index, the same index GetMeshMaterial takes.
    std::vector<FName> Names;
    if (SkinnedAsset)
    {
        for (const FSkeletalMaterial& Material : SkinnedAsset->GetMaterials())
        {
            Names.push_back(Material.MaterialSlotName);
        }
    }
    return Names;
}

UMaterialInterface* USkinnedMeshComponent::GetMeshMaterial(int32 ElementIndex) const
{
    if (!SkinnedAsset || ElementIndex < 0 ||
        ElementIndex >= static_cast<int32>(SkinnedAsset->GetMaterials().size()))
    {
        return nullptr;
    }
    return SkinnedAsset->GetMaterials()[size_t(ElementIndex)].MaterialInterface;
}

int32 USkinnedMeshComponent::GetNumMeshMaterials() const
{
    return SkinnedAsset ? static_cast<int32>(SkinnedAsset->GetMaterials().size()) : 0;
}

FBoxSphereBounds USkinnedMeshComponent::CalcBounds(const FTransform& LocalToWorld) const
{
    if (!SkinnedAsset)
    {
        return Super::CalcBounds(LocalToWorld);
    }
    // Mesh bounds of radius 0 are left out, so the box starts empty instead of as a point that
    // would then be stretched to the bones.
    FBox3f Box = SkinnedAsset->GetBounds().SphereRadius > 0.0 ? SkinnedAsset->GetBounds().GetBox() : FBox3f();
    if (!bComponentUseFixedSkelBounds)
    {
        for (const FTransform& Bone : ComponentSpaceTransforms)
        {
            // Stretches the mesh's box to the origins of the posed bones: a box reaching up to Z =
            // 180 with a hand bone raised to Z = 220 ends at 220. With
            // bComponentUseFixedSkelBounds set, the pose has no effect on the bounds.
            Box += FVector3f(Bone.GetLocation());
        }
    }
    if (!Box.IsValid())
    {
        return Super::CalcBounds(LocalToWorld);
    }
    return FBoxSphereBounds(Box).TransformBy(LocalToWorld);
}

IMPLEMENT_CLASS(UPoseableMeshComponent, "Engine") {}

// Resets the parent-relative pose under the same kind of test the base uses for the
// component-space one, so the two change together. Both then hold the mesh's reference pose, one
// relative to the parent and one already composed, which is why no RefreshBoneTransforms follows.
void UPoseableMeshComponent::SetSkinnedAssetAndUpdate(USkeletalMesh* NewMesh, bool bReinitPose)
{
    const size_t NumBones = IsValid(NewMesh) ? size_t(NewMesh->GetRefSkeleton().GetNum()) : 0;
    const bool bResetLocalPose = bReinitPose || BoneSpaceTransforms.size() != NumBones;
    Super::SetSkinnedAssetAndUpdate(NewMesh, bReinitPose);
    if (bResetLocalPose)
    {
        BoneSpaceTransforms =
            SkinnedAsset ? SkinnedAsset->GetRefSkeleton().GetRefBonePose() : std::vector<FTransform>{};
    }
}

namespace
{
// The identity, its zeros of either sign (a root converted from another axis convention has some
// negative ones).
bool IsIdentity(const FTransform& Transform)
{
    const FQuat& Q = Transform.GetRotation();
    const FVector& T = Transform.GetTranslation();
    const FVector& S = Transform.GetScale3D();
    // W = -1 with zero X, Y and Z is the same rotation but is refused: multiplying by it flips the
    // signs of a child's quaternion, so a copy would not have the same bits.
    return Q.X == 0.0 && Q.Y == 0.0 && Q.Z == 0.0 && Q.W == 1.0 && T.X == 0.0 && T.Y == 0.0 && T.Z == 0.0 &&
           S.X == 1.0 && S.Y == 1.0 && S.Z == 1.0;
}

// Whether the product with an identity parent gives Local back to the bit: each coordinate of the
// rotation and translation comes out as itself plus products with zeros, which only a zero (its sign)
// or a value that is not finite would notice; the scale is multiplied by 1.
bool SurvivesIdentityParent(const FTransform& Local)
{
    const FQuat& Q = Local.GetRotation();
    const FVector& T = Local.GetTranslation();
    const FVector& S = Local.GetScale3D();
    const auto Plain = [](double V) { return std::abs(V) > 0.0 && std::abs(V) < HUGE_VAL; };
    const auto Finite = [](double V) { return std::abs(V) < HUGE_VAL; };
    // A zero is refused because -0.0 + 0.0 gives +0.0. A bone at translation (0, 10, 0) therefore
    // takes the full product, with an equal value but perhaps another sign on its zeros. Scale may
    // be zero, since multiplying by 1 keeps the sign.
    return Plain(Q.X) && Plain(Q.Y) && Plain(Q.Z) && Plain(Q.W) && Plain(T.X) && Plain(T.Y) && Plain(T.Z) &&
           Finite(S.X) && Finite(S.Y) && Finite(S.Z);
}

#if defined(__x86_64__) || defined(__i386__)
// The same test and the copy on AVX registers: a transform is ten doubles, rotation, translation and
// scale one after another, so it loads (and stores) as two registers of four and one of two. The
// products of the other bones are the same operations as in the pass without AVX (no fused
// multiply-add), so either pass gives the same bits.
static_assert(sizeof(FTransform) == 10 * sizeof(double));

// Copies Local to Out when the product with an identity parent would give it back; returns whether
// it did.
__attribute__((target("avx"))) inline bool CopyIfSurvivesIdentityParent(const FTransform& Local,
                                                                        FTransform& Out)
{
    // In[0..3] is the rotation, In[4..6] the translation, In[7] the X scale and In[8..9] the Y and
    // Z scale. The loads are the unaligned kind, as the transforms need not lie on 32-byte
    // boundaries.
    const double* In = reinterpret_cast<const double*>(&Local);
    const __m256d Rotation = _mm256_loadu_pd(In);
    const __m256d TranslationAndScaleX = _mm256_loadu_pd(In + 4);
    const __m128d ScaleYZ = _mm_loadu_pd(In + 8);
    // Every bit but the sign, so the AND below takes absolute values.
    const __m256d NoSign = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffll));
    const __m256d Infinity = _mm256_set1_pd(HUGE_VAL);
    const __m256d Zero = _mm256_setzero_pd();
    const __m256d AbsRotation = _mm256_and_pd(Rotation, NoSign);
    const __m256d AbsTranslation = _mm256_and_pd(TranslationAndScaleX, NoSign);
    const __m128d AbsScale = _mm_and_pd(ScaleYZ, _mm256_castpd256_pd128(NoSign));
    // Ordered comparisons: a coordinate that is no number is neither above 0 nor below infinity.
    const int32 RotationPlain = _mm256_movemask_pd(_mm256_and_pd(
        _mm256_cmp_pd(AbsRotation, Zero, _CMP_GT_OQ), _mm256_cmp_pd(AbsRotation, Infinity, _CMP_LT_OQ)));
    // Bit 3 of this mask belongs to the X scale, which may be zero, so only the low three bits are
    // tested below. The finite test covers the X scale as well and needs all four bits.
    const int32 TranslationAboveZero = _mm256_movemask_pd(_mm256_cmp_pd(AbsTranslation, Zero, _CMP_GT_OQ));
    const int32 TranslationFinite = _mm256_movemask_pd(_mm256_cmp_pd(AbsTranslation, Infinity, _CMP_LT_OQ));
    const int32 ScaleFinite =
        _mm_movemask_pd(_mm_cmp_pd(AbsScale, _mm256_castpd256_pd128(Infinity), _CMP_LT_OQ));
    if (RotationPlain != 0xF || (TranslationAboveZero & 0x7) != 0x7 || TranslationFinite != 0xF ||
        ScaleFinite != 0x3)
    {
        return false;
    }
    // Out is written only once every test has passed; after a false return the caller still has to
    // fill it with the product.
    double* Target = reinterpret_cast<double*>(&Out);
    _mm256_storeu_pd(Target, Rotation);
    _mm256_storeu_pd(Target + 4, TranslationAndScaleX);
    _mm_storeu_pd(Target + 8, ScaleYZ);
    return true;
}

// RefreshBoneTransforms' pass over the bones, with the test and copy above.
__attribute__((target("avx"))) void ComposeBonesAvx(const std::vector<FTransform>& BoneSpace,
                                                    const std::vector<FTransform>& RefPose,
                                                    const std::vector<FMeshBoneInfo>& Info,
                                                    std::vector<FTransform>& ComponentSpace)
{
    // The arrays' pointers and sizes taken once: the stores of the transforms could otherwise be
    // taken to change the vectors, which would be read again for every bone.
    const FTransform* const Pose = BoneSpace.data();
    const size_t NumPosed = BoneSpace.size();
    const FTransform* const Ref = RefPose.data();
    const FMeshBoneInfo* const Bones = Info.data();
    FTransform* const Out = ComponentSpace.data();
    const size_t NumBones = ComponentSpace.size();
    bool bIdentityRoot = false;
    // Relies on parents standing before their children, which FReferenceSkeleton::Add enforces:
    // Out[Parent] is final by the time a child reads it.
    for (size_t I = 0; I < NumBones; ++I)
    {
        // Bones past the end of the posed array take their reference pose.
        const FTransform& Local = I < NumPosed ? Pose[I] : Ref[I];
        const int32 Parent = Bones[I].ParentIndex;
        if (Parent == INDEX_NONE)
        {
            Out[I] = Local;
            // Only bone 0 decides the flag, because the shortcut below is taken only for children
            // of bone 0.
            bIdentityRoot = I == 0 ? IsIdentity(Local) : bIdentityRoot;
        }
        else if (!(Parent == 0 && bIdentityRoot && CopyIfSurvivesIdentityParent(Local, Out[I])))
        {
            Out[I] = Local * Out[size_t(Parent)];
        }
    }
}
#endif
} // namespace

// Rebuilds every component-space transform from the parent-relative ones, then the bounds that
// depend on them. It has to run after any write to BoneSpaceTransforms, or readers such as
// GetBoneTransform keep returning the old pose.
void UPoseableMeshComponent::RefreshBoneTransforms()
{
    if (!SkinnedAsset)
    {
        return;
    }
    const FReferenceSkeleton& Skeleton = SkinnedAsset->GetRefSkeleton();
    const size_t NumBones = size_t(Skeleton.GetNum());
    ComponentSpaceTransforms.resize(NumBones);
    const std::vector<FMeshBoneInfo>& Info = Skeleton.GetRefBoneInfo();
    const std::vector<FTransform>& RefPose = Skeleton.GetRefBonePose();
    // A root at the identity (as a mesh whose bones are authored in component space has it) passes
    // its children's transforms through: they are copied instead of multiplied, to the same bits.
#if defined(__x86_64__) || defined(__i386__)
    if (FPlatformCpu::HasAvx())
    {
        // The function is compiled for AVX whatever the rest of the program targets, so it may
        // only be reached after the run-time check; without AVX its instructions would fault.
        ComposeBonesAvx(BoneSpaceTransforms, RefPose, Info, ComponentSpaceTransforms);
        UpdateBounds();
        MarkRenderStateDirty();
        return;
    }
#endif
    bool bIdentityRoot = false;
    for (size_t I = 0; I < NumBones; ++I)
    {
        const FTransform& Local = I < BoneSpaceTransforms.size() ? BoneSpaceTransforms[I] : RefPose[I];
        const int32 Parent = Info[I].ParentIndex;
        if (Parent == INDEX_NONE)
        {
            ComponentSpaceTransforms[I] = Local;
            bIdentityRoot = I == 0 ? IsIdentity(Local) : bIdentityRoot;
        }
        else if (Parent == 0 && bIdentityRoot && SurvivesIdentityParent(Local))
        {
            ComponentSpaceTransforms[I] = Local;
        }
        else
        {
            ComponentSpaceTransforms[I] = Local * ComponentSpaceTransforms[size_t(Parent)];
        }
    }
    UpdateBounds();
    MarkRenderStateDirty();
}

// Turns the wanted transform into one relative to the parent bone, stores it and rebuilds the
// pose. With the component at (100, 0, 0), the parent bone at (0, 0, 50) and no rotation or scale,
// a world position of (100, 0, 80) becomes (0, 0, 80) in the component and (0, 0, 30) on the
// parent. Child bones keep their own relative transforms and so move along.
void UPoseableMeshComponent::SetBoneTransformByName(FName BoneName, const FTransform& InTransform,
                                                    bool bWorldSpace)
{
    const int32 Bone = GetBoneIndex(BoneName);
    // Without a mesh GetBoneIndex gives INDEX_NONE, so SkinnedAsset is not null past this check.
    if (Bone == INDEX_NONE || Bone >= static_cast<int32>(BoneSpaceTransforms.size()))
    {
        return;
    }
    FTransform ComponentSpace = bWorldSpace ? InTransform * GetComponentTransform().Inverse() : InTransform;
    const int32 Parent = SkinnedAsset->GetRefSkeleton().GetParentIndex(Bone);
    if (Parent != INDEX_NONE && Parent < static_cast<int32>(ComponentSpaceTransforms.size()))
    {
        // The parent's transform is the one from the last refresh, so when several bones are set,
        // parents should be set before their children.
        ComponentSpace = ComponentSpace * ComponentSpaceTransforms[size_t(Parent)].Inverse();
    }
    BoneSpaceTransforms[size_t(Bone)] = ComponentSpace;
    RefreshBoneTransforms();
}

// For an unknown bone the answer is the component's own origin in the space asked for: its world
// transform, or the identity.
FTransform UPoseableMeshComponent::GetBoneTransformByName(FName BoneName, bool bWorldSpace) const
{
    const int32 Bone = GetBoneIndex(BoneName);
    if (Bone == INDEX_NONE || Bone >= static_cast<int32>(ComponentSpaceTransforms.size()))
    {
        return bWorldSpace ? GetComponentTransform() : FTransform::Identity;
    }
    return bWorldSpace ? GetBoneTransform(Bone) : ComponentSpaceTransforms[size_t(Bone)];
}

// Puts back only this bone's transform relative to its parent. Its ancestors and descendants keep
// any pose they were given, so the bone returns to its reference place only if its ancestors are
// there too.
void UPoseableMeshComponent::ResetBoneTransformByName(FName BoneName)
{
    const int32 Bone = GetBoneIndex(BoneName);
    if (Bone != INDEX_NONE && Bone < static_cast<int32>(BoneSpaceTransforms.size()))
    {
        BoneSpaceTransforms[size_t(Bone)] = SkinnedAsset->GetRefSkeleton().GetRefBonePose()[size_t(Bone)];
        RefreshBoneTransforms();
    }
}
