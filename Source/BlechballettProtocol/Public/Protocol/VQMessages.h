#pragma once

// The TCP side of the game protocol: the frame (uint32 L = 1 + payload length, the type byte, the
// payload) and every message in both directions with its fields in order. Encoders give the payload;
// decoders read it with the wire reader's rules (missing fields as zeros) and return whether every
// field was there.

#include "CoreTypes.h"
#include "Math/Color.h"
#include "Protocol/VQWireFormat.h"

#include <span>
#include <utility>
#include <vector>

enum class EVQMessageType : uint8
{
    Join = 1,
    Welcome = 2,
    Rejected = 3,
    PlayerJoined = 4,
    PlayerLeft = 5,
    Chat = 6,
    Damage = 7,
    Reset = 8,
    Ping = 9,
    Pong = 10,
    Kicked = 11,
    Notice = 12,
    Challenge = 13,
};

namespace VQProtocol
{
inline constexpr uint16 ProtocolVersion = 2;
// The largest valid L of a frame (a payload of at most 0x3FFFFF bytes).
inline constexpr uint32 MaxFrameLength = 4194304;
inline constexpr size_t FrameHeaderSize = 5;
inline constexpr size_t ChallengeSize = 16;
// The sender id of the server's own chat lines.
inline constexpr uint16 ServerSenderId = 0xFFFF;
// The first byte of every UDP datagram of the game, and the datagram types.
inline constexpr uint8 DatagramMagic = 0x56;
inline constexpr uint8 CarStateDatagram = 2;
inline constexpr uint8 ServerQueryDatagram = 16;
inline constexpr uint8 ServerReplyDatagram = 17;
} // namespace VQProtocol

// Appends one frame (length, type, payload) to Out.
void AppendFrame(std::vector<uint8>& Out, uint8 Type, std::span<const uint8> Payload);

enum class EVQFrameResult : uint8
{
    // Fewer than a whole frame is buffered.
    NeedMore,
    Frame,
    // L is 0 or above the limit: the stream cannot be framed any further.
    BadLength,
};

struct FVQFrameView
{
    uint8 Type = 0;
    std::span<const uint8> Payload;
    // Length field, type and payload.
    size_t FrameBytes = 0;
};

// The frame at the start of Buffer. MaxLength lets a receiver accept less than the protocol allows.
EVQFrameResult PeekFrame(std::span<const uint8> Buffer, FVQFrameView& OutFrame,
                         uint32 MaxLength = VQProtocol::MaxFrameLength);

// One player as the welcome and PlayerJoined carry it.
struct FVQWirePlayer
{
    uint16 Id = 0;
    FString Name;
    FString Vehicle;
    FLinearColor Color = FLinearColor::White;

    void Write(FVQWireWriter& Writer) const;
    void Read(FVQWireReader& Reader);
};

struct FVQJoinMessage
{
    uint16 ProtocolVersion = VQProtocol::ProtocolVersion;
    FString PlayerName;
    FString PasswordProof;
    FString Vehicle;
    FLinearColor Paint = FLinearColor(1.f, 0.f, 0.f, 1.f);

    std::vector<uint8> Encode() const;
    bool Decode(std::span<const uint8> Payload);
};

struct FVQWelcomeMessage
{
    uint16 PlayerId = 0;
    uint32 UdpToken = 0;
    FString ServerName;
    FString MapId;
    FString Motd;
    // At most 255 go on the wire.
    std::vector<FVQWirePlayer> Players;

    std::vector<uint8> Encode() const;
    // Players are read while the fields are there, up to the count.
    bool Decode(std::span<const uint8> Payload);
};

// The damage lists of the Damage message: changed rest lengths (beam index, metres) and beams that
// broke. The counts are uint16, so at most 65535 entries each go on the wire.
struct FVQDamageLists
{
    std::vector<std::pair<uint16, float>> RestLengths;
    std::vector<uint16> BrokenBeams;

    void Write(FVQWireWriter& Writer) const;
    // Entries are read while the fields are there.
    bool Read(FVQWireReader& Reader);
    bool IsEmpty() const { return RestLengths.empty() && BrokenBeams.empty(); }
};

// Payloads of one text field (Rejected, Kicked, Notice, the client's Chat) and of the small messages.
std::vector<uint8> EncodeTextPayload(FStringView Text);
std::vector<uint8> EncodeServerChat(uint16 SenderId, FStringView Text);
std::vector<uint8> EncodePlayerLeft(uint16 PlayerId);
std::vector<uint8> EncodePlayerDamage(uint16 PlayerId, const FVQDamageLists& Lists);
std::vector<uint8> EncodePlayerReset(uint16 PlayerId, uint8 Flag);
std::vector<uint8> EncodeUInt32Payload(uint32 Value);
std::vector<uint8> EncodeUInt8Payload(uint8 Value);
