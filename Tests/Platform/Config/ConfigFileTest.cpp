/*
 * Checks how ini text is layered, saved and found on disk. The first tests feed strings straight
 * to a config file object, where text applied later changes what earlier text left behind. The
 * cache tests write real default and user files, then go through reload, read, change and flush,
 * so a reload has to follow a change of files or folders before values are read. Project folder,
 * config folder and environment are state shared by the whole process, which is why the tests put
 * them back at the end.
 */
#include "Misc/ConfigCacheIni.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
// The marker string keeps a missing section or key apart from a key that exists with no values; an
// empty vector here means the array was cleared.
std::vector<FString> ValuesOf(const FConfigFile& File, const char* Section, const char* Key)
{
    const FConfigSection* Found = File.FindSection(Section);
    const std::vector<FString>* Values = Found ? Found->Find(Key) : nullptr;
    return Values ? *Values : std::vector<FString>{"<absent>"};
}
} // namespace

// The layers as the engine reads them: a lower layer's values, then a higher layer's lines.
TEST(ConfigFile, LaterLayersReplaceOrChangeEarlierValues)
{
    struct FCase
    {
        const char* Upper;
        std::vector<FString> Expected;
    };
    const char* Lower = "[S]\nKey=a\nKey=b\n";
    // Starting from a, b: the first plain line drops both and a second plain line in the same text
    // adds to it, giving c, d. With '+', c is appended but a is already there and is not doubled.
    // Section and key names match regardless of case, and lines starting with ';' or '#' change
    // nothing.
    const FCase Cases[] = {
        {"[S]\nKey=c\n", {"c"}},
        {"[S]\nKey=c\nKey=d\n", {"c", "d"}},
        {"[S]\n+Key=c\n+Key=a\n", {"a", "b", "c"}},
        {"[S]\n-Key=a\n", {"b"}},
        {"[S]\n!Key=ClearArray\n", {}},
        {"[s]\nkey=c\n", {"c"}},
        {"[Other]\nKey=c\n", {"a", "b"}},
        {"; [S]\n# Key=c\n", {"a", "b"}},
    };
    for (const FCase& Case : Cases)
    {
        FConfigFile File;
        File.ApplyText(Lower);
        File.ApplyText(Case.Upper);
        EXPECT_EQ(ValuesOf(File, "S", "Key"), Case.Expected) << Case.Upper;
    }
}

TEST(ConfigFile, LinesThatAreNotIniAreSkippedAndReported)
{
    FConfigFile File;
    std::vector<FString> Warnings;
    // Six lines are reported: the key before a section, the unclosed header, the line without '=',
    // the line without a key, the empty header, and After=3, which no longer belongs to S once the
    // empty header has been met. Good loses the blanks around its value and the carriage return.
    File.ApplyText("Orphan=1\n[S\n[S]\nno equals sign\n=value\nGood = 2 \r\n[]\nAfter=3\n", &Warnings);
    EXPECT_EQ(ValuesOf(File, "S", "Good"), std::vector<FString>{"2"});
    EXPECT_EQ(ValuesOf(File, "S", "After"), std::vector<FString>{"<absent>"});
    EXPECT_EQ(ValuesOf(File, "S", "Orphan"), std::vector<FString>{"<absent>"});
    EXPECT_EQ(Warnings.size(), 6u);
}

TEST(ConfigFile, TextRoundTripsAndAnEmptyArrayStaysEmptyOverDefaults)
{
    FConfigFile User;
    User.FindOrAddSection("/Script/Game.Thing").SetArray("List", {});
    User.FindOrAddSection("/Script/Game.Thing").SetArray("Many", {"1", "2"});
    User.FindOrAddSection("/Script/Game.Thing").Set("One", "\"x\"");
    const FString Text = User.ToText();
    // An empty array needs its own clear line: with nothing written for List, the default would
    // show through again after the merge. Many needs no clear line, since its first plain line
    // already replaces the 9.
    EXPECT_EQ(Text, "[/Script/Game.Thing]\n!List=ClearArray\nMany=1\nMany=2\nOne=\"x\"\n");

    FConfigFile Merged;
    Merged.ApplyText("[/Script/Game.Thing]\nList=default\nMany=9\n");
    Merged.ApplyText(Text);
    EXPECT_EQ(ValuesOf(Merged, "/Script/Game.Thing", "List"), std::vector<FString>{});
    EXPECT_EQ(ValuesOf(Merged, "/Script/Game.Thing", "Many"), (std::vector<FString>{"1", "2"}));
}

