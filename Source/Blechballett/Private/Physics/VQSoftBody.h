#pragma once

// The simulated soft body of one car: mass points (nodes) joined by beams, carried on wheels, as flat
// arrays indexed by node, beam or wheel, together with the lists the solver prepares from them, the
// drivetrain state, the driving input and the bookkeeping of damage, glass, sleep and diagnostics.
//
// Units: metres, kilograms, seconds, newtons, radians. Node positions are single-precision offsets
// from the double-precision Origin; a world position in engine units (centimetres) is
// (Origin + position) * 100. "Design space" is the frame of the vehicle file, the body's rest frame.
//
// The car pawn owns one soft body (std::unique_ptr) and builds it from its shared definition. Outside
// the sub-steps every member is read and written on the game thread only.

#include "CoreTypes.h"
#include "Containers/OrderedMap.h"
#include "Math/Box.h"
#include "Math/Quat.h"
#include "Math/Transform.h"
#include "Math/Vector.h"
#include "Math/Vector4.h"
#include "Physics/VQKnuckleMass.h"
#include "Physics/VQMatrix3.h"
#include "Physics/VQPairCache.h"
#include "Physics/VQVehicleDef.h"
#include "Physics/VQWorldCollision.h"
#include "Physics/VQWorldCollisionInlineArray.h"
#include "UObject/NameTypes.h"

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

// The candidate node pairs of two cars, kept by the physics subsystem across frames.
struct FVQPairCache;
// Reactions on engine-body proxies gathered by a task when cars are stepped in parallel.
struct FVQProxyReactionBuffer;

// The driving controls of one frame, handed to a car through its SetDriveInput.
struct FVQDriveInput
{
    // The gear request that asks for nothing.
    static constexpr int32 NoGearRequest = std::numeric_limits<int32>::min();

    float Throttle = 0.f;  // 0..1
    float Brake = 0.f;     // 0..1
    float Steer = 0.f;     // -1..1, negative to the left
    float Handbrake = 0.f; // 0..1
    float Clutch = 0.f;    // 0..1, 1 = fully pressed
    // +1 up, -1 down, 0 none; a request for this frame only.
    int32 ShiftRequest = 0;
    // Gear to engage directly: -1 reverse, 0 neutral, 1..n, or NoGearRequest.
    int32 GearRequest = NoGearRequest;
    bool bAutomatic = true;
    bool bABS = true;
    bool bTCS = true;
    // When clear the engine gets neither throttle nor idle control.
    bool bEngineOn = true;
};

// An impact (Kind 0) or scrape (Kind 1) of the current frame, for debris, sound and camera shake.
struct FVQEffectEvent
{
    static constexpr uint8 KindImpact = 0;
    static constexpr uint8 KindScrape = 1;

    // World metres: Origin + node position.
    FVector3f Position = FVector3f(0.f);
    FVector3f Normal = FVector3f(0.f, 0.f, 1.f);
    float Intensity = 0.f;
    uint8 Kind = KindImpact;
};

// One node contact of the current sub-step.
struct FVQNodeContact
{
    int32 Node = 0;
    FVector3f Normal = FVector3f(0.f, 0.f, 1.f);
    float Depth = 0.f;
    float Friction = 0.f;
    FVector3f PointVelocity = FVector3f(0.f);
    // Index of the engine-body proxy in the collision world, -1 for static geometry.
    int32 BodyIndex = -1;
    // A beam's contact is two records, one after the other: the beam's node A (BeamEndA), then its
    // node B (BeamEndB), each with its lever arm to the contact point (1 - T for A, T for B) and the
    // part of its push-out that undid penetration older than this sub-step, m.
    static constexpr uint8 NodeOwn = 0;
    static constexpr uint8 BeamEndA = 1;
    static constexpr uint8 BeamEndB = 2;
    uint8 End = NodeOwn;
    float Lever = 0.f;
    float OldDepth = 0.f;
};

// The contact candidates of one node for the frame, gathered by the pre-step.
struct FVQNodeCandidates
{
    static constexpr int32 MaxStatic = 10;
    static constexpr int32 MaxDynamic = 2;

    int8 NumStatic = 0;
    int8 NumDynamic = 0;
    // Indices into FVQSoftBody::Primitives.
    std::array<int32, MaxStatic> Static{};
    // Indices of engine-body proxies of the collision world.
    std::array<int32, MaxDynamic> Dynamic{};
};

// A beam whose centre line may cross a static primitive in the coming frame, gathered by the pre-step.
struct FVQBeamCandidate
{
    int32 Beam = 0;
    // Index into FVQSoftBody::Primitives.
    int32 Primitive = 0;
};

// A node as the wide beam pass reads it: its move within the sub-step (the fourth value is written in
// as the inverse mass but not read back: the pass takes the inverse masses from InvMasses and its
// batches), or its previous position and the impact-mark flag (-1 for a marked node, 0 otherwise).
struct alignas(16) FVQNodeRecord
{
    float X = 0.f;
    float Y = 0.f;
    float Z = 0.f;
    float W = 0.f;
};

// A node's two records side by side, so that a lane of the wide pass finds both at one address (a
// single offset per end, and both halves in one 32-byte line).
struct alignas(32) FVQBeamNode
{
    FVQNodeRecord Move;
    FVQNodeRecord Before;
};

// The solver's record of one unbroken Normal beam, with the factors of the sub-step length h it was
// built for, so the sub-step divides nothing.
struct FVQDistanceConstraint
{
    int32 A = 0;
    int32 B = 0;
    // The beam's stiffness, N/m.
    float K = 0.f;
    // c / (k h)
    float Gamma = 0.f;
    // 1 / ((wA + wB) (Gamma + 1) + 1 / (k h^2)), w the inverse masses.
    float Factor = 0.f;
    float Rest = 0.f;
    // Limits of the constraint impulse: tensile (negative) and compressive.
    float Lower = 0.f;
    float Upper = 0.f;
    int32 Beam = 0;
};

// A node near another at rest, with its rest distance.
struct FVQNodeNeighbour
{
    int32 Node = 0;
    float RestDistance = 0.f;
};

using FVQIndexArray8 = TVQInlineArray<int32, 8>;
using FVQVectorArray8 = TVQInlineArray<FVector3f, 8>;

