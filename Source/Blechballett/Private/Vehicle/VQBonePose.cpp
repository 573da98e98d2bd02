#include "Vehicle/VQBonePose.h"

#include "HAL/PlatformCpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VQ_BONE_POSE_AVX 1
#endif

namespace
{
bool IsPosed(const FVQBonePoseJob& Job, size_t K)
{
    return Job.Bones[K].Node < Job.NumNodes && Job.Bones[K].Bone < Job.NumPose;
}

// One bone's pose; returns its mesh-space location.
FVector PoseOne(const FVQBonePoseJob& Job, size_t K, std::span<FTransform> Pose)
{
    const int32 Node = Job.Bones[K].Node;
    const int32 Bone = Job.Bones[K].Bone;
    const FVector CarPosition =
        Job.InverseRotation.RotateVector(FVector(Job.Positions[Node]) * 100.0 + Job.OriginInFrame);
    const FVector MeshPosition = Job.Fit.CarToMesh(CarPosition);
    FQuat Rotation(Job.NodeRotations[Node]);
    if (!Job.bIdentityFit)
    {
        Rotation = Job.Fit.CarRotationToMesh(Rotation);
    }
    const FQuat BoneRotation =
        Job.BoneRotations.empty() ? FQuat(Job.Bones[K].Rotation) : Job.BoneRotations[K];
    const FTransform ComponentSpace(Rotation * BoneRotation, MeshPosition,
                                    Job.BoneScales.empty() ? Job.BoneScale : Job.BoneScales[K]);
    Pose[Bone] = Job.bRootBoneIdentity ? ComponentSpace : ComponentSpace * Job.InverseRoot;
    return MeshPosition;
}

#if VQ_BONE_POSE_AVX
#define VQ_AVX __attribute__((target("avx")))

// A transform is ten doubles: the rotation's X, Y, Z, W, the translation, the scale.
static_assert(sizeof(FTransform) == 10 * sizeof(double));
static_assert(sizeof(FQuat) == 4 * sizeof(double) && sizeof(FVector) == 3 * sizeof(double));

// Rows of four doubles to columns (its own inverse).
VQ_AVX inline void Transpose4(__m256d& A, __m256d& B, __m256d& C, __m256d& D)
{
    const __m256d T0 = _mm256_unpacklo_pd(A, B);
    const __m256d T1 = _mm256_unpackhi_pd(A, B);
    const __m256d T2 = _mm256_unpacklo_pd(C, D);
    const __m256d T3 = _mm256_unpackhi_pd(C, D);
    A = _mm256_permute2f128_pd(T0, T2, 0x20);
    B = _mm256_permute2f128_pd(T1, T3, 0x20);
    C = _mm256_permute2f128_pd(T0, T2, 0x31);
    D = _mm256_permute2f128_pd(T1, T3, 0x31);
}

// X, Y, Z of a float vector as doubles (the fourth lane 0), reading its twelve bytes only (one
// masked load).
VQ_AVX inline __m256d LoadPosition(const FVector3f& P)
{
    return _mm256_cvtps_pd(_mm_maskload_ps(&P.X, _mm_setr_epi32(-1, -1, -1, 0)));
}

VQ_AVX inline __m256d LoadQuat(const FQuat4f& Q)
{
    return _mm256_cvtps_pd(_mm_loadu_ps(&Q.X));
}

VQ_AVX inline __m256d LoadQuat(const FQuat& Q)
{
    return _mm256_loadu_pd(&Q.X);
}

struct FLaneBounds
{
    __m256d Min;
    __m256d Max;
    bool bAny = false;

