// The generated city's mesh kinds, their batches and components, and the signal installations
// whose lamps follow the junction phases.

#include "Components/HierarchicalInstancedStaticMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "Engine/World.h"
#include "Materials/MaterialInterface.h"
#include "VQCityGenerator.h"
#include "VQInstancedScenery.h"

#include <cmath>

namespace
{
// Indexed by lamp slot: 0 red, 1 yellow, 2 green. AddJunctionSignals and Tick use the same
// numbers, so the order can't change here alone.
const FLinearColor SlotColours[3] = {FLinearColor(1.f, 0.02f, 0.01f, 1.f),
                                     FLinearColor(1.f, 0.55f, 0.02f, 1.f),
                                     FLinearColor(0.05f, 1.f, 0.25f, 1.f)};

// Slot must be 0 to 2, as it isn't checked here. The three floats match the count in the
// SignalLamp row; slot 0 at brightness 25 gives (25, 0.5, 0.25).
std::vector<float> SlotFloats(int32 Slot, float Brightness)
{
    const FLinearColor& C = SlotColours[Slot];
    return {C.R * Brightness, C.G * Brightness, C.B * Brightness};
}
} // namespace

const std::vector<FVQCityMeshKind>& AVQCityGenerator::GetCityMeshKinds()
{
    // The first string names the batch and later its component, and the number is how many custom
    // floats each instance carries.
    static const std::vector<FVQCityMeshKind> Kinds = {
        {"Ground", "Cube", "MI_Grass", true, 0, false},
        {"Road", "Cube", "MI_Asphalt", true, 0, false},
        {"Sidewalk", "Cube", "MI_Sidewalk", true, 0, true},
        {"Kerb", "Cube", "MI_Sidewalk", true, 0, false},
        {"Park", "Cube", "MI_Park", true, 0, true},
        {"LineWhite", "Cube", "MI_LineWhite", false, 0, false},
        {"LineYellow", "Cube", "MI_LineYellow", false, 0, false},
        {"BldOffice", "Cube", "M_BuildingOffice", true, 3, true},
        {"BldHouse", "Cube", "M_BuildingHouse", true, 3, true},
        {"Roof", "Cube", "MI_Roof", true, 0, true},
        {"Pole", "Cylinder", "MI_Pole", true, 0, true},
        {"LampHead", "Cube", "MI_LampHead", false, 0, true},
        {"SignalBox", "Cube", "MI_SignalBox", false, 0, true},
        {"SignalLamp", "Sphere", "M_SignalLamp", false, 3, false},
        {"Trunk", "Cylinder", "MI_Trunk", true, 0, true},
        {"Crown", "Sphere", "MI_Crown", false, 0, true},
        {"Barrier", "Cube", "MI_Barrier", true, 0, true},
        {"Rail", "Cube", "MI_Rail", true, 0, true},
        {"Hill", "Sphere", "MI_Grass", true, 0, true},
    };
    return Kinds;
}

void AVQCityGenerator::AddCityInstance(FName Kind, const FVector& Centre, const FVector& Size, float Yaw,
                                       const std::vector<float>& CustomFloats)
{
    AddCityInstance(Kind, Centre, Size, FRotator(0.0, Yaw, 0.0).Quaternion(), CustomFloats);
}

void AVQCityGenerator::AddCityInstance(FName Kind, const FVector& Centre, const FVector& Size,
                                       const FQuat& Rotation, const std::vector<float>& CustomFloats)
{
    FVQCityBatch& Batch = CityBatches[Kind];
    // The engine's basic shapes measure 100 cm, so a size in cm times 0.01 gives the scale: a pole
    // 460 cm high gets 4.6.
    Batch.Transforms.emplace_back(Rotation, Centre, Size * 0.01);
    // The floats of a kind's instances lie end to end. Every instance has to bring the number its
    // row states, or the total no longer fits and VQAddInstancedScenery passes none of them on.
    Batch.CustomData.insert(Batch.CustomData.end(), CustomFloats.begin(), CustomFloats.end());
    Batch.NumCustomData = int32(CustomFloats.size());
}

// Turns each filled batch into one component. A batch whose kind has no row in the table gets none
// and is dropped by the clear at the end.
void AVQCityGenerator::CreateCityComponents()
{
    for (const FVQCityMeshKind& Row : GetCityMeshKinds())
    {
        const auto It = CityBatches.find(FName(Row.Kind));
        if (It == CityBatches.end() || It->second.Transforms.empty())
        {
            continue;
        }
        const FVQCityBatch& Batch = It->second;
        const FString Shape = Row.Shape;
        const FString MaterialName = Row.Material;
        UStaticMesh* Mesh = LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/" + Shape + "." + Shape);
        UMaterialInterface* Material =
            LoadObject<UMaterialInterface>(nullptr, "/Game/City/" + MaterialName + "." + MaterialName);
        // Kinds without a shadow are culled beyond 60000 cm (600 m); those with one are never
        // culled.
        VQAddInstancedScenery(*this,
                              {FName(Row.Kind),
                               Mesh,
                               {Material},
                               Row.bCollide,
                               Row.bShadow,
                               Row.bShadow ? 0 : 60000,
                               Row.NumCustomData},
                              Batch.Transforms, Batch.CustomData);
    }
    // Emptied so that a second call doesn't build the same scenery twice.
    CityBatches.clear();
}

