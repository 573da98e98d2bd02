#pragma once

// The process-wide font table: one FSlateFontFile per font path (interned, never freed), the
// FreeType library, and the DejaVu fallback face that stands in for files that do not load and for
// characters a font lacks. Game thread only, except interning, which may happen anywhere.

#include "CoreMinimal.h"
#include "Fonts/SlateFontInfo.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <mutex>
#include <unordered_map>

// A character's glyph: the face that has it, the glyph index there, and its advance in ems.
struct FSlateGlyphRef
{
    FT_Face Face = nullptr;
    uint32 GlyphIndex = 0;
    float AdvanceEm = 0.f;
};

class FSlateFontFile
{
public:
    explicit FSlateFontFile(FStringView InPath) : Path(InPath) {}
    ~FSlateFontFile();

    const FString& GetPath() const { return Path; }
    // The face used for this file: its own, or the fallback when it does not load (null only when
    // even the fallback is missing).
    FT_Face GetFace();
    // True when the file's own face did not load.
    bool IsFallback();
    // Ascender and line height in ems of the face in use.
    float GetAscenderEm();
    float GetLineHeightEm();
    // The glyph of a code point: from this face, else from the fallback face, else the face's
    // missing-glyph box. Cached per code point.
    const FSlateGlyphRef& GetGlyph(uint32 CodePoint);
    // The adjustment HarfBuzz's shaping (the face's kerning) makes between two neighbouring
    // characters, in ems; 0 when either glyph comes from another face. Cached per pair.
    float GetKerningEm(uint32 Left, uint32 Right);

private:
    void EnsureLoaded();

    FString Path;
    FT_Face OwnFace = nullptr;
    FT_Face Face = nullptr;
    bool bLoaded = false;
    float AscenderEm = 0.8f;
    float LineHeightEm = 1.2f;
    std::unordered_map<uint32, FSlateGlyphRef> Glyphs;
    // Pairs of Latin-1 characters in a table made on the first look-up (so texts that change every
    // frame, such as figures, find theirs without allocating); other pairs in a map. NaN: not yet.
    std::unique_ptr<float[]> Latin1Kerning;
    std::unordered_map<uint64, float> Kerning;
    struct hb_font_t* ShapingFont = nullptr;
    struct hb_buffer_t* ShapingBuffer = nullptr;
};

class FSlateFontCache
{
public:
    static FSlateFontCache& Get();

    const FSlateFontFile* Intern(FStringView Path);
    FT_Library GetLibrary() const { return Library; }
    // DejaVu Sans, or null when it is not installed.
    FT_Face GetFallbackFace();
    // The path of the fallback face that is looked for first.
    static const char* FallbackFontPath();

private:
    FSlateFontCache();
    ~FSlateFontCache();

    struct FHash
    {
        using is_transparent = void;
        size_t operator()(FStringView S) const { return std::hash<FStringView>{}(S); }
    };
    struct FEqual
    {
        using is_transparent = void;
        bool operator()(FStringView A, FStringView B) const { return A == B; }
    };

    std::mutex Mutex;
    FT_Library Library = nullptr;
    FT_Face FallbackFace = nullptr;
    bool bFallbackTried = false;
    std::unordered_map<FString, std::unique_ptr<FSlateFontFile>, FHash, FEqual> Files;
};

// Decodes one UTF-8 character starting at Index and advances Index past it; malformed input yields
// U+FFFD and advances by one byte.
uint32 DecodeUtf8(FStringView Text, size_t& Index);
