// A car that came apart is drawn apart: after a wall hit, a pole hit and a door pulled off, the car
// is drawn from straight above on the CrashTest ground, every surface of it in one paint colour,
// and no pixel of that colour lies outside the outlines of the car's pieces (the convex hull of
// each connected part's nodes on the picture, with a small margin). A triangle stretched across a
// break would lay a sliver of paint between the pieces or out to a flung node.

#include "Components/LightActors.h"
#include "Engine/LevelLoader.h"
#include "Engine/World.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "Physics/PhysicsModule.h"
#include "Physics/VQSoftBody.h"
#include "Rendering/RenderWindow.h"
#include "Rendering/SceneRenderer.h"
#include "Rendering/Screenshot.h"
#include "UObject/UObjectGlobals.h"
#include "VQPhysicsSubsystem.h"
#include "VQVehicle.h"
#include "VQVehicleMeshComponent.h"

#include "Support/VQTestRenderWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace
{
constexpr int32 Size = 256;
constexpr float FieldOfView = 60.f;
// Eye height above the car's centre, cm: the picture spans about 11.5 m.
constexpr double EyeHeight = 1000.0;
// How far outside its piece's outline a painted pixel may lie, pixels (about 35 cm): a torn-off
// front bumper lying on its face shows its skirt some 32 cm beyond the line of its nodes, while a
// sliver stretched between pieces reaches metres.
constexpr float OutlineMargin = 8.f;
const FLinearColor Green(0.05f, 0.85f, 0.1f, 1.f);

struct FPoint2
{
    float X = 0.f;
    float Y = 0.f;
};

float Cross(const FPoint2& O, const FPoint2& A, const FPoint2& B)
{
    return (A.X - O.X) * (B.Y - O.Y) - (A.Y - O.Y) * (B.X - O.X);
}

// Andrew's monotone chain, counter-clockwise; one or two points stay as they are.
std::vector<FPoint2> ConvexHull(std::vector<FPoint2> Points)
{
    std::sort(Points.begin(), Points.end(),
              [](const FPoint2& A, const FPoint2& B) { return A.X < B.X || (A.X == B.X && A.Y < B.Y); });
    if (Points.size() < 3)
    {
        return Points;
    }
    std::vector<FPoint2> Hull(2 * Points.size());
    size_t K = 0;
    for (size_t I = 0; I < Points.size(); ++I)
    {
        while (K >= 2 && Cross(Hull[K - 2], Hull[K - 1], Points[I]) <= 0.f)
        {
            --K;
        }
        Hull[K++] = Points[I];
    }
    for (size_t I = Points.size() - 1, Lower = K + 1; I > 0; --I)
    {
        while (K >= Lower && Cross(Hull[K - 2], Hull[K - 1], Points[I - 1]) <= 0.f)
        {
            --K;
        }
        Hull[K++] = Points[I - 1];
    }
    Hull.resize(K - 1);
    return Hull;
}

float SegmentDistance(const FPoint2& P, const FPoint2& A, const FPoint2& B)
{
    const float DX = B.X - A.X;
    const float DY = B.Y - A.Y;
    const float Length2 = DX * DX + DY * DY;
    const float T =
        Length2 > 0.f ? FMath::Clamp(((P.X - A.X) * DX + (P.Y - A.Y) * DY) / Length2, 0.f, 1.f) : 0.f;
    return std::hypot(P.X - (A.X + T * DX), P.Y - (A.Y + T * DY));
}

// 0 inside the hull, else the distance to its rim.
float HullDistance(const FPoint2& P, const std::vector<FPoint2>& Hull)
{
    if (Hull.size() == 1)
    {
        return std::hypot(P.X - Hull[0].X, P.Y - Hull[0].Y);
    }
    bool bInside = Hull.size() >= 3;
    float Nearest = 1.e9f;
    for (size_t I = 0; I < Hull.size(); ++I)
    {
        const FPoint2& A = Hull[I];
        const FPoint2& B = Hull[(I + 1) % Hull.size()];
        bInside = bInside && Cross(A, B, P) >= 0.f;
        Nearest = FMath::Min(Nearest, SegmentDistance(P, A, B));
    }
    return bInside ? 0.f : Nearest;
}

class VehicleTearWindow : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        FPhysicsModule::Startup();
        OpenTestRenderWindow(Size, Window, Renderer, Target);
    }
    static void TearDownTestSuite() { CloseTestRenderWindow(Window, Renderer, Target); }

