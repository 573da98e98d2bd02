// The test runner's frame: the test list, the placement and spawn of each test's car, the watching
// camera, the per-frame clock, the results file and the routines the scenarios share.

#include "VQTestRunner.h"

#include "Camera/CameraActor.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "GameFramework/PlayerController.h"
#include "GameFramework/PlayerStart.h"
#include "Kismet/GameplayStatics.h"
#include "Misc/Parse.h"
#include "Misc/Paths.h"
#include "Misc/StringUtil.h"
#include "Physics/VQPhysicsSubsystemSchedule.h"
#include "Physics/VQVehicleDefLoader.h"
#include "Tests/VQTestMode.h"
#include "Tests/VQTestText.h"
#include "VQGameInstance.h"
#include "VQGameMode.h"
#include "VQPhysicsSubsystem.h"
#include "VQVehicle.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

IMPLEMENT_CLASS(AVQTestRunner, "Blechballett")
{
    Class.AddProperty("Cam", &AVQTestRunner::Cam);
    Class.AddProperty("CurbActor", &AVQTestRunner::CurbActor);
    Class.AddProperty("CurbParts", &AVQTestRunner::CurbParts);
}

namespace
{
// One km/h in m/s, 1 / 3.6: 36 km/h gives 10 m/s.
constexpr float KmhToMs = 0.2777778f;

// The player-start ranking of the city tests.
int32 StartRank(FName Tag)
{
    if (Tag == FName("Innenstadt"))
    {
        return 0;
    }
    if (Tag == FName("Altstadt"))
    {
        return 1;
    }
    // Lower ranks win. Any other tag gets 10 rather than being refused, so a level without the
    // three named starts still yields a place for the car.
    return Tag == FName("Zentrum") ? 2 : 10;
}
} // namespace

AVQTestRunner::AVQTestRunner()
{
    PrimaryActorTick.bCanEverTick = true;
    PrimaryActorTick.TickGroup = TG_PostPhysics;
}

// Reads the test list and the switches once, then starts the first test. The later ones are
// started from Tick, after AddResult has taken the finished name off the front of the list.
void AVQTestRunner::BeginPlay()
{
    Super::BeginPlay();
    FString Value;
    FParse::Value(FCommandLine::Get(), "VQTest=", Value);
    Tests = SplitTestList(Value);
    bExitWhenDone = FParse::Param(FCommandLine::Get(), "VQTestExit");
    bTestDebug = FParse::Param(FCommandLine::Get(), "VQTestDebug");
    bTrace = FParse::Param(FCommandLine::Get(), "VQTrace");
    Log(TestPrintf("=== Blechballett tests: %s ===", Value.c_str()));
    if (Tests.empty())
    {
        // Without this a list of only commas would leave an unattended run waiting for ever.
        Log("RESULT -: no test named in VQTest=");
        FinishList();
        return;
    }
    StartTest(Tests.front());
}

void AVQTestRunner::EndPlay(EEndPlayReason::Type Reason)
{
    // Play can end in the middle of a test, so settings a scenario still holds are put back here
    // as well as on the normal way out in Tick.
    RestoreHeldSettings();
    Super::EndPlay(Reason);
}

void AVQTestRunner::FinishList()
{
    Log("=== done ===");
    // Without the exit switch the runner just goes idle: CurrentTest is empty by now, so Tick
    // returns early each frame. With it, Tick counts ExitDelay down and then quits.
    if (bExitWhenDone)
    {
        ExitCountdown = ExitDelay;
    }
}

