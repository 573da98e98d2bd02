// The auto-updater end to end against a loopback update service: the manifest is signed in the test
// with a key the test makes and hands to the updater; the installer is "started" by a recorder that
// runs nothing. Also the version compare, the installer address, the install scope and the command
// line as tables.

#include "Game/GameTestUtil.h"
#include "Json/JsonObject.h"
#include "Json/JsonSerializer.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Misc/StringUtil.h"
#include "Online/Crypto.h"
#include "Online/Http.h"
#include "Support/VQTestHttpServer.h"
#include "Support/VQTestSigningKey.h"
#include "VQUpdater.h"

#include <sys/stat.h>

namespace
{
// What the test's update service offers; Signed* are the texts the signature covers (defaults: the
// served ones), so a test can tamper with one served field after signing.
struct FOffer
{
    // The tests that expect a download need this to be higher than the project's own version; the
    // expected status text and file name in the first test repeat it.
    FString Version = "9.1.0";
    // Relative on purpose: against /updates/manifest.json it resolves to /updates/installer.bin,
    // the route that SetUp serves.
    FString Url = "installer.bin";
    FString Sha256;
    int64 Size = 0;
    FString Notes = "Schnellere Reifen";
    // False leaves the field out of the served manifest; on the signed side it makes the signature
    // cover empty notes.
    bool bNotes = true;
};

// Fixture that ties the game's own updater to the test's key, server and recorder. A test takes
// MatchingOffer, changes it if need be, publishes it and runs the check, then reads the updater's
// state, the requests the server saw and what the recorder was given.
class Updater : public FGameTest
{
protected:
    void SetUp() override
    {
        FGameTest::SetUp();
        Update = GetUpdater(GameInstance);
        ASSERT_NE(Update, nullptr);
        // Must be set before a check starts: the manifests are signed with Key, so they verify
        // only against its two coordinates.
        Update->PublicKeyX = Key.XHex;
        Update->PublicKeyY = Key.YHex;
        // Reads bLaunchSucceeds when it is called, not here, so a test can still change the
        // outcome after SetUp.
        Update->InstallerLauncher = [this](const FString& Path, const std::vector<FString>& Arguments)
        {
            LaunchedPath = Path;
            LaunchedArguments = Arguments;
            return bLaunchSucceeds;
        };
        // 3003 bytes with a tail unlike the rest, so a body that is cut short or is mere filler
        // has another digest.
        Installer = FString(3000, 'i') + "end";
        Served = Installer;
        Server.SetRoute("/updates/installer.bin", {200, Installer});
    }

    // An offer whose digest and size fit the installer as SetUp serves it, so a test has to spoil
    // only the one thing it is about.
    FOffer MatchingOffer() const
    {
        FOffer Offer;
        Offer.Sha256 =
            FSha256::HashToHex(std::span(reinterpret_cast<const uint8*>(Installer.data()), Installer.size()));
        Offer.Size = static_cast<int64>(Installer.size());
        return Offer;
    }
    // Publishes the manifest: Signed is what the service signed, Served what it sends.
    void Publish(const FOffer& Signed, const FOffer& ServedOffer, FStringView Path = "/updates/manifest.json")
    {
        // Only the signature comes from Signed; the fields below come from ServedOffer. Any
        // difference between the two therefore reaches the updater as a text the signature does
        // not cover.
        const FString Signature = Key.Sign(UVQUpdater::MakeSignedText(
            Signed.Version, Signed.Url, Signed.Sha256, Signed.Size, Signed.bNotes ? Signed.Notes : ""));
        auto Manifest = std::make_shared<FJsonObject>();
        Manifest->SetStringField("version", ServedOffer.Version);
        Manifest->SetStringField("url", ServedOffer.Url);
        Manifest->SetStringField("sha256", ServedOffer.Sha256);
        Manifest->SetNumberField("size", static_cast<double>(ServedOffer.Size));
        if (ServedOffer.bNotes)
        {
            Manifest->SetStringField("notes", ServedOffer.Notes);
        }
        Manifest->SetStringField("sig", Signature);
        FString Text;
        FJsonSerializer::Serialize(Manifest, Text);
        Server.SetRoute(Path, {200, Text});
        Update->ManifestUrl = Server.Url(Path);
    }
    void Publish(const FOffer& Offer) { Publish(Offer, Offer); }
    // Starts the check and pumps until the updater has settled.
    void RunCheck()
    {
        // Works once per process, so a test that checks repeatedly clears
        // UVQUpdater::bCheckStarted before each call.
        Update->StartCheck();
        // A valid offer passes from Checking through Downloading in one go, so both states have to
        // be waited out before the result can be read.
        EXPECT_TRUE(PumpHttpUntil(
            [&] {
                return Update->State != EVQUpdateState::Checking &&
                       Update->State != EVQUpdateState::Downloading;
            }));
    }
    // Counts over all cases a test has run so far, not just the latest one.
    int32 CountRequests(FStringView Path) const
    {
        int32 Count = 0;
        for (const FVQTestHttpRequest& Request : Server.GetRequests())
        {
            Count += Request.Path == Path ? 1 : 0;
        }
        return Count;
    }

