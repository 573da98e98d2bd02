// Loading by vehicle id or path, and the process-wide cache.

#include "Physics/VQVehicleDefLoader.h"

#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace
{
// Exercises loading, listing and describing vehicles against real files in a temporary project
// folder. The fixture redirects the project directory before each test body and puts it back
// afterwards. The bodies write cars with WriteCar, load them, then change, repair or delete the
// file and load again, which tells a cached result from a fresh read. A successful load must be
// remembered, while a failed one must leave the id free to load later.
const char* ValidCar = R"({"name": "Test", "nodes": [{}, {}], "beams": [{"a": 0, "b": 1}]})";

// Points the project at a temporary folder with its own Content/Vehicles for one test. Every test uses
// ids of its own, since the cache lives for the whole process.
class VehicleDefLoader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PreviousProjectDir = FPaths::ProjectDir();
        // The process id and the test name keep test processes running side by side out of each
        // other's folders.
        Root = std::filesystem::temp_directory_path() /
               ("vq_loader_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(Root);
        std::filesystem::create_directories(Root / "Content/Vehicles");
        FPaths::SetProjectDir(Root.string());
    }
    void TearDown() override
    {
        // The project directory is global state, so later tests would otherwise look inside a
        // deleted folder.
        FPaths::SetProjectDir(PreviousProjectDir);
        std::filesystem::remove_all(Root);
    }

    // Writes Content/Vehicles/Id/Id.vqbeam.json, replacing an earlier version, and returns the
    // path for comparison with error texts. Nothing here creates the id's own folder, so the save
    // has to.
    FString WriteCar(const FString& Id, const FString& Text) const
    {
        const FString Path = (Root / "Content/Vehicles" / Id / (Id + ".vqbeam.json")).string();
        EXPECT_TRUE(FFileHelper::SaveStringToFile(Text, Path));
        return Path;
    }

    std::filesystem::path Root;
    FString PreviousProjectDir;
};
} // namespace

TEST_F(VehicleDefLoader, SameIdSharesOneDefinitionWhateverItsCase)
{
    WriteCar("Kestrel", ValidCar);
    FString Error = "untouched";
    const std::shared_ptr<FVQVehicleDef> First = LoadVehicleDefinition("Kestrel", Error);
    ASSERT_TRUE(First);
    EXPECT_EQ(Error, "untouched");
    EXPECT_EQ(First->name, "Test");
    // Compares pointers, so an equal but separately parsed definition would fail.
    EXPECT_EQ(LoadVehicleDefinition("Kestrel", Error), First);
    EXPECT_EQ(LoadVehicleDefinition("KESTREL", Error), First);
}

TEST_F(VehicleDefLoader, IdInOtherCaseFindsItsFileOnFirstLoad)
{
    WriteCar("Merlin", ValidCar);
    FString Error;
    EXPECT_TRUE(LoadVehicleDefinition("mERLIN", Error)) << Error;
}

TEST_F(VehicleDefLoader, ChangedFileIsNotReadAgain)
{
    WriteCar("Harrier", ValidCar);
    FString Error;
    const auto First = LoadVehicleDefinition("Harrier", Error);
    ASSERT_TRUE(First);
    // This text would parse as well, so getting "Test" back proves the file was not read.
    WriteCar("Harrier", R"({"name": "Changed"})");
    EXPECT_EQ(LoadVehicleDefinition("Harrier", Error)->name, "Test");
}

TEST_F(VehicleDefLoader, FilePathIsReadAsItIsAndCachedUnderThePath)
{
    const FString Path = (Root / "elsewhere.json").string();
    ASSERT_TRUE(FFileHelper::SaveStringToFile(ValidCar, Path));
    FString Error;
    const auto Def = LoadVehicleDefinition(Path, Error);
    ASSERT_TRUE(Def) << Error;
    std::filesystem::remove(Path);
    EXPECT_EQ(LoadVehicleDefinition(Path, Error), Def);
}

TEST_F(VehicleDefLoader, MissingFileCachesNothing)
{
    FString Error;
    EXPECT_FALSE(LoadVehicleDefinition("Osprey", Error));
    EXPECT_EQ(Error, "Cannot read " + FPaths::ProjectContentDir() + "Vehicles/Osprey/Osprey.vqbeam.json");

    WriteCar("Osprey", ValidCar);
    Error.clear();
    EXPECT_TRUE(LoadVehicleDefinition("Osprey", Error)) << Error;
}

TEST_F(VehicleDefLoader, ParseFailuresCacheNothing)
{
    struct FCase
    {
        const char* Id;
        const char* Text;
        const char* Error;
    };
    // Swift and Hobby have a single node, so index 1 is one past the end. Falcon breaks at the "o"
    // of "not", the third column of its second line, because "n" can only begin "null".
    const FCase Cases[] = {
        {"Swift", R"({"nodes": [{}], "beams": [{"a": 0, "b": 1}]})", "Beam references invalid node"},
        {"Falcon", "{\n not json", "Invalid JSON at line 2, column 3: "},
        {"Hobby", R"({"nodes": [{}], "refNodes": [1]})", "Reference node 0 references invalid node"},
    };
    for (const FCase& Case : Cases)
    {
        const FString Path = WriteCar(Case.Id, Case.Text);
        FString Error;
        EXPECT_FALSE(LoadVehicleDefinition(Case.Id, Error)) << Case.Id;
        // The file is named first, then what is wrong with it.
        EXPECT_EQ(Error.rfind(Path + ": " + Case.Error, 0), 0u) << Case.Id << ": " << Error;

        WriteCar(Case.Id, ValidCar);
        EXPECT_TRUE(LoadVehicleDefinition(Case.Id, Error)) << Case.Id << ": " << Error;
    }
}

// An id that names no file is told apart from a broken file, and the message lists the cars there are.
TEST_F(VehicleDefLoader, UnknownIdNamesTheVehiclesThatExist)
{
    WriteCar("Plover", ValidCar);
    WriteCar("avocet", ValidCar);
    std::filesystem::create_directories(Root / "Content/Vehicles/Empty");
    // Sorting ignores case: by character code "Plover" would come before "avocet". The folder
    // without a definition file is left out.
    EXPECT_EQ(FindVehicleIds(), (std::vector<FString>{"avocet", "Plover"}));

    FString Error = "untouched";
    // False means the id exists, here in another case, and leaves the message alone.
    EXPECT_FALSE(DescribeUnknownVehicle("PLOVER", Error));
    EXPECT_EQ(Error, "untouched");
    EXPECT_TRUE(DescribeUnknownVehicle("Dodo", Error));
    EXPECT_EQ(Error, "There is no vehicle \"Dodo\"; the vehicles are: avocet, Plover");
}