// The runtime state of one wheel. The knuckle is the rigid carrier of the wheel formed by four nodes
// of the vehicle file: H (hub), LBJ and UBJ (lower and upper ball joints) and TR (tie-rod joint).
struct FVQWheelState
{
    float Spin = 0.f;      // rad/s
    float SpinAngle = 0.f; // rad, 0..2 pi
    // The knuckle's own turn about the axle, rad/s, and its inertia against a torque about the axle,
    // kg m^2 (unbounded for a knuckle that makes no rigid body): the brake sits on the knuckle.
    float KnuckleAxleTurn = 0.f;
    float KnuckleAxleInertia = 0.f;
    // Tyre relaxation states, m.
    float LongDeflection = 0.f;
    float LatDeflection = 0.f;
    bool bContact = false;
    // The hub node is no longer in the body's part.
    bool bDetached = false;
    bool bAbsActive = false;
    float AbsFactor = 1.f;
    // Effective friction coefficient.
    float Mu = 1.f;
    // Radial tyre force, N.
    float Load = 0.f;
    float ForceLong = 0.f;
    float ForceLat = 0.f;
    float SlipRatio = 0.f;
    float SlipAngle = 0.f; // rad
    // Sliding speed of the contact patch, m/s.
    float SlipSpeed = 0.f;
    float DriveTorque = 0.f; // N m
    // Wheel centre relative to Origin, m.
    FVector3f Center = FVector3f(0.f);
    FVector3f Axle = FVector3f(0.f, 1.f, 0.f);
    FVector3f LongDir = FVector3f(1.f, 0.f, 0.f);
    // World metres.
    FVector3f ContactPoint = FVector3f(0.f);
    FVector3f ContactNormal = FVector3f(0.f, 0.f, 1.f);
    float SurfaceFriction = 1.f;
    // Compression of the wheel's spring beam, m.
    float SpringCompression = 0.f;
    // Wheel centre and axle direction in the knuckle frame (axes e1 = LBJ->UBJ, e2 toward TR
    // perpendicular to e1, e3 = e1 x e2).
    FVector3f HubCentreLocal = FVector3f(0.f);
    FVector3f AxleLocal = FVector3f(0.f);
    // Tie-rod length change per radian of wheel angle, m/rad.
    float SteerLever = 0.1f;
    // The steering's rest geometry, for the tie-rod length that turns the knuckle by a given angle:
    // the kingpin axis (LBJ -> UBJ), the steering arm (LBJ -> TR) and the tie rod's inner end seen
    // from the LBJ; unset (the lever alone steers) where they make no lever.
    bool bSteerGeometry = false;
    FVector3f SteerAxis = FVector3f(0.f);
    FVector3f SteerArm = FVector3f(0.f);
    FVector3f SteerInner = FVector3f(0.f);
    // The wheel angle (its bits) whose tie-rod offset TieRodOffsetOfAngle holds, once there is one:
    // a steady steer takes the same offset every sub-step.
    bool bTieRodOffsetKnown = false;
    uint32 TieRodAngleBits = 0;
    float TieRodOffsetOfAngle = 0.f;
    // Rest length of the wheel's spring beam at build, m.
    float SpringRest = 0.f;
    // The knuckle as a rigid body where the tyre found it in the current sub-step, valid while
    // bTyreKnuckle is set: the brake's reaction, which the driveline applies after the tyres and
    // before any node moves, pushes the same body without taking it again.
    FVQKnuckleMass TyreKnuckle;
    bool bTyreKnuckle = false;
    FVQPrimitiveRefArray Candidates;
    // Rest offsets of H, LBJ, UBJ and TR from their mass-weighted centre, m.
    std::array<FVector3f, 4> KnuckleRest{};
    FQuat4f KnuckleRotation = FQuat4f::Identity;
    // Beams whose both nodes are knuckle nodes.
    FVQIndexArray8 KnuckleBeams;
    // Outer ends of the arm beams and of the spring beam, each once.
    FVQIndexArray8 ArmNodes;
    // Normal beams from LBJ or UBJ to a node outside the knuckle.
    FVQIndexArray8 ArmBeams;
    // Rest offsets of the arm nodes from their centroid, m.
    FVQVectorArray8 ArmRest;
    FQuat4f ArmRotation = FQuat4f::Identity;
    // Rest offset of the UBJ from the arm-node centroid, m.
    FVector3f UbjRest = FVector3f(0.f);
    // +1 when the arm nodes lie at greater y than the UBJ at rest, else -1.
    float InboardSign = 1.f;
    FVQKnuckleMatchMass KnuckleMatchMass;
    // Kept on the first wheel for the whole car: 1 when no wheel's knuckle matching moves a node that
    // another wheel's reads, 0 when one does, -1 until the first sub-step after the build finds out.
    int8 KnuckleMatchesApart = -1;
    // Kept on the first wheel with KnuckleMatchesApart, and found out with it: no wheel names one node
    // twice among its knuckle nodes (H, LBJ, UBJ, TR).
    bool bKnuckleNodesDistinct = false;
    // What the knuckle matching takes of the broken flags: the knuckle has beams and none is broken;
    // the arms hold the upper ball joint (none of their beams broken, more than two arm nodes with
    // their rest offsets). Beams break one by one through BreakBeam, which counts them, and
    // otherwise only where the solver lists are rebuilt (a repair, a received damage report, the
    // build), which sets the count on the first wheel, KnuckleChecksAt, back to -1; the matching takes
    // both flags of every wheel again whenever BrokenBeamCount differs from it.
    bool bKnuckleWhole = false;
    bool bArmsHold = false;
    int32 KnuckleChecksAt = -1;
};

// The knuckle rest offsets (FVQWheelState::KnuckleRest) of four wheels side by side, for the knuckle
// matching's lanes: node I's offset of wheel L is (X[I][L], Y[I][L], Z[I][L]); and the masses of the
// knuckle nodes (H, LBJ, UBJ, TR), node I's of wheel L at Mass[I][L], for the tyres' and the matching's
// lanes.
struct FVQKnuckleRestLanes
{
    alignas(16) float X[4][4] = {};
    alignas(16) float Y[4][4] = {};
    alignas(16) float Z[4][4] = {};
    alignas(16) float Mass[4][4] = {};
};

// The tyre constants of four wheels side by side, wheel L on lane L, for the tyres' lanes: the
// definition's values, those the tyre bounds from below already bounded (the same maximum every
// sub-step took), and each magic formula's B, C, D and E as Pacejka[parameter][lane].
struct FVQTyreDefLanes
{
    alignas(16) float Radius[4] = {};
    alignas(16) float RelaxLong[4] = {};
    alignas(16) float RelaxLat[4] = {};
    alignas(16) float NominalLoad[4] = {};
    alignas(16) float RadialStiffness[4] = {};
    alignas(16) float RadialDamping[4] = {};
    alignas(16) float Mu[4] = {};
    alignas(16) float MuLoadSensitivity[4] = {};
    alignas(16) float PacejkaLong[4][4] = {};
    alignas(16) float PacejkaLat[4][4] = {};
};

// The frame of a wheel's knuckle: X along the kingpin (LBJ -> UBJ), Y toward the tie-rod joint across
// it, Z = X x Y, at the lower ball joint. An axis too short to have a direction is zero. The build
// takes the wheel centre and axle into this frame; the tyre and the rim probes take them back out.
struct FVQKnuckleFrame
{
    FVector3f Origin = FVector3f(0.f);
    FVector3f X = FVector3f(0.f);
    FVector3f Y = FVector3f(0.f);
    FVector3f Z = FVector3f(0.f);

    // Inline, as the tyre and the rim probes take it of every wheel in every sub-step.
    static FVQKnuckleFrame FromJoints(const FVector3f& Lbj, const FVector3f& Ubj, const FVector3f& Tr)
    {
        FVQKnuckleFrame Frame;
        Frame.Origin = Lbj;
        Frame.X = Axis(Ubj - Lbj);
        const FVector3f ToTr = Tr - Lbj;
        Frame.Y = Axis(ToTr - Frame.X * (ToTr | Frame.X));
        Frame.Z = Frame.X ^ Frame.Y;
        return Frame;
    }
    // V's direction; zero for an axis shorter than MinAxisLength (or not finite), which has none.
    static constexpr float MinAxisLength = 1.e-4f;
    static FVector3f Axis(const FVector3f& V)
    {
        const float Size = V.Size();
        return Size < MinAxisLength || !std::isfinite(Size) ? FVector3f(0.f) : V * (1.f / Size);
    }
    FVector3f ToLocalPoint(const FVector3f& Point) const;
    FVector3f ToLocalVector(const FVector3f& Vector) const
    {
        return FVector3f(Vector | X, Vector | Y, Vector | Z);
    }
    FVector3f ToPoint(const FVector3f& Local) const { return Origin + ToVector(Local); }
    FVector3f ToVector(const FVector3f& Local) const { return X * Local.X + Y * Local.Y + Z * Local.Z; }
};

// How far a body reaches into the static level: its deepest node and the deepest point of its beams'
// centre lines, m (0 when nothing is inside), with the node and beam; the wheels' knuckle nodes, which
// sit inside the tyres, and their beams are left out.
struct FVQPenetration
{
    float NodeDepth = 0.f;
    float BeamDepth = 0.f;
    int32 Node = -1;
    int32 Beam = -1;
};

// Sum of Masses[i] * Positions[i] over the first Count entries, accumulated in double precision.
FVector MassWeightedSum(int32 Count, const FVector3f* Positions, const float* Masses);

class FVQSoftBody
{
public:
    // Damage-mode scales of reduced damage (full damage uses 1, 1, 1).
    static constexpr float ReducedDeformScale = 1.35f;
    static constexpr float ReducedStrengthScale = 1.5f;
    static constexpr float ReducedToughnessScale = 3.0f;
    // The sub-step length the solver records are built for until the first sub-step, and the one the
    // explicit-beam clamp of the build always uses, s.
    static constexpr float DefaultSubstepSeconds = 0.0005f;
    // Colours of the constraint colouring; the last one is shared without regard to conflicts.
    static constexpr int32 NumConstraintColours = 64;
    static constexpr int32 OverflowColour = NumConstraintColours - 1;
    // Neighbour search radius at rest and list lengths.
    static constexpr float NeighbourRadius = 1.6f;
    static constexpr int32 MaxNeighbours = 96;
    static constexpr int32 MaxSkinNeighbours = 10;
    static constexpr int32 MaxEffectEventsPerFrame = 32;
    // The frame's static candidates are cut to this many.
    static constexpr int32 MaxFramePrimitives = 30000;
    // The frame's beam-against-primitive candidates are cut to this many.
    static constexpr int32 MaxBeamCandidates = 2048;
    static constexpr uint32 ScrapeRandomSeed = 1u;
    // Rate at which the post-step takes out the swing of a bolt-on part relative to the body, 1/s.
    static constexpr float AttachmentSwingDamping = 12.f;
    // Full lock to centre in 1/6 s, 1/s.
    static constexpr float SteerRampRate = 6.f;

