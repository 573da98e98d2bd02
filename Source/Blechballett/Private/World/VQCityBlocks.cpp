// The contents of one block of the generated city: its plate, kerbs, and a park or buildings.

#include "VQCityGenerator.h"

#include <cmath>

// Fills the area between the inner edges of four roads, in cm. The plate's top lies at z = 10, so
// trees and buildings start from 10. Stream is shared with the rest of Build, so adding, dropping
// or reordering a draw here changes everything generated afterwards.
void AVQCityGenerator::FillBlock(float X0, float Y0, float X1, float Y1, FRandomStream& Stream)
{
    const FVector2D Centre((X0 + X1) / 2.0, (Y0 + Y1) / 2.0);
    const float E = float(Centre.Size()) / 100.f;
    // The draw is made only beyond 150 m. The four blocks around the origin have their centres
    // 73.5 m out, so they never become parks and consume no number here.
    const bool bPark = E > 150.f && Stream.GetFraction() < 0.09f;
    AddCityInstance(bPark ? "Park" : "Sidewalk", FVector(Centre.X, Centre.Y, 5.0),
                    FVector(X1 - X0, Y1 - Y0, 10.0), 0.f);
    AddKerb(FVector(X0, Y0, 0), FVector(X1, Y0, 0), FVector2D(0, -1));
    AddKerb(FVector(X0, Y1, 0), FVector(X1, Y1, 0), FVector2D(0, 1));
    AddKerb(FVector(X0, Y0, 0), FVector(X0, Y1, 0), FVector2D(-1, 0));
    AddKerb(FVector(X1, Y0, 0), FVector(X1, Y1, 0), FVector2D(1, 0));

    if (bPark)
    {
        GreenAreas.emplace_back(FVector2D(X0, Y0), FVector2D(X1, Y1));
        for (int32 Tree = 0; Tree < 14; ++Tree)
        {
            const float Uy = Stream.GetFraction();
            const float Ux = Stream.GetFraction();
            const float U = Stream.GetFraction();
            const float Uc = Stream.GetFraction();
            // A crown is at most 676 across, so the margin of 600 keeps it inside the block.
            const double X = X0 + 600.0 + Ux * (X1 - X0 - 1200.0);
            const double Y = Y0 + 600.0 + Uy * (Y1 - Y0 - 1200.0);
            const float Trunk = 28.f + 17.5f * U;
            // Centre minus half the height is 170 + 100U - (160 + 100U) = 10, so a trunk of any
            // size stands on the plate.
            AddCityInstance("Trunk", FVector(X, Y, 170.f + 100.f * U),
                            FVector(Trunk, Trunk, 320.f + 200.f * U), 0.f);
            const float F = 416.f + 260.f * U;
            AddCityInstance("Crown", FVector(X, Y, F + 10.f), FVector(F, F, 480.f + 300.f * U), 360.f * Uc);
        }
        return;
    }

    const float InX0 = X0 + 380.f;
    const float InY0 = Y0 + 380.f;
    const float InX1 = X1 - 380.f;
    const float InY1 = Y1 - 380.f;
    int32 N = 2;
    // Blocks from 300 m up to 650 m out keep N = 2 without a draw; the others draw once. The block
    // then gets N x N lots.
    if (E < 300.f)
    {
        N = Stream.GetFraction() >= 0.5f ? 2 : 1;
    }
    else if (E >= 650.f)
    {
        N = Stream.GetFraction() >= 0.5f ? 3 : 2;
    }
    const float W = (InX1 - InX0) / float(N);
    const float H = (InY1 - InY0) / float(N);
    for (int32 A = 0; A < N; ++A)
    {
        for (int32 R = 0; R < N; ++R)
        {
            const float X = InX0 + float(A) * W;
            const float Y = InY0 + float(R) * H;
            const float U1 = Stream.GetFraction();
            const float U2 = Stream.GetFraction();
            const float U3 = Stream.GetFraction();
            const float U4 = Stream.GetFraction();
            const float U5 = Stream.GetFraction();
            const float Bx0 = X + 250.f * U2;
            const float Bx1 = X + W - 250.f * U4;
            const float By0 = Y + 250.f * U1;
            const float By1 = Y + H - 250.f * U3;
            const float Bw = Bx1 - Bx0;
            const float Bd = By1 - By0;
            const FVector2D M((Bx0 + Bx1) / 2.0, (By0 + By1) / 2.0);
            const float L = E < 300.f   ? 100.f * (60.f + 105.f * U5)
                            : E < 650.f ? 100.f * (18.f + 42.f * U5)
                                        : 100.f * (9.f + 15.f * U5);
            // A building above 35 m is an office without a draw. Within 300 m of the middle the
            // lowest is 60 m, so all are offices there; from 650 m outwards the highest is 24 m,
            // so the draw decides.
            const bool bOffice = L > 3500.f || Stream.GetFraction() < 0.25f;
            std::vector<float> Colour;
            if (bOffice)
            {
                const float P = Stream.GetFraction();
                Colour = {0.18f + 0.25f * P, 0.22f + 0.2f * P, 0.28f + 0.15f * P};
            }
            else
            {
                const float Q1 = Stream.GetFraction();
                const float Q2 = Stream.GetFraction();
                const float Q3 = Stream.GetFraction();
                Colour = {0.55f + 0.35f * Q1, 0.45f + 0.3f * Q2, 0.35f + 0.3f * Q3};
            }
            AddCityInstance(bOffice ? "BldOffice" : "BldHouse", FVector(M.X, M.Y, L / 2.f + 10.f),
                            FVector(Bw, Bd, L), 0.f, Colour);
            Footprints.emplace_back(FVector2D(Bx0, By0), FVector2D(Bx1, By1));
            if (Stream.GetFraction() < 0.6f)
            {
                const float R2 = Stream.GetFraction();
                const float R3 = Stream.GetFraction();
                // The height stops growing at L = 7500; for L = 3000 it is 240 + 150 = 390. Adding
                // S / 2 to the centre puts its underside on the building's top.
                const float S = FMath::Min(0.08f * L, 600.f) + 150.f;
                AddCityInstance("Roof", FVector(M.X, M.Y, L + 10.f + S / 2.f),
                                FVector(0.3f * (1.f + R3) * Bw, 0.3f * (1.f + R2) * Bd, S), 0.f);
            }
        }
    }
}

