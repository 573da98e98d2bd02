// The in-game game mode: which start a player gets (tag, name order, rows), the drop onto the ground,
// the traffic density and whether a traffic manager comes, and the test runner in test mode.

#include "Engine/LevelLoader.h"
#include "GameFramework/PlayerStart.h"
#include "GameTestUtil.h"
#include "Misc/Paths.h"
#include "Support/VQLogCapture.h"
#include "VQGameMode.h"
#include "VQRoadNetwork.h"
#include "VQTestRunner.h"
#include "VQTrafficManager.h"
#include "VQVehicle.h"
#include "GameFramework/PlayerController.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
// Checks the game mode's decisions mostly by calling AVQGameMode's static functions directly.
// Worlds come from three sources: small levels written as JSON text and loaded by FLevelLoader,
// bare worlds from UWorld::CreateWorld, and the real CrashTest map opened through Loop.Browse. The
// wishes of the player travel through shared state, namely GameInstance, Settings and the command
// line, so each test sets these before the call that reads them. The traffic and test runner cases
// instead set a game mode on a world and let BeginPlay do the work.
FString Start(const char* Name, const char* Tag, double X, double Y, double Z, double Yaw)
{
    return fmt::format(
        R"({{"Class": "/Script/Engine.PlayerStart", "Name": "{}", "Properties": {{"PlayerStartTag": "{}"}},
        "Components": [{{"Name": "SceneComponent", "Properties": {{"RelativeLocation": [{}, {}, {}],
        "RelativeRotation": [0, {}, 0]}}}}]}})",
        Name, Tag, X, Y, Z, Yaw);
}

// A basic cube is 100 cm wide and centred on its location; Scale stretches X and Y only, so the
// block stays 100 cm thick. Scale 60 at Z = -50 thus gives a 6000 cm floor with its top at 0.
// Doubled braces are fmt's escape for literal JSON braces.
FString Block(const char* Name, double X, double Y, double Z, double Pitch, double Scale)
{
    return fmt::format(R"({{"Class": "/Script/Engine.StaticMeshActor", "Name": "{}", "Components": [
        {{"Name": "StaticMeshComponent0", "Properties": {{"StaticMesh": "/Engine/BasicShapes/Cube",
        "RelativeLocation": [{}, {}, {}], "RelativeRotation": [{}, 0, 0], "RelativeScale3D": [{}, {}, 1]}}}}]}})",
                       Name, X, Y, Z, Pitch, Scale, Scale);
}

// The comma goes before each actor but the first, so an empty list still gives valid JSON.
FString Level(const std::vector<FString>& Actors)
{
    FString Text = R"({"Format": "VQLevel", "Version": 1, "Name": "Test", "Actors": [)";
    for (size_t I = 0; I < Actors.size(); ++I)
    {
        Text += (I ? "," : "") + Actors[I];
    }
    return Text + "]}";
}

class GameMode : public FGameTest
{
protected:
    // Worlds from Make belong to the fixture and are destroyed here, before the base tears down
    // what they refer to. Tests that create a world themselves destroy it themselves.
    void TearDown() override
    {
        if (TestWorld)
        {
            TestWorld->DestroyWorld();
        }
        FGameTest::TearDown();
    }
    // Returns null after recording a failure when the level does not load, because gtest's ASSERT
    // macros cannot be used in a function that returns a value; callers assert on the result. Call
    // it once per test, as TearDown destroys only the last world.
    UWorld* Make(const std::vector<FString>& Actors)
    {
        FString Error;
        TestWorld = FLevelLoader::LoadLevelFromString(Level(Actors), "test level", EWorldType::Game, Error);
        EXPECT_NE(TestWorld, nullptr) << Error;
        if (TestWorld)
        {
            TestWorld->SetGameInstance(GameInstance);
        }
        return TestWorld;
    }
    UWorld* TestWorld = nullptr;
};

// Compares in centimetres, axis by axis, so a failure names the axis that is off.
void ExpectNear(const FVector& Actual, const FVector& Expected)
{
    EXPECT_NEAR(Actual.X, Expected.X, 0.01) << "x";
    EXPECT_NEAR(Actual.Y, Expected.Y, 0.01) << "y";
    EXPECT_NEAR(Actual.Z, Expected.Z, 0.01) << "z";
}
} // namespace

