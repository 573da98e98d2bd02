// The updater's state and its first-call rule.

#include "VQUpdater.h"

IMPLEMENT_ENUM(
    EVQUpdateState, "EVQUpdateState",
    {{"Idle", 0}, {"Checking", 1}, {"UpToDate", 2}, {"Downloading", 3}, {"Installing", 4}, {"Failed", 5}})

IMPLEMENT_CLASS(UVQUpdater, "Blechballett")
{
    // Its engine base names no config file; the updater declares the game's itself.
    Class.SetConfigName("Game");
    Class.AddProperty("ManifestUrl", &UVQUpdater::ManifestUrl).SetPropertyFlags(CPF_Config);
}

UVQUpdater::UVQUpdater()
{
    if (!HasAnyFlags(RF_ClassDefaultObject))
    {
        LoadConfig();
    }
}

bool UVQUpdater::bCheckStartedThisProcess = false;

void UVQUpdater::StartCheck()
{
    if (bCheckStartedThisProcess)
    {
        return;
    }
    bCheckStartedThisProcess = true;
    if (ManifestUrl.empty())
    {
        return;
    }
    State = EVQUpdateState::Checking;
    Progress = 0.f;
    StatusText = NSLOCTEXT("VQUpdate", "Checking", "Suche nach Updates …");
    // The request of the signed manifest comes with the updater's download work.
}

FString GetProjectVersion()
{
    return VQ_PROJECT_VERSION;
}