TEST(ConfigFile, AValueWithALineBreakIsNeverWritten)
{
    FConfigFile File;
    // Written as it is, this value would be read back as a new section with its own key. The entry
    // is left out whole and its neighbour Next is still saved.
    File.FindOrAddSection("S").Set("Key", "a\n[Injected]\nX=1");
    File.FindOrAddSection("S").Set("Next", "ok");
    EXPECT_EQ(File.ToText(), "[S]\nNext=ok\n");
}

// The cache reads Config/Default<Name>.ini under the project, then the user's file, and writes only
// the user's layer.
TEST(ConfigCache, TheUsersFileOverridesTheProjectDefaultsAndOnlyItIsWritten)
{
    const FString Project = FPaths::ProjectSavedDir() + "ConfigCacheProject/";
    const FString PreviousProject = FPaths::ProjectDir();
    FPaths::SetProjectDir(Project);
    ASSERT_TRUE(
        FFileHelper::SaveStringToFile("[S]\nA=default\nB=default\n", Project + "Config/DefaultProbe.ini"));
    ASSERT_TRUE(FFileHelper::SaveStringToFile("[S]\nB=user\n", FConfigCacheIni::GetUserConfigPath("Probe")));
    FConfigCacheIni& Cache = FConfigCacheIni::Get();
    // Both files must be on disk and the project folder switched before this call, as it takes in
    // the two layers.
    Cache.Reload("Probe");

    FString Value;
    ASSERT_TRUE(Cache.GetString("S", "A", Value, "Probe"));
    EXPECT_EQ(Value, "default");
    ASSERT_TRUE(Cache.GetString("S", "B", Value, "Probe"));
    EXPECT_EQ(Value, "user");
    EXPECT_FALSE(Cache.GetString("S", "C", Value, "Probe"));

    Cache.SetString("S", "C", "new", "Probe");
    ASSERT_TRUE(Cache.Flush("Probe"));
    FString Written;
    ASSERT_TRUE(FFileHelper::LoadFileToString(Written, FConfigCacheIni::GetUserConfigPath("Probe")));
    // A is missing from the saved text although the cache returns it, because its value comes from
    // the default layer.
    EXPECT_EQ(Written, "[S]\nB=user\nC=new\n");

    // A key removed from the user's layer falls back to the default.
    Cache.RemoveKey("S", "B", "Probe");
    ASSERT_TRUE(Cache.GetString("S", "B", Value, "Probe"));
    EXPECT_EQ(Value, "default");

    // The folder goes back first, so that the reload no longer takes Probe's defaults from the
    // scratch project.
    FPaths::SetProjectDir(PreviousProject);
    Cache.Reload("Probe");
}

// The user's '+' and '-' lines change the project's default array, through the cache as the game
// reads it, and a save and a new start keep that result.
TEST(ConfigCache, TheUsersArrayLinesChangeTheDefaultArrayAndSurviveASave)
{
    struct FCase
    {
        const char* User;
        std::vector<FString> Expected;
    };
    // Third case, step by step: a, b loses a, gains d, and the '+' for b finds it present, leaving
    // b, d. The '.' line differs from '+' by appending even a duplicate, hence a, b, a. A new key
    // leaves K alone.
    const FCase Cases[] = {
        {"[S]\n+K=c\n", {"a", "b", "c"}},        {"[S]\n-K=a\n", {"b"}},
        {"[S]\n-K=a\n+K=d\n+K=b\n", {"b", "d"}}, {"[S]\n.K=a\n", {"a", "b", "a"}},
        {"[S]\n!K=ClearArray\n+K=z\n", {"z"}},   {"[S]\nK=only\n", {"only"}},
        {"[S]\n+New=x\n", {"a", "b"}},
    };
    const FString Project = FPaths::ProjectSavedDir() + "ConfigLayersProject/";
    const FString PreviousProject = FPaths::ProjectDir();
    FPaths::SetProjectDir(Project);
    ASSERT_TRUE(FFileHelper::SaveStringToFile("[S]\nK=a\nK=b\n", Project + "Config/DefaultLayers.ini"));
    FConfigCacheIni& Cache = FConfigCacheIni::Get();
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.User);
        ASSERT_TRUE(FFileHelper::SaveStringToFile(Case.User, FConfigCacheIni::GetUserConfigPath("Layers")));
        // The first pass reads the handwritten user file and flushes it; the second reads the
        // result of that flush. A save that stored merged values or lost a '-' line could show up
        // there.
        for (int32 Start = 0; Start < 2; ++Start)
        {
            Cache.Reload("Layers");
            std::vector<FString> Values;
            ASSERT_TRUE(Cache.GetArray("S", "K", Values, "Layers"));
            EXPECT_EQ(Values, Case.Expected) << (Start == 0 ? "as read" : "after a save");
            ASSERT_TRUE(Cache.Flush("Layers"));
        }
    }
    FPaths::SetProjectDir(PreviousProject);
    Cache.Reload("Layers");
}

