/*
 * Rasterises glyphs on demand into one CPU bitmap and remembers where each was put. A lookup is
 * answered from the packed glyphs or the list of empty ones; otherwise the glyph is rendered,
 * given room and copied in. When no room is left the whole atlas is emptied, so a returned pointer
 * holds only until the generation changes.
 */
#include "Fonts/SlateGlyphAtlas.h"

#include FT_OUTLINE_H

#include <algorithm>
#include <cstring>

DEFINE_LOG_CATEGORY_STATIC(LogSlateAtlas, Log);

FSlateGlyphAtlas::FSlateGlyphAtlas() : Pixels(static_cast<size_t>(Size) * Size, 0) {}

// The list of empty glyphs is kept, since those keys would fail in a fresh atlas too. All rows
// become dirty because the uploaded copy still shows the old glyphs.
void FSlateGlyphAtlas::Clear()
{
    std::fill(Pixels.begin(), Pixels.end(), uint8(0));
    Glyphs.clear();
    ShelfX = 1;
    ShelfY = 1;
    ShelfHeight = 0;
    DirtyFirst = 0;
    DirtyLast = Size - 1;
    ++Generation;
}

bool FSlateGlyphAtlas::Allocate(int32 Width, int32 Height, int32& OutX, int32& OutY)
{
    // One pixel of space around every glyph, so linear filtering never reaches a neighbour.
    if (Width + 2 > Size || Height + 2 > Size)
    {
        return false;
    }
    if (ShelfX + Width + 1 > Size)
    {
        // The next shelf starts below the tallest glyph of this one: a shelf at row 1 with height
        // 20 is followed by one at row 22.
        ShelfY += ShelfHeight + 1;
        ShelfX = 1;
        ShelfHeight = 0;
    }
    if (ShelfY + Height + 1 > Size)
    {
        return false;
    }
    OutX = ShelfX;
    OutY = ShelfY;
    ShelfX += Width + 1;
    ShelfHeight = std::max(ShelfHeight, Height);
    return true;
}

const FSlateAtlasGlyph* FSlateGlyphAtlas::FindOrAdd(FT_Face Face, uint32 GlyphIndex, float PixelSize,
                                                    int32 Subpixel)
{
    // Written as a negation so that NaN is refused too.
    if (!Face || !(PixelSize > 0.f) || PixelSize > 2000.f)
    {
        return nullptr;
    }
    Subpixel = std::clamp(Subpixel, 0, SubpixelSteps - 1);
    // 12.5 pixels become 800 sixty-fourths. At 72 dpi a point equals a pixel, so FreeType takes
    // this number as it is.
    const FKey Key{Face, GlyphIndex, static_cast<int32>(PixelSize * 64.f + 0.5f), Subpixel};
    if (auto It = Glyphs.find(Key); It != Glyphs.end())
    {
        return &It->second;
    }
    if (Empty.contains(Key))
    {
        return nullptr;
    }
    // Light hinting snaps only vertically, so the outline keeps its true horizontal shape and may be
    // moved by the pen's fraction of a pixel (in 26.6 units) before it is rasterised.
    if (FT_Set_Char_Size(Face, 0, Key.Size64, 72, 72) != 0 ||
        FT_Load_Glyph(Face, GlyphIndex, FT_LOAD_TARGET_LIGHT) != 0)
    {
        Empty.emplace(Key, true);
        return nullptr;
    }
    FT_GlyphSlot Slot = Face->glyph;
    if (Slot->format == FT_GLYPH_FORMAT_OUTLINE)
    {
        // Step 3 of 4 moves the outline by 48/64 of a pixel.
        FT_Outline_Translate(&Slot->outline, Subpixel * 64 / SubpixelSteps, 0);
    }
    if (FT_Render_Glyph(Slot, FT_RENDER_MODE_LIGHT) != 0)
    {
        Empty.emplace(Key, true);
        return nullptr;
    }
    const FT_Bitmap& Bitmap = Face->glyph->bitmap;
    const int32 Width = static_cast<int32>(Bitmap.width);
    const int32 Height = static_cast<int32>(Bitmap.rows);
    if (Width == 0 || Height == 0 || Bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
    {
        Empty.emplace(Key, true);
        return nullptr;
    }
    FSlateAtlasGlyph Glyph;
    Glyph.Width = Width;
    Glyph.Height = Height;
    Glyph.OffsetX = Face->glyph->bitmap_left;
    // FreeType measures bitmap_top upwards from the baseline, so 10 becomes an offset of -10.
    Glyph.OffsetY = -Face->glyph->bitmap_top;
    if (!Allocate(Width, Height, Glyph.X, Glyph.Y))
    {
        UE_LOG(LogSlateAtlas, Log, "The glyph atlas is full; it starts again");
        Clear();
        if (!Allocate(Width, Height, Glyph.X, Glyph.Y))
        {
            Empty.emplace(Key, true);
            return nullptr;
        }
    }
    for (int32 Row = 0; Row < Height; ++Row)
    {
        const uint8* Source = Bitmap.buffer + static_cast<ptrdiff_t>(Row) * Bitmap.pitch;
        std::memcpy(&Pixels[static_cast<size_t>(Glyph.Y + Row) * Size + Glyph.X], Source, Width);
    }
    DirtyFirst = std::min(DirtyFirst, Glyph.Y);
    DirtyLast = std::max(DirtyLast, Glyph.Y + Height - 1);
    return &Glyphs.emplace(Key, Glyph).first->second;
}

bool FSlateGlyphAtlas::TakeDirtyRows(int32& OutFirstRow, int32& OutRowCount)
{
    if (DirtyLast < DirtyFirst)
    {
        return false;
    }
    OutFirstRow = DirtyFirst;
    OutRowCount = DirtyLast - DirtyFirst + 1;
    // An inverted range means that nothing is dirty, and min and max then take over the next
    // glyph's rows unchanged.
    DirtyFirst = Size;
    DirtyLast = -1;
    return true;
}