// Keeps each line in memory and rewrites the whole file every time, so the results so far are on
// disk if a later test brings the process down. A failed write loses nothing for good, since the
// next call writes the full list again.
void AVQTestRunner::Log(const FString& Line)
{
    LogLines.push_back(Line);
    const FString Dir = GetTestOutputDir();
    FPaths::MakeDirectory(Dir);
    // Written whole through a temporary file, so a reader never sees half a file.
    const FString Path = Dir + "results.txt";
    const FString Temporary = Path + ".tmp";
    {
        // The inner block closes the stream before the rename; on Windows a file that is still
        // open can refuse to be renamed.
        std::ofstream File(Temporary, std::ios::binary | std::ios::trunc);
        const FString Bytes = EncodeResultsText(LogLines);
        File.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
        if (!File)
        {
            return;
        }
    }
    std::error_code Error;
    // The rename replaces the earlier results.txt. The error_code overload does not throw on
    // failure, so a file held open by a reader leaves the old results in place until the next
    // call.
    std::filesystem::rename(Temporary, Path, Error);
}

// Ends the running test. The name is logged before it is cleared, and the empty CurrentTest
// together with NextTestDelay makes Tick wait out the pause and then start the new front of the
// list or finish.
void AVQTestRunner::AddResult(const FString& Text)
{
    Log(TestPrintf("RESULT %s: %s", CurrentTest.c_str(), Text.c_str()));
    if (!Tests.empty())
    {
        Tests.erase(Tests.begin());
    }
    CurrentTest.clear();
    NextTestDelay = NextTestPause;
}

