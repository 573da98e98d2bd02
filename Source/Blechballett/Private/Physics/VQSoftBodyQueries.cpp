// The poses a soft body offers to everything that needs one: the body frame from the reference
// nodes, the centre of mass and velocity of the main body part (torn-off parts do not drag them), and
// per-node rotations for the visual mesh's bones.

#include "Physics/VQSoftBody.h"

#include "Math/MathUtility.h"

#include <cmath>

namespace
{
constexpr int32 MaxSkinRotationIterations = 4;
// A bone's turn is final once the next curved step would turn it by less than this, rad (a hundredth
// of a degree, far below what the eye sees on a bone).
constexpr float SkinRotationTolerance = 2.e-4f;
// The stop for plain steps, whose size says little about the distance left, and the largest turn of
// one step, rad.
constexpr float SkinPlainStepTolerance = 1.e-7f;
constexpr float SkinMaxRotationStep = 1.f;
// The curved step is taken only where the curvature's leading minors exceed this share of the
// objective's scale (tr(R^T A), squared and cubed for the larger minors).
constexpr float SkinMinCurvatureShare = 1.e-3f;

// The rotation part of the matrix whose columns are Columns, refined from InOutRotation. The same
// steps as the shape matching of the sub-step (the curved step where the curvature is safely positive,
// else the plain gradient step), but a bone only needs to be right to the eye: it stops as soon as a
// curved step would be small, before taking it. Converged bones of a car at rest or in smooth motion
// so cost one evaluation instead of the full count of steps.
void RefineSkinRotation(const std::array<FVector3f, 3>& Columns, FQuat4f& InOutRotation)
{
    FQuat4f Q = InOutRotation;
    for (int32 Iteration = 0; Iteration < MaxSkinRotationIterations; ++Iteration)
    {
        // The axes of Q, i.e. the columns of its rotation matrix.
        const float X2 = Q.X + Q.X, Y2 = Q.Y + Q.Y, Z2 = Q.Z + Q.Z;
        const float XX = Q.X * X2, YY = Q.Y * Y2, ZZ = Q.Z * Z2;
        const float XY = Q.X * Y2, XZ = Q.X * Z2, YZ = Q.Y * Z2;
        const float WX = Q.W * X2, WY = Q.W * Y2, WZ = Q.W * Z2;
        const FVector3f R[3] = {FVector3f(1.f - (YY + ZZ), XY + WZ, XZ - WY),
                                FVector3f(XY - WZ, 1.f - (XX + ZZ), YZ + WX),
                                FVector3f(XZ + WY, YZ - WX, 1.f - (XX + YY))};
        const FVector3f Gradient = (R[0] ^ Columns[0]) + (R[1] ^ Columns[1]) + (R[2] ^ Columns[2]);
        const float Trace = (R[0] | Columns[0]) + (R[1] | Columns[1]) + (R[2] | Columns[2]);

        // Curvature tr(R^T A) 1 - sym(A R^T), symmetric: six entries.
        float H[3][3];
        for (int32 Row = 0; Row < 3; ++Row)
        {
            for (int32 Col = Row; Col < 3; ++Col)
            {
                const float Sum = Columns[0][Row] * R[0][Col] + Columns[0][Col] * R[0][Row] +
                                  Columns[1][Row] * R[1][Col] + Columns[1][Col] * R[1][Row] +
                                  Columns[2][Row] * R[2][Col] + Columns[2][Col] * R[2][Row];
                H[Row][Col] = H[Col][Row] = (Row == Col ? Trace : 0.f) - 0.5f * Sum;
            }
        }
        // Sylvester's test with a margin; the third minor is the determinant the solve divides by.
        const float C00 = H[1][1] * H[2][2] - H[1][2] * H[1][2];
        const float C01 = H[1][2] * H[0][2] - H[0][1] * H[2][2];
        const float C02 = H[0][1] * H[1][2] - H[1][1] * H[0][2];
        const float Minor2 = H[0][0] * H[1][1] - H[0][1] * H[0][1];
        const float Det = H[0][0] * C00 + H[0][1] * C01 + H[0][2] * C02;
        const bool bCurved = Trace > 0.f && H[0][0] > SkinMinCurvatureShare * Trace &&
                             Minor2 > SkinMinCurvatureShare * Trace * Trace &&
                             Det > SkinMinCurvatureShare * Trace * Trace * Trace;
        FVector3f Omega;
        if (bCurved)
        {
            const float C11 = H[0][0] * H[2][2] - H[0][2] * H[0][2];
            const float C12 = H[0][1] * H[0][2] - H[0][0] * H[1][2];
            const float C22 = Minor2;
            const FVector3f& G = Gradient;
            Omega = FVector3f(C00 * G.X + C01 * G.Y + C02 * G.Z, C01 * G.X + C11 * G.Y + C12 * G.Z,
                              C02 * G.X + C12 * G.Y + C22 * G.Z) /
                    Det;
        }
        else
        {
            Omega = Gradient / (FMath::Abs(Trace) + 1.e-9f);
        }
        const float Angle = Omega.Size();
        if (!(Angle >= (bCurved ? SkinRotationTolerance : SkinPlainStepTolerance)))
        {
            break;
        }
        Q = FQuat4f(Omega / Angle, FMath::Min(Angle, SkinMaxRotationStep)) * Q;
        const float SizeSquared = Q.SizeSquared();
        Q = SizeSquared < 1.e-8f ? FQuat4f::Identity : Q * (1.f / std::sqrt(SizeSquared));
    }
    InOutRotation = Q;
}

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

namespace
{
// Axes shorter than this before normalisation have no direction, m.
constexpr float MinKnuckleAxisLength = 1.e-4f;

FVector3f KnuckleAxis(const FVector3f& V)
{
    const float Size = V.Size();
    return Size < MinKnuckleAxisLength || !std::isfinite(Size) ? FVector3f(0.f) : V * (1.f / Size);
}
} // namespace

FVQKnuckleFrame FVQKnuckleFrame::FromJoints(const FVector3f& Lbj, const FVector3f& Ubj, const FVector3f& Tr)
{
    FVQKnuckleFrame Frame;
    Frame.Origin = Lbj;
    Frame.X = KnuckleAxis(Ubj - Lbj);
    const FVector3f ToTr = Tr - Lbj;
    Frame.Y = KnuckleAxis(ToTr - Frame.X * (ToTr | Frame.X));
    Frame.Z = Frame.X ^ Frame.Y;
    return Frame;
}

FVector3f FVQKnuckleFrame::ToLocalPoint(const FVector3f& Point) const
{
    return ToLocalVector(Point - Origin);
}

FVQKnuckleFrame FVQSoftBody::GetKnuckleFrame(int32 Wheel) const
{
    const FVQWheelDef& D = Def->wheels[static_cast<size_t>(Wheel)];
    return FVQKnuckleFrame::FromJoints(Positions[D.LBJ], Positions[D.UBJ], Positions[D.TR]);
}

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
    // Q as a matrix once, instead of a quaternion rotation per column of every node.
    const FVector3f QAxes[3] = {Q.GetAxisX(), Q.GetAxisY(), Q.GetAxisZ()};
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
            Column = QAxes[0] * Column.X + QAxes[1] * Column.Y + QAxes[2] * Column.Z;
        }

        // Warm-started from the previous frame, a converged bone takes no step at all.
        RefineSkinRotation(Columns, NodeRotations[I]);
    }
}
