// The profile file, the friend code and presence secret kept in it, and the friends' status lines.

#include "VQProfile.h"

#include "HAL/PlatformProcess.h"
#include "Json/JsonObject.h"
#include "Json/JsonSerializer.h"
#include "Json/JsonValue.h"
#include "Logging/LogMacros.h"
#include "Misc/FileHelper.h"
#include "Misc/Parse.h"
#include "Misc/Paths.h"
#include "Misc/StringUtil.h"
#include "Online/Crypto.h"
#include "Online/Hmac.h"

#include <array>

// Gives the player a lasting friend code and presence secret by looking in a process-wide cache,
// then in the profile file, and making a new value only if both fail. The file is read anew on
// each load and written back as a whole, so a writer must change a freshly loaded object or it
// drops fields written in between. Friends are read straight from the file without a cache, and
// the status text is built from a presence record alone.
#define LOCTEXT_NAMESPACE "VQFriends"

DEFINE_LOG_CATEGORY_STATIC(LogVQProfile, Log);

namespace
{
// I, L, O, 0 and 1 are left out because they are easily confused when read aloud or copied. The 31
// characters in six places give 31^6, about 887 million codes.
constexpr FStringView CodeAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
constexpr int32 CodeCharacters = 6;
// The file holds a secret: only its owner may read it.
constexpr uint32 ProfileFileMode = 0600;

// Both stay empty until a value has been found or made; empty means "not known yet", so a failure
// is never cached and the next call tries again.
FString CachedCode;
FString CachedSecret;

void SaveProfile(const std::shared_ptr<FJsonObject>& Profile)
{
    FString Text;
    if (!FJsonSerializer::Serialize(Profile, Text) ||
        !FFileHelper::SaveStringToFile(Text, GetProfilePath(), nullptr, ProfileFileMode))
    {
        // The new values still serve this run; the next start makes others.
        UE_LOG(LogVQProfile, Warning, "The profile could not be saved to {}", GetProfilePath());
    }
}

// 32 random bytes become 64 hex digits, which pass IsUsablePresenceSecret. An empty string means
// that no random bytes were to be had.
FString MakePresenceSecret()
{
    std::array<uint8, 32> Bytes{};
    return FSecureRandom::Fill(Bytes) ? FHmacSha256::ToHex(Bytes) : FString();
}
} // namespace

// Worked out anew on every call. The launch argument lets several games on one machine keep
// separate identities.
FString GetProfilePath()
{
    FString Path;
    if (FParse::Value(FCommandLine::Get(), "VQProfile=", Path) && !Path.empty())
    {
        return Path;
    }
    return FPaths::ProjectSavedDir() + "profile.json";
}

// Never returns null: a missing file, broken JSON or a JSON null all give an empty object, so
// callers use the result without a test.
std::shared_ptr<FJsonObject> LoadProfileJson()
{
    FString Text;
    std::shared_ptr<FJsonObject> Profile;
    if (!FFileHelper::LoadFileToString(Text, GetProfilePath()) ||
        !FJsonSerializer::Deserialize(Text, Profile) || !Profile)
    {
        return std::make_shared<FJsonObject>();
    }
    return Profile;
}

// Gives "VQ-" and six random characters, nine in all. One failed draw discards the whole code, so
// a shorter one cannot get out.
FString MakeFriendCode()
{
    FString Code = "VQ-";
    for (int32 Index = 0; Index < CodeCharacters; ++Index)
    {
        const std::optional<uint32> Pick = FSecureRandom::Below(static_cast<uint32>(CodeAlphabet.size()));
        if (!Pick)
        {
            return FString();
        }
        Code.push_back(CodeAlphabet[*Pick]);
    }
    return Code;
}