// Prepares one test from a clean state: resets the clock and scratch values, removes the previous
// car, works out the placement from the car's own dimensions, spawns the car and sets the camera.
// The measuring itself happens in Tick.
void AVQTestRunner::StartTest(const FString& Name)
{
    CurrentTest = Name;
    TestTime = 0.f;
    S = FVQTestScratch();
    FrameTimeSum = 0.0;
    FrameCount = 0;
    BeforeCrash.clear();
    MaxCrush.clear();
    UWorld* World = GetWorld();
    if (AVQVehicle* Previous = RunningCar.Get())
    {
        Previous->Destroy();
    }
    Car = nullptr;
    RunningCar = nullptr;
    APlayerController* Controller = World ? World->GetFirstPlayerController() : nullptr;
    // The controller may hold a pawn other than the last test car, for example on the first test,
    // and that one has to go too before the new car is spawned.
    if (Controller && Controller->GetPawn())
    {
        Controller->GetPawn()->Destroy();
    }

    const FString VehicleId = UVQGameInstance::GetSelectedVehicleId();
    FString Error;
    const std::shared_ptr<FVQVehicleDef> Def = LoadVehicleDefinition(VehicleId, Error);
    // Fallback dimensions for a definition that does not load. Otherwise both start at 0 and grow
    // to the largest node distance, from metres to centimetres: a foremost node at X 2.1 gives
    // FrontCm 210. HalfWidthCm takes the absolute Y, so the wider side counts.
    FrontCm = 220.f;
    HalfWidthCm = 89.f;
    DriverEyeXCm = 0.f;
    float FrontRightWheelX = 1.32f;
    if (Def)
    {
        DriverEyeXCm = Def->visual.driverEye.X * 100.f;
        FrontCm = 0.f;
        HalfWidthCm = 0.f;
        for (const FVQNodeDef& Node : Def->nodes)
        {
            FrontCm = std::max(FrontCm, Node.pos.X * 100.f);
            HalfWidthCm = std::max(HalfWidthCm, std::abs(Node.pos.Y) * 100.f);
        }
        for (const FVQWheelDef& Wheel : Def->wheels)
        {
            if (Wheel.name == FName("fr"))
            {
                FrontRightWheelX = Wheel.center.X;
                break;
            }
        }
    }

    FVector Location(-30000.0, 0.0, 0.0);
    FRotator Rotation(0.0, 0.0, 0.0);
    const bool bCrash = TestNameBegins(Name, "crash");
    const bool bPole = TestNameBegins(Name, "pole");
    const bool bOverlap = TestNameBegins(Name, "overlap");
    const bool bCurb = TestNameBegins(Name, "curb");
    const bool bCity = TestNameIs(Name, "citytour") || TestNameIs(Name, "traffic") || TestNameIs(Name, "hud");
    if (bCrash)
    {
        // Subtracting FrontCm puts the foremost node at X 14680 for any car: with 220 the origin
        // stands at 14460. Cars of different length therefore start with the same gap ahead of
        // them.
        Location = FVector(14680.0 - FrontCm, 0.0, 0.0);
    }
    if (TestNameIs(Name, "pole"))
    {
        // Lines the driver's eye up with X 12000 and puts the car's +Y side at Y 1771. With a half
        // width of 89 the origin is at Y 1682.
        Location = FVector(12000.0 - DriverEyeXCm, 1771.0 - HalfWidthCm, 0.0);
    }
    if (TestNameIs(Name, "polewheel"))
    {
        // Here the front right wheel's centre is lined up with X 12000 instead: a wheel 1.32 m
        // ahead of the origin puts the origin at 11868. The +Y side is at Y 1531.
        Location = FVector(12000.0 - 100.0 * FrontRightWheelX, 1531.0 - HalfWidthCm, 0.0);
    }
    if (bOverlap)
    {
        // The sideways shift leaves a quarter of the car's width below Y 700 and three quarters
        // above. With a half width of 89 the centre is at 744.5 and the car spans 655.5 to 833.5.
        Location = FVector(14680.0 - FrontCm, 0.5 * HalfWidthCm + 700.0, 0.0);
    }
    if (TestNameIs(Name, "skidpad"))
    {
        Location = FVector(-15000.0, 8000.0, 0.0);
    }
    if (bCurb)
    {
        // With a yaw of 25 degrees the car gains about 700 cm in Y over the 1500 cm to X -24000,
        // so it meets the kerb built by BuildKerb obliquely and close to its middle at Y 0.
        Location = FVector(-25500.0, -700.0, 0.0);
        Rotation = FRotator(0.0, 25.0, 0.0);
    }
    if (TestNameIs(Name, "powerslide") || TestNameIs(Name, "handbrake") || TestNameIs(Name, "soundcheck"))
    {
        Location = FVector(-15000.0, 8000.0, 0.0);
    }
    FTransform Placement(Rotation.Quaternion(), Location, FVector(1.0));

    // The kerb stays up between consecutive curb tests and is taken away for the first test that
    // does not use it, so that it cannot lie in that car's path.
    if (!bCurb && !CurbParts.empty())
    {
        RemoveKerb();
    }
    if (bCurb && !CurbActor)
    {
        BuildKerb();
    }
    if (bCity && World)
    {
        const APlayerStart* Best = nullptr;
        int32 BestRank = 0;
        for (TActorIterator<APlayerStart> It(World); It; ++It)
        {
            const int32 Rank = StartRank(It->PlayerStartTag);
            // The strict comparison keeps the first start found among equal ranks. Without any
            // start the placement chosen above stays in force.
            if (!Best || Rank < BestRank)
            {
                Best = *It;
                BestRank = Rank;
            }
        }
        if (Best && Best->GetRootComponent())
        {
            Placement = Best->GetRootComponent()->GetComponentTransform();
            Placement.SetLocation(Placement.GetLocation() - FVector(0.0, 0.0, 80.0));
            TraceGround(World, Placement, 3.0);
        }
    }
    if (TestNameIs(Name, "settledrop"))
    {
        // Done after the placement is settled, so the car starts 100 cm above the spot it would
        // otherwise stand on.
        Placement.SetLocation(Placement.GetLocation() + FVector(0.0, 0.0, 100.0));
    }

    AVQGameMode* GameMode = World ? World->GetAuthGameMode<AVQGameMode>() : nullptr;
    Car = GameMode ? AVQGameMode::SpawnVehicle(this, Controller, VehicleId, Placement) : nullptr;
    if (!Car)
    {
        Car = nullptr;
        // Name can be a reference to Tests.front(), which AddResult erases, so Name must not be
        // read after this call. The return keeps the code below from using it or the missing car.
        AddResult("FAILED: could not spawn vehicle");
        return;
    }
    RunningCar = Car;
    if (bCrash || bPole || bOverlap)
    {
        Car->SetCameraMode(EVQCameraMode::Orbit);
        Car->AddLook(-60.f, -5.f);
        if (bTestDebug)
        {
            Car->DebugView = 1;
        }
    }
    Car->bMaySleep = false;

    const FVector At = Placement.GetLocation();
    if (TestNameIs(Name, "settle") || TestNameIs(Name, "settledrop") || TestNameIs(Name, "wheelinput"))
    {
        PlaceTestCamera(At + FVector(40.0, -620.0, 120.0), At + FVector(0.0, 0.0, 60.0));
    }
    else if (bCrash)
    {
        PlaceTestCamera(FVector(14450.0, -820.0, 210.0), FVector(14750.0, 0.0, 50.0));
    }
    else if (bPole)
    {
        PlaceTestCamera(FVector(11300.0, 1000.0, 260.0), FVector(12000.0, 1500.0, 60.0));
    }
    else if (bOverlap)
    {
        PlaceTestCamera(FVector(14300.0, 150.0, 240.0), FVector(14850.0, 720.0, 50.0));
    }
    else if (TestNameIs(Name, "parts"))
    {
        PlaceTestCamera(At + FVector(520.0, -560.0, 330.0), At + FVector(0.0, 0.0, 40.0));
    }
    else if (Cam)
    {
        Cam->Destroy();
        Cam = nullptr;
        if (Controller)
        {
            Controller->SetViewTargetWithBlend(Car, 0.f);
        }
    }
    // Read from the spawned car rather than from Placement, so distances measured later start from
    // where the car really stands.
    StartLocation = GetCarLocation();
    Log(TestPrintf("--- %s ---", Name.c_str()));
}

