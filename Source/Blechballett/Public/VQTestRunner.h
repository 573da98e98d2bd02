#pragma once

// The test harness's actor: the in-game game mode spawns one in test mode ("VQTest=a,b"). It runs
// the listed scenarios one after the other, each with a fresh car that it spawns, places and drives
// itself, measures the soft body, and writes "VQTests/results.txt" and screenshots into the saved
// folder. The scenarios live in Tests/ by family (dynamics, crash, structure, rest, wheel input).

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"
#include "Physics/VQSoftBody.h"
#include "UObject/WeakObjectPtr.h"
#include "VQUserSettings.h"

#include <set>
#include <vector>

class AActor;
class ACameraActor;
class AVQVehicle;
class UVQPhysicsSubsystem;

// The scratch values of one scenario, reset whole when a test starts.
struct FVQTestScratch
{
    int32 Phase = 0;
    float PhaseStart = 0.f;
    // The once-only shot of the scenario was taken.
    bool bShotTaken = false;
    // The slalom's course was entered (its entry speed is stored).
    bool bEntered = false;
    // Peaks.
    float PeakYawRate = 0.f;
    float PeakSideslip = 0.f;
    float PeakLatAccel = 0.f;
    float PeakRoll = 0.f;
    float PeakPitch = 0.f;
    float PeakSpeed = 0.f;
    float PeakLatAccelTime = 0.f;
    FVector StartLocation = FVector(0.0);
    float StartYaw = 0.f;
    float StartTime = 0.f;
    float StartSpeed = 0.f;
    FVector StartMomentum = FVector(0.0);
    // Previous-frame values for rates.
    bool bHavePrevious = false;
    float PrevYaw = 0.f;
    float PrevLateralSpeed = 0.f;
    float YawSum = 0.f;
    FVector StartRight = FVector(0.0);
    // Slalom: largest path error, m. Power slide: how long the catch took, s. Skid pad: steering at
    // the largest lateral acceleration. Lane change: the largest lateral acceleration of the first
    // 1.2 s, g.
    float PathError = 0.f;
    float CatchTime = 0.f;
    float SteerAtPeak = 0.f;
    float EarlyLatAccel = 0.f;
    // Crash tests.
    float LaunchTime = 0.f;
    float PrevSpeedKmh = 0.f;
    float PeakDecel = 0.f;
    float InitialExtent = 0.f;
    float MinBodyLength = 0.f;
    float ContactTime = -1.f;
    float StandstillTime = -1.f;
    float LowestForward = 0.f;
    std::vector<std::pair<int32, float>> MeasureNodes;
    float LargestIntrusion = 0.f;
    float LateralAtContact = -1.f;
    float LargestRoll = 0.f;
    // Kerb, parts.
    std::vector<float> PeakLoads;
    std::set<int32> ReportedBeams;
    std::vector<FName> PartQueue;
    int32 PartsQueued = 0;
    int32 PartsTorn = 0;
    float PullTime = 0.f;
    float TearMoment = -1.f;
    int32 BrokenAtPullStart = 0;
    // Wobble: per node reference positions and per part sums.
    std::vector<FVector> Reference;
    std::vector<double> PartSquares;
    std::vector<int32> PartSamples;
    std::vector<float> PartMax;
    float WorstMm = 0.f;
    int32 WorstNode = -1;
    // Wheel-input test.
    int32 WheelStep = 0;
    float StepTimer = 0.f;
    int32 ChecksPassed = 0;
    int32 ChecksRun = 0;
    int32 GearAtStep = 0;
    // City tour: the path driven (m) and the car's last location.
    float TourPath = 0.f;
    FVector LastLocation = FVector(0.0);
};

UCLASS()
class AVQTestRunner : public AActor
{
    DECLARE_CLASS(AVQTestRunner, AActor)

public:
    // Pause between two tests and the wait before quitting, s of frame time.
    static constexpr float NextTestPause = 0.6f;
    static constexpr float ExitDelay = 1.f;
    // The pending shot is taken once less than this of the pause is left, s.
    static constexpr float PendingShotLead = 0.3f;
    // The wheel-input test's simulated device.
    static constexpr const char* TestWheelGuid = "{VQ-TEST-WHEEL}";

    AVQTestRunner();

    // The car under test: not a reflected member, so that reflecting the runner does not register
    // the car's class ahead of its place in the type tables; it is refreshed every frame from the
    // weak pointer RunningCar, so it never outlives the car.
    AVQVehicle* Car = nullptr;

    // ---- Reflected members ----
    UPROPERTY()
    ACameraActor* Cam = nullptr;
    UPROPERTY()
    AActor* CurbActor = nullptr;
    UPROPERTY()
    std::vector<AActor*> CurbParts;

    // ---- Plain members ----
    std::vector<FString> Tests;
    FString CurrentTest;
    float TestTime = 0.f;
    FVector StartLocation = FVector(0.0);
    std::vector<FString> LogLines;
    bool bExitWhenDone = false;
    float ExitCountdown = -1.f;
    float NextTestDelay = -1.f;
    FString PendingShotName;
    float DriverEyeXCm = 0.f;
    // From the selected vehicle's definition at each test start, cm.
    float FrontCm = 220.f;
    float HalfWidthCm = 89.f;
    // The frame's simulated time, s, and the car's speed at the start of the frame, m/s and km/h.
    float FrameSeconds = 0.f;
    FVector3f Velocity = FVector3f(0.f);
    float SpeedKmh = 0.f;
    FVQTestScratch S;
    // Node snapshots in the car's local frame, cm: before the crash and at maximum crush.
    std::vector<FVector> BeforeCrash;
    std::vector<FVector> MaxCrush;

