#pragma once

// A 2D texture made at run time (CreateTransient) and written region by region. Mip 0 only.

#include "CoreMinimal.h"
#include "Engine/Texture.h"

#include <functional>
#include <vector>

// A rectangle to copy: from (SrcX, SrcY) of the source to (DestX, DestY) of the texture.
struct FUpdateTextureRegion2D
{
    uint32 DestX = 0;
    uint32 DestY = 0;
    int32 SrcX = 0;
    int32 SrcY = 0;
    uint32 Width = 0;
    uint32 Height = 0;

    FUpdateTextureRegion2D() = default;
    FUpdateTextureRegion2D(uint32 InDestX, uint32 InDestY, int32 InSrcX, int32 InSrcY, uint32 InWidth,
                           uint32 InHeight)
        : DestX(InDestX), DestY(InDestY), SrcX(InSrcX), SrcY(InSrcY), Width(InWidth), Height(InHeight)
    {
    }
};

class UTexture2D : public UTexture
{
    DECLARE_CLASS(UTexture2D, UTexture)

public:
    // Largest edge accepted by CreateTransient.
    static constexpr int32 MaxTransientSize = 8192;

    // A black, opaque texture of the given size; null (with a warning) for a size outside
    // 1..MaxTransientSize or an unsupported format.
    static UTexture2D* CreateTransient(int32 InSizeX, int32 InSizeY, EPixelFormat InFormat = PF_B8G8R8A8,
                                       FName InName = NAME_None);

    TextureAddress AddressX = TA_Wrap;
    TextureAddress AddressY = TA_Wrap;

    int32 GetSizeX() const { return SizeX; }
    int32 GetSizeY() const { return SizeY; }
    EPixelFormat GetPixelFormat() const { return Format; }
    // 4 for BGRA8.
    int32 GetBytesPerPixel() const { return 4; }

    // Copies the regions from SrcData (SrcDataSize bytes, rows SrcPitch bytes apart, SrcBpp bytes per
    // pixel) into mip 0 and calls DataCleanupFunc(SrcData, Regions) when done, also when nothing
    // could be copied, so the caller may hand over buffers it allocated. The copy happens at once;
    // the renderer sends the new pixels with its next draw. Parts of a region outside the texture
    // are dropped; a region is skipped (with a warning) when SrcBpp is not the texture's pixel size,
    // when MipIndex is not 0, when SrcData is null, or when the region's source rows do not lie
    // within the pitch and the source's size.
    void
    UpdateTextureRegions(int32 MipIndex, uint32 NumRegions, const FUpdateTextureRegion2D* Regions,
                         uint32 SrcPitch, uint32 SrcBpp, uint8* SrcData, size_t SrcDataSize,
                         std::function<void(uint8*, const FUpdateTextureRegion2D*)> DataCleanupFunc = {});

    // Mip 0 as stored: GetSizeY rows of GetSizeX * 4 bytes.
    const std::vector<uint8>& GetMipData() const { return Pixels; }
    // One texel (its R, G, B, A); all zero outside the texture.
    FColor GetPixel(int32 X, int32 Y) const;

private:
    int32 SizeX = 0;
    int32 SizeY = 0;
    EPixelFormat Format = PF_Unknown;
    std::vector<uint8> Pixels;
};