// Handles one state per frame, in this order: the countdown to quitting, the pause between tests,
// idling, and the running test. Each of the first three returns, so scenario code runs only while
// a test is active.
void AVQTestRunner::Tick(float DeltaSeconds)
{
    Super::Tick(DeltaSeconds);
    if (ExitCountdown > 0.f)
    {
        ExitCountdown -= DeltaSeconds;
        if (ExitCountdown <= 0.f)
        {
            RestoreHeldSettings();
            UKismetSystemLibrary::QuitGame(this);
        }
        return;
    }
    if (NextTestDelay > 0.f)
    {
        NextTestDelay -= DeltaSeconds;
        // A shot left pending by the finished test waits until less than PendingShotLead seconds
        // of the pause remain. The request comes before StartTest below, which destroys the car.
        // Clearing the name keeps it from being asked for again.
        if (!PendingShotName.empty() && NextTestDelay < PendingShotLead)
        {
            RequestScreenshot(this, GetTestOutputDir() + SafeShotName(PendingShotName) + ".png", false);
            PendingShotName.clear();
        }
        if (NextTestDelay <= 0.f)
        {
            if (!Tests.empty())
            {
                StartTest(Tests.front());
            }
            else
            {
                FinishList();
            }
        }
        return;
    }
    if (CurrentTest.empty())
    {
        return;
    }
    // Fetched anew each frame, so a car destroyed since the last tick shows up as null here
    // instead of being used through an old pointer.
    Car = RunningCar.Get();
    if (!Car || !Car->SoftBody)
    {
        // A car that went away mid-test would otherwise leave the run waiting for ever.
        RestoreHeldSettings();
        Car = nullptr;
        AddResult("FAILED: the test car was lost");
        return;
    }
    // This test gets the real frame time and leaves before the simulated clock and the default
    // drive input below, so no SetDriveInput from this function interferes with the input it is
    // testing.
    if (TestNameIs(CurrentTest, "wheelinput"))
    {
        RunWheelInputTest(DeltaSeconds);
        return;
    }
    const UVQPhysicsSubsystem* Physics = GetPhysicsSubsystem(GetWorld());
    // The clock runs at the rate the steps are really taken, the same one the drive HUD shows.
    FrameSeconds = Physics ? float(Physics->StepsThisFrame) /
                                 std::max(FVQPhysicsSchedule::EffectiveRate(Physics->SubstepRate), 1.f)
                           : DeltaSeconds;
    TestTime += FrameSeconds;
    Velocity = Car->SoftBody->GetVelocity();
    SpeedKmh = Velocity.Size() * 3.6f;

    FVQDriveInput Input;
    Input.bAutomatic = Input.bABS = Input.bTCS = Input.bEngineOn = true;
    // Each routine returns whether the current test is one of its own, and the chain stops at the
    // first that accepts it. A name that all five turn down ends as an unknown test, so the list
    // still moves on.
    if (!RunDynamicsTest(Input) && !RunCrashTest(Input) && !RunStructureTest(Input) && !RunRestTest(Input) &&
        !RunViewTest(Input, DeltaSeconds))
    {
        AddResult("unknown test");
        return;
    }
    if (Car)
    {
        Car->SetDriveInput(Input);
    }
}

