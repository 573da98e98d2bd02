/*
 * Tests path joining, the project folders, and the saving, loading and finding of files against a
 * real disk. The fixture makes an empty folder under the system's temporary folder before a test
 * and deletes it afterwards, so the tests share no files. A test turns relative names into full
 * paths through the fixture and hands them to the code under test, while std::filesystem prepares
 * the disk and checks the outcome independently.
 */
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
        // The process id keeps parallel runs apart and the test name keeps the tests of one run
        // apart, as in vq_files_4711_FindIgnoringCase.
        Root = std::filesystem::temp_directory_path() /
               ("vq_files_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A crashed run leaves its folder behind and process ids come round again, so leftovers go
        // first. A missing folder is no error for remove_all.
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
    // A backslash at the end counts as a separator too, so no slash is added after it.
    EXPECT_EQ(FPaths::Combine({"a\\", "b"}), "a\\b");
    // A leading slash does not restart the path, unlike the / operator of std::filesystem, which
    // would give "/b" here.
    EXPECT_EQ(FPaths::Combine({"a", "/b"}), "a/b");
    EXPECT_EQ(FPaths::Combine({"a", "", "b"}), "a/b");
    // The text after the last dot, without the dot itself.
    EXPECT_EQ(FPaths::GetExtension("x/Vortice.vqbeam.json"), "json");
    EXPECT_EQ(FPaths::GetCleanFilename("x/y/z.png"), "z.png");
    EXPECT_EQ(FPaths::GetPath("x/y/z.png"), "x/y");
}

TEST_F(FilesAndPaths, ProjectFoldersEndInSlash)
{
    const FString Content = FPaths::ProjectContentDir();
    // "Content/" has 8 characters. With a shorter string the unsigned subtraction below would wrap
    // round and substr would throw.
    ASSERT_GE(Content.size(), 8u);
    EXPECT_EQ(Content.substr(Content.size() - 8), "Content/");
    EXPECT_TRUE(FPaths::DirectoryExists(Content));
    EXPECT_EQ(FPaths::ProjectSavedDir().back(), '/');
}

TEST_F(FilesAndPaths, SaveIsAtomicAndLoadDropsByteOrderMark)
{
    // Neither folder exists yet, so the first save has to create both.
    const FString Target = Path("deep/er/settings.ini");
    ASSERT_TRUE(FFileHelper::SaveStringToFile("first", Target));
    // The save now has to replace an existing file. The escape \xBF ends before the s because s is
    // no hexadecimal digit.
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
    // Text still held "second" from the load above, so a failed load has to empty its output.
    EXPECT_TRUE(Text.empty());
    EXPECT_FALSE(FFileHelper::LoadFileToString(Text, Path("deep"))); // a folder is not a file
}

// A failed save leaves what was there and says why, in words a player can act on.
TEST_F(FilesAndPaths, SaveFailsCleanlyWhereItCannotWriteAndSaysWhy)
{
    ASSERT_TRUE(FFileHelper::SaveStringToFile("x", Path("file")));
    std::filesystem::create_directories(Root / "folder");
    // Each link names the other, so following them comes to no end. A link can be created before
    // its target exists.
    std::filesystem::create_symlink("loop_b", Root / "loop_a");
    std::filesystem::create_symlink("loop_a", Root / "loop_b");
    struct FCase
    {
        const char* Target;
        const char* Reason;
    };
    const FCase Cases[] = {
        {"file/inner.txt", "a file is in the way of a folder"},
        {"file/deeper/inner.txt", "a file is in the way of a folder"},
        {"folder", "a folder is in the way"},
        {"loop_a", "too many symbolic links"},
    };
    for (const FCase& Case : Cases)
    {
        // A new string for each case, so that a reason left by an earlier one cannot satisfy the
        // check.
        FString Reason;
        EXPECT_FALSE(FFileHelper::SaveStringToFile("y", Path(Case.Target), &Reason)) << Case.Target;
        EXPECT_EQ(Reason, Case.Reason) << Case.Target;
    }
    FString Text;
    // The first two cases treated this file as a folder; its content has to survive that.
    ASSERT_TRUE(FFileHelper::LoadFileToString(Text, Path("file")));
    EXPECT_EQ(Text, "x");
    EXPECT_TRUE(std::filesystem::is_directory(Root / "folder"));
}

// A settings file that the player keeps elsewhere through a symbolic link: the save replaces the
// link's target, and the link stays a link, also through a chain of two links.
TEST_F(FilesAndPaths, SaveWritesThroughSymbolicLinks)
{
    std::filesystem::create_directories(Root / "dotfiles");
    ASSERT_TRUE(FFileHelper::SaveStringToFile("old", Path("dotfiles/settings.ini")));
    std::filesystem::create_symlink(Root / "dotfiles/settings.ini", Root / "absolute.ini");
    // A relative target counts from the link's own folder. The chain runs from relative.ini over
    // absolute.ini to dotfiles/settings.ini.
    std::filesystem::create_symlink("absolute.ini", Root / "relative.ini");
    for (const char* Link : {"absolute.ini", "relative.ini"})
    {
        // The content is the link's own name, so the second round cannot pass on what the first
        // one wrote.
        ASSERT_TRUE(FFileHelper::SaveStringToFile(Link, Path(Link))) << Link;
        EXPECT_TRUE(std::filesystem::is_symlink(Root / Link)) << Link;
        FString Text;
        ASSERT_TRUE(FFileHelper::LoadFileToString(Text, Path("dotfiles/settings.ini")));
        EXPECT_EQ(Text, Link);
    }
    // A link to a file not made yet makes it.
    std::filesystem::create_symlink("dotfiles/new.ini", Root / "dangling.ini");
    ASSERT_TRUE(FFileHelper::SaveStringToFile("new", Path("dangling.ini")));
    EXPECT_TRUE(std::filesystem::is_symlink(Root / "dangling.ini"));
    EXPECT_TRUE(std::filesystem::is_regular_file(Root / "dotfiles/new.ini"));
}

TEST_F(FilesAndPaths, FindIgnoringCase)
{
    ASSERT_TRUE(FFileHelper::SaveStringToFile("{}", Path("Vehicles/Vortice/Vortice.vqbeam.json")));
    struct FCase
    {
        const char* Query;
        bool bFound;
    };
    // The last row holds "..", which a directory iterator does not list, so comparing entry names
    // alone would not find it.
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
            // On a disk that tells case apart, handing back the query's own spelling would fail
            // here for the second row.
            EXPECT_TRUE(FPaths::FileExists(Found)) << Found;
        }
    }
}
