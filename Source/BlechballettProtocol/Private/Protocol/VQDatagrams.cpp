/*
 * Turns car states, server queries and server replies into datagrams and back. Each datagram opens
 * with a magic byte and a type byte, followed by fields in a fixed order with no names or offsets,
 * so an encoder and its decoder must change together. Decoders give an empty result for a wrong
 * opening or a failed read. A query carries a nonce and the reply has a field for it, followed by
 * the server's description as JSON text.
 */
#include "Protocol/VQDatagrams.h"

#include "Json/JsonObject.h"
#include "Json/JsonSerializer.h"
#include "Protocol/VQMessages.h"
#include "Protocol/VQWireFormat.h"

#include <bit>
#include <cmath>

std::array<uint8, FVQCarStateDatagram::Size> FVQCarStateDatagram::Encode() const
{
    // Written in place: thirty datagrams a second per car should not allocate.
    std::array<uint8, Size> Bytes{};
    size_t At = 0;
    // Writes the low byte first, whatever the machine's own byte order: 0x1234 with Count 2 gives
    // 34 12. At moves on with every byte and indexes the array directly, so the counts passed
    // below must add up to no more than Size.
    auto Put = [&](uint32 Value, int32 Count)
    {
        for (int32 Index = 0; Index < Count; ++Index)
        {
            Bytes[At++] = static_cast<uint8>(Value >> (8 * Index));
        }
    };
    Put(VQProtocol::DatagramMagic, 1);
    Put(VQProtocol::CarStateDatagram, 1);
    Put(PlayerId, 2);
    Put(UdpToken, 4);
    Put(Sequence, 4);
    // The float's bits are sent unchanged, not converted to a whole number: 1.0f is 0x3F800000 and
    // goes out as 00 00 80 3F.
    Put(std::bit_cast<uint32>(SendTime), 4);
    for (const float Value : Position)
    {
        Put(std::bit_cast<uint32>(Value), 4);
    }
    for (const int16 Value : Rotation)
    {
        // A negative value travels as its two's complement bits, so -2 becomes 0xFFFE and is
        // written as FE FF.
        Put(static_cast<uint16>(Value), 2);
    }
    for (const float Value : Velocity)
    {
        Put(std::bit_cast<uint32>(Value), 4);
    }
    Put(static_cast<uint8>(Steer), 1);
    Put(Throttle, 1);
    Put(Brake, 1);
    Put(Handbrake, 1);
    Put(static_cast<uint8>(Gear), 1);
    Put(EngineRpm, 2);
    return Bytes;
}

std::optional<FVQCarStateDatagram> FVQCarStateDatagram::Decode(std::span<const uint8> Datagram)
{
    FVQWireReader Reader(Datagram);
    if (Reader.ReadUInt8() != VQProtocol::DatagramMagic || Reader.ReadUInt8() != VQProtocol::CarStateDatagram)
    {
        return std::nullopt;
    }
    FVQCarStateDatagram State;
    State.PlayerId = Reader.ReadUInt16();
    State.UdpToken = Reader.ReadUInt32();
    State.Sequence = Reader.ReadUInt32();
    State.SendTime = Reader.ReadFloat();
    for (float& Value : State.Position)
    {
        Value = Reader.ReadFloat();
    }
    for (int16& Value : State.Rotation)
    {
        Value = Reader.ReadInt16();
    }
    for (float& Value : State.Velocity)
    {
        Value = Reader.ReadFloat();
    }
    State.Steer = Reader.ReadInt8();
    State.Throttle = Reader.ReadUInt8();
    State.Brake = Reader.ReadUInt8();
    State.Handbrake = Reader.ReadUInt8();
    State.Gear = Reader.ReadInt8();
    State.EngineRpm = Reader.ReadUInt16();
    // One check after all the reads covers every field, so a datagram that ends early yields no
    // half-filled state. Bytes after the last field are not examined here.
    if (!Reader.IsOk())
    {
        return std::nullopt;
    }
    return State;
}

std::array<uint8, FVQServerQuery::Size> FVQServerQuery::Encode(uint32 Nonce)
{
    std::array<uint8, Size> Bytes{};
    Bytes[0] = VQProtocol::DatagramMagic;
    Bytes[1] = VQProtocol::ServerQueryDatagram;
    for (int32 Index = 0; Index < 4; ++Index)
    {
        // The nonce takes bytes 2 to 5, low byte first: 0x01020304 is stored as 04 03 02 01.
        Bytes[2 + Index] = static_cast<uint8>(Nonce >> (8 * Index));
    }
    return Bytes;
}