    FVQTestSigningKey Key;
    FVQTestHttpServer Server;
    UVQUpdater* Update = nullptr;
    FString Installer;
    FString Served;
    FString LaunchedPath;
    std::vector<FString> LaunchedArguments;
    bool bLaunchSucceeds = true;
};
} // namespace

TEST_F(Updater, ANewerSignedOfferIsDownloadedVerifiedSavedPrivatelyAndStarted)
{
    std::vector<float> Progress;
    Publish(MatchingOffer());
    // Called directly rather than through RunCheck, which would pump past the Checking and
    // Downloading states looked at here.
    Update->StartCheck();
    // Holds before anything is pumped: StartCheck itself sets the state and the text.
    EXPECT_EQ(Update->State, EVQUpdateState::Checking);
    EXPECT_EQ(Update->StatusText.ToString(), "Suche nach Updates ...");
    ASSERT_TRUE(PumpHttpUntil([&] { return Update->State == EVQUpdateState::Downloading; }));
    EXPECT_EQ(Update->StatusText.ToString(), "Update auf Version 9.1.0 wird geladen ...");
    EXPECT_EQ(Update->DownloadUrl, Server.Url("/updates/installer.bin"));
    ASSERT_TRUE(PumpHttpUntil([&] { return Update->State != EVQUpdateState::Downloading; }));

    EXPECT_EQ(Update->State, EVQUpdateState::Installing);
    EXPECT_EQ(Update->Progress, 1.f);
    EXPECT_EQ(Update->StatusText.ToString(), "Update wird installiert - das Spiel startet gleich neu ...");
    EXPECT_EQ(LaunchedPath, Update->InstallerPath);
    EXPECT_EQ(FPaths::GetCleanFilename(LaunchedPath), "Blechballett-Update-9.1.0.exe");
    EXPECT_EQ(LaunchedArguments, (std::vector<FString>{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART",
                                                       "/CLOSEAPPLICATIONS", "/RELAUNCH", "/CURRENTUSER"}));
    std::vector<uint8> Saved;
    ASSERT_TRUE(FFileHelper::LoadFileToArray(Saved, LaunchedPath));
    EXPECT_EQ(FString(Saved.begin(), Saved.end()), Installer) << "exactly the verified bytes";
    // The keyword is needed, since stat is also the name of the function called below.
    struct stat Folder
    {
    };
    ASSERT_EQ(::stat(FPaths::GetPath(LaunchedPath).c_str(), &Folder), 0);
    // The mask drops the file type bits; 0700 leaves read, write and enter to the owner and
    // nothing to group or others.
    EXPECT_EQ(Folder.st_mode & 0777, 0700u) << "a folder only this user can enter";
    EXPECT_TRUE(Loop.IsExitRequested()) << "the game makes way for the installer";
    EXPECT_EQ(CountRequests("/updates/installer.bin"), 1);
}

TEST_F(Updater, AnythingButAValidNewerOfferLeavesTheGameUpToDate)
{
    struct FCase
    {
        const char* Name;
        // Changing both offers alike keeps the signature valid, so the rule for that field has to
        // refuse it. Changing only ServedOffer leaves the field rules content in most cases and
        // the signature has to refuse it.
        std::function<void(FOffer& Signed, FOffer& ServedOffer)> Change;
    };
    // The version becomes part of the installer's file name, so slashes in it could lead out of
    // the folder. Line feeds separate the fields of the signed text, so one inside a field would
    // blur where it ends.
    const FCase Cases[] = {
        {"same version", [](FOffer& S, FOffer& O) { S.Version = O.Version = GetProjectVersion(); }},
        {"older version", [](FOffer& S, FOffer& O) { S.Version = O.Version = "0.0.9"; }},
        {"version tampered", [](FOffer&, FOffer& O) { O.Version = "9.1.1"; }},
        {"url tampered", [](FOffer&, FOffer& O) { O.Url = "http://127.0.0.1:9/evil.bin"; }},
        {"digest tampered", [](FOffer&, FOffer& O) { O.Sha256[0] = O.Sha256[0] == 'a' ? 'b' : 'a'; }},
        {"size tampered", [](FOffer&, FOffer& O) { O.Size += 1; }},
        {"notes tampered", [](FOffer&, FOffer& O) { O.Notes += "!"; }},
        {"notes dropped", [](FOffer&, FOffer& O) { O.bNotes = false; }},
        {"digest of 63 digits",
         [](FOffer& S, FOffer& O)
         {
             // Shortened before signing and then copied, so the signature fits and only the length
             // is wrong.
             S.Sha256.pop_back();
             O.Sha256 = S.Sha256;
         }},
        {"version not digits and dots", [](FOffer& S, FOffer& O) { S.Version = O.Version = "9.1/../../x"; }},
        {"line feed in a signed field", [](FOffer& S, FOffer& O) { S.Notes = O.Notes = "a\nb"; }},
    };
    for (const FCase& Case : Cases)
    {
        UVQUpdater::bCheckStarted = false;
        // Otherwise the UpToDate left by the case before could pass for the result of this one.
        Update->State = EVQUpdateState::Idle;
        FOffer Signed = MatchingOffer();
        FOffer ServedOffer = Signed;
        Case.Change(Signed, ServedOffer);
        Publish(Signed, ServedOffer);
        RunCheck();
        EXPECT_EQ(Update->State, EVQUpdateState::UpToDate) << Case.Name;
        // The text is still the one StartCheck set: a refused offer is not reported to the player.
        EXPECT_EQ(Update->StatusText.ToString(), "Suche nach Updates ...") << Case.Name << ": silent";
    }
    // Refusal comes before the download, so no case may have asked for the installer.
    EXPECT_EQ(CountRequests("/updates/installer.bin"), 0);
    EXPECT_TRUE(LaunchedPath.empty());
}