TEST(ConfigCache, AFolderThatCannotBeWrittenFailsTheFlushAndKeepsTheOldFile)
{
    // A plain file stands where a parent folder is needed, so the config folder beneath it cannot
    // be created and the flush has to return false.
    const FString Blocker = FPaths::ProjectSavedDir() + "NotAFolder";
    ASSERT_TRUE(FFileHelper::SaveStringToFile("a file where the config folder should be", Blocker));
    FPaths::SetUserConfigDir(Blocker + "/Blechballett");
    FConfigCacheIni& Cache = FConfigCacheIni::Get();
    Cache.Reload("Blocked");
    Cache.SetString("S", "Key", "1", "Blocked");
    EXPECT_FALSE(Cache.Flush("Blocked"));
    FPaths::SetUserConfigDir(""); // back to the XDG folder
    Cache.Reload("Blocked");

    // A good folder: a save over an existing file replaces it whole.
    const FString Path = FConfigCacheIni::GetUserConfigPath("Replaced");
    ASSERT_TRUE(FFileHelper::SaveStringToFile("[Old]\nStale=1\n", Path));
    Cache.Reload("Replaced");
    // The removal acts on the cache's own user layer, as the flushed text below no longer holds
    // Old.
    Cache.GetUserLayer("Replaced").RemoveSection("Old");
    Cache.SetString("New", "Key", "2", "Replaced");
    ASSERT_TRUE(Cache.Flush("Replaced"));
    FString Text;
    ASSERT_TRUE(FFileHelper::LoadFileToString(Text, Path));
    EXPECT_EQ(Text, "[New]\nKey=2\n");
    // A temporary file left beside the saved one would show here; the folder exists, since the
    // file was just read from it.
    std::error_code Error;
    for (const auto& Entry : std::filesystem::directory_iterator(FPaths::GetPath(Path), Error))
    {
        EXPECT_EQ(Entry.path().filename().string().find(".tmp"), std::string::npos) << Entry.path();
    }
    Cache.Reload("Replaced");
}

TEST(ConfigPaths, TheUsersFoldersFollowXdg)
{
    // The test programs point XDG_CONFIG_HOME and XDG_DATA_HOME into a sandbox.
    const char* ConfigHome = std::getenv("XDG_CONFIG_HOME");
    const char* DataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(ConfigHome, nullptr);
    ASSERT_NE(DataHome, nullptr);
    EXPECT_EQ(FPaths::UserConfigDir(), FString(ConfigHome) + "/Blechballett/");
    EXPECT_EQ(FPaths::ProjectSavedDir(), FString(DataHome) + "/Blechballett/");
    EXPECT_EQ(FConfigCacheIni::GetUserConfigPath("GameUserSettings"),
              FString(ConfigHome) + "/Blechballett/GameUserSettings.ini");
    EXPECT_EQ(FConfigCacheIni::GetDefaultConfigPath("Engine"),
              FPaths::ProjectDir() + "Config/DefaultEngine.ini");

    // A relative XDG value is ignored, as the XDG rules say: the home folder's default is used.
    const FString Saved = ConfigHome;
    // The pointer from getenv may stop being valid once the variable is set, so the copy in Saved
    // is used to restore it.
    setenv("XDG_CONFIG_HOME", "relative/path", 1);
    const char* Home = std::getenv("HOME");
    // The expected path can be built only from an absolute HOME; otherwise this check is left out.
    if (Home && Home[0] == '/')
    {
        EXPECT_EQ(FPaths::UserConfigDir(), FString(Home) + "/.config/Blechballett/");
    }
    setenv("XDG_CONFIG_HOME", Saved.c_str(), 1);
}
