#pragma once

// The cars' own collision world. The soft bodies do not touch the engine's rigid-body scene; they
// collide with this copy of the level, built once when the level starts:
// - static geometry as convex plane sets (from the simple collision of body setups) and triangles
//   (from the lowest-detail render LOD of static meshes), held together in one bounding-volume
//   hierarchy;
// - every engine-simulated rigid body as a proxy (FVQDynamicBody) that the cars can push; the
//   proxies are copied from the engine every frame and written back after the sub-steps.
//
// Everything in here is single precision and SI (metres, kilograms, seconds). Engine positions and
// lengths (centimetres) are scaled by 0.01 on the way in. Static data is in world space, proxy
// shapes are in their body's local frame.
//
// The queries only read and may run concurrently from the sub-step tasks; they allocate nothing
// unless a caller's output array outgrows its inline capacity. Build, Reset and the coupling
// functions run on the game thread outside the parallel phase.

#include "CoreTypes.h"
#include "Math/Box.h"
#include "Math/Plane.h"
#include "Math/Quat.h"
#include "Math/Transform.h"
#include "Math/Vector.h"
#include "Math/Vector4.h"
#include "Physics/VQWorldCollisionInlineArray.h"
#include "UObject/WeakObjectPtr.h"

#include <cstddef>
#include <span>
#include <vector>

class UPrimitiveComponent;
class UStaticMesh;
class UWorld;
struct FKAggregateGeom;

// A convex polytope as an intersection of half-spaces: a point p is inside a plane when
// Normal . p - W <= 0, and inside the shape when it is inside every plane.
struct FVQConvexShape
{
    std::vector<FPlane4f> Planes;
    FBox3f Bounds;
    float Friction = 0.7f;
};

// One cache line each.
struct alignas(64) FVQCollisionTriangle
{
    FVector3f A = FVector3f(0.f);
    FVector3f B = FVector3f(0.f);
    FVector3f C = FVector3f(0.f);
    // Unit normal of (B - A) x (C - A): the front side.
    FVector3f Normal = FVector3f(0.f, 0.f, 1.f);
    // How far behind the face a point still counts as touching it, m.
    float Thickness = 0.25f;
    float Friction = 0.7f;
    // |A.X| + |A.Y| + |A.Z| and the same of the normal: what the roundings of a height over the plane
    // scale with, for the tests that bound them.
    float CornerMagnitude = 0.f;
    float NormalMagnitude = 1.f;
};
static_assert(sizeof(FVQCollisionTriangle) == 64, "a triangle fills one cache line");

// What the wheel query needs to tell, in a few lane operations, that ClosestPointOnTriangle would
// place a point within rounding of itself (the point lies well inside the triangle, near its plane),
// or surely more than the wheel's tolerance away (it lies well beside one edge).
// - X, Y, Z, lanes 0-2: the gradients of the barycentric coordinates of A, B and C, so that
//   G . (P - A) is the coordinate (less 1 for A); lane 3: the unit normal, for the height over A.
//   Well inside: every lane above Low, the height below FVQWorldCollision::InteriorHeight.
// - EdgeX, EdgeY, EdgeZ, lane I for the edge facing corner I (BC, CA, AB): with EdgeOffset on edge BC
//   (the other two start at A, so theirs is zero), where the point's foot lies along the edge, 0 at
//   its first corner (B, A, A) and 1 at its last (C, C, B). Well beside edge I: the coordinate of
//   corner I between -1 and BesideHigh[I], the foot along the edge strictly between EdgeLow and
//   1 - EdgeLow, the height within BesideHeight (lane 3 of BesideHigh).
// - PlaneOffset: the triangle's Normal | A, for the wheel's rim point, made once.
// The scalars take the fourth lane of the edge vectors, so that the record is eight vectors of four;
// the test reads that lane of the foot's place as nothing. The default record holds no point either
// way. MakeTriangleLanes gives the bounds and why they are safe; AddTriangle sets PlaneOffset.
struct alignas(16) FVQTriangleLanes
{
    float X[4] = {};
    float Y[4] = {};
    float Z[4] = {};
    float Low[4] = {__builtin_inff(), __builtin_inff(), __builtin_inff(), __builtin_inff()};
    float EdgeX[3] = {};
    float EdgeLow = __builtin_inff();
    float EdgeY[3] = {};
    float EdgeOffset = 0.f;
    float EdgeZ[3] = {};
    float PlaneOffset = 0.f;
    float BesideHigh[4] = {-__builtin_inff(), -__builtin_inff(), -__builtin_inff(), -__builtin_inff()};
};
static_assert(sizeof(FVQTriangleLanes) == 128, "eight vectors of four floats");
static_assert(offsetof(FVQTriangleLanes, EdgeLow) == offsetof(FVQTriangleLanes, EdgeX) + 12 &&
                  offsetof(FVQTriangleLanes, EdgeOffset) == offsetof(FVQTriangleLanes, EdgeY) + 12 &&
                  offsetof(FVQTriangleLanes, PlaneOffset) == offsetof(FVQTriangleLanes, EdgeZ) + 12,
              "each edge vector's fourth lane is its scalar");

