// The car's damage texture: the soft body's beam strain and node wear gathered into the grid over the
// body mesh, spread, and written into the texture the paint material samples; the same grid breaks
// the lights.

#include "Camera/CameraComponent.h"
#include "Engine/Texture2D.h"
#include "Engine/World.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "Misc/StringUtil.h"
#include "Physics/VQSoftBody.h"
#include "VQVehicle.h"
#include "Vehicle/VQVehicleDamage.h"

namespace
{
bool StartsWithNoCase(const FString& Text, const char* Prefix)
{
    for (size_t I = 0; Prefix[I] != 0; ++I)
    {
        if (I >= Text.size() || std::tolower(static_cast<unsigned char>(Text[I])) !=
                                    std::tolower(static_cast<unsigned char>(Prefix[I])))
        {
            return false;
        }
    }
    return true;
}
} // namespace

bool AVQVehicle::IsViewedByPlayer() const
{
    // The car the player drives is the one the game's view looks through.
    UWorld* World = GetWorld();
    return Camera && World && UCameraComponent::GetViewCamera(World) == Camera;
}

void AVQVehicle::CreateDamageTexture()
{
    if (!PaintMID || !SoftBody || !SoftBody->Def)
    {
        return;
    }
    DamageTex = UTexture2D::CreateTransient(VQDamage::TextureWidth, VQDamage::TextureHeight, PF_B8G8R8A8,
                                            FName("DamageTex"));
    if (!DamageTex)
    {
        return;
    }
    DamageTex->Filter = TF_Bilinear;
    DamageTex->AddressX = TA_Clamp;
    DamageTex->AddressY = TA_Clamp;
    DamageTex->SRGB = false;
    DamageTex->UpdateResource();

    // The grid box: every definition node at rest, seen from the mesh.
    const FVQMeshFit Fit = GetMeshFit();
    const std::vector<FVQNodeDef>& Nodes = SoftBody->Def->nodes;
    FVector Min(0.0), Max(0.0);
    for (size_t Node = 0; Node < Nodes.size(); ++Node)
    {
        const FVector Q = Fit.CarToMesh(FVector(Nodes[Node].pos) * 100.0);
        if (Node == 0)
        {
            Min = Max = Q;
            continue;
        }
        Min = FVector(FMath::Min(Min.X, Q.X), FMath::Min(Min.Y, Q.Y), FMath::Min(Min.Z, Q.Z));
        Max = FVector(FMath::Max(Max.X, Q.X), FMath::Max(Max.Y, Q.Y), FMath::Max(Max.Z, Q.Z));
    }
    DamageMin = Min - FVector(VQDamage::BoxMargin);
    DamageSize = (Max + FVector(VQDamage::BoxMargin)) - DamageMin;

    // A node's cell follows its rest position, so damage never moves across the grid; knuckles and
    // the engine are not part of the body's skin.
    NodeDamageCell.assign(Nodes.size(), INDEX_NONE);
    for (size_t Node = 0; Node < Nodes.size(); ++Node)
    {
        const FString& Part = Nodes[Node].part.ToString();
        if (StartsWithNoCase(Part, "knuckle") || StartsWithNoCase(Part, "engine"))
        {
            continue;
        }
        NodeDamageCell[Node] =
            VQDamage::CellOf(Fit.CarToMesh(FVector(Nodes[Node].pos) * 100.0), DamageMin, DamageSize);
    }
    NodeDamageScratch.assign(Nodes.size(), 0.f);
    DamageGrid.assign(VQDamage::NumValues, 0.f);
    GridScratch.assign(2 * VQDamage::NumValues, 0.f);
    DamagePixels.assign(VQDamage::NumBytes, 0);

    PaintMID->SetTextureParameterValue("DamageTex", DamageTex);
    PaintMID->SetVectorParameterValue(
        "DamageMin", FLinearColor(float(DamageMin.X), float(DamageMin.Y), float(DamageMin.Z), 0.f));
    PaintMID->SetVectorParameterValue(
        "DamageSize", FLinearColor(float(DamageSize.X), float(DamageSize.Y), float(DamageSize.Z), 0.f));
    PaintMID->SetVectorParameterValue("DamageGrid", FLinearColor(32.f, 12.f, 10.f, 0.f));
    LastDeformation = -1.f;
    DamageTimer = 0.f;
    UpdateDamageTexture(0.f);
}

