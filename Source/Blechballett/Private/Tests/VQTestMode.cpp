/*
 * Tells whether the game was started as a test run and puts the harness's pictures and flow log
 * into one output folder. The shot helpers build a full path from GetTestOutputDir and go through
 * RequestScreenshot, which returns false while there is no usable viewport, so a caller can ask
 * again on a later frame. AppendFlowLog opens and closes its file for each line, so earlier lines
 * are already written if the run stops early.
 */
#include "Tests/VQTestMode.h"

#include "Engine/GameViewportClient.h"
#include "Kismet/GameplayStatics.h"
#include "Engine/GameInstance.h"
#include "Misc/Parse.h"
#include "Misc/Paths.h"
#include "Rendering/RenderModule.h"
#include "Rendering/Screenshot.h"

#include <fstream>

bool GVQWheelTestPassThrough = false;

namespace
{
constexpr int32 MinShotSize = 64;
} // namespace

bool IsTestMode()
{
    FString Value;
    return FParse::Value(FCommandLine::Get(), "VQTest=", Value);
}

FString GetTestOutputDir()
{
    return FPaths::Combine({FPaths::ProjectSavedDir(), "VQTests/"});
}

bool RequestScreenshot(const UObject* WorldContextObject, FStringView FilePath, bool bShowUI)
{
    const UGameInstance* GameInstance = UGameplayStatics::GetGameInstance(WorldContextObject);
    int32 Width = 0;
    int32 Height = 0;
    // The window is usable while the renderer has a drawable of its size.
    if (!GameInstance || !GameInstance->GetGameViewportClient() ||
        !FRenderModule::GetViewportSize(Width, Height) || Width < MinShotSize || Height < MinShotSize)
    {
        return false;
    }
    return FScreenshotRequest::RequestScreenshot(FString(FilePath), bShowUI);
}

bool TakeMenuShot(const UObject* WorldContextObject, FStringView Name)
{
    return RequestScreenshot(WorldContextObject, GetTestOutputDir() + FString(Name) + ".png", true);
}

bool TakeFlowShot(const UObject* WorldContextObject, FStringView FileName)
{
    return RequestScreenshot(WorldContextObject, GetTestOutputDir() + FString(FileName), true);
}

void AppendFlowLog(FStringView Line)
{
    const FString Dir = GetTestOutputDir();
    // The stream creates a file but not its folder, so the folder has to exist before the open.
    FPaths::MakeDirectory(Dir);
    std::ofstream File(Dir + "flow.txt", std::ios::binary | std::ios::app);
    File.write(Line.data(), static_cast<std::streamsize>(Line.size()));
    File.put('\n');
}