std::optional<uint32> FVQServerQuery::Decode(std::span<const uint8> Datagram)
{
    FVQWireReader Reader(Datagram);
    if (Reader.ReadUInt8() != VQProtocol::DatagramMagic ||
        Reader.ReadUInt8() != VQProtocol::ServerQueryDatagram)
    {
        return std::nullopt;
    }
    const uint32 Nonce = Reader.ReadUInt32();
    if (!Reader.IsOk())
    {
        return std::nullopt;
    }
    return Nonce;
}

// The keys here must match those in FromJson letter for letter, as they are the only link between
// the two.
FString FVQServerDescription::ToJson() const
{
    auto Object = std::make_shared<FJsonObject>();
    Object->SetNumberField("port", Port);
    Object->SetStringField("id", Id);
    Object->SetStringField("name", Name);
    Object->SetStringField("map", Map);
    Object->SetStringField("motd", Motd);
    Object->SetStringField("version", Version);
    Object->SetNumberField("players", Players);
    Object->SetNumberField("maxPlayers", MaxPlayers);
    Object->SetBoolField("password", bPassword);
    FString Text;
    FJsonSerializer::Serialize(Object, Text, false);
    return Text;
}

namespace
{
int32 ToInt(double Value)
{
    // Tested before the clamp, because NaN would pass through std::clamp and converting it to
    // int32 is undefined. Infinities also end up as 0, not at a limit.
    if (!std::isfinite(Value))
    {
        return 0;
    }
    // Clamping comes first since an out-of-range conversion is undefined too: 3e9 gives
    // 2147483647. The cast then drops the fraction, so 3.9 gives 3 and -3.9 gives -3.
    return static_cast<int32>(std::clamp(Value, -2147483648.0, 2147483647.0));
}
} // namespace

// When the text does not parse to an object, the result is false and the fields keep their earlier
// values.
bool FVQServerDescription::FromJson(FStringView Json)
{
    std::shared_ptr<FJsonObject> Object;
    if (!FJsonSerializer::Deserialize(Json, Object) || !Object)
    {
        return false;
    }
    Port = ToInt(Object->GetNumberField("port"));
    Id = Object->GetStringField("id");
    Name = Object->GetStringField("name");
    Map = Object->GetStringField("map");
    Motd = Object->GetStringField("motd");
    Version = Object->GetStringField("version");
    Players = ToInt(Object->GetNumberField("players"));
    MaxPlayers = ToInt(Object->GetNumberField("maxPlayers"));
    bPassword = Object->GetBoolField("password");
    return true;
}

std::vector<uint8> FVQServerReply::Encode() const
{
    FVQWireWriter Writer;
    Writer.WriteUInt8(VQProtocol::DatagramMagic);
    Writer.WriteUInt8(VQProtocol::ServerReplyDatagram);
    Writer.WriteUInt32(Nonce);
    Writer.WriteString(Server.ToJson());
    // A member is not moved implicitly on return, so std::move is what spares a copy of the
    // buffer.
    return std::move(Writer.Bytes);
}

std::optional<FVQServerReply> FVQServerReply::Decode(std::span<const uint8> Datagram)
{
    // The reader sees at most MaxSize bytes. The minimum is needed because first() must not be
    // asked for more than the span holds.
    FVQWireReader Reader(Datagram.first(std::min(Datagram.size(), MaxSize)));
    if (Reader.ReadUInt8() != VQProtocol::DatagramMagic ||
        Reader.ReadUInt8() != VQProtocol::ServerReplyDatagram)
    {
        return std::nullopt;
    }
    FVQServerReply Reply;
    // Passed on without comparison; matching it to a query sent earlier is left to the caller.
    Reply.Nonce = Reader.ReadUInt32();
    const FString Json = Reader.ReadString();
    // The order matters: the JSON is parsed only once the whole string is known to have been read.
    if (!Reader.IsOk() || !Reply.Server.FromJson(Json))
    {
        return std::nullopt;
    }
    return Reply;
}
