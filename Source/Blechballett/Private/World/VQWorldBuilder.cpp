/*
 * Turns a JSON description of a city into instanced meshes and into the lists of roads, junctions,
 * land, footprints and spawn points. The file is read and parsed in full before the old city is
 * touched; then the old components and lists are cleared and each section of the JSON is walked in
 * turn. Anything visible is queued as an instance in a batch named by a key, and only at the end
 * does each batch become one instanced component. The spatial index is invalidated before the
 * lists are refilled and rebuilt as the last step.
 */
#include "VQWorldBuilder.h"

#include "VQInstancedScenery.h"

#include "Components/HierarchicalInstancedStaticMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "Json/JsonObject.h"
#include "Json/JsonSerializer.h"
#include "Logging/LogMacros.h"
#include "Materials/MaterialInterface.h"
#include "Misc/FileHelper.h"
#include "Misc/PackageName.h"
#include "Misc/StringUtil.h"
#include "UObject/ReflectedFunction.h"

#include <cmath>

DEFINE_LOG_CATEGORY_STATIC(LogVQWorldBuilder, Log);

IMPLEMENT_CLASS(AVQWorldBuilder, "Blechballett")
{
    Class.AddProperty("SpawnNames", &AVQWorldBuilder::SpawnNames);
    Class.AddProperty("SpawnTransforms", &AVQWorldBuilder::SpawnTransforms);
    Class.AddFunction("BuildFromJson", &AVQWorldBuilder::BuildFromJson);
    Class.AddFunction("GetSpawns", &AVQWorldBuilder::GetSpawns);
}

namespace
{
// The kit meshes the builder itself names: looked for in the content root's kit first, so a city
// with a root of its own brings its own, and in the shared kit when the root has none.
constexpr const char* SharedKit = "/Game/World/Kit/";

// Gives Default for a missing key or a value that cannot be read as a number. The call's result
// decides, so whatever a failed read leaves in Value never gets out.
double Number(const FJsonObject& Object, const FString& Key, double Default)
{
    double Value = Default;
    return Object.TryGetNumberField(Key, Value) ? Value : Default;
}

bool Flag(const FJsonObject& Object, const FString& Key, bool Default)
{
    bool Value = Default;
    return Object.TryGetBoolField(Key, Value) ? Value : Default;
}

// Entry Index of a JSON array of numbers; 0 past its end or for a value that is not a number.
double At(const FJsonValueArray& Items, size_t Index)
{
    double Value = 0.0;
    return Index < Items.size() && Items[Index]->TryGetNumber(Value) ? Value : 0.0;
}

// A missing key gives the shared empty array, so the section loops simply do nothing. The
// reference points into Object otherwise, which must therefore outlive its use.
const FJsonValueArray& List(const FJsonObject& Object, const FString& Key)
{
    static const FJsonValueArray Empty;
    const FJsonValueArray* Items = nullptr;
    return Object.TryGetArrayField(Key, Items) && Items ? *Items : Empty;
}

// Numbers of an array value (entries that are not numbers read as 0).
std::vector<double> Numbers(const FJsonValue& Value)
{
    std::vector<double> Out;
    for (size_t I = 0; I < Value.AsArray().size(); ++I)
    {
        Out.push_back(At(Value.AsArray(), I));
    }
    return Out;
}

// Fills missing components with 0, so [200, 300] reads as (200, 300, 0); ReadJsonVector gives the
// zero vector for the same input.
FVector Triple(const FJsonObject& Object, const FString& Key)
{
    const FJsonValueArray& Items = List(Object, Key);
    return FVector(At(Items, 0), At(Items, 1), At(Items, 2));
}

// Adds a slash only where neither side brings one: "/Game/City" and "Kit" give "/Game/City/Kit".
// An empty root returns the name unchanged.
FString JoinPath(const FString& Root, const FString& Name)
{
    if (Root.empty() || Root.back() == '/' || Root.back() == '\\' || (!Name.empty() && Name.front() == '/'))
    {
        return Root + Name;
    }
    return Root + "/" + Name;
}

FString BaseName(const FString& Path)
{
    const size_t Slash = Path.find_last_of("/\\");
    return Slash == FString::npos ? Path : Path.substr(Slash + 1);
}

// The root's kit mesh of that name when the root has it, else the shared kit's.
FString KitMesh(const FString& Root, const FString& Name)
{
    const FString Own = JoinPath(Root, "Kit/" + Name);
    // Only the root's own mesh is checked. The shared path is returned unseen, so callers with a
    // fallback must test the result again.
    return FPackageName::DoesPackageExist(Own) ? Own : FString(SharedKit) + Name;
}

// Yaw is in degrees about the vertical axis; pitch and roll stay zero, so whatever is placed
// through here stands upright.
FTransform Placement(const FVector& Location, float Yaw, const FVector& Scale)
{
    return FTransform(FRotator(0.0, Yaw, 0.0).Quaternion(), Location, Scale);
}

float Float(double Value)
{
    return static_cast<float>(Value);
}
} // namespace

