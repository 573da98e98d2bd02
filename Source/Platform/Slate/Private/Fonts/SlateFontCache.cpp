/*
 * Turns font paths and text into sizes. A font description interns its path, which creates no more
 * than a record; the first metric or glyph asked of that record opens the face, or puts the
 * fallback in its place. Metrics are kept in ems, so one cached value serves all sizes and the
 * measuring functions multiply by the pixel size at the end. Measuring decodes the text one
 * character at a time and adds the glyph's advance and its kerning to the character before. The
 * mutex guards the path table alone; the glyph and kerning caches fill without a lock.
 */
#include "Fonts/SlateFontCache.h"

#include "Fonts/FontMeasure.h"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <limits>

DEFINE_LOG_CATEGORY_STATIC(LogSlateFont, Log);

namespace
{
// Debian's fonts-dejavu-core; the second path is where some systems keep it.
constexpr const char* FallbackPaths[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
};
} // namespace

uint32 DecodeUtf8(FStringView Text, size_t& Index)
{
    constexpr uint32 Replacement = 0xFFFD;
    const auto Byte = [&](size_t I) { return static_cast<uint8>(Text[I]); };
    const uint8 Lead = Byte(Index);
    if (Lead < 0x80)
    {
        ++Index;
        return Lead;
    }
    // Min is the smallest code point that needs this many bytes. It rejects overlong forms further
    // down: C0 80 would decode to 0, which is below the two-byte minimum of 0x80.
    int32 Extra = 0;
    uint32 CodePoint = 0;
    uint32 Min = 0;
    if ((Lead & 0xE0) == 0xC0)
    {
        Extra = 1;
        CodePoint = Lead & 0x1F;
        Min = 0x80;
    }
    else if ((Lead & 0xF0) == 0xE0)
    {
        Extra = 2;
        CodePoint = Lead & 0x0F;
        Min = 0x800;
    }
    else if ((Lead & 0xF8) == 0xF0)
    {
        Extra = 3;
        CodePoint = Lead & 0x07;
        Min = 0x10000;
    }
    else
    {
        ++Index;
        return Replacement;
    }
    // A sequence cut off by the end of the text costs just its lead byte. The bytes after it are
    // decoded on their own, so a caller's loop moves forward by at least one byte per call.
    if (Index + Extra >= Text.size())
    {
        ++Index;
        return Replacement;
    }
    for (int32 I = 1; I <= Extra; ++I)
    {
        const uint8 Cont = Byte(Index + I);
        if ((Cont & 0xC0) != 0x80)
        {
            ++Index;
            return Replacement;
        }
        // Each continuation byte adds six bits: C3 A9 starts with 3 and gives (3 << 6) | 0x29 =
        // 0xE9.
        CodePoint = (CodePoint << 6) | (Cont & 0x3F);
    }
    // Surrogate halves and values past the Unicode limit are not characters, even when their bytes
    // are well formed.
    if (CodePoint < Min || CodePoint > 0x10FFFF || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF))
    {
        ++Index;
        return Replacement;
    }
    Index += Extra + 1;
    return CodePoint;
}

FSlateFontCache& FSlateFontCache::Get()
{
    // Never destroyed: font handles are held by descriptions in static storage of other modules.
    static FSlateFontCache* Cache = new FSlateFontCache();
    return *Cache;
}

FSlateFontCache::FSlateFontCache()
{
    if (FT_Init_FreeType(&Library) != 0)
    {
        UE_LOG(LogSlateFont, Error, "FreeType could not be initialised; texts measure as empty");
        Library = nullptr;
    }
}

FSlateFontCache::~FSlateFontCache() = default;

const char* FSlateFontCache::FallbackFontPath()
{
    return FallbackPaths[0];
}

const FSlateFontFile* FSlateFontCache::Intern(FStringView Path)
{
    std::lock_guard Lock(Mutex);
    auto It = Files.find(Path);
    if (It != Files.end())
    {
        return It->second.get();
    }
    // The record is held by pointer, so its address stays the same when the table grows and
    // descriptions can keep it. No font is opened here, so FreeType is not touched under this
    // lock.
    auto File = std::make_unique<FSlateFontFile>(Path);
    const FSlateFontFile* Result = File.get();
    Files.emplace(FString(Path), std::move(File));
    return Result;
}

