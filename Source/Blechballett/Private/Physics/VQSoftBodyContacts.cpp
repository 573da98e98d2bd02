// The contact phases of a sub-step. Before the velocity update the nodes are pushed out of the
// level and of engine-body proxies, the wheel faces out of kerbs and walls, and every knuckle is held
// to its rigid shape; after it, the contact velocities get Coulomb friction within the normal velocity
// change each contact made, pushed proxies get the reaction, and scraping and hard hits leave wear,
// impact marks and effect events.
//
// The candidates come from the frame's pre-step, so a node tests at most 12 primitives here.

#include "Physics/VQMatrix3.h"
#include "Physics/VQProxyReactions.h"
#include "Physics/VQRotationExtraction.h"
#include "Physics/VQSoftBody.h"
#include "Physics/VQWheelLanes.h"
#include "Physics/VQWorldCollisionMayTouch.h"

#include "Math/MathUtility.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <immintrin.h>

namespace
{
constexpr float NodeRadius = 0.035f;
// The body's lower edges are rounded: a shape whose top is at most this far above a node's bottom
// lifts it onto itself (a kerb under a bumper lip or the floor) instead of stopping it, m.
constexpr float StepHeight = 0.15f;
constexpr float RimProbeRadius = 0.02f;
// The query preset: what a contact says where the query leaves a field alone.
constexpr float PresetFriction = 0.8f;
// A node inside static geometry leaves it at no more than this speed beyond its own motion, m/s,
// but at least this far per sub-step, m.
constexpr float PushOutSpeed = 2.5f;
constexpr float MinPushOut = 0.001f;
// A rim hit facing the wheel's side, |normal . axle| at least this, is the face's alone.
constexpr float MinRimFacing = 0.7f;
// A face facing less takes a share of its depth that grows with how far it reaches beyond the tread,
// all of it from this reach on, m.
constexpr float RimShareLength = 0.02f;
// A rim correction moves at most this speed, m/s, and this far, m, per sub-step.
constexpr float MaxRimSpeed = 30.f;
constexpr float MaxRimCorrection = 0.05f;
// Probe points on each face: 8 round the rim at this share of the radius, and the face centre.
constexpr float RimProbeShare = 0.85f;
constexpr int32 RimProbesPerFace = 9;
constexpr int32 RimProbes = 2 * RimProbesPerFace;
// The probes' coordinate arrays, rounded up to whole vectors of four.
constexpr int32 RimProbeSlots = (RimProbes + 3) / 4 * 4;
// How far toward its rigid place each knuckle node moves per sub-step.
constexpr float KnuckleStiffness = 0.9f;
// The upper ball joint may leave its place relative to its arms by at most these, m.
constexpr float MaxUbjInboard = 0.1f;
constexpr float MaxUbjAlongThirdAxis = 0.16f;
// Unit vectors shorter than this before normalisation become zero, m.
constexpr float MinFrameLength = 1.e-4f;

// Friction: the push-out's share of the normal budget is capped at this speed, m/s.
constexpr float MaxPushOutBudget = 30.f;
constexpr float MinSlidingSpeed = 1.e-6f;
// A sticking node keeps its place on the surface only while it rests or is pressed on and creeps:
// one arriving faster than MaxHoldApproach made much of its sub-step's move before it touched, and
// one slipping faster than MaxHoldSlip (a hit's scrape, a bumper pressed along a wall) is left to
// the velocity's friction alone, as the crash's crumpling expects. A resting node's creep is of the
// order of g h, 5 mm/s (m/s).
constexpr float MaxHoldApproach = 0.5f;
constexpr float MaxHoldSlip = 0.05f;
// Wear grows with sliding above and hits above these speeds.
constexpr float WearSlideThreshold = 1.2f;
constexpr float WearSlideRate = 0.18f;
constexpr float WearHitThreshold = 3.f;
constexpr float WearHitRate = 0.012f;
// Impact marks and events.
constexpr float MarkSpeedThreshold = 2.5f;
constexpr float ImpactEventBudget = 2.5f;
constexpr float ScrapeEventSpeed = 3.f;
// 64 / 32767 in single precision: the scrape draw in 64 bins, of which bin 0 makes an event.
constexpr float ScrapeBinFactor = 0.0019531846f;

// The scrape draw: 15-bit draws from a linear congruential generator whose state each car carries, so
// that concurrent sub-steps neither share state nor take a lock, and which car draws what does not
// depend on which worker thread stepped it before.
int32 DrawScrapeRandom(uint32& State)
{
    State = State * 214013u + 2531011u;
    return static_cast<int32>((State >> 16) & 0x7FFFu);
}

FVector3f UnitOrZero(const FVector3f& V)
{
    const float Size = V.Size();
    return Size < MinFrameLength ? FVector3f(0.f) : V / Size;
}

FVQContact MakeQueryPreset()
{
    FVQContact Contact;
    Contact.Normal = FVector3f(0.f, 0.f, 1.f);
    Contact.Depth = 0.f;
    Contact.Friction = PresetFriction;
    Contact.PointVelocity = FVector3f(0.f);
    Contact.BodyIndex = -1;
    return Contact;
}

// One node's share of a beam's push-out.
struct FBeamEndMove
{
    int32 Node;
    float Move;
    float Lever;
    uint8 End;
};

// A node's own contact: the approach it had before the push-out is removed, and so is the separation
// the push-out created (a faster one keeps its excess). The normal velocity change, m/s.
float NodeNormalChange(float VN, float PushOutSpeed)
{
    return -(VN < 0.f ? VN : FMath::Min(PushOutSpeed, VN));
}

// What the velocity step knows of one end of a beam's contact: its normal speed after the push-out,
// its inverse mass, its lever arm, and the speeds of its whole push-out and of the part that undid
// older penetration, m/s.
struct FBeamEndState
{
    float VN;
    float InvMass;
    float Lever;
    float PushOutSpeed;
    float OldPushOutSpeed;
};

// At a beam's contact the point on the beam is stopped, not each node: the impulse that takes the
// point's approach goes to the two nodes by lever and inverse mass, as on a rigid beam. So a node
// swinging round a wall's edge on its beam, its other end held, keeps the speed its moved position
// already has; stopped whole at every sub-step, it lost its beams' push.
//
// Two limits keep this safe where the beam is held fast in the edge, its point pushed out a little
// every sub-step while the structure drives it back in. The push-out of penetration older than the
// sub-step moves the nodes in position only, as at a node's own contact: left in their speeds, it
// kicked a light node out again at every sub-step until it flew off at 15 m/s and tore a mirror off
// its door. And the end farther from the point never leaves faster than its own contact would leave
// it: the lever's gain from the near end to the far one flung it. Neither change ever drives a node
// into the surface beyond its own approach. Gives the two normal velocity changes, m/s.
void BeamNormalChanges(const FBeamEndState& A, const FBeamEndState& B, float& OutA, float& OutB)
{
    const float OldA = -FMath::Min(A.OldPushOutSpeed, FMath::Max(A.VN, 0.f));
    const float OldB = -FMath::Min(B.OldPushOutSpeed, FMath::Max(B.VN, 0.f));
    const float PointVN = A.Lever * (A.VN + OldA) + B.Lever * (B.VN + OldB);
    const float Sum = FMath::Max(A.Lever * A.Lever * A.InvMass + B.Lever * B.Lever * B.InvMass, 1.e-12f);
    const float Impulse = PointVN < 0.f ? -PointVN / Sum : 0.f;
    OutA = OldA + A.Lever * A.InvMass * Impulse;
    OutB = OldB + B.Lever * B.InvMass * Impulse;
    if (A.Lever < B.Lever)
    {
        OutA = FMath::Min(OutA, NodeNormalChange(A.VN, A.PushOutSpeed));
    }
    else
    {
        OutB = FMath::Min(OutB, NodeNormalChange(B.VN, B.PushOutSpeed));
    }
}

// cos and sin of j pi / 4 for the probes round the rim.
constexpr float RimCos[8] = {1.f, 0.70710678f, 0.f, -0.70710678f, -1.f, -0.70710678f, 0.f, 0.70710678f};
constexpr float RimSin[8] = {0.f, 0.70710678f, 1.f, 0.70710678f, 0.f, -0.70710678f, -1.f, -0.70710678f};

// A face's eight rim points in one coordinate at once, on processors with AVX: per lane the products
// and sums of the four-wide form, Face + (U cos + V sin) r.
__attribute__((target("avx"))) void StoreRimPointsAvx(float* Out, float Face, float U, float V, float Radius)
{
    const __m256 Round = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(U), _mm256_loadu_ps(RimCos)),
                                       _mm256_mul_ps(_mm256_set1_ps(V), _mm256_loadu_ps(RimSin)));
    _mm256_storeu_ps(Out, _mm256_add_ps(_mm256_set1_ps(Face), _mm256_mul_ps(Round, _mm256_set1_ps(Radius))));
}
} // namespace

