#pragma once

// A font description: which font file, which size, which letter spacing. Sizes are points at
// 96 DPI (so 12 points are 16 pixels at scale 1); letter spacing is in thousandths of an em, added
// after every character but the last.
//
// The file is held as an interned handle (FSlateFontFile), so a description is a small value that
// copies without allocating; the face behind it is loaded on first use, and a file that cannot be
// loaded falls back to DejaVu Sans (with one warning naming the file).

#include "CoreMinimal.h"

class FSlateFontFile;

struct FSlateFontInfo
{
    const FSlateFontFile* FontFile = nullptr;
    // The style inside the family ("Regular", "Bold" ...). Descriptive only: the file decides.
    FName TypefaceFontName;
    float Size = 24.f;
    int32 LetterSpacing = 0;

    FSlateFontInfo() = default;
    // The file path is interned on first use; later descriptions of the same path share it.
    FSlateFontInfo(FStringView FontPath, float InSize, FName InTypeface = FName("Regular"));

    // The engine's default font (DejaVu Sans), for text whose own font file is missing.
    static const char* GetDefaultFontPath();

    bool HasValidFont() const { return FontFile != nullptr; }
    // The path as given (empty without a file).
    const FString& GetFontPath() const;

    bool IsIdenticalTo(const FSlateFontInfo& Other) const
    {
        return FontFile == Other.FontFile && TypefaceFontName == Other.TypefaceFontName &&
               Size == Other.Size && LetterSpacing == Other.LetterSpacing;
    }
};