TEST_F(GameMode, TaggedStartsInNameOrderWithRowsDroppedOntoTheGround)
{
    // A 60 m floor with its top at z = 0; three "Zentrum" starts 2 m above it, listed out of name order.
    UWorld* World =
        Make({Block("Floor", 0, 0, -50, 0, 60), Start("Start_C", "Zentrum", 0, 0, 200, 0),
              Start("Start_B", "zentrum", 0, 1000, 200, 90), Start("Start_A", "ZENTRUM", 0, 2000, 200, 0),
              Start("Other", "Hafen", 500, 500, 200, 0)});
    ASSERT_NE(World, nullptr);
    GameInstance->PendingSpawnTag = "Zentrum";

    // Index 4 of three starts: the second in name order (B), one row to its right (yaw 90: -X).
    const FTransform Row = AVQGameMode::ChooseSpawnTransform(World, 4);
    ExpectNear(Row.GetLocation(), FVector(-450.0, 1000.0, 3.0));
    EXPECT_NEAR(Row.Rotator().Yaw, 90.0, 1e-6);
    // "Other" would sort before "Start_A", so getting Start_A shows that the tag filter runs
    // before the index is applied, and that it ignores upper and lower case.
    ExpectNear(AVQGameMode::ChooseSpawnTransform(World, 0).GetLocation(), FVector(0.0, 2000.0, 3.0));

    // The tag of the current map's first spawn when none was chosen ("Islands" starts at "Zentrum").
    GameInstance->PendingSpawnTag.clear();
    GameInstance->CurrentMapId = "Islands";
    ExpectNear(AVQGameMode::ChooseSpawnTransform(World, 0).GetLocation(), FVector(0.0, 2000.0, 3.0));
    // A tag no start carries: all starts ("Other" sorts first).
    GameInstance->PendingSpawnTag = "Bruecke";
    ExpectNear(AVQGameMode::ChooseSpawnTransform(World, 0).GetLocation(), FVector(500.0, 500.0, 3.0));
}

TEST_F(GameMode, NamesCompareCharacterByCharacterSlopesAndEmptyLevels)
{
    // Over a 60 degree slope (normal Z 0.5) the car keeps the start's height less 80 cm.
    UWorld* World = Make({Block("Slope", 0, 0, 0, 60, 20), Start("Pad_2", "", 3000, 0, 100, 0),
                          Start("pad_10", "", 0, 0, 300, 0), Start("Pad_1", "", 3000, 3000, 100, 0)});
    ASSERT_NE(World, nullptr);
    GameInstance->CurrentMapId = "NoSuchMap";
    // Pad_1 lies beyond the slope with nothing below it, which gives the same fallback: 100 - 80 =
    // 20.
    ExpectNear(AVQGameMode::ChooseSpawnTransform(World, 0).GetLocation(), FVector(3000.0, 3000.0, 20.0));
    // The order is Pad_1, pad_10, Pad_2: case is ignored and digits are compared one by one.
    // Either a case-sensitive or a numeric order would put Pad_2 here, at X = 3000.
    ExpectNear(AVQGameMode::ChooseSpawnTransform(World, 1).GetLocation(), FVector(0.0, 0.0, 220.0));
    // The slope is there to be found, it is only too steep.
    FHitResult Hit;
    // The top face crosses this line at Z = 50 / cos 60° = 100. Had the slope counted as ground,
    // the car above would stand at 103 instead of 220.
    ASSERT_TRUE(World->LineTraceSingleByObjectType(Hit, FVector(0.0, 0.0, 470.0), FVector(0.0, 0.0, -380.0),
                                                   FCollisionObjectQueryParams(ECC_WorldStatic)));
    EXPECT_NEAR(Hit.ImpactNormal.Z, 0.5, 1e-3);

    UWorld* Empty = UWorld::CreateWorld(EWorldType::Game);
    // Without any start the index has no effect: the result is 50 cm above the origin, unrotated,
    // with no row offset for index 3.
    const FTransform None = AVQGameMode::ChooseSpawnTransform(Empty, 3);
    ExpectNear(None.GetLocation(), FVector(0.0, 0.0, 50.0));
    EXPECT_TRUE(None.GetRotation().Equals(FQuat::Identity));
    Empty->DestroyWorld();

    // A failed trace must leave the transform as it was, so that a caller can still apply its own
    // fallback height.
    FTransform Unchanged(FVector(1.0, 2.0, 3.0));
    EXPECT_FALSE(TraceGround(nullptr, Unchanged, 3.0));
    EXPECT_FALSE(TraceGround(World, Unchanged, 3.0)) << "nothing below";
    ExpectNear(Unchanged.GetLocation(), FVector(1.0, 2.0, 3.0));
}