    FVector Origin = FVector(0.0);
    std::shared_ptr<const FVQVehicleDef> Def;

    // ---- Per node ----
    std::vector<FVector3f> Positions;
    std::vector<FVector3f> Velocities;
    std::vector<FVector3f> Forces;
    std::vector<FVector3f> RestPositions;
    std::vector<float> Masses;
    std::vector<float> InvMasses;
    std::vector<float> NodeFriction;
    std::vector<uint8> bNodeCollide;
    // Connected-part id: the index of the representative node of the node's part.
    std::vector<int32> NodePart;
    // Excluded from integration; only ever cleared here.
    std::vector<uint8> bNodeFixed;
    // Rotation of each node's neighbourhood relative to its rest pose, for the mesh's bones.
    std::vector<FQuat4f> NodeRotations;

    // ---- Per beam ----
    std::vector<int32> BeamNodeA;
    std::vector<int32> BeamNodeB;
    std::vector<EVQBeamType> BeamType;
    std::vector<uint8> bBeamBroken;
    std::vector<float> BeamK;
    std::vector<float> BeamC;
    std::vector<float> BeamCRebound;
    // Current rest length (plastic deformation changes it) and the length at build (L0), m.
    std::vector<float> RestLength;
    std::vector<float> InitialLength;
    // Current compressive and tensile yield forces, N.
    std::vector<float> Deform;
    std::vector<float> DeformTension;
    std::vector<float> Strength;
    std::vector<float> BreakStrain;
    std::vector<float> Preload;
    // Stops as offsets from the rest length; a Support beam's MinLen is its slack negated.
    std::vector<float> MinLen;
    std::vector<float> MaxLen;
    std::vector<float> SteerOffset;
    // Set on plastic deformation and by a repair; the multiplayer client reports these rest lengths.
    std::vector<uint8> bBeamDeformed;
    // Set for a beam of the body structure, both its nodes in part "body": only there does a contact
    // on the beam stop the contact point as on a lever. A bolt-on part's beams (a mirror, a fender)
    // keep their nodes' own contacts: its light nodes, held at the edge by their own contacts while
    // the body's beams slid on past it, tore the part off its fixings (a mirror caught alone on the
    // barrier's edge at 10 km/h).
    std::vector<uint8> bBeamLever;

    std::vector<FVQWheelState> Wheels;
    // Wheels K to K + 3's knuckle rest offsets and knuckle node masses at K / 4, for every whole four
    // wheels; built with the wheels, as the rest offsets are, after the nodes' masses (nothing else
    // writes either).
    std::vector<FVQKnuckleRestLanes> KnuckleRestLanes;
    // Wheels K to K + 3's tyre constants at K / 4, for every whole four wheels; built with the wheels
    // from the definition, which nothing changes after the build.
    std::vector<FVQTyreDefLanes> TyreDefLanes;

    // ---- Drivetrain ----
    float EngineAngularVelocity = 90.f; // rad/s
    int32 Gear = 1;                     // -1 reverse, 0 neutral, 1..n
    int32 TargetGear = 1;
    float ShiftTimer = 0.f;
    float ClutchEngagement = 0.f;
    float EffectiveThrottle = 0.f;
    float EngineTorque = 0.f;
    float ClutchTorque = 0.f;
    float ReverseTimer = 0.f;
    float TcsFactor = 1.f;
    // Signed forward speed, km/h.
    float SpeedKmh = 0.f;

    // ---- Damage and diagnostics ----
    // Accumulated plastic work, J.
    float DeformationSum = 0.f;
    int32 BrokenBeamCount = 0;
    int32 DeformedBeamCount = 0;
    FVector TyreImpulse = FVector(0.0);
    FVector ContactImpulse = FVector(0.0);
    // The next five and the contacts' work sum up only while bDiagnosticSums is set.
    bool bDiagnosticSums = false;
    FVector ForceImpulse = FVector(0.0);
    FVector ConstraintImpulse = FVector(0.0);
    FVector BeamPassImpulse = FVector(0.0);
    FVector SpecialImpulse = FVector(0.0);
    FVector CollideImpulse = FVector(0.0);
    // Kinetic energy the contacts' Coulomb friction took from the nodes, and the kinetic energy of the
    // approach the contacts' velocity step stopped (not what the push-out took before it), J; summed
    // only while bDiagnosticSums is set.
    double ContactFrictionWork = 0.0;
    double ContactStopWork = 0.0;
    int32 YieldCount = 0;
    // While positive, every sub-step counts it down and logs the strains of the first wheel's arm
    // beams (set by the test harness to watch a landing).
    int32 TraceSubsteps = 0;
    std::vector<FVQEffectEvent> EffectEvents;
    // Beams broken since the frame's pre-step, in order of breaking.
    std::vector<int32> BrokenThisFrame;
    std::vector<FName> ShatteredThisFrame;
    std::unordered_set<FName> ShatteredGlass;
    float SteerAlignment = 0.f;

    // ---- Stepping and sleep ----
    int32 SubstepBatching = 1;
    int32 BatchRemainder = 0;
    float ConnectivityTimer = 0.f;
    bool bConnectivityDirty = false;
    float SleepTimer = 0.f;
    bool bSleeping = false;
    // The body velocity (GetVelocity) PostStep worked out for its rest test, where nothing after the
    // test changed the velocities (the damping across beams, falling asleep): handed by the frame to
    // the visual sync that follows the post-step at once. Cleared by every PostStep first; whoever
    // asks at any other time asks GetVelocity.
    bool bPostStepVelocityKnown = false;
    FVector3f PostStepVelocity = FVector3f(0.f);
    bool bMaySleep = true;
    bool bTestNoGravity = false;
    bool bTestNoDrivetrain = false;
    bool bTestNoBeams = false;
    bool bTestNoTyreForces = false;
    bool bTestNoTyreTorque = false;
    // The tyres' knuckles and the knuckle moves one wheel after another, never four side by side.
    bool bTestWheelsOneByOne = false;

    // ---- Wear, suspension scales, marks ----
    std::vector<float> Wear;
    float WearSum = 0.f;
    float AntiRollScale = 1.f;
    float SpringScale = 1.f;
    float DamperScale = 1.f;
    // Impact mark time left per node, s.
    std::vector<float> ImpactMark;
    // Wall time of the sub-steps' stages, summed only while bTimeSubsteps is set.
    bool bTimeSubsteps = false;
    double BeamSeconds = 0.0;
    double WheelSeconds = 0.0;
    double IntegrateSeconds = 0.0;
    double CollideSeconds = 0.0;
    int32 SubstepCount = 0;

