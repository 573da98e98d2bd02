#include "Fonts/SlateFontCache.h"

#include "Fonts/FontMeasure.h"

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
        CodePoint = (CodePoint << 6) | (Cont & 0x3F);
    }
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
    auto File = std::make_unique<FSlateFontFile>(Path);
    const FSlateFontFile* Result = File.get();
    Files.emplace(FString(Path), std::move(File));
    return Result;
}

FT_Face FSlateFontCache::GetFallbackFace()
{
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
    return Glyphs.emplace(CodePoint, Ref).first->second;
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

FVector2f FSlateFontMeasure::Measure(FStringView Text, const FSlateFontInfo& Font, float Scale)
{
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
        const float Width = (LineEm + Spacing * static_cast<float>(FMath::Max(LineChars - 1, 0))) * PixelSize;
        Widest = FMath::Max(Widest, Width);
        LineEm = 0.f;
        LineChars = 0;
    };
    size_t Index = 0;
    while (Index < Text.size())
    {
        const uint32 CodePoint = DecodeUtf8(Text, Index);
        if (CodePoint == '\n')
        {
            EndLine();
            ++Lines;
            continue;
        }
        if (CodePoint == '\r')
        {
            continue;
        }
        LineEm += File->GetGlyph(CodePoint).AdvanceEm;
        ++LineChars;
    }
    EndLine();
    return {Widest, static_cast<float>(Lines) * File->GetLineHeightEm() * PixelSize};
}

float FSlateFontMeasure::GetMaxCharacterHeight(const FSlateFontInfo& Font, float Scale)
{
    FSlateFontFile* File = Mutable(Font);
    return File ? File->GetLineHeightEm() * SlateFontPixelSize(Font, Scale) : 0.f;
}

float FSlateFontMeasure::GetBaseline(const FSlateFontInfo& Font, float Scale)
{
    FSlateFontFile* File = Mutable(Font);
    return File ? File->GetAscenderEm() * SlateFontPixelSize(Font, Scale) : 0.f;
}