TEST_F(GameMode, TrafficDensityAndTargetCars)
{
    struct FCase
    {
        int32 Density;
        int32 Cars;
    };
    // Densities outside 0 to 3 are clamped, so -1 counts as 0 and 7 as 3. The steps are not even:
    // 4, 8, then 14 cars.
    for (const FCase& Case :
         {FCase{-1, 0}, FCase{0, 0}, FCase{1, 4}, FCase{2, 8}, FCase{3, 14}, FCase{7, 14}})
    {
        EXPECT_EQ(AVQGameMode::TrafficTargetCars(Case.Density), Case.Cars) << Case.Density;
    }
    Settings->TrafficDensity = 3;
    // In test mode the player's setting counts only if the test list names traffic, in whatever
    // case; otherwise the density is 0 and the roads stay empty.
    EXPECT_EQ(AVQGameMode::ChooseTrafficDensity(true, "drive,crash"), 0);
    EXPECT_EQ(AVQGameMode::ChooseTrafficDensity(true, "crash,TrafficLights"), 3);
    EXPECT_EQ(AVQGameMode::ChooseTrafficDensity(false, ""), 3);
    UGameUserSettings::SetGameUserSettingsForTesting(nullptr);
    EXPECT_EQ(AVQGameMode::ChooseTrafficDensity(false, ""), 2) << "no settings object";
    // The settings object is static state, so it is put back for whatever runs after this check.
    UGameUserSettings::SetGameUserSettingsForTesting(Settings);
}

TEST_F(GameMode, StartPlaySpawnsTrafficOnDrivableRoadsAndTheTestRunnerInTestMode)
{
    struct FCase
    {
        const char* CommandLine;
        EVQRoadClass RoadClass;
        int32 Density;
        EVQSessionMode Session;
        int32 ExpectedTargetCars; // -1: no traffic manager
        bool bExpectRunner;
    };
    // The first road is a Track in all cases, so the Street and Main rows show that one other road
    // is enough. Density -2 clamps to 0 cars and then spawns no manager at all, rather than one
    // with a target of 0. A client gets none whatever its density.
    const FCase Cases[] = {
        {"", EVQRoadClass::Street, 3, EVQSessionMode::Singleplayer, 14, false},
        {"", EVQRoadClass::Track, 3, EVQSessionMode::Singleplayer, -1, false},
        {"", EVQRoadClass::Street, -2, EVQSessionMode::Singleplayer, -1, false},
        {"", EVQRoadClass::Street, 2, EVQSessionMode::Client, -1, false},
        {"VQTest=drive", EVQRoadClass::Street, 2, EVQSessionMode::Singleplayer, -1, true},
        {"VQTest=drive,traffic", EVQRoadClass::Main, 1, EVQSessionMode::Singleplayer, 4, true},
    };
    for (const FCase& Case : Cases)
    {
        // Command line, density and session mode have to be in place before BeginPlay, which
        // decides on the traffic and the runner.
        FCommandLine::Set(Case.CommandLine);
        Settings->TrafficDensity = Case.Density;
        GameInstance->SessionMode = Case.Session;
        UWorld* World = UWorld::CreateWorld(EWorldType::Game);
        World->SetGameInstance(GameInstance);
        auto* Roads = World->SpawnActor<AVQRoadNetwork>(AVQRoadNetwork::StaticClass());
        Roads->Roads.resize(2);
        Roads->Roads[0].Class = EVQRoadClass::Track;
        Roads->Roads[1].Class = Case.RoadClass;
        ASSERT_NE(World->SetGameMode("game=/Script/Blechballett.VQGameMode"), nullptr);
        World->BeginPlay();
        int32 Managers = 0;
        // Stays -1 when the loop finds no manager, which keeps "no manager" apart from a manager
        // with 0 cars.
        int32 TargetCars = -1;
        for (TActorIterator<AVQTrafficManager> It(World); It; ++It)
        {
            ++Managers;
            TargetCars = It->TargetCars;
        }
        // TargetCars holds only the last manager's value, so a second one would go unnoticed
        // without this check.
        EXPECT_LE(Managers, 1) << Case.CommandLine;
        EXPECT_EQ(TargetCars, Case.ExpectedTargetCars) << Case.CommandLine << " density " << Case.Density;
        EXPECT_EQ(bool(TActorIterator<AVQTestRunner>(World)), Case.bExpectRunner) << Case.CommandLine;
        World->DestroyWorld();
    }
}