    // The running box of FMath::Min / FMath::Max (A < B ? A : B), which is what minpd / maxpd do
    // with the box first: ties and NaNs come out as they do one by one.
    VQ_AVX void Add(__m256d P)
    {
        if (!bAny)
        {
            Min = Max = P;
            bAny = true;
        }
        else
        {
            Min = _mm256_min_pd(Min, P);
            Max = _mm256_max_pd(Max, P);
        }
    }
};

VQ_AVX FVQBonePoseBounds PoseInFours(const FVQBonePoseJob& InJob, std::span<FTransform> Pose)
{
    // A copy of its own: the vector stores of the transforms may alias anything, so the job's spans
    // would otherwise be read again after every bone.
    const FVQBonePoseJob Job = InJob;
    const FVQMeshFit& Fit = Job.Fit;
    const __m256d Hundred = _mm256_set1_pd(100.0);
    const __m256d Two = _mm256_set1_pd(2.0);
    const __m256d OX = _mm256_set1_pd(Job.OriginInFrame.X);
    const __m256d OY = _mm256_set1_pd(Job.OriginInFrame.Y);
    const __m256d OZ = _mm256_set1_pd(Job.OriginInFrame.Z);
    const __m256d QX = _mm256_set1_pd(Job.InverseRotation.X);
    const __m256d QY = _mm256_set1_pd(Job.InverseRotation.Y);
    const __m256d QZ = _mm256_set1_pd(Job.InverseRotation.Z);
    const __m256d QW = _mm256_set1_pd(Job.InverseRotation.W);
    const __m256d FitScale = _mm256_set1_pd(Fit.Scale);
    __m256d Offset[3];
    __m256d Sign[3];
    for (int32 J = 0; J < 3; ++J)
    {
        Offset[J] = _mm256_set1_pd(Fit.Offset[J]);
        Sign[J] = _mm256_set1_pd(Fit.Sign[J]);
    }
    const bool bFloatRotations = Job.BoneRotations.empty();
    const bool bSharedScale = Job.BoneScales.empty();
    FLaneBounds Bounds;
    Bounds.Min = Bounds.Max = _mm256_setzero_pd();
    const size_t NumBones = Job.Bones.size();
    size_t K = 0;
    for (; K + 4 <= NumBones; K += 4)
    {
        if (!(IsPosed(Job, K) && IsPosed(Job, K + 1) && IsPosed(Job, K + 2) && IsPosed(Job, K + 3)))
        {
            for (size_t L = K; L < K + 4; ++L)
            {
                if (IsPosed(Job, L))
                {
                    const FVector P = PoseOne(Job, L, Pose);
                    Bounds.Add(_mm256_setr_pd(P.X, P.Y, P.Z, 0.0));
                }
            }
            continue;
        }
        const AVQVehicle::FDrivenBone* Bone = &Job.Bones[K];
        // The node positions, one bone per lane.
        __m256d PX = LoadPosition(Job.Positions[Bone[0].Node]);
        __m256d PY = LoadPosition(Job.Positions[Bone[1].Node]);
        __m256d PZ = LoadPosition(Job.Positions[Bone[2].Node]);
        __m256d PW = LoadPosition(Job.Positions[Bone[3].Node]);
        Transpose4(PX, PY, PZ, PW);
        PX = _mm256_add_pd(_mm256_mul_pd(PX, Hundred), OX);
        PY = _mm256_add_pd(_mm256_mul_pd(PY, Hundred), OY);
        PZ = _mm256_add_pd(_mm256_mul_pd(PZ, Hundred), OZ);
        // RotateVector: Twice = (Q ^ V) * 2, then V + Twice * W + (Q ^ Twice).
        const __m256d TX = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(QY, PZ), _mm256_mul_pd(QZ, PY)), Two);
        const __m256d TY = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(QZ, PX), _mm256_mul_pd(QX, PZ)), Two);
        const __m256d TZ = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(QX, PY), _mm256_mul_pd(QY, PX)), Two);
        __m256d Car[3];
        Car[0] = _mm256_add_pd(_mm256_add_pd(PX, _mm256_mul_pd(TX, QW)),
                               _mm256_sub_pd(_mm256_mul_pd(QY, TZ), _mm256_mul_pd(QZ, TY)));
        Car[1] = _mm256_add_pd(_mm256_add_pd(PY, _mm256_mul_pd(TY, QW)),
                               _mm256_sub_pd(_mm256_mul_pd(QZ, TX), _mm256_mul_pd(QX, TZ)));
        Car[2] = _mm256_add_pd(_mm256_add_pd(PZ, _mm256_mul_pd(TZ, QW)),
                               _mm256_sub_pd(_mm256_mul_pd(QX, TY), _mm256_mul_pd(QY, TX)));
        // CarToMesh: (Car - Offset) * Sign / Scale, into the mapped axis.
        __m256d Mesh[4];
        for (int32 J = 0; J < 3; ++J)
        {
            Mesh[Fit.Map[J]] =
                _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(Car[J], Offset[J]), Sign[J]), FitScale);
        }
        Mesh[3] = _mm256_setzero_pd();
        Transpose4(Mesh[0], Mesh[1], Mesh[2], Mesh[3]);

        // The node's rotation times the bone's reference rotation.
        __m256d AX = LoadQuat(Job.NodeRotations[Bone[0].Node]);
        __m256d AY = LoadQuat(Job.NodeRotations[Bone[1].Node]);
        __m256d AZ = LoadQuat(Job.NodeRotations[Bone[2].Node]);
        __m256d AW = LoadQuat(Job.NodeRotations[Bone[3].Node]);
        Transpose4(AX, AY, AZ, AW);
        __m256d BX, BY, BZ, BW;
        if (bFloatRotations)
        {
            BX = LoadQuat(Bone[0].Rotation);
            BY = LoadQuat(Bone[1].Rotation);
            BZ = LoadQuat(Bone[2].Rotation);
            BW = LoadQuat(Bone[3].Rotation);
        }
        else
        {
            BX = LoadQuat(Job.BoneRotations[K]);
            BY = LoadQuat(Job.BoneRotations[K + 1]);
            BZ = LoadQuat(Job.BoneRotations[K + 2]);
            BW = LoadQuat(Job.BoneRotations[K + 3]);
        }
        Transpose4(BX, BY, BZ, BW);
        __m256d RX = _mm256_sub_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(AW, BX), _mm256_mul_pd(AX, BW)), _mm256_mul_pd(AY, BZ)),
            _mm256_mul_pd(AZ, BY));
        __m256d RY = _mm256_add_pd(
            _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(AW, BY), _mm256_mul_pd(AX, BZ)), _mm256_mul_pd(AY, BW)),
            _mm256_mul_pd(AZ, BX));
        __m256d RZ = _mm256_add_pd(
            _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(AW, BZ), _mm256_mul_pd(AX, BY)), _mm256_mul_pd(AY, BX)),
            _mm256_mul_pd(AZ, BW));
        __m256d RW = _mm256_sub_pd(
            _mm256_sub_pd(_mm256_sub_pd(_mm256_mul_pd(AW, BW), _mm256_mul_pd(AX, BX)), _mm256_mul_pd(AY, BY)),
            _mm256_mul_pd(AZ, BZ));
        Transpose4(RX, RY, RZ, RW);

        // The box grows bone by bone, in the list's order.
        Bounds.Add(Mesh[0]);
        Bounds.Add(Mesh[1]);
        Bounds.Add(Mesh[2]);
        Bounds.Add(Mesh[3]);
        // Each bone's transform straight from the registers: its rotation, then its location with
        // the scale's X on the fourth lane (the location's is unused), then the scale's Y and Z.
        const __m256d Rotation[4] = {RX, RY, RZ, RW};
        for (int32 L = 0; L < 4; ++L)
        {
            const FVector& Scale = bSharedScale ? Job.BoneScale : Job.BoneScales[K + L];
            double* Out = reinterpret_cast<double*>(&Pose[Bone[L].Bone]);
            _mm256_storeu_pd(Out, Rotation[L]);
            _mm256_storeu_pd(Out + 4, _mm256_blend_pd(Mesh[L], _mm256_broadcast_sd(&Scale.X), 0x8));
            _mm_storeu_pd(Out + 8, _mm_loadu_pd(&Scale.Y));
        }
    }
    for (; K < NumBones; ++K)
    {
        if (IsPosed(Job, K))
        {
            const FVector P = PoseOne(Job, K, Pose);
            Bounds.Add(_mm256_setr_pd(P.X, P.Y, P.Z, 0.0));
        }
    }
    FVQBonePoseBounds Result;
    if (Bounds.bAny)
    {
        alignas(32) double Min[4];
        alignas(32) double Max[4];
        _mm256_store_pd(Min, Bounds.Min);
        _mm256_store_pd(Max, Bounds.Max);
        Result.Min = FVector(Min[0], Min[1], Min[2]);
        Result.Max = FVector(Max[0], Max[1], Max[2]);
        Result.bAny = true;
    }
    return Result;
}
#undef VQ_AVX
#endif
} // namespace

