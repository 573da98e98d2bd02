#include "VQRoadNetwork.h"

#include "Components/SceneComponent.h"
#include "Engine/World.h"

IMPLEMENT_PACKAGE_ENUM(
    EVQRoadClass, "EVQRoadClass", "Blechballett",
    {{"Highway", 0}, {"Main", 1}, {"Street", 2}, {"Country", 3}, {"Ramp", 4}, {"Track", 5}})

IMPLEMENT_STRUCT(FVQRoad, "Blechballett")
{
    Struct.AddProperty("Points", &FVQRoad::Points);
    Struct.AddProperty("Width", &FVQRoad::Width);
    Struct.AddProperty("LanesPerDir", &FVQRoad::LanesPerDir);
    Struct.AddProperty("SpeedKmh", &FVQRoad::SpeedKmh);
    Struct.AddProperty("Class", &FVQRoad::Class);
    Struct.AddProperty("bOneWay", &FVQRoad::bOneWay);
    Struct.AddProperty("bMedian", &FVQRoad::bMedian);
}

IMPLEMENT_STRUCT(FVQJunction, "Blechballett")
{
    Struct.AddProperty("Location", &FVQJunction::Location);
    Struct.AddProperty("Radius", &FVQJunction::Radius);
    Struct.AddProperty("bSignal", &FVQJunction::bSignal);
    Struct.AddProperty("PhaseOffset", &FVQJunction::PhaseOffset);
}

IMPLEMENT_CLASS(AVQRoadNetwork, "Blechballett")
{
    constexpr EPropertyFlags Visible = CPF_Edit | CPF_EditConst;
    Class.AddProperty("Roads", &AVQRoadNetwork::Roads).SetPropertyFlags(Visible);
    Class.AddProperty("Junctions", &AVQRoadNetwork::Junctions).SetPropertyFlags(Visible);
    Class.AddProperty("Footprints", &AVQRoadNetwork::Footprints).SetPropertyFlags(Visible);
    Class.AddProperty("FootprintYaw", &AVQRoadNetwork::FootprintYaw).SetPropertyFlags(Visible);
    Class.AddProperty("GreenAreas", &AVQRoadNetwork::GreenAreas).SetPropertyFlags(Visible);
    Class.AddProperty("LandAreas", &AVQRoadNetwork::LandAreas).SetPropertyFlags(Visible);
    Class.AddProperty("bHasSea", &AVQRoadNetwork::bHasSea).SetPropertyFlags(Visible);
    Class.AddProperty("MapDisplayName", &AVQRoadNetwork::MapDisplayName).SetPropertyFlags(CPF_Edit);
    Class.AddProperty("MinimapGround", &AVQRoadNetwork::MinimapGround).SetPropertyFlags(CPF_Edit);
    Class.AddProperty("MinimapWater", &AVQRoadNetwork::MinimapWater).SetPropertyFlags(CPF_Edit);
}

AVQRoadNetwork::AVQRoadNetwork()
{
    USceneComponent* Root = CreateDefaultSubobject<USceneComponent>("Root");
    SetRootComponent(Root);
    PrimaryActorTick.bCanEverTick = false;
}

AVQRoadNetwork* AVQRoadNetwork::Get(UWorld* World)
{
    if (!World)
    {
        return nullptr;
    }
    for (TActorIterator<AVQRoadNetwork> It(World); It; ++It)
    {
        return *It;
    }
    return nullptr;
}

void AVQRoadNetwork::BeginPlay()
{
    Super::BeginPlay();
}

// The adders' behaviour comes with the road network's queries; they are declared here so that
// scripts and the editor can name them.
void AVQRoadNetwork::AddFootprint(FVector2D Min, FVector2D Max, bool bGreen) {}

void AVQRoadNetwork::AddRoadSimple(const std::vector<FVector>& Points, float WidthCm, float SpeedKmh,
                                   int32 ClassIndex, int32 LanesPerDir)
{
}