TEST_F(Updater, AnUpperCaseDigestIsCheckedAsSignedInLowerCase)
{
    FOffer Signed = MatchingOffer();
    FOffer ServedOffer = Signed;
    // The signature covers the digest as MatchingOffer wrote it, so this passes only if the
    // updater brings the served digest to lower case before it rebuilds the signed text.
    ServedOffer.Sha256 = FStringUtil::ToUpper(Signed.Sha256);
    Publish(Signed, ServedOffer);
    RunCheck();
    EXPECT_EQ(Update->State, EVQUpdateState::Installing);
}

TEST_F(Updater, DownloadFailuresAreShownAndNothingStarts)
{
    struct FCase
    {
        const char* Name;
        FVQTestHttpRoute Route;
        const char* Text;
    };
    const FString Longer = Installer + "x";
    // The first body has the signed length, so only the digest can give it away. The last two are
    // one byte too long; with the length undeclared, the excess shows only in the bytes that
    // arrive.
    const FCase Cases[] = {
        {"wrong digest",
         {200, FString(Installer.size(), 'j')},
         "Update-Datei ist beschädigt (Prüfsumme falsch)."},
        {"missing installer", {404, "gone"}, "Download fehlgeschlagen."},
        {"longer than signed, declared", {200, Longer}, "Download fehlgeschlagen."},
        {"longer than signed, undeclared", {200, Longer, false}, "Download fehlgeschlagen."},
    };
    for (const FCase& Case : Cases)
    {
        UVQUpdater::bCheckStarted = false;
        Server.SetRoute("/updates/installer.bin", Case.Route);
        Publish(MatchingOffer());
        RunCheck();
        EXPECT_EQ(Update->State, EVQUpdateState::Failed) << Case.Name;
        EXPECT_EQ(Update->StatusText.ToString(), Case.Text) << Case.Name;
    }
    EXPECT_TRUE(LaunchedPath.empty());
    EXPECT_FALSE(Loop.IsExitRequested());
}

TEST_F(Updater, AnInstallerThatCannotStartFailsAndTheGameGoesOn)
{
    bLaunchSucceeds = false;
    Publish(MatchingOffer());
    RunCheck();
    EXPECT_EQ(Update->State, EVQUpdateState::Failed);
    EXPECT_EQ(Update->StatusText.ToString(), "Installer konnte nicht gestartet werden.");
    // The exit is requested only once the installer has started; otherwise the player would lose
    // the game and get no update.
    EXPECT_FALSE(Loop.IsExitRequested());
}

