/*
 * Shared helpers for reading meshes out of glTF files. LoadModel parses a file into a model,
 * NodeLocalMatrix and Multiply work out where its nodes stand, LodOf reads a detail level from a
 * node's name, and LocateAccessor with ReadUInt get at the raw vertex and index bytes. Matrices
 * are column-major throughout, as in glTF. Failures come back as false with a message, and the
 * pointers handed out by LocateAccessor point into the model, which must outlive them.
 */
#include "Engine/GltfHelpers.h"

#include "Misc/Paths.h"
#include "Misc/StringUtil.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cstring>

namespace
{
// Images are never needed (meshes only); refusing them keeps the loader from decoding anything.
bool SkipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
               void*)
{
    // True tells the parser that the image was dealt with. False would make the whole file fail to
    // load because of a picture nobody wants.
    return true;
}
} // namespace

// Reads "glb" in any letter case as binary and every other extension as JSON text. After a failure
// OutModel may be partly filled and should not be used.
bool FGltfHelpers::LoadModel(const FString& Path, tinygltf::Model& OutModel, FString& OutError)
{
    if (!FPaths::FileExists(Path))
    {
        OutError = "no such file: " + Path;
        return false;
    }
    tinygltf::TinyGLTF Loader;
    Loader.SetImageLoader(&SkipImage, nullptr);
    std::string Error;
    std::string Warning;
    bool bLoaded = false;
    try
    {
        bLoaded = FStringUtil::EqualsIgnoreCase(FPaths::GetExtension(Path), "glb")
                      ? Loader.LoadBinaryFromFile(&OutModel, &Error, &Warning, Path)
                      : Loader.LoadASCIIFromFile(&OutModel, &Error, &Warning, Path);
    }
    catch (const std::exception& Exception)
    {
        // An exception is turned into an ordinary failure, so callers need to check just the
        // return value.
        Error = Exception.what();
        bLoaded = false;
    }
    if (!bLoaded)
    {
        OutError = Path + ": not a readable glTF file" + (Error.empty() ? FString() : ": " + Error);
        return false;
    }
    return true;
}

// Reads the number after the last "_lod" in any letter case. "Rock_LOD2" gives 2; "Rock",
// "Rock_LOD" and "Rock_LOD2_old" give 0, since the digits must run to the end of the name. A
// return of 0 can thus mean either the finest level or no level at all.
int32 FGltfHelpers::LodOf(const FString& NodeName)
{
    // The search runs on a lower-case copy, but the index is used on the original name, which
    // works because both have the same length.
    const size_t At = FStringUtil::ToLower(NodeName).rfind("_lod");
    if (At == FString::npos || At + 4 >= NodeName.size())
    {
        return 0;
    }
    int32 Lod = 0;
    for (size_t I = At + 4; I < NodeName.size(); ++I)
    {
        // The limit is tested before a further digit is taken, so 65 and even 649 are returned as
        // they are, while 650 followed by another digit, or 65 followed by two, gives 0. This
        // stops the sum long before it could overflow.
        if (NodeName[I] < '0' || NodeName[I] > '9' || Lod > 64)
        {
            return 0;
        }
        Lod = Lod * 10 + (NodeName[I] - '0');
    }
    return Lod;
}

// Returns A * B for column vectors, so B is applied first: a node's matrix in model space is
// Multiply(parent, local). Swapping the arguments gives a different result.
FGltfMatrix FGltfHelpers::Multiply(const FGltfMatrix& A, const FGltfMatrix& B)
{
    FGltfMatrix R{};
    for (int Col = 0; Col < 4; ++Col)
    {
        for (int Row = 0; Row < 4; ++Row)
        {
            double Sum = 0.0;
            for (int K = 0; K < 4; ++K)
            {
                // Row r of column c sits at c * 4 + r, so this walks along a row of A and down a
                // column of B. The translation of a matrix is therefore at indices 12 to 14.
                Sum += A[size_t(K * 4 + Row)] * B[size_t(Col * 4 + K)];
            }
            R[size_t(Col * 4 + Row)] = Sum;
        }
    }
    return R;
}

