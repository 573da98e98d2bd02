// The read-only queries of the collision world: box queries for the broad phase, node spheres and
// wheel discs against one primitive or proxy for the sub-steps, and rays for the effects. They run
// concurrently from the sub-step tasks, so they touch nothing but their arguments and allocate
// nothing beyond growing the caller's arrays.

#include "Physics/VQWorldCollision.h"
#include "Physics/VQWorldCollisionMayTouch.h"

#include "Math/MathUtility.h"

#include <bit>
#include <immintrin.h>
#include <limits>

namespace
{
// Below this the rim direction is too close to the axle: the plane is (nearly) parallel to the disc.
constexpr float MinRimDirection = 0.25f;
// A way out that rises less than this meets a side face or an edge, which a low shape lets the body
// ride over.
constexpr float MaxStepFaceUp = 0.95f;
// Riding up an edge the body slides on its rounded underside: a plastic undertray or lip on a kerb.
constexpr float StepFriction = 0.f;
// A plane nearly parallel to the way out does not bound it.
constexpr float MinExitAlong = 1.e-3f;
// Segment contacts: the ternary search's steps, the share of the length at each end left to the
// nodes, and how close to the deepest a face must be to count in the way out, m.
constexpr int32 SegmentSearchSteps = 24;
constexpr float SegmentEndShare = 0.02f;
constexpr float SegmentFaceTolerance = 0.002f;
// Below this (squared) a segment runs along a crossed edge, and the edge's faces take their average.
constexpr float MinSquareEdgeWeight = 1.e-6f;
// Shapes of up to this many planes take the segment search four planes at a time.
constexpr int32 MaxWidePlanes = 64;
static_assert(MaxWidePlanes <= 64, "the pruning keeps one bit per plane in 64");
// The segment search leaves out planes this far above another everywhere, m: far above the rounding
// of a plane distance at level coordinates (about a thousandth of that at 10 km).
constexpr float SegmentPruneMargin = 0.05f;

// The lowest point of the wheel rim with respect to a plane, and how far it lies behind the plane.
// False when the plane is nearly parallel to the wheel disc. Always inlined: the wheel query's AVX copy
// otherwise kept it as a call, its vectors passed through memory.
[[gnu::always_inline]] inline bool GetRimPoint(const FVector3f& Normal, float W, const FVector3f& Hub,
                                               const FVector3f& Axis, float Radius, FVector3f& OutRimPoint,
                                               float& OutDepth)
{
    const FVector3f InDisc = Normal - Axis * (Normal | Axis);
    // The root's instruction itself: the library's sqrt gives the same bits, but guards a negative
    // argument for errno in every call.
    const float Length = _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(InDisc.SizeSquared())));
    if (Length < MinRimDirection)
    {
        return false;
    }
    OutRimPoint = Hub - InDisc * (Radius / Length);
    OutDepth = W - (Normal | OutRimPoint);
    return true;
}
} // namespace

template <typename FVisitor>
void FVQWorldCollision::ForEachPrimitiveInBox(const FBox3f& Box, FVisitor&& Visit) const
{
    if (Nodes.empty())
    {
        return;
    }
    int32 Stack[BvhStackSize];
    int32 StackSize = 0;
    Stack[StackSize++] = 0;
    while (StackSize > 0)
    {
        const FVQBvhNode& Node = Nodes[Stack[--StackSize]];
        if (!Node.Bounds.Intersect(Box))
        {
            continue;
        }
        if (Node.IsLeaf())
        {
            for (int32 K = Node.First; K < Node.First + Node.Count; ++K)
            {
                if (PrimitiveBounds[K].Intersect(Box))
                {
                    Visit(PrimitiveRefs[K]);
                }
            }
        }
        else if (StackSize < BvhStackSize - 1)
        {
            Stack[StackSize++] = Node.Left;
            Stack[StackSize++] = Node.Right;
        }
    }
}

void FVQWorldCollision::QueryBox(const FBox3f& Box, FVQPrimitiveRefArray& Out) const
{
    ForEachPrimitiveInBox(Box, [&Out](const FVQPrimitiveRef& Ref) { Out.Add(Ref); });
}

void FVQWorldCollision::QueryDynamicBodiesBox(const FBox3f& Box, FVQBodyIndexArray& Out) const
{
    for (int32 Index = 0; Index < static_cast<int32>(DynamicBodies.size()); ++Index)
    {
        if (DynamicBodies[Index].Bounds.Intersect(Box))
        {
            Out.Add(Index);
        }
    }
}

FVector3f FVQWorldCollision::ClosestPointOnTriangle(const FVector3f& P, const FVector3f& A,
                                                    const FVector3f& B, const FVector3f& C)
{
    const FVector3f AB = B - A;
    const FVector3f AC = C - A;
    const FVector3f AP = P - A;
    const float D1 = AB | AP;
    const float D2 = AC | AP;
    if (D1 <= 0.f && D2 <= 0.f)
    {
        return A;
    }

    const FVector3f BP = P - B;
    const float D3 = AB | BP;
    const float D4 = AC | BP;
    if (D3 >= 0.f && D4 <= D3)
    {
        return B;
    }

    const float VC = D1 * D4 - D3 * D2;
    if (VC <= 0.f && D1 >= 0.f && D3 <= 0.f)
    {
        const float Den = D1 - D3;
        return Den > 0.f ? A + AB * (D1 / Den) : A;
    }

    const FVector3f CP = P - C;
    const float D5 = AB | CP;
    const float D6 = AC | CP;
    if (D6 >= 0.f && D5 <= D6)
    {
        return C;
    }

    const float VB = D5 * D2 - D1 * D6;
    if (VB <= 0.f && D2 >= 0.f && D6 <= 0.f)
    {
        const float Den = D2 - D6;
        return Den > 0.f ? A + AC * (D2 / Den) : A;
    }

    const float VA = D3 * D6 - D5 * D4;
    if (VA <= 0.f && (D4 - D3) >= 0.f && (D5 - D6) >= 0.f)
    {
        const float Den = (D4 - D3) + (D5 - D6);
        return Den > 0.f ? B + (C - B) * ((D4 - D3) / Den) : B;
    }

    const float Sum = VA + VB + VC;
    if (!(Sum > 0.f))
    {
        return A;
    }
    const float Inv = 1.f / Sum;
    return A + AB * (VB * Inv) + AC * (VC * Inv);
}

