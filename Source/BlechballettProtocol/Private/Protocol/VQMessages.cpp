/*
 * Packs messages into length-prefixed frames for a byte stream, finds them again, and converts
 * message contents to and from payload bytes. The encoders return the payload alone; AppendFrame
 * puts the length and type in front. On the receiving side PeekFrame exposes a frame's type and
 * payload, and the payload then goes to the matching decoder. Fields carry no tags, so the order
 * of the writes is the format and the reads must follow it exactly.
 */
#include "Protocol/VQMessages.h"

void AppendFrame(std::vector<uint8>& Out, uint8 Type, std::span<const uint8> Payload)
{
    // The length counts the type byte but not its own four bytes. A payload of 3 bytes gives 04 00
    // 00 00, the type and the payload, 8 bytes in all.
    const uint32 Length = static_cast<uint32>(Payload.size()) + 1;
    for (int32 Shift = 0; Shift < 32; Shift += 8)
    {
        Out.push_back(static_cast<uint8>(Length >> Shift));
    }
    Out.push_back(Type);
    Out.insert(Out.end(), Payload.begin(), Payload.end());
}

// Nothing is consumed: after Frame the caller has to drop FrameBytes from the front before peeking
// again. The payload is a view into Buffer, so it must be used before that storage changes.
// OutFrame is written only when the result is Frame.
EVQFrameResult PeekFrame(std::span<const uint8> Buffer, FVQFrameView& OutFrame, uint32 MaxLength)
{
    if (Buffer.size() < VQProtocol::FrameHeaderSize)
    {
        return EVQFrameResult::NeedMore;
    }
    const uint32 Length =
        uint32(Buffer[0]) | (uint32(Buffer[1]) << 8) | (uint32(Buffer[2]) << 16) | (uint32(Buffer[3]) << 24);
    // L - 1 taken as unsigned: L = 0 wraps round to the largest value.
    if (Length - 1u > MaxLength - 1u)
    {
        // Length 0 turns into 4294967295 and lands here with the oversized ones. MaxLength must be
        // at least 1, since 0 would wrap the same way and admit every length. Deciding this before
        // the body arrives avoids waiting for bytes of a frame that will be refused.
        return EVQFrameResult::BadLength;
    }
    // Widened before the addition, so with a 64-bit size_t a length near the uint32 limit cannot
    // wrap to a small sum.
    if (Buffer.size() < size_t(Length) + 4)
    {
        return EVQFrameResult::NeedMore;
    }
    OutFrame.Type = Buffer[4];
    OutFrame.Payload = Buffer.subspan(VQProtocol::FrameHeaderSize, Length - 1);
    OutFrame.FrameBytes = size_t(Length) + 4;
    return EVQFrameResult::Frame;
}

void FVQWirePlayer::Write(FVQWireWriter& Writer) const
{
    Writer.WriteUInt16(Id);
    Writer.WriteString(Name);
    Writer.WriteString(Vehicle);
    Writer.WriteColor(Color);
}

void FVQWirePlayer::Read(FVQWireReader& Reader)
{
    Id = Reader.ReadUInt16();
    Name = Reader.ReadString();
    Vehicle = Reader.ReadString();
    Color = Reader.ReadColor();
}

std::vector<uint8> FVQJoinMessage::Encode() const
{
    FVQWireWriter Writer;
    Writer.WriteUInt16(ProtocolVersion);
    Writer.WriteString(PlayerName);
    Writer.WriteString(PasswordProof);
    Writer.WriteString(Vehicle);
    Writer.WriteColor(Paint);
    return std::move(Writer.Bytes);
}

// Fields are overwritten as they are read, so after false the message may be partly filled and
// should not be used. The protocol version is only stored; comparing it is up to the caller.
bool FVQJoinMessage::Decode(std::span<const uint8> Payload)
{
    FVQWireReader Reader(Payload);
    ProtocolVersion = Reader.ReadUInt16();
    PlayerName = Reader.ReadString();
    PasswordProof = Reader.ReadString();
    Vehicle = Reader.ReadString();
    Paint = Reader.ReadColor();
    return Reader.IsOk();
}

std::vector<uint8> FVQWelcomeMessage::Encode() const
{
    FVQWireWriter Writer;
    Writer.WriteUInt16(PlayerId);
    Writer.WriteUInt32(UdpToken);
    Writer.WriteString(ServerName);
    Writer.WriteString(MapId);
    Writer.WriteString(Motd);
    // The count is sent in one byte, so of 300 players the first 255 are written. Without the cap,
    // 256 would be cast to 0 while 256 entries still followed.
    const size_t Count = std::min<size_t>(Players.size(), 255);
    Writer.WriteUInt8(static_cast<uint8>(Count));
    for (size_t Index = 0; Index < Count; ++Index)
    {
        Players[Index].Write(Writer);
    }
    return std::move(Writer.Bytes);
}