// Accepts 32 or more ASCII letters and digits. A stored value that fails this is replaced by
// GetPresenceSecret.
bool IsUsablePresenceSecret(FStringView Secret)
{
    if (Secret.size() < 32)
    {
        return false;
    }
    for (const char C : Secret)
    {
        if (!((C >= '0' && C <= '9') || (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z')))
        {
            return false;
        }
    }
    return true;
}

FString GetFriendCode()
{
    if (!CachedCode.empty())
    {
        return CachedCode;
    }
    std::shared_ptr<FJsonObject> Profile = LoadProfileJson();
    FString Stored;
    // Longer than five characters means at least three after "VQ-"; a shorter or missing code is
    // replaced by a new one.
    if (Profile->TryGetStringField("code", Stored) && Stored.size() > 5)
    {
        CachedCode = Stored;
        return CachedCode;
    }
    const FString Code = MakeFriendCode();
    if (Code.empty())
    {
        UE_LOG(LogVQProfile, Error, "No random bytes for a friend code");
        return FString();
    }
    Profile->SetStringField("code", Code);
    // The list is created only if it is missing, so existing friends survive a new code.
    if (!Profile->HasField("friends"))
    {
        Profile->SetArrayField("friends", {});
    }
    SaveProfile(Profile);
    CachedCode = Code;
    return CachedCode;
}

FString GetPresenceSecret()
{
    if (!CachedSecret.empty())
    {
        return CachedSecret;
    }
    // Called for its side effect: it may write a new code to the file. The profile must be loaded
    // after that, or saving the secret would write back a copy without the code.
    GetFriendCode();
    std::shared_ptr<FJsonObject> Profile = LoadProfileJson();
    FString Stored;
    if (Profile->TryGetStringField("secret", Stored) && IsUsablePresenceSecret(Stored))
    {
        CachedSecret = Stored;
        return CachedSecret;
    }
    const FString Secret = MakePresenceSecret();
    if (Secret.empty())
    {
        UE_LOG(LogVQProfile, Error, "No random bytes for a presence secret");
        return FString();
    }
    Profile->SetStringField("secret", Secret);
    SaveProfile(Profile);
    CachedSecret = Secret;
    return CachedSecret;
}

// Entries that are not objects are skipped, as are those with a code of five characters or fewer;
// the rest keep their order. The length is tested after trimming, so "  vq-abc234 " is kept as
// "VQ-ABC234" while "VQ-AB " is dropped.
std::vector<FVQFriendEntry> LoadFriends()
{
    std::vector<FVQFriendEntry> Friends;
    // Entries points into this object, so it has to stay alive until the loop is done.
    const std::shared_ptr<FJsonObject> Profile = LoadProfileJson();
    const FJsonValueArray* Entries = nullptr;
    if (!Profile->TryGetArrayField("friends", Entries))
    {
        return Friends;
    }
    for (const std::shared_ptr<FJsonValue>& Entry : *Entries)
    {
        if (!Entry || Entry->Type != EJson::Object)
        {
            continue;
        }
        const std::shared_ptr<FJsonObject> Object = Entry->AsObject();
        FVQFriendEntry Friend;
        Friend.Code = FStringUtil::ToUpper(FStringUtil::TrimStartAndEnd(Object->GetStringField("code")));
        Friend.Name = Object->GetStringField("name");
        if (Friend.Code.size() > 5)
        {
            Friends.push_back(std::move(Friend));
        }
    }
    return Friends;
}

// Forgets the values in memory only. The next getter reads the file again, which matters once the
// profile path or its content has changed.
void ResetProfileCaches()
{
    CachedCode.clear();
    CachedSecret.clear();
}

// The state is compared without regard to case, and an unknown or empty one reads as offline.
FText FVQFriendPresence::GetStatusText() const
{
    // Carries its own leading space and brackets, so an empty map leaves no gap: "fährt allein
    // (Map)" or just "fährt allein".
    const FString MapPart = Map.empty() ? FString() : " (" + Map + ")";
    if (FStringUtil::EqualsIgnoreCase(State, "server"))
    {
        return FText::Format(LOCTEXT("OnServer", "spielt auf {0}{1}"),
                             ServerName.empty() ? Server : ServerName, MapPart);
    }
    if (FStringUtil::EqualsIgnoreCase(State, "solo"))
    {
        return FText::Format(LOCTEXT("Solo", "fährt allein{0}"), MapPart);
    }
    if (FStringUtil::EqualsIgnoreCase(State, "menu"))
    {
        return LOCTEXT("Menu", "im Hauptmenü");
    }
    if (FStringUtil::EqualsIgnoreCase(State, "launcher"))
    {
        return LOCTEXT("Launcher", "im Launcher");
    }
    return LOCTEXT("Offline", "offline");
}

#undef LOCTEXT_NAMESPACE