namespace
{
// What a wheel's rim probes reach from its centre: every probe is Face + (U cos + V sin) r with Face the
// centre moved by at most HalfWidth along the axle, so its height over a plane of normal N differs
// from the centre's by at most |Axle . N| HalfWidth + (|U . N| + |V . N|) r. Size is what the roundings
// scale with, apart from the triangle's own coordinates. The four vectors are kept as (x, y, z, 0), so
// that one triangle's four products with its normal come out side by side.
struct FRimReach
{
    __m128 Centre;
    __m128 Axle;
    __m128 U;
    __m128 V;
    float Size;
};

// A vector as (x, y, z, 0): the probes read it in place as a vector of three, the lane code loads and
// stores it as four floats.
struct alignas(16) FRimVector
{
    FVector3f V;
    float W;
};
static_assert(sizeof(FRimVector) == 16 && offsetof(FRimVector, W) == 12, "a rim vector is four floats");

inline __m128 LoadRimVector(const FRimVector& R)
{
    return _mm_load_ps(&R.V.X);
}

inline void StoreRimVector(FRimVector& R, __m128 Value)
{
    _mm_store_ps(&R.V.X, Value);
}

// A wheel's rim probe frame: its centre (world metres), axle and the disc's two directions, the form
// the frames of four wheels come out of their lanes in and the reach takes. The probes read the
// vectors where they lie, so a wheel with candidates stores no copies of them.
struct FRimFrame
{
    FRimVector Centre;
    FRimVector Axle;
    FRimVector U;
    FRimVector V;
};

inline void SetVector(FRimVector& Out, const FVector3f& V)
{
    StoreRimVector(Out, _mm_setr_ps(V.X, V.Y, V.Z, 0.f));
}

FRimReach RimReachOf(const FRimFrame& Frame, float HalfWidth, float RimRadius)
{
    const __m128 Radius = _mm_set1_ps(RimRadius);
    return {LoadRimVector(Frame.Centre), _mm_mul_ps(LoadRimVector(Frame.Axle), _mm_set1_ps(HalfWidth)),
            _mm_mul_ps(LoadRimVector(Frame.U), Radius), _mm_mul_ps(LoadRimVector(Frame.V), Radius),
            std::fabs(Frame.Centre.V.X) + std::fabs(Frame.Centre.V.Y) + std::fabs(Frame.Centre.V.Z) +
                HalfWidth + 2.f * RimRadius + 1.f};
}

template <int32 Lane> [[gnu::always_inline]] inline float LaneOf(__m128 Value)
{
    return _mm_cvtss_f32(_mm_shuffle_ps(Value, Value, _MM_SHUFFLE(Lane, Lane, Lane, Lane)));
}

// True when no rim probe can pass a triangle's first test, so that the triangle needs neither the hub
// test nor the probes. The slack bounds what the roundings of the probes' places, of their heights and
// of this test can add up to: a few dozen float epsilons of the sizes involved, which grow with the
// distance from the origin; the triangle keeps the magnitudes of its corner A and of its normal for it.
// (They are bounds only, with a wide margin, so the order of their sums and the sign of a zero do not
// matter and a masked sign bit serves.) The triangle's A and normal are each read as four floats: the
// height and the three reaches are the four lanes of one transposed product, every dot product summed
// as (x + y) + z, so each value is the one the plain form gives.
[[gnu::always_inline]] inline bool RimProbesMissTriangle(const FVQCollisionTriangle& Tri,
                                                         const FRimReach& Rim)
{
    static_assert(offsetof(FVQCollisionTriangle, A) + 4 * sizeof(float) <= sizeof(FVQCollisionTriangle) &&
                      offsetof(FVQCollisionTriangle, Normal) + 4 * sizeof(float) <=
                          sizeof(FVQCollisionTriangle),
                  "the four-float reads stay inside the triangle");
    static_assert(offsetof(FVQCollisionTriangle, Thickness) == offsetof(FVQCollisionTriangle, Normal) + 12,
                  "the thickness follows the normal");
    const __m128 A = _mm_loadu_ps(&Tri.A.X);
    const __m128 N = _mm_loadu_ps(&Tri.Normal.X);
    __m128 Height = _mm_mul_ps(_mm_sub_ps(Rim.Centre, A), N);
    __m128 Axle = _mm_mul_ps(Rim.Axle, N);
    __m128 U = _mm_mul_ps(Rim.U, N);
    __m128 V = _mm_mul_ps(Rim.V, N);
    _MM_TRANSPOSE4_PS(Height, Axle, U, V);
    // Lane 0 the centre's height over A, lanes 1-3 the axle's and the rim's products with the normal.
    const __m128 Dots = _mm_add_ps(_mm_add_ps(Height, Axle), U);
    const __m128 Magnitudes = _mm_and_ps(Dots, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
    const float Centre = _mm_cvtss_f32(Dots);
    const float Reach = LaneOf<1>(Magnitudes) + LaneOf<2>(Magnitudes) + LaneOf<3>(Magnitudes);
    const float Slack = (Rim.Size + Tri.CornerMagnitude) * Tri.NormalMagnitude * 4.e-6f;
    // A NaN anywhere fails both comparisons, and the probes are made and tested.
    return Centre - Reach - Slack > RimProbeRadius || Centre + Reach + Slack < -Tri.Thickness;
}
} // namespace

void FVQSoftBody::MarkImpact(int32 Node, float Speed)
{
    if (Node < 0 || Node >= NumNodes() || !(Speed >= MarkSpeedThreshold) || ToughnessScale <= 1.f ||
        Node >= static_cast<int32>(ImpactMark.size()))
    {
        return;
    }
    const float Value = 0.25f + 0.012f * Speed;
    if (Value - 0.01f >= ImpactMark[Node])
    {
        ImpactMark[Node] = Value;
        bNodeMarked[Node] = 1;
    }
    const float Radius = FMath::Clamp(0.3f + 0.05f * Speed, 0.4f, 1.6f);
    for (const FVQNodeNeighbour& Neighbour : Neighbours[Node])
    {
        if (Neighbour.RestDistance > Radius)
        {
            break;
        }
        if (Value > ImpactMark[Neighbour.Node])
        {
            ImpactMark[Neighbour.Node] = Value;
            bNodeMarked[Neighbour.Node] = 1;
        }
    }
}

void FVQSoftBody::CollideNodes(float H, const FVQWorldCollision& World)
{
    Contacts.clear();
    const FVector3f OriginF(Origin);
    const float MinStep = FMath::Max(PushOutSpeed * H, MinPushOut);
    const int32 NumPrimitives = Primitives.Num();
    const int32 NumBodies = static_cast<int32>(World.DynamicBodies.size());
    // Nearly every test meets a triangle of the ground far below the node. The triangles' first test is
    // made here, on the world's arrays taken once, before a contact record is made; a node that passes
    // it takes the rest of the triangle's test.
    const FVQCollisionTriangle* const Triangles = World.Triangles.data();
    const int32 NumTriangles = static_cast<int32>(World.Triangles.size());

    const FVQPrimitiveRef* const Refs = Primitives.Data();

    // The pre-step lists the nodes that have any candidate, in the order of CollisionNodes (the build
    // empties the list, so a rebuilt body stepped before its next pre-step touches nothing).
    for (const int32 Node : CandidateNodes)
    {
        const FVQNodeCandidates& Candidates = NodeCandidates[Node];
        const int32 NumStatic = Candidates.NumStatic;
        const int32 Total = NumStatic + Candidates.NumDynamic;
        FVector3f& P = Positions[Node];
        for (int32 I = 0; I < Total; ++I)
        {
            // The node moves only where it hits, so its place holds across the static candidates that
            // fail their first test, and those are passed over in a loop that only reads.
            const FVector3f Point = OriginF + P;
            const FVQPrimitiveRef* Ref = nullptr;
            const FVQCollisionTriangle* Tri = nullptr;
            float Height = 0.f;
            for (; I < NumStatic; ++I)
            {
                // Each index check as one unsigned comparison: a negative index wraps beyond any count.
                const int32 Index = Candidates.Static[I];
                if (static_cast<uint32>(Index) >= static_cast<uint32>(NumPrimitives))
                {
                    continue;
                }
                Ref = &Refs[Index];
                if (Ref->Kind != FVQPrimitiveRef::KindTriangle)
                {
                    break;
                }
                if (static_cast<uint32>(Ref->Index) < static_cast<uint32>(NumTriangles) &&
                    FVQWorldCollision::MayTouchTriangle(Triangles[Ref->Index], Point, NodeRadius, Height))
                {
                    Tri = &Triangles[Ref->Index];
                    break;
                }
            }
            if (I >= Total)
            {
                break;
            }
            const bool bStatic = I < NumStatic;
            FVQContact Contact = MakeQueryPreset();
            bool bHit = false;
            if (Tri)
            {
                bHit = FVQWorldCollision::QueryTriangleNear(*Tri, Point, NodeRadius, Height, Contact);
            }
            else if (bStatic)
            {
                bHit = World.QueryNodeContact(*Ref, Point, NodeRadius, Contact, StepHeight);
            }
            else
            {
                const int32 Body = Candidates.Dynamic[I - NumStatic];
                bHit = Body >= 0 && Body < NumBodies &&
                       World.QueryDynamicBodyContact(Body, Point, NodeRadius, Contact);
            }
            if (!bHit)
            {
                continue;
            }
            const FVector3f& Normal = Contact.Normal;
            float Depth = Contact.Depth;
            if (bStatic)
            {
                // Only the penetration made in this sub-step is undone at once; a node found deep
                // inside leaves at a bounded speed instead of being shot out.
                const float Recent = FMath::Clamp(-((P - PrevPositions[Node]) | Normal), 0.f, Depth);
                Depth = FMath::Min(Recent + MinStep, Depth);
            }
            P += Normal * Depth;
            FVQNodeContact& Record = Contacts.emplace_back();
            Record.Node = Node;
            Record.Normal = Normal;
            Record.Depth = Depth;
            Record.Friction = Contact.Friction;
            Record.PointVelocity = bStatic ? FVector3f(0.f) : Contact.PointVelocity;
            Record.BodyIndex = bStatic ? -1 : Contact.BodyIndex;
        }
    }
}

void FVQSoftBody::CollideBeams(float H, const FVQWorldCollision& World)
{
    const FVector3f OriginF(Origin);
    const float MinStep = FMath::Max(PushOutSpeed * H, MinPushOut);
    const int32 NumPrimitives = Primitives.Num();
    // The query's AVX copy goes with the wide beam pass, as the other stages' copies do, so that a run
    // on the scalar pass keeps the plain one under test.
    const bool bAvx = IsVectorBeamPassEnabled();
    for (const FVQBeamCandidate& Candidate : BeamCandidates)
    {
        const int32 Beam = Candidate.Beam;
        if (bBeamBroken[Beam] ||
            static_cast<uint32>(Candidate.Primitive) >= static_cast<uint32>(NumPrimitives))
        {
            continue;
        }
        const int32 A = BeamNodeA[Beam];
        const int32 B = BeamNodeB[Beam];
        if (bNodeFixed[A] || bNodeFixed[B])
        {
            continue;
        }
        float T = 0.f;
        FVQContact Contact = MakeQueryPreset();
        // Checked above; the array's own check would make it again.
        const FVQPrimitiveRef& Ref = Primitives.Data()[Candidate.Primitive];
        const FVector3f PointA = OriginF + Positions[A];
        const FVector3f PointB = OriginF + Positions[B];
        if (!(bAvx ? World.QuerySegmentContactAvx(Ref, PointA, PointB, NodeRadius, T, Contact, StepHeight)
                   : World.QuerySegmentContact(Ref, PointA, PointB, NodeRadius, T, Contact, StepHeight)))
        {
            continue;
        }
        const FVector3f& Normal = Contact.Normal;
        // As for the nodes: the penetration of this sub-step goes at once, older depth at a bounded
        // speed.
        const FVector3f Moved =
            (Positions[A] - PrevPositions[A]) * (1.f - T) + (Positions[B] - PrevPositions[B]) * T;
        const float Recent = FMath::Clamp(-(Moved | Normal), 0.f, Contact.Depth);
        const float Depth = FMath::Min(Recent + MinStep, Contact.Depth);
        // The point at T moves out by Depth, its two nodes by their share of it, as a lever.
        const float WA = InvMasses[A] * (1.f - T);
        const float WB = InvMasses[B] * T;
        const float Denominator = WA * (1.f - T) + WB * T;
        if (!(Denominator > 0.f))
        {
            continue;
        }
        const float Lambda = Depth / Denominator;
        const float OldShare = (Depth - FMath::Min(Recent, Depth)) / Depth;
        const bool bLever = bBeamLever[Beam] != 0;
        const FBeamEndMove Ends[2] = {
            {A, Lambda * WA, 1.f - T, bLever ? FVQNodeContact::BeamEndA : FVQNodeContact::NodeOwn},
            {B, Lambda * WB, T, bLever ? FVQNodeContact::BeamEndB : FVQNodeContact::NodeOwn}};
        for (const FBeamEndMove& End : Ends)
        {
            Positions[End.Node] += Normal * End.Move;
            FVQNodeContact& Record = Contacts.emplace_back();
            Record.Node = End.Node;
            Record.Normal = Normal;
            Record.Depth = End.Move;
            Record.Friction = Contact.Friction;
            Record.PointVelocity = FVector3f(0.f);
            Record.BodyIndex = -1;
            Record.End = End.End;
            Record.Lever = End.Lever;
            Record.OldDepth = End.Move * OldShare;
        }
    }
}

namespace
{
[[gnu::always_inline]] inline FRimFrame TakeRimFrame(const FVQSoftBody& Body, int32 W,
                                                     const FVector3f& OriginF)
{
    const FVQWheelState& S = Body.Wheels[W];
    const FVQKnuckleFrame Frame = Body.GetKnuckleFrame(W);
    const FVector3f Axle = UnitOrZero(Frame.ToVector(S.AxleLocal));
    const FVector3f U = UnitOrZero(Axle ^ FVector3f(0.f, 0.f, 1.f));
    FRimFrame Rim;
    SetVector(Rim.Centre, OriginF + Frame.ToPoint(S.HubCentreLocal));
    SetVector(Rim.Axle, Axle);
    SetVector(Rim.U, U);
    SetVector(Rim.V, Axle ^ U);
    return Rim;
}

// UnitOrZero on lanes: V * (1 / |V|) unless |V| is below MinFrameLength.
inline VQWheelLanes::FVectorLanes UnitOrZeroLanes(const VQWheelLanes::FVectorLanes& V)
{
    using namespace VQWheelLanes;
    const FLanes Size = {_mm_sqrt_ps((V | V).V)};
    const FLaneMask Long = {_mm_cmpnlt_ps(Size.V, _mm_set1_ps(MinFrameLength))};
    return Select(Long, V * (Splat(1.f) / Size), SplatVector(0.f));
}

// TakeRimFrame for the four wheels from First, wheel L on lane L with its operations in the same order.
[[gnu::always_inline]] inline void TakeRimFrames4(const FVQSoftBody& Body, int32 First,
                                                  const FVector3f& OriginF, FRimFrame (&Out)[4])
{
    using namespace VQWheelLanes;
    const FVQWheelDef* const D[4] = {&Body.Def->wheels[First], &Body.Def->wheels[First + 1],
                                     &Body.Def->wheels[First + 2], &Body.Def->wheels[First + 3]};
    const FVQWheelState* const S[4] = {&Body.Wheels[First], &Body.Wheels[First + 1], &Body.Wheels[First + 2],
                                       &Body.Wheels[First + 3]};
    const std::vector<FVector3f>& P = Body.Positions;
    const FKnuckleFrameLanes Frame =
        KnuckleFramesOf(LanesOf(P[D[0]->LBJ], P[D[1]->LBJ], P[D[2]->LBJ], P[D[3]->LBJ]),
                        LanesOf(P[D[0]->UBJ], P[D[1]->UBJ], P[D[2]->UBJ], P[D[3]->UBJ]),
                        LanesOf(P[D[0]->TR], P[D[1]->TR], P[D[2]->TR], P[D[3]->TR]));
    const FVectorLanes Centre =
        SplatVector(OriginF) + Frame.ToPoint(LanesOf(S[0]->HubCentreLocal, S[1]->HubCentreLocal,
                                                     S[2]->HubCentreLocal, S[3]->HubCentreLocal));
    const FVectorLanes Axle = UnitOrZeroLanes(
        Frame.ToVector(LanesOf(S[0]->AxleLocal, S[1]->AxleLocal, S[2]->AxleLocal, S[3]->AxleLocal)));
    // Axle ^ (0, 0, 1), its products by zero kept as the cross product makes them.
    const FLanes Zero = Splat(0.f);
    const FLanes One = Splat(1.f);
    const FVectorLanes U = UnitOrZeroLanes(Axle ^ FVectorLanes{Zero, Zero, One});
    const FVectorLanes V = Axle ^ U;
    // Transposed, lane L's vector is wheel L's (x, y, z, 0), stored whole.
    const auto Store = [&Out](const FVectorLanes& Lanes, FRimVector FRimFrame::*Field)
    {
        __m128 Wheel[4];
        Transpose(Lanes, Wheel);
        for (int32 L = 0; L < 4; ++L)
        {
            StoreRimVector(Out[L].*Field, Wheel[L]);
        }
    };
    Store(Centre, &FRimFrame::Centre);
    Store(Axle, &FRimFrame::Axle);
    Store(U, &FRimFrame::U);
    Store(V, &FRimFrame::V);
}
} // namespace

void FVQSoftBody::ProbeWheelRims(float H, const FVQWorldCollision& World)
{
    if (IsVectorBeamPassEnabled())
    {
        ProbeWheelRimsAvx(H, World);
    }
    else
    {
        ProbeWheelRimsOn(H, World, false);
    }
}

// The same in the three-operand encoding of processors with AVX, which saves copies between registers;
// the target has no fused multiply-add, so every operation and rounding is the same.
__attribute__((target("avx"))) void FVQSoftBody::ProbeWheelRimsAvx(float H, const FVQWorldCollision& World)
{
    ProbeWheelRimsOn(H, World, true);
}

void FVQSoftBody::ProbeWheelRimsOn(float H, const FVQWorldCollision& World, bool bEightWide)
{
    const FVector3f OriginF(Origin);
    const int32 NumWheels = static_cast<int32>(FMath::Min(Wheels.size(), Def->wheels.size()));
    const FVQCollisionTriangle* const Triangles = World.Triangles.data();
    const int32 NumTriangles = static_cast<int32>(World.Triangles.size());
    // A wheel's push moves only its own knuckle nodes; where no other wheel's knuckle shares one (the
    // matching found out), four wheels' frames may be taken side by side before any of them pushes.
    const bool bFramesSideBySide =
        NumWheels > 0 && Wheels[0].KnuckleMatchesApart == 1 && !bTestWheelsOneByOne;
    // Every wheel's frame is written before it is read, four at a time or on its own, so the storage is
    // left unset: zeroing it was a string store in every sub-step.
    union FRimFrames
    {
        FRimFrames() {}
        FRimFrame Of[4];
    } Storage;
    FRimFrame (&Frames)[4] = Storage.Of;
    for (int32 W = 0; W < NumWheels; ++W)
    {
        FVQWheelState& S = Wheels[W];
        const int32 Lane = W % 4;
        if (bFramesSideBySide && Lane == 0 && W + 4 <= NumWheels)
        {
            TakeRimFrames4(*this, W, OriginF, Frames);
        }
        if (S.Candidates.IsEmpty())
        {
            continue;
        }
        const FVQWheelDef& D = Def->wheels[W];
        if (!bFramesSideBySide || W - Lane + 4 > NumWheels)
        {
            Frames[Lane] = TakeRimFrame(*this, W, OriginF);
        }
        const FVector3f& Centre = Frames[Lane].Centre.V;
        const FVector3f& Axle = Frames[Lane].Axle.V;
        const FVector3f& U = Frames[Lane].U.V;
        const FVector3f& V = Frames[Lane].V.V;
        const float RimRadius = RimProbeShare * D.radius;

        // A contact facing the wheel's side is the face's alone (a wall or a kerb beside the wheel).
        // One facing less is shared with the tyre: the face takes a share of its depth that grows from
        // nothing, as the face comes to reach beyond the tread along the contact's normal, to all of it
        // once it reaches RimShareLength beyond. An upright wheel's faces never reach past its tread,
        // and a wheel of a wreck lying tilted on the ground is held by its lower face at every tilt,
        // whether its tread touches or not. The share depends on the tilt alone: moving the knuckle
        // out reduces the depth it is taken of, so the push dies away as the face comes out. (A push
        // by the reach beyond the tread itself, which no translation changes, lifted a tilted wheel by
        // the same step every sub-step until the face left the ground, and dropped it again: a wreck's
        // wheel buzzed for ever.)
        //
        // The probe points are the same for every candidate, so they are made once, by coordinate, the
        // inner face's (eight round the rim, then its centre) before the outer face's; a candidate
        // then tests all of them at once for the first rejection of the query, which nearly all meet.
        //
        // The probes are made for the first candidate that a probe may touch: on a parked car's ground
        // none may, and the triangle's test on the centre tells so.
        alignas(16) float ProbeX[RimProbeSlots];
        alignas(16) float ProbeY[RimProbeSlots];
        alignas(16) float ProbeZ[RimProbeSlots];
        bool bProbesMade = false;
        const FRimReach Rim = RimReachOf(Frames[Lane], 0.5f * std::fabs(D.width), std::fabs(RimRadius));
        const auto MakeProbes = [&]()
        {
            // A face's eight rim points go four (or with bEightWide eight) at a time, each coordinate on its
            // own vector: per lane Face + (U cos + V sin) r, the products and sums of the vector form.
            float* const ProbeOf[3] = {ProbeX, ProbeY, ProbeZ};
            // The slots past the probes fill the last vector of four; the masks leave them out.
            for (float* const Of : ProbeOf)
            {
                std::fill(Of + RimProbes, Of + RimProbeSlots, 0.f);
            }
            const __m128 Radius = _mm_set1_ps(RimRadius);
            for (int32 Side = -1, K = 0; Side <= 1; Side += 2, K += RimProbesPerFace)
            {
                const FVector3f Face = Centre + Axle * (static_cast<float>(Side) * 0.5f * D.width);
                for (int32 C = 0; C < 3; ++C)
                {
                    const __m128 FaceC = _mm_set1_ps(Face[C]);
                    const __m128 UC = _mm_set1_ps(U[C]);
                    const __m128 VC = _mm_set1_ps(V[C]);
                    if (bEightWide)
                    {
                        StoreRimPointsAvx(ProbeOf[C] + K, Face[C], U[C], V[C], RimRadius);
                    }
                    else
                    {
                        for (int32 J = 0; J < 8; J += 4)
                        {
                            const __m128 Round = _mm_add_ps(_mm_mul_ps(UC, _mm_loadu_ps(RimCos + J)),
                                                            _mm_mul_ps(VC, _mm_loadu_ps(RimSin + J)));
                            _mm_storeu_ps(ProbeOf[C] + K + J, _mm_add_ps(FaceC, _mm_mul_ps(Round, Radius)));
                        }
                    }
                    ProbeOf[C][K + 8] = Face[C];
                }
            }
        };
        bool bHit = false;
        FVQContact Best = MakeQueryPreset();
        for (const FVQPrimitiveRef& Ref : S.Candidates)
        {
            // Nearly every candidate is a triangle of the ground. It is looked up once for the hub, the
            // mask and the probes, which then make QueryNodeContact's triangle test without its checks
            // of the reference; a reference to no triangle touches nothing.
            const FVQCollisionTriangle* Tri = nullptr;
            if (Ref.Kind == FVQPrimitiveRef::KindTriangle)
            {
                if (static_cast<uint32>(Ref.Index) >= static_cast<uint32>(NumTriangles))
                {
                    continue;
                }
                Tri = &Triangles[Ref.Index];
                if (RimProbesMissTriangle(*Tri, Rim))
                {
                    continue;
                }
            }
            if (!bProbesMade)
            {
                MakeProbes();
                bProbesMade = true;
            }
            // A hub inside the shape (a wheel driven into a barrier) has no way out that a face could
            // tell: pushing the faces to the nearer side of each would only throw the knuckle to and
            // fro.
            if (Tri)
            {
                float Height = 0.f;
                FVQContact Hub = MakeQueryPreset();
                if (FVQWorldCollision::MayTouchTriangle(*Tri, Centre, 0.f, Height) &&
                    FVQWorldCollision::QueryTriangleNear(*Tri, Centre, 0.f, Height, Hub))
                {
                    continue;
                }
            }
            else
            {
                FVQContact Hub = MakeQueryPreset();
                if (World.QueryNodeContact(Ref, Centre, 0.f, Hub))
                {
                    continue;
                }
            }
            const uint32 MayTouch =
                Tri ? VQMayTouch::MayTouchMaskOfTriangle(*Tri, ProbeX, ProbeY, ProbeZ, RimProbes,
                                                         RimProbeRadius, bEightWide)
                    : World.MayTouchMaskOn(Ref, ProbeX, ProbeY, ProbeZ, RimProbes, RimProbeRadius,
                                           bEightWide);
            for (uint32 Left = MayTouch; Left != 0; Left &= Left - 1)
            {
                const int32 K = std::countr_zero(Left);
                const FVector3f Probe(ProbeX[K], ProbeY[K], ProbeZ[K]);
                FVQContact Contact = MakeQueryPreset();
                float Height = 0.f;
                if (Tri ? !(FVQWorldCollision::MayTouchTriangle(*Tri, Probe, RimProbeRadius, Height) &&
                            FVQWorldCollision::QueryTriangleNear(*Tri, Probe, RimProbeRadius, Height,
                                                                 Contact))
                        : !World.QueryNodeContact(Ref, Probe, RimProbeRadius, Contact))
                {
                    continue;
                }
                const FVector3f& N = Contact.Normal;
                const float Facing = FMath::Min(FMath::Abs(N | Axle), 1.f);
                if (Facing < MinRimFacing)
                {
                    const float TreadReach = D.radius * std::sqrt(1.f - Facing * Facing);
                    const float ProbeReach = ((Centre - Probe) | N) + RimProbeRadius;
                    Contact.Depth *= FMath::Clamp((ProbeReach - TreadReach) / RimShareLength, 0.f, 1.f);
                }
                if (Contact.Depth > 0.f && (!bHit || Contact.Depth > Best.Depth))
                {
                    bHit = true;
                    Best = Contact;
                }
            }
        }
        if (!bHit || !(Best.Depth > 0.f))
        {
            continue;
        }
        const float Correction = FMath::Min3(Best.Depth, MaxRimSpeed * H, MaxRimCorrection);
        const std::array<int32, 4> Knuckle = {D.H, D.LBJ, D.UBJ, D.TR};
        for (const int32 Node : Knuckle)
        {
            Positions[Node] += Best.Normal * Correction;
            FVQNodeContact& Record = Contacts.emplace_back();
            Record.Node = Node;
            Record.Normal = Best.Normal;
            Record.Depth = Correction;
            Record.Friction = Best.Friction;
            Record.PointVelocity = FVector3f(0.f);
            Record.BodyIndex = -1;
        }
    }
}

namespace
{
// One wheel's knuckle matching between its stages: the knuckle's mass centre and moments against its
// rest shape, and the arm nodes' centroid and moments where the arms hold the upper ball joint.
struct FKnuckleMatch
{
    std::array<int32, 4> Knuckle{};
    FVector3f Centre = FVector3f(0.f);
    std::array<FVector3f, 3> Columns{};
    bool bArms = false;
    FVector3f ArmCentre = FVector3f(0.f);
    std::array<FVector3f, 3> ArmColumns{};
};

[[gnu::always_inline]] inline void ComputeKnuckleMoments(const FVQSoftBody& Body, const FVQWheelState& S,
                                                         FKnuckleMatch& M)
{
    FVector3f Weighted(0.f);
    for (const int32 Node : M.Knuckle)
    {
        Weighted += Body.Positions[Node] * Body.Masses[Node];
    }
    M.Centre = Weighted / S.KnuckleMatchMass.MomentMass;
    M.Columns = {};
    for (int32 I = 0; I < 4; ++I)
    {
        const FVector3f Offset = (Body.Positions[M.Knuckle[I]] - M.Centre) * Body.Masses[M.Knuckle[I]];
        const FVector3f& Rest = S.KnuckleRest[I];
        M.Columns[0] += Offset * Rest.X;
        M.Columns[1] += Offset * Rest.Y;
        M.Columns[2] += Offset * Rest.Z;
    }
}

[[gnu::always_inline]] inline bool AnyBroken(const FVQSoftBody& Body, const FVQIndexArray8& Beams)
{
    // Every flag is read, so the loop has no branch to mispredict.
    uint8 Broken = 0;
    for (const int32 Beam : Beams)
    {
        Broken |= Body.bBeamBroken[Beam];
    }
    return Broken != 0;
}

// The wheels' bKnuckleWhole and bArmsHold, taken again where beams may have broken since the last time.
void RefreshKnuckleChecks(FVQSoftBody& Body, int32 NumWheels)
{
    for (int32 W = 0; W < NumWheels; ++W)
    {
        FVQWheelState& S = Body.Wheels[W];
        const int32 NumArmNodes = S.ArmNodes.Num();
        S.bKnuckleWhole = !S.KnuckleBeams.IsEmpty() && !AnyBroken(Body, S.KnuckleBeams);
        S.bArmsHold = !AnyBroken(Body, S.ArmBeams) && NumArmNodes > 2 && S.ArmRest.Num() == NumArmNodes;
    }
    Body.Wheels[0].KnuckleChecksAt = Body.BrokenBeamCount;
}

// The moments of a wheel whose knuckle is whole; false for one with no knuckle beams or a broken one.
// Without bKnuckleMoments the knuckle's own (ComputeKnuckleMoments) are left to the caller.
[[gnu::always_inline]] inline bool PrepareKnuckleMatch(const FVQSoftBody& Body, int32 W, FKnuckleMatch& M,
                                                       bool bKnuckleMoments = true)
{
    const FVQWheelState& S = Body.Wheels[W];
    if (!S.bKnuckleWhole)
    {
        return false;
    }
    const FVQWheelDef& D = Body.Def->wheels[W];
    M.Knuckle = {D.H, D.LBJ, D.UBJ, D.TR};
    if (bKnuckleMoments)
    {
        ComputeKnuckleMoments(Body, S, M);
    }

    const int32 NumArmNodes = S.ArmNodes.Num();
    M.bArms = S.bArmsHold;
    if (M.bArms)
    {
        // Each vector on one register: per component the additions and products of FVector3f.
        // The positions of up to eight arm nodes (every suspension's) are kept from the centre's sum
        // for the moments, instead of being gathered again.
        using VQWheelLanes::LoadVector;
        constexpr int32 MaxHeldArmNodes = 8;
        const bool bHeld = NumArmNodes <= MaxHeldArmNodes;
        __m128 Held[MaxHeldArmNodes];
        const int32* const ArmNodes = S.ArmNodes.Data();
        const FVector3f* const Positions = Body.Positions.data();
        __m128 ArmCentre = _mm_setzero_ps();
        for (int32 I = 0; I < NumArmNodes; ++I)
        {
            const __m128 Position = LoadVector(Positions[ArmNodes[I]]);
            if (bHeld)
            {
                Held[I] = Position;
            }
            ArmCentre = _mm_add_ps(ArmCentre, Position);
        }
        ArmCentre = _mm_mul_ps(ArmCentre, _mm_set1_ps(1.f / static_cast<float>(NumArmNodes)));
        __m128 Columns[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        // bArmsHold holds only with a rest offset for every arm node.
        const FVector3f* const ArmRest = S.ArmRest.Data();
        for (int32 I = 0; I < NumArmNodes; ++I)
        {
            const __m128 Offset =
                _mm_sub_ps(bHeld ? Held[I] : LoadVector(Positions[ArmNodes[I]]), ArmCentre);
            const FVector3f& Rest = ArmRest[I];
            Columns[0] = _mm_add_ps(Columns[0], _mm_mul_ps(Offset, _mm_set1_ps(Rest.X)));
            Columns[1] = _mm_add_ps(Columns[1], _mm_mul_ps(Offset, _mm_set1_ps(Rest.Y)));
            Columns[2] = _mm_add_ps(Columns[2], _mm_mul_ps(Offset, _mm_set1_ps(Rest.Z)));
        }
        VQWheelLanes::StoreVector(&M.ArmCentre, ArmCentre);
        for (int32 K = 0; K < 3; ++K)
        {
            VQWheelLanes::StoreVector(&M.ArmColumns[K], Columns[K]);
        }
    }
    return true;
}

// A bent suspension may carry the upper ball joint only so far from its place on the arms (R their
// rotation); where it is pulled back, the knuckle's moments are taken again. E is the joint's
// departure from that place in the arms' frame (UpperBallJointError).
[[gnu::always_inline]] inline FVector3f UpperBallJointError(const FVQSoftBody& Body, int32 W,
                                                            const FQuat4f& R, const FKnuckleMatch& M)
{
    const FVector3f& Ubj = Body.Positions[Body.Def->wheels[W].UBJ];
    return R.UnrotateVector(Ubj - (M.ArmCentre + R.RotateVector(Body.Wheels[W].UbjRest)));
}

// True where it pulled the joint back.
[[gnu::always_inline]] inline bool LimitUpperBallJointBy(FVQSoftBody& Body, int32 W, const FQuat4f& R,
                                                         FKnuckleMatch& M, const FVector3f& E)
{
    const FVQWheelState& S = Body.Wheels[W];
    FVector3f& Ubj = Body.Positions[Body.Def->wheels[W].UBJ];
    const float EyLimited = S.InboardSign * E.Y > MaxUbjInboard ? S.InboardSign * MaxUbjInboard : E.Y;
    const float EzLimited = FMath::Clamp(E.Z, -MaxUbjAlongThirdAxis, MaxUbjAlongThirdAxis);
    if (EyLimited != E.Y || EzLimited != E.Z)
    {
        Ubj += R.RotateVector(FVector3f(0.f, EyLimited - E.Y, EzLimited - E.Z));
        ComputeKnuckleMoments(Body, S, M);
        return true;
    }
    return false;
}

[[gnu::always_inline]] inline void LimitUpperBallJoint(FVQSoftBody& Body, int32 W, const FQuat4f& R,
                                                       FKnuckleMatch& M)
{
    LimitUpperBallJointBy(Body, W, R, M, UpperBallJointError(Body, W, R, M));
}

// UpperBallJointError for the four wheels from First, wheel L on lane L with that function's
// operations in the same order (each rotation's vector part negated, as UnrotateVector negates it),
// the arms' rotations their ArmRotation and Ubj the joints' positions. Lanes of wheels without arms
// carry values nobody takes.
[[gnu::always_inline]] inline void UpperBallJointErrors4(const FVQSoftBody& Body, int32 First,
                                                         const FKnuckleMatch (&Match)[4],
                                                         const VQWheelLanes::FVectorLanes& Ubj,
                                                         FVector3f (&Out)[4])
{
    using namespace VQWheelLanes;
    const FVQWheelState* const S[4] = {&Body.Wheels[First], &Body.Wheels[First + 1], &Body.Wheels[First + 2],
                                       &Body.Wheels[First + 3]};
    __m128 QX = _mm_loadu_ps(&S[0]->ArmRotation.X);
    __m128 QY = _mm_loadu_ps(&S[1]->ArmRotation.X);
    __m128 QZ = _mm_loadu_ps(&S[2]->ArmRotation.X);
    __m128 QW = _mm_loadu_ps(&S[3]->ArmRotation.X);
    _MM_TRANSPOSE4_PS(QX, QY, QZ, QW);
    const FVectorLanes Q = {{QX}, {QY}, {QZ}};
    const FLanes W = {QW};
    const FVectorLanes ArmCentre =
        LanesOf(Match[0].ArmCentre, Match[1].ArmCentre, Match[2].ArmCentre, Match[3].ArmCentre);
    const FVectorLanes Rest = LanesOf(S[0]->UbjRest, S[1]->UbjRest, S[2]->UbjRest, S[3]->UbjRest);
    Store(RotateVector(Negate(Q), W, Ubj - (ArmCentre + RotateVector(Q, W, Rest))), Out);
}

// Each node moves 90 % of the way to its rigid place (Rk the knuckle's rotation). Exactly, these
// moves carry no momentum (the rest offsets are taken from the mass centre); in single precision
// their mass-weighted sum is a rounding residue that repeats every sub-step and would push the car
// along by itself, so that residue is taken off all four moves alike. Their angular impulse about
// the knuckle's mass centre at the start of the sub-step (the quantity the step conserves) is taken
// off as well, as a rigid turn of the moves: the rotation is matched only as far as its iterations
// go, and what was left, a steady couple of N m, turned a car set down askew while it ran straight
// ahead. The moves keep their low bits in the position residues.
// With bTyreKnuckle fresh (the tyre took the knuckle in this sub-step, from the positions that are
// now PrevPositions) and the centres alike by the build's check, the knuckle's offsets from its
// centre and its inverse inertia are the tyre's, bit for bit: the same masses, positions and sums.
[[gnu::always_inline]] inline void MoveKnuckleToShape(FVQSoftBody& Body, int32 W, const FQuat4f& Rk,
                                                      const FKnuckleMatch& M, bool bTyreFresh)
{
    const FVQWheelState& S = Body.Wheels[W];
    std::array<FVector3f, 4> Moves;
    FVector MassMove(0.0);
    for (int32 I = 0; I < 4; ++I)
    {
        const int32 Node = M.Knuckle[I];
        // From the node's place, its position and residue: taken from the position alone, the move
        // left the residue standing against the shape, and a wreck's bent knuckle settled later.
        Moves[I] = (M.Centre + Rk.RotateVector(S.KnuckleRest[I]) - Body.Positions[Node] -
                    Body.PositionResidue(Node)) *
                   KnuckleStiffness;
        MassMove += FVector(Moves[I]) * double(Body.Masses[Node]);
    }
    const FVector3f Drift(MassMove / S.KnuckleMatchMass.DriftMass);
    const bool bTyre = bTyreFresh && S.bTyreKnuckle && S.KnuckleMatchMass.bTyreCentre;
    std::array<FVector3f, 4> Offsets;
    if (bTyre)
    {
        Offsets = S.TyreKnuckle.Offsets;
    }
    else
    {
        FVector3f PrevWeighted(0.f);
        for (const int32 Node : M.Knuckle)
        {
            PrevWeighted += Body.PrevPositions[Node] * Body.Masses[Node];
        }
        const FVector3f PrevCentre = PrevWeighted / S.KnuckleMatchMass.CentreMass;
        for (int32 I = 0; I < 4; ++I)
        {
            Offsets[I] = Body.PrevPositions[M.Knuckle[I]] - PrevCentre;
        }
    }
    FVector3f Angular(0.f);
    for (int32 I = 0; I < 4; ++I)
    {
        Moves[I] -= Drift;
        Angular += (Offsets[I] ^ Moves[I]) * Body.Masses[M.Knuckle[I]];
    }
    FVector3f Turn(0.f);
    if (bTyre)
    {
        if (S.TyreKnuckle.bInvertible)
        {
            Turn = S.TyreKnuckle.InverseInertia * Angular;
        }
    }
    else
    {
        FVQMatrix3 Inertia;
        for (int32 I = 0; I < 4; ++I)
        {
            Inertia.AddPointInertia(Body.Masses[M.Knuckle[I]], Offsets[I]);
        }
        FVQMatrix3 InverseInertia;
        if (Invert3x3(Inertia, InverseInertia))
        {
            Turn = InverseInertia * Angular;
        }
    }
    for (int32 I = 0; I < 4; ++I)
    {
        Body.NudgeNode(M.Knuckle[I], Moves[I] - (Turn ^ Offsets[I]));
    }
}

// Whether MoveKnucklesToShapes4 may take the matched ones (bits of Matched) of the four wheels from
// First on: all take the tyre's rigid body (see MoveKnuckleToShape).
[[gnu::always_inline]] inline bool MayMoveKnucklesSideBySide(const FVQSoftBody& Body, int32 First,
                                                             int32 Matched, bool bTyreFresh)
{
    if (!bTyreFresh)
    {
        return false;
    }
    for (int32 L = 0; L < 4; ++L)
    {
        const FVQWheelState& S = Body.Wheels[First + L];
        if (((Matched >> L) & 1) && (!S.bTyreKnuckle || !S.KnuckleMatchMass.bTyreCentre))
        {
            return false;
        }
    }
    return true;
}

// The rest offsets of knuckle node I of the four wheels from First (their KnuckleRest[I]).
[[gnu::always_inline]] inline VQWheelLanes::FVectorLanes RestLanes(const FVQSoftBody& Body, int32 First,
                                                                   int32 I)
{
    const FVQKnuckleRestLanes& Rest = Body.KnuckleRestLanes[First / 4];
    return {VQWheelLanes::FLanes::Load(Rest.X[I]), VQWheelLanes::FLanes::Load(Rest.Y[I]),
            VQWheelLanes::FLanes::Load(Rest.Z[I])};
}

// ComputeKnuckleMoments for the matched ones (bits of Matched) of the four wheels from First, wheel L
// on lane L with that function's operations in the same order. Positions takes the positions of their
// knuckle nodes, node I of the four wheels in Positions[I].
[[gnu::always_inline]] inline void ComputeKnuckleMoments4(const FVQSoftBody& Body, int32 First,
                                                          FKnuckleMatch (&Match)[4], int32 Matched,
                                                          VQWheelLanes::FVectorLanes (&Positions)[4])
{
    using namespace VQWheelLanes;
    const FVQWheelState* const S[4] = {&Body.Wheels[First], &Body.Wheels[First + 1], &Body.Wheels[First + 2],
                                       &Body.Wheels[First + 3]};
    FLanes Masses[4];
    FVectorLanes Weighted = SplatVector(0.f);
    for (int32 I = 0; I < 4; ++I)
    {
        const std::array<int32, 4> Node = {Match[0].Knuckle[I], Match[1].Knuckle[I], Match[2].Knuckle[I],
                                           Match[3].Knuckle[I]};
        Positions[I] = LanesOf(Body.Positions[Node[0]], Body.Positions[Node[1]], Body.Positions[Node[2]],
                               Body.Positions[Node[3]]);
        // A lane of an unmatched wheel (its nodes named zero) takes that wheel's masses: nobody takes
        // its results.
        Masses[I] = FLanes::Load(Body.KnuckleRestLanes[First / 4].Mass[I]);
        Weighted = Weighted + Positions[I] * Masses[I];
    }
    // A vector divided by a number is multiplied by its inverse.
    const FVectorLanes Centre =
        Weighted *
        (Splat(1.f) / LanesOf(S[0]->KnuckleMatchMass.MomentMass, S[1]->KnuckleMatchMass.MomentMass,
                              S[2]->KnuckleMatchMass.MomentMass, S[3]->KnuckleMatchMass.MomentMass));
    FVectorLanes Columns[3] = {SplatVector(0.f), SplatVector(0.f), SplatVector(0.f)};
    for (int32 I = 0; I < 4; ++I)
    {
        const FVectorLanes Offset = (Positions[I] - Centre) * Masses[I];
        const FVectorLanes Rest = RestLanes(Body, First, I);
        Columns[0] = Columns[0] + Offset * Rest.X;
        Columns[1] = Columns[1] + Offset * Rest.Y;
        Columns[2] = Columns[2] + Offset * Rest.Z;
    }
    // A wheel's Centre and Columns are twelve floats in a row in its FKnuckleMatch: the twelve lanes,
    // transposed four at a time, are those rows.
    static_assert(offsetof(FKnuckleMatch, Columns) == offsetof(FKnuckleMatch, Centre) + 3 * sizeof(float) &&
                  sizeof(FKnuckleMatch::Columns) == 9 * sizeof(float));
    __m128 Rows[3][4] = {{Centre.X.V, Centre.Y.V, Centre.Z.V, Columns[0].X.V},
                         {Columns[0].Y.V, Columns[0].Z.V, Columns[1].X.V, Columns[1].Y.V},
                         {Columns[1].Z.V, Columns[2].X.V, Columns[2].Y.V, Columns[2].Z.V}};
    for (int32 K = 0; K < 3; ++K)
    {
        _MM_TRANSPOSE4_PS(Rows[K][0], Rows[K][1], Rows[K][2], Rows[K][3]);
    }
    for (int32 L = 0; L < 4; ++L)
    {
        if ((Matched >> L) & 1)
        {
            float* const To = &Match[L].Centre.X;
            for (int32 K = 0; K < 3; ++K)
            {
                _mm_storeu_ps(To + 4 * K, Rows[K][L]);
            }
        }
    }
}

// MoveKnuckleToShape (its tyre path) for the four wheels from First, wheel L on lane L, every lane
// with that function's operations in the same order; only the wheels whose bit is set in Matched
// are moved. The wheels share no node (KnuckleMatchesApart), so their moves may be taken side by side
// rather than one wheel after another, and each wheel's nudges keep their order. Positions holds the
// knuckle nodes' positions as they are now, node I of the four wheels in Positions[I]. With
// bNodesDistinct (no wheel names a node twice among its four) a node's position and residue read for
// its move are still its own when its nudge comes, and are not read again.
[[gnu::always_inline]] inline void MoveKnucklesToShapes4(FVQSoftBody& Body, int32 First,
                                                         const FKnuckleMatch (&Match)[4], int32 Matched,
                                                         const VQWheelLanes::FVectorLanes (&Positions)[4],
                                                         bool bNodesDistinct)
{
    using namespace VQWheelLanes;
    const FVQWheelState* const S[4] = {&Body.Wheels[First], &Body.Wheels[First + 1], &Body.Wheels[First + 2],
                                       &Body.Wheels[First + 3]};
    const auto Nodes = [&Match](int32 I) -> std::array<int32, 4> {
        return {Match[0].Knuckle[I], Match[1].Knuckle[I], Match[2].Knuckle[I], Match[3].Knuckle[I]};
    };
    const auto PositionsNow = [&Body](const std::array<int32, 4>& Node)
    {
        return LanesOf(Body.Positions[Node[0]], Body.Positions[Node[1]], Body.Positions[Node[2]],
                       Body.Positions[Node[3]]);
    };
    const auto Residues = [&Body](const std::array<int32, 4>& Node)
    {
        return LanesOf(Body.PositionResidue(Node[0]), Body.PositionResidue(Node[1]),
                       Body.PositionResidue(Node[2]), Body.PositionResidue(Node[3]));
    };

    __m128 QX = _mm_loadu_ps(&S[0]->KnuckleRotation.X);
    __m128 QY = _mm_loadu_ps(&S[1]->KnuckleRotation.X);
    __m128 QZ = _mm_loadu_ps(&S[2]->KnuckleRotation.X);
    __m128 QWs = _mm_loadu_ps(&S[3]->KnuckleRotation.X);
    _MM_TRANSPOSE4_PS(QX, QY, QZ, QWs);
    const FVectorLanes Q = {{QX}, {QY}, {QZ}};
    const FLanes QW = {QWs};
    const FVectorLanes Centre = LanesOf(Match[0].Centre, Match[1].Centre, Match[2].Centre, Match[3].Centre);
    const FLanes Stiffness = Splat(KnuckleStiffness);

    FVectorLanes Moves[4];
    FVectorLanes Residue[4];
    FLanes Masses[4];
    FDoubleLanes MassMove[3] = {};
    for (int32 I = 0; I < 4; ++I)
    {
        const std::array<int32, 4> Node = Nodes(I);
        Masses[I] = FLanes::Load(Body.KnuckleRestLanes[First / 4].Mass[I]);
        const FVectorLanes Rest = RestLanes(Body, First, I);
        Residue[I] = Residues(Node);
        Moves[I] = (((Centre + RotateVector(Q, QW, Rest)) - Positions[I]) - Residue[I]) * Stiffness;
        const FDoubleLanes Mass = ToDouble(Masses[I]);
        MassMove[0] = MassMove[0] + ToDouble(Moves[I].X) * Mass;
        MassMove[1] = MassMove[1] + ToDouble(Moves[I].Y) * Mass;
        MassMove[2] = MassMove[2] + ToDouble(Moves[I].Z) * Mass;
    }
    // FVector / double multiplies by the inverse.
    const FDoubleLanes InverseDriftMass =
        SplatDouble(1.0) /
        FDoubleLanes{_mm_setr_pd(S[0]->KnuckleMatchMass.DriftMass, S[1]->KnuckleMatchMass.DriftMass),
                     _mm_setr_pd(S[2]->KnuckleMatchMass.DriftMass, S[3]->KnuckleMatchMass.DriftMass)};
    const FVectorLanes Drift = {ToFloat(MassMove[0] * InverseDriftMass),
                                ToFloat(MassMove[1] * InverseDriftMass),
                                ToFloat(MassMove[2] * InverseDriftMass)};

    // The tyre knuckles' offsets (twelve floats in a row in each record) and inverse inertias (nine),
    // four floats of each wheel at a time, transposed into lanes.
    static_assert(sizeof(FVQKnuckleMass::Offsets) == 12 * sizeof(float) &&
                  sizeof(FVQMatrix3::M) == 9 * sizeof(float));
    const float* const OffsetRow[4] = {&S[0]->TyreKnuckle.Offsets[0].X, &S[1]->TyreKnuckle.Offsets[0].X,
                                       &S[2]->TyreKnuckle.Offsets[0].X, &S[3]->TyreKnuckle.Offsets[0].X};
    FLanes OffsetLanes[12];
    VQRotationExtraction::TransposeRows(OffsetRow, 0, OffsetLanes);
    VQRotationExtraction::TransposeRows(OffsetRow, 4, OffsetLanes + 4);
    VQRotationExtraction::TransposeRows(OffsetRow, 8, OffsetLanes + 8);
    FVectorLanes Offsets[4];
    FVectorLanes Angular = {Splat(0.f), Splat(0.f), Splat(0.f)};
    for (int32 I = 0; I < 4; ++I)
    {
        Offsets[I] = {OffsetLanes[3 * I], OffsetLanes[3 * I + 1], OffsetLanes[3 * I + 2]};
        Moves[I] = Moves[I] - Drift;
        Angular = Angular + (Offsets[I] ^ Moves[I]) * Masses[I];
    }
    const float* const InverseRow[4] = {
        S[0]->TyreKnuckle.InverseInertia.M[0].data(), S[1]->TyreKnuckle.InverseInertia.M[0].data(),
        S[2]->TyreKnuckle.InverseInertia.M[0].data(), S[3]->TyreKnuckle.InverseInertia.M[0].data()};
    FLanes Entries[9];
    VQRotationExtraction::TransposeRows(InverseRow, 0, Entries);
    VQRotationExtraction::TransposeRows(InverseRow, 4, Entries + 4);
    Entries[8] = LanesOf(InverseRow[0][8], InverseRow[1][8], InverseRow[2][8], InverseRow[3][8]);
    const auto Row = [&Entries, &Angular](int32 R)
    {
        return (Entries[3 * R] * Angular.X + Entries[3 * R + 1] * Angular.Y) + Entries[3 * R + 2] * Angular.Z;
    };
    const FLaneMask Invertible = MaskOf(S[0]->TyreKnuckle.bInvertible, S[1]->TyreKnuckle.bInvertible,
                                        S[2]->TyreKnuckle.bInvertible, S[3]->TyreKnuckle.bInvertible);
    const FVectorLanes Turn = Select(Invertible, {Row(0), Row(1), Row(2)}, SplatVector(0.f));
    // FVQSoftBody::NudgeNode on the lanes, node I of every wheel at once: the wheels' nodes are
    // distinct, and a node one wheel names twice is read again after its first nudge is stored.
    // Nothing here resizes the arrays, so their data stays where it is; with every wheel matched (the
    // usual case) the four lanes are stored without a test each. Unrolled, the lanes of the arrays
    // above are read at their places in the frame rather than through pointers kept on the stack.
    FVector3f* const PositionOut = Body.Positions.data();
    FVector3f* const ResidueOut = &Body.MutablePositionResidue(0);
#pragma GCC unroll 4
    for (int32 I = 0; I < 4; ++I)
    {
        const std::array<int32, 4> Node = Nodes(I);
        const FVectorLanes Move = Moves[I] - (Turn ^ Offsets[I]);
        const FVectorLanes A = bNodesDistinct ? Positions[I] : PositionsNow(Node);
        const FVectorLanes B = (bNodesDistinct ? Residue[I] : Residues(Node)) + Move;
        const FVectorLanes Sum = A + B;
        const FVectorLanes BPart = Sum - A;
        __m128 PositionOf[4], ResidueOf[4];
        Transpose(Sum, PositionOf);
        Transpose((A - (Sum - BPart)) + (B - BPart), ResidueOf);
        const auto StoreLane = [&](int32 L)
        {
            StoreVector(PositionOut + Node[L], PositionOf[L]);
            StoreVector(ResidueOut + Node[L], ResidueOf[L]);
        };
        if (Matched == 0xF)
        {
            StoreLane(0);
            StoreLane(1);
            StoreLane(2);
            StoreLane(3);
            continue;
        }
        for (int32 L = 0; L < 4; ++L)
        {
            if ((Matched >> L) & 1)
            {
                StoreLane(L);
            }
        }
    }
}

// True when no wheel's matching moves a node that another wheel's matching reads (its knuckle and
// arm nodes): then the wheels may be matched stage by stage side by side, with the results of one
// after another.
bool KnuckleMatchesApart(const FVQSoftBody& Body, int32 NumWheels)
{
    for (int32 W = 0; W < NumWheels; ++W)
    {
        const FVQWheelDef& D = Body.Def->wheels[W];
        const std::array<int32, 4> Moved = {D.H, D.LBJ, D.UBJ, D.TR};
        for (int32 V = 0; V < NumWheels; ++V)
        {
            if (V == W)
            {
                continue;
            }
            const FVQWheelDef& E = Body.Def->wheels[V];
            for (const int32 Node : Moved)
            {
                if (Node == E.H || Node == E.LBJ || Node == E.UBJ || Node == E.TR)
                {
                    return false;
                }
                for (const int32 Arm : Body.Wheels[V].ArmNodes)
                {
                    if (Node == Arm)
                    {
                        return false;
                    }
                }
            }
        }
    }
    return true;
}

// True when every wheel's four knuckle nodes are four different nodes.
bool KnuckleNodesDistinct(const FVQSoftBody& Body, int32 NumWheels)
{
    for (int32 W = 0; W < NumWheels; ++W)
    {
        const FVQWheelDef& D = Body.Def->wheels[W];
        const std::array<int32, 4> Nodes = {D.H, D.LBJ, D.UBJ, D.TR};
        for (int32 I = 0; I < 4; ++I)
        {
            for (int32 J = I + 1; J < 4; ++J)
            {
                if (Nodes[I] == Nodes[J])
                {
                    return false;
                }
            }
        }
    }
    return true;
}
} // namespace

void FVQSoftBody::MatchKnuckleShapes()
{
    if (IsVectorBeamPassEnabled())
    {
        MatchKnuckleShapesAvx();
        return;
    }
    // The plain body stays out of line: inlined here, its prologue (registers saved, a large frame)
    // ran every sub-step before the branch to the AVX copy.
    [this]() __attribute__((noinline)) { MatchKnuckleShapesOn(); }();
}

// The matching's steps (the helpers above are inlined) in the three-operand encoding: its rotations
// and compensated sums copy registers a great deal in the two-operand one. The target has no fused
// multiply-add, so every operation and rounding is the same.
__attribute__((target("avx"), flatten)) void FVQSoftBody::MatchKnuckleShapesAvx()
{
    MatchKnuckleShapesOn();
}

void FVQSoftBody::MatchKnuckleShapesOn()
{
    const int32 NumWheels = static_cast<int32>(FMath::Min(Wheels.size(), Def->wheels.size()));
    if (NumWheels <= 0)
    {
        return;
    }
    EnsurePositionResidues();
    // Only the sub-step calls this, after its drivetrain (unless switched off) took every wheel's
    // knuckle for the tyre; no node moves between the tyres and the integration, which copies every
    // position into PrevPositions, and nothing writes those again before here.
    const bool bTyreFresh = !bTestNoDrivetrain;
    if (Wheels[0].KnuckleMatchesApart < 0)
    {
        Wheels[0].KnuckleMatchesApart = KnuckleMatchesApart(*this, NumWheels) ? 1 : 0;
        Wheels[0].bKnuckleNodesDistinct = KnuckleNodesDistinct(*this, NumWheels);
    }
    if (Wheels[0].KnuckleChecksAt != BrokenBeamCount)
    {
        RefreshKnuckleChecks(*this, NumWheels);
    }
    if (Wheels[0].KnuckleMatchesApart == 0)
    {
        // One wheel after another, each on the nodes the one before left.
        for (int32 W = 0; W < NumWheels; ++W)
        {
            FKnuckleMatch M;
            if (!PrepareKnuckleMatch(*this, W, M))
            {
                continue;
            }
            if (M.bArms)
            {
                LimitUpperBallJoint(*this, W, ExtractRotation(M.ArmColumns, Wheels[W].ArmRotation), M);
            }
            MoveKnuckleToShape(*this, W, ExtractRotation(M.Columns, Wheels[W].KnuckleRotation), M,
                               bTyreFresh);
        }
        return;
    }
    // The wheels touch each other's nodes nowhere, so each stage runs for up to four wheels at once,
    // their rotations side by side on vector lanes with the one-rotation arithmetic: the rotations'
    // steps are long chains of dependent operations, and four wheels take hardly longer than one.
    for (int32 First = 0; First < NumWheels; First += 4)
    {
        const int32 Last = FMath::Min(First + 4, NumWheels);
        FKnuckleMatch Match[4];
        bool bMatched[4] = {};
        const std::array<FVector3f, 3>* Columns[4] = {};
        FQuat4f* Rotations[4] = {};
        int32 Count = 0;
        // Four wheels take their knuckle moments and moves side by side on vector lanes.
        const bool bLanes = Last - First == 4 && !bTestWheelsOneByOne;
        for (int32 W = First; W < Last; ++W)
        {
            FKnuckleMatch& M = Match[W - First];
            bMatched[W - First] = PrepareKnuckleMatch(*this, W, M, !bLanes);
            if (bMatched[W - First] && M.bArms)
            {
                Columns[Count] = &M.ArmColumns;
                Rotations[Count++] = &Wheels[W].ArmRotation;
            }
        }
        const int32 Matched =
            int32(bMatched[0]) | int32(bMatched[1]) << 1 | int32(bMatched[2]) << 2 | int32(bMatched[3]) << 3;
        // The knuckle nodes' positions, node I of the four wheels on KnucklePositions[I], as the moments
        // take them; only a joint pulled back below moves one before the knuckles are moved.
        VQWheelLanes::FVectorLanes KnucklePositions[4];
        if (bLanes && Matched != 0)
        {
            ComputeKnuckleMoments4(*this, First, Match, Matched, KnucklePositions);
        }
        VQRotationExtraction::ExtractRotations4(Columns, Rotations, Count, MaxRotationIterations, 0.f);
        // Each wheel's upper ball joint is its own (the wheels share no node), so the four joints'
        // departures may be taken side by side before any wheel pulls its joint back.
        FVector3f UbjErrors[4];
        if (bLanes && Count != 0)
        {
            UpperBallJointErrors4(*this, First, Match, KnucklePositions[2], UbjErrors);
        }
        bool bPulledBack = false;
        Count = 0;
        for (int32 W = First; W < Last; ++W)
        {
            FKnuckleMatch& M = Match[W - First];
            if (!bMatched[W - First])
            {
                continue;
            }
            if (M.bArms)
            {
                if (bLanes)
                {
                    bPulledBack |=
                        LimitUpperBallJointBy(*this, W, Wheels[W].ArmRotation, M, UbjErrors[W - First]);
                }
                else
                {
                    LimitUpperBallJoint(*this, W, Wheels[W].ArmRotation, M);
                }
            }
            Columns[Count] = &M.Columns;
            Rotations[Count++] = &Wheels[W].KnuckleRotation;
        }
        VQRotationExtraction::ExtractRotations4(Columns, Rotations, Count, MaxRotationIterations, 0.f);
        if (bLanes && MayMoveKnucklesSideBySide(*this, First, Matched, bTyreFresh))
        {
            if (Matched != 0)
            {
                if (bPulledBack)
                {
                    for (int32 I = 0; I < 4; ++I)
                    {
                        const std::array<int32, 4> Node = {Match[0].Knuckle[I], Match[1].Knuckle[I],
                                                           Match[2].Knuckle[I], Match[3].Knuckle[I]};
                        KnucklePositions[I] = VQWheelLanes::LanesOf(Positions[Node[0]], Positions[Node[1]],
                                                                    Positions[Node[2]], Positions[Node[3]]);
                    }
                }
                MoveKnucklesToShapes4(*this, First, Match, Matched, KnucklePositions,
                                      Wheels[0].bKnuckleNodesDistinct);
            }
            continue;
        }
        for (int32 W = First; W < Last; ++W)
        {
            if (bMatched[W - First])
            {
                MoveKnuckleToShape(*this, W, Wheels[W].KnuckleRotation, Match[W - First], bTyreFresh);
            }
        }
    }
}

void FVQSoftBody::ResolveContacts(float H, FVQWorldCollision& World)
{
    const FVector3f OriginF(Origin);
    const float InvH = 1.f / H;
    const int32 NumBodies = static_cast<int32>(World.DynamicBodies.size());
    const int32 NumWear = static_cast<int32>(Wear.size());

    // The change of a beam's node B, worked out with its node A's at the record before.
    float BeamEndBChange = 0.f;
    bool bBeamEndBChange = false;
    const int32 NumContacts = static_cast<int32>(Contacts.size());
    for (int32 ContactIndex = 0; ContactIndex < NumContacts; ++ContactIndex)
    {
        const FVQNodeContact& Contact = Contacts[ContactIndex];
        const int32 Node = Contact.Node;
        const float M = Masses[Node];
        FVector3f& Velocity = Velocities[Node];
        const FVector3f& Normal = Contact.Normal;
        const float PushOutSpeedOfContact = Contact.Depth * InvH;

        FVector3f VRel = Velocity - Contact.PointVelocity;
        const float VN = VRel | Normal;
        float NormalChange = NodeNormalChange(VN, PushOutSpeedOfContact);
        const bool bBeamEndB = Contact.End == FVQNodeContact::BeamEndB && bBeamEndBChange;
        bBeamEndBChange = false;
        if (bBeamEndB)
        {
            NormalChange = BeamEndBChange;
        }
        else if (Contact.End == FVQNodeContact::BeamEndA && ContactIndex + 1 < NumContacts &&
                 Contacts[ContactIndex + 1].End == FVQNodeContact::BeamEndB)
        {
            const FVQNodeContact& Other = Contacts[ContactIndex + 1];
            const FBeamEndState A = {VN, InvMasses[Node], Contact.Lever, PushOutSpeedOfContact,
                                     Contact.OldDepth * InvH};
            const FBeamEndState B = {Velocities[Other.Node] | Normal, InvMasses[Other.Node], Other.Lever,
                                     Other.Depth * InvH, Other.OldDepth * InvH};
            BeamNormalChanges(A, B, NormalChange, BeamEndBChange);
            bBeamEndBChange = true;
        }
        VRel += Normal * NormalChange;
        const float Approach = FMath::Max(-VN, 0.f);
        // How hard the contact met the node, for wear and effects: the approach and the whole push-out.
        const float Budget = Approach + FMath::Min(PushOutSpeedOfContact, MaxPushOutBudget);
        // The friction's budget is the normal velocity change the contact really made, the push-out
        // and the change above: the part of the push-out that the change takes back as separation was
        // no impulse. Counting it made friction hold beyond its coefficient wherever the depth jitters
        // (the rounding of the contact height alone is a few micrometres, as much as gravity presses
        // a node in per sub-step).
        const float NormalBudget =
            FMath::Max(NormalChange, 0.f) +
            FMath::Min(FMath::Max(PushOutSpeedOfContact + FMath::Min(NormalChange, 0.f), 0.f),
                       MaxPushOutBudget);

        const FVector3f Tangent = VRel - Normal * (VRel | Normal);
        const float Sliding = Tangent.Size();
        const float Mu = FMath::Min(NodeFriction[Node], Contact.Friction);
        // A node that sticks keeps its place on the surface for the sub-step: its slip is undone in
        // position as well as in velocity, else a steady push below the friction limit would move it
        // on by its slip times h every sub-step. A node sliding beyond the cone only slows.
        FVector3f HoldMove(0.f);
        if (Sliding > MinSlidingSpeed)
        {
            if (Sliding > Mu * NormalBudget)
            {
                VRel -= Tangent * (Mu * NormalBudget / Sliding);
            }
            else
            {
                VRel -= Tangent;
                if (VN > -MaxHoldApproach && Sliding < MaxHoldSlip)
                {
                    HoldMove = Tangent * -H;
                }
            }
        }
        if (bDiagnosticSums)
        {
            const float SlidingAfter = (VRel - Normal * (VRel | Normal)).Size();
            ContactFrictionWork +=
                0.5 * M * (double(Sliding) * Sliding - double(SlidingAfter) * SlidingAfter);
            // The approach the contact took: a beam's node may keep part of its own.
            const double ApproachAfter = FMath::Max(-(double(VN) + NormalChange), 0.0);
            ContactStopWork += VN < 0.f ? 0.5 * M * (double(VN) * VN - ApproachAfter * ApproachAfter) : 0.0;
        }

        const FVector3f NewVelocity = Contact.PointVelocity + VRel;
        const FVector3f Change = (NewVelocity - Velocity) * M;
        const FVector3f PushOutMomentum = Normal * (M * PushOutSpeedOfContact);
        ContactImpulse += FVector(Change) + FVector(PushOutMomentum);

        const int32 Body = Contact.BodyIndex;
        if (Body < 0 || Body >= NumBodies)
        {
            Velocity = NewVelocity;
            Positions[Node] += HoldMove;
        }
        else
        {
            // Node and body share the correction by their masses; the body takes the reaction.
            const FVQDynamicBody& Proxy = World.DynamicBodies[static_cast<size_t>(Body)];
            const float Share = Proxy.Mass / FMath::Max(Proxy.Mass + M, 1.e-6f);
            const FVector3f J = (Change + PushOutMomentum) * Share;
            const FVector3f LinearVelocityDelta = -J * Proxy.InverseMass;
            const FVector3f AngularImpulse = (OriginF + Positions[Node] - Proxy.Position) ^ (-J);
            Velocity += (NewVelocity - Velocity) * Share;
            Positions[Node] += HoldMove * Share;
            if (ProxyReactions)
            {
                ProxyReactions->Add(Body, LinearVelocityDelta, AngularImpulse);
            }
            else
            {
                ApplyProxyReaction(World, Body, LinearVelocityDelta, AngularImpulse);
            }
        }

        if (Node < NumWear && (Sliding > WearSlideThreshold || Budget > WearHitThreshold))
        {
            const float Old = Wear[Node];
            const float New =
                FMath::Min(1.f, Old + FMath::Max(Sliding - WearSlideThreshold, 0.f) * H * WearSlideRate +
                                    FMath::Max(Budget - WearHitThreshold, 0.f) * WearHitRate);
            Wear[Node] = New;
            WearSum += New - Old;
        }

        const float HitSpeed = PushOutSpeedOfContact - VN;
        if (HitSpeed > MarkSpeedThreshold)
        {
            MarkImpact(Node, HitSpeed);
        }

        if (static_cast<int32>(EffectEvents.size()) < MaxEffectEventsPerFrame)
        {
            // A hit is a node driven into the contact (HitSpeed, as for the marks). A node held in
            // place against it (a wheel jammed into a wall, pushed out and pulled back every
            // sub-step) has a full push-out budget but no hit speed, and is no impact: else a wreck
            // at rest would throw sparks and crash sounds for ever.
            if (Budget > ImpactEventBudget && HitSpeed > ImpactEventBudget)
            {
                EffectEvents.push_back(
                    {OriginF + Positions[Node], Normal, Budget, FVQEffectEvent::KindImpact});
            }
            else if (Sliding > ScrapeEventSpeed)
            {
                const int32 Bin = FMath::Min(
                    static_cast<int32>(std::floor(static_cast<float>(DrawScrapeRandom(ScrapeRandomState)) *
                                                  ScrapeBinFactor)),
                    63);
                if (Bin == 0)
                {
                    EffectEvents.push_back(
                        {OriginF + Positions[Node], Normal, Sliding, FVQEffectEvent::KindScrape});
                }
            }
        }
    }
}