EVQLaneVerdict FVQWorldCollision::TellPointOnTriangle(const FVQTriangleLanes& Lanes, const FVector3f& A,
                                                      const FVector3f& P)
{
    const __m128 ToX = _mm_set1_ps(P.X - A.X);
    const __m128 ToY = _mm_set1_ps(P.Y - A.Y);
    const __m128 ToZ = _mm_set1_ps(P.Z - A.Z);
    const __m128 Value =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(Lanes.X), ToX), _mm_mul_ps(_mm_load_ps(Lanes.Y), ToY)),
                   _mm_mul_ps(_mm_load_ps(Lanes.Z), ToZ));
    // Ordered comparisons throughout: a NaN anywhere is neither, and the closest point decides.
    const __m128 Inside = _mm_and_ps(_mm_cmpgt_ps(Value, _mm_load_ps(Lanes.Low)),
                                     _mm_cmplt_ps(Value, _mm_setr_ps(__builtin_inff(), __builtin_inff(),
                                                                     __builtin_inff(), InteriorHeight)));
    if (_mm_movemask_ps(Inside) == 0xF)
    {
        return EVQLaneVerdict::On;
    }
    // The fourth lane of the foot's place is a sum of the record's scalars, read as nothing; the
    // offset loads onto lane 0 alone.
    const __m128 Along = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(Lanes.EdgeX), ToX),
                                                          _mm_mul_ps(_mm_load_ps(Lanes.EdgeY), ToY)),
                                               _mm_mul_ps(_mm_load_ps(Lanes.EdgeZ), ToZ)),
                                    _mm_load_ss(&Lanes.EdgeOffset));
    const __m128 EdgeLow = _mm_set1_ps(Lanes.EdgeLow);
    const int32 Coordinates =
        _mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(Value, _mm_setr_ps(-2.f, -1.f, -1.f, -BesideHeight)),
                                   _mm_cmplt_ps(Value, _mm_load_ps(Lanes.BesideHigh))));
    const int32 Feet = _mm_movemask_ps(
        _mm_and_ps(_mm_cmpgt_ps(Along, EdgeLow), _mm_cmplt_ps(Along, _mm_sub_ps(_mm_set1_ps(1.f), EdgeLow))));
    // Lane 3 of the coordinates holds the height's bounds: beside edge I takes bit I of both and bit 3.
    return (Coordinates & 0x8) != 0 && (Coordinates & Feet & 0x7) != 0 ? EVQLaneVerdict::Off
                                                                       : EVQLaneVerdict::Unsure;
}

bool FVQWorldCollision::QueryConvex(const FVQConvexShape& Shape, const FVector3f& Point, float Radius,
                                    FVQContact& Contact, float StepHeight) const
{
    if (Shape.Planes.empty())
    {
        return false;
    }
    int32 Best = 0;
    float BestDistance = 0.f;
    for (int32 Index = 0; Index < static_cast<int32>(Shape.Planes.size()); ++Index)
    {
        const float Distance = Shape.Planes[Index].PlaneDot(Point);
        if (Distance > Radius)
        {
            return false;
        }
        if (Index == 0 || Distance > BestDistance)
        {
            Best = Index;
            BestDistance = Distance;
        }
    }
    Contact.Normal = Shape.Planes[Best].GetNormal();
    Contact.Depth = Radius - BestDistance;
    Contact.Friction = Shape.Friction;
    LeanOverStep(Shape, Point, Radius, StepHeight, Contact);
    return true;
}

bool FVQWorldCollision::LeanOverStep(const FVQConvexShape& Shape, const FVector3f& Point, float Radius,
                                     float StepHeight, FVQContact& Contact)
{
    if (!(StepHeight > 0.f) || Contact.Normal.Z >= MaxStepFaceUp)
    {
        return false;
    }
    // How far straight up the sphere has to go to be clear of the shape.
    const float Rise = ExitDistance(Shape, Point, Radius, FVector3f(0.f, 0.f, 1.f));
    if (Rise > StepHeight)
    {
        return false;
    }
    // A rounded edge: the lower the sphere sits below the top, the more the way out leans back toward
    // the face, up to 45 degrees one step height down.
    const FVector3f Face = FVector3f(Contact.Normal.X, Contact.Normal.Y, 0.f).GetSafeNormal();
    const FVector3f Out = (FVector3f(0.f, 0.f, 1.f) + Face * (Rise / StepHeight)).GetSafeNormal();
    const float Depth = ExitDistance(Shape, Point, Radius, Out);
    if (!(Depth < std::numeric_limits<float>::max()))
    {
        return false;
    }
    Contact.Normal = Out;
    Contact.Depth = Depth;
    Contact.Friction = FMath::Min(Contact.Friction, StepFriction);
    return true;
}