FGltfMatrix FGltfHelpers::NodeLocalMatrix(const tinygltf::Node& Node)
{
    // A full matrix takes precedence over separate translation, rotation and scale. Parts that are
    // absent or of the wrong length fall back to the identity.
    if (Node.matrix.size() == 16)
    {
        FGltfMatrix M;
        std::copy(Node.matrix.begin(), Node.matrix.end(), M.begin());
        return M;
    }
    const double Tx = Node.translation.size() == 3 ? Node.translation[0] : 0.0;
    const double Ty = Node.translation.size() == 3 ? Node.translation[1] : 0.0;
    const double Tz = Node.translation.size() == 3 ? Node.translation[2] : 0.0;
    // The order is x, y, z, w, as stored in the file. The formulas below expect a unit quaternion;
    // it is not normalised here.
    double Qx = 0, Qy = 0, Qz = 0, Qw = 1;
    if (Node.rotation.size() == 4)
    {
        Qx = Node.rotation[0];
        Qy = Node.rotation[1];
        Qz = Node.rotation[2];
        Qw = Node.rotation[3];
    }
    const double Sx = Node.scale.size() == 3 ? Node.scale[0] : 1.0;
    const double Sy = Node.scale.size() == 3 ? Node.scale[1] : 1.0;
    const double Sz = Node.scale.size() == 3 ? Node.scale[2] : 1.0;
    // R * S, then the translation in the last column.
    const double R00 = 1 - 2 * (Qy * Qy + Qz * Qz), R01 = 2 * (Qx * Qy - Qz * Qw),
                 R02 = 2 * (Qx * Qz + Qy * Qw);
    const double R10 = 2 * (Qx * Qy + Qz * Qw), R11 = 1 - 2 * (Qx * Qx + Qz * Qz),
                 R12 = 2 * (Qy * Qz - Qx * Qw);
    const double R20 = 2 * (Qx * Qz - Qy * Qw), R21 = 2 * (Qy * Qz + Qx * Qw),
                 R22 = 1 - 2 * (Qx * Qx + Qy * Qy);
    // Written column by column, with each scale factor multiplying a whole column so that scaling
    // happens before rotation. A quarter turn about Z (Qz = Qw = 0.7071) with Sx = 2 makes the
    // first column 0, 2, 0, 0: the X axis lands on Y at double length.
    return {R00 * Sx, R10 * Sx, R20 * Sx, 0, R01 * Sy, R11 * Sy, R21 * Sy, 0,
            R02 * Sz, R12 * Sz, R22 * Sz, 0, Tx,       Ty,       Tz,       1};
}

// Follows accessor, buffer view and buffer by index, checking each step, and gives back the first
// element and the distance between elements. The outputs are set on success alone. ElementSize is
// the caller's figure for one whole element in bytes; the accessor's component type is not
// compared with it, so the caller must pick a size that matches.
bool FGltfHelpers::LocateAccessor(const tinygltf::Model& Model, int32 AccessorIndex, int Type,
                                  size_t ElementSize, const tinygltf::Accessor*& OutAccessor,
                                  const uint8*& OutData, size_t& OutStride, FString& OutError)
{
    if (AccessorIndex < 0 || AccessorIndex >= int32(Model.accessors.size()))
    {
        OutError = "accessor index out of range";
        return false;
    }
    const tinygltf::Accessor& Accessor = Model.accessors[size_t(AccessorIndex)];
    // Sparse accessors keep part of their values elsewhere, so reading the plain buffer would give
    // wrong data; they are refused.
    if (Accessor.type != Type || Accessor.sparse.isSparse)
    {
        OutError = "unexpected accessor type";
        return false;
    }
    if (Accessor.bufferView < 0 || Accessor.bufferView >= int(Model.bufferViews.size()))
    {
        OutError = "accessor without buffer view";
        return false;
    }
    const tinygltf::BufferView& View = Model.bufferViews[size_t(Accessor.bufferView)];
    if (View.buffer < 0 || View.buffer >= int(Model.buffers.size()))
    {
        OutError = "buffer view without buffer";
        return false;
    }
    const std::vector<unsigned char>& Buffer = Model.buffers[size_t(View.buffer)].data;
    // A stride of 0 in the file means tightly packed elements.
    const size_t Stride = View.byteStride ? View.byteStride : ElementSize;
    // Every offset and count of the file is outside input: each bound is checked by subtraction from
    // what is known to fit, so that no sum or product can wrap round and pass.
    const bool bViewFits =
        View.byteOffset <= Buffer.size() && View.byteLength <= Buffer.size() - View.byteOffset;
    const bool bStartFits = bViewFits && Accessor.byteOffset <= View.byteLength;
    // Bytes of the view left after the accessor's start. It is computed only once the start is
    // known to fit, since the unsigned subtraction would otherwise wrap to a huge number.
    const size_t Room = bStartFits ? View.byteLength - Accessor.byteOffset : 0;
    // The last element needs its own size and not a full stride. With Room 96, ElementSize 12 and
    // Stride 16, (96 - 12) / 16 = 5, so up to 6 elements fit, ending at byte 92. The tests before
    // the division must stay in front: they rule out a zero divisor and a negative difference.
    const bool bElementsFit =
        Accessor.count == 0 || (Stride >= ElementSize && Stride > 0 && ElementSize <= Room &&
                                Accessor.count - 1 <= (Room - ElementSize) / Stride);
    if (Stride < ElementSize || !bStartFits || !bElementsFit)
    {
        OutError = "accessor reaches past its buffer";
        return false;
    }
    OutAccessor = &Accessor;
    OutData = Buffer.data() + View.byteOffset + Accessor.byteOffset;
    OutStride = Stride;
    return true;
}

// Widens a 1, 2 or 4 byte index to 32 bits. A Size other than 1 or 2 reads 4 bytes, so the caller
// must have ruled out other sizes.
uint32 FGltfHelpers::ReadUInt(const uint8* P, size_t Size)
{
    if (Size == 1)
    {
        return *P;
    }
    if (Size == 2)
    {
        uint16 V;
        // Copied rather than read through a cast pointer, because the file's offsets and strides
        // need not respect the alignment of the type.
        std::memcpy(&V, P, 2);
        return V;
    }
    uint32 V;
    std::memcpy(&V, P, 4);
    return V;
}
