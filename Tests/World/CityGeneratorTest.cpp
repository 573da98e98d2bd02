// The procedural city: its layout for a seed, the dressing of its roads, the contents of its blocks,
// the signal lamps that follow the junction phases, and a built city saved and loaded again.

#include "VQCityGenerator.h"

#include "Components/HierarchicalInstancedStaticMeshComponent.h"
#include "Engine/LevelLoader.h"
#include "Engine/LevelWriter.h"
#include "Engine/World.h"
#include "UObject/ReflectedFunction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
// Builds procedural cities in a bare editor world and checks their roads, blocks, signal lamps,
// spawns and saved form. A generator first collects placements in named batches, then turns them
// into instanced mesh components; Batch and Count look at the first stage, Kind at the second.
// Tests of single building steps call one helper and read the batches, while whole-city tests call
// Build and read the components. Digests reduces the components to comparable numbers, so that two
// cities can be compared down to the order of their instances.
class CityGenerator : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld(EWorldType::Editor);
        Generator = Spawn();
    }
    void TearDown() override
    {
        // Loaded stays null except in the save and load test, so both worlds go through the same
        // null check. The generators are actors of these worlds and are not destroyed one by one.
        for (UWorld* Each : {World, Loaded})
        {
            if (Each)
            {
                Each->DestroyWorld();
            }
        }
    }
    // Adds a further generator to the same world, with batches of its own. Tests use this where
    // instances left from an earlier step would upset their counts.
    AVQCityGenerator* Spawn()
    {
        FActorSpawnParameters Parameters;
        Parameters.ObjectFlags = RF_NoFlags;
        return World->SpawnActor<AVQCityGenerator>(AVQCityGenerator::StaticClass(), nullptr, Parameters);
    }
    // Searches the created components, so it finds nothing before the batches have become
    // components. Null also comes back for a kind that was not placed, or when the component of
    // that name has another type.
    static UHierarchicalInstancedStaticMeshComponent* Kind(const AVQCityGenerator* City, const char* Name)
    {
        for (UActorComponent* Component : City->GetInstanceComponents())
        {
            if (Component && Component->GetFName() == FName(Name))
            {
                return Cast<UHierarchicalInstancedStaticMeshComponent>(Component);
            }
        }
        return nullptr;
    }
    // Points into the generator's own batch instead of copying it, so use the result before the
    // batches change. Null means that nothing of this kind has been placed.
    const FVQCityBatch* Batch(const char* Name) const
    {
        const auto It = Generator->GetCityBatches().find(FName(Name));
        return It == Generator->GetCityBatches().end() ? nullptr : &It->second;
    }
    // A missing batch counts as zero, so a test can expect "none placed" without a null check.
    size_t Count(const char* Name) const
    {
        const FVQCityBatch* Found = Batch(Name);
        return Found ? Found->Transforms.size() : 0;
    }

    UWorld* World = nullptr;
    // Kept in the fixture, not in the test, so that TearDown destroys it even when an ASSERT
    // leaves the test early.
    UWorld* Loaded = nullptr;
    AVQCityGenerator* Generator = nullptr;
};

// FNV-1a over the exact bits of every instance transform and custom float of a component.
uint64 Digest(const UInstancedStaticMeshComponent& Component)
{
    uint64 Hash = 1469598103934665603ull;
    // Values are narrowed to float before hashing, so differences too small for a float do not
    // count. Equality is by bits, not by value: 0.0 and -0.0 give different hashes.
    const auto Mix = [&Hash](double Value)
    {
        const float Narrow = float(Value);
        uint32 Bits = 0;
        std::memcpy(&Bits, &Narrow, sizeof(Bits));
        for (int32 Byte = 0; Byte < 4; ++Byte)
        {
            // Shifting takes the lowest byte first whatever the machine's byte order: 1.0f is
            // 0x3F800000 and goes in as 00, 00, 80, 3F. The unsigned product wraps modulo 2^64 by
            // definition.
            Hash = (Hash ^ ((Bits >> (8 * Byte)) & 0xFF)) * 1099511628211ull;
        }
    };
    // The hash depends on order, so the same instances placed in another order give another
    // digest. The pinned values below also rest on the order of the ten numbers taken from each
    // transform.
    for (const FInstancedStaticMeshInstanceData& Instance : Component.PerInstanceSMData)
    {
        const FTransform& T = Instance.Transform;
        for (const double V :
             {T.GetLocation().X, T.GetLocation().Y, T.GetLocation().Z, T.GetRotation().X, T.GetRotation().Y,
              T.GetRotation().Z, T.GetRotation().W, T.GetScale3D().X, T.GetScale3D().Y, T.GetScale3D().Z})
        {
            Mix(V);
        }
    }
    for (const float V : Component.PerInstanceSMCustomData)
    {
        Mix(V);
    }
    return Hash;
}