// Lays a sloping slab along the edge from A to B. Its upper face falls from z = 10 at the edge to
// z = 2 at 30 cm along Normal, which must be a horizontal unit vector perpendicular to the edge.
// The Z of A and B is ignored.
void AVQCityGenerator::AddKerb(const FVector& A, const FVector& B, const FVector2D& Normal)
{
    const FVector Edge(B.X - A.X, B.Y - A.Y, 0.0);
    const double Length = Edge.Size();
    const FVector D = Edge.GetSafeNormal();
    const FVector S = FVector(30.0 * Normal.X, 30.0 * Normal.Y, -8.0).GetSafeNormal();
    FVector U = FVector::CrossProduct(S, D).GetSafeNormal();
    // The cross product points down for two of a block's four edges, for example with D = (1, 0)
    // and Normal = (0, 1).
    if (U.Z < 0.0)
    {
        U = -U;
    }
    const FVector Mid = (A + B) * 0.5;
    // (15, 6) is the middle of the upper face; going back 4 along U, half the thickness, gives the
    // slab's centre. The extra 60 of length closes the corners.
    AddCityInstance(
        "Kerb",
        FVector(Mid.X + 15.0 * Normal.X - 4.0 * U.X, Mid.Y + 15.0 * Normal.Y - 4.0 * U.Y, 6.0 - 4.0 * U.Z),
        FVector(Length + 60.0, std::sqrt(30.0 * 30.0 + 8.0 * 8.0), 8.0), FQuat::MakeFromXZ(D, U));
}
