// The profile file: where it lives, the friend code and presence secret made and kept, the friends
// read from it, keys it does not know surviving a rewrite, its mode, and the friends' status lines.

#include "HAL/PlatformProcess.h"
#include "Json/JsonObject.h"
#include "Json/JsonSerializer.h"
#include "Misc/FileHelper.h"
#include "Misc/Parse.h"
#include "Misc/Paths.h"
#include "VQProfile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>

namespace
{
// These tests call the free functions that read and write the profile, and then look at the file
// itself. The fixture gives each test a path of its own through VQProfile= and restores the old
// command line afterwards. The profile functions hold on to the code and secret they first
// obtained, so a test that writes a new file must call ResetProfileCaches before it asks for them
// again. Write and Read bypass those functions, which lets a test compare what is stored with what
// is returned.
class Profile : public testing::Test
{
protected:
    void SetUp() override
    {
        SavedCommandLine = FCommandLine::Get();
        // The test's name is part of the path, so tests cannot read each other's files; the remove
        // below deals with a file left by an earlier run.
        Path =
            FPaths::Combine({FPlatformProcess::GetEnvironmentVariable("TMPDIR"),
                             testing::UnitTest::GetInstance()->current_test_info()->name(), "profile.json"});
        std::remove(Path.c_str());
        FCommandLine::Set("VQProfile=" + Path);
        ResetProfileCaches();
    }
    void TearDown() override
    {
        FCommandLine::Set(SavedCommandLine);
        ResetProfileCaches();
    }
    // ASSERT_TRUE leaves this helper but not the test that calls it: after a failed write the test
    // runs on, already marked as failed.
    void Write(FStringView Json) { ASSERT_TRUE(FFileHelper::SaveStringToFile(Json, Path)); }
    std::shared_ptr<FJsonObject> Read() const
    {
        FString Text;
        std::shared_ptr<FJsonObject> Object;
        EXPECT_TRUE(FFileHelper::LoadFileToString(Text, Path));
        EXPECT_TRUE(FJsonSerializer::Deserialize(Text, Object));
        // The result is never null: after a failed load or parse the caller gets an empty object
        // and can ask for fields without a check.
        return Object ? Object : std::make_shared<FJsonObject>();
    }

    FString SavedCommandLine;
    FString Path;
};

bool IsGeneratedCode(const FString& Code)
{
    // The set has 31 characters and leaves out I, L, O, 0 and 1. regex_match needs the whole
    // string to fit, so a seventh character after VQ- fails as well.
    return std::regex_match(Code, std::regex("VQ-[ABCDEFGHJKMNPQRSTUVWXYZ23456789]{6}"));
}
} // namespace

TEST_F(Profile, LivesInTheUserDataFolderUnlessTheCommandLineNamesAnother)
{
    EXPECT_EQ(GetProfilePath(), Path);
    FCommandLine::Set("");
    EXPECT_EQ(GetProfilePath(),
              FPlatformProcess::GetEnvironmentVariable("XDG_DATA_HOME") + "/Blechballett/profile.json");
}

TEST_F(Profile, WithoutAFileTheCodeAndSecretAreMadeAndSavedPrivately)
{
    // Secret and code are made by two calls but must end up in one file: the later save may not
    // lose the earlier value.
    const FString Secret = GetPresenceSecret();
    const FString Code = GetFriendCode();
    EXPECT_TRUE(IsGeneratedCode(Code)) << Code;
    EXPECT_TRUE(std::regex_match(Secret, std::regex("[0-9a-f]{64}"))) << Secret;
    const std::shared_ptr<FJsonObject> Saved = Read();
    EXPECT_EQ(Saved->GetStringField("code"), Code);
    EXPECT_EQ(Saved->GetStringField("secret"), Secret);
    EXPECT_TRUE(Saved->HasTypedField(EJson::Array, "friends"));
    EXPECT_TRUE(Saved->GetArrayField("friends").empty());
    struct stat Info
    {
    };
    ASSERT_EQ(::stat(Path.c_str(), &Info), 0);
    // The mask removes the file type bits and keeps the permissions: 0600 is read and write for
    // the owner and nothing for group or others.
    EXPECT_EQ(Info.st_mode & 0777, 0600u) << "the file holds the presence secret";

    // Held for the run: another program's change shows at the next start.
    Write(R"({"code":"VQ-OTHER1","secret":"0123456789abcdef0123456789abcdef"})");
    EXPECT_EQ(GetFriendCode(), Code);
    ResetProfileCaches();
    // This code contains O and 1, which IsGeneratedCode would refuse; a stored code is kept all
    // the same.
    EXPECT_EQ(GetFriendCode(), "VQ-OTHER1");
}

TEST_F(Profile, NewPlayersGetDifferentCodes)
{
    std::set<FString> Codes;
    for (int32 Player = 0; Player < 20; ++Player)
    {
        Codes.insert(MakeFriendCode());
    }
    // Six places of 31 characters give about 887 million codes, so a repeat among 20 is very
    // unlikely, and one is tolerated. If each call started from the same seed, the set would hold
    // a single code.
    EXPECT_GE(Codes.size(), 19u) << "codes come from the system's random generator, not a fixed seed";
}

