// The update check: manifest, signature, version compare, download, digest and the installer's start.

#include "VQUpdater.h"

#include "Engine/EngineLoop.h"
#include "Engine/GameInstance.h"
#include "HAL/PlatformProcess.h"
#include "Json/JsonObject.h"
#include "Json/JsonSerializer.h"
#include "Logging/LogMacros.h"
#include "Misc/Parse.h"
#include "Misc/Paths.h"
#include "Misc/StringUtil.h"
#include "Online/Crypto.h"
#include "Online/Http.h"
#include "UObject/WeakObjectPtr.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Checks once per process for a newer release and, if one is offered, downloads it and hands over
// to its installer. StartCheck fetches the manifest, OnManifestResponse decides whether to
// download, and OnDownloadComplete stores the file, launches it and asks the engine to exit. The
// steps are chained by HTTP callbacks that hold only weak references to the updater, and
// ActiveRequest keeps the request in progress. Until a download begins, problems end quietly as
// UpToDate; after that they go through SetFailed and become visible.
#define LOCTEXT_NAMESPACE "VQUpdate"

DEFINE_LOG_CATEGORY_STATIC(LogVQUpdater, Log);

IMPLEMENT_ENUM(
    EVQUpdateState, "EVQUpdateState",
    {{"Idle", 0}, {"Checking", 1}, {"UpToDate", 2}, {"Downloading", 3}, {"Installing", 4}, {"Failed", 5}})

IMPLEMENT_CLASS(UVQUpdater, "Blechballett")
{
    // Its engine base names no config file; the updater declares the game's itself.
    Class.SetConfigName("Game");
    // The config flag is what lets LoadConfig in the constructor fill this address.
    Class.AddProperty("ManifestUrl", &UVQUpdater::ManifestUrl).SetPropertyFlags(CPF_Config);
}

// Static, so a second updater object in the same process does not check again.
bool UVQUpdater::bCheckStarted = false;

namespace
{
// The update service's signing key; the build may give another (see the game's CMakeLists.txt).
#ifndef VQ_UPDATE_KEY_X
#define VQ_UPDATE_KEY_X "b48db0ae24ee2bb00457d06e6dd3214d2cae76dde0d55cb0ab72bf162769bc59"
#endif
#ifndef VQ_UPDATE_KEY_Y
// X and Y are the two coordinates of one curve point. A build that supplies another key has to
// give both, since a new X with this Y matches no signature.
#define VQ_UPDATE_KEY_Y "0a8dffd651e1e4249a49f8b32543f9b44a92e0ba8f092d0ec80c47551581ec3e"
#endif

// Leading decimal digits as a number, 0 without any (a part like "3rc1" counts 3).
int64 LeadingNumber(FStringView Part)
{
    int64 Value = 0;
    for (const char C : Part)
    {
        if (C < '0' || C > '9')
        {
            break;
        }
        // The cap of 2^40 keeps the next step, times ten plus a digit, far inside int64 however
        // long the digit run is. Two numbers beyond the cap count as equal.
        Value = std::min<int64>(Value * 10 + (C - '0'), int64(1) << 40);
    }
    return Value;
}

// The installer's name is made from the version: only digits and dots may reach it.
bool IsPlainVersion(FStringView Version)
{
    // The empty string needs its own test because all_of is true for an empty range. Without
    // slashes the version cannot add a folder to the installer's path.
    return !Version.empty() && std::all_of(Version.begin(), Version.end(),
                                           [](char C) { return (C >= '0' && C <= '9') || C == '.'; });
}

bool HasLineBreak(FStringView Text)
{
    return Text.find_first_of("\r\n") != FStringView::npos;
}

// True means only that the process was started, not that the installation worked. The installer
// runs with the game's environment and its own folder as working directory.
bool LaunchDetached(const FString& Path, const std::vector<FString>& Arguments)
{
    FString Error;
    FProcHandle Handle = FPlatformProcess::CreateProc(Path, Arguments, FPlatformProcess::GetEnvironment(),
                                                      FPaths::GetPath(Path), &Error);
    if (!Handle.IsValid())
    {
        UE_LOG(LogVQUpdater, Warning, "The installer {} could not be started: {}", Path, Error);
        return false;
    }
    // The installer outlives the game; nothing waits for it.
    FPlatformProcess::CloseProc(Handle);
    return true;
}
} // namespace