// Keyed by component name, so the order in which components were created does not matter. The
// instance count stands beside the hash so that a test can also check it alone.
std::map<FString, std::pair<int32, uint64>> Digests(const AVQCityGenerator& City)
{
    std::map<FString, std::pair<int32, uint64>> Out;
    for (UActorComponent* Component : City.GetInstanceComponents())
    {
        if (const auto* Instanced = Cast<UInstancedStaticMeshComponent>(Component))
        {
            Out[Instanced->GetName()] = {Instanced->GetInstanceCount(), Digest(*Instanced)};
        }
    }
    return Out;
}
} // namespace

TEST_F(CityGenerator, TheSeededCityHasItsRoadsJunctionsSignalsAndSpawns)
{
    FString Result;
    FString Error;
    // Build is called by its name through reflection here, which also checks that it can be
    // reached that way; the other tests call it directly.
    ASSERT_TRUE(CallFunctionByNameWithArguments(Generator, "Build", Result, Error)) << Error;
    // The grid has 17 lines each way with 16 pieces per line, so 17 * 16 * 2 = 544 roads. The ring
    // therefore starts at index 544, and ten roads follow the grid in all.
    ASSERT_EQ(Generator->Roads.size(), 554u);
    // Grid roads interleave per index pair: (j, k) along y, then (j, k) along x.
    EXPECT_EQ(Generator->Roads[0].Points, (std::vector<FVector>{{-80000, -80000, 0}, {-80000, -70000, 0}}));
    EXPECT_EQ(Generator->Roads[1].Points, (std::vector<FVector>{{-80000, -80000, 0}, {-70000, -80000, 0}}));
    EXPECT_EQ(Generator->Roads[2].Points[0], FVector(-80000, -70000, 0));
    EXPECT_EQ(Generator->Roads[0].Class, EVQRoadClass::Main);
    // One line takes 16 index pairs of two roads each, so index 32 is the first road of the second
    // line, -7.
    EXPECT_EQ(Generator->Roads[2 * 16].Class, EVQRoadClass::Street) << "line -7 is a street";
    const FVQRoad& Ring = Generator->Roads[544];
    EXPECT_EQ(Ring.Class, EVQRoadClass::Highway);
    EXPECT_TRUE(Ring.bMedian);
    EXPECT_EQ(Ring.Points.size(), 93u);
    // The ring is closed by repeating its first point, so 93 points make 92 segments.
    EXPECT_EQ(Ring.Points.front(), Ring.Points.back());
    EXPECT_EQ(Generator->Roads[549].Points.size(), 121u);
    for (int32 Link = 550; Link < 554; ++Link)
    {
        EXPECT_EQ(Generator->Roads[size_t(Link)].Points.size(), 25u);
        EXPECT_EQ(Generator->Roads[size_t(Link)].Class, EVQRoadClass::Country);
    }

    // 17 * 17 = 289 grid crossings come first, then 4 junctions of radius 2200, then 8 that
    // alternate between 1800 and 1000. The loops below rely on this order.
    ASSERT_EQ(Generator->Junctions.size(), 301u);
    int32 Signals = 0;
    for (size_t I = 0; I < 289; ++I)
    {
        Signals += Generator->Junctions[I].bSignal ? 1 : 0;
        EXPECT_GE(Generator->Junctions[I].PhaseOffset, 0.f);
        EXPECT_LT(Generator->Junctions[I].PhaseOffset, 24.f);
    }
    EXPECT_EQ(Signals, 9);
    // Line numbers run from -8 to 8, hence the shift by 8 and the row length of 17. (0, 0) is
    // index 8 * 17 + 8 = 144, and (8, 1) is 16 * 17 + 9 = 281.
    const auto JunctionAt = [&](int32 J, int32 I)
    { return Generator->Junctions[size_t((J + 8) * 17 + (I + 8))]; };
    EXPECT_FLOAT_EQ(JunctionAt(0, 0).Radius, 1300.f);
    EXPECT_FLOAT_EQ(JunctionAt(8, 1).Radius, 1100.f);
    EXPECT_FLOAT_EQ(JunctionAt(1, 2).Radius, 900.f);
    for (size_t I = 289; I < 293; ++I)
    {
        EXPECT_FLOAT_EQ(Generator->Junctions[I].Radius, 2200.f);
    }
    for (size_t I = 293; I < 301; ++I)
    {
        EXPECT_FLOAT_EQ(Generator->Junctions[I].Radius, (I - 293) % 2 == 0 ? 1800.f : 1000.f);
        EXPECT_FALSE(Generator->Junctions[I].bSignal);
    }

    // Each of the 9 signalled junctions has 48 lamps, so there are 432 records, one for each
    // SignalLamp instance. The tick pairs record and instance by index.
    EXPECT_EQ(Generator->LampJunction.size(), 9u * 48u);
    EXPECT_EQ(Generator->GetInstanceComponents().size(), 18u) << "every placed kind but LineYellow";
    ASSERT_NE(Kind(Generator, "SignalLamp"), nullptr);
    EXPECT_EQ(Kind(Generator, "SignalLamp")->GetInstanceCount(), 432);
    EXPECT_EQ(Kind(Generator, "LineYellow"), nullptr);
    EXPECT_EQ(Kind(Generator, "Ground")->GetCollisionEnabled(), ECollisionEnabled::QueryAndPhysics);
    // Thin markings are culled beyond 600 m. Zero switches distance culling off, so offices stay
    // visible on the skyline.
    EXPECT_EQ(Kind(Generator, "LineWhite")->InstanceEndCullDistance, 60000);
    EXPECT_EQ(Kind(Generator, "BldOffice")->InstanceEndCullDistance, 0);
    EXPECT_EQ(Kind(Generator, "BldOffice")->Mobility, EComponentMobility::Static);

    std::vector<FString> Names;
    std::vector<FTransform> Transforms;
    Generator->GetSpawns(Names, Transforms);
    EXPECT_EQ(Names, (std::vector<FString>{"Innenstadt", "Autobahn", "Landstraße", "Stadtrand"}));
    // FindNearestRoad looks roads up in the spatial index, so the index is brought up to date with
    // the new roads first.
    Generator->RebuildSpatialIndex();
    for (size_t I = 0; I < Names.size(); ++I)
    {
        // Traffic keeps right: each spawn stands right of its road's centre line as it faces.
        const FVector At = Transforms[I].GetLocation();
        EXPECT_DOUBLE_EQ(At.Z, 30.0) << Names[I];
        int32 Segment = -1;
        const int32 Road = Generator->FindNearestRoad(At, 500.f, nullptr, &Segment);
        ASSERT_GE(Road, 0) << Names[I];
        const FVector A = Generator->Roads[size_t(Road)].Points[size_t(Segment)];
        const FVector B = Generator->Roads[size_t(Road)].Points[size_t(Segment) + 1];
        const FVector Along = (B - A).GetSafeNormal2D();
        // Taking away the part along the road leaves the sideways offset. With A at the origin, a
        // road along +X and a spawn at (300, 200), it is (0, 200) in the plane.
        const FVector Offset = At - (A + Along * FVector::DotProduct(At - A, Along));
        const double Yaw = FMath::DegreesToRadians(Transforms[I].Rotator().Yaw);
        // At yaw 0 the right-hand side is +Y. An offset of (0, 200) then gives 200 and passes;
        // facing the other way gives -200 and fails.
        const FVector Right(-std::sin(Yaw), std::cos(Yaw), 0.0);
        EXPECT_GT(FVector::DotProduct(Offset, Right), 50.0) << Names[I];
        // The absolute value is needed because a spawn may face against the order of the road's
        // points. 0.9 allows about 26 degrees between heading and road.
        EXPECT_GT(std::abs(FVector::DotProduct(FVector(std::cos(Yaw), std::sin(Yaw), 0), Along)), 0.9)
            << Names[I];
    }
}