// ---- Shared routines ----

void AVQTestRunner::TakeTestShot(FStringView Suffix)
{
    RequestScreenshot(
        this, GetTestOutputDir() + SafeShotName(CurrentTest) + "_" + SafeShotName(Suffix) + ".png", false);
}

void AVQTestRunner::TakeTestShotOnce(FStringView Suffix)
{
    // StartTest renews S, so this allows one shot per test. The suffix is not part of the check: a
    // second call with another suffix takes nothing.
    if (!S.bShotTaken)
    {
        S.bShotTaken = true;
        TakeTestShot(Suffix);
    }
}

void AVQTestRunner::PlaceTestCamera(const FVector& Location, const FVector& Target)
{
    UWorld* World = GetWorld();
    if (!World)
    {
        return;
    }
    const FRotator Facing = (Target - Location).Rotation();
    if (!Cam)
    {
        Cam = World->SpawnActor<ACameraActor>(FTransform(Facing.Quaternion(), Location, FVector(1.0)));
        if (Cam && Cam->GetCameraComponent())
        {
            // Set once at the spawn; later tests move the same camera and keep this field of view.
            Cam->GetCameraComponent()->SetFieldOfView(60.f);
        }
    }
    if (!Cam)
    {
        return;
    }
    Cam->SetActorLocationAndRotation(Location, Facing);
    if (APlayerController* Controller = World->GetFirstPlayerController())
    {
        Controller->SetViewTargetWithBlend(Cam, 0.f);
    }
}