float FVQWorldCollision::ExitDistance(const FVQConvexShape& Shape, const FVector3f& Point, float Radius,
                                      const FVector3f& Direction)
{
    // Moving by s along the direction leaves the shape (by Radius) once any one plane is passed.
    float Exit = std::numeric_limits<float>::max();
    for (const FPlane4f& Plane : Shape.Planes)
    {
        const float Along = Plane.GetNormal() | Direction;
        if (Along > MinExitAlong)
        {
            Exit = FMath::Min(Exit, (Radius - Plane.PlaneDot(Point)) / Along);
        }
    }
    return FMath::Max(Exit, 0.f);
}

namespace
{
// The least lane of each of two vectors of four: lanes 0, 1 of A and B, then 2, 3 of each folded onto
// them, then one lane of each.
[[gnu::always_inline]] inline void FoldLeast(__m128 MinA, __m128 MinB, float& OutA, float& OutB)
{
    __m128 Both = _mm_min_ps(_mm_unpacklo_ps(MinA, MinB), _mm_unpackhi_ps(MinA, MinB));
    Both = _mm_min_ps(Both, _mm_movehl_ps(Both, Both));
    OutA = _mm_cvtss_f32(Both);
    OutB = _mm_cvtss_f32(_mm_shuffle_ps(Both, Both, _MM_SHUFFLE(1, 1, 1, 1)));
}

// What the clip of a segment by a shape's planes found: that it lies outside, the part inside, or (for
// fewer than four planes, or a NaN on the way) nothing, and the plane loop must tell.
enum class ESegmentClip : uint8
{
    Outside,
    Inside,
    Unsure,
};

// The part of A-B inside every plane (grown by Radius) four planes at a time, the last four overlapping
// the four before: each lane makes the plane loop's DA, DB and DA / (DA - DB) with the same operations,
// T0 is the greatest entry and T1 the least exit. The plane loop gives up at a plane the segment lies
// wholly outside, or once T0 >= T1; T0 only grows and T1 only shrinks, so that happens somewhere iff
// it holds at the end, and without a NaN the greatest and least of the same values do not depend on
// the order they are taken in. (A zero exit, of either sign, gives up in both.)
[[gnu::always_inline]] inline ESegmentClip ClipSegmentInFours(const FPlane4f* Planes, int32 NumPlanes,
                                                              const FVector3f& A, const FVector3f& B,
                                                              float Radius, float& OutT0, float& OutT1)
{
    if (NumPlanes < 4)
    {
        return ESegmentClip::Unsure;
    }
    const __m128 R = _mm_set1_ps(Radius);
    const __m128 Zero = _mm_setzero_ps();
    const __m128 One = _mm_set1_ps(1.f);
    const __m128 AX = _mm_set1_ps(A.X), AY = _mm_set1_ps(A.Y), AZ = _mm_set1_ps(A.Z);
    const __m128 BX = _mm_set1_ps(B.X), BY = _mm_set1_ps(B.Y), BZ = _mm_set1_ps(B.Z);
    __m128 Enter = Zero;
    __m128 Leave = One;
    __m128 NaN = Zero;
    for (int32 First = 0;; First += 4)
    {
        const int32 I = FMath::Min(First, NumPlanes - 4);
        __m128 X = _mm_loadu_ps(&Planes[I].X);
        __m128 Y = _mm_loadu_ps(&Planes[I + 1].X);
        __m128 Z = _mm_loadu_ps(&Planes[I + 2].X);
        __m128 W = _mm_loadu_ps(&Planes[I + 3].X);
        _MM_TRANSPOSE4_PS(X, Y, Z, W);
        const __m128 DA = _mm_sub_ps(
            _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(X, AX), _mm_mul_ps(Y, AY)), _mm_mul_ps(Z, AZ)), W),
            R);
        const __m128 DB = _mm_sub_ps(
            _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(X, BX), _mm_mul_ps(Y, BY)), _mm_mul_ps(Z, BZ)), W),
            R);
        const __m128 AOut = _mm_cmpgt_ps(DA, Zero);
        const __m128 BOut = _mm_cmpgt_ps(DB, Zero);
        if (_mm_movemask_ps(_mm_and_ps(AOut, BOut)) != 0)
        {
            return ESegmentClip::Outside;
        }
        const __m128 At = _mm_div_ps(DA, _mm_sub_ps(DA, DB));
        const __m128 Leaves = _mm_andnot_ps(AOut, BOut);
        NaN = _mm_or_ps(NaN, _mm_and_ps(_mm_or_ps(AOut, Leaves), _mm_cmpunord_ps(At, At)));
        Enter = _mm_max_ps(Enter, _mm_and_ps(AOut, At));
        Leave = _mm_min_ps(Leave, _mm_or_ps(_mm_and_ps(Leaves, At), _mm_andnot_ps(Leaves, One)));
        if (I + 4 >= NumPlanes)
        {
            break;
        }
    }
    if (_mm_movemask_ps(NaN) != 0)
    {
        return ESegmentClip::Unsure;
    }
    Enter = _mm_max_ps(Enter, _mm_movehl_ps(Enter, Enter));
    Leave = _mm_min_ps(Leave, _mm_movehl_ps(Leave, Leave));
    OutT0 = _mm_cvtss_f32(_mm_max_ss(Enter, _mm_shuffle_ps(Enter, Enter, _MM_SHUFFLE(1, 1, 1, 1))));
    OutT1 = _mm_cvtss_f32(_mm_min_ss(Leave, _mm_shuffle_ps(Leave, Leave, _MM_SHUFFLE(1, 1, 1, 1))));
    return OutT0 >= OutT1 ? ESegmentClip::Outside : ESegmentClip::Inside;
}
} // namespace