protected:
    void SetUp() override
    {
        ASSERT_NE(Renderer, nullptr);
        FString Error;
        World = FLevelLoader::LoadLevel("/Game/Maps/CrashTest", EWorldType::Game, Error);
        ASSERT_NE(World, nullptr) << Error;
        World->BeginPlay();
        SpawnOverheadTestSun(World);
        Physics = World->GetSubsystem<UVQPhysicsSubsystem>();
        ASSERT_NE(Physics, nullptr);
    }
    void TearDown() override
    {
        if (World)
        {
            World->DestroyWorld();
        }
        CollectGarbage();
    }

    // The car at Location facing +X, every surface painted green, moving ahead at Speed (m/s).
    AVQVehicle* SpawnCar(const FVector& Location, float Speed)
    {
        AVQVehicle* Car = World->SpawnActor<AVQVehicle>(FTransform(Location));
        EXPECT_TRUE(Car && Car->SoftBody && Car->bVisualsReady && Car->PaintMID);
        if (!Car || !Car->SoftBody || !Car->PaintMID)
        {
            return nullptr;
        }
        Car->bMaySleep = false;
        Car->PaintColor = Green;
        Car->ApplyPaintColor();
        for (int32 Slot = 0; Slot < int32(Car->Body->GetMaterialSlotNames().size()); ++Slot)
        {
            Car->Body->SetMaterial(Slot, Car->PaintMID);
        }
        for (FVector3f& V : Car->SoftBody->Velocities)
        {
            V = FVector3f(Speed, 0.f, 0.f);
        }
        for (size_t W = 0; W < Car->SoftBody->Wheels.size(); ++W)
        {
            Car->SoftBody->Wheels[W].Spin = Speed / Car->SoftBody->Def->wheels[W].radius;
        }
        return Car;
    }

    void Step(float Seconds)
    {
        for (int32 Frame = 0; Frame < int32(Seconds * 60.f); ++Frame)
        {
            Physics->StepSimulation(1.f / 60.f);
        }
    }

    // Looks straight down on the car: image up is world +X, image right world +Y.
    void RenderFromAbove(AVQVehicle& Car)
    {
        Car.SyncVisuals(0.f);
        const FVQSoftBody& Body = *Car.SoftBody;
        Eye = Body.Origin * 100.0 + FVector(Body.GetCenterOfMass()) * 100.0 + FVector(0.0, 0.0, EyeHeight);
        EyeRotation = FRotator(-90.0, 0.0, 0.0).Quaternion();
        FSceneView View;
        View.ViewLocation = Eye;
        View.ViewRotation = EyeRotation;
        View.FieldOfView = FieldOfView;
        Renderer->RenderWorld(World, View, Size, Size, Target->GetFramebuffer());
        ASSERT_TRUE(FSceneRenderer::ReadPixels(Target->GetFramebuffer(), Size, Size, Pixels));
        KeepTestShot(Pixels, Size, "");
    }

    FPoint2 Project(const FVector& World) const
    {
        const FVector Local = EyeRotation.UnrotateVector(World - Eye);
        const float Tan = std::tan(FMath::DegreesToRadians(FieldOfView) * 0.5f);
        const float U = float(Local.Y / (Local.X * Tan));
        const float V = float(Local.Z / (Local.X * Tan));
        return {(U * 0.5f + 0.5f) * Size, (0.5f - V * 0.5f) * Size};
    }

    // The ground and the walls are grey; the paint, lit or in shade, keeps more green than red or blue.
    static bool IsPaint(const FColor& C) { return C.G > 30 && C.G > FMath::Max(C.R, C.B) + 10; }

    // Painted pixels farther than the margin from every piece's outline; also counts the painted
    // pixels so that a car drawn nowhere cannot pass.
    int32 PaintOutsidePieces(AVQVehicle& Car, int32& OutPainted)
    {
        FVQSoftBody& Body = *Car.SoftBody;
        Body.RefreshConnectivity();
        std::map<int32, std::vector<FPoint2>> Pieces;
        for (int32 Node = 0; Node < Body.NumNodes(); ++Node)
        {
            Pieces[Body.NodePart[size_t(Node)]].push_back(
                Project((Body.Origin + FVector(Body.Positions[size_t(Node)])) * 100.0));
        }
        std::vector<std::vector<FPoint2>> Hulls;
        for (auto& [Part, Points] : Pieces)
        {
            Hulls.push_back(ConvexHull(Points));
        }
        int32 Outside = 0;
        OutPainted = 0;
        for (int32 Y = 0; Y < Size; ++Y)
        {
            for (int32 X = 0; X < Size; ++X)
            {
                if (!IsPaint(Pixels[size_t(Y * Size + X)]))
                {
                    continue;
                }
                ++OutPainted;
                const FPoint2 P{X + 0.5f, Y + 0.5f};
                float Nearest = 1.e9f;
                for (const std::vector<FPoint2>& Hull : Hulls)
                {
                    Nearest = FMath::Min(Nearest, HullDistance(P, Hull));
                }
                Outside += Nearest > OutlineMargin ? 1 : 0;
            }
        }
        return Outside;
    }

    void ExpectDrawnInItsPieces(AVQVehicle& Car, const char* What)
    {
        RenderFromAbove(Car);
        int32 Painted = 0;
        const int32 Outside = PaintOutsidePieces(Car, Painted);
        EXPECT_GT(Painted, 2000) << What << ": the car is in the picture";
        EXPECT_EQ(Outside, 0) << What << ": paint outside the pieces' outlines";
    }

    static FRenderWindow* Window;
    static FSceneRenderer* Renderer;
    static FOffscreenTarget* Target;
    UWorld* World = nullptr;
    UVQPhysicsSubsystem* Physics = nullptr;
    std::vector<FColor> Pixels;
    FVector Eye = FVector(0.0);
    FQuat EyeRotation = FQuat::Identity;
};

