#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace
{
class FilesAndPaths : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Root = std::filesystem::temp_directory_path() /
               ("vq_files_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(Root);
        std::filesystem::create_directories(Root);
    }
    void TearDown() override { std::filesystem::remove_all(Root); }

    FString Path(const FString& Relative) const { return (Root / Relative).string(); }

    std::filesystem::path Root;
};
} // namespace

TEST_F(FilesAndPaths, CombineJoinsWithOneSlash)
{
    EXPECT_EQ(FPaths::Combine({"Content/", "Vehicles", "Vortice", "Vortice.vqbeam.json"}),
              "Content/Vehicles/Vortice/Vortice.vqbeam.json");
    EXPECT_EQ(FPaths::Combine({"a\\", "b"}), "a\\b");
    EXPECT_EQ(FPaths::Combine({"a", "/b"}), "a/b");
    EXPECT_EQ(FPaths::Combine({"a", "", "b"}), "a/b");
    EXPECT_EQ(FPaths::GetExtension("x/Vortice.vqbeam.json"), "json");
    EXPECT_EQ(FPaths::GetCleanFilename("x/y/z.png"), "z.png");
    EXPECT_EQ(FPaths::GetPath("x/y/z.png"), "x/y");
}

TEST_F(FilesAndPaths, ProjectFoldersEndInSlash)
{
    const FString Content = FPaths::ProjectContentDir();
    ASSERT_GE(Content.size(), 8u);
    EXPECT_EQ(Content.substr(Content.size() - 8), "Content/");
    EXPECT_TRUE(FPaths::DirectoryExists(Content));
    EXPECT_EQ(FPaths::ProjectSavedDir().back(), '/');
}

TEST_F(FilesAndPaths, SaveIsAtomicAndLoadDropsByteOrderMark)
{
    const FString Target = Path("deep/er/settings.ini");
    ASSERT_TRUE(FFileHelper::SaveStringToFile("first", Target));
    ASSERT_TRUE(FFileHelper::SaveStringToFile("\xEF\xBB\xBFsecond", Target));
    FString Text;
    ASSERT_TRUE(FFileHelper::LoadFileToString(Text, Target));
    EXPECT_EQ(Text, "second");
    // No temporary file is left beside the target.
    int32 Files = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(Root / "deep/er"))
    {
        (void)Entry;
        ++Files;
    }
    EXPECT_EQ(Files, 1);

    EXPECT_FALSE(FFileHelper::LoadFileToString(Text, Path("missing.txt")));
    EXPECT_TRUE(Text.empty());
    EXPECT_FALSE(FFileHelper::LoadFileToString(Text, Path("deep"))); // a folder is not a file
}

TEST_F(FilesAndPaths, SaveFailsCleanlyWhereItCannotWrite)
{
    ASSERT_TRUE(FFileHelper::SaveStringToFile("x", Path("file")));
    // A file stands where the folder should be.
    EXPECT_FALSE(FFileHelper::SaveStringToFile("y", Path("file/inner.txt")));
    FString Text;
    ASSERT_TRUE(FFileHelper::LoadFileToString(Text, Path("file")));
    EXPECT_EQ(Text, "x");
}

TEST_F(FilesAndPaths, FindIgnoringCase)
{
    ASSERT_TRUE(FFileHelper::SaveStringToFile("{}", Path("Vehicles/Vortice/Vortice.vqbeam.json")));
    struct FCase
    {
        const char* Query;
        bool bFound;
    };
    const FCase Cases[] = {
        {"Vehicles/Vortice/Vortice.vqbeam.json", true},
        {"vehicles/VORTICE/vortice.VQBEAM.json", true},
        {"Vehicles/Vortice/Falco.vqbeam.json", false},
        {"Vehicles/../Vehicles/vortice/vortice.vqbeam.json", true},
    };
    for (const FCase& Case : Cases)
    {
        FString Found;
        EXPECT_EQ(FPaths::FindIgnoringCase(Path(Case.Query), Found), Case.bFound) << Case.Query;
        if (Case.bFound)
        {
            EXPECT_TRUE(FPaths::FileExists(Found)) << Found;
        }
    }
}