bool FVQWorldCollision::QuerySegmentContact(const FVQPrimitiveRef& Ref, const FVector3f& A,
                                            const FVector3f& B, float Radius, float& OutT,
                                            FVQContact& Contact, float StepHeight) const
{
    return QuerySegmentContactOn(Ref, A, B, Radius, OutT, Contact, StepHeight);
}

// The target has no fused multiply-add, so every operation and rounding is the same; the three-operand
// encoding saves the search's many copies between registers.
__attribute__((target("avx"), flatten)) bool
FVQWorldCollision::QuerySegmentContactAvx(const FVQPrimitiveRef& Ref, const FVector3f& A, const FVector3f& B,
                                          float Radius, float& OutT, FVQContact& Contact,
                                          float StepHeight) const
{
    return QuerySegmentContactOn(Ref, A, B, Radius, OutT, Contact, StepHeight);
}

bool FVQWorldCollision::QuerySegmentContactOn(const FVQPrimitiveRef& Ref, const FVector3f& A,
                                              const FVector3f& B, float Radius, float& OutT,
                                              FVQContact& Contact, float StepHeight) const
{
    Contact.PointVelocity = FVector3f(0.f);
    Contact.BodyIndex = -1;
    if (Ref.Kind != FVQPrimitiveRef::KindConvex || Ref.Index < 0 ||
        Ref.Index >= static_cast<int32>(ConvexShapes.size()))
    {
        return false;
    }
    const FVQConvexShape& Shape = ConvexShapes[Ref.Index];
    if (Shape.Planes.empty())
    {
        return false;
    }
    const int32 NumPlanes = static_cast<int32>(Shape.Planes.size());
    // The penetration along the segment, min over the planes of (Radius - distance), is concave in t:
    // first the part of the segment inside every plane (grown by Radius), then its maximum there.
    float T0 = 0.f;
    float T1 = 1.f;
    const ESegmentClip Clip = ClipSegmentInFours(Shape.Planes.data(), NumPlanes, A, B, Radius, T0, T1);
    if (Clip == ESegmentClip::Outside)
    {
        return false;
    }
    for (int32 Index = 0; Clip == ESegmentClip::Unsure && Index < NumPlanes; ++Index)
    {
        const FPlane4f& Plane = Shape.Planes[Index];
        const float DA = Plane.PlaneDot(A) - Radius;
        const float DB = Plane.PlaneDot(B) - Radius;
        if (DA > 0.f && DB > 0.f)
        {
            return false;
        }
        if (DA > 0.f)
        {
            T0 = FMath::Max(T0, DA / (DA - DB));
        }
        else if (DB > 0.f)
        {
            T1 = FMath::Min(T1, DA / (DA - DB));
        }
        if (T0 >= T1)
        {
            return false;
        }
    }
    // The search below evaluates the penetration some fifty times, over the planes that can hold its
    // minimum somewhere on [T0, T1]. A plane's penetration is linear along the segment (but for
    // rounding), so its least and greatest values there lie at the ends; a plane whose least value
    // lies more than SegmentPruneMargin above the smallest greatest value of any plane is beaten by
    // that plane everywhere, and leaving it out changes no minimum.
    //
    // The planes go by coordinate into vectors of four (the last one filled up with copies of the
    // first, which leave a minimum or maximum as it is), and each lane takes the plane distance with
    // the same products and sums as PlaneDot. A minimum does not depend on the order it is taken in,
    // so the result is the plain loop's. A shape of more planes takes the plain loop over all.
    const FVector3f End0 = A + (B - A) * T0;
    const FVector3f End1 = A + (B - A) * T1;
    const bool bWide = NumPlanes <= MaxWidePlanes;
    alignas(16) float PX[MaxWidePlanes];
    alignas(16) float PY[MaxWidePlanes];
    alignas(16) float PZ[MaxWidePlanes];
    alignas(16) float PW[MaxWidePlanes];
    const __m128 R = _mm_set1_ps(Radius);
    const auto Distances = [&](int32 I, const __m128& X, const __m128& Y, const __m128& Z)
    {
        const __m128 Dot = _mm_sub_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(PX + I), X), _mm_mul_ps(_mm_load_ps(PY + I), Y)),
                       _mm_mul_ps(_mm_load_ps(PZ + I), Z)),
            _mm_load_ps(PW + I));
        return _mm_sub_ps(R, Dot);
    };
    const auto LeastLane = [](__m128 V)
    {
        V = _mm_min_ps(V, _mm_movehl_ps(V, V));
        return _mm_cvtss_f32(_mm_min_ss(V, _mm_shuffle_ps(V, V, _MM_SHUFFLE(1, 1, 1, 1))));
    };
    int32 Padded = 0;
    if (bWide)
    {
        const int32 AllPadded = (NumPlanes + 3) & ~3;
        for (int32 I = 0; I < AllPadded; ++I)
        {
            const FPlane4f& Plane = Shape.Planes[I < NumPlanes ? I : 0];
            PX[I] = Plane.X;
            PY[I] = Plane.Y;
            PZ[I] = Plane.Z;
            PW[I] = Plane.W;
        }
        const __m128 X0 = _mm_set1_ps(End0.X), Y0 = _mm_set1_ps(End0.Y), Z0 = _mm_set1_ps(End0.Z);
        const __m128 X1 = _mm_set1_ps(End1.X), Y1 = _mm_set1_ps(End1.Y), Z1 = _mm_set1_ps(End1.Z);
        alignas(16) float Least[MaxWidePlanes];
        __m128 Bound = _mm_set1_ps(std::numeric_limits<float>::max());
        for (int32 I = 0; I < AllPadded; I += 4)
        {
            const __m128 V0 = Distances(I, X0, Y0, Z0);
            const __m128 V1 = Distances(I, X1, Y1, Z1);
            _mm_store_ps(Least + I, _mm_min_ps(V0, V1));
            Bound = _mm_min_ps(Bound, _mm_max_ps(V0, V1));
        }
        const float Cut = LeastLane(Bound) + SegmentPruneMargin;
        // The planes kept move down in place, in their order; NaN keeps a plane. Which to keep is told
        // four at a time, so the walk visits only the few kept (the padding is none of them).
        const __m128 CutV = _mm_set1_ps(Cut);
        uint64 Keep = 0;
        for (int32 I = 0; I < AllPadded; I += 4)
        {
            Keep |= static_cast<uint64>(_mm_movemask_ps(_mm_cmpngt_ps(_mm_load_ps(Least + I), CutV))) << I;
        }
        if (NumPlanes < 64)
        {
            Keep &= (uint64(1) << NumPlanes) - 1u;
        }
        int32 Kept = 0;
        for (; Keep != 0; Keep &= Keep - 1u)
        {
            const int32 I = std::countr_zero(Keep);
            PX[Kept] = PX[I];
            PY[Kept] = PY[I];
            PZ[Kept] = PZ[I];
            PW[Kept] = PW[I];
            ++Kept;
        }
        Padded = (Kept + 3) & ~3;
        for (int32 I = Kept; I < Padded; ++I)
        {
            PX[I] = PX[0];
            PY[I] = PY[0];
            PZ[I] = PZ[0];
            PW[I] = PW[0];
        }
    }
    // The penetration at two places along the segment at once: each step of the search below wants
    // two, and the two chains of minima run side by side on the same plane loads.
    const auto Penetrations = [&](float TA, float TB, float& OutA, float& OutB)
    {
        const FVector3f PA = A + (B - A) * TA;
        const FVector3f PB = A + (B - A) * TB;
        if (!bWide)
        {
            OutA = OutB = std::numeric_limits<float>::max();
            for (const FPlane4f& Plane : Shape.Planes)
            {
                OutA = FMath::Min(OutA, Radius - Plane.PlaneDot(PA));
                OutB = FMath::Min(OutB, Radius - Plane.PlaneDot(PB));
            }
            return;
        }
        const __m128 XA = _mm_set1_ps(PA.X), YA = _mm_set1_ps(PA.Y), ZA = _mm_set1_ps(PA.Z);
        const __m128 XB = _mm_set1_ps(PB.X), YB = _mm_set1_ps(PB.Y), ZB = _mm_set1_ps(PB.Z);
        __m128 MinA = _mm_set1_ps(std::numeric_limits<float>::max());
        __m128 MinB = MinA;
        for (int32 I = 0; I < Padded; I += 4)
        {
            MinA = _mm_min_ps(MinA, Distances(I, XA, YA, ZA));
            MinB = _mm_min_ps(MinB, Distances(I, XB, YB, ZB));
        }
        FoldLeast(MinA, MinB, OutA, OutB);
    };
    // A concave function's maximum by ternary search; the result is good to a millimetre on a
    // two-metre beam.
    const auto Search = [&](const auto& PenetrationsAt)
    {
        float Lo = T0;
        float Hi = T1;
        for (int32 Step = 0; Step < SegmentSearchSteps; ++Step)
        {
            const float M1 = Lo + (Hi - Lo) * (1.f / 3.f);
            const float M2 = Hi - (Hi - Lo) * (1.f / 3.f);
            float P1 = 0.f;
            float P2 = 0.f;
            PenetrationsAt(M1, M2, P1, P2);
            if (P1 < P2)
            {
                Lo = M1;
            }
            else
            {
                Hi = M2;
            }
        }
        return 0.5f * (Lo + Hi);
    };
    float T = 0.f;
    if (bWide && Padded == 4)
    {
        // Nearly always the pruning leaves at most four planes: they stay in registers through the
        // search, and every step makes the same operations as Penetrations.
        const __m128 QX = _mm_load_ps(PX), QY = _mm_load_ps(PY), QZ = _mm_load_ps(PZ), QW = _mm_load_ps(PW);
        const auto Penetration = [&](const FVector3f& Point)
        {
            const __m128 Dot = _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(QX, _mm_set1_ps(Point.X)),
                                                                _mm_mul_ps(QY, _mm_set1_ps(Point.Y))),
                                                     _mm_mul_ps(QZ, _mm_set1_ps(Point.Z))),
                                          QW);
            return _mm_min_ps(_mm_set1_ps(std::numeric_limits<float>::max()), _mm_sub_ps(R, Dot));
        };
        const FVector3f Step = B - A;
        T = Search([&](float TA, float TB, float& OutA, float& OutB)
                   { FoldLeast(Penetration(A + Step * TA), Penetration(A + Step * TB), OutA, OutB); });
    }
    else
    {
        T = Search(Penetrations);
    }
    if (T <= SegmentEndShare || T >= 1.f - SegmentEndShare)
    {
        return false;
    }
    float Depth = 0.f;
    float Again = 0.f;
    Penetrations(T, T, Depth, Again);
    if (!(Depth > 0.f))
    {
        return false;
    }
    // The way out: the faces that hold the deepest point (a crossed edge has two), averaged; the
    // edge of a low shape is rounded and ridden over, as for the nodes.
    const FVector3f P = A + (B - A) * T;
    FVector3f Normal(0.f);
    FVector3f Faces[2];
    int32 NumFaces = 0;
    for (const FPlane4f& Plane : Shape.Planes)
    {
        if (Radius - Plane.PlaneDot(P) <= Depth + SegmentFaceTolerance)
        {
            Normal += Plane.GetNormal();
            if (NumFaces < 2)
            {
                Faces[NumFaces] = Plane.GetNormal();
            }
            ++NumFaces;
        }
    }
    Normal = Normal.GetSafeNormal();
    if (Normal.IsNearlyZero())
    {
        return false;
    }
    OutT = T;
    Contact.Normal = Normal;
    Contact.Depth = FMath::Min(Depth, ExitDistance(Shape, P, Radius, Normal));
    Contact.Friction = Shape.Friction;
    if (LeanOverStep(Shape, P, Radius, StepHeight, Contact) || NumFaces != 2)
    {
        return Contact.Depth > 0.f;
    }
    // Any other crossed edge is sharp, and the segment leaves it square to itself and to the edge:
    // each face weighs with how steeply the segment runs through the other. So a beam lying along
    // one face (a bumper beam flat on a wall, whose deepest stretch ends at the wall's end) leaves
    // through that face, not sideways off the edge, which squeezed a crushed corner's nodes across
    // the face of an offset barrier. A corner (three faces or more) keeps the plain average.
    const FVector3f Along = (B - A).GetSafeNormal();
    const FVector3f Square =
        Faces[0] * FMath::Abs(Faces[1] | Along) + Faces[1] * FMath::Abs(Faces[0] | Along);
    if (Square.SizeSquared() > MinSquareEdgeWeight)
    {
        Contact.Normal = Square.GetSafeNormal();
        Contact.Depth = FMath::Min(Depth, ExitDistance(Shape, P, Radius, Contact.Normal));
    }
    return Contact.Depth > 0.f;
}