void AVQVehicle::UpdateDamageTexture(float DeltaSeconds)
{
    if (!DamageTex || !SoftBody)
    {
        return;
    }
    DamageTimer -= DeltaSeconds;
    if (DamageTimer > 0.f)
    {
        return;
    }
    DamageTimer = IsViewedByPlayer() ? VQDamage::PlayerInterval : VQDamage::OtherInterval;
    const FVQSoftBody& Sim = *SoftBody;
    if (!(LastDeformation < 0.f ||
          FMath::Abs(Sim.DeformationSum - LastDeformation) >= VQDamage::RebuildDeformation ||
          FMath::Abs(Sim.WearSum - LastWear) >= VQDamage::RebuildWear))
    {
        return;
    }
    LastDeformation = Sim.DeformationSum;
    LastWear = Sim.WearSum;

    std::vector<float>& NodeDamage = NodeDamageScratch;
    std::fill(NodeDamage.begin(), NodeDamage.end(), 0.f);
    const int32 NumNodes = static_cast<int32>(NodeDamage.size());
    for (int32 Beam = 0; Beam < Sim.NumBeams(); ++Beam)
    {
        if (Sim.BeamType[Beam] != EVQBeamType::Normal)
        {
            continue;
        }
        const float Value =
            VQDamage::BeamDamage(Sim.bBeamBroken[Beam] != 0, Sim.RestLength[Beam], Sim.InitialLength[Beam]);
        const int32 A = Sim.BeamNodeA[Beam];
        const int32 B = Sim.BeamNodeB[Beam];
        if (Value <= 0.f || A < 0 || B < 0 || A >= NumNodes || B >= NumNodes)
        {
            continue;
        }
        NodeDamage[A] = FMath::Max(NodeDamage[A], Value);
        NodeDamage[B] = FMath::Max(NodeDamage[B], Value);
    }

    std::fill(DamageGrid.begin(), DamageGrid.end(), 0.f);
    for (int32 Node = 0; Node < NumNodes; ++Node)
    {
        const float Wear = Node < static_cast<int32>(Sim.Wear.size()) ? Sim.Wear[Node] : 0.f;
        const int32 Cell = NodeDamageCell[Node];
        if (Cell == INDEX_NONE || !(NodeDamage[Node] > 0.f || Wear > 0.f))
        {
            continue;
        }
        DamageGrid[2 * Cell] = FMath::Max(DamageGrid[2 * Cell], NodeDamage[Node]);
        DamageGrid[2 * Cell + 1] = FMath::Max(DamageGrid[2 * Cell + 1], Wear);
    }
    VQDamage::Spread(DamageGrid, GridScratch);

    VQDamage::EncodePixels(DamageGrid, DamagePixels);
    // The texture copies the pixels at once, so the car keeps one buffer and hands over nothing.
    const FUpdateTextureRegion2D Region(0, 0, 0, 0, VQDamage::TextureWidth, VQDamage::TextureHeight);
    DamageTex->UpdateTextureRegions(0, 1, &Region, VQDamage::RowPitch, VQDamage::BytesPerPixel,
                                    DamagePixels.data(), DamagePixels.size());

    // The lights' boxes along the car's axes as the fit maps them onto the mesh's.
    const std::array<VQDamage::FCellBox, 4> Boxes = VQDamage::LightBoxes(GetMeshFit());
    for (int32 Light = 0; Light < 4; ++Light)
    {
        if (!bLightBroken[Light] &&
            VQDamage::MaxDeformation(DamageGrid, Boxes[Light]) > VQDamage::LightBreakLevel)
        {
            bLightBroken[Light] = true;
        }
    }
}