// Puts the car straight into steady forward motion. Giving every node the same velocity adds no
// strain to the structure, and matching wheel spin, gear and engine speed avoid a jolt through
// tyres and drivetrain. The current shape and position stay as they are.
void AVQTestRunner::LaunchCar(float LaunchSpeedKmh)
{
    FVQSoftBody* Body = Car ? Car->SoftBody.get() : nullptr;
    if (!Body || !Body->Def)
    {
        return;
    }
    const float V = LaunchSpeedKmh * KmhToMs;
    const FVector3f Forward = FVector3f(Car->GetActorForwardVector());
    for (FVector3f& NodeVelocity : Body->Velocities)
    {
        NodeVelocity = Forward * V;
    }
    const FVQVehicleDef& Def = *Body->Def;
    for (size_t I = 0; I < Body->Wheels.size() && I < Def.wheels.size(); ++I)
    {
        // Rolling without slip: 36 km/h is 10 m/s, which at a radius of 0.32 m gives 31.25 rad/s.
        // The minimum radius guards the division.
        Body->Wheels[I].Spin = V / std::max(Def.wheels[I].radius, 0.05f);
    }
    Body->ShiftTimer = 0.f;
    Body->ReverseTimer = 0.f;
    // One gear per 35 km/h, rounded up: 35 gives first, 36 second and 100 third. The clamp turns
    // standstill into first and stops at sixth, for which 250 km/h would otherwise give 8.
    const int32 Gear = std::clamp(int32(std::ceil(LaunchSpeedKmh / 35.f)), 1, 6);
    Body->Gear = Body->TargetGear = Gear;
    const auto& Ratios = Def.drivetrain.gearbox.ratios;
    // Gear 1 is index 0. A gearbox with fewer ratios than the chosen gear uses its last one, and
    // an empty list counts as 1.
    const float Ratio =
        Ratios.empty() ? 1.f : Ratios[size_t(std::min<int32>(Gear, int32(Ratios.size())) - 1)];
    const float Radius = Def.wheels.empty() ? 0.318f : std::max(Def.wheels[0].radius, 0.05f);
    // Wheel speed times both ratios, in rad/s, but at least idle speed; 0.104719765 is 2 pi / 60,
    // from rpm to rad/s. At 10 m/s, radius 0.318, ratio 2 and final drive 4 this is about 252
    // rad/s, or 2400 rpm.
    Body->EngineAngularVelocity = std::max(V / Radius * Ratio * Def.drivetrain.gearbox.finalDrive,
                                           Def.drivetrain.engine.idleRpm * 0.104719765f);
    Body->bSleeping = false;
    Body->SleepTimer = 0.f;
}

AActor* AVQTestRunner::SpawnStaticCube(const FVector& Location, const FQuat& Rotation, const FVector& Scale)
{
    UWorld* World = GetWorld();
    AStaticMeshActor* Cube =
        World ? World->SpawnActor<AStaticMeshActor>(FTransform(Rotation, Location, FVector(1.0))) : nullptr;
    if (!Cube)
    {
        return nullptr;
    }
    if (UStaticMeshComponent* Mesh = Cube->GetStaticMeshComponent())
    {
        Mesh->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cube.Cube"));
        Mesh->SetCollisionProfileName(FName("BlockAll"));
    }
    Cube->SetActorScale3D(Scale);
    // Every cube made here is listed in CurbParts, through which RemoveKerb destroys it. A cube
    // spawned for another purpose would disappear with the kerb too.
    CurbParts.push_back(Cube);
    return Cube;
}

void AVQTestRunner::BuildKerb()
{
    // The engine's cube has 100 cm edges, so this slab is 12 m by 30 m and 8 cm thick. Centred at
    // Z 4, it rises from the ground at 0 to 8, and its near edge is at X -24000.
    CurbActor = SpawnStaticCube(FVector(-23400.0, 0.0, 4.0), FQuat::Identity, FVector(12.0, 30.0, 0.08));
    // The sloped edge: a rise of 8 cm over 30 cm, its long axis across the approach.
    const FVector Normal = FVector(-8.0, 0.0, 30.0).GetSafeNormal();
    const FQuat Edge = FQuat::MakeFromXZ(FVector(0.0, 1.0, 0.0), Normal);
    // Moving the centre 4 cm against the normal, half the thickness, puts the top face on the
    // slope from Z 0 at X -24030 to Z 8 at X -24000. Its length is the root of 30² + 8², 31.05 cm,
    // hence 0.3105. The rotation lays the cube's X axis along world Y, so 30.6 is the width.
    SpawnStaticCube(FVector(-24015.0, 0.0, 4.0) - Normal * 4.0, Edge, FVector(30.6, 0.3105, 0.08));
    if (UVQPhysicsSubsystem* Physics = GetPhysicsSubsystem(GetWorld()))
    {
        Physics->RebuildWorldCollision();
    }
}