// What the lane test could tell of a point.
enum class EVQLaneVerdict : uint8
{
    Unsure,
    On,
    Off,
};

struct FVQPrimitiveRef
{
    static constexpr uint8 KindConvex = 0;
    static constexpr uint8 KindTriangle = 1;

    uint8 Kind = KindConvex;
    // Into ConvexShapes or Triangles, by Kind.
    int32 Index = 0;

    bool operator==(const FVQPrimitiveRef& Other) const { return Kind == Other.Kind && Index == Other.Index; }
};

struct FVQBvhNode
{
    FBox3f Bounds;
    // Child nodes; both -1 for a leaf.
    int32 Left = -1;
    int32 Right = -1;
    // The range of a leaf in PrimitiveRefs (0, 0 for an inner node).
    int32 First = 0;
    int32 Count = 0;

    bool IsLeaf() const { return Left < 0; }
};

// The proxy of one engine-simulated rigid body. Pose, velocities and bounds are the engine's state
// at the last refresh; while bTouched is set the sub-steps move Position and Bounds along, and the
// cars' contact impulses change LinearVelocity and collect AngularImpulse.
struct FVQDynamicBody
{
    TWeakObjectPtr<UPrimitiveComponent> Component;
    // In the component's local frame, component scale applied, m.
    std::vector<FVQConvexShape> Hull;
    // Centre in the local frame (X, Y, Z) and radius (W), m.
    std::vector<FVector4f> Spheres;
    FVector3f Position = FVector3f(0.f);
    FQuat4f Rotation;
    FVector3f LinearVelocity = FVector3f(0.f);
    // rad/s; not integrated, it only gives contacts their point velocity.
    FVector3f AngularVelocity = FVector3f(0.f);
    float Mass = 1.f;
    float InverseMass = 1.f;
    FBox3f Bounds;
    // Angular impulse the cars gave the body since the last refresh, kg m^2/s.
    FVector3f AngularImpulse = FVector3f(0.f);
    // A car has changed this proxy since the last refresh.
    bool bTouched = false;
};

// Result of a contact query. The node and wheel queries clear PointVelocity and BodyIndex and write
// Normal, Depth and Friction only when they have something to say, so the caller presets them.
struct FVQContact
{
    // From the obstacle towards the query point: the way out.
    FVector3f Normal = FVector3f(0.f, 0.f, 1.f);
    float Depth = 0.f;
    float Friction = 0.8f;
    // Velocity of the obstacle at the query point; zero for static geometry.
    FVector3f PointVelocity = FVector3f(0.f);
    // Index into DynamicBodies, -1 for static geometry.
    int32 BodyIndex = -1;
};

// Output arrays of the box queries: the usual few candidates stay inline.
using FVQPrimitiveRefArray = TVQInlineArray<FVQPrimitiveRef, 16>;
using FVQBodyIndexArray = TVQInlineArray<int32, 4>;

