/*
 * Keeps a texture's pixels in main memory as one tightly packed block, four bytes to a texel with
 * blue first and alpha last. CreateTransient sizes and fills that block, UpdateTextureRegions
 * copies rectangles of caller data into it, and GetPixel reads single texels back. An update whose
 * arguments pass the first check raises ResourceSerial, so a changed number means that the pixels
 * may have changed.
 */
#include "Engine/Texture2D.h"

#include "Logging/LogMacros.h"
#include "UObject/UObjectGlobals.h"

#include <cstring>

DEFINE_LOG_CATEGORY_STATIC(LogTexture, Log);

IMPLEMENT_CLASS(UTexture, "Engine")
{
    Class.AddProperty("SRGB", &UTexture::SRGB);
}

IMPLEMENT_CLASS(UTexture2D, "Engine") {}

UTexture2D* UTexture2D::CreateTransient(int32 InSizeX, int32 InSizeY, EPixelFormat InFormat, FName InName)
{
    if (InSizeX < 1 || InSizeY < 1 || InSizeX > MaxTransientSize || InSizeY > MaxTransientSize)
    {
        UE_LOG(LogTexture, Warning, "CreateTransient: {} x {} is not a texture size (1 .. {})", InSizeX,
               InSizeY, MaxTransientSize);
        return nullptr;
    }
    if (InFormat != PF_B8G8R8A8)
    {
        UE_LOG(LogTexture, Warning, "CreateTransient: pixel format {} is not supported", int32(InFormat));
        return nullptr;
    }
    UTexture2D* Texture = NewObject<UTexture2D>(nullptr, InName, RF_Transient);
    Texture->SizeX = InSizeX;
    Texture->SizeY = InSizeY;
    Texture->Format = InFormat;
    // The factors are widened before multiplying, so the byte count is not computed in int32.
    Texture->Pixels.assign(size_t(InSizeX) * size_t(InSizeY) * 4, 0);
    // The zero fill leaves texels transparent, so every fourth byte from index 3 is set to make
    // them opaque black. A 2 x 1 texture sets bytes 3 and 7 of its 8.
    for (size_t I = 3; I < Texture->Pixels.size(); I += 4)
    {
        Texture->Pixels[I] = 255;
    }
    return Texture;
}

// Unusable arguments reject the whole call, while an unusable region is skipped and the rest are
// still copied. DataCleanupFunc runs before the return on either path, so it must cope with the
// null SrcData or Regions that caused a rejection.
void UTexture2D::UpdateTextureRegions(
    int32 MipIndex, uint32 NumRegions, const FUpdateTextureRegion2D* Regions, uint32 SrcPitch, uint32 SrcBpp,
    uint8* SrcData, size_t SrcDataSize,
    std::function<void(uint8*, const FUpdateTextureRegion2D*)> DataCleanupFunc)
{
    const uint32 Bpp = uint32(GetBytesPerPixel());
    if (MipIndex != 0 || !SrcData || !Regions || SrcBpp != Bpp || Pixels.empty())
    {
        UE_LOG(LogTexture, Warning,
               "UpdateTextureRegions on {}: only mip 0 with {} bytes per pixel and data can be written",
               GetName(), Bpp);
    }
    else
    {
        for (uint32 R = 0; R < NumRegions; ++R)
        {
            const FUpdateTextureRegion2D& Region = Regions[R];
            if (Region.SrcX < 0 || Region.SrcY < 0 || Region.DestX >= uint32(SizeX) ||
                Region.DestY >= uint32(SizeY))
            {
                continue;
            }
            // The subtraction is unsigned and relies on the check above, which keeps DestX below
            // SizeX. With SizeX 64, DestX 60 and Width 10, four columns are copied.
            const uint32 Width = FMath::Min(Region.Width, uint32(SizeX) - Region.DestX);
            const uint32 Height = FMath::Min(Region.Height, uint32(SizeY) - Region.DestY);
            if (Width == 0 || Height == 0)
            {
                continue;
            }
            // The source rows must hold the region: a pitch narrower than the row would read the
            // next row's pixels, and the last row must end within the source. In 64 bits, so that
            // no large source offset wraps round to a small number.
            const uint64 RowEnd = (uint64(uint32(Region.SrcX)) + Width) * Bpp;
            if (uint64(SrcPitch) < RowEnd)
            {
                UE_LOG(LogTexture, Warning, "UpdateTextureRegions on {}: row pitch {} is too small",
                       GetName(), SrcPitch);
                continue;
            }
            // The last row needs RowEnd bytes, not a full pitch. With SrcX 2, SrcY 1, a 3 x 2
            // region and pitch 32, RowEnd is 20 and the source must hold 2 * 32 + 20 = 84 bytes.
            if ((uint64(uint32(Region.SrcY)) + Height - 1) * SrcPitch + RowEnd > uint64(SrcDataSize))
            {
                UE_LOG(LogTexture, Warning,
                       "UpdateTextureRegions on {}: the region lies outside the {} source bytes", GetName(),
                       SrcDataSize);
                continue;
            }
            for (uint32 Row = 0; Row < Height; ++Row)
            {
                const uint8* Source =
                    SrcData + size_t(uint32(Region.SrcY) + Row) * SrcPitch + size_t(Region.SrcX) * Bpp;
                uint8* Dest =
                    Pixels.data() + (size_t(Region.DestY + Row) * size_t(SizeX) + Region.DestX) * Bpp;
                std::memcpy(Dest, Source, size_t(Width) * Bpp);
            }
        }
        // Raised once per accepted call, even if each region was skipped.
        ++ResourceSerial;
    }
    if (DataCleanupFunc)
    {
        DataCleanupFunc(SrcData, Regions);
    }
}

FColor UTexture2D::GetPixel(int32 X, int32 Y) const
{
    if (X < 0 || Y < 0 || X >= SizeX || Y >= SizeY)
    {
        return FColor(0, 0, 0, 0);
    }
    const uint8* P = Pixels.data() + (size_t(Y) * size_t(SizeX) + size_t(X)) * 4;
    // Swaps the stored blue-first order into the red-first order of the constructor.
    return FColor(P[2], P[1], P[0], P[3]);
}
