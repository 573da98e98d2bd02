// Defined as the game's own classes are: registered by the explicit type registration.
#define VQ_DEFERRED_CLASS_REGISTRATION
#include "UObject/ObjectMacros.h"

#include "GameFramework/GameUserSettings.h"
#include "UObject/Class.h"
#include "UObject/UObjectGlobals.h"
#include "VQCityGenerator.h"
#include "VQRoadNetwork.h"
#include "VQTrafficManager.h"
#include "VQUserSettings.h"
#include "VQWorldBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace
{
// Plays a game class that nobody entered in the explicit registration list. It adds nothing of its
// own to UObject, so its class object, its script path and the fact that it is registered are what
// the test further down can check.
class UVQUnlistedThing : public UObject
{
    DECLARE_CLASS(UVQUnlistedThing, UObject)
};
} // namespace
// The package name given here leads to the path /Script/Blechballett.VQUnlistedThing. The leading
// U of the C++ name is not part of that path, so a lookup has to leave it out.
IMPLEMENT_CLASS(UVQUnlistedThing, "Blechballett") {}

// Walks a table of script path, expected base path and expected config name. The base is the
// direct parent, compared as a full path: VQCityGenerator has to sit right under VQRoadNetwork,
// and being somewhere below Actor is not enough.
TEST(TypeRegistration, ClassesAreFoundByScriptPathWithBaseAndConfigFile)
{
    const std::tuple<const char*, const char*, const char*> Classes[] = {
        {"/Script/Blechballett.VQUserSettings", "/Script/Engine.GameUserSettings", "GameUserSettings"},
        {"/Script/Blechballett.VQSimManager", "/Script/Engine.Actor", "Engine"},
        {"/Script/Blechballett.VQPhysicsSubsystem", "/Script/Engine.WorldSubsystem", "Engine"},
        {"/Script/Blechballett.VQVehicle", "/Script/Engine.Pawn", "Game"},
        {"/Script/Blechballett.VQRoadNetwork", "/Script/Engine.Actor", "Engine"},
        {"/Script/Blechballett.VQCityGenerator", "/Script/Blechballett.VQRoadNetwork", "Engine"},
        {"/Script/Blechballett.VQWorldBuilder", "/Script/Blechballett.VQRoadNetwork", "Engine"},
        {"/Script/Blechballett.VQTrafficManager", "/Script/Engine.Actor", "Engine"},
        // The game's own config file, as their engine bases name it (the updater declares it).
        {"/Script/Blechballett.VQGameInstance", "/Script/Engine.GameInstance", "Game"},
        {"/Script/Blechballett.VQGameMode", "/Script/Engine.GameModeBase", "Game"},
        {"/Script/Blechballett.VQMenuGameMode", "/Script/Engine.GameModeBase", "Game"},
        {"/Script/Blechballett.VQPlayerController", "/Script/Engine.PlayerController", "Game"},
        {"/Script/Blechballett.VQMenuPlayerController", "/Script/Engine.PlayerController", "Game"},
        {"/Script/Blechballett.VQHUD", "/Script/Engine.HUD", "Game"},
        {"/Script/Blechballett.VQUpdater", "/Script/Engine.GameInstanceSubsystem", "Game"},
    };
    for (const auto& [Path, Base, Config] : Classes)
    {
        const UClass* Class = UClass::FindClass(Path);
        // The two ASSERTs come first because the lines after them dereference the class and its
        // superclass. A missing one ends the whole test, while a wrong base or config name is
        // recorded and the loop goes on.
        ASSERT_NE(Class, nullptr) << Path;
        ASSERT_NE(Class->GetSuperClass(), nullptr) << Path;
        EXPECT_EQ(Class->GetSuperClass()->GetPathName(), Base) << Path;
        EXPECT_EQ(Class->GetConfigName().ToString(), Config) << Path;
        EXPECT_FALSE(Class->IsAbstract()) << Path;
    }
}

// Turns each path into its index in the list of all classes and compares neighbours. Only the
// relative order counts, so other classes may lie in between. The base VQRoadNetwork comes before
// VQCityGenerator and VQWorldBuilder, which derive from it.
TEST(TypeRegistration, GameClassesRegisterInTheTablesOrder)
{
    const std::vector<UClass*> All = UClass::GetAllClasses();
    auto Position = [&](const char* Path)
    { return std::find(All.begin(), All.end(), UClass::FindClass(Path)) - All.begin(); };
    const char* InOrder[] = {
        "/Script/Blechballett.VQUserSettings",     "/Script/Blechballett.VQSimManager",
        "/Script/Blechballett.VQPhysicsSubsystem", "/Script/Blechballett.VQVehicle",
        "/Script/Blechballett.VQRoadNetwork",      "/Script/Blechballett.VQCityGenerator",
        "/Script/Blechballett.VQTrafficManager",   "/Script/Blechballett.VQWorldBuilder"};
    // Starts at 1 because each entry is compared with the one before it: eight paths give seven
    // checks, the first being VQUserSettings before VQSimManager.
    for (size_t I = 1; I < std::size(InOrder); ++I)
    {
        EXPECT_LT(Position(InOrder[I - 1]), Position(InOrder[I])) << InOrder[I];
    }
}