FT_Face FSlateFontCache::GetFallbackFace()
{
    // Tried once whatever the result, so a missing font is reported once and not for each glyph.
    if (!bFallbackTried)
    {
        bFallbackTried = true;
        for (const char* Path : FallbackPaths)
        {
            if (Library && FT_New_Face(Library, Path, 0, &FallbackFace) == 0)
            {
                break;
            }
            FallbackFace = nullptr;
        }
        if (!FallbackFace)
        {
            UE_LOG(LogSlateFont, Error, "The fallback font {} is missing (package fonts-dejavu-core)",
                   FallbackPaths[0]);
        }
    }
    return FallbackFace;
}

FSlateFontFile::~FSlateFontFile()
{
    // GetKerningEm creates the buffer together with the font, so one test covers both.
    if (ShapingFont)
    {
        hb_font_destroy(ShapingFont);
        hb_buffer_destroy(ShapingBuffer);
    }
    if (OwnFace)
    {
        FT_Done_Face(OwnFace);
    }
}

void FSlateFontFile::EnsureLoaded()
{
    if (bLoaded)
    {
        return;
    }
    // Set before the attempt: a file that fails is neither opened nor logged again.
    bLoaded = true;
    FSlateFontCache& Cache = FSlateFontCache::Get();
    FT_Library Library = Cache.GetLibrary();
    if (Library && !Path.empty() && FT_New_Face(Library, Path.c_str(), 0, &OwnFace) == 0 &&
        (OwnFace->face_flags & FT_FACE_FLAG_SCALABLE))
    {
        Face = OwnFace;
    }
    else
    {
        if (OwnFace)
        {
            FT_Done_Face(OwnFace);
            OwnFace = nullptr;
        }
        UE_LOG(LogSlateFont, Warning, "Font file '{}' does not load; DejaVu Sans stands in for it", Path);
        Face = Cache.GetFallbackFace();
    }
    // FreeType's descender is negative below the baseline, so subtracting it adds its depth: 800
    // and -200 in 1000 units make a line of 1.0 em. Without any face the default values of the
    // fields remain.
    if (Face && Face->units_per_EM > 0)
    {
        const float Units = static_cast<float>(Face->units_per_EM);
        AscenderEm = static_cast<float>(Face->ascender) / Units;
        LineHeightEm = static_cast<float>(Face->ascender - Face->descender) / Units;
    }
}

FT_Face FSlateFontFile::GetFace()
{
    EnsureLoaded();
    return Face;
}

bool FSlateFontFile::IsFallback()
{
    EnsureLoaded();
    return OwnFace == nullptr;
}

float FSlateFontFile::GetAscenderEm()
{
    EnsureLoaded();
    return AscenderEm;
}

float FSlateFontFile::GetLineHeightEm()
{
    EnsureLoaded();
    return LineHeightEm;
}

namespace
{
float AdvanceOf(FT_Face Face, uint32 GlyphIndex)
{
    // Loading without scale gives the advance in font units, whatever pixel size the face was last
    // set to: 1024 of 2048 units is 0.5 em.
    if (!Face || Face->units_per_EM == 0 || FT_Load_Glyph(Face, GlyphIndex, FT_LOAD_NO_SCALE) != 0)
    {
        return 0.f;
    }
    return static_cast<float>(Face->glyph->advance.x) / static_cast<float>(Face->units_per_EM);
}
} // namespace