FRenderWindow* VehicleTearWindow::Window = nullptr;
FSceneRenderer* VehicleTearWindow::Renderer = nullptr;
FOffscreenTarget* VehicleTearWindow::Target = nullptr;
} // namespace

TEST_F(VehicleTearWindow, AnIntactCarLiesWithinItsOutline)
{
    AVQVehicle* Car = SpawnCar(FVector(-15000.0, 0.0, 20.0), 0.f);
    ASSERT_NE(Car, nullptr);
    Step(0.5f);
    ExpectDrawnInItsPieces(*Car, "intact");
}

TEST_F(VehicleTearWindow, WallAndPoleHitsLeaveNoSliver)
{
    struct FCase
    {
        const char* What;
        FVector Start;
        float SpeedKmh;
    };
    const FCase Cases[] = {
        // The frontal barrier's face is at x = 147 m: the nose starts some 10 m before it.
        {"wall hit at 140 km/h", FVector(13425.0, 0.0, 20.0), 140.f},
        // The pole stands at (30, 15) m.
        {"pole hit at 68 km/h", FVector(2300.0, 1500.0, 20.0), 68.f},
    };
    for (const FCase& Case : Cases)
    {
        AVQVehicle* Car = SpawnCar(Case.Start, Case.SpeedKmh / 3.6f);
        ASSERT_NE(Car, nullptr);
        Step(2.f);
        ASSERT_GT(Car->SoftBody->DeformationSum, 1000.f) << Case.What << ": the car crumpled";
        ExpectDrawnInItsPieces(*Car, Case.What);
        Car->Destroy();
    }
}

TEST_F(VehicleTearWindow, ATornOffDoorTakesItsSurfacesAlong)
{
    AVQVehicle* Car = SpawnCar(FVector(-15000.0, 0.0, 20.0), 0.f);
    ASSERT_NE(Car, nullptr);
    Step(0.5f);
    FVQSoftBody& Body = *Car->SoftBody;
    std::vector<int32> Door;
    for (int32 Node = 0; Node < Body.NumNodes(); ++Node)
    {
        if (Body.Def->nodes[size_t(Node)].part == "door_fl")
        {
            Door.push_back(Node);
        }
    }
    ASSERT_FALSE(Door.empty());
    // Every beam that holds the door to the rest of the car breaks, and the door is thrown out to
    // the left.
    for (int32 Beam = 0; Beam < Body.NumBeams(); ++Beam)
    {
        const bool bDoorA = std::find(Door.begin(), Door.end(), Body.BeamNodeA[size_t(Beam)]) != Door.end();
        const bool bDoorB = std::find(Door.begin(), Door.end(), Body.BeamNodeB[size_t(Beam)]) != Door.end();
        if (bDoorA != bDoorB)
        {
            Body.bBeamBroken[size_t(Beam)] = 1;
        }
    }
    Body.RebuildSolverLists();
    Body.bConnectivityDirty = true;
    for (const int32 Node : Door)
    {
        Body.Velocities[size_t(Node)] = FVector3f(0.f, -4.f, 2.f);
    }
    Step(1.f);
    Body.RefreshConnectivity();
    ASSERT_NE(Body.NodePart[size_t(Door[0])], Body.BodyPart) << "the door came off";
    ExpectDrawnInItsPieces(*Car, "door torn off");

    // The door's own paint lies where the door went, beside the car.
    const FPoint2 DoorAt = Project((Body.Origin + FVector(Body.Positions[size_t(Door[0])])) * 100.0);
    int32 PaintNearDoor = 0;
    for (int32 Y = int32(DoorAt.Y) - 8; Y <= int32(DoorAt.Y) + 8; ++Y)
    {
        for (int32 X = int32(DoorAt.X) - 8; X <= int32(DoorAt.X) + 8; ++X)
        {
            if (X >= 0 && Y >= 0 && X < Size && Y < Size && IsPaint(Pixels[size_t(Y * Size + X)]))
            {
                ++PaintNearDoor;
            }
        }
    }
    EXPECT_GT(PaintNearDoor, 20) << "the torn-off door is drawn where it lies";
}