    // ---- Solver lists ----
    // One record per unbroken Normal beam, in graph-colour order.
    std::vector<FVQDistanceConstraint> Constraints;
    bool bFullDamage = false;
    float DeformScale = 1.f;
    float StrengthScale = 1.f;
    float ToughnessScale = 1.f;
    std::vector<uint8> bNodeMarked;
    // Per node: other nodes within NeighbourRadius at rest, nearest first.
    std::vector<std::vector<FVQNodeNeighbour>> Neighbours;
    // Unbroken Support and Steer beams, ascending.
    std::vector<int32> SupportBeams;
    // SupportBeams eight entries at a time, from the first, as the sub-step measures them side by side:
    // the beams, and their nodes as the places of their x in the packed position arrays (3 x the node),
    // fixed from one rebuild of the lists to the next. Lanes past the last entry repeat the first.
    struct alignas(32) FVQSupportLanes
    {
        int32 Beams[8];
        int32 A3[8];
        int32 B3[8];
        // Where the measure reads four floats for each end: A3 and B3, except that an end at the last
        // node reads the last four floats of the array, which hold no whole node, and its lane is in
        // Unscreened.
        int32 WindowA[8];
        int32 WindowB[8];
        // The beams' MinLen, which only the build writes, side by side for one aligned load.
        float MinLen[8];
        // How many lanes hold an entry (1 to 8), bit k set where entry k is a Support beam, and bit k set
        // where entry k is not measured side by side and always takes the one-beam path.
        int32 Count;
        uint32 Supports;
        uint32 Unscreened;
    };
    std::vector<FVQSupportLanes> SupportLanes;
    // Unbroken Spring, Damper and Bounded beams, ascending.
    std::vector<int32> ExplicitBeams;
    // ExplicitBeams eight entries at a time, from the first, as the sub-step works out their forces side
    // by side, with what stays fixed from the build on: the beams, their nodes, where their ends' x, y,
    // z are read (see FVQSupportLanes), and the parameters no stage changes. Rest lengths, stiffness,
    // damping and the broken flags are read from the beam arrays in every sub-step. Lanes past the last
    // entry repeat the first.
    struct alignas(32) FVQExplicitLanes
    {
        int32 Beams[8];
        int32 A[8];
        int32 B[8];
        int32 WindowA[8];
        int32 WindowB[8];
        float Preload[8];
        float Min[8];
        float Max[8];
        float BreakStrain[8];
        float InitialLength[8];
        // How many lanes hold an entry (1 to 8); bit k set where entry k is of that type, and where it
        // has an end at the last node and is worked out on its own.
        int32 Count;
        uint32 Springs;
        uint32 Dampers;
        uint32 Bounded;
        uint32 Unscreened;
    };
    std::vector<FVQExplicitLanes> ExplicitLanes;
    // The definition's anti-roll bars whose beams both exist, in its order, with their beams' nodes and
    // stiffness, which only a build changes. Whether a side is broken is asked in every sub-step.
    struct FVQAntiRollBar
    {
        int32 Left;
        int32 Right;
        int32 LeftA;
        int32 LeftB;
        int32 RightA;
        int32 RightB;
        float K;
    };
    std::vector<FVQAntiRollBar> AntiRollBars;
    std::vector<FVector3f> PrevPositions;
    // Zero position residues (see PositionResidues) where no beam pass left any this sub-step.
    void EnsurePositionResidues();
    // Adds a small correction to a node's place, position plus residue, by an exact two-sum: the
    // part below the position's last bit stays in the residue instead of being lost from the node's
    // momentum. Needs valid residues.
    void NudgeNode(int32 Node, const FVector3f& Move)
    {
        FVector3f& P = Positions[static_cast<size_t>(Node)];
        FVector3f& R = PositionResidues[static_cast<size_t>(Node)];
        for (int32 K = 0; K < 3; ++K)
        {
            const float A = P[K];
            const float B = R[K] + Move[K];
            const float S = A + B;
            const float BPart = S - A;
            R[K] = (A - (S - BPart)) + (B - BPart);
            P[K] = S;
        }
    }
    // What a node's position leaves out of its place (valid residues only), m.
    const FVector3f& PositionResidue(int32 Node) const { return PositionResidues[static_cast<size_t>(Node)]; }
    // For a nudge made elsewhere with NudgeNode's arithmetic (the knuckle moves on lanes).
    FVector3f& MutablePositionResidue(int32 Node) { return PositionResidues[static_cast<size_t>(Node)]; }
    std::vector<FVQNodeContact> Contacts;
    float LastSubstepSeconds = 0.f;
    // Per beam: index into BreakGroups, -1 for none.
    std::vector<int32> BeamBreakGroup;
    std::vector<std::vector<int32>> BreakGroups;

    FVQDriveInput Input;
    // Box of the node positions relative to Origin, grown by the wheels.
    FBox3f Bounds;
    // The largest squared node speed at the pre-step, (m/s)^2.
    float PreStepMaxSpeedSquared = 0.f;
    // The frame's static collision candidates.
    FVQPrimitiveRefArray Primitives;
    std::vector<FVQNodeCandidates> NodeCandidates;
    // Nodes whose collide flag is set, ascending.
    std::vector<int32> CollisionNodes;
    // The nodes of CollisionNodes, in its order, with any static or proxy candidate this frame (set
    // by the pre-step).
    std::vector<int32> CandidateNodes;
    // Beams between two colliding nodes, ascending: their centre lines collide with the level too.
    std::vector<int32> CollisionBeams;
    // The frame's beams near a primitive that could reach in between their nodes.
    std::vector<FVQBeamCandidate> BeamCandidates;
    std::vector<std::vector<int32>> SkinNeighbours;
    // The same lists end to end for the per-frame skinning (node I's are SkinListStart[I] up to
    // SkinListStart[I + 1]), each neighbour J as 12 J, its byte offset in a node array
    // (VQVectorLoads::VectorAt), so that its loads need no multiply or shift. Their rest offsets from
    // node I are taken from RestPositions, which never change, as they are needed: a list of stored
    // offsets would be three times the bytes that the frame's skinning reads.
    std::vector<int32> SkinListStart;
    std::vector<int32> SkinListNodes;
    // The frame's drag acceleration, applied to every node, m/s^2.
    FVector3f AeroAcceleration = FVector3f(0.f);
    // Glass group -> its beams, in order of first appearance.
    TOrderedMap<FName, std::vector<int32>> GlassGroups;
    // Sum of all node masses at build, kg.
    float BodyMass = 0.f;
    // Connected-part id of the main body.
    int32 BodyPart = 0;
    // Steering actually applied, following the input at a limited rate.
    float SteerRamp = 0.f;
    // The steering the sub-steps have reached: it follows SteerRamp at the same rate sub-step by
    // sub-step, so that a frame's step of the ramp reaches the tie rods spread over the frame.
    float SteerApplied = 0.f;

    // End (one past the last index) in Constraints of each colour right after RebuildSolverLists;
    // colour c occupies [end of c - 1, end of c). Every colour is its own mirror image: a beam and
    // its image share a colour. A colour holds first its records that share no node, ordered by A,
    // then from ConstraintBlockStarts[c] its blocks: the two beams of a mirrored pair that meet at a
    // node on the centre plane, side by side with that node as the A of both. A block is solved as
    // one step (both corrections from the same positions), so neither side goes first.
    std::array<int32, NumConstraintColours> ConstraintColourEnds{};
    std::array<int32, NumConstraintColours> ConstraintBlockStarts{};

    // The beam pass eight records at a time (AVX2 and FMA), chosen once per process where the CPU
    // has them and VQ_BEAM_PASS=scalar is not set; tests switch it to compare both paths.
    static bool IsVectorBeamPassEnabled();
    static void SetVectorBeamPassEnabled(bool bEnabled);

    // ---- Construction ----

    // Builds the body from a definition and places it at Spawn (engine transform: centimetres; the
    // scale is ignored). False when the definition is empty, has no nodes or holds an index outside
    // its node or beam arrays: then nothing is built.
    bool Build(std::shared_ptr<const FVQVehicleDef> InDef, const FTransform& Spawn);
    // Constraints, SupportBeams and ExplicitBeams from the current beam arrays.
    void RebuildSolverLists();
    // NodePart, BodyPart and the wheels' bDetached; clears bConnectivityDirty.
    void RefreshConnectivity();
    void BuildSkinningNeighbours();
    // Limits the stiffness and damping of the force-based beams at each node so that their explicit
    // integration stays stable at sub-step length H.
    void ClampExplicitBeams(float H);
    bool IsBuilt() const { return Def != nullptr && !Positions.empty(); }
    int32 NumNodes() const { return static_cast<int32>(Positions.size()); }
    int32 NumBeams() const { return static_cast<int32>(BeamNodeA.size()); }

    // ---- Queries ----

    // Mass-weighted over the nodes of the body part, m relative to Origin.
    FVector3f GetCenterOfMass() const;
    FVector3f GetVelocity() const;
    // Makes the visits of the two sums above for the parts as they are now (the frame does so before
    // it asks for them); until the parts change again the sums take them instead of finding each
    // node's image, with the same bits.
    void PrepareBodySums();
    // Rotation from the reference nodes' rest frame to their current frame; location in world
    // centimetres, so a design-space point p maps to the world as rotation(p) + location.
    FTransform GetBodyTransform() const;
    // A check for tests and tools, not for the sub-steps: each beam is probed at SamplesPerBeam
    // points between its ends.
    FVQPenetration MeasurePenetration(const FVQWorldCollision& World, int32 SamplesPerBeam = 16) const;
    // Likewise, how far any node of Other has come in through this body's skin on the side that
    // Outward (a unit vector of the design frame) points out of: in this body's frame, each node of
    // Other against the outermost node of this body's main part within 20 cm of it across Outward, m
    // (0 when none is inside).
    float MeasureThroughSkin(const FVQSoftBody& Other, const FVector3f& Outward) const;
    // Updates NodeRotations; Q is applied to current positions first (the visual sync passes the
    // inverse body rotation so that node rotations are relative to the body).
    void ComputeSkinningFrames(const FQuat4f& Q);
    // The same for the listed nodes alone (ascending; those out of range are passed over), where no
    // one reads the others' rotations: each listed one comes out to the bit as among all, and the
    // others keep theirs.
    void ComputeSkinningFrames(const FQuat4f& Q, std::span<const int32> Nodes);

