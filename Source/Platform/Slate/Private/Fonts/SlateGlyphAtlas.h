#pragma once

// The glyph atlas: coverage bitmaps of rasterised glyphs packed into one square 8-bit texture, in
// shelves. Glyphs are keyed by face, glyph index, pixel size (1/64 px) and the quarter pixel the pen
// stands on: a glyph is rasterised shifted right by that fraction, so a text's glyphs keep their
// exact spacing although every bitmap sits on whole pixels. The CPU copy is kept, and
// the painter uploads the region that changed. When the atlas is full it is emptied and refilled
// with the glyphs the following texts need.

#include "CoreMinimal.h"
#include "Fonts/SlateFontCache.h"

#include <unordered_map>
#include <vector>

struct FSlateAtlasGlyph
{
    // Atlas pixels.
    int32 X = 0;
    int32 Y = 0;
    int32 Width = 0;
    int32 Height = 0;
    // From the pen position on the baseline to the bitmap's top-left, pixels (y down).
    int32 OffsetX = 0;
    int32 OffsetY = 0;
};

class FSlateGlyphAtlas
{
public:
    static constexpr int32 Size = 1024;

    FSlateGlyphAtlas();

    // Pen positions are rasterised in steps of 1/SubpixelSteps pixel.
    static constexpr int32 SubpixelSteps = 4;

    // Null when the glyph cannot be rasterised (or is empty, like a space). Subpixel (0 to
    // SubpixelSteps - 1) is the pen's fraction of a pixel; the offsets are from the pen's whole pixel.
    const FSlateAtlasGlyph* FindOrAdd(FT_Face Face, uint32 GlyphIndex, float PixelSize, int32 Subpixel = 0);

    const std::vector<uint8>& GetPixels() const { return Pixels; }
    // The rows touched since the last call (empty when none); clears the mark.
    bool TakeDirtyRows(int32& OutFirstRow, int32& OutRowCount);
    int32 NumGlyphs() const { return static_cast<int32>(Glyphs.size()); }
    // Incremented whenever the atlas was emptied; glyph records from before are gone.
    uint32 GetGeneration() const { return Generation; }

private:
    struct FKey
    {
        FT_Face Face;
        uint32 GlyphIndex;
        int32 Size64;
        int32 Subpixel;
        bool operator==(const FKey& Other) const = default;
    };
    struct FKeyHash
    {
        size_t operator()(const FKey& Key) const noexcept
        {
            return std::hash<const void*>{}(Key.Face) ^ (size_t(Key.GlyphIndex) * 2654435761u) ^
                   (size_t(Key.Size64) << 20) ^ (size_t(Key.Subpixel) << 40);
        }
    };

    bool Allocate(int32 Width, int32 Height, int32& OutX, int32& OutY);
    void Clear();

    std::vector<uint8> Pixels;
    std::unordered_map<FKey, FSlateAtlasGlyph, FKeyHash> Glyphs;
    // Glyphs that rasterise to nothing, so they are not tried again.
    std::unordered_map<FKey, bool, FKeyHash> Empty;
    int32 ShelfX = 1;
    int32 ShelfY = 1;
    int32 ShelfHeight = 0;
    int32 DirtyFirst = Size;
    int32 DirtyLast = -1;
    uint32 Generation = 0;
};