void AVQTestRunner::RemoveKerb()
{
    for (AActor* Part : CurbParts)
    {
        if (Part)
        {
            Part->Destroy();
        }
    }
    // StartTest decides by these two members whether a kerb stands, so both are reset together and
    // no pointer to a destroyed actor is kept.
    CurbParts.clear();
    CurbActor = nullptr;
    if (UVQPhysicsSubsystem* Physics = GetPhysicsSubsystem(GetWorld()))
    {
        Physics->RebuildWorldCollision();
    }
}

FVector AVQTestRunner::GetCarLocation() const
{
    return Car && Car->GetRootComponent() ? Car->GetRootComponent()->GetComponentLocation() : FVector(0.0);
}

FVector AVQTestRunner::NodeWorldPosition(const FVQSoftBody& Body, int32 Node)
{
    // Node positions are floats in metres relative to Origin. Adding them in double precision
    // keeps small movements readable far from the world's centre; the result is in centimetres.
    return (Body.Origin + FVector(Body.Positions[size_t(Node)])) * 100.0;
}

// Gives the position in the car's own frame, so driving and turning drop out and deformation
// remains. It needs a car with a soft body and a valid Node, which the caller has to check.
FVector AVQTestRunner::LocalNodePosition(int32 Node) const
{
    const FTransform Frame = Car && Car->GetRootComponent() ? Car->GetRootComponent()->GetComponentTransform()
                                                            : FTransform::Identity;
    return Frame.InverseTransformPosition(NodeWorldPosition(*Car->SoftBody, Node));
}

void AVQTestRunner::CaptureNodePositions(std::vector<FVector>& Out) const
{
    Out.clear();
    if (!Car || !Car->SoftBody)
    {
        return;
    }
    Out.reserve(size_t(Car->SoftBody->NumNodes()));
    for (int32 Node = 0; Node < Car->SoftBody->NumNodes(); ++Node)
    {
        Out.push_back(LocalNodePosition(Node));
    }
}

int32 AVQTestRunner::ReferenceNode(const FVQSoftBody& Body)
{
    const int32 Node = Body.Def && !Body.Def->refNodes.empty() ? Body.Def->refNodes.front() : 0;
    // A missing or out-of-range reference falls back to node 0, so callers must still rule out a
    // body without nodes, as LocalExtentX does.
    return Node >= 0 && Node < Body.NumNodes() ? Node : 0;
}

FVector AVQTestRunner::Momentum(const FVQSoftBody& Body)
{
    FVector Sum(0.0);
    for (int32 Node = 0; Node < Body.NumNodes(); ++Node)
    {
        Sum += FVector(Body.Velocities[size_t(Node)]) * double(Body.Masses[size_t(Node)]);
    }
    return Sum;
}

double AVQTestRunner::TotalMass(const FVQSoftBody& Body)
{
    double Sum = 0.0;
    for (const float Mass : Body.Masses)
    {
        Sum += Mass;
    }
    return Sum;
}

float AVQTestRunner::MeasureBodyLength() const
{
    return LocalExtentX(true);
}

float AVQTestRunner::LocalExtentX(bool bBodyPieceOnly) const
{
    const FVQSoftBody* Body = Car ? Car->SoftBody.get() : nullptr;
    if (!Body || !Body->Def || Body->NumNodes() == 0)
    {
        return 0.f;
    }
    const int32 Piece = Body->NodePart[size_t(ReferenceNode(*Body))];
    float Min = 0.f;
    float Max = 0.f;
    bool bAny = false;
    for (int32 Node = 0; Node < Body->NumNodes() && Node < int32(Body->Def->nodes.size()); ++Node)
    {
        // For the body measurement a node must belong to the "body" part and still be in the same
        // piece as the reference node. Torn-off pieces lying metres away would otherwise lengthen
        // the car.
        if (bBodyPieceOnly &&
            (Body->Def->nodes[size_t(Node)].part != FName("body") || Body->NodePart[size_t(Node)] != Piece))
        {
            continue;
        }
        const float X = float(LocalNodePosition(Node).X);
        // The first node sets both ends. Starting from 0 would include the origin: nodes from X 50
        // to 210 would measure 210 instead of 160.
        Min = bAny ? std::min(Min, X) : X;
        Max = bAny ? std::max(Max, X) : X;
        bAny = true;
    }
    return bAny ? Max - Min : 0.f;
}