const FSlateGlyphRef& FSlateFontFile::GetGlyph(uint32 CodePoint)
{
    auto It = Glyphs.find(CodePoint);
    if (It != Glyphs.end())
    {
        return It->second;
    }
    EnsureLoaded();
    FSlateGlyphRef Ref;
    if (Face)
    {
        Ref.Face = Face;
        Ref.GlyphIndex = FT_Get_Char_Index(Face, CodePoint);
        // Index 0 is the face's missing-glyph box. It is kept when the fallback lacks the
        // character too, and the character is then measured by that box.
        if (Ref.GlyphIndex == 0)
        {
            FT_Face Fallback = FSlateFontCache::Get().GetFallbackFace();
            const uint32 FallbackIndex = Fallback ? FT_Get_Char_Index(Fallback, CodePoint) : 0;
            if (FallbackIndex != 0)
            {
                Ref.Face = Fallback;
                Ref.GlyphIndex = FallbackIndex;
            }
        }
        Ref.AdvanceEm = AdvanceOf(Ref.Face, Ref.GlyphIndex);
    }
    // References into an unordered_map survive later insertions, so GetKerningEm can hold two
    // glyphs at once.
    return Glyphs.emplace(CodePoint, Ref).first->second;
}

float FSlateFontFile::GetKerningEm(uint32 Left, uint32 Right)
{
    const bool bLatin1 = Left < 256 && Right < 256;
    float* Slot = nullptr;
    if (bLatin1)
    {
        if (!Latin1Kerning)
        {
            Latin1Kerning = std::make_unique<float[]>(256 * 256);
            // NaN marks the unknown pairs because 0 is an ordinary answer, and one that is cached
            // too.
            std::fill_n(Latin1Kerning.get(), 256 * 256, std::numeric_limits<float>::quiet_NaN());
        }
        Slot = &Latin1Kerning[Left * 256 + Right];
        if (!std::isnan(*Slot))
        {
            return *Slot;
        }
    }
    // The left character fills the upper half of the key, so a pair and its reverse are different
    // entries.
    const uint64 Key = (static_cast<uint64>(Left) << 32) | Right;
    if (!bLatin1)
    {
        if (auto It = Kerning.find(Key); It != Kerning.end())
        {
            return It->second;
        }
    }
    float Adjust = 0.f;
    const FSlateGlyphRef& A = GetGlyph(Left);
    const FSlateGlyphRef& B = GetGlyph(Right);
    // Kerning belongs to one face, so a pair from two faces gets 0, as does any pair of a file
    // that runs on the fallback. That 0 is cached as well.
    if (OwnFace && A.Face == OwnFace && B.Face == OwnFace && OwnFace->units_per_EM > 0)
    {
        if (!ShapingFont)
        {
            // A face of its own read from the file (sharing FreeType's would change its size): the
            // font's scale is its units per em, so advances come out in those units.
            hb_blob_t* Blob = hb_blob_create_from_file(Path.c_str());
            hb_face_t* ShapingFace = hb_face_create(Blob, 0);
            ShapingFont = hb_font_create(ShapingFace);
            hb_font_set_scale(ShapingFont, OwnFace->units_per_EM, OwnFace->units_per_EM);
            // The font keeps its own reference to the face, and the face to the blob, so just the
            // local references are dropped here.
            hb_face_destroy(ShapingFace);
            hb_blob_destroy(Blob);
            ShapingBuffer = hb_buffer_create();
        }
        // The reset also forgets the script and direction guessed for the pair before.
        hb_buffer_reset(ShapingBuffer);
        const uint32_t Pair[2] = {Left, Right};
        hb_buffer_add_utf32(ShapingBuffer, Pair, 2, 0, 2);
        hb_buffer_guess_segment_properties(ShapingBuffer);
        hb_shape(ShapingFont, ShapingBuffer, nullptr, 0);
        unsigned int Count = 0;
        const hb_glyph_position_t* Positions = hb_buffer_get_glyph_positions(ShapingBuffer, &Count);
        const hb_glyph_info_t* Infos = hb_buffer_get_glyph_infos(ShapingBuffer, &Count);
        // A ligature leaves one glyph, and a substitution or right-to-left order can put a
        // different one first. The first advance then cannot be compared with the left
        // character's, and the adjustment stays 0.
        if (Count == 2 && Infos[0].codepoint == A.GlyphIndex)
        {
            const float Shaped =
                static_cast<float>(Positions[0].x_advance) / static_cast<float>(OwnFace->units_per_EM);
            // In a face of 1000 units, a shaped advance of 620 against a plain one of 700 gives
            // -0.08 em.
            Adjust = Shaped - A.AdvanceEm;
        }
    }
    if (Slot)
    {
        *Slot = Adjust;
    }
    else
    {
        Kerning.emplace(Key, Adjust);
    }
    return Adjust;
}