struct FVQWorldCollision
{
    // Thickness behind the face that every level triangle gets, m.
    static constexpr float TriangleThickness = 0.25f;
    // Friction of a surface without physical material, and the range a material's value is held to.
    static constexpr float DefaultFriction = 0.7f;
    static constexpr float MinFriction = 0.05f;
    static constexpr float MaxFriction = 1.5f;
    // Limits of the hierarchy: leaf size, build depth and the traversal stack that depth allows.
    static constexpr int32 MaxLeafPrimitives = 4;
    static constexpr int32 MaxBvhDepth = 40;
    static constexpr int32 BvhStackSize = 96;

    std::vector<FVQConvexShape> ConvexShapes;
    std::vector<FVQCollisionTriangle> Triangles;
    // Parallel to Triangles; AddTriangle appends to both.
    std::vector<FVQTriangleLanes> TriangleLanes;
    // One per static primitive, reordered by the hierarchy build; the two arrays after it run
    // parallel to it.
    std::vector<FVQPrimitiveRef> PrimitiveRefs;
    std::vector<FBox3f> PrimitiveBounds;
    std::vector<FVector3f> PrimitiveCentroids;
    // Node 0 is the root; empty when there is no static primitive.
    std::vector<FVQBvhNode> Nodes;
    std::vector<FVQDynamicBody> DynamicBodies;

    // Empties everything, then (for a world) rebuilds the static data, the proxies and the hierarchy.
    void Build(UWorld* World);
    void Reset();

    // ---- Queries (read only, safe to run concurrently) ----

    // Appends every static primitive whose bounds overlap Box (touching counts), right subtrees
    // before left ones. Out is not cleared.
    void QueryBox(const FBox3f& Box, FVQPrimitiveRefArray& Out) const;
    // Appends, in index order, every proxy whose Bounds overlap Box.
    void QueryDynamicBodiesBox(const FBox3f& Box, FVQBodyIndexArray& Out) const;
    // The bounds the hierarchy uses for a primitive; for a triangle they include its back side.
    FBox3f GetPrimitiveBounds(const FVQPrimitiveRef& Ref) const;