TEST_F(CityGenerator, TheSameSeedGivesTheSameCityToTheLastBit)
{
    Generator->Build();
    const auto First = Digests(*Generator);
    const std::vector<FVQJunction> Junctions = Generator->Junctions;
    const std::vector<FBox2D> Footprints = Generator->Footprints;
    // Both generators live in one world and use the default seed. Their digests can only match if
    // their components also carry the same names.
    AVQCityGenerator* Second = Spawn();
    Second->Build();
    EXPECT_EQ(Digests(*Second), First);
    ASSERT_EQ(Second->Junctions.size(), Junctions.size());
    for (size_t I = 0; I < Junctions.size(); ++I)
    {
        EXPECT_EQ(Second->Junctions[I].PhaseOffset, Junctions[I].PhaseOffset);
    }
    EXPECT_EQ(Second->Footprints.size(), Footprints.size());
    EXPECT_EQ(Second->GreenAreas.size(), Generator->GreenAreas.size());
    EXPECT_EQ(Second->LampSlot, Generator->LampSlot);

    // The seed 1337's city, pinned: a change in any draw, its order or the arithmetic shows here.
    EXPECT_EQ(First.at("Road").first, 856);
    EXPECT_EQ(First.at("Kerb").first, 1024);
    EXPECT_EQ(First.at("Hill").first, 44);
    EXPECT_EQ(First.at("SignalLamp").first, 432);
    // Eleven kinds are pinned; the rest are only compared between the two builds. A deliberate
    // change to the layout or to Digest needs new values here.
    const std::map<FString, uint64> Pinned = {
        {"Barrier", 13559418556315029810ull},   {"BldHouse", 5396654880460099265ull},
        {"BldOffice", 3815910384115179344ull},  {"Crown", 1732515955553601267ull},
        {"Hill", 15917383400175668502ull},      {"Kerb", 17673949318620143099ull},
        {"LineWhite", 11915165482069514890ull}, {"Road", 9392995480863767829ull},
        {"Roof", 1171190221931669760ull},       {"SignalLamp", 18415898873031038371ull},
        {"Trunk", 15869061270072819436ull}};
    for (const auto& [Name, Value] : Pinned)
    {
        EXPECT_EQ(First.at(Name).second, Value) << Name;
    }

    // The seed must reach the random draws: another one has to give different offices.
    Second->Seed = 4711;
    Second->Build();
    EXPECT_NE(Digests(*Second).at("BldOffice"), First.at("BldOffice"));
}