bool CanPoseBonesInFours()
{
#if VQ_BONE_POSE_AVX
    return FPlatformCpu::HasAvx();
#else
    return false;
#endif
}

FVQBonePoseBounds PoseDrivenBonesOneByOne(const FVQBonePoseJob& Job, std::span<FTransform> Pose)
{
    FVQBonePoseBounds Bounds;
    for (size_t K = 0; K < Job.Bones.size(); ++K)
    {
        if (!IsPosed(Job, K))
        {
            continue;
        }
        const FVector MeshPosition = PoseOne(Job, K, Pose);
        if (!Bounds.bAny)
        {
            Bounds.Min = Bounds.Max = MeshPosition;
            Bounds.bAny = true;
        }
        else
        {
            Bounds.Min =
                FVector(FMath::Min(Bounds.Min.X, MeshPosition.X), FMath::Min(Bounds.Min.Y, MeshPosition.Y),
                        FMath::Min(Bounds.Min.Z, MeshPosition.Z));
            Bounds.Max =
                FVector(FMath::Max(Bounds.Max.X, MeshPosition.X), FMath::Max(Bounds.Max.Y, MeshPosition.Y),
                        FMath::Max(Bounds.Max.Z, MeshPosition.Z));
        }
    }
    return Bounds;
}

FVQBonePoseBounds PoseDrivenBonesInFours(const FVQBonePoseJob& Job, std::span<FTransform> Pose)
{
#if VQ_BONE_POSE_AVX
    // The lanes take the fit's plain form only: the axis map a permutation, the node rotations
    // used as they are and each bone's transform stored without the root's inverse.
    const auto& Map = Job.Fit.Map;
    const bool bPermutation = Map[0] >= 0 && Map[0] < 3 && Map[1] >= 0 && Map[1] < 3 && Map[2] >= 0 &&
                              Map[2] < 3 && Map[0] != Map[1] && Map[0] != Map[2] && Map[1] != Map[2];
    if (bPermutation && Job.bIdentityFit && Job.bRootBoneIdentity)
    {
        return PoseInFours(Job, Pose);
    }
#endif
    return PoseDrivenBonesOneByOne(Job, Pose);
}

FVQBonePoseBounds PoseDrivenBones(const FVQBonePoseJob& Job, std::span<FTransform> Pose)
{
    return CanPoseBonesInFours() ? PoseDrivenBonesInFours(Job, Pose) : PoseDrivenBonesOneByOne(Job, Pose);
}