    // A node sphere (centre, radius) against one static primitive. With a StepHeight, a convex shape
    // whose top lies no more than that above the sphere's bottom is met as if its top edge were
    // rounded: the way out leans up toward the top, so a body sliding at a low edge rides up onto it
    // instead of being stopped at its face.
    bool QueryNodeContact(const FVQPrimitiveRef& Ref, const FVector3f& Point, float Radius,
                          FVQContact& Contact, float StepHeight = 0.f) const;
    // Bit I set for each of Count points (X[I], Y[I], Z[I]) that QueryNodeContact with this Radius
    // could find touching Ref: for a triangle, those that pass its first test, the height in front of
    // the plane, computed four points at a time with the same operations; every bit for any other
    // primitive. Count is at most 32, and the arrays hold Count rounded up to a multiple of four.
    uint32 MayTouchMask(const FVQPrimitiveRef& Ref, const float* X, const float* Y, const float* Z,
                        int32 Count, float Radius) const;
    // The same, eight points at a time (the rest four at a time), on processors with AVX.
    __attribute__((target("avx"))) uint32 MayTouchMaskAvx(const FVQPrimitiveRef& Ref, const float* X,
                                                          const float* Y, const float* Z, int32 Count,
                                                          float Radius) const;
    // The deepest point of the segment A-B (a beam's centre line, with a radius) inside one convex
    // static primitive: false when the segment stays out of it or is deepest at one of its ends (the
    // ends are nodes, which collide by themselves). OutT is where along A-B the point lies (0..1);
    // Contact gets the way out and the depth there. StepHeight as for the nodes.
    bool QuerySegmentContact(const FVQPrimitiveRef& Ref, const FVector3f& A, const FVector3f& B, float Radius,
                             float& OutT, FVQContact& Contact, float StepHeight = 0.f) const;
    // The same in the encoding of processors with AVX.
    __attribute__((target("avx"), flatten)) bool
    QuerySegmentContactAvx(const FVQPrimitiveRef& Ref, const FVector3f& A, const FVector3f& B, float Radius,
                           float& OutT, FVQContact& Contact, float StepHeight = 0.f) const;
    // The one body of MayTouchMask and MayTouchMaskAvx (bEightWide, only from code in the AVX
    // encoding), defined in VQWorldCollisionMayTouch.h for callers that take it inline.
    [[gnu::always_inline]] inline uint32 MayTouchMaskOn(const FVQPrimitiveRef& Ref, const float* X,
                                                        const float* Y, const float* Z, int32 Count,
                                                        float Radius, bool bEightWide) const;
    // QueryNodeContact's first test on a triangle, which nearly every node in open space fails: the
    // point's height in front of the plane (OutHeight) lies within Radius in front and Thickness behind.
    static bool MayTouchTriangle(const FVQCollisionTriangle& Tri, const FVector3f& Point, float Radius,
                                 float& OutHeight);
    // The rest of QueryNodeContact's test of a triangle, once MayTouchTriangle has passed the point:
    // Height in front of its plane, within Radius in front and Thickness behind.
    static bool QueryTriangleNear(const FVQCollisionTriangle& Tri, const FVector3f& Point, float Radius,
                                  float Height, FVQContact& Contact);
    // A node sphere against one proxy.
    bool QueryDynamicBodyContact(int32 BodyIndex, const FVector3f& Point, float Radius,
                                 FVQContact& Contact) const;
    // A wheel disc (hub centre, unit axle, radius) against one static primitive.
    bool QueryWheelContact(const FVQPrimitiveRef& Ref, const FVector3f& HubCentre, const FVector3f& Axis,
                           float WheelRadius, FVector3f& OutContactPoint, FVQContact& Contact) const;
    // The same in the encoding of processors with AVX.
    __attribute__((target("avx"), flatten)) bool
    QueryWheelContactAvx(const FVQPrimitiveRef& Ref, const FVector3f& HubCentre, const FVector3f& Axis,
                         float WheelRadius, FVector3f& OutContactPoint, FVQContact& Contact) const;
    // The first hit of a ray on the static geometry within MaxDistance. InOutDistance is set to
    // MaxDistance on entry and holds the nearest hit's distance when true is returned.
    bool Raycast(const FVector3f& Origin, const FVector3f& Direction, float MaxDistance, float& InOutDistance,
                 FVector3f& OutNormal) const;

    static FVector3f ClosestPointOnTriangle(const FVector3f& P, const FVector3f& A, const FVector3f& B,
                                            const FVector3f& C);
    // The wheel query takes a point as on the triangle when it lies within this of it, m.
    static constexpr float WheelOnTriangleSquared = 4.e-4f;
    // How far from the plane a point may lie and still be told well inside by the lane test, m.
    static constexpr float InteriorHeight = 0.001f;
    // How far from the plane a point may lie and still be told well beside an edge, m.
    static constexpr float BesideHeight = 0.5f;
    // The lane test of the triangle A, B, C (A as stored in the triangle): On only where
    // (P - ClosestPointOnTriangle(P, A, B, C)).SizeSquared() <= WheelOnTriangleSquared, Off only where it
    // is greater, each to the bit of the float computation; Unsure says nothing.
    static EVQLaneVerdict TellPointOnTriangle(const FVQTriangleLanes& Lanes, const FVector3f& A,
                                              const FVector3f& P);
    static FVQTriangleLanes MakeTriangleLanes(const FVector3f& A, const FVector3f& B, const FVector3f& C);

    // ---- Coupling with the engine's rigid bodies (game thread) ----

    // Engine -> proxies: pose, velocities and bounds; proxies whose component is gone are removed.
    void RefreshDynamicBodies();
    // Moves the touched proxies along their velocity after a sub-step of all cars.
    void AdvanceDynamicBodies(float DeltaSeconds);
    // Proxies -> engine, for the proxies a car touched this frame.
    void ApplyBodyResults();
    // The last proxy takes the removed one's index.
    void RemoveDynamicBody(int32 Index);
    // World bounds of a proxy at its current pose; invalid (and zero) without hull and spheres.
    static FBox3f ComputeDynamicBodyBounds(const FVQDynamicBody& Body);