TEST_F(CityGenerator, ClearRemovesTheCityButKeepsHandMadeLandAreas)
{
    Generator->Build();
    // A component added by hand is removed together with the generated ones, whereas the land area
    // added below has to survive.
    auto* HandMade = NewObject<UHierarchicalInstancedStaticMeshComponent>(Generator, FName("HandMade"));
    Generator->AddInstanceComponent(HandMade);
    Generator->LandAreas.emplace_back(FVector2D(0, 0), FVector2D(10, 10));
    Generator->Clear();
    EXPECT_TRUE(Generator->GetInstanceComponents().empty());
    EXPECT_EQ(Generator->FindComponentByName("HandMade"), nullptr);
    EXPECT_TRUE(Generator->Roads.empty());
    EXPECT_TRUE(Generator->Junctions.empty());
    EXPECT_TRUE(Generator->Footprints.empty());
    EXPECT_TRUE(Generator->LampJunction.empty());
    EXPECT_TRUE(Generator->SpawnNames.empty());
    EXPECT_EQ(Generator->LandAreas.size(), 1u);
    EXPECT_FALSE(Generator->IsGridBuilt());
    EXPECT_EQ(Generator->FindNearestRoad(FVector(0, 0, 0), 1000.f), -1) << "no stale grid entry is followed";
    EXPECT_EQ(AVQRoadNetwork::Get(World), Generator);
    // The grid was unbuilt three lines above and is built once Get has returned, although there
    // are no roads. A built grid therefore does not mean that roads exist.
    EXPECT_TRUE(Generator->IsGridBuilt());
}