bool FVQWorldCollision::QueryTriangleNear(const FVQCollisionTriangle& Tri, const FVector3f& Point,
                                          float Radius, float Height, FVQContact& Contact)
{
    // Over the face is told by the side of each edge the point lies on, not by how far the closest
    // point lies from its foot: on a large triangle far from the origin the closest point carries a
    // rounding error of a tenth of a millimetre, which took nodes in the middle of a ground triangle
    // for nodes beside an edge and pushed them out along a tilted normal.
    const auto Inside = [&Point, &Tri](const FVector3f& From, const FVector3f& To)
    { return (((To - From) ^ (Point - From)) | Tri.Normal) >= 0.f; };
    if (!Inside(Tri.A, Tri.B) || !Inside(Tri.B, Tri.C) || !Inside(Tri.C, Tri.A))
    {
        const FVector3f Closest = ClosestPointOnTriangle(Point, Tri.A, Tri.B, Tri.C);
        // Beside the face: only the front side pushes, towards the closest edge or corner.
        if (Height < 0.f)
        {
            return false;
        }
        const FVector3f Away = Point - Closest;
        const float DistanceSquared = Away.SizeSquared();
        if (DistanceSquared > Radius * Radius || DistanceSquared < 1.e-12f)
        {
            return false;
        }
        const float Distance = FMath::Sqrt(DistanceSquared);
        Contact.Normal = Away / Distance;
        Contact.Depth = Radius - Distance;
    }
    else
    {
        // Over the face, in front or up to Thickness behind it: out through the front.
        Contact.Normal = Tri.Normal;
        Contact.Depth = Radius - Height;
    }
    Contact.Friction = Tri.Friction;
    return Contact.Depth > 0.f;
}