    // ---- State control ----

    // Places the rest shape at T (centimetres) and stops it; with bRepair also undoes all damage.
    void ResetToTransform(const FTransform& T, bool bRepair);
    // Full damage when Mode > 0, reduced damage otherwise.
    void SetDamageMode(int32 Mode);
    // Suspension stiffness and damping (each 0.2..2) and anti-roll scale (0..2), relative to the
    // built values; repeated calls do not compound.
    void SetSuspensionScales(float Stiffness, float Damping, float AntiRoll);
    // Pulls the body part toward a received pose (centimetres) and velocity (m/s); jumps when the
    // pose is more than 6 m away.
    void SetPose(const FTransform& Target, const FVector3f& TargetVelocity, float Gain, float Dt);
    // A received damage report: rest lengths per beam and broken beams; indices outside the beam
    // range are skipped.
    void ApplyDamageState(std::span<const std::pair<int32, float>> RestLengths,
                          std::span<const int32> Broken);

    // ---- Stepping: once per frame PreStep, then Substep a number of times, then PostStep ----

    // Recentres the origin, gathers the frame's contact candidates, ramps the steering, computes the
    // drag and runs the gearbox. FrameSeconds: simulated time of the coming sub-steps. The same as
    // PreStepBounds followed by PreStepCandidates.
    void PreStep(FVQWorldCollision& World, float FrameSeconds);
    // The part of the pre-step that the pairing of cars reads: clears the last frame's events,
    // recentres the origin and sets Bounds and PreStepMaxSpeedSquared.
    void PreStepBounds();
    // The rest, which reads the world and writes only this body: the frame's candidates, the
    // steering ramp, the drag and the gearbox.
    void PreStepCandidates(FVQWorldCollision& World, float FrameSeconds);
    // The frame's static primitives, piece by piece, for a body whose box is too large for one query.
    void QueryPiecePrimitives(const FVQWorldCollision& World, float Margin);
    // Moves Origin by whole metres when the body's centre is 2 m or more away from it.
    void RecenterOrigin();
    // One sub-step of length H: forces, beams, drivetrain and tyres, integration, constraints,
    // contacts, velocity update, friction and effects.
    void Substep(float H, FVQWorldCollision& World);
    // The sub-step's beam pass alone (the wide one where it can run), for its benchmark.
    void SolveBeamPass(float H) { SolveDistanceConstraints(H); }
    // The direction along which a beam's projection moves its ends, scaled so that a projection of
    // Lambda changes the length along Now (the unit direction of the predicted ends) by Lambda per unit
    // inverse mass: the beam's direction at the start of the sub-step (Before, unnormalised), as the
    // forces of a symplectic step act along the geometry they were computed from. Moving along the
    // predicted direction instead bleeds a spinning body's angular momentum, about h w^2 / 2 per
    // second (13 % in 10 s at 6 rad/s). A beam that turned far within the sub-step moves along Now.
    static FVector3f ProjectionDirection(const FVector3f& Now, const FVector3f& Before)
    {
        const float Along = Before | Now;
        return Along > 0.f && Along * Along > MinProjectionFacingSquared * Before.SizeSquared()
                   ? Before / Along
                   : Now;
    }
    // Squared cosine of the turn within a sub-step up to which a beam moves along its earlier direction.
    static constexpr float MinProjectionFacingSquared = 0.64f;
    // Plastic yield and breaking of an overloaded Normal beam; Lambda comes in unclamped and leaves
    // clamped. Returns true when the beam broke.
    bool DeformConstraint(FVQDistanceConstraint& Record, float& Lambda, float Length, float InvMassSum,
                          float H2, float LimitScale);
    // Break groups, impact-mark decay, connectivity refresh, glass, steering feedback, the damping of
    // parts swinging on their attachments, and sleep.
    void PostStep(float FrameSeconds);
    // One line of the sub-step trace: the strain of each arm beam of the first wheel; counts
    // TraceSubsteps down.
    void TraceSuspensionArms();
    // The whole body's angular velocity about its mass centre, rad/s.
    FVector3f GetAngularVelocity() const;
    // Leaves an impact mark at a node and its neighbours (reduced-damage mode only).
    void MarkImpact(int32 Node, float Speed);

    // ---- Drivetrain and tyres ----

    // Gear changes, automatic shifting and reverse engagement, once per frame from the pre-step.
    void UpdateGearbox(float FrameSeconds);
    // The same with the body velocity (GetVelocity) already known, as the pre-step has it.
    void UpdateGearbox(float FrameSeconds, const FVector3f& BodyVelocity);
    // Once per sub-step: the tyre forces of every wheel, then the driveline (engine, clutch,
    // differentials, brakes, wheel spin).
    void UpdateDrivetrain(float H, FVQWorldCollision& World);
    // Splits an axle torque between two wheels by the differential kind; sets their DriveTorque.
    void SplitDifferentialTorque(int32 WheelA, int32 WheelB, float Torque);
    // Distributes a force F at point P (relative to Origin) and an extra moment over the wheel's four
    // knuckle nodes as on a rigid body.
    void ApplyHubForce(int32 Wheel, const FVector3f& Force, const FVector3f& Point, const FVector3f& Moment);
    // The knuckle frame of a wheel from its current joint positions.
    FVQKnuckleFrame GetKnuckleFrame(int32 Wheel) const
    {
        const FVQWheelDef& D = Def->wheels[static_cast<size_t>(Wheel)];
        return FVQKnuckleFrame::FromJoints(Positions[D.LBJ], Positions[D.UBJ], Positions[D.TR]);
    }
    // The knuckle's effective mass for a push at Point along Direction.
    float KnuckleEffectiveMass(int32 Wheel, const FVector3f& Point, const FVector3f& Direction) const;

    // ---- Car-to-car contacts ----

    // Pushes apart the nodes of this car and Other that come closer than 2 x NodeRadius, using and
    // refreshing the pair's candidate cache. H is passed for symmetry with the sub-step.
    void CollideWith(FVQSoftBody& Other, FVQPairCache& Cache, float H, float NodeRadius);
    // The beam pairs of the cache that come closer than ContactDistance are pushed apart; Offset takes
    // Other's positions into this body's frame. Candidates that were InReach or farther apart when they
    // were made are left out.
    void CollideBeamsWith(FVQSoftBody& Other, const FVQPairCache& Cache, const FVector3f& Offset,
                          float ContactDistance, float InReach);

    // ---- Physics subsystem bookkeeping ----
    // Names this body to the physics subsystem's pair caches: new for every body made, copied or
    // assigned, so a cache never carries over to another body that reuses this one's address.
    FVQBodySerial PairSerial;

