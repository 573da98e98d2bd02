#pragma once

// Screenshots of the game window as PNG files, and the PNG writer behind them.

#include "CoreMinimal.h"

#include <vector>

struct FScreenshotRequest
{
    // The next frame the game renderer draws is written to Filename (with the overlays when
    // bShowUI, else the 3D scene alone). False (nothing requested) when there is no renderer
    // (-nullrhi) or the name is empty. A later request replaces an earlier one not yet taken.
    static bool RequestScreenshot(const FString& Filename, bool bShowUI);
    static bool IsScreenshotRequested();
    // The renderer takes the request when it draws the frame.
    static bool TakeRequest(FString& OutFilename, bool& bOutShowUI);
};

struct FImageWriter
{
    // Writes 8-bit RGBA pixels (top row first) as a PNG file, through a temporary file renamed into
    // place so an interrupted write leaves no broken file. The folder is created when missing.
    static bool WritePng(const FString& Filename, int32 Width, int32 Height,
                         const std::vector<FColor>& Pixels, FString& OutError);
    // Reads a PNG written above (tests); false when it is not an 8-bit RGB or RGBA PNG.
    static bool ReadPng(const FString& Filename, int32& OutWidth, int32& OutHeight,
                        std::vector<FColor>& OutPixels, FString& OutError);
};
