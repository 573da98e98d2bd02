// The poses a soft body offers to everything that needs one: the body frame from the reference
// nodes, the centre of mass and velocity of the main body part (torn-off parts do not drag them), and
// per-node rotations for the visual mesh's bones.

#include "Physics/VQSoftBody.h"

#include "Math/MathUtility.h"

#include <cmath>

namespace
{
struct FReferenceFrame
{
    FVector F;
    FVector S;
    FVector U;
    FVector Centre;
};

// F runs from the pair r2, r3 toward the pair r0, r1, G from r0, r2 toward r1, r3.
FReferenceFrame ComputeReferenceFrame(const std::vector<FVector3f>& P, const std::vector<int32>& Ref)
{
    const FVector R0(P[Ref[0]]);
    const FVector R1(P[Ref[1]]);
    const FVector R2(P[Ref[2]]);
    const FVector R3(P[Ref[3]]);
    FReferenceFrame Frame;
    Frame.F = ((R0 + R1) - (R2 + R3)).GetSafeNormal(1.e-8);
    const FVector G = ((R1 + R3) - (R0 + R2)).GetSafeNormal(1.e-8);
    Frame.U = (Frame.F ^ G).GetSafeNormal(1.e-8);
    Frame.S = Frame.U ^ Frame.F;
    Frame.Centre = (R0 + R1 + R2 + R3) * 0.25;
    return Frame;
}
} // namespace

FVector MassWeightedSum(int32 Count, const FVector3f* Positions, const float* Masses)
{
    FVector Sum(0.0);
    for (int32 I = 0; I < Count; ++I)
    {
        Sum += FVector(Positions[I]) * double(Masses[I]);
    }
    return Sum;
}

FVector3f FVQSoftBody::GetCenterOfMass() const
{
    const int32 N = NumNodes();
    if (N == 0)
    {
        return FVector3f(0.f);
    }
    double Mass = 0.0;
    FVector Sum(0.0);
    for (int32 I = 0; I < N; ++I)
    {
        if (NodePart[I] == BodyPart)
        {
            Mass += Masses[I];
            Sum += FVector(Positions[I]) * double(Masses[I]);
        }
    }
    return Mass > 0.0 ? FVector3f(Sum / Mass) : Positions[0];
}

FVector3f FVQSoftBody::GetVelocity() const
{
    double Mass = 0.0;
    FVector Sum(0.0);
    for (int32 I = 0; I < NumNodes(); ++I)
    {
        if (NodePart[I] == BodyPart)
        {
            Mass += Masses[I];
            Sum += FVector(Velocities[I]) * double(Masses[I]);
        }
    }
    return Mass > 0.0 ? FVector3f(Sum / Mass) : FVector3f(0.f);
}

FTransform FVQSoftBody::GetBodyTransform() const
{
    if (!IsBuilt())
    {
        return FTransform(FQuat::Identity, Origin * 100.0);
    }
    if (Def->refNodes.size() <= 3)
    {
        return FTransform(FQuat::Identity, (FVector(Positions[0]) + Origin) * 100.0);
    }
    const FReferenceFrame Rest = ComputeReferenceFrame(RestPositions, Def->refNodes);
    const FReferenceFrame Cur = ComputeReferenceFrame(Positions, Def->refNodes);
    // transpose(R_rest) * R_cur in row-vector form: a design-space axis e_i goes to
    // F_cur * F_rest_i + S_cur * S_rest_i + U_cur * U_rest_i, carrying the rest frame onto the current.
    const auto Image = [&Rest, &Cur](int32 Axis)
    { return Cur.F * Rest.F[Axis] + Cur.S * Rest.S[Axis] + Cur.U * Rest.U[Axis]; };
    const FQuat Rotation = FQuat::MakeFromAxes(Image(0), Image(1), Image(2));
    const FVector Location = (Cur.Centre - Rotation.RotateVector(Rest.Centre) + Origin) * 100.0;
    return FTransform(Rotation, Location);
}

void FVQSoftBody::ComputeSkinningFrames(const FQuat4f& Q)
{
    for (int32 I = 0; I < NumNodes(); ++I)
    {
        const std::vector<int32>& List = SkinNeighbours[I];
        if (List.size() < 2)
        {
            continue;
        }
        // A = sum of (current offset) (rest offset)^T; its columns a_k. Q is linear, so it turns the
        // summed columns instead of every offset (3 rotations a node instead of one per neighbour).
        const FVector3f Self = Positions[I];
        std::array<FVector3f, 3> Columns{};
        for (int32 J : List)
        {
            const FVector3f Cur = Positions[J] - Self;
            const FVector3f Rest = RestPositions[J] - RestPositions[I];
            Columns[0] += Cur * Rest.X;
            Columns[1] += Cur * Rest.Y;
            Columns[2] += Cur * Rest.Z;
        }
        for (FVector3f& Column : Columns)
        {
            Column = Q.RotateVector(Column);
        }

        // Warm-started rotation extraction: turn r until its columns align with those of A.
        FQuat4f R = NodeRotations[I];
        for (int32 Iteration = 0; Iteration < 4; ++Iteration)
        {
            const FVector3f C0 = R.GetAxisX();
            const FVector3f C1 = R.GetAxisY();
            const FVector3f C2 = R.GetAxisZ();
            const FVector3f Omega =
                ((C0 ^ Columns[0]) + (C1 ^ Columns[1]) + (C2 ^ Columns[2])) /
                (FMath::Abs((C0 | Columns[0]) + (C1 | Columns[1]) + (C2 | Columns[2])) + 1.e-9f);
            const float W = Omega.Size();
            if (W < 1.e-7f)
            {
                break;
            }
            R = FQuat4f(Omega / W, W) * R;
            const float SizeSquared = R.SizeSquared();
            R = SizeSquared < 1.e-8f ? FQuat4f::Identity : R * (1.f / std::sqrt(SizeSquared));
        }
        NodeRotations[I] = R;
    }
}
