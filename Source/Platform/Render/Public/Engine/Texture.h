#pragma once

// Textures as data: the pixels of mip 0 live on the CPU side, and a serial number tells the
// renderer when to send them to the GPU again. Without a renderer (-nullrhi) they are still fully
// readable, so tests can check what a texture holds.

#include "CoreMinimal.h"
#include "UObject/Object.h"

// Pixel formats; only 8-bit BGRA is supported so far (4 bytes per pixel, B first in memory).
enum EPixelFormat : uint8
{
    PF_Unknown = 0,
    PF_B8G8R8A8 = 2,
};

enum TextureFilter : uint8
{
    TF_Nearest = 0,
    TF_Bilinear = 1,
    TF_Trilinear = 2,
    TF_Default = 3,
};

enum TextureAddress : uint8
{
    TA_Wrap = 0,
    TA_Clamp = 1,
    TA_Mirror = 2,
};

class UTexture : public UObject
{
    DECLARE_CLASS(UTexture, UObject)

public:
    TextureFilter Filter = TF_Default;
    // Colour data stored with the sRGB curve (decoded by the sampler); off for data textures.
    bool SRGB = true;

    // Sends the sampler settings and the pixels again at the next draw.
    virtual void UpdateResource() { ++ResourceSerial; }
    // Changes whenever pixels or settings change.
    uint32 GetResourceSerial() const { return ResourceSerial; }

protected:
    uint32 ResourceSerial = 1;
};
