#pragma once

// The in-memory form of a vehicle definition file (".vqbeam.json"): nodes, beams, wheels, anti-roll
// bars, glass panes, reference nodes, drivetrain, sound and visual sections. A parsed definition is
// immutable and shared by every soft body built from it.
//
// Units: positions, wheel radius and width are centimetres in the file and metres here; every other
// value is stored as written (SI units unless noted). Member names follow the file's keys.

#include "CoreTypes.h"
#include "Containers/OrderedMap.h"
#include "Math/Vector.h"
#include "UObject/NameTypes.h"

#include <array>
#include <vector>

enum class EVQBeamType : uint8
{
    Normal = 0,
    Support = 1,
    Spring = 2,
    Damper = 3,
    Bounded = 4,
    Steer = 5,
};

struct FVQNodeDef
{
    FString bone;
    FVector3f pos = FVector3f(0.f, 0.f, 0.f);
    float mass = 1.0f;
    float friction = 0.6f;
    bool collide = true;
    FName part;
    FName layer;
    FName tag;
};

struct FVQBeamDef
{
    int32 a = 0;
    int32 b = 0;
    uint8 type = static_cast<uint8>(EVQBeamType::Normal);
    float k = 1000000.f;
    float c = 50.f;
    float cRebound = 50.f;
    float deform = 1000000000.f;
    float deformTension = 1000000000.f;
    float strength = 1000000000000.f;
    float breakStrain = 0.f;
    float preload = 0.f;
    float minLen = 0.f;
    float maxLen = 0.f;
    float slack = 0.f;
    FName group;
    FName breakGroup;
};

struct FVQWheelDef
{
    FName name;
    FVector3f center = FVector3f(0.f, 0.f, 0.f);
    float radius = 0.318f;
    float width = 0.205f;
    float mass = 18.f;
    float inertia = 1.15f;
    bool steered = false;
    bool driven = false;
    int32 side = 1;
    int32 H = 0;
    int32 LBJ = 0;
    int32 UBJ = 0;
    int32 TR = 0;
    int32 springBeam = -1;
    int32 damperBeam = -1;
    int32 tierodBeam = -1;
    std::vector<int32> beams;
    float mu = 1.0f;
    float muLoadSensitivity = 0.1f;
    float nominalLoad = 3500.f;
    float radialStiffness = 240000.f;
    float radialDamping = 450.f;
    float relaxLong = 0.12f;
    float relaxLat = 0.42f;
    std::array<float, 4> pacejkaLat = {10.f, 1.3f, 1.0f, -0.6f};
    std::array<float, 4> pacejkaLong = {12.f, 1.62f, 1.0f, 0.25f};
    float rollingResistance = 0.012f;
};

struct FVQAntiRollBarDef
{
    int32 left = 0;
    int32 right = 0;
    float k = 0.f;
};

struct FVQGlassDef
{
    FName group;
    FName material;
    FName part;
};

struct FVQTorquePoint
{
    float rpm = 0.f;
    float torque = 0.f;
};

struct FVQEngineDef
{
    float idleRpm = 850.f;
    float redlineRpm = 6800.f;
    float limiterRpm = 7000.f;
    float inertia = 0.16f;
    std::vector<FVQTorquePoint> torqueCurve;
    float frictionTorque = 18.f;
    float brakingTorquePerKRpm = 9.f;
};

struct FVQClutchDef
{
    float maxTorque = 420.f;
};

struct FVQGearboxDef
{
    std::vector<float> ratios;
    float reverse = 3.4f;
    float finalDrive = 3.9f;
    float shiftTime = 0.22f;
    bool automatic = true;
};

struct FVQDifferentialDef
{
    FString type = "open";
    float preload = 0.f;
    float lockRatio = 0.f;
    float frontShare = 0.4f;
    float centerPreload = 60.f;
    float centerLockRatio = 0.5f;
};

struct FVQBrakesDef
{
    float frontMaxTorque = 2300.f;
    float rearMaxTorque = 1250.f;
    float handbrakeTorque = 2600.f;
    bool abs = true;
};

struct FVQSteeringDef
{
    float maxWheelAngleDeg = 34.f;
    float steeringWheelLockDeg = 900.f;
};

struct FVQAeroDef
{
    float cd = 0.32f;
    float area = 2.15f;
    float liftFront = 0.03f;
    float liftRear = 0.05f;
};

struct FVQDrivetrainDef
{
    FString layout = "RWD";
    FVQEngineDef engine;
    FVQClutchDef clutch;
    FVQGearboxDef gearbox;
    FVQDifferentialDef differential;
    FVQBrakesDef brakes;
    FVQSteeringDef steering;
    FVQAeroDef aero;
};

struct FVQSoundDef
{
    int32 cylinders = 8;
    float exhaustLength = 2.2f;
    float bankSplit = 0.08f;
    float muffler = 2400.f;
    float boom = 120.f;
    float rasp = 0.35f;
    float intake = 0.5f;
    float pops = 0.5f;
};

struct FVQVisualDef
{
    FVector3f steeringWheelPos = FVector3f(0.f, 0.f, 0.f);
    FVector3f driverEye = FVector3f(0.f, 0.f, 0.f);
    FVector3f hoodCam = FVector3f(0.95f, 0.f, 1.12f);
    float steeringWheelTilt = 22.f;
    FString skeletalMesh;
    FString wheelMesh;
    FString caliperMesh;
    FString steeringWheelMesh;
};

struct FVQVehicleDef
{
    FString name;
    FString description;
    FString credits;
    std::vector<FVQNodeDef> nodes;
    std::vector<FVQBeamDef> beams;
    std::vector<FVQWheelDef> wheels;
    std::vector<FVQAntiRollBarDef> antiRollBars;
    std::vector<FVQGlassDef> glass;
    // For every part name, the indices of its nodes in node order.
    TOrderedMap<FName, std::vector<int32>> partNodes;
    std::vector<int32> refNodes;
    FVQDrivetrainDef drivetrain;
    FVQSoundDef sound;
    FVQVisualDef visual;

    // Engine torque (N·m) at an engine speed, interpolated linearly along the torque curve in file
    // order; flat beyond both ends, 0 without points.
    float TorqueAt(float Rpm) const;
};

// Fills Out (a freshly default-constructed record) from the text of a vehicle file. On failure returns
// false with a plain English message in OutError.
// The most nodes and beams a vehicle file may hold: far beyond any real car (a few hundred nodes,
// a few thousand beams), and small enough that a car still builds in well under a second.
inline constexpr int32 MaxVehicleNodes = 10000;
inline constexpr int32 MaxVehicleBeams = 100000;

bool ParseVehicleDefinition(FVQVehicleDef& Out, FStringView JsonText, FString& OutError);

// The one rule for the indices a definition holds, shared by the parser and the soft-body build: a
// beam end, knuckle node or reference node must name a node; a beam named by a wheel or an anti-roll
// bar must name a beam or be negative, which means none. A definition without nodes has no node
// indices to check (it cannot be built, which the build says). False with the first fault in
// OutError.
bool ValidateVehicleDefinitionIndices(const FVQVehicleDef& Def, FString& OutError);