    // ---- The frame ----
    void BeginPlay() override;
    void EndPlay(EEndPlayReason::Type Reason) override;
    void Tick(float DeltaSeconds) override;
    void StartTest(const FString& Name);
    // Appends the line and rewrites the results file whole.
    void Log(const FString& Line);
    // Ends the running test with "RESULT <test>: <Text>" and starts the pause before the next one.
    void AddResult(const FString& Text);

    // ---- Shared routines ----
    void TakeTestShot(FStringView Suffix);
    // The scenario's one once-only shot (the slalom's cones, the crash's impact ...).
    void TakeTestShotOnce(FStringView Suffix);
    void PlaceTestCamera(const FVector& Location, const FVector& Target);
    void LaunchCar(float LaunchSpeedKmh);
    AActor* SpawnStaticCube(const FVector& Location, const FQuat& Rotation, const FVector& Scale);
    FVector GetCarLocation() const;
    void CaptureNodePositions(std::vector<FVector>& Out) const;
    // Extent along the car's local X of the "body" nodes in the reference node's piece, cm.
    float MeasureBodyLength() const;
    // The same over every node when not bBodyPieceOnly.
    float LocalExtentX(bool bBodyPieceOnly) const;
    // The node's position in Frame (world cm in, local cm out) minus its rest position (x 100).
    static FVector NodeOffset(const FTransform& Frame, const FVQSoftBody& Body, int32 Node);
    static FString FormatNodeOffset(const FTransform& Frame, const FVQSoftBody& Body, int32 Node);
    static FString NodeLabel(const FVQSoftBody& Body, int32 Node);
    static FVector NodeWorldPosition(const FVQSoftBody& Body, int32 Node);
    static FString BrokenBeamsByGroup(const FVQSoftBody& Body);
    static FString FormatPhysicsTimings(const UVQPhysicsSubsystem& Physics);
    // The car's reference node: the definition's first reference node, node 0 without one.
    static int32 ReferenceNode(const FVQSoftBody& Body);
    // Sum of all node masses, kg.
    static double TotalMass(const FVQSoftBody& Body);
    // The car's momentum: every node's mass times its velocity, N s.
    static FVector Momentum(const FVQSoftBody& Body);
    // The node's position in the car root's current frame, cm.
    FVector LocalNodePosition(int32 Node) const;

    // ---- The scenario families: each returns false when it does not know the running test ----
    bool RunDynamicsTest(FVQDriveInput& Input);
    bool RunCrashTest(FVQDriveInput& Input);
    bool RunStructureTest(FVQDriveInput& Input);
    bool RunRestTest(FVQDriveInput& Input);
    void RunWheelInputTest(float DeltaSeconds);
    // Writes one line per part group that holds nodes (the crash tests call it when they end).
    void ReportPartCrush();

    // ---- The wheel-input test's hold on the player's settings ----
    // Puts the player's bindings and wheel settings back, clears the pass-through flag and forgets
    // the remembered devices; nothing when the test changed nothing.
    void RestoreWheelTestSettings();
    // The sound test's unfocused volume back to the player's, and its recording device gone.
    void RestoreSoundTestSettings();
    void RestoreUnfocusedVolume();
    // Both of the above: before any save, at the end of play and before quitting.
    void RestoreHeldSettings();

    // ---- The view, sound and system scenarios ----
    // True in the frame whose test time first reaches Time.
    bool Passes(float Time) const;
    // A newer pending shot replaces one not yet taken.
    void SetPendingShot(FStringView Name, float Countdown);
    // Lowers the countdown by the frame's real time and takes the pending shot when it runs out.
    void TickShotCountdown(float RealSeconds, bool bShowUI);
    bool RunViewTest(FVQDriveInput& Input, float RealSeconds);
    void RunLookTest();
    void ReportLookAccount();
    void RunTrafficTest(float RealSeconds);
    void RunCityTourTest(FVQDriveInput& Input, float RealSeconds);
    // The level's player starts, the first of each tag, sorted by tag; "None" for a start without one.
    std::vector<std::pair<FString, FTransform>> CityAreaStarts() const;
    void RunSoundCheck(float RealSeconds);
    void HoldUnfocusedVolume();
    void RunHudTest(FVQDriveInput& Input);
    void RunPerfTest(FVQDriveInput& Input, float RealSeconds);

    // Shot countdown (real time, s) and crash shots of the traffic test: kept across tests.
    float ShotCountdown = 0.f;
    int32 CrashShotsTaken = 0;
    // Frame-time sum and count of the running test.
    double FrameTimeSum = 0.0;
    int32 FrameCount = 0;

private:
    // Destroys the kerb blocks and rebuilds the collision world.
    void RemoveKerb();
    void BuildKerb();
    // The pause or the exit after the last test.
    void FinishList();

    struct FSavedWheelSettings
    {
        bool bHeld = false;
        std::vector<FVQAxisBinding> AxisBindings;
        std::vector<FVQButtonBinding> ButtonBindings;
        float WheelRotationDeg = 900.f;
        bool bAutomaticGearbox = true;
        bool bForceFeedback = true;
        float ForceFeedbackStrength = 0.7f;
        FString ForceFeedbackDevice;
    };
    FSavedWheelSettings SavedWheel;
    struct FSavedVolume
    {
        bool bHeld = false;
        bool bHadUserValue = false;
        FString UserValue;
    };
    FSavedVolume SavedVolume;
    // The sound test's own offline device while it is the main device; it renders the recording.
    class FOfflineAudioDevice* Recorder = nullptr;
    int64 RecordedFrames = 0;
    double RecordSeconds = 0.0;
    // The running test's car; the test notices through it that the car went away.
    TWeakObjectPtr<AVQVehicle> RunningCar;
    bool bTestDebug = false;
    bool bTrace = false;
};