uint32 FVQWorldCollision::MayTouchMask(const FVQPrimitiveRef& Ref, const float* X, const float* Y,
                                       const float* Z, int32 Count, float Radius) const
{
    return MayTouchMaskOn(Ref, X, Y, Z, Count, Radius, false);
}

// Eight points at a time where four at a time went before, the rest four at a time.
__attribute__((target("avx"))) uint32 FVQWorldCollision::MayTouchMaskAvx(const FVQPrimitiveRef& Ref,
                                                                         const float* X, const float* Y,
                                                                         const float* Z, int32 Count,
                                                                         float Radius) const
{
    return MayTouchMaskOn(Ref, X, Y, Z, Count, Radius, true);
}

bool FVQWorldCollision::QueryNodeContactConvex(const FVQPrimitiveRef& Ref, const FVector3f& Point,
                                               float Radius, FVQContact& Contact, float StepHeight) const
{
    if (Ref.Kind != FVQPrimitiveRef::KindConvex || Ref.Index < 0 ||
        Ref.Index >= static_cast<int32>(ConvexShapes.size()))
    {
        return false;
    }
    return QueryConvex(ConvexShapes[Ref.Index], Point, Radius, Contact, StepHeight);
}

bool FVQWorldCollision::QueryDynamicBodyContact(int32 BodyIndex, const FVector3f& Point, float Radius,
                                                FVQContact& Contact) const
{
    Contact.PointVelocity = FVector3f(0.f);
    Contact.BodyIndex = -1;
    if (BodyIndex < 0 || BodyIndex >= static_cast<int32>(DynamicBodies.size()))
    {
        return false;
    }
    const FVQDynamicBody& Body = DynamicBodies[BodyIndex];
    const FVector3f Local = Body.Rotation.UnrotateVector(Point - Body.Position);

    // Only a positive penetration counts, and a later candidate must be strictly deeper.
    float BestPenetration = 0.f;
    FVector3f BestNormal(0.f, 0.f, 1.f);
    float BestFriction = 0.f;
    for (const FVQConvexShape& Shape : Body.Hull)
    {
        if (Shape.Planes.empty())
        {
            continue;
        }
        bool bOutside = false;
        int32 Best = 0;
        float BestDistance = 0.f;
        for (int32 Index = 0; Index < static_cast<int32>(Shape.Planes.size()); ++Index)
        {
            const float Distance = Shape.Planes[Index].PlaneDot(Local);
            if (Distance > Radius)
            {
                bOutside = true;
                break;
            }
            if (Index == 0 || Distance > BestDistance)
            {
                Best = Index;
                BestDistance = Distance;
            }
        }
        if (bOutside)
        {
            continue;
        }
        const float Penetration = Radius - BestDistance;
        if (Penetration > BestPenetration)
        {
            BestPenetration = Penetration;
            BestNormal = Shape.Planes[Best].GetNormal();
            BestFriction = Shape.Friction;
        }
    }
    for (const FVector4f& Sphere : Body.Spheres)
    {
        const FVector3f Away = Local - FVector3f(Sphere.X, Sphere.Y, Sphere.Z);
        const float Length = Away.Size();
        if (!(Length < Radius + Sphere.W) || !(Length > 1.e-6f))
        {
            continue;
        }
        const float Penetration = Radius + Sphere.W - Length;
        if (Penetration > BestPenetration)
        {
            BestPenetration = Penetration;
            BestNormal = Away / Length;
            BestFriction = DefaultFriction;
        }
    }
    if (!(BestPenetration > 0.f))
    {
        return false;
    }
    Contact.Normal = Body.Rotation.RotateVector(BestNormal);
    Contact.Depth = BestPenetration;
    Contact.Friction = BestFriction;
    Contact.BodyIndex = BodyIndex;
    Contact.PointVelocity = Body.LinearVelocity + (Body.AngularVelocity ^ (Point - Body.Position));
    return true;
}

