#include "VQLoadingScreenModule.h"

#include "Modules/ModuleManager.h"

void FVQLoadingScreenModule::SetLoadingInfo(const FText& InMapTitle, const FText& InMapDescription,
                                            const FText& InCarName, const FText& InCarDescription)
{
    MapTitle = InMapTitle;
    MapDescription = InMapDescription;
    CarName = InCarName;
    CarDescription = InCarDescription;
}

void FVQLoadingScreenModule::StartInGameLoadingScreen(bool bInPlayUntilStopped, float InMinimumDisplaySeconds)
{
    ++ScreenRequests;
    bPlayUntilStopped = bInPlayUntilStopped;
    MinimumDisplaySeconds = InMinimumDisplaySeconds;
}

IMPLEMENT_MODULE(FVQLoadingScreenModule, IVQLoadingScreenModule::ModuleName)

// Referenced from the library's link options, so the module registration is in every program.
extern "C"
{
    int VQLoadingScreenModuleAnchor = 0;
}
