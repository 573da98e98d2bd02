#pragma once

// The game's style kit: its two font families and the brushes its painted widgets share.
//
// Fonts are the Barlow family (weights 0 Regular, 1 Medium, 2 SemiBold) and Barlow Condensed
// (0 Medium, 1 SemiBold, 2 Bold) from Content/Slate/Fonts; a missing file falls back to DejaVu
// Sans. Descriptions are returned by value, so callers may alter them (letter spacing).
//
// Brushes are cached for the rest of the run under their colour (and radius), so the pointers
// stay valid and painting every frame finds them without making new ones.

#include "CoreMinimal.h"
#include "Fonts/SlateFontInfo.h"
#include "Styling/SlateBrush.h"

class FVQStyle
{
public:
    // Weights below 0 count as 0, above 2 as 2.
    static FSlateFontInfo Font(float Size, int32 Weight);
    static FSlateFontInfo CondensedFont(float Size, int32 Weight);
    // The regular family at 1.08 times the size, SemiBold when bold.
    static FSlateFontInfo FontScaled(int32 Size, bool bBold);

    static const FSlateBrush* GetRoundedBrush(const FLinearColor& Fill, float CornerRadius);
    static const FSlateBrush* GetColorBrush(const FLinearColor& Color);

    // Where the font files are looked for (the content folder's "Slate/Fonts/").
    static FString GetFontDir();
};
