/*
 * Works out how mesh space sits in car space and turns that into transforms. FitMeshToCar gives
 * each axis map and sign pattern its own least-squares scale and centre-matching offset, then
 * ranks the candidates by their worst point pair. The resulting FVQMeshFit is self-contained: its
 * methods read only its own map, signs, scale and offset. MeshAxisInCar and MeshFromCarDirection
 * carry directions across in opposite senses, and the rotation methods build on them.
 */
#include "Vehicle/VQVehicleFit.h"

#include <limits>

namespace
{
// The axis maps in the order they are tried.
constexpr std::array<std::array<int32, 3>, 6> AxisMaps = {{
    {0, 1, 2},
    {0, 2, 1},
    {1, 0, 2},
    {1, 2, 0},
    {2, 0, 1},
    {2, 1, 0},
}};

// The determinant of the signed permutation: the permutation's parity times the three signs.
double Determinant(const FVQMeshFit& Fit)
{
    // Map {1, 0, 2} has one inversion, so with three positive signs the result is -1, a mirror.
    const std::array<int32, 3>& M = Fit.Map;
    int32 Inversions = 0;
    for (int32 I = 0; I < 3; ++I)
    {
        for (int32 J = I + 1; J < 3; ++J)
        {
            Inversions += M[I] > M[J] ? 1 : 0;
        }
    }
    const double Parity = (Inversions % 2 == 0) ? 1.0 : -1.0;
    return Parity * Fit.Sign[0] * Fit.Sign[1] * Fit.Sign[2];
}

FVector MeshFromCarDirection(const FVQMeshFit& Fit, const FVector& Car)
{
    FVector Mesh;
    for (int32 J = 0; J < 3; ++J)
    {
        // Scale and offset stay out, so a unit direction keeps its length.
        Mesh[Fit.Map[J]] = Car[J] * Fit.Sign[J];
    }
    return Mesh;
}
} // namespace

bool FVQMeshFit::IsMirrored() const
{
    return Determinant(*this) < 0.0;
}

FQuat FVQMeshFit::CarRotationToMesh(const FQuat& CarRotation) const
{
    // Each mesh axis goes into car space, is turned there and comes back. A mirrored fit crosses
    // the mirror twice, so the three axes still form a proper rotation.
    const FVector X = MeshFromCarDirection(*this, CarRotation.RotateVector(MeshAxisInCar(0)));
    const FVector Y = MeshFromCarDirection(*this, CarRotation.RotateVector(MeshAxisInCar(1)));
    const FVector Z = MeshFromCarDirection(*this, CarRotation.RotateVector(MeshAxisInCar(2)));
    return FQuat::MakeFromAxes(X, Y, Z);
}

FTransform FVQMeshFit::ToTransform() const
{
    FVector X = MeshAxisInCar(0);
    FVector Scale3D(Scale);
    // A mirror is not a rotation: carry it in the scale of the first axis instead.
    if (IsMirrored())
    {
        // The flipped axis and the negative scale cancel, so points land where MeshToCar puts
        // them.
        X = -X;
        Scale3D.X = -Scale;
    }
    return FTransform(FQuat::MakeFromAxes(X, MeshAxisInCar(1), MeshAxisInCar(2)), Offset, Scale3D);
}

FVQMeshFit FitMeshToCar(std::span<const FVector> Mesh, std::span<const FVector> Car)
{
    FVQMeshFit Best;
    const size_t N = FMath::Min(Mesh.size(), Car.size());
    if (N == 0)
    {
        return Best;
    }
    FVector MeshCentre(0.0);
    FVector CarCentre(0.0);
    for (size_t I = 0; I < N; ++I)
    {
        MeshCentre += Mesh[I];
        CarCentre += Car[I];
    }
    MeshCentre /= double(N);
    CarCentre /= double(N);
    double Denominator = 0.0;
    for (size_t I = 0; I < N; ++I)
    {
        Denominator += (Mesh[I] - MeshCentre).SizeSquared();
    }

    // The identity is the starting best, so a fit in which every candidate is rejected (or every
    // error is not a number) still has a defined answer.
    double BestError = std::numeric_limits<double>::max();
    for (const std::array<int32, 3>& Map : AxisMaps)
    {
        for (int32 Pattern = 0; Pattern < 8; ++Pattern)
        {
            FVQMeshFit Candidate;
            Candidate.Map = Map;
            for (int32 J = 0; J < 3; ++J)
            {
                Candidate.Sign[J] = (Pattern & (1 << J)) ? -1.0 : 1.0;
            }
            double Scale = 1.0;
            // With a single point, or all mesh points coinciding, there is no spread to measure:
            // the scale stays 1 and only the centres are aligned.
            if (Denominator > 0.0)
            {
                double Numerator = 0.0;
                for (size_t I = 0; I < N; ++I)
                {
                    const FVector D = Mesh[I] - MeshCentre;
                    for (int32 J = 0; J < 3; ++J)
                    {
                        Numerator += Candidate.Sign[J] * D[Map[J]] * (Car[I][J] - CarCentre[J]);
                    }
                }
                // Mesh x of 0 and 2 against car x of 0 and 200 gives 200 / 2 = 100; the flipped
                // sign gives -100 and is rejected.
                Scale = Numerator / Denominator;
                // Written negated so that a scale that is not a number is rejected too.
                if (!(Scale > 0.0))
                {
                    continue;
                }
            }
            Candidate.Scale = Scale;
            for (int32 J = 0; J < 3; ++J)
            {
                Candidate.Offset[J] = CarCentre[J] - Candidate.Sign[J] * MeshCentre[Map[J]] * Scale;
            }
            double Error = 0.0;
            for (size_t I = 0; I < N; ++I)
            {
                Error = FMath::Max(Error, FVector::Dist(Candidate.MeshToCar(Mesh[I]), Car[I]));
            }
            // Strictly less, so a tie keeps the earlier candidate.
            if (Error < BestError)
            {
                BestError = Error;
                Best = Candidate;
            }
        }
    }
    return Best;
}