TEST_F(CityGenerator, RoadDressingSlabsMarkingsLampsAndBarriers)
{
    FVQRoad Street;
    Street.Points = {{0, 0, 0}, {10000, 0, 0}};
    Street.Width = 1200.f;
    Generator->DressRoad(Street, 2.f, 1200.f, 1200.f);
    ASSERT_EQ(Count("Road"), 1u);
    // Scales refer to a 100 cm cube, so this slab is 100 m by 12 m by 10 cm. It spans the full
    // road, because the trims shorten only the markings. With its top at the given height of 2,
    // its centre lies at 2 - 5 = -3.
    EXPECT_EQ(Batch("Road")->Transforms[0].GetScale3D(), FVector(100, 12, 0.1));
    EXPECT_DOUBLE_EQ(Batch("Road")->Transforms[0].GetLocation().Z, -3.0);
    ASSERT_EQ(Count("LineWhite"), 8u) << "dashes of 3 m every 9 m on the 76 m between the trims";
    for (size_t I = 0; I < 8; ++I)
    {
        // The first dash starts 300 past the trim and covers 1500 to 1800, centre 1650. The eighth
        // ends at 8100; a ninth would end at 9000, past the far trim at 8800.
        EXPECT_NEAR(Batch("LineWhite")->Transforms[I].GetLocation().X, 1200.0 + 300.0 + 900.0 * I + 150.0,
                    1e-6);
        EXPECT_NEAR(Batch("LineWhite")->Transforms[I].GetLocation().Z, 2.6, 1e-6);
    }

    struct FLampCase
    {
        double Length;
        std::vector<double> At;
    };
    // Places start 1200 along the road and repeat every 3500. On 2400 the first place would be
    // just 1200 from the far end and gets no lamp; on 7600, 1200 and 4700 fit, but 8200 lies
    // beyond the end.
    for (const FLampCase& Case :
         {FLampCase{2400, {}}, FLampCase{3600, {1200}}, FLampCase{7600, {1200, 4700}}})
    {
        AVQCityGenerator* Fresh = Spawn();
        Fresh->AddStreetLamps(FVector(0, 0, 0), FVector(Case.Length, 0, 0), 800.f);
        const auto& Batches = Fresh->GetCityBatches();
        // With no lamps there is no "Pole" batch at all, and at() would throw, so the count is
        // asked first.
        const size_t Poles = Batches.count(FName("Pole")) ? Batches.at(FName("Pole")).Transforms.size() : 0;
        ASSERT_EQ(Poles, 2 * Case.At.size()) << Case.Length;
        for (size_t I = 0; I < Poles; ++I)
        {
            const FVector P = Batches.at(FName("Pole")).Transforms[I].GetLocation();
            // Poles come in pairs, one on each side, so I / 2 is the place along the road and I %
            // 2 the side. Each head hangs 90 cm further in than its pole.
            EXPECT_DOUBLE_EQ(P.X, Case.At[I / 2]);
            EXPECT_DOUBLE_EQ(P.Y, I % 2 == 0 ? -890.0 : 890.0);
            EXPECT_DOUBLE_EQ(Batches.at(FName("LampHead")).Transforms[I].GetLocation().Y,
                             I % 2 == 0 ? -800.0 : 800.0);
        }
    }

    AVQCityGenerator* Short = Spawn();
    FVQRoad Track = Street;
    Track.Class = EVQRoadClass::Track;
    Short->DressRoad(Track, 2.f, 0.f, 0.f);
    FVQRoad Stub = Street;
    Stub.Points = {{0, 0, 0}, {2000, 0, 0}};
    Short->DressRoad(Stub, 2.f, 1000.f, 900.f);
    Short->AddLineMarking(FVector(0, 0, 0), FVector(800, 0, 0), 0.f, 600.f, 1200.f, 1.f, "LineWhite", 15.f);
    // The track and the stub still get their slabs; only the markings are left out.
    EXPECT_EQ(Short->GetCityBatches().at(FName("Road")).Transforms.size(), 2u);
    EXPECT_EQ(Short->GetCityBatches().count(FName("LineWhite")), 0u)
        << "no markings on a track, on 100 cm left after trimming, or for a dash longer than its segment";

    AVQCityGenerator* Highway = Spawn();
    Highway->AddBarrierLine({{0, 0, 0}, {20000, 0, 0}}, 1240.f, {});
    Highway->AddBarrierLine({{0, 0, 0}, {20000, 0, 0}}, -1240.f, {FVector2D(10000, -1240)});
    Highway->AddBarrierLine({{0, 0, 0}, {20000, 0, 0}}, 0.f, {});
    const auto& Rails = Highway->GetCityBatches().at(FName("Rail")).Transforms;
    // Each 200 m line splits into ten 20 m pieces centred at 1000, 3000 and so on. The gap at
    // 10000 removes those at 9000 and 11000, which leaves 10 + 8 rails. The line with offset 0
    // goes into the "Barrier" batch instead.
    ASSERT_EQ(Rails.size(), 18u) << "the two pieces 10 m from the gap are left out";
    // 20 m plus 20 cm, so that neighbouring pieces overlap.
    EXPECT_DOUBLE_EQ(Rails[0].GetScale3D().X, 20.2);
    EXPECT_DOUBLE_EQ(Rails[0].GetLocation().Z, 55.0);
    EXPECT_EQ(Highway->GetCityBatches().at(FName("Barrier")).Transforms.size(), 10u);
}