FVector AVQTestRunner::NodeOffset(const FTransform& Frame, const FVQSoftBody& Body, int32 Node)
{
    if (Node < 0 || Node >= Body.NumNodes())
    {
        return FVector(0.0);
    }
    // Both terms are in centimetres in the given frame, so an undeformed node gives about zero and
    // the result is its displacement from rest. An invalid index also gives zero.
    return Frame.InverseTransformPosition(NodeWorldPosition(Body, Node)) -
           FVector(Body.RestPositions[size_t(Node)]) * 100.0;
}

FString AVQTestRunner::FormatNodeOffset(const FTransform& Frame, const FVQSoftBody& Body, int32 Node)
{
    const FVector Offset = NodeOffset(Frame, Body, Node);
    return TestPrintf("(%+.1f %+.1f %+.1f)", Offset.X, Offset.Y, Offset.Z);
}

FString AVQTestRunner::NodeLabel(const FVQSoftBody& Body, int32 Node)
{
    if (!Body.Def)
    {
        return "None";
    }
    static constexpr const char* Suffixes[4] = {".H", ".LBJ", ".UBJ", ".TR"};
    for (const FVQWheelDef& Wheel : Body.Def->wheels)
    {
        const int32 Knuckle[4] = {Wheel.H, Wheel.LBJ, Wheel.UBJ, Wheel.TR};
        for (int32 I = 0; I < 4; ++I)
        {
            // Knuckle nodes are looked up before the tag, so a node that is the LBJ of wheel "fr"
            // reads "fr.LBJ" even if it has a tag of its own.
            if (Knuckle[I] == Node)
            {
                return NameOrNone(Wheel.name) + Suffixes[I];
            }
        }
    }
    return Node >= 0 && Node < int32(Body.Def->nodes.size()) ? NameOrNone(Body.Def->nodes[size_t(Node)].tag)
                                                             : FString("None");
}

FString AVQTestRunner::BrokenBeamsByGroup(const FVQSoftBody& Body)
{
    std::vector<FVQGroupCount> Counts;
    for (int32 Beam = 0; Beam < Body.NumBeams(); ++Beam)
    {
        if (!Body.bBeamBroken[size_t(Beam)] || !Body.Def || Beam >= int32(Body.Def->beams.size()))
        {
            continue;
        }
        const FVQBeamDef& Def = Body.Def->beams[size_t(Beam)];
        // A beam without a group is counted under the part of its first node, in angle brackets to
        // tell it from a real group: three broken beams could read " door:2 <body>:1". Each entry,
        // like " none", brings its own leading space.
        const FString Key = !Def.group.IsNone()
                                ? Def.group.ToString()
                                : TestPrintf("<%s>", NameOrNone(Body.Def->nodes[size_t(Def.a)].part).c_str());
        ++FindOrAddGroup(Counts, Key).Count;
    }
    if (Counts.empty())
    {
        return " none";
    }
    FString Out;
    for (const FVQGroupCount& Group : Counts)
    {
        Out += TestPrintf(" %s:%d", Group.Name.c_str(), Group.Count);
    }
    return Out;
}

FString AVQTestRunner::FormatPhysicsTimings(const UVQPhysicsSubsystem& Physics)
{
    return TestPrintf("pre %.2f  sub %.2f  post %.2f  vis %.2f ms", Physics.PreStepMs, Physics.SubstepMs,
                      Physics.PostStepMs, Physics.SyncMs);
}
