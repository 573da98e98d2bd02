/*
 * Holds at most one pending screenshot request and converts between FColor arrays and PNG files
 * through libpng. A request is stored in one function-local static, can be polled, and is cleared
 * when taken, so whoever takes it has to do the capture. Writing checks the size, makes the
 * folder, encodes into a temporary file and then renames it over the target. Reading decodes 8-bit
 * RGB or RGBA into four-byte pixels. Failures in either direction come back as false plus a
 * message in OutError.
 */
#include "Rendering/Screenshot.h"

#include "Misc/Paths.h"
#include "Rendering/RenderModule.h"

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

namespace
{
struct FPendingShot
{
    FString Filename;
    bool bShowUI = false;
    bool bRequested = false;
};

FPendingShot& PendingShot()
{
    static FPendingShot Shot;
    return Shot;
}

// libpng reports errors through a long jump; the callbacks only keep the message.
void OnPngError(png_structp Png, png_const_charp Message)
{
    // The error pointer is the OutError string given to libpng when the struct was created, so the
    // message lands directly in the caller's string.
    if (FString* Error = static_cast<FString*>(png_get_error_ptr(Png)))
    {
        *Error = Message ? Message : "libpng error";
    }
    // libpng requires that an error handler never returns; this resumes at the setjmp of the
    // stream function that is running.
    png_longjmp(Png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Writes with libpng into an open file; a separate function keeps setjmp away from objects with
// destructors.
bool WritePngStream(FILE* File, int32 Width, int32 Height, const std::vector<png_bytep>& Rows,
                    FString& OutError)
{
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &OutError, &OnPngError, &OnPngWarning);
    if (!Png)
    {
        OutError = "libpng could not start";
        return false;
    }
    png_infop Info = png_create_info_struct(Png);
    // setjmp yields zero on the first pass and nonzero when OnPngError jumps back, so a failure in
    // any later libpng call ends in this cleanup.
    if (!Info || setjmp(png_jmpbuf(Png)))
    {
        png_destroy_write_struct(&Png, &Info);
        return false;
    }
    png_init_io(Png, File);
    png_set_IHDR(Png, Info, png_uint_32(Width), png_uint_32(Height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(Png, Info);
    png_write_image(Png, const_cast<png_bytepp>(Rows.data()));
    png_write_end(Png, nullptr);
    png_destroy_write_struct(&Png, &Info);
    return true;
}
} // namespace

bool FScreenshotRequest::RequestScreenshot(const FString& Filename, bool bShowUI)
{
    if (Filename.empty() || FRenderModule::IsNullRHI())
    {
        return false;
    }
    // A newer request replaces one that has not been taken yet; there is no queue.
    PendingShot() = {Filename, bShowUI, true};
    return true;
}

bool FScreenshotRequest::IsScreenshotRequested()
{
    return PendingShot().bRequested;
}

// Hands the request over once: the slot is reset after copying, so a second call returns false.
// Without a request the output arguments stay untouched.
bool FScreenshotRequest::TakeRequest(FString& OutFilename, bool& bOutShowUI)
{
    FPendingShot& Shot = PendingShot();
    if (!Shot.bRequested)
    {
        return false;
    }
    OutFilename = Shot.Filename;
    bOutShowUI = Shot.bShowUI;
    Shot = FPendingShot();
    return true;
}

bool FImageWriter::WritePng(const FString& Filename, int32 Width, int32 Height,
                            const std::vector<FColor>& Pixels, FString& OutError)
{
    // Widening before the multiplication matters: 50000 x 50000 is 2,500,000,000, which does not
    // fit in int32.
    if (Width <= 0 || Height <= 0 || Pixels.size() != size_t(Width) * size_t(Height))
    {
        OutError = "the image size does not match its pixels";
        return false;
    }
    const FString Folder = FPaths::GetPath(Filename);
    if (!Folder.empty() && !FPaths::DirectoryExists(Folder) && !FPaths::MakeDirectory(Folder))
    {
        OutError = "cannot make the folder " + Folder;
        return false;
    }
    // The temporary file sits beside the target, so the rename stays within one folder and an
    // existing image is replaced only after encoding has succeeded.
    const FString Temporary = Filename + ".tmp";
    FILE* File = std::fopen(Temporary.c_str(), "wb");
    if (!File)
    {
        OutError = "cannot write " + Temporary;
        return false;
    }
    std::vector<png_bytep> Rows(static_cast<size_t>(Height));
    for (int32 Y = 0; Y < Height; ++Y)
    {
        // Each row points into Pixels without copying: with Width 4, row 2 starts at pixel 8,
        // which is byte 32.
        Rows[size_t(Y)] =
            reinterpret_cast<png_bytep>(const_cast<FColor*>(Pixels.data() + size_t(Y) * size_t(Width)));
    }
    static_assert(sizeof(FColor) == 4, "rows are handed to libpng as RGBA bytes");
    const bool bWritten = WritePngStream(File, Width, Height, Rows, OutError);
    // Closing flushes buffered data, so a write error may first show up here. It also has to
    // happen before the file is renamed or removed.
    const bool bClosed = std::fclose(File) == 0;
    std::error_code Code;
    if (!bWritten || !bClosed)
    {
        if (OutError.empty())
        {
            OutError = "cannot write " + Temporary;
        }
        std::filesystem::remove(Temporary, Code);
        return false;
    }
    std::filesystem::rename(Temporary, Filename, Code);
    if (Code)
    {
        // The message is built before the cleanup because remove reuses Code and would overwrite
        // the rename error.
        OutError = "cannot rename " + Temporary + ": " + Code.message();
        std::filesystem::remove(Temporary, Code);
        return false;
    }
    return true;
}

namespace
{
bool ReadPngStream(FILE* File, int32& OutWidth, int32& OutHeight, std::vector<FColor>& OutPixels,
                   FString& OutError)
{
    png_structp Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &OutError, &OnPngError, &OnPngWarning);
    if (!Png)
    {
        OutError = "libpng could not start";
        return false;
    }
    png_infop Info = png_create_info_struct(Png);
    if (!Info || setjmp(png_jmpbuf(Png)))
    {
        png_destroy_read_struct(&Png, &Info, nullptr);
        return false;
    }
    png_init_io(Png, File);
    png_read_info(Png, Info);
    const png_uint_32 Width = png_get_image_width(Png, Info);
    const png_uint_32 Height = png_get_image_height(Png, Info);
    const int ColorType = png_get_color_type(Png, Info);
    // The limit of 16384 per side caps the pixel buffer at 268,435,456 pixels, or 1 GiB, and keeps
    // both sizes within int32.
    if (png_get_bit_depth(Png, Info) != 8 ||
        (ColorType != PNG_COLOR_TYPE_RGBA && ColorType != PNG_COLOR_TYPE_RGB) || Width == 0 || Height == 0 ||
        Width > 16384 || Height > 16384)
    {
        OutError = "not an 8-bit RGB or RGBA image";
        png_destroy_read_struct(&Png, &Info, nullptr);
        return false;
    }
    if (ColorType == PNG_COLOR_TYPE_RGB)
    {
        // Adds an opaque alpha byte after each RGB triple, so a row of 100 pixels grows from 300
        // to 400 bytes and matches the FColor stride.
        png_set_filler(Png, 0xFF, PNG_FILLER_AFTER);
    }
    // Must follow the filler setup and precede the row reads, so that libpng applies the
    // transformation to its row layout.
    png_read_update_info(Png, Info);
    OutPixels.assign(size_t(Width) * size_t(Height), FColor());
    std::vector<png_bytep> Rows(Height);
    for (png_uint_32 Y = 0; Y < Height; ++Y)
    {
        Rows[Y] = reinterpret_cast<png_bytep>(OutPixels.data() + size_t(Y) * Width);
    }
    png_read_image(Png, Rows.data());
    png_destroy_read_struct(&Png, &Info, nullptr);
    // The sizes are set only on success, whereas OutPixels may already have been resized when a
    // read fails.
    OutWidth = int32(Width);
    OutHeight = int32(Height);
    return true;
}
} // namespace

bool FImageWriter::ReadPng(const FString& Filename, int32& OutWidth, int32& OutHeight,
                           std::vector<FColor>& OutPixels, FString& OutError)
{
    FILE* File = std::fopen(Filename.c_str(), "rb");
    if (!File)
    {
        OutError = "cannot read " + Filename;
        return false;
    }
    const bool bRead = ReadPngStream(File, OutWidth, OutHeight, OutPixels, OutError);
    std::fclose(File);
    return bRead;
}
