/*
 * Hands loading screens to the engine's movie player, one at startup and one for each in-game
 * request, and keeps the texts and font paths they need. SetLoadingInfo fills a single shared
 * record that GetLoadingInfo exposes, so it belongs before the call that builds the next screen.
 * Both kinds of screen go through MakeAttributes, which creates a fresh widget on every call.
 */
#include "VQLoadingScreenModule.h"

#include "Misc/Paths.h"
#include "Misc/StringUtil.h"
#include "Modules/ModuleManager.h"
#include "MoviePlayer/MoviePlayer.h"
#include "VQLoadingScreen.h"

#include <cmath>
#include <unordered_map>

FVQLoadingInfo& GetLoadingInfo()
{
    static FVQLoadingInfo Info;
    return Info;
}

FSlateFontInfo GetLoadingFont(FStringView FileName, float Size, FName TypefaceName, int32 LetterSpacing)
{
    // File name in lower case -> the font's path, or empty when the file was not there.
    static std::unordered_map<FString, FString> LoadingFontCache;
    const FString Key = FStringUtil::ToLower(FileName);
    auto It = LoadingFontCache.find(Key);
    // A missing file is stored too, as an empty path, so the disk is asked once per name and a
    // font added later stays unnoticed until the process restarts.
    if (It == LoadingFontCache.end())
    {
        const FString Path = FPaths::Combine({FPaths::ProjectContentDir(), "Slate/Fonts", FString(FileName)});
        It = LoadingFontCache.emplace(Key, FPaths::FileExists(Path) ? Path : FString()).first;
    }
    // Only the fallback rounds: 13.5 becomes 14 and 13.4 becomes 13, while a font that was found
    // keeps its fractional size.
    FSlateFontInfo Font = It->second.empty() ? FSlateFontInfo(FSlateFontInfo::GetDefaultFontPath(),
                                                              std::floor(Size + 0.5f), TypefaceName)
                                             : FSlateFontInfo(It->second, Size, TypefaceName);
    // Set on the returned font rather than cached, so one file can serve callers with different
    // spacings.
    Font.LetterSpacing = LetterSpacing;
    return Font;
}

namespace
{
FLoadingScreenAttributes MakeAttributes(bool bIsStartup, float MinimumTime, bool bPlayUntilStopped)
{
    FLoadingScreenAttributes Attributes;
    Attributes.WidgetLoadingScreen = SNew(SVQLoadingScreen).bIsStartup(bIsStartup);
    Attributes.MinimumLoadingScreenDisplayTime = MinimumTime;
    // These two flags are kept opposite: either the end of loading closes the screen, or
    // StopInGameLoadingScreen has to.
    Attributes.bAutoCompleteWhenLoadingCompletes = !bPlayUntilStopped;
    Attributes.bWaitForManualStop = bPlayUntilStopped;
    Attributes.bMoviesAreSkippable = true;
    Attributes.bAllowInEarlyStartup = false;
    Attributes.bAllowEngineTick = false;
    Attributes.PlaybackType = MT_Normal;
    return Attributes;
}
} // namespace

void FVQLoadingScreenModule::StartupModule()
{
    if (IGameMoviePlayer* Player = GetMoviePlayer(); Player && Player->IsMovieEnabled())
    {
        Player->SetupLoadingScreen(MakeAttributes(true, 2.5f, false));
    }
}

void FVQLoadingScreenModule::StartInGameLoadingScreen(bool bPlayUntilStopped, float PlayTime)
{
    GetMoviePlayer()->SetupLoadingScreen(MakeAttributes(false, PlayTime, bPlayUntilStopped));
}

void FVQLoadingScreenModule::StopInGameLoadingScreen()
{
    GetMoviePlayer()->StopMovie();
}

void FVQLoadingScreenModule::SetLoadingInfo(const FText& MapName, const FText& MapDescription,
                                            const FText& VehicleName, const FText& VehicleDescription)
{
    GetLoadingInfo() = FVQLoadingInfo{MapName, MapDescription, VehicleName, VehicleDescription};
}

TSharedRef<SWidget> FVQLoadingScreenModule::CreateLoadingWidget()
{
    return SNew(SVQLoadingScreen).bIsStartup(false);
}

IMPLEMENT_MODULE(FVQLoadingScreenModule, IVQLoadingScreenModule::ModuleName)

// Referenced from the library's link options, so the module registration is in every program.
extern "C"
{
    // C linkage keeps the symbol name unmangled, so a linker option can name it directly.
    int VQLoadingScreenModuleAnchor = 0;
}