// The key and the launcher are members preset here, so the checks below work on whatever the
// object holds, not on the macros directly.
UVQUpdater::UVQUpdater()
    : PublicKeyX(VQ_UPDATE_KEY_X), PublicKeyY(VQ_UPDATE_KEY_Y), InstallerLauncher(&LaunchDetached)
{
    // The class default object is only the template for other instances and does not read the
    // config.
    if (!HasAnyFlags(RF_ClassDefaultObject))
    {
        LoadConfig();
    }
}

void UVQUpdater::StartCheck()
{
    if (bCheckStarted)
    {
        return;
    }
    // Set before anything can fail or be switched off, so even a disabled check uses up the one
    // attempt of this process.
    bCheckStarted = true;
    FString Address = ManifestUrl;
    // The launch argument replaces the configured address, and "VQNoUpdate" overrules both by
    // emptying it.
    FParse::Value(FCommandLine::Get(), "VQUpdateUrl=", Address);
    if (FParse::Param(FCommandLine::Get(), "VQNoUpdate"))
    {
        Address.clear();
    }
    if (Address.empty())
    {
        State = EVQUpdateState::UpToDate;
        return;
    }
    State = EVQUpdateState::Checking;
    StatusText = LOCTEXT("Checking", "Suche nach Updates ...");

    std::shared_ptr<FHttpRequest> Request = FHttpModule::Get().CreateRequest();
    Request->SetURL(Address);
    Request->SetVerb("GET");
    Request->SetTimeout(ManifestTimeoutSeconds);
    Request->SetMaxResponseBytes(MaxManifestBytes);
    // The answer can arrive after the updater has been destroyed; the weak pointer then yields
    // null and the callback does nothing.
    TWeakObjectPtr<UVQUpdater> WeakThis(this);
    Request->OnProcessRequestComplete() = [WeakThis](FHttpRequestPtr Req, FHttpResponsePtr Response, bool bOk)
    {
        if (UVQUpdater* Updater = WeakThis.Get())
        {
            Updater->OnManifestResponse(std::move(Req), std::move(Response), bOk);
        }
    };
    if (!Request->ProcessRequest())
    {
        // A request that cannot even start is treated like a current version, so being offline
        // shows the player no error.
        State = EVQUpdateState::UpToDate;
        return;
    }
    ActiveRequest = Request;
}

// Builds the exact bytes the signature covers, one field per line behind a fixed first line. Field
// order, line feeds and the decimal size must match the signing side byte for byte; the notes come
// last, with no line feed after them.
FString UVQUpdater::MakeSignedText(FStringView Version, FStringView Url, FStringView Sha256, int64 Size,
                                   FStringView Notes)
{
    return "VQUPDATE1\n" + FString(Version) + "\n" + FString(Url) + "\n" + FString(Sha256) + "\n" +
           std::to_string(static_cast<long long>(Size)) + "\n" + FString(Notes);
}

// An absolute address is kept, anything else is placed relative to the manifest's own address.
// With ".../files/manifest.json", the name "a.exe" becomes ".../files/a.exe".
FString UVQUpdater::ResolveDownloadUrl(FStringView ManifestAddress, FStringView Url)
{
    if (FStringUtil::StartsWith(Url, "http"))
    {
        return FString(Url);
    }
    FString Base(ManifestAddress);
    if (FStringUtil::EndsWith(Base, "/api/update"))
    {
        // The suffix has 11 characters and only 10 are cut, so its leading slash stays:
        // ".../api/update" turns into ".../updates/".
        Base = Base.substr(0, Base.size() - 10) + "updates/";
    }
    else if (const size_t Slash = Base.rfind('/'); Slash != FString::npos)
    {
        Base = Base.substr(0, Slash + 1);
    }
    return Base + FString(Url);
}