bool FVQWorldCollision::QueryWheelContact(const FVQPrimitiveRef& Ref, const FVector3f& HubCentre,
                                          const FVector3f& Axis, float WheelRadius,
                                          FVector3f& OutContactPoint, FVQContact& Contact) const
{
    return QueryWheelContactOn(Ref, HubCentre, Axis, WheelRadius, OutContactPoint, Contact, false);
}

// The same with the rim point and the closest point on the triangle inlined, in the three-operand
// encoding; the target has no fused multiply-add, so every operation and rounding is the same.
__attribute__((target("avx"), flatten)) bool
FVQWorldCollision::QueryWheelContactAvx(const FVQPrimitiveRef& Ref, const FVector3f& HubCentre,
                                        const FVector3f& Axis, float WheelRadius, FVector3f& OutContactPoint,
                                        FVQContact& Contact) const
{
    return QueryWheelContactOn(Ref, HubCentre, Axis, WheelRadius, OutContactPoint, Contact, true);
}

bool FVQWorldCollision::QueryWheelContactOn(const FVQPrimitiveRef& Ref, const FVector3f& HubCentre,
                                            const FVector3f& Axis, float WheelRadius,
                                            FVector3f& OutContactPoint, FVQContact& Contact, bool bAvx) const
{
    Contact.PointVelocity = FVector3f(0.f);
    Contact.BodyIndex = -1;

    if (Ref.Kind == FVQPrimitiveRef::KindTriangle)
    {
        // One unsigned comparison: a negative index wraps beyond any count.
        if (static_cast<uint32>(Ref.Index) >= static_cast<uint32>(Triangles.size()))
        {
            return false;
        }
        const FVQCollisionTriangle& Tri = Triangles[Ref.Index];
        if (((HubCentre - Tri.A) | Tri.Normal) < -0.05f)
        {
            return false;
        }
        // The lane record keeps the plane's offset as this would make it.
        const bool bLanes = static_cast<uint32>(Ref.Index) < static_cast<uint32>(TriangleLanes.size());
        const FVQTriangleLanes* const Lanes = bLanes ? &TriangleLanes[Ref.Index] : nullptr;
        FVector3f RimPoint;
        float Depth = 0.f;
        if (!GetRimPoint(Tri.Normal, Lanes ? Lanes->PlaneOffset : Tri.Normal | Tri.A, HubCentre, Axis,
                         WheelRadius, RimPoint, Depth) ||
            !(Depth > 0.f) || Depth > WheelRadius)
        {
            return false;
        }
        const FVector3f OnPlane = RimPoint + Tri.Normal * Depth;
        // Most wheels stand well inside a ground triangle, or well beside the edge of a neighbour: the
        // lane test says so in a few operations, and only where it cannot does the closest point decide.
        const EVQLaneVerdict Verdict =
            Lanes ? TellPointOnTriangle(*Lanes, Tri.A, OnPlane) : EVQLaneVerdict::Unsure;
        if (Verdict == EVQLaneVerdict::Off ||
            (Verdict == EVQLaneVerdict::Unsure &&
             (OnPlane - ClosestPointOnTriangle(OnPlane, Tri.A, Tri.B, Tri.C)).SizeSquared() >
                 WheelOnTriangleSquared))
        {
            return false;
        }
        Contact.Normal = Tri.Normal;
        Contact.Depth = Depth;
        Contact.Friction = Tri.Friction;
        OutContactPoint = OnPlane;
        return true;
    }

    if (Ref.Kind != FVQPrimitiveRef::KindConvex || Ref.Index < 0 ||
        Ref.Index >= static_cast<int32>(ConvexShapes.size()))
    {
        return false;
    }
    const FVQConvexShape& Shape = ConvexShapes[Ref.Index];
    return bAvx ? QueryWheelConvexAvx(Shape, HubCentre, Axis, WheelRadius, OutContactPoint, Contact)
                : QueryWheelConvex(Shape, HubCentre, Axis, WheelRadius, OutContactPoint, Contact);
}