// A root is created only if the base class has not already set one. It is static because the city
// does not move once it is built.
AVQWorldBuilder::AVQWorldBuilder()
{
    if (!GetRootComponent())
    {
        SetRootComponent(CreateDefaultSubobject<USceneComponent>("Root"));
    }
    GetRootComponent()->SetMobility(EComponentMobility::Static);
}

FVector AVQWorldBuilder::ReadJsonVector(const FJsonObject& Object, const FString& Key)
{
    const FJsonValueArray* Items = nullptr;
    if (!Object.TryGetArrayField(Key, Items) || !Items || Items->size() < 3)
    {
        return FVector::ZeroVector;
    }
    return FVector(At(*Items, 0), At(*Items, 1), At(*Items, 2));
}

// Asset loading wants package and object name: "MI_Concrete" under "/Game/City" becomes
// "/Game/City/MI_Concrete.MI_Concrete". A name with a leading slash ignores the root.
FString AVQWorldBuilder::JoinMaterialPath(const FString& Root, const FString& Name)
{
    const FString Path = !Name.empty() && Name.front() == '/' ? Name : JoinPath(Root, Name);
    return Path + "." + BaseName(Path);
}

// A name without a leading slash is taken for an engine shape, so "Cube" becomes
// "/Engine/BasicShapes/Cube.Cube". Kit paths therefore need a content root that starts with a
// slash. A path that already contains a dot is used as it stands, any other gets its object name
// appended.
UStaticMesh* AVQWorldBuilder::ResolveMeshPath(const FVQBuilderMesh& Desc)
{
    FString Path = !Desc.MeshPath.empty() && Desc.MeshPath.front() == '/'
                       ? Desc.MeshPath
                       : "/Engine/BasicShapes/" + Desc.MeshPath + "." + Desc.MeshPath;
    if (Path.find('.') == FString::npos)
    {
        Path += "." + BaseName(Path);
    }
    return LoadObject<UStaticMesh>(nullptr, Path);
}

void AVQWorldBuilder::AddBuilderInstance(const FString& Key, const FVQBuilderMesh& Desc,
                                         const FTransform& Transform, const std::vector<float>& Floats)
{
    const FString Lower = FStringUtil::ToLower(Key);
    MeshDescs.try_emplace(Lower, Key, Desc);
    auto [It, bNew] = Batches.try_emplace(Lower);
    if (bNew)
    {
        BatchOrder.push_back(Lower);
    }
    It->second.Transforms.push_back(Transform);
    It->second.CustomData.insert(It->second.CustomData.end(), Floats.begin(), Floats.end());
}

// Makes the components in the order in which the keys were first used. A batch whose mesh does not
// load is reported and left out, and the rest of the city is still built.
void AVQWorldBuilder::CreateInstancedComponents(const FString& ContentRoot)
{
    for (const FString& Lower : BatchOrder)
    {
        const FVQBuilderBatch& Batch = Batches[Lower];
        const auto& [Key, Desc] = MeshDescs[Lower];
        UStaticMesh* Mesh = Batch.Transforms.empty() ? nullptr : ResolveMeshPath(Desc);
        if (!Mesh)
        {
            if (!Batch.Transforms.empty())
            {
                UE_LOG(LogVQWorldBuilder, Warning, "{}: no mesh \"{}\", its {} instances are left out", Key,
                       Desc.MeshPath, Batch.Transforms.size());
            }
            continue;
        }
        FVQInstancedScenery Kind{
            FName("I_" + Key), Mesh,         {},
            Desc.bCollide,     Desc.bShadow, Desc.CullDistance > 0.f ? int32(Desc.CullDistance) : 0,
            Desc.NumCustomData};
        for (const FString& Material : Desc.Materials)
        {
            // Added even when the load gives null, so that the materials after it keep their
            // places in the list.
            Kind.Materials.push_back(
                LoadObject<UMaterialInterface>(nullptr, JoinMaterialPath(ContentRoot, Material)));
        }
        VQAddInstancedScenery(*this, Kind, Batch.Transforms, Batch.CustomData);
    }
    Batches.clear();
    BatchOrder.clear();
}