// Compares part by part as numbers, not as text, so 1.10 is newer than 1.9. Missing parts count as
// 0: 1.2 and 1.2.0 are equal, and equal is not newer.
bool UVQUpdater::IsNewerVersion(FStringView Offered, FStringView Installed)
{
    const std::vector<FString> OfferedParts = FStringUtil::Split(Offered, ".");
    const std::vector<FString> InstalledParts = FStringUtil::Split(Installed, ".");
    const size_t Count = std::max(OfferedParts.size(), InstalledParts.size());
    for (size_t Index = 0; Index < Count; ++Index)
    {
        const int64 A = Index < OfferedParts.size() ? LeadingNumber(OfferedParts[Index]) : 0;
        const int64 B = Index < InstalledParts.size() ? LeadingNumber(InstalledParts[Index]) : 0;
        if (A != B)
        {
            return A > B;
        }
    }
    return false;
}

FString UVQUpdater::GetInstallScopeSwitch(FStringView GameRoot, FStringView ProgramFiles)
{
    FString Folder(ProgramFiles);
    std::replace(Folder.begin(), Folder.end(), '\\', '/');
    // Every string starts with an empty prefix, so without the first test a missing ProgramFiles
    // variable would select the installation for all users. Only that folder's backslashes are
    // converted; GameRoot must already use forward slashes.
    return !Folder.empty() && FStringUtil::StartsWith(GameRoot, Folder) ? "/ALLUSERS" : "/CURRENTUSER";
}

// The game exits right after the launch, so the installer has to run without questions and start
// the game again itself.
std::vector<FString> UVQUpdater::GetInstallerArguments(FStringView ScopeSwitch)
{
    return {"/VERYSILENT",        "/SUPPRESSMSGBOXES", "/NORESTART",
            "/CLOSEAPPLICATIONS", "/RELAUNCH",         FString(ScopeSwitch)};
}

// Expects a base64 signature of exactly 64 bytes, the raw r and s values of 32 bytes each, and two
// 32-byte key halves in hex. Anything that does not decode to these sizes is a failed check, as is
// a failed hash.
bool UVQUpdater::VerifyUpdateSignature(FStringView Text, FStringView Signature) const
{
    std::vector<uint8> SignatureBytes;
    std::vector<uint8> X;
    std::vector<uint8> Y;
    if (!FBase64::Decode(Signature, SignatureBytes) || SignatureBytes.size() != 64 ||
        !FHex::Decode(PublicKeyX, X) || X.size() != 32 || !FHex::Decode(PublicKeyY, Y) || Y.size() != 32)
    {
        return false;
    }
    const std::optional<FSha256::FDigest> Digest = FSha256::Hash(Text);
    return Digest && FEcdsaP256::VerifyDigest(X, Y, *Digest, SignatureBytes);
}