bool FVQWelcomeMessage::Decode(std::span<const uint8> Payload)
{
    FVQWireReader Reader(Payload);
    PlayerId = Reader.ReadUInt16();
    UdpToken = Reader.ReadUInt32();
    ServerName = Reader.ReadString();
    MapId = Reader.ReadString();
    Motd = Reader.ReadString();
    const uint8 Count = Reader.ReadUInt8();
    Players.clear();
    // Checking the reader on each pass ends the loop at the first entry that is cut off, whatever
    // count was announced.
    for (uint32 Index = 0; Index < Count && Reader.IsOk(); ++Index)
    {
        FVQWirePlayer Player;
        Player.Read(Reader);
        // Only complete entries are kept: if the fifth is cut short, four remain in the list and
        // the result is false.
        if (Reader.IsOk())
        {
            Players.push_back(std::move(Player));
        }
    }
    return Reader.IsOk();
}

void FVQDamageLists::Write(FVQWireWriter& Writer) const
{
    // Capped to fit the 16-bit count: 70000 entries are cut to 65535, where a bare cast would
    // announce 4464. Each entry takes 6 bytes, a beam number and a float.
    const size_t RestCount = std::min<size_t>(RestLengths.size(), 65535);
    Writer.WriteUInt16(static_cast<uint16>(RestCount));
    for (size_t Index = 0; Index < RestCount; ++Index)
    {
        Writer.WriteUInt16(RestLengths[Index].first);
        Writer.WriteFloat(RestLengths[Index].second);
    }
    const size_t BrokenCount = std::min<size_t>(BrokenBeams.size(), 65535);
    Writer.WriteUInt16(static_cast<uint16>(BrokenCount));
    for (size_t Index = 0; Index < BrokenCount; ++Index)
    {
        Writer.WriteUInt16(BrokenBeams[Index]);
    }
}

// Works on the caller's reader, so fields ahead of the lists, such as the player id from
// EncodePlayerDamage, must be read first. Both lists are emptied at the start, so a reused object
// keeps no old entries even on failure.
bool FVQDamageLists::Read(FVQWireReader& Reader)
{
    RestLengths.clear();
    BrokenBeams.clear();
    const uint16 RestCount = Reader.ReadUInt16();
    for (uint32 Index = 0; Index < RestCount && Reader.IsOk(); ++Index)
    {
        const uint16 Beam = Reader.ReadUInt16();
        const float Length = Reader.ReadFloat();
        if (Reader.IsOk())
        {
            RestLengths.emplace_back(Beam, Length);
        }
    }
    const uint16 BrokenCount = Reader.ReadUInt16();
    for (uint32 Index = 0; Index < BrokenCount && Reader.IsOk(); ++Index)
    {
        const uint16 Beam = Reader.ReadUInt16();
        if (Reader.IsOk())
        {
            BrokenBeams.push_back(Beam);
        }
    }
    return Reader.IsOk();
}

std::vector<uint8> EncodeTextPayload(FStringView Text)
{
    FVQWireWriter Writer;
    Writer.WriteString(Text);
    return std::move(Writer.Bytes);
}

std::vector<uint8> EncodeServerChat(uint16 SenderId, FStringView Text)
{
    FVQWireWriter Writer;
    Writer.WriteUInt16(SenderId);
    Writer.WriteString(Text);
    return std::move(Writer.Bytes);
}

std::vector<uint8> EncodePlayerLeft(uint16 PlayerId)
{
    FVQWireWriter Writer;
    Writer.WriteUInt16(PlayerId);
    return std::move(Writer.Bytes);
}

std::vector<uint8> EncodePlayerDamage(uint16 PlayerId, const FVQDamageLists& Lists)
{
    FVQWireWriter Writer;
    Writer.WriteUInt16(PlayerId);
    // The lists follow the id directly, with no length of their own beyond the two counts.
    Lists.Write(Writer);
    return std::move(Writer.Bytes);
}

std::vector<uint8> EncodePlayerReset(uint16 PlayerId, uint8 Flag)
{
    FVQWireWriter Writer;
    Writer.WriteUInt16(PlayerId);
    Writer.WriteUInt8(Flag);
    return std::move(Writer.Bytes);
}

std::vector<uint8> EncodeUInt32Payload(uint32 Value)
{
    FVQWireWriter Writer;
    Writer.WriteUInt32(Value);
    return std::move(Writer.Bytes);
}

std::vector<uint8> EncodeUInt8Payload(uint8 Value)
{
    // The braces make a vector holding this one byte; parentheses would make one of Value zero
    // bytes.
    return {Value};
}
