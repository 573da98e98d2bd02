#pragma once

// The graphics page's resolution choices: the display's fullscreen sizes from 800 x 600 up, the
// desktop size, the standard sizes that fit the desktop and the chosen size, largest first; and the
// aspect label each entry shows, with a mark on the desktop size.

#include "CoreMinimal.h"
#include "Math/IntPoint.h"

#include <vector>

class UGameUserSettings;

struct FVQResolutionList
{
    // Offered besides the display's list, in this order, when they fit the desktop (all of them
    // when the desktop size is not known).
    static constexpr FIntPoint StandardSizes[] = {
        {1280, 720}, {1600, 900}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
    static constexpr int32 MinListedWidth = 800;
    static constexpr int32 MinListedHeight = 600;

    // Supported: the display's fullscreen sizes. Desktop: (0, 0) when unknown. Chosen: the settings'
    // resolution, always listed when its width is above 0, even below 800 x 600 or above the desktop.
    // No entry twice; larger widths first, then larger heights.
    static std::vector<FIntPoint> Build(const std::vector<FIntPoint>& Supported, FIntPoint Desktop,
                                        FIntPoint Chosen);
    // The same from the settings object's display queries; without it the list holds only the
    // display's sizes and the standard sizes, and OutDesktop is (0, 0).
    static std::vector<FIntPoint> Build(const UGameUserSettings* Settings, FIntPoint& OutDesktop);

    // "32:9", "21:9", "16:9", "16:10", "4:3" or "5:4" within 3.5 % of the ratio (the first that
    // matches), else empty.
    static FString GetAspectLabel(FIntPoint Size);
    // The aspect label, with "  ·  Desktop" appended for the desktop size ("Desktop" alone when it
    // has no label).
    static FString GetLabel(FIntPoint Size, FIntPoint Desktop);
    // "1920 × 1080".
    static FString FormatSize(FIntPoint Size);
};