TEST(TypeRegistration, AGameClassMissingFromTheListIsStillRegistered)
{
    EXPECT_EQ(UClass::FindClass("/Script/Blechballett.VQUnlistedThing"), UVQUnlistedThing::StaticClass());
}

TEST(TypeRegistration, StructsAndEnumsAreKnownByPathWithQualifiedNames)
{
    for (const char* Path : {"/Script/Blechballett.VQKeyBinding", "/Script/Blechballett.VQAxisBinding",
                             "/Script/Blechballett.VQButtonBinding", "/Script/Blechballett.VQRoad",
                             "/Script/Blechballett.VQJunction"})
    {
        const UScriptStruct* Struct = UScriptStruct::FindStruct(Path);
        ASSERT_NE(Struct, nullptr) << Path;
        EXPECT_TRUE(Struct->HasStructOps()) << Path;
    }
    // The number includes the closing Count entry where an enum has one. EVQAction reports 19,
    // which is 18 actions plus Count at index 18; EVQRoadClass has no such entry and ends in a
    // real value, Track at index 5.
    const std::tuple<const char*, int32, const char*, const char*> Enums[] = {
        {"/Script/Blechballett.EVQAction", 19, "EVQAction::Throttle", "EVQAction::Count"},
        {"/Script/Blechballett.EVQAxisAction", 6, "EVQAxisAction::Steering", "EVQAxisAction::Count"},
        {"/Script/Blechballett.EVQRoadClass", 6, "EVQRoadClass::Highway", "EVQRoadClass::Track"},
    };
    for (const auto& [Path, Count, First, Last] : Enums)
    {
        const UEnum* Enum = UEnum::FindEnum(Path);
        ASSERT_NE(Enum, nullptr) << Path;
        // Fatal on a mismatch, because Count - 1 and the loop below use the number as an index.
        ASSERT_EQ(Enum->NumEnums(), Count) << Path;
        EXPECT_EQ(Enum->GetQualifiedNameStringByIndex(0), First);
        EXPECT_EQ(Enum->GetQualifiedNameStringByIndex(Count - 1), Last);
        for (int32 I = 0; I < Count; ++I)
        {
            // Index and value must agree, so the values run from 0 without gaps. An entry given a
            // number of its own that breaks the run fails here.
            EXPECT_EQ(Enum->GetValueByIndex(I), I) << Path;
        }
    }
    EXPECT_EQ(StaticEnum<EVQAction>()->GetNameStringByValue(int64(EVQAction::SlowMotion)), "SlowMotion");
}

TEST(TypeRegistration, DeclaredWorldTypesHaveTheirConstructionDefaults)
{
    const FVQRoad Road;
    EXPECT_TRUE(Road.Points.empty());
    EXPECT_EQ(Road.Width, 1200.f);
    EXPECT_EQ(Road.LanesPerDir, 1);
    EXPECT_EQ(Road.SpeedKmh, 50.f);
    EXPECT_EQ(Road.Class, EVQRoadClass::Street);
    EXPECT_FALSE(Road.bOneWay || Road.bMedian);
    const FVQJunction Junction;
    EXPECT_EQ(Junction.Radius, 800.f);
    EXPECT_FALSE(Junction.bSignal);

    auto* Network = NewObject<AVQRoadNetwork>();
    EXPECT_NE(Network->GetRootComponent(), nullptr);
    EXPECT_FALSE(Network->PrimaryActorTick.bCanEverTick);
    EXPECT_EQ(Network->MinimapGround, FLinearColor(0.1f, 0.16f, 0.09f, 1.f));
    EXPECT_EQ(Network->MinimapWater, FLinearColor(0.05f, 0.11f, 0.19f, 1.f));
    auto* City = NewObject<AVQCityGenerator>();
    EXPECT_EQ(City->Seed, 1337);
    EXPECT_EQ(City->MapDisplayName, "Großstadt");
    EXPECT_TRUE(City->PrimaryActorTick.bCanEverTick);
    // The derived generator must keep the ground colour of its base.
    EXPECT_EQ(City->MinimapGround, Network->MinimapGround);
    auto* Builder = NewObject<AVQWorldBuilder>();
    EXPECT_NE(Builder->GetRootComponent(), nullptr);
    // A path that does not exist has to come back as false.
    EXPECT_FALSE(Builder->BuildFromJson("/no/such/city.json", ""));
    EXPECT_EQ(NewObject<AVQTrafficManager>()->TargetCars, 8);

    // The road network's arrays are reflected, with the flags the level files and editor read.
    const FProperty* Footprints = AVQRoadNetwork::StaticClass()->FindPropertyByName("Footprints");
    ASSERT_NE(Footprints, nullptr);
    EXPECT_EQ(Footprints->Type, EPropertyType::Array);
    EXPECT_EQ(Footprints->Inner->Struct, TBaseStructure<FBox2D>::Get());
    EXPECT_TRUE(Footprints->HasAnyPropertyFlags(CPF_EditConst));
    const FProperty* LampSlot = AVQCityGenerator::StaticClass()->FindPropertyByName("LampSlot");
    ASSERT_NE(LampSlot, nullptr);
    // For an array property the element type is held by Inner, so this checks what LampSlot stores
    // per entry.
    EXPECT_EQ(LampSlot->Inner->Type, EPropertyType::Byte);
}