    // ---- Sub-step contacts and frame events ----
    // When set, the sub-step gathers its reactions on engine-body proxies here (cars stepped in
    // parallel); when null it writes them into the collision world's proxies at once.
    FVQProxyReactionBuffer* ProxyReactions = nullptr;
    // The frame's proxy candidates: indices into the collision world's proxies.
    FVQBodyIndexArray FrameBodies;
    // Counts the post-steps. EffectEvents, BrokenThisFrame and ShatteredThisFrame belong to the frame
    // of this number until the next pre-step clears them.
    uint32 EventFrame = 0;
    // True once per stepped frame for each reader's own counter: a reader of the frame lists that asks
    // first sees every frame's events once, also when it runs again while the physics is paused.
    bool ClaimFrameEvents(uint32& InOutClaimedFrame) const;
    // The rotation part of the matrix whose columns are Columns, iterated from InOutRotation to
    // convergence (at most MaxIterations steps, which a warm start never needs); the result is written
    // back and returned. A caller that needs the rotation only to the eye (the skinning) stops once a
    // curved step would turn it by less than CurvedStepTolerance, before taking it. Defined inline in
    // Physics/VQRotationExtraction.h, which its callers include.
    static constexpr int32 MaxRotationIterations = 6;
    static FQuat4f ExtractRotation(const std::array<FVector3f, 3>& Columns, FQuat4f& InOutRotation,
                                   int32 MaxIterations = MaxRotationIterations,
                                   float CurvedStepTolerance = 0.f);

private:
    void ApplyDamageModeScales();
    // The stages of Build, in their order.
    void BuildNodes();
    void BuildBeams();
    void BuildBreakGroups();
    void BuildWheels();
    void BuildTyreDefLanes();
    void BuildNeighbours();
    void ResetDrivetrainState();
    void ReserveFrameLists();
    void FindBeamMirrors();
    // Damps, over one frame, the rigid motion relative to the body of every bolt-on part that has lost
    // some of its attachment beams, and gives the momentum taken to the body nodes it hangs from.
    void DampAttachments(float FrameSeconds);
    // Bolt-on parts (the node parts of the definition that break groups hold on) for the swing
    // damping: their nodes, and the body-side ends of their attachment beams.
    struct FVQSwingPart
    {
        std::vector<int32> Nodes;
        std::vector<int32> Anchors;
        // The beams of its break groups that hold it on.
        std::vector<int32> Attachments;
    };
    std::vector<FVQSwingPart> SwingParts;
    void BuildSwingParts();
    // Damps, over one frame, the flexing of a car at rest across its beams (see the frame code), and
    // its scratch: per node the velocity change, the number of damped beams and whether it carries a
    // wheel; per part (by root node) mass, node count, centre, angular momentum, inertia and angular
    // velocity.
    void DampAcrossBeams(float Share);
    // Makes CrossDamping's part and beam layout where the parts or the definition changed.
    void PrepareCrossDampingLayout();
    struct FVQCrossDampingScratch
    {
        // Per node, the change of its velocity (X, Y, Z and an unused fourth float, so that a change
        // is one vector load and store).
        std::vector<FVector4f> Changes;
        std::vector<int32> Counts;
        std::vector<float> PartMass;
        std::vector<int32> PartNodes;
        std::vector<FVector3f> PartWeighted;
        std::vector<FVector3f> PartAngular;
        std::vector<FVQMatrix3> PartInertia;
        std::vector<FVector3f> PartOmega;
        std::vector<uint8> bPartTurns;
        std::vector<uint8> bKnuckleNode;
        // What depends only on the build and the parts, kept from frame to frame: the parts the
        // damping can turn (three nodes or more) and their centres, the node visits of those parts
        // (a node, its image in the same part or -1), the beams that may be damped while unbroken
        // (normal, off the knuckles, within one of those parts), and the beams the impulse loop
        // leads with, each with its image or -1, where either may be damped. Made again where
        // the parts (NodePart, kept in Parts) or the definition differ from when it was made.
        struct FVisit
        {
            int32 Part;
            int32 First;
            int32 Second;
        };
        const void* LayoutDef = nullptr;
        std::vector<int32> LayoutParts;
        std::vector<int32> TurningParts;
        std::vector<FVector3f> PartCentre;
        std::vector<FVisit> Visits;
        std::vector<uint8> bMayDamp;
        // Per beam that may be damped, the reduced mass of its ends.
        std::vector<float> ReducedMass;
        std::vector<int32> MayDampBeams;
        // A lead beam with its image (-1 for none) and the ends of both, each as the byte offset of
        // its entry in an array of FVector4f (Impulses for the beams, Changes for the ends), so that
        // the loop that hands out the changes needs no multiply. Merges is zero where each end takes
        // its own change; else it says which of the four changes (A0, B0, A1, B1) go to the same
        // node: bit 4 K + L for a later change L added to change K, bit 16 + K for a change K that an
        // earlier one took along. The ends' inverse masses come with them, those of the B ends
        // negated, as their changes take them.
        struct FLead
        {
            int32 Beam;
            int32 Image;
            int32 A0;
            int32 B0;
            int32 A1;
            int32 B1;
            int32 Merges;
            float InvMassA0;
            float InvMassB0;
            float InvMassA1;
            float InvMassB1;
        };
        std::vector<FLead> LeadBeams;
        // InvMasses as the leads' inverse masses were taken from them: anyone may write InvMasses (a
        // node pinned in place has none), so the leads take them again wherever a bit differs.
        std::vector<float> LeadInvMasses;
        // Per beam, the number of damped beams at its busier end, or -1 for a beam not damped. It
        // changes only with the broken beams and the parts that turn, so it is kept with those it
        // was counted from (CountedBroken, CountedTurns) and counted again when either differs.
        std::vector<float> BeamBusier;
        std::vector<uint8> CountedBroken;
        std::vector<uint8> CountedTurns;
        // The beams damped (BeamBusier not negative), ascending, counted with them; and per beam the
        // impulse of this call, worked out for all of them before the first is applied (zero for a
        // beam not damped).
        std::vector<int32> DampedBeams;
        // X, Y, Z and an unused fourth float (zero).
        std::vector<FVector4f> Impulses;
        // The damped beams side by side for the impulse loop, made with DampedBeams: each beam's ends
        // and the part of its A (each as its byte offset in a node or part array, which the loads
        // need no multiply or shift for: VQVectorLoads::VectorAt), its busier-end count and
        // the reduced mass of its ends. The arrays run on to a multiple of eight with the last beam
        // again.
        std::vector<int32> DampedA;
        std::vector<int32> DampedB;
        std::vector<int32> DampedPart;
        // Per four of those lanes, the offset of the part all four share (nearly always the body), or
        // -1: such a group takes the part's turn as one value instead of gathering it lane by lane.
        std::vector<int32> DampedSharedPart;
        std::vector<float> DampedBusier;
        std::vector<float> DampedReduced;
        // Room for N nodes and M beams in every array, made at the build so that a car coming to
        // rest allocates nothing.
        void Reserve(size_t N, size_t M);
    };
    FVQCrossDampingScratch CrossDamping;
    // CrossDamping.Impulses of the damped beams for this call's Share.
    void ComputeCrossImpulses(float Share);
    // The plastic work and the broken beams at the end of the last frame (a car still yielding is not
    // at rest), and how long the car has been at rest, s.
    float LastDeformationSum = 0.f;
    int32 LastBrokenBeamCount = 0;
    float RestTimer = 0.f;

    // Scratch of the list rebuild and the connectivity refresh, sized at build so that a rebuild
    // during stepping allocates nothing.
    std::vector<uint64> ColourMasks;
    std::vector<uint8> RecordColours;
    // Per record of UnsortedConstraints: it is half of a block.
    std::vector<uint8> bRecordInBlock;
    std::vector<FVQDistanceConstraint> UnsortedConstraints;
    // Per beam: its record in UnsortedConstraints during the rebuild, -1 for none.
    std::vector<int32> RecordOfBeam;
    // Per beam: the beam whose ends are the mirror images (y negated) of its own at rest, -1 for none;
    // found by the build.
    std::vector<int32> BeamMirrors;
    // Per node: the node at the mirror image (y negated) of its rest position, itself on the centre
    // plane, -1 for none; found by the build.
    std::vector<int32> NodeMirrors;
    // In a sum over nodes in index order that must come out exactly zero in its odd parts for a car
    // whose halves are mirror images (a sideways mean, a roll), each node is added together with its
    // image: this gives the node to add with Node (Node itself where the image is itself, missing or
    // not Listed), or -1 where the image came first and took Node along.
    template <typename FListed> int32 MirrorPartner(int32 Node, FListed&& Listed) const
    {
        const int32 J =
            Node < static_cast<int32>(NodeMirrors.size()) ? NodeMirrors[static_cast<size_t>(Node)] : -1;
        if (J < 0 || J == Node || !Listed(J))
        {
            return Node;
        }
        return J > Node ? J : -1;
    }
    // The visits MirrorPairedMassSum makes over the body part's nodes (a node and its image, or -1),
    // for the body's velocity and centre of mass, which the frame asks for several times: made by
    // PrepareBodySums for the parts and the body part of that time, and taken only while those are
    // still the current ones (a new build discards them).
    struct FVQBodySumLayout
    {
        bool bMade = false;
        int32 BodyPart = -1;
        std::vector<int32> Parts;
        std::vector<std::pair<int32, int32>> Visits;
        // The same over every node, for the sums of the whole body (its angular velocity): they
        // depend on the mirror images alone, which only a build changes, and are made with the
        // others, for WholeNodes nodes.
        std::vector<std::pair<int32, int32>> WholeVisits;
        int32 WholeNodes = -1;
        // Both lists again for the sums on AVX, with what they read of the masses taken in: each
        // node as its byte offset in a vector array (VectorAt, B -1 for a node alone), its mass as a
        // double, and the visits' mass summed in their order. Taken from TakenMasses, and used only
        // while Masses is still that to the bit (a public vector that tests write).
        struct FMassVisit
        {
            int32 A = 0;
            int32 B = -1;
            double MassA = 0.0;
            double MassB = 0.0;
        };
        std::vector<FMassVisit> MassVisits;
        std::vector<FMassVisit> WholeMassVisits;
        double VisitsMass = 0.0;
        double WholeVisitsMass = 0.0;
        bool bMassesTaken = false;
        std::vector<float> TakenMasses;
    };
    FVQBodySumLayout BodySums;
    // Takes the masses into BodySums' mass visits, where they are not those already.
    void TakeBodySumMasses();
    // Whether BodySums' mass visits hold the masses of now.
    bool BodySumMassesCurrent() const;
    // MirrorPairedMassSum of Values over the body part, to the same bits, by BodySums where they are
    // current.
    FVector BodyMassSum(const std::vector<FVector3f>& Values, double& OutMass) const;
    // Likewise over every node.
    FVector WholeMassSum(const std::vector<FVector3f>& Values, double& OutMass) const;
    // The mass-weighted sum of Values over the Listed nodes, in mirror pairs; OutMass their mass.
    template <typename FListed>
    FVector MirrorPairedMassSum(const std::vector<FVector3f>& Values, FListed&& Listed, double& OutMass) const
    {
        FVector Sum(0.0);
        OutMass = 0.0;
        for (int32 I = 0; I < static_cast<int32>(Values.size()); ++I)
        {
            const int32 J = Listed(I) ? MirrorPartner(I, Listed) : -1;
            if (J < 0)
            {
                continue;
            }
            OutMass += Masses[I];
            FVector Term = FVector(Values[I]) * double(Masses[I]);
            if (J != I)
            {
                OutMass += Masses[J];
                Term += FVector(Values[J]) * double(Masses[J]);
            }
            Sum += Term;
        }
        return Sum;
    }
    // A beam broke in a sub-step: its record stays in place, moving nothing, until the next frame's
    // rebuild takes it out.
    bool bSolverListsStale = false;
    std::vector<int32> PartParents;

