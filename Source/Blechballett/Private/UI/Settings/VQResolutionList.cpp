/*
 * Collects the resolutions the graphics page offers and turns each one into text. The longer Build
 * merges its sources into one vector through AddUnique and sorts only at the end; the shorter one
 * fetches those sources from the engine's settings object and hands them on. The labels are worked
 * out separately from a size alone, and the desktop mark needs the desktop size that the shorter
 * Build gives out.
 */
#include "UI/Settings/VQResolutionList.h"

#include "GameFramework/GameUserSettings.h"

#include <algorithm>
#include <cmath>

namespace
{
struct FAspect
{
    const char* Label;
    double Ratio;
};
// Order matters: the first match wins.
constexpr FAspect Aspects[] = {{"32:9", 3.5555556}, {"21:9", 2.3333333}, {"16:9", 1.7777778},
                               {"16:10", 1.6},      {"4:3", 1.3333334},  {"5:4", 1.25}};
// Relative, not absolute: 3440 x 1440 is 2.389, about 2.4 % above 21:9, and still matches. The
// bands of 4:3 and 5:4 overlap, so a ratio of 1.29 fits both and gets 4:3.
constexpr double AspectTolerance = 0.035;

void AddUnique(std::vector<FIntPoint>& List, FIntPoint Size)
{
    if (std::find(List.begin(), List.end(), Size) == List.end())
    {
        List.push_back(Size);
    }
}
} // namespace

std::vector<FIntPoint> FVQResolutionList::Build(const std::vector<FIntPoint>& Supported, FIntPoint Desktop,
                                                FIntPoint Chosen)
{
    std::vector<FIntPoint> List;
    for (const FIntPoint& Size : Supported)
    {
        if (Size.X >= MinListedWidth && Size.Y >= MinListedHeight)
        {
            AddUnique(List, Size);
        }
    }
    if (Desktop.X > 0)
    {
        AddUnique(List, Desktop);
    }
    for (const FIntPoint& Size : StandardSizes)
    {
        // Both sides must fit: a 1920 x 1200 desktop adds 1920 x 1080 but not 2560 x 1440.
        if (Desktop.X < 1 || (Size.X <= Desktop.X && Size.Y <= Desktop.Y))
        {
            AddUnique(List, Size);
        }
    }
    if (Chosen.X > 0)
    {
        AddUnique(List, Chosen);
    }
    std::sort(List.begin(), List.end(),
              [](const FIntPoint& A, const FIntPoint& B) { return A.X != B.X ? A.X > B.X : A.Y > B.Y; });
    return List;
}

std::vector<FIntPoint> FVQResolutionList::Build(const UGameUserSettings* Settings, FIntPoint& OutDesktop)
{
    std::vector<FIntPoint> Supported;
    UGameUserSettings::GetSupportedFullscreenResolutions(Supported);
    OutDesktop = FIntPoint(0, 0);
    FIntPoint Chosen(0, 0);
    if (Settings)
    {
        OutDesktop = Settings->GetDesktopResolution();
        Chosen = Settings->GetScreenResolution();
    }
    return Build(Supported, OutDesktop, Chosen);
}

FString FVQResolutionList::GetAspectLabel(FIntPoint Size)
{
    for (const FAspect& Aspect : Aspects)
    {
        // A height of 0 counts as 1, which avoids a division by zero.
        if (std::fabs(double(Size.X) / (double(std::max(Size.Y, 1)) * Aspect.Ratio) - 1.0) < AspectTolerance)
        {
            return Aspect.Label;
        }
    }
    return FString();
}

FString FVQResolutionList::GetLabel(FIntPoint Size, FIntPoint Desktop)
{
    FString Label = GetAspectLabel(Size);
    if (Size == Desktop)
    {
        Label += Label.empty() ? "Desktop" : "  \u00B7  Desktop";
    }
    return Label;
}

FString FVQResolutionList::FormatSize(FIntPoint Size)
{
    return std::to_string(Size.X) + " \u00D7 " + std::to_string(Size.Y);
}