    // ---- Build steps ----

    // Clamps a physical material's friction to the range the contacts handle.
    static float ClampFriction(float MaterialFriction);
    // A plane set from a point cloud: from the index triples when at least three indices are given,
    // else by brute force over the first 48 points. False (and no usable shape) when the points span
    // no volume.
    static bool BuildConvexHull(std::span<const FVector3f> Points, std::span<const int32> Indices,
                                float Friction, FVQConvexShape& OutShape);
    // The face plane through a, b, c, turned away from Centroid, unless the set already has it.
    static void AddConvexPlane(FVQConvexShape& Shape, const FVector3f& Centroid, const FVector3f& A,
                               const FVector3f& B, const FVector3f& C);
    // Six planes of an oriented box. The static level takes the box of its eight corners as bounds;
    // a proxy hull takes the cube of its largest half extent (cheap to rotate).
    enum class EVQBoxBounds : uint8
    {
        Corners,
        Cube,
    };
    static FVQConvexShape MakeBoxShape(const FVector3f& Centre, const FQuat4f& Rotation,
                                       const FVector3f& HalfExtents, float Friction, EVQBoxBounds BoundsMode);
    void AddBoxShape(const FVector3f& Centre, const FQuat4f& Rotation, const FVector3f& HalfExtents,
                     float Friction);
    // The simple collision elements of one body setup at one transform: boxes, spheres, capsules and
    // convex elements, each kind in array order. Without Proxy the shapes go into the static level in
    // world space; with Proxy they go into its hull and spheres in the component frame (scale applied).
    void BuildCollisionShapes(const FKAggregateGeom& Geom, const FTransform& Transform, float Friction,
                              FVQDynamicBody* Proxy);
    // The triangles of a static mesh's lowest-detail LOD, wound to face along its vertex normals.
    void AddMeshTriangles(const UStaticMesh& Mesh, const FTransform& Transform, float Friction);
    // Appends a triangle unless it is degenerate. On processors with AVX it runs in their three-operand
    // encoding, lane record included: the record is made for every triangle of a level as it loads, and
    // in the plain encoding a sixth of its instructions copy registers. The target has no fused
    // multiply-add, so every value is rounded as in the plain encoding and the stored bits are the same.
    void AddTriangle(const FVector3f& A, const FVector3f& B, const FVector3f& C, float Thickness,
                     float Friction);
    void RebuildBvh();
    int32 BuildBvhNode(int32 Start, int32 Count, int32 Depth);

private:
    // Calls Visit(ref) for every primitive whose bounds meet Box, in the order of the tree walk;
    // allocates nothing.
    template <typename FVisitor> void ForEachPrimitiveInBox(const FBox3f& Box, FVisitor&& Visit) const;