    // ComputeSkinningFrames over the nodes that ForNodes(N, Visit) visits, in its order: all of them
    // with bAllNodes, else those of Nodes in range.
    template <typename FForNodes>
    void ComputeSkinningFramesOf(const FQuat4f& Q, bool bAllNodes, std::span<const int32> Nodes, FForNodes&& ForNodes);
    // The eight-lane skinning's groups for one node list, as the frame's pass would find them afresh:
    // the nodes that take a frame (in range, two neighbours or more) in the list's order, eight to a
    // group, two to a pair, each pair with its neighbour ranges. They follow the list and the
    // neighbour lists alone, so the visual sync (the same list every frame) makes them once; both are
    // compared to the bit with the copies they were made from (SkinListStart is public).
    struct FVQSkinPlan
    {
        struct FPair
        {
            // The nodes as byte offsets in a node array (VectorAt), and their slot ranges in
            // SkinListNodes: the first Both slots of each side by side, then each one's rest alone.
            int32 A = 0;
            int32 B = 0;
            int32 FirstA = 0;
            int32 EndA = 0;
            int32 FirstB = 0;
            int32 EndB = 0;
            int32 Both = 0;
        };
        bool bMade = false;
        bool bAllNodes = false;
        int32 NumNodes = -1;
        std::vector<int32> Listed;
        std::vector<int32> Starts;
        // The skinned nodes in order; pair P holds nodes 2P and 2P + 1 (a group's odd last node has a
        // pair of its own, with B unused).
        std::vector<int32> Skinned;
        std::vector<FPair> Pairs;
    };
    FVQSkinPlan SkinPlan;
    // SkinPlan for the listed nodes (all of them with bAllNodes), made again where it is not that.
    const FVQSkinPlan& PlanSkinning(bool bAllNodes, std::span<const int32> Nodes, int32 N);
    // ---- Sub-step internals ----
    void ApplyExplicitBeams();
    // ApplyExplicitBeams eight beams at a time on processors with AVX2 (taken with the wide beam pass), and
    // the plain body.
    __attribute__((target("avx2"))) void ApplyExplicitBeamsAvx();
    [[gnu::always_inline]] inline void ApplyExplicitBeamsOn();
    void ApplyAntiRollBars();
    void SolveDistanceConstraints(float H);
    // Whether the next beam pass takes the wide way.
    bool CanSolveWide() const;
    // One record's impulse before its limits, its length, unit direction, the direction its ends
    // move along and the scale of its limits, from the node records.
    struct FVQRecordProjection
    {
        float Lambda = 0.f;
        float Length = 0.f;
        float LimitScale = 1.f;
        FVector3f Normal = FVector3f(0.f);
        FVector3f Direction = FVector3f(0.f);
    };
    FVQRecordProjection MeasureRecordOnNodes(const FVQDistanceConstraint& Record) const;
    // Yield and breaking of an impulse outside the record's limits; false (the record retired, the
    // impulse 0) when the beam broke.
    bool YieldRecordOnNodes(FVQDistanceConstraint& Record, FVQRecordProjection& Projection, float H2);
    // How much of the other record's impulse a block's record gives back through the shared end.
    static float BlockCoupling(const FVQDistanceConstraint& Record, const FVQRecordProjection& Own,
                               const FVQRecordProjection& Other, float SharedInvMass);
    static float BlockDeterminant(float CouplingFirst, float CouplingSecond);
    // A block whose two beams all but line up is solved as if they were less coupled.
    static constexpr float MinBlockDeterminant = 0.1f;
    // One record's projection on the node records; false when the beam broke.
    bool SolveRecordOnNodes(FVQDistanceConstraint& Record, float H2);
    // The two records of a block on the node records, both from the same positions; false when a
    // beam broke.
    bool SolveBlockOnNodes(FVQDistanceConstraint& First, FVQDistanceConstraint& Second, float H2);
    // A broken beam's record moves nothing for the rest of the frame.
    void RetireRecord(FVQDistanceConstraint& Record);
    // Eight records as the wide pass reads them, field by field. A lane without a record has both
    // ends at the spare node past the last, a zero factor and unbounded limits, so it moves nothing.
    struct alignas(32) FVQBeamBatch
    {
        // Each lane's two nodes as the byte offsets of their records in BeamNodes.
        int32 OffsetA[8];
        int32 OffsetB[8];
        // The inverse masses of the two nodes (fixed from the build on): read where the kernel needs
        // them rather than kept alive in registers from the node loads to the stores.
        float InvMassA[8];
        float InvMassB[8];
        float Gamma[8];
        float Rest[8];
        float Factor[8];
        float Lower[8];
        float Upper[8];
        // For a block's lanes, (Gamma + 1) Factor InvMassA: how strongly the partner's move of the
        // shared end couples into this record's impulse, per unit of the beams' cosine.
        float CouplingFactor[8];
        // The lane's record in Constraints, -1 for none.
        int32 Record[8];
    };
    // The batches in the sequence the pass takes them. Within a batch no two records share a node
    // (but the two lanes 2k, 2k + 1 of a block batch, which share their A), and two records that do
    // keep their order, so the whole pass is the record-by-record pass with the vector's rounding.
    std::vector<FVQBeamBatch> BeamBatches;
    // Runs of batches: the end of each run in BeamBatches and whether it holds blocks. No batch of a
    // run shares a node with the ones just before it that the kernel takes side by side with it.
    struct FVQBatchRun
    {
        int32 End = 0;
        bool bBlocks = false;
        // Two batches of different kinds (bBlocks tells the first one's) taken side by side, where
        // each would have been left to run alone at the end of its run.
        bool bMixedPair = false;
    };
    std::vector<FVQBatchRun> BeamBatchRuns;
    bool bBeamBatchesValid = false;
    // Scratch of the batch build: per record of a colour its wave (records of a wave share no node),
    // per node the last wave of this colour that touched it.
    std::vector<int32> RecordWaves;
    std::vector<int32> NodeWaves;
    void BuildBeamBatches();
    // Splits the runs wherever a batch shares a node with one of the batches just before it, so that
    // the kernel may take the batches of a run side by side.
    void SplitBatchRuns();
    // What the kernel reads of the body besides the batches, read once per pass: where the node
    // records start, and the toughness scale.
    struct FVQPassInputs
    {
        FVQNodeRecord* Nodes = nullptr;
        const FVQNodeRecord* Prev = nullptr;
        float ToughnessScale = 1.f;
    };
    // A run of batches, of blocks or not.
    template <bool bBlocks>
    void SolveBatchesWide(const FVQPassInputs& Pass, FVQBeamBatch* Batches, size_t Count, float H2);
    template <bool bFirstBlocks> void SolveMixedPair(const FVQPassInputs& Pass, FVQBeamBatch* Pair, float H2);
    // Every run in its order, on the wide pass.
    void SolveRunsWide(float H2);
    // Whether two batches name a node in common (the spare record aside).
    bool BatchesShareNode(const FVQBeamBatch& First, const FVQBeamBatch& Second) const;
    // Takes the last batch of an odd run and the first of the next, odd and of the other kind, side by
    // side where they share no node.
    void PairOddRunEnds();
    // The scalar projection of a batch's yielding records after its vector step, and the batch's
    // new lanes.
    template <bool bBlocks> void SolveYieldingLanes(FVQBeamBatch& Batch, int32 YieldingLanes, float H2);
    friend struct FVQBeamKernel;
    // A batch's lanes take their records' factors, limits and rest lengths.
    void RefreshBatchLanes(FVQBeamBatch& Batch);
    // The wide pass's node records and the spare node, sized at build: each node's move within the
    // sub-step (small numbers, so the many small moves of the pass keep their low bits), and its place
    // before it.
    std::vector<FVQBeamNode> BeamNodes;
    // What rounding the beam pass's result to the positions left out, m; the velocity update takes it
    // in, so that no momentum is lost below the positions' last bit. Valid from the pass to the
    // velocity update of the same sub-step.
    std::vector<FVector3f> PositionResidues;
    bool bPositionResiduesValid = false;
    // The integration wrote this sub-step's node records along with the positions, so the wide pass
    // need not copy them in.
    bool bBeamNodesLoaded = false;
    std::vector<int32> NodeStamps;
    // Moves SteerApplied toward SteerRamp by at most SteerRampRate * H and sets the steered wheels'
    // tie-rod offsets from it.
    void FollowSteering(float H);
    // Tie-rod length change that turns the wheel's knuckle by Angle (rad) about its kingpin, m.
    static float TieRodOffset(const FVQWheelState& Wheel, float Angle);
    void SolveSupportBeams(float H);
    // One support or steering beam's correction (nothing for a broken one); true when it moved its
    // nodes.
    bool SolveSupportBeam(int32 Beam, float H, float H2);
    // SolveSupportBeams on the wide pass, on processors with AVX2, and the one body of SolveSupportBeam,
    // given the beam's nodes and whether it is a Support beam (the wide pass has them at hand).
    __attribute__((target("avx2"))) void SolveSupportBeamsWide(float H, float H2);
    [[gnu::always_inline]] inline bool SolveSupportBeamOn(int32 Beam, int32 A, int32 B, bool bSupport,
                                                          float H, float H2);
    // Broken flag, BrokenThisFrame and BrokenBeamCount.
    void BreakBeam(int32 Beam);
    void CollideNodes(float H, const FVQWorldCollision& World);
    // Pushes the centre lines of the frame's candidate beams out of the primitives they cross.
    void CollideBeams(float H, const FVQWorldCollision& World);
    // The frame's beam candidates, from Primitives and PrimitiveBoxes.
    void GatherBeamCandidates(float FrameSeconds);
    void ProbeWheelRims(float H, const FVQWorldCollision& World);
    // ProbeWheelRims in the encoding of processors with AVX (taken with the wide beam pass), and the one body
    // of both, which with bEightWide screens the probes eight at a time.
    __attribute__((target("avx"))) void ProbeWheelRimsAvx(float H, const FVQWorldCollision& World);
    [[gnu::always_inline]] inline void ProbeWheelRimsOn(float H, const FVQWorldCollision& World,
                                                        bool bEightWide);
    void MatchKnuckleShapes();
    // MatchKnuckleShapes in the encoding of processors with AVX (taken with the wide beam pass), and
    // the one body of both.
    __attribute__((target("avx"))) void MatchKnuckleShapesAvx();
    [[gnu::always_inline]] inline void MatchKnuckleShapesOn();
    void ResolveContacts(float H, FVQWorldCollision& World);
    // State of the scrape draw, restarted by the build.
    uint32 ScrapeRandomState = ScrapeRandomSeed;
    // The bounds of each entry of Primitives, fetched once per frame by the pre-step.
    std::vector<FBox3f> PrimitiveBoxes;