TEST_F(CityGenerator, BlocksHoldParksOrBuildingsWithFootprintsAndTiltedKerbs)
{
    FRandomStream Stream(1);
    const int32 Before = Stream.GetCurrentSeed();
    Generator->FillBlock(600, 600, 9400, 9400, Stream);
    EXPECT_EQ(Count("Park"), 0u);
    EXPECT_EQ(Count("Sidewalk"), 1u);
    EXPECT_EQ(Count("Kerb"), 4u);
    EXPECT_EQ(Generator->Footprints.size(), Count("BldOffice") + Count("BldHouse"));
    for (const FTransform& Tower : Batch("BldOffice")->Transforms)
    {
        const double Height = Tower.GetScale3D().Z * 100.0;
        EXPECT_GE(Height, 6000.0 - 1e-3);
        EXPECT_LT(Height, 16500.0);
        // The cube's origin is its centre: a tower 6000 high has its centre at 3000 + 10 = 3010.
        EXPECT_NEAR(Tower.GetLocation().Z, Height / 2 + 10, 1e-3) << "a building stands on the 10 cm plate";
    }
    // FillBlock draws from the caller's stream and moves it on, so blocks filled one after another
    // from one stream differ.
    EXPECT_NE(Stream.GetCurrentSeed(), Before);

    // Far blocks: houses and offices in their colour ranges, parks with green areas and no footprints.
    AVQCityGenerator* Far = Spawn();
    FRandomStream FarStream(7);
    // One stream runs through all 40 blocks, enough for parks, houses and offices to turn up; the
    // at() calls below need all three batches.
    for (int32 Block = 0; Block < 40; ++Block)
    {
        Far->FillBlock(70600, 600 + Block * 10000, 79400, 9400 + Block * 10000, FarStream);
    }
    const auto& Batches = Far->GetCityBatches();
    ASSERT_TRUE(Batches.count(FName("Park")));
    EXPECT_EQ(Far->GreenAreas.size(), Batches.at(FName("Park")).Transforms.size());
    EXPECT_EQ(Far->Footprints.size(), Batches.at(FName("BldHouse")).Transforms.size() +
                                          Batches.at(FName("BldOffice")).Transforms.size());
    const std::vector<float>& House = Batches.at(FName("BldHouse")).CustomData;
    // Custom data holds three floats per instance in a row, hence the step of 3. Each float has a
    // range of its own.
    for (size_t I = 0; I < House.size(); I += 3)
    {
        EXPECT_GE(House[I], 0.55f);
        EXPECT_LT(House[I], 0.9f);
        EXPECT_GE(House[I + 1], 0.45f);
        EXPECT_LT(House[I + 1], 0.75f);
        EXPECT_GE(House[I + 2], 0.35f);
        EXPECT_LT(House[I + 2], 0.65f);
    }
    const std::vector<float>& Office = Batches.at(FName("BldOffice")).CustomData;
    for (size_t I = 0; I < Office.size(); I += 3)
    {
        EXPECT_GE(Office[I], 0.18f);
        EXPECT_LT(Office[I], 0.43f);
    }

    // A kerb's top is tilted outwards: 8 cm down over 30 cm towards the road.
    AVQCityGenerator* Kerbs = Spawn();
    Kerbs->AddKerb(FVector(0, 0, 0), FVector(1000, 0, 0), FVector2D(0, -1));
    const FTransform& Kerb = Kerbs->GetCityBatches().at(FName("Kerb")).Transforms[0];
    const FVector Up = Kerb.GetRotation().GetAxisZ();
    // The slope 8 over 30 has length 31.05, so the up axis is about (0, -0.258, 0.966). Its
    // negative Y leans the way of the outward direction (0, -1).
    EXPECT_NEAR(Up.Y, -8.0 / std::sqrt(30.0 * 30.0 + 8.0 * 8.0), 1e-6);
    EXPECT_NEAR(Up.Z, 30.0 / std::sqrt(30.0 * 30.0 + 8.0 * 8.0), 1e-6);
    EXPECT_TRUE(Kerb.GetRotation().GetAxisX().Equals(FVector(1, 0, 0), 1e-9));
    EXPECT_NEAR(Kerb.GetScale3D().X, 10.6, 1e-9) << "30 cm past each end";
    // The centre is set back 4 cm along the tilted up axis from a point 15 cm outwards, which
    // gives about -15 + 1.03 = -13.97.
    EXPECT_NEAR(Kerb.GetLocation().Y, -15.0 - 4.0 * Up.Y, 1e-9);
}