// Decides in a fixed order: response, signature, version format, then whether the version is
// newer. No field is stored in the updater before the signature and the format have passed.
void UVQUpdater::OnManifestResponse(std::shared_ptr<FHttpRequest> Request,
                                    std::shared_ptr<FHttpResponse> Response, bool bSucceeded)
{
    ActiveRequest.reset();
    // Everything before the download is silent: the state only says there is nothing to do.
    State = EVQUpdateState::UpToDate;
    std::shared_ptr<FJsonObject> Manifest;
    if (!bSucceeded || !Response || Response->GetResponseCode() != 200 ||
        !FJsonSerializer::Deserialize(Response->GetContentAsString(), Manifest) || !Manifest)
    {
        return;
    }
    const FString Version = Manifest->GetStringField("version");
    const FString Url = Manifest->GetStringField("url");
    // Lower-cased before the signed text is built, so the signature must have been made over the
    // lower-case digest.
    const FString Sha256 = FStringUtil::ToLower(Manifest->GetStringField("sha256"));
    // JSON numbers arrive as double. Converting NaN or a value beyond int64's range, about
    // 9.22e18, is undefined, so those become 0 and the signed text will not match a manifest
    // signed with its real size.
    const double SizeNumber = Manifest->GetNumberField("size");
    const int64 Size =
        std::isfinite(SizeNumber) && std::fabs(SizeNumber) < 9.0e18 ? static_cast<int64>(SizeNumber) : 0;
    FString Notes;
    FString Signature;
    Manifest->TryGetStringField("notes", Notes);
    // Without this field Signature stays empty, decodes to no 64 bytes and fails the check like a
    // wrong one.
    Manifest->TryGetStringField("sig", Signature);

    // A line break inside a field would let one signed text be read as another.
    if (HasLineBreak(Version) || HasLineBreak(Url) || HasLineBreak(Sha256) || HasLineBreak(Notes) ||
        !VerifyUpdateSignature(MakeSignedText(Version, Url, Sha256, Size, Notes), Signature))
    {
        UE_LOG(LogVQUpdater, Warning, "The update manifest from {} is not signed by the update service",
               Request ? Request->GetURL() : FString());
        return;
    }
    if (!IsPlainVersion(Version))
    {
        UE_LOG(LogVQUpdater, Warning, "The update manifest's version is not made of digits and dots");
        return;
    }
    NewVersion = Version;
    DownloadSha256 = Sha256;
    DownloadSize = Size;
    // Built from the address the manifest was requested from. The signature covers the url field
    // as written, so resolving it has to come after the check.
    DownloadUrl = ResolveDownloadUrl(Request ? Request->GetURL() : FString(), Url);
    // Equal or older versions stop here even with a valid signature, which also keeps a finished
    // update from being installed again. A SHA-256 digest in hex has 64 characters.
    if (!IsNewerVersion(NewVersion, GetProjectVersion()) || DownloadSha256.size() != 64)
    {
        return;
    }

    // From here on the player sees the update, so failures use SetFailed instead of falling back
    // to UpToDate.
    State = EVQUpdateState::Downloading;
    Progress = 0.f;
    StatusText = FText::Format(LOCTEXT("Downloading", "Update auf Version {0} wird geladen ..."), NewVersion);
    std::shared_ptr<FHttpRequest> Download = FHttpModule::Get().CreateRequest();
    Download->SetURL(DownloadUrl);
    Download->SetVerb("GET");
    Download->SetTimeout(DownloadTimeoutSeconds);
    // Not a byte more than was signed.
    Download->SetMaxResponseBytes(std::max<int64>(DownloadSize, 0));
    TWeakObjectPtr<UVQUpdater> WeakThis(this);
    Download->OnRequestProgress() = [WeakThis](FHttpRequestPtr, int64, int64 Received)
    {
        if (UVQUpdater* Updater = WeakThis.Get())
        {
            Updater->OnDownloadProgress(Received);
        }
    };
    Download->OnProcessRequestComplete() = [WeakThis](FHttpRequestPtr Req, FHttpResponsePtr Reply, bool bOk)
    {
        if (UVQUpdater* Updater = WeakThis.Get())
        {
            Updater->OnDownloadComplete(std::move(Req), std::move(Reply), bOk);
        }
    };
    if (!Download->ProcessRequest())
    {
        SetFailed(LOCTEXT("DlFail", "Download fehlgeschlagen."));
        return;
    }
    ActiveRequest = Download;
}

void UVQUpdater::OnDownloadProgress(int64 ReceivedBytes)
{
    // Avoids dividing by zero when the size is unknown. With 25 of 100 MB received the progress is
    // 0.25, and the clamp holds it at 1 if more is reported.
    if (DownloadSize > 0)
    {
        Progress = std::clamp(static_cast<float>(ReceivedBytes) / static_cast<float>(DownloadSize), 0.f, 1.f);
    }
}