    // ---- Drivetrain and tyre internals ----
    // Contact, load, slips and forces of one wheel, applied to its knuckle.
    void UpdateTyre(int32 Wheel, float H, const FVQWorldCollision& World);
    // UpdateTyre in the encoding of processors with AVX (taken with the wide beam pass), and the one
    // body of both, which with bAvx queries the wheel contacts in that encoding too.
    __attribute__((target("avx"))) void UpdateTyreAvx(int32 Wheel, float H, const FVQWorldCollision& World);
    [[gnu::always_inline]] inline void UpdateTyreOn(int32 Wheel, float H, const FVQWorldCollision& World,
                                                    bool bAvx);
    // UpdateTyre of the four wheels from First, their knuckles and their slips and forces side by side,
    // and the same in the AVX encoding.
    void UpdateFourTyres(int32 First, float H, const FVQWorldCollision& World);
    __attribute__((target("avx"))) void UpdateFourTyresAvx(int32 First, float H,
                                                           const FVQWorldCollision& World);
    // Engine, clutch, differentials, brakes and wheel spin, after every wheel's tyre forces.
    void UpdateDriveline(float H);
    // UpdateDriveline with its steps inlined, in the encoding of processors with AVX (taken with the wide
    // beam pass).
    __attribute__((target("avx"), flatten)) void UpdateDrivelineAvx(float H);
    // Engine turns per wheel turn in the current gear; 0 in neutral and while shifting.
    float GetDrivelineRatio() const;
    // The throttle after the limiter, the shift cut, traction control (which it steps) and the idle
    // governor.
    float GetDrivelineThrottle(float ThrottlePedal, float EngineRpm, float H,
                               const std::array<int32, 4>& Driven, int32 NumDriven);
    // The differentials and the centre coupling share a drive torque out among the driven wheels.
    void DistributeDriveTorque(float DriveTorque);
    // Service brake, handbrake, anti-lock, rolling resistance and the spin of one wheel, with the
    // brake's reaction on its knuckle.
    void BrakeAndSpinWheel(int32 Wheel, float BrakePedal, float Handbrake, float H);
    // ApplyHubForce on the knuckle as the tyre of this sub-step found it (TyreKnuckle): only between
    // a wheel's UpdateTyre and the next move of its nodes.
    void ApplyTyreKnuckleForce(int32 Wheel, const FVector3f& Force, const FVector3f& Point,
                               const FVector3f& Moment);
    // The first four driven wheels that are still attached, in index order; returns their count.
    int32 GetDrivenWheels(std::array<int32, 4>& OutWheels) const;
    // GetDrivenWheels and what the driveline takes of their definitions in every sub-step. A wheel's
    // bDetached is written only by RefreshConnectivity (and by a repair, which refreshes connectivity
    // after it), and the definitions change only with a build, which refreshes it too; it refreshes
    // this copy as well, so the driveline need not walk the wheels again every sub-step.
    struct FDrivenWheels
    {
        std::array<int32, 4> Wheels{};
        int32 Num = 0;
        // The sum of the wheels' inertias, in list order.
        float Inertia = 0.f;
        // Four driven wheels, two ahead of the centre and two behind it: the centre coupling's axles,
        // each in list order, and the sum of each axle's two inertias.
        bool bAxles = false;
        std::array<int32, 2> Front{};
        std::array<int32, 2> Rear{};
        float FrontInertia = 0.f;
        float RearInertia = 0.f;
    };
    FDrivenWheels DrivenWheels;
    void RefreshDrivenWheels();
    // The sub-step length of the latest drivetrain pass; the differentials split by it.
    float DrivetrainSeconds = DefaultSubstepSeconds;
    // The differential's kind, from the definition's name (any letter case) at the build.
    enum class EDifferentialKind : uint8
    {
        Open,
        LimitedSlip,
        Locked,
    };
    EDifferentialKind DifferentialKind = EDifferentialKind::Open;
};