TEST_F(Profile, StoredCodesAndSecretsAreKeptOnlyWhenUsable)
{
    struct FCase
    {
        const char* Code;
        const char* Secret;
        bool bKeepCode;
        bool bKeepSecret;
    };
    // The rows sit at the limits. A code of six characters is kept whatever its form, one of five
    // is replaced. A secret of 32 hex digits in either case is kept; 31 digits, or 32 characters
    // with a hyphen among them, are not.
    const FCase Cases[] = {
        {"ABCDEF", "0123456789abcdefABCDEF0123456789", true, true},
        {"ABCDE", "0123456789abcdefABCDEF012345678", false, false},
        {"any form at all", "0123456789abcdef-0123456789abcde", true, false},
        {"VQ-2345678", "", true, false},
    };
    for (const FCase& Case : Cases)
    {
        // Otherwise the getters would answer with the values of the previous row.
        ResetProfileCaches();
        Write(FString(R"({"code":")") + Case.Code + R"(","secret":")" + Case.Secret +
              R"(","launcher":{"w":3}})");
        const FString Code = GetFriendCode();
        const FString Secret = GetPresenceSecret();
        EXPECT_EQ(Code == Case.Code, Case.bKeepCode) << Case.Code;
        if (!Case.bKeepCode)
        {
            EXPECT_TRUE(IsGeneratedCode(Code)) << Code;
        }
        EXPECT_EQ(Secret == Case.Secret, Case.bKeepSecret) << Case.Secret;
        // Read after both getters, because asking for an unusable value is what replaces it in the
        // file.
        const std::shared_ptr<FJsonObject> Saved = Read();
        EXPECT_EQ(Saved->GetStringField("code"), Code);
        EXPECT_EQ(Saved->GetStringField("secret"), Secret);
        EXPECT_EQ(Saved->GetObjectField("launcher")->GetNumberField("w"), 3.0) << "unknown keys survive";
    }
}

TEST_F(Profile, AMalformedFileActsAsAnEmptyOne)
{
    // In turn: no text, text that is not JSON, JSON whose root is an array, and an object whose
    // three fields have the wrong types.
    for (const char* Text : {"", "not json", "[1,2]", R"({"code":12,"secret":["x"],"friends":"none"})"})
    {
        ResetProfileCaches();
        Write(Text);
        EXPECT_TRUE(LoadFriends().empty()) << Text;
        EXPECT_TRUE(IsGeneratedCode(GetFriendCode())) << Text;
        EXPECT_EQ(GetPresenceSecret().size(), 64u) << Text;
    }
}

TEST_F(Profile, FriendsAreTrimmedUpperCasedAndShortCodesDropped)
{
    // The entries are a code with spaces and lower case, one that is too short, a number in place
    // of an object, a code without a name, and the first code again in another spelling. Three of
    // the five remain.
    Write(R"({"friends":[{"code":"  vq-abc234 ","name":"Anna"},{"code":"VQ-","name":"Kurz"},7,
              {"code":"VQ-ZZZZZZ"},{"code":"VQ-abc234","name":"Zweimal"}]})");
    const std::vector<FVQFriendEntry> Friends = LoadFriends();
    ASSERT_EQ(Friends.size(), 3u);
    EXPECT_EQ(Friends[0].Code, "VQ-ABC234");
    EXPECT_EQ(Friends[0].Name, "Anna");
    EXPECT_EQ(Friends[1].Code, "VQ-ZZZZZZ");
    EXPECT_EQ(Friends[1].Name, "");
    EXPECT_EQ(Friends[2].Name, "Zweimal") << "duplicates are kept in the file's order";
}

TEST(FriendPresence, StatusTexts)
{
    struct FCase
    {
        FVQFriendPresence Friend;
        const char* Text;
    };
    // The state matches in any case, a server without a name is shown by its address, an empty map
    // drops the brackets, and an unknown state such as afk reads as offline.
    const FCase Cases[] = {
        {{"C", "N", "server", "1.2.3.4:47010", "Bergrennen", "Hafen"}, "spielt auf Bergrennen (Hafen)"},
        {{"C", "N", "SERVER", "1.2.3.4", "", "Hafen"}, "spielt auf 1.2.3.4 (Hafen)"},
        {{"C", "N", "server", "1.2.3.4", "", ""}, "spielt auf 1.2.3.4"},
        {{"C", "N", "solo", "", "", "Hafen"}, "fährt allein (Hafen)"},
        {{"C", "N", "Solo", "", "", ""}, "fährt allein"},
        {{"C", "N", "menu", "", "", ""}, "im Hauptmenü"},
        {{"C", "N", "launcher", "", "", ""}, "im Launcher"},
        {{"C", "N", "", "", "", ""}, "offline"},
        {{"C", "N", "afk", "", "", ""}, "offline"},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(Case.Friend.GetStatusText().ToString(), Case.Text) << Case.Friend.State;
    }
}