void UVQUpdater::OnDownloadComplete(std::shared_ptr<FHttpRequest>, std::shared_ptr<FHttpResponse> Response,
                                    bool bSucceeded)
{
    ActiveRequest.reset();
    if (!bSucceeded || !Response || Response->GetResponseCode() != 200)
    {
        SetFailed(LOCTEXT("DlFail", "Download fehlgeschlagen."));
        return;
    }
    // The expected digest was part of the signed text, so a match ties these bytes to the signed
    // manifest. It must be checked before anything is written or started.
    if (!FStringUtil::EqualsIgnoreCase(FSha256::HashToHex(Response->GetContent()), DownloadSha256))
    {
        SetFailed(LOCTEXT("ShaFail", "Update-Datei ist beschädigt (Prüfsumme falsch)."));
        return;
    }
    InstallerPath = SaveInstaller(Response->GetContent());
    if (InstallerPath.empty())
    {
        SetFailed(LOCTEXT("SaveFail", "Update konnte nicht gespeichert werden."));
        return;
    }
    const FString Scope =
        GetInstallScopeSwitch(FPaths::ProjectDir(), FPlatformProcess::GetEnvironmentVariable("ProgramFiles"));
    // Set before the launch; if the launcher is empty or reports failure, SetFailed overwrites
    // both the state and the text.
    State = EVQUpdateState::Installing;
    Progress = 1.f;
    StatusText = LOCTEXT("Installing", "Update wird installiert - das Spiel startet gleich neu ...");
    if (!InstallerLauncher || !InstallerLauncher(InstallerPath, GetInstallerArguments(Scope)))
    {
        SetFailed(LOCTEXT("RunFail", "Installer konnte nicht gestartet werden."));
        return;
    }
    UE_LOG(LogVQUpdater, Log, "Installer for version {} started; the game exits", NewVersion);
    // Exit is requested only after the installer has started, because a failed launch should leave
    // the game running. It needs the running game's files to be released.
    if (UGameInstance* GameInstance = GetGameInstance())
    {
        if (FEngineLoop* Loop = GameInstance->GetEngineLoop())
        {
            Loop->RequestExit();
        }
    }
}

// Returns the full path of the finished file, or an empty string when any step fails, so a partly
// written installer is never handed on.
FString UVQUpdater::SaveInstaller(const std::vector<uint8>& Bytes) const
{
    FString TempRoot = FPlatformProcess::GetEnvironmentVariable("TMPDIR");
    // A relative TMPDIR would depend on the current working directory, so only an absolute path is
    // accepted.
    if (TempRoot.empty() || TempRoot[0] != '/')
    {
        TempRoot = "/tmp";
    }
    // A folder of its own that only this user can enter (mkdtemp makes it 0700), so no other
    // process can put or swap a file between the check and the start.
    FString Template = FPaths::Combine({TempRoot, "Blechballett-Update-XXXXXX"});
    // mkdtemp replaces the six X in the string itself, so from here on Template holds the real
    // folder name.
    if (!::mkdtemp(Template.data()))
    {
        UE_LOG(LogVQUpdater, Warning, "No private folder for the installer in {}", TempRoot);
        return FString();
    }
    const FString Path = FPaths::Combine({Template, "Blechballett-Update-" + NewVersion + ".exe"});
    // O_EXCL insists on creating a new file and O_NOFOLLOW refuses a symbolic link. O_CLOEXEC
    // keeps the descriptor out of child processes, and mode 0700 makes the file executable for its
    // owner.
    const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (Fd < 0)
    {
        ::rmdir(Template.c_str());
        return FString();
    }
    size_t Written = 0;
    // One write may take only part of the data: if it takes 4 of 10 MB, the next starts at byte
    // offset Written with the remaining 6. An interrupted call is repeated; any other failure
    // leaves Written short, which the check after the loop notices.
    while (Written < Bytes.size())
    {
        const ssize_t Count = ::write(Fd, Bytes.data() + Written, Bytes.size() - Written);
        if (Count < 0 && errno == EINTR)
        {
            continue;
        }
        if (Count <= 0)
        {
            break;
        }
        Written += static_cast<size_t>(Count);
    }
    const bool bSynced = ::fsync(Fd) == 0;
    // close comes first in the condition so that it runs whatever the other results are. Delayed
    // write errors can first show up in fsync or close, so both count. The file is removed before
    // the folder because rmdir takes only an empty one.
    if (::close(Fd) != 0 || !bSynced || Written != Bytes.size())
    {
        ::unlink(Path.c_str());
        ::rmdir(Template.c_str());
        return FString();
    }
    return Path;
}

// Changes only what is displayed. bCheckStarted stays set, so StartCheck does not try again in
// this process.
void UVQUpdater::SetFailed(const FText& Text)
{
    State = EVQUpdateState::Failed;
    StatusText = Text;
}

// The version is fixed at build time and is the installed side of the comparison in
// OnManifestResponse.
FString GetProjectVersion()
{
    return VQ_PROJECT_VERSION;
}

#undef LOCTEXT_NAMESPACE