TEST_F(GameMode, SpawnVehicleKeepsTheIdsLettersPaintsAndPossesses)
{
    FString Error;
    ASSERT_TRUE(Loop.Browse("/Game/Maps/CrashTest", "", Error)) << Error;
    APlayerController* Controller = World()->GetFirstPlayerController();
    ASSERT_NE(Controller, nullptr);
    Settings->PaintColor = FLinearColor(0.2f, 0.4f, 0.6f, 1.f);
    const FTransform Where(FVector(0.0, -8000.0, 60.0));
    AVQVehicle* Car = AVQGameMode::SpawnVehicle(World(), Controller, "FALCO", Where);
    ASSERT_NE(Car, nullptr);
    EXPECT_EQ(Car->VehicleName, "FALCO");
    EXPECT_NE(Car->SoftBody, nullptr) << "its files are found whatever their letters";
    EXPECT_EQ(Car->PaintColor, Settings->PaintColor);
    EXPECT_EQ(Controller->GetPawn(), Car);
    // SpawnVehicle takes the transform as given; the drop onto the ground belongs to
    // ChooseSpawnTransform.
    EXPECT_TRUE(Car->SpawnTransform.GetLocation().Equals(Where.GetLocation(), 1e-6));
    EXPECT_EQ(AVQGameMode::SpawnVehicle(nullptr, nullptr, "Vortice", Where), nullptr);
}

// The project as it is, but for the Falco's folder, whose files are linked one by one except the
// one named, which is left out or written with the given text; the project folder is restored and
// the copy removed when it goes.
struct FProjectWithSpoiledFalco
{
    // Initialised before the constructor body runs, so it holds the real folder and not the copy.
    FString Saved = FPaths::ProjectDir();
    std::filesystem::path Dir;

    // File is the one file to spoil; a null Text leaves it out, any other Text becomes its whole
    // content. Lookups go to the copy from the end of the constructor until the object is
    // destroyed.
    FProjectWithSpoiledFalco(const char* File, const char* Text)
    {
        const std::filesystem::path Real = FPaths::ProjectDir();
        // The process id keeps test processes running side by side apart; remove_all clears what
        // an earlier process with the same id may have left.
        Dir = std::filesystem::temp_directory_path() / ("vq_spoiled_falco_" + std::to_string(getpid()));
        std::filesystem::remove_all(Dir);
        const std::filesystem::path Falco = Dir / "Content" / "Vehicles" / "Falco";
        // Content, Vehicles and Falco are real folders in the copy. If one of them were a link,
        // the entries made below would land in the real project.
        std::filesystem::create_directories(Falco);
        for (const char* Top : {"Config"})
        {
            std::filesystem::create_directory_symlink(Real / Top, Dir / Top);
        }
        for (const auto& Entry : std::filesystem::directory_iterator(Real / "Content"))
        {
            if (Entry.path().filename() != "Vehicles")
            {
                // Entries may be files as well as folders; on POSIX systems both kinds of link are
                // created by the same call.
                std::filesystem::create_directory_symlink(Entry.path(), Dir / "Content" / Entry.path().filename());
            }
        }
        for (const auto& Entry : std::filesystem::directory_iterator(Real / "Content" / "Vehicles"))
        {
            if (Entry.path().filename() != "Falco")
            {
                std::filesystem::create_directory_symlink(Entry.path(),
                                                          Dir / "Content" / "Vehicles" / Entry.path().filename());
            }
        }
        for (const auto& Entry : std::filesystem::directory_iterator(Real / "Content" / "Vehicles" / "Falco"))
        {
            // Compares as paths, by content and not by pointer. The spoiled file must not be
            // linked, since writing through a link would overwrite the real one.
            if (Entry.path().filename() != File)
            {
                std::filesystem::create_symlink(Entry.path(), Falco / Entry.path().filename());
            }
        }
        if (Text)
        {
            // The temporary stream closes at the end of the statement, so the text is on disk
            // before the project folder is switched.
            std::ofstream(Falco / File) << Text;
        }
        FPaths::SetProjectDir(Dir.string() + "/");
    }
    ~FProjectWithSpoiledFalco()
    {
        // The folder is switched back before the copy is deleted, so no lookup meets a
        // half-removed project. remove_all deletes symbolic links without following them, which
        // leaves the real files alone.
        FPaths::SetProjectDir(Saved);
        std::filesystem::remove_all(Dir);
    }
};