TEST_F(Updater, TheManifestAddressComesFromConfigCommandLineOrNowhere)
{
    // A manifest that cannot be fetched also ends in UpToDate, so the state alone does not tell
    // the cases apart; the request counts below do.
    Server.SetRoute("/other.json", {404, ""});
    struct FCase
    {
        FString CommandLine;
        FString Configured;
        EVQUpdateState Expected;
        int32 OtherRequests;
    };
    const FCase Cases[] = {
        {"VQNoUpdate VQUpdateUrl=" + Server.Url("/other.json"), Server.Url("/updates/manifest.json"),
         EVQUpdateState::UpToDate, 0},
        {"", "", EVQUpdateState::UpToDate, 0},
        {"VQUpdateUrl=" + Server.Url("/other.json"), "", EVQUpdateState::UpToDate, 1},
    };
    for (const FCase& Case : Cases)
    {
        UVQUpdater::bCheckStarted = false;
        FCommandLine::Set(Case.CommandLine);
        Update->ManifestUrl = Case.Configured;
        RunCheck();
        EXPECT_EQ(Update->State, Case.Expected) << Case.CommandLine;
    }
    // Summed over the three cases: VQNoUpdate beats both addresses in the first, the second has
    // none, and only the third asks.
    EXPECT_EQ(CountRequests("/other.json"), 1);
    EXPECT_EQ(CountRequests("/updates/manifest.json"), 0);

    // Only the first call of the process checks.
    Update->State = EVQUpdateState::Idle;
    // bCheckStarted is still set from the last case, so this call returns without touching the
    // state.
    Update->StartCheck();
    EXPECT_EQ(Update->State, EVQUpdateState::Idle);
}

TEST_F(Updater, ACompletionAfterTheUpdaterIsGoneDoesNothing)
{
    Publish(MatchingOffer());
    UVQUpdater* Standalone = NewObject<UVQUpdater>();
    Standalone->ManifestUrl = Update->ManifestUrl;
    Standalone->StartCheck();
    // Makes sure a request is really under way, or the rest of the test would prove nothing.
    ASSERT_EQ(Standalone->State, EVQUpdateState::Checking);
    Standalone->MarkAsGarbage();
    // With nothing pending any more, the manifest's completion has had its turn; had it carried
    // on, the installer would have been requested.
    EXPECT_TRUE(PumpHttpUntil([] { return FHttpModule::Get().GetPendingCount() == 0; }));
    EXPECT_EQ(CountRequests("/updates/installer.bin"), 0);
}

TEST(UpdaterRules, VersionsCompareAsNumbers)
{
    struct FCase
    {
        const char* Offered;
        const char* Installed;
        bool bNewer;
    };
    const FCase Cases[] = {
        {"1.2.9", "1.2.10", false}, {"1.2.10", "1.2.9", true}, {"1.2.0.1", "1.2", true},
        {"1.2.0", "1.2", false},    {"1.2", "1.2", false},     {"2", "1.9.9", true},
        {"1..3", "1.2", true},      {"1.3rc", "1.2", true},    {"x", "0.0.1", false},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(UVQUpdater::IsNewerVersion(Case.Offered, Case.Installed), Case.bNewer)
            << Case.Offered << " vs " << Case.Installed;
    }
}

TEST(UpdaterRules, InstallerAddressesAreMadeAbsoluteFromTheManifestAddress)
{
    struct FCase
    {
        const char* Manifest;
        const char* Url;
        const char* Expected;
    };
    // An address ending in /api/update, in either case, maps to the host's /updates/ folder;
    // others keep all up to their last slash. An installer address with its own scheme is taken
    // unchanged.
    const FCase Cases[] = {
        {"https://up.example/api/update", "setup.bin", "https://up.example/updates/setup.bin"},
        {"https://up.example/API/Update", "setup.bin", "https://up.example/updates/setup.bin"},
        {"https://up.example/feed/manifest.json", "setup.bin", "https://up.example/feed/setup.bin"},
        {"https://up.example/feed/manifest.json", "HTTPS://cdn.example/s.bin", "HTTPS://cdn.example/s.bin"},
        {"nofolder", "setup.bin", "nofoldersetup.bin"},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(UVQUpdater::ResolveDownloadUrl(Case.Manifest, Case.Url), Case.Expected) << Case.Manifest;
    }
}

TEST(UpdaterRules, InstallScopeAndSignedText)
{
    // Both kinds of slash count as the same, and the next check shows that case is ignored too.
    EXPECT_EQ(UVQUpdater::GetInstallScopeSwitch("C:/Program Files/Blechballett/", "C:\\Program Files"),
              "/ALLUSERS");
    EXPECT_EQ(UVQUpdater::GetInstallScopeSwitch("c:/program files/Blechballett/", "C:/Program Files"),
              "/ALLUSERS");
    EXPECT_EQ(UVQUpdater::GetInstallScopeSwitch("/home/anna/Blechballett/", "C:\\Program Files"),
              "/CURRENTUSER");
    // An empty program folder must not count as a prefix of every path, which would give /ALLUSERS
    // everywhere.
    EXPECT_EQ(UVQUpdater::GetInstallScopeSwitch("/opt/Blechballett/", ""), "/CURRENTUSER");
    // Empty notes still leave the line feed after the size, so the text has the same number of
    // lines with or without them.
    EXPECT_EQ(UVQUpdater::MakeSignedText("1.2", "a.bin", "ab", 12, ""), "VQUPDATE1\n1.2\na.bin\nab\n12\n");
}