TEST_F(CityGenerator, SignalLampsFollowTheJunctionPhases)
{
    FVQJunction Junction;
    // The lamps refer to their junction by index, so junction 0 has to exist before the first
    // tick.
    Generator->Junctions = {Junction};
    Generator->AddJunctionSignals(FVector(0, 0, 0), 0, 1000.f, 1000.f);
    Generator->CreateCityComponents();
    auto* Lamps = Kind(Generator, "SignalLamp");
    ASSERT_NE(Lamps, nullptr);
    ASSERT_EQ(Lamps->GetInstanceCount(), 48);
    EXPECT_NEAR(Lamps->GetCustomDataValue(0, 0), 0.05f, 1e-7) << "unlit until the first update";
    World->BeginPlayOnActors();

    struct FCase
    {
        double Time;
        int32 LitAlongX;
        int32 LitAlongY;
    };
    // The four times catch each direction at slot 2 and then slot 1 while the other direction
    // stays on slot 0.
    for (const FCase& Case : {FCase{5, 2, 0}, FCase{11, 1, 0}, FCase{13, 0, 2}, FCase{23, 0, 1}})
    {
        // Ticks by the difference, so that the world clock lands on the case's time; the cases
        // must therefore be in rising order.
        World->Tick(float(Case.Time - World->GetTimeSeconds()));
        ASSERT_NEAR(World->GetTimeSeconds(), Case.Time, 1e-4);
        for (int32 I = 0; I < 48; ++I)
        {
            const int32 Slot = Generator->LampSlot[size_t(I)];
            const int32 Lit = Generator->LampAlongX[size_t(I)] ? Case.LitAlongX : Case.LitAlongY;
            const float Red = Slot == 0 ? 1.f : Slot == 1 ? 1.f : 0.05f;
            // A lit lamp is its base colour times 25, a dark one times 0.04. At 5 s slot 2 along X
            // reads 0.05 * 25 = 1.25, and slot 0 along Y reads 25.
            EXPECT_NEAR(Lamps->GetCustomDataValue(I, 0), Red * (Slot == Lit ? 25.f : 0.04f), 1e-4)
                << "t " << Case.Time << " lamp " << I;
        }
    }

    // Fewer instances than records: only the first records are used.
    Lamps->RemoveInstance(47);
    World->Tick(1.f);
    EXPECT_EQ(Lamps->GetInstanceCount(), 47);
    // At 24 s this lamp is expected dark: 0.05 * 0.04 = 0.002 if it is slot 2, otherwise 0.04. The
    // record of the removed lamp 47 is still there and must not be applied.
    EXPECT_NEAR(Lamps->GetCustomDataValue(46, 0), Generator->LampSlot[46] == 2 ? 0.05f * 0.04f : 0.04f, 1e-4);

    // A city without signals has no lamp component, and its tick has nothing to do.
    AVQCityGenerator* Plain = Spawn();
    Plain->AddCityInstance("Road", FVector(0, 0, 0), FVector(100, 100, 10), 0.f);
    Plain->CreateCityComponents();
    EXPECT_EQ(Kind(Plain, "SignalLamp"), nullptr);
    Plain->Tick(1.f);
    // Still just the "Road" component, so the tick has not created a lamp component either.
    EXPECT_EQ(Plain->GetInstanceComponents().size(), 1u);
}

