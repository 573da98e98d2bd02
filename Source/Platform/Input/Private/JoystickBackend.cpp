#include "JoystickBackend.h"

#include <string>

namespace
{
// FNV-1a, 64 bit: small, fixed across runs and platforms (std::hash is neither).
struct FFnv1a64
{
    uint64 Value = 0xcbf29ce484222325ull;

    void Add(const uint8* Bytes, size_t Count)
    {
        for (size_t I = 0; I < Count; ++I)
        {
            Value = (Value ^ Bytes[I]) * 0x100000001b3ull;
        }
    }
    void Add(FStringView Text)
    {
        Add(reinterpret_cast<const uint8*>(Text.data()), Text.size());
        const uint8 Terminator = 0;
        Add(&Terminator, 1);
    }
};
} // namespace

FJoystickGuid MakeJoystickInstanceGuid(const std::array<uint8, 16>& ModelGuid, uint16 Vendor, uint16 Product,
                                       uint16 Version, FStringView Serial, FStringView Path, int32 Ordinal)
{
    FFnv1a64 Hash;
    Hash.Add(ModelGuid.data(), ModelGuid.size());
    // Tagged, so a serial can never collide with a path of the same text.
    if (!Serial.empty())
    {
        Hash.Add("serial");
        Hash.Add(Serial);
    }
    else if (!Path.empty())
    {
        Hash.Add("path");
        Hash.Add(Path);
    }
    if (Ordinal > 0)
    {
        Hash.Add("ordinal");
        Hash.Add(std::to_string(Ordinal));
    }

    FJoystickGuid Guid;
    Guid.Data1 = (uint32(Vendor) << 16) | Product;
    // The bus type sits in the model id's first two bytes (little-endian).
    Guid.Data2 = uint16(ModelGuid[0] | (ModelGuid[1] << 8));
    Guid.Data3 = Version;
    for (int32 I = 0; I < 8; ++I)
    {
        Guid.Data4[I] = uint8(Hash.Value >> (56 - 8 * I));
    }
    return Guid;
}