// Returns false only when the file cannot be read or parsed, and then the previous city stays
// whole. Meshes that are missing later cause warnings but still count as success.
bool AVQWorldBuilder::BuildFromJson(FString JsonPath, FString Assets)
{
    FString Text;
    if (!FFileHelper::LoadFileToString(Text, JsonPath))
    {
        UE_LOG(LogVQWorldBuilder, Error, "{}: the city file cannot be read; the city is left as it was",
               JsonPath);
        return false;
    }
    std::shared_ptr<FJsonObject> City;
    FJsonReadError ReadError;
    if (!FJsonSerializer::Deserialize(Text, City, ReadError) || !City)
    {
        UE_LOG(LogVQWorldBuilder, Error, "{}: not a JSON object ({}); the city is left as it was", JsonPath,
               ReadError.ToString());
        return false;
    }
    BuildCity(*City, Assets);
    return true;
}

void AVQWorldBuilder::BuildCity(const FJsonObject& City, const FString& Assets)
{
    // Collected first and destroyed in a second loop, because RemoveInstanceComponent changes the
    // list being walked. Only instanced mesh components go; others on the actor are kept.
    std::vector<UActorComponent*> Old;
    for (UActorComponent* Component : GetInstanceComponents())
    {
        if (Component && Component->IsA<UHierarchicalInstancedStaticMeshComponent>())
        {
            Old.push_back(Component);
        }
    }
    for (UActorComponent* Component : Old)
    {
        RemoveInstanceComponent(Component);
        Component->DestroyComponent();
    }
    Roads.clear();
    Junctions.clear();
    Footprints.clear();
    FootprintYaw.clear();
    GreenAreas.clear();
    LandAreas.clear();
    SpawnNames.clear();
    SpawnTransforms.clear();
    Batches.clear();
    BatchOrder.clear();
    InvalidateSpatialIndex();

    // Only the name comes from the file here; the sea and the minimap colour are the same for each
    // city built this way.
    MapDisplayName = City.GetStringField("name");
    bHasSea = true;
    MinimapGround = FLinearColor(0.115f, 0.135f, 0.115f, 1.f);

    for (const auto& Entry : List(City, "roads"))
    {
        // Held here: an entry that is not an object gives a fresh empty one, which must outlive Json.
        const std::shared_ptr<FJsonObject> EntryObject = Entry->AsObject();
        const FJsonObject& Json = *EntryObject;
        FVQRoad Road;
        for (const auto& Point : List(Json, "points"))
        {
            const FJsonValueArray& P = Point->AsArray();
            Road.Points.emplace_back(At(P, 0), At(P, 1), At(P, 2));
        }
        Road.Width = Float(Number(Json, "width", 700.0));
        // A count of 0 or less becomes one lane, so a road has at least one lane per direction.
        Road.LanesPerDir = FMath::Max(1, int32(Number(Json, "lanes", 1.0)));
        Road.SpeedKmh = Float(Number(Json, "speed", 50.0));
        // Clamped before the cast so that the enum gets a value from 0 to 5: 9 becomes 5, and a
        // missing entry becomes 2.
        Road.Class = EVQRoadClass(FMath::Clamp(int32(Number(Json, "cls", 2.0)), 0, 5));
        Road.bOneWay = false;
        Road.bMedian = Road.Class == EVQRoadClass::Highway;
        // A single point has no direction to drive in, so such a road is dropped. An index into
        // Roads can therefore differ from the position in the file.
        if (Road.Points.size() >= 2)
        {
            Roads.push_back(std::move(Road));
        }
    }
    for (const auto& Entry : List(City, "junctions"))
    {
        const std::shared_ptr<FJsonObject> EntryObject = Entry->AsObject();
        const FJsonObject& Json = *EntryObject;
        FVQJunction Junction;
        Junction.Location = ReadJsonVector(Json, "pos");
        Junction.Radius = Float(Number(Json, "radius", 800.0));
        Junctions.push_back(Junction);
    }
    for (const auto& Entry : List(City, "landQuads"))
    {
        const FJsonValueArray& Q = Entry->AsArray();
        // Four numbers per entry: X and Y of one corner, then X and Y of the other. Missing ones
        // read as 0.
        LandAreas.emplace_back(FVector2D(At(Q, 0), At(Q, 1)), FVector2D(At(Q, 2), At(Q, 3)));
    }

    for (const auto& Entry : List(City, "buildings"))
    {
        const std::shared_ptr<FJsonObject> EntryObject = Entry->AsObject();
        const FJsonObject& Json = *EntryObject;
        const FVector Pos = ReadJsonVector(Json, "pos");
        const FVector Size = Triple(Json, "size");
        const FVector Tint = Triple(Json, "tint");
        const float Yaw = Float(Number(Json, "yaw", 0.0));
        const FString Facade = Json.GetStringField("facade");
        const FString Roof = Json.GetStringField("roof");
        const FString RoofMat = Json.GetStringField("roofMat");
        const float RoofH = Float(Number(Json, "roofH", 0.0));
        // Two switches packed into one float: 1 for a shop, 2 for shutters, so 3 means both.
        const float Flags =
            (Flag(Json, "shop", false) ? 1.f : 0.f) + (Flag(Json, "shutters", false) ? 2.f : 0.f);
        // The nine values follow a fixed order and their number must equal the 9 in the wall and
        // roof descriptions below. Walls and roof of a building receive the same set.
        const std::vector<float> Floats = {Float(Tint.X),
                                           Float(Tint.Y),
                                           Float(Tint.Z),
                                           Float(Size.X),
                                           Float(Size.Y),
                                           Float(Pos.Z),
                                           Float(Number(Json, "floors", 3.0)),
                                           Flags,
                                           Float(Number(Json, "ground", 0.0))};
        FVQBuilderMesh Wall{"Cube", {"MI_Facade_" + Facade}, 9, true, true, 0.f};
        // The engine cube is 100 cm wide and centred on its origin, hence the 0.01 and the lift by
        // half the height. A building 900 cm high standing at Z 0 gets its centre at 450 and a Z
        // scale of 9.
        AddBuilderInstance("Wall_" + Facade, Wall,
                           Placement(FVector(Pos.X, Pos.Y, Pos.Z + Size.Z / 2), Yaw, Size * 0.01), Floats);
        // Roofs of 10 cm or less count as flat and get no mesh, and neither does a roof name other
        // than gable or hip. The roof's origin sits on top of the walls without the half height
        // added for them: walls of 900 and a roof of 300 give Z 900 and scale 3.
        if (RoofH > 10.f)
        {
            const FTransform RoofPlacement = Placement(FVector(Pos.X, Pos.Y, Pos.Z + Size.Z), Yaw,
                                                       FVector(Size.X * 0.01, Size.Y * 0.01, RoofH * 0.01));
            if (FStringUtil::EqualsIgnoreCase(Roof, "gable"))
            {
                FVQBuilderMesh Gable{KitMesh(Assets, "SM_Kit_RoofGable"),
                                     {"MI_Roof_" + RoofMat, "MI_Facade_" + Facade},
                                     9,
                                     true,
                                     true,
                                     0.f};
                // A gable also shows the facade material, so its key names both materials, while
                // the hip roof's key needs only the roof's.
                AddBuilderInstance("Gable_" + RoofMat + "_" + Facade, Gable, RoofPlacement, Floats);
            }
            else if (FStringUtil::EqualsIgnoreCase(Roof, "hip"))
            {
                FVQBuilderMesh Hip{
                    KitMesh(Assets, "SM_Kit_RoofHip"), {"MI_Roof_" + RoofMat}, 9, true, true, 0.f};
                AddBuilderInstance("Hip_" + RoofMat, Hip, RoofPlacement, Floats);
            }
        }
        if (!Flag(Json, "noFootprint", false))
        {
            // The rectangle is the footprint before rotation: a 400 by 200 building at (1000, 0)
            // gives (800, -100) to (1200, 100). The yaw goes to FootprintYaw at the same index, so
            // the two lists must grow together.
            Footprints.emplace_back(FVector2D(Pos.X - Size.X / 2, Pos.Y - Size.Y / 2),
                                    FVector2D(Pos.X + Size.X / 2, Pos.Y + Size.Y / 2));
            FootprintYaw.push_back(Yaw);
        }
    }

    // Entries in "parts" refer to these by position, so none may be skipped here, even one whose
    // mesh does not exist.
    std::vector<std::pair<FString, FVQBuilderMesh>> Parts;
    for (const auto& Entry : List(City, "partMeshes"))
    {
        const std::shared_ptr<FJsonObject> EntryObject = Entry->AsObject();
        const FJsonObject& Json = *EntryObject;
        const FString Name = Json.GetStringField("name");
        Parts.emplace_back("Part_" + Name, FVQBuilderMesh{JoinPath(JoinPath(Assets, "Kit"), Name),
                                                          {},
                                                          3,
                                                          Flag(Json, "collide", false),
                                                          Flag(Json, "shadow", true),
                                                          Float(Number(Json, "cull", 0.0))});
    }
    if (!Parts.empty())
    {
        for (const auto& Entry : List(City, "parts"))
        {
            // Order of the numbers: mesh index, X, Y, Z, yaw, three scales and optionally three
            // colour values. Fewer than 8 drop the part; 8 to 10 leave it white.
            const std::vector<double> P = Numbers(*Entry);
            if (P.size() < 8)
            {
                continue;
            }
            // Signed, so that a negative index is seen as such instead of wrapping to a huge one.
            // Fractions are cut off: 2.9 refers to part 2.
            const int64 Mesh = int64(P[0]);
            if (Mesh < 0 || Mesh >= int64(Parts.size()))
            {
                continue;
            }
            const std::vector<float> Colour = P.size() >= 11
                                                  ? std::vector<float>{Float(P[8]), Float(P[9]), Float(P[10])}
                                                  : std::vector<float>{1.f, 1.f, 1.f};
            AddBuilderInstance(Parts[size_t(Mesh)].first, Parts[size_t(Mesh)].second,
                               Placement(FVector(P[1], P[2], P[3]), Float(P[4]), FVector(P[5], P[6], P[7])),
                               Colour);
        }
    }

    for (const auto& Entry : List(City, "pillars"))
    {
        const std::shared_ptr<FJsonObject> EntryObject = Entry->AsObject();
        const FJsonObject& Json = *EntryObject;
        const FVector Pos = ReadJsonVector(Json, "pos");
        const float Height = Float(Number(Json, "height", 500.0));
        const float Width = Float(Number(Json, "width", 800.0));
        // Pos is the foot of the pillar. It is 180 cm thick along its yaw direction and Width
        // across; the default height of 500 puts the centre 250 up with a Z scale of 5.
        AddBuilderInstance("Pillar", {"Cube", {"MI_Concrete"}, 0, true, true, 0.f},
                           Placement(FVector(Pos.X, Pos.Y, Pos.Z + Height / 2),
                                     Float(Number(Json, "yaw", 0.0)),
                                     FVector(1.8, Width * 0.01, Height * 0.01)),
                           {});
    }

    // Looked for only in the city's own kit, with no shared fallback, and tested once because the
    // answer is the same for each lamp.
    const FString LampArm = JoinPath(Assets, "Kit/SM_Kit_LampArm");
    const bool bHasLampArm = FPackageName::DoesPackageExist(LampArm);
    for (const auto& Entry : List(City, "props"))
    {
        const std::shared_ptr<FJsonObject> EntryObject = Entry->AsObject();
        const FJsonObject& Json = *EntryObject;
        const FVector Pos = ReadJsonVector(Json, "pos");
        const FString Kind = Json.GetStringField("kind");
        const float Yaw = Float(Number(Json, "yaw", 0.0));
        const double S = Float(Number(Json, "scale", 1.0));
        // Used as an index into the three-entry tables for trees, so it must stay within 0 to 2.
        const int32 Variant = FMath::Clamp(int32(Number(Json, "variant", 0.0)), 0, 2);
        if (FStringUtil::EqualsIgnoreCase(Kind, "lamp"))
        {
            // A scale of 8 on the 100 cm cylinder makes a pole of 800 cm, and the centre at 400
            // stands it on the ground. Lamps ignore the prop's scale.
            AddBuilderInstance("LampPole", {"Cylinder", {"/Game/City/MI_Pole"}, 0, true, true, 0.f},
                               Placement(Pos + FVector(0, 0, 400), Yaw, FVector(0.16, 0.16, 8)), {});
            if (bHasLampArm)
            {
                AddBuilderInstance("LampArm", {LampArm, {}, 3, false, true, 60000.f},
                                   Placement(Pos + FVector(0, 0, 800), Yaw, FVector(1, 1, 1)),
                                   {1.f, 1.f, 1.f});
            }
            else
            {
                // Without an arm mesh a box 150 cm long hangs at the pole's top, its centre moved
                // 70 cm along the yaw so that it reaches out to one side. At yaw 90 the shift is
                // (0, 70).
                const double Rad = FMath::DegreesToRadians(double(Yaw));
                AddBuilderInstance("LampHead", {"Cube", {"/Game/City/MI_LampHead"}, 0, false, false, 80000.f},
                                   Placement(Pos + FVector(70 * std::cos(Rad), 70 * std::sin(Rad), 805), Yaw,
                                             FVector(1.5, 0.32, 0.12)),
                                   {});
            }
        }
        else if (FStringUtil::EqualsIgnoreCase(Kind, "tree"))
        {
            // The trunk tables are scales on a cylinder 100 cm high and 100 cm across, so 2.6 is a
            // 260 cm trunk and 0.3 makes it 30 cm thick.
            static const double TrunkHeight[3] = {2.6, 3.0, 1.8};
            static const double TrunkRadius[3] = {0.3, 0.24, 0.3};
            static const FVector CrownScale[3] = {FVector(6.5, 6.5, 6), FVector(4.2, 4.2, 9.5),
                                                  FVector(3.6, 3.6, 3.4)};
            static const char* Crowns[3] = {"SM_Kit_CrownA", "SM_Kit_CrownB", "SM_Kit_CrownC"};
            const double H = TrunkHeight[Variant];
            const double R = TrunkRadius[Variant];
            // The centre lies at half the trunk's height, 50 * H * S: variant 0 at scale 2 is 520
            // cm high with its centre at 260.
            AddBuilderInstance("Trunk", {"Cylinder", {"/Game/City/MI_Trunk"}, 0, true, true, 150000.f},
                               Placement(Pos + FVector(0, 0, 50 * H * S), Yaw, FVector(R * S, R * S, H * S)),
                               {});
            const FString Crown = KitMesh(Assets, Crowns[Variant]);
            if (FPackageName::DoesPackageExist(Crown))
            {
                // The crown starts below the trunk's top so that the two overlap: at 182 of 260 cm
                // for variant 0, at 120 of 300 for variant 1. The variant is in the key because
                // each has its own mesh.
                AddBuilderInstance("Crown_" + std::to_string(Variant), {Crown, {}, 0, false, true, 150000.f},
                                   Placement(Pos + FVector(0, 0, S * (Variant == 1 ? 120.0 : 70.0 * H)), Yaw,
                                             CrownScale[Variant] * S),
                                   {});
            }
            else
            {
                // With no crown mesh in either kit, each variant gets the same sphere. Its key has
                // no number, which keeps it out of the batches made for kit crowns.
                AddBuilderInstance("Crown", {"Sphere", {"/Game/City/MI_Crown"}, 0, false, true, 0.f},
                                   Placement(Pos + FVector(0, 0, 470 * S), Yaw, FVector(3.4, 3.1, 3.6) * S),
                                   {});
            }
        }
        else if (FStringUtil::EqualsIgnoreCase(Kind, "bush"))
        {
            // Variants 0 and 1 share one mesh and one batch. The crown mesh is sunk by 60 cm times
            // the scale, and a bush whose mesh is missing is left out without a substitute.
            const int32 B = Variant == 2 ? 2 : 0;
            const FString Bush = KitMesh(Assets, B == 2 ? "SM_Kit_CrownC" : "SM_Kit_CrownA");
            if (FPackageName::DoesPackageExist(Bush))
            {
                AddBuilderInstance("Bush_" + std::to_string(B), {Bush, {}, 0, false, false, 40000.f},
                                   Placement(Pos - FVector(0, 0, 60 * S), Yaw, FVector(5, 5, 3.6) * S), {});
            }
        }
    }

    for (const auto& Entry : List(City, "spawns"))
    {
        const std::shared_ptr<FJsonObject> EntryObject = Entry->AsObject();
        const FJsonObject& Json = *EntryObject;
        // Name and transform are added together, so an index means the same spawn in both lists,
        // and GetSpawns hands them out in that pairing.
        SpawnNames.push_back(Json.GetStringField("name"));
        SpawnTransforms.push_back(
            Placement(ReadJsonVector(Json, "pos"), Float(Number(Json, "yaw", 0.0)), FVector(1, 1, 1)));
    }

    // After the last section, because it empties the batches: an instance queued later would not
    // appear.
    CreateInstancedComponents(Assets);
    RebuildSpatialIndex();
}

void AVQWorldBuilder::GetSpawns(std::vector<FString>& Names, std::vector<FTransform>& Transforms) const
{
    Names = SpawnNames;
    Transforms = SpawnTransforms;
}