// Puts a pole at each of the four corners, with two boxes of six lamps each, so 48 lamps per
// junction. HalfWidthY shifts the pole along X and HalfWidthX along Y, because a road along X
// takes up its width in Y.
void AVQCityGenerator::AddJunctionSignals(const FVector& J, int32 JunctionIndex, float HalfWidthX,
                                          float HalfWidthY)
{
    for (const double Sx : {-1.0, 1.0})
    {
        for (const double Sy : {-1.0, 1.0})
        {
            const FVector2D P(J.X + Sx * (HalfWidthY + 120.0), J.Y + Sy * (HalfWidthX + 120.0));
            AddCityInstance("Pole", FVector(P.X, P.Y, 245.0), FVector(20, 20, 460), 0.f);
            for (int32 Box = 0; Box < 2; ++Box)
            {
                const FVector2D Centre =
                    Box == 0 ? P + FVector2D(0.0, -45.0 * Sy) : P + FVector2D(-45.0 * Sx, 0.0);
                const FVector2D Face = Box == 0 ? FVector2D(1.0, 0.0) : FVector2D(0.0, 1.0);
                AddCityInstance("SignalBox", FVector(Centre.X, Centre.Y, J.Z + 400.0),
                                Box == 0 ? FVector(30, 36, 100) : FVector(36, 30, 100), 0.f);
                for (int32 Slot = 0; Slot < 3; ++Slot)
                {
                    for (const double F : {-1.0, 1.0})
                    {
                        // A lamp centre 17 cm out with a radius of 10 stands 12 cm proud of the
                        // box, whose face is at 15.
                        const FVector2D Lamp = Centre + Face * (17.0 * F);
                        AddCityInstance("SignalLamp", FVector(Lamp.X, Lamp.Y, J.Z + 430.0 - 30.0 * Slot),
                                        FVector(20, 20, 20), 0.f, SlotFloats(Slot, 0.05f));
                        // One entry per SignalLamp instance, in the order the instances are added:
                        // Tick uses the instance number as the index into these three arrays.
                        LampJunction.push_back(JunctionIndex);
                        LampAlongX.push_back(Box == 0 ? 1 : 0);
                        LampSlot.push_back(uint8(Slot));
                    }
                }
            }
        }
    }
}

void AVQCityGenerator::Tick(float DeltaSeconds)
{
    Super::Tick(DeltaSeconds);
    LampTimer += DeltaSeconds;
    if (LampTimer < 0.25f)
    {
        return;
    }
    // The lamps are refreshed at most four times a second.
    LampTimer = 0.f;
    UHierarchicalInstancedStaticMeshComponent* Lamps = nullptr;
    for (UActorComponent* Component : GetInstanceComponents())
    {
        if (Component && Component->GetFName() == FName("SignalLamp"))
        {
            Lamps = Cast<UHierarchicalInstancedStaticMeshComponent>(Component);
            break;
        }
    }
    UWorld* World = GetWorld();
    if (!Lamps || !World)
    {
        return;
    }
    const double Time = World->GetTimeSeconds();
    // The shortest of the four bounds the loop, so no array is read past its end.
    const size_t Count = std::min(
        {size_t(Lamps->GetInstanceCount()), LampJunction.size(), LampAlongX.size(), LampSlot.size()});
    for (size_t I = 0; I < Count; ++I)
    {
        const int32 Junction = LampJunction[I];
        const int32 Slot = LampSlot[I];
        // Records edited to point nowhere are left as they are.
        if (Junction < 0 || Junction >= int32(Junctions.size()) || Slot > 2)
        {
            continue;
        }
        double Phase = std::fmod(double(Junctions[size_t(Junction)].PhaseOffset) + Time, 24.0);
        if (LampAlongX[I] == 0)
        {
            Phase = std::fmod(Phase + 12.0, 24.0);
        }
        // Green lasts until 10 s, yellow until 12 s, then red until 24 s. The lamps for Y run 12 s
        // apart from those for X: at phase 11 X shows yellow while Y, at 23, shows red.
        // IsSignalGreen uses the same times, so both must change together.
        const int32 Lit = Phase < 10.0 ? 2 : Phase < 12.0 ? 1 : 0;
        const std::vector<float> Colour = SlotFloats(Slot, Slot == Lit ? 25.f : 0.04f);
        for (int32 F = 0; F < 3; ++F)
        {
            Lamps->SetCustomDataValue(int32(I), F, Colour[size_t(F)], false);
        }
    }
    // The values above are set without a render update each; this one call covers them all.
    Lamps->MarkRenderStateDirty();
}
