#pragma once

// The auto-updater: one per game instance, one check per process. It fetches the signed update
// manifest, checks its ECDSA P-256 signature with the public key built into the program, compares the
// offered version with the installed one and, when the offer is newer, downloads the installer,
// checks its SHA-256 against the signed digest, saves it in a folder only this user can reach and
// starts it with its silent-install switches; then the game exits. The main menu's overlay shows the
// state, the progress and the status text.

#include "CoreMinimal.h"
#include "Internationalization/Text.h"
#include "Subsystems/GameInstanceSubsystem.h"
#include "Tickable.h"

#include <functional>
#include <memory>
#include <vector>

class FHttpRequest;
class FHttpResponse;

UENUM()
enum class EVQUpdateState : uint8
{
    Idle = 0,
    Checking = 1,
    UpToDate = 2,
    Downloading = 3,
    Installing = 4,
    Failed = 5,
};
DECLARE_ENUM(EVQUpdateState)

UCLASS(config = Game)
class UVQUpdater : public UGameInstanceSubsystem, public FTickableGameObject
{
    DECLARE_CLASS(UVQUpdater, UGameInstanceSubsystem)

public:
    static constexpr double ManifestTimeoutSeconds = 6.0;
    static constexpr double DownloadTimeoutSeconds = 3600.0;
    // A manifest is a few hundred bytes.
    static constexpr int64 MaxManifestBytes = 64 * 1024;

    // Where the signed update manifest is published; empty: no checks.
    UPROPERTY(config)
    FString ManifestUrl;

    EVQUpdateState State = EVQUpdateState::Idle;
    // The download's received share 0..1; 1 while installing.
    float Progress = 0.f;
    // Describes the current state (namespace "VQUpdate").
    FText StatusText;
    // From the verified manifest.
    FString NewVersion;
    // Made absolute.
    FString DownloadUrl;
    // Lower-case hexadecimal.
    FString DownloadSha256;
    int64 DownloadSize = 0;
    // The check runs once per process, whichever game instance starts it.
    static bool bCheckStarted;

    // The update service's public key as hexadecimal X and Y coordinates: the built-in key unless a
    // test hands over its own.
    FString PublicKeyX;
    FString PublicKeyY;
    // Starts the verified installer (absolute path, arguments) detached; true when it started.
    // Tests put a recorder here, so nothing downloaded is ever run by them.
    std::function<bool(const FString&, const std::vector<FString>&)> InstallerLauncher;
    // Where the installer was saved; empty until then.
    FString InstallerPath;

    UVQUpdater();

    // Only the first call in a process does anything.
    void StartCheck();
    void OnManifestResponse(std::shared_ptr<FHttpRequest> Request, std::shared_ptr<FHttpResponse> Response,
                            bool bSucceeded);
    void OnDownloadProgress(int64 ReceivedBytes);
    void OnDownloadComplete(std::shared_ptr<FHttpRequest> Request, std::shared_ptr<FHttpResponse> Response,
                            bool bSucceeded);
    // Checks the Base64 signature of Text with the public key.
    bool VerifyUpdateSignature(FStringView Text, FStringView Signature) const;
    void SetFailed(const FText& Text);

    // "VQUPDATE1", version, url as received, lower-case digest, size, notes; one line feed between.
    static FString MakeSignedText(FStringView Version, FStringView Url, FStringView Sha256, int64 Size,
                                  FStringView Notes);
    // A relative installer address made absolute from the manifest's own address.
    static FString ResolveDownloadUrl(FStringView ManifestAddress, FStringView Url);
    // Whether Offered is newer than Installed, comparing the dot-separated parts as numbers.
    static bool IsNewerVersion(FStringView Offered, FStringView Installed);
    // "/ALLUSERS" when the game root lies in the folder ProgramFiles names, else "/CURRENTUSER".
    static FString GetInstallScopeSwitch(FStringView GameRoot, FStringView ProgramFiles);
    // The installer's switches for that scope.
    static std::vector<FString> GetInstallerArguments(FStringView ScopeSwitch);

    void Tick(float DeltaTime) override {}
    bool IsTickable() const override { return !HasAnyFlags(RF_ClassDefaultObject) && !IsGarbage(); }
    bool IsTickableWhenPaused() const override { return true; }

private:
    // Writes the bytes into a new private folder; the file's path, or empty on failure.
    FString SaveInstaller(const std::vector<uint8>& Bytes) const;
    // Kept so a completed check can be told from one in flight; null otherwise.
    std::shared_ptr<FHttpRequest> ActiveRequest;
};

// The project version of the project settings ("0.1.0").
FString GetProjectVersion();