    bool QueryConvex(const FVQConvexShape& Shape, const FVector3f& Point, float Radius, FVQContact& Contact,
                     float StepHeight) const;
    // The rounded-edge rule of the StepHeight queries, applied to a side contact with Shape; true
    // where it turned the way out.
    static bool LeanOverStep(const FVQConvexShape& Shape, const FVector3f& Point, float Radius,
                             float StepHeight, FVQContact& Contact);
    // How far a sphere inside the shape has to move along the unit Direction to be clear of it.
    static float ExitDistance(const FVQConvexShape& Shape, const FVector3f& Point, float Radius,
                              const FVector3f& Direction);
    // AddTriangle in the encoding of processors with AVX and in the plain one, each out of line so that
    // AddTriangle itself is only the choice, and the one body of both.
    __attribute__((target("avx"))) void AddTriangleAvx(const FVector3f& A, const FVector3f& B,
                                                       const FVector3f& C, float Thickness, float Friction);
    [[gnu::noinline]] void AddTrianglePlain(const FVector3f& A, const FVector3f& B, const FVector3f& C,
                                            float Thickness, float Friction);
    [[gnu::always_inline]] inline void AddTriangleOn(const FVector3f& A, const FVector3f& B, const FVector3f& C,
                                                     float Thickness, float Friction);
    // The one body of MakeTriangleLanes and of AddTriangle's record.
    [[gnu::always_inline]] inline static FVQTriangleLanes MakeTriangleLanesOn(const FVector3f& A,
                                                                              const FVector3f& B,
                                                                              const FVector3f& C);
    // The one body of QueryWheelContact and QueryWheelContactAvx (bAvx).
    [[gnu::always_inline]] inline bool QueryWheelContactOn(const FVQPrimitiveRef& Ref,
                                                           const FVector3f& HubCentre, const FVector3f& Axis,
                                                           float WheelRadius, FVector3f& OutContactPoint,
                                                           FVQContact& Contact, bool bAvx) const;
    // The wheel query's convex shapes, out of line in either encoding: the triangles of the ground,
    // which nearly every call meets, then take no frame for the plane loops' registers.
    [[gnu::noinline]] static bool QueryWheelConvex(const FVQConvexShape& Shape, const FVector3f& HubCentre,
                                                   const FVector3f& Axis, float WheelRadius,
                                                   FVector3f& OutContactPoint, FVQContact& Contact);
    __attribute__((target("avx"), noinline)) static bool
    QueryWheelConvexAvx(const FVQConvexShape& Shape, const FVector3f& HubCentre, const FVector3f& Axis,
                        float WheelRadius, FVector3f& OutContactPoint, FVQContact& Contact);
    [[gnu::always_inline]] inline static bool
    QueryWheelConvexOn(const FVQConvexShape& Shape, const FVector3f& HubCentre, const FVector3f& Axis,
                       float WheelRadius, FVector3f& OutContactPoint, FVQContact& Contact);
    // The one body of QuerySegmentContact and QuerySegmentContactAvx.
    [[gnu::always_inline]] inline bool QuerySegmentContactOn(const FVQPrimitiveRef& Ref, const FVector3f& A,
                                                             const FVector3f& B, float Radius, float& OutT,
                                                             FVQContact& Contact, float StepHeight) const;
    // A convex primitive's or an unknown reference's part of QueryNodeContact.
    bool QueryNodeContactConvex(const FVQPrimitiveRef& Ref, const FVector3f& Point, float Radius,
                                FVQContact& Contact, float StepHeight) const;
};

// Inline, because nearly every call from the sub-steps (the rim probes, the nodes) meets a triangle of
// the ground that the point lies well above, and that test is a few products; the call into another
// file cost more than it.
inline bool FVQWorldCollision::QueryNodeContact(const FVQPrimitiveRef& Ref, const FVector3f& Point,
                                                float Radius, FVQContact& Contact, float StepHeight) const
{
    Contact.PointVelocity = FVector3f(0.f);
    Contact.BodyIndex = -1;
    if (Ref.Kind != FVQPrimitiveRef::KindTriangle)
    {
        return QueryNodeContactConvex(Ref, Point, Radius, Contact, StepHeight);
    }
    if (Ref.Index < 0 || Ref.Index >= static_cast<int32>(Triangles.size()))
    {
        return false;
    }
    const FVQCollisionTriangle& Tri = Triangles[static_cast<size_t>(Ref.Index)];
    float Height = 0.f;
    if (!MayTouchTriangle(Tri, Point, Radius, Height))
    {
        return false;
    }
    return QueryTriangleNear(Tri, Point, Radius, Height, Contact);
}

inline bool FVQWorldCollision::MayTouchTriangle(const FVQCollisionTriangle& Tri, const FVector3f& Point,
                                                float Radius, float& OutHeight)
{
    // MayTouchMask and MayTouchMaskAvx make this test on several points at a time: a change here must be
    // made there too.
    OutHeight = (Point - Tri.A) | Tri.Normal;
    return !(OutHeight > Radius || OutHeight < -Tri.Thickness);
}
