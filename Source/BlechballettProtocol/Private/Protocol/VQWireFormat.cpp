/*
 * Turns values into bytes by shifting, so the layout does not depend on the host's byte order, and
 * reads them back the same way. All reads go through Take, the one place that checks bounds and
 * moves the cursor. After one failed Take the later ones fail too, so a caller can read a whole
 * message and check IsOk once at the end.
 */
#include "Protocol/VQWireFormat.h"

#include <bit>
#include <cmath>

void FVQWireWriter::WriteUInt16(uint16 Value)
{
    Bytes.push_back(static_cast<uint8>(Value));
    Bytes.push_back(static_cast<uint8>(Value >> 8));
}

void FVQWireWriter::WriteUInt32(uint32 Value)
{
    for (int32 Shift = 0; Shift < 32; Shift += 8)
    {
        Bytes.push_back(static_cast<uint8>(Value >> Shift));
    }
}

void FVQWireWriter::WriteFloat(float Value)
{
    WriteUInt32(std::bit_cast<uint32>(Value));
}

void FVQWireWriter::WriteString(FStringView Text)
{
    const size_t Count = std::min<size_t>(Text.size(), 65535);
    WriteUInt16(static_cast<uint16>(Count));
    Bytes.insert(Bytes.end(), Text.begin(), Text.begin() + static_cast<std::ptrdiff_t>(Count));
}

void FVQWireWriter::WriteColor(const FLinearColor& Color)
{
    const FColor Encoded = Color.ToFColor(true);
    // R ends up last on the wire: R 12, G 34, B 56, A 78 (hex) is sent as 78 56 34 12.
    WriteUInt32((uint32(Encoded.R) << 24) | (uint32(Encoded.G) << 16) | (uint32(Encoded.B) << 8) |
                uint32(Encoded.A));
}

const uint8* FVQWireReader::Take(size_t Count)
{
    // Cursor never passes Data.size(), so the subtraction cannot wrap, whereas Cursor + Count
    // could. A failed call leaves Cursor where it was.
    if (!bOk || Data.size() - Cursor < Count)
    {
        bOk = false;
        return nullptr;
    }
    const uint8* Field = Data.data() + Cursor;
    Cursor += Count;
    return Field;
}

uint8 FVQWireReader::ReadUInt8()
{
    const uint8* Field = Take(1);
    return Field ? Field[0] : 0;
}

uint16 FVQWireReader::ReadUInt16()
{
    const uint8* Field = Take(2);
    return Field ? static_cast<uint16>(Field[0] | (Field[1] << 8)) : 0;
}

uint32 FVQWireReader::ReadUInt32()
{
    const uint8* Field = Take(4);
    return Field ? uint32(Field[0]) | (uint32(Field[1]) << 8) | (uint32(Field[2]) << 16) |
                       (uint32(Field[3]) << 24)
                 : 0;
}

float FVQWireReader::ReadFloat()
{
    return std::bit_cast<float>(ReadUInt32());
}

FString FVQWireReader::ReadString()
{
    const uint16 Count = ReadUInt16();
    // If the count itself was missing, Count is 0 but the flag is already cleared, so Take still
    // returns null.
    const uint8* Field = Take(Count);
    if (!Field)
    {
        return FString();
    }
    size_t Length = Count;
    if (Length > 0 && Field[Length - 1] == 0)
    {
        --Length;
    }
    return FString(reinterpret_cast<const char*>(Field), Length);
}

FLinearColor FVQWireReader::ReadColor()
{
    const uint32 Value = ReadUInt32();
    if (!bOk)
    {
        return FLinearColor(0.f, 0.f, 0.f, 0.f);
    }
    return FLinearColor(FColor(static_cast<uint8>(Value >> 24), static_cast<uint8>(Value >> 16),
                               static_cast<uint8>(Value >> 8), static_cast<uint8>(Value)));
}

void FVQWireReader::Skip(size_t Count)
{
    Take(Count);
}