bool FVQWorldCollision::QueryWheelConvex(const FVQConvexShape& Shape, const FVector3f& HubCentre,
                                         const FVector3f& Axis, float WheelRadius, FVector3f& OutContactPoint,
                                         FVQContact& Contact)
{
    return QueryWheelConvexOn(Shape, HubCentre, Axis, WheelRadius, OutContactPoint, Contact);
}

__attribute__((target("avx"), noinline)) bool
FVQWorldCollision::QueryWheelConvexAvx(const FVQConvexShape& Shape, const FVector3f& HubCentre,
                                       const FVector3f& Axis, float WheelRadius, FVector3f& OutContactPoint,
                                       FVQContact& Contact)
{
    return QueryWheelConvexOn(Shape, HubCentre, Axis, WheelRadius, OutContactPoint, Contact);
}

bool FVQWorldCollision::QueryWheelConvexOn(const FVQConvexShape& Shape, const FVector3f& HubCentre,
                                           const FVector3f& Axis, float WheelRadius,
                                           FVector3f& OutContactPoint, FVQContact& Contact)
{
    const int32 NumPlanes = static_cast<int32>(Shape.Planes.size());
    bool bFound = false;
    float BestDepth = 0.f;
    for (int32 Index = 0; Index < NumPlanes; ++Index)
    {
        const FPlane4f& Plane = Shape.Planes[Index];
        const FVector3f Normal = Plane.GetNormal();
        if (Plane.PlaneDot(HubCentre) < -0.02f)
        {
            continue;
        }
        FVector3f RimPoint;
        float Depth = 0.f;
        if (!GetRimPoint(Normal, Plane.W, HubCentre, Axis, WheelRadius, RimPoint, Depth) || !(Depth > 0.f))
        {
            continue;
        }
        const FVector3f OnPlane = RimPoint + Normal * Depth;
        bool bInside = true;
        for (int32 Other = 0; Other < NumPlanes; ++Other)
        {
            if (Other != Index && Shape.Planes[Other].PlaneDot(OnPlane) > 0.03f)
            {
                bInside = false;
                break;
            }
        }
        if (!bInside || !(Depth < WheelRadius))
        {
            continue;
        }
        if (!bFound || Depth > BestDepth)
        {
            bFound = true;
            BestDepth = Depth;
            Contact.Normal = Normal;
            Contact.Depth = Depth;
            OutContactPoint = OnPlane;
        }
    }
    Contact.Friction = Shape.Friction;
    return bFound;
}

bool FVQWorldCollision::Raycast(const FVector3f& Origin, const FVector3f& Direction, float MaxDistance,
                                float& InOutDistance, FVector3f& OutNormal) const
{
    InOutDistance = MaxDistance;
    FBox3f QueryBounds;
    QueryBounds += Origin;
    QueryBounds += Origin + Direction * MaxDistance;
    // The primitives are tested as the tree walk finds them: a list of candidates would have to grow
    // beyond its inline room along a long ray, and queries allocate nothing.
    bool bHit = false;
    ForEachPrimitiveInBox(
        QueryBounds.ExpandBy(0.01f),
        [&](const FVQPrimitiveRef& Ref)
        {
            if (Ref.Kind == FVQPrimitiveRef::KindTriangle)
            {
                const FVQCollisionTriangle& Tri = Triangles[Ref.Index];
                const float Approach = Direction | Tri.Normal;
                if (!(Approach < 0.f))
                {
                    return;
                }
                const float T = ((Tri.A - Origin) | Tri.Normal) / Approach;
                if (T < 0.f || T > InOutDistance)
                {
                    return;
                }
                const FVector3f HitPoint = Origin + Direction * T;
                if ((HitPoint - ClosestPointOnTriangle(HitPoint, Tri.A, Tri.B, Tri.C)).SizeSquared() >=
                    1.e-6f)
                {
                    return;
                }
                InOutDistance = T;
                OutNormal = Tri.Normal;
                bHit = true;
                return;
            }

            const FVQConvexShape& Shape = ConvexShapes[Ref.Index];
            float TIn = 0.f;
            float TOut = MaxDistance;
            FVector3f EntryNormal(0.f, 0.f, 1.f);
            bool bMiss = false;
            for (const FPlane4f& Plane : Shape.Planes)
            {
                const FVector3f Normal = Plane.GetNormal();
                const float Den = Direction | Normal;
                const float Num = Plane.W - (Origin | Normal);
                if (FMath::Abs(Den) < 1.e-8f)
                {
                    if (Num < 0.f)
                    {
                        bMiss = true;
                        break;
                    }
                    continue;
                }
                const float T = Num / Den;
                if (Den >= 0.f)
                {
                    TOut = FMath::Min(TOut, T);
                }
                else if (T > TIn)
                {
                    TIn = T;
                    EntryNormal = Normal;
                }
                if (TIn > TOut)
                {
                    bMiss = true;
                    break;
                }
            }
            if (!bMiss && TIn > 0.f && TIn < InOutDistance)
            {
                InOutDistance = TIn;
                OutNormal = EntryNormal;
                bHit = true;
            }
        });
    return bHit;
}