// The player's car is always a car of the vehicle table; when its shipped files are broken the
// session does not start with an invisible car but returns to the main menu with the message.
TEST_F(GameMode, APlayersCarThatDoesNotLoadReturnsToTheMainMenu)
{
    struct FCase
    {
        const char* What;
        const char* File;
        const char* Text;
    };
    // One case breaks the parsing of the definition, the other leaves the definition intact and
    // takes away only the mesh; both must end the session in the same way.
    const FCase Cases[] = {
        {"a car file that does not parse", "Falco.vqbeam.json", "{\"nodes\": ["},
        {"a car without its body mesh", "SK_Falco.gltf", nullptr},
    };
    for (const FCase& Case : Cases)
    {
        FString Error;
        ASSERT_TRUE(Loop.Browse("/Game/Maps/CrashTest", "", Error)) << Error;
        APlayerController* Controller = World()->GetFirstPlayerController();
        ASSERT_NE(Controller, nullptr);
        // Set for each case, because the previous one ended with None and the check for None below
        // would otherwise prove nothing.
        GameInstance->SessionMode = EVQSessionMode::Singleplayer;
        {
            // The inner block limits the spoiled project to this one call, so the next case's
            // Browse loads from the real folder again.
            FProjectWithSpoiledFalco Project(Case.File, Case.Text);
            EXPECT_EQ(AVQGameMode::SpawnPlayerVehicle(World(), Controller, "Falco",
                                                      FTransform(FVector(0.0, 0.0, 60.0))),
                      nullptr)
                << Case.What;
        }
        EXPECT_EQ(Controller->GetPawn(), nullptr) << Case.What;
        // No Tick follows, so the travel is only requested here and the world is still CrashTest.
        EXPECT_EQ(Loop.GetPendingTravelLevel(), "/Game/Maps/MainMenu") << Case.What;
        EXPECT_EQ(GameInstance->SessionMode, EVQSessionMode::None) << Case.What;
        EXPECT_NE(GameInstance->PendingMenuMessage.ToString().find("konnte nicht geladen werden"),
                  FString::npos)
            << Case.What;
    }
}

// A vehicle id from another player never names a file of its own: anything not in the vehicle table,
// an existing file's path too, spawns the table's first car.
TEST_F(GameMode, SpawnVehicleTakesOnlyIdsOfTheVehicleTable)
{
    FString Error;
    ASSERT_TRUE(Loop.Browse("/Game/Maps/CrashTest", "", Error)) << Error;
    const FString Falco = FPaths::ProjectContentDir() + "Vehicles/Falco/Falco.vqbeam.json";
    // The path has to exist, or the first id would only show that a missing file is turned down.
    ASSERT_TRUE(FPaths::FileExists(Falco));
    const FString FirstId = UVQGameInstance::GetVehicles().front().Id;
    for (const FString& Id :
         {Falco, FString("../Falco"), FString("/etc/passwd"), FString("NoSuchCar"), FString()})
    {
        // A new capture for each id, so a message logged for an earlier id cannot satisfy the
        // check.
        FVQLogCapture Log;
        AVQVehicle* Car =
            AVQGameMode::SpawnVehicle(World(), nullptr, Id, FTransform(FVector(0.0, -8000.0, 60.0)));
        ASSERT_NE(Car, nullptr) << Id;
        EXPECT_EQ(Car->VehicleName, FirstId) << Id;
        EXPECT_NE(Log.Find({"There is no vehicle"}), nullptr) << Id;
        // All ids spawn at the same place, so each car is removed before the next one comes.
        Car->Destroy();
    }
}