FSlateFontInfo::FSlateFontInfo(FStringView FontPath, float InSize, FName InTypeface)
    : FontFile(FSlateFontCache::Get().Intern(FontPath)), TypefaceFontName(InTypeface), Size(InSize)
{
}

const char* FSlateFontInfo::GetDefaultFontPath()
{
    return FSlateFontCache::FallbackFontPath();
}

const FString& FSlateFontInfo::GetFontPath() const
{
    static const FString Empty;
    return FontFile ? FontFile->GetPath() : Empty;
}

namespace
{
FSlateFontFile* Mutable(const FSlateFontInfo& Font)
{
    // Interned files are only ever read through descriptions; their caches fill lazily.
    return const_cast<FSlateFontFile*>(Font.FontFile);
}
} // namespace

namespace
{
FSlateFontMeasure::FMeasureOverride GMeasureOverride = nullptr;
} // namespace

void FSlateFontMeasure::SetMeasureOverride(FMeasureOverride Override)
{
    GMeasureOverride = Override;
}

FVector2f FSlateFontMeasure::Measure(FStringView Text, const FSlateFontInfo& Font, float Scale)
{
    // The override replaces the measuring altogether, even for empty text or a description without
    // a file.
    if (GMeasureOverride)
    {
        return GMeasureOverride(Text, Font, Scale);
    }
    FSlateFontFile* File = Mutable(Font);
    if (!File || Text.empty())
    {
        return {0.f, Text.empty() ? 0.f : GetMaxCharacterHeight(Font, Scale)};
    }
    const float PixelSize = SlateFontPixelSize(Font, Scale);
    const float Spacing = static_cast<float>(Font.LetterSpacing) * 0.001f;
    float Widest = 0.f;
    float LineEm = 0.f;
    int32 LineChars = 0;
    int32 Lines = 1;
    const auto EndLine = [&]()
    {
        // Letter spacing is in thousandths of an em and falls between characters, not after the
        // last: three characters of 0.5 em with a spacing of 100 make 1.5 + 2 * 0.1 = 1.7 em, or
        // 34 pixels at size 20.
        const float Width = (LineEm + Spacing * static_cast<float>(FMath::Max(LineChars - 1, 0))) * PixelSize;
        Widest = FMath::Max(Widest, Width);
        LineEm = 0.f;
        LineChars = 0;
    };
    size_t Index = 0;
    uint32 Previous = 0;
    while (Index < Text.size())
    {
        const uint32 CodePoint = DecodeUtf8(Text, Index);
        if (CodePoint == '\n')
        {
            EndLine();
            // A text that ends in a newline is one line taller for it. Clearing Previous keeps the
            // first character of the new line from being kerned against the last one of the old.
            ++Lines;
            Previous = 0;
            continue;
        }
        // A carriage return takes no width and leaves Previous alone, so the characters around it
        // are kerned as neighbours.
        if (CodePoint == '\r')
        {
            continue;
        }
        if (Previous != 0)
        {
            LineEm += File->GetKerningEm(Previous, CodePoint);
        }
        LineEm += File->GetGlyph(CodePoint).AdvanceEm;
        ++LineChars;
        Previous = CodePoint;
    }
    EndLine();
    return {Widest, static_cast<float>(Lines) * File->GetLineHeightEm() * PixelSize};
}

float FSlateFontMeasure::GetMaxCharacterHeight(const FSlateFontInfo& Font, float Scale)
{
    if (GMeasureOverride)
    {
        return GMeasureOverride("X", Font, Scale).Y;
    }
    FSlateFontFile* File = Mutable(Font);
    return File ? File->GetLineHeightEm() * SlateFontPixelSize(Font, Scale) : 0.f;
}

// The distance in pixels from the top of a line down to its baseline, or 0 without a font file.
float FSlateFontMeasure::GetBaseline(const FSlateFontInfo& Font, float Scale)
{
    FSlateFontFile* File = Mutable(Font);
    return File ? File->GetAscenderEm() * SlateFontPixelSize(Font, Scale) : 0.f;
}