TEST_F(CityGenerator, ABuiltCitySavedAndLoadedIsTheSameAndItsLampsStillTick)
{
    Generator->Build();
    const auto Built = Digests(*Generator);
    const FString Text = FLevelWriter::WriteLevelToString(World, "CityDev");
    FString Error;
    Loaded = FLevelLoader::LoadLevelFromString(Text, "CityDev", EWorldType::Game, Error);
    ASSERT_NE(Loaded, nullptr) << Error;
    AVQCityGenerator* Read = nullptr;
    for (TActorIterator<AVQCityGenerator> It(Loaded); It; ++It)
    {
        Read = *It;
    }
    ASSERT_NE(Read, nullptr);
    EXPECT_EQ(Digests(*Read), Built);
    EXPECT_EQ(Read->Roads.size(), Generator->Roads.size());
    EXPECT_EQ(Read->Roads.back().Points, Generator->Roads.back().Points);
    EXPECT_EQ(Read->Junctions.back().Location, Generator->Junctions.back().Location);
    EXPECT_EQ(Read->Footprints.size(), Generator->Footprints.size());
    EXPECT_EQ(Read->LampJunction, Generator->LampJunction);
    EXPECT_EQ(Read->LampAlongX, Generator->LampAlongX);
    EXPECT_EQ(Read->LampSlot, Generator->LampSlot);
    EXPECT_EQ(Read->SpawnNames, Generator->SpawnNames);
    EXPECT_EQ(Read->MapDisplayName, "Großstadt");
    EXPECT_EQ(Kind(Read, "Road")->Mobility, EComponentMobility::Static);
    // Writing the loaded world again must give the same text. This comes before BeginPlay and
    // Tick, because ticking rewrites the lamps' custom data.
    EXPECT_EQ(FLevelWriter::WriteLevelToString(Loaded, "CityDev"), Text);

    Loaded->BeginPlay();
    Loaded->Tick(0.5f);
    const auto* Lamps = Kind(Read, "SignalLamp");
    ASSERT_NE(Lamps, nullptr);
    int32 LitLamps = 0;
    for (int32 I = 0; I < Lamps->GetInstanceCount(); ++I)
    {
        // The threshold 1 parts the two states: a lit lamp has at least 0.05 * 25 = 1.25 in its
        // first channel, a dark one at most 0.04.
        LitLamps += Lamps->GetCustomDataValue(I, 0) > 1.f || Lamps->GetCustomDataValue(I, 1) > 1.f ? 1 : 0;
    }
    // 144 of the 432 lamps, one in three. Each junction has its own phase offset, but the total
    // does not depend on it, since one slot of three is lit in any phase.
    EXPECT_EQ(LitLamps, 9 * 8 * 2) << "one lit slot per face, box and pole";
}
