#pragma once

// The protocol's value encodings, all little-endian: unsigned and signed integers, float32, strings
// (uint16 byte count and UTF-8 bytes, no terminator) and paint colours (a uint32 0xRRGGBBAA of sRGB
// bytes). The reader never reads past its data: a field that does not fit reads as 0 or empty and
// clears the reader's ok flag for good, so a short message is handled with zeros, never out of bounds.

#include "CoreTypes.h"
#include "Math/Color.h"

#include <span>
#include <vector>

class FVQWireWriter
{
public:
    std::vector<uint8> Bytes;

    void WriteUInt8(uint8 Value) { Bytes.push_back(Value); }
    void WriteInt8(int8 Value) { WriteUInt8(static_cast<uint8>(Value)); }
    void WriteUInt16(uint16 Value);
    void WriteInt16(int16 Value) { WriteUInt16(static_cast<uint16>(Value)); }
    void WriteUInt32(uint32 Value);
    void WriteFloat(float Value);
    // At most 65535 bytes of the UTF-8 text are written (a longer text is cut there).
    void WriteString(FStringView Text);
    // The linear paint as sRGB bytes (channels clamped to 0..1), alpha x 255 rounded.
    void WriteColor(const FLinearColor& Color);
    void WriteBytes(std::span<const uint8> Data) { Bytes.insert(Bytes.end(), Data.begin(), Data.end()); }
};

class FVQWireReader
{
public:
    explicit FVQWireReader(std::span<const uint8> InData) : Data(InData) {}

    uint8 ReadUInt8();
    int8 ReadInt8() { return static_cast<int8>(ReadUInt8()); }
    uint16 ReadUInt16();
    int16 ReadInt16() { return static_cast<int16>(ReadUInt16()); }
    uint32 ReadUInt32();
    float ReadFloat();
    // A last byte of 0 inside the counted bytes is dropped (a terminator is tolerated).
    FString ReadString();
    FLinearColor ReadColor();
    // Moves over Count bytes (clearing the flag when they are not all there).
    void Skip(size_t Count);

    bool IsOk() const { return bOk; }
    size_t GetRemaining() const { return bOk ? Data.size() - Cursor : 0; }
    size_t GetCursor() const { return Cursor; }

private:
    // The next Count bytes, or null (and the flag cleared) when they do not fit.
    const uint8* Take(size_t Count);

    std::span<const uint8> Data;
    size_t Cursor = 0;
    bool bOk = true;
};
