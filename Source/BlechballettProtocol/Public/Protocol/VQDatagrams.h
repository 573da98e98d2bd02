#pragma once

// The UDP side of the game protocol: the 55-byte car-state datagram, and the server query (64 bytes
// with a nonce) with its reply (the nonce and a JSON description of the server). Every datagram
// starts with the magic byte 0x56 and its type.

#include "CoreTypes.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

struct FVQCarStateDatagram
{
    static constexpr size_t Size = 55;

    uint16 PlayerId = 0;
    uint32 UdpToken = 0;
    uint32 Sequence = 0;
    // The sender's clock, s.
    float SendTime = 0.f;
    // Metres.
    std::array<float, 3> Position{};
    // Quaternion x, y, z, w, each x 32767.
    std::array<int16, 4> Rotation{0, 0, 0, 32767};
    // Metres per second.
    std::array<float, 3> Velocity{};
    // Steering x 127, pedals x 255.
    int8 Steer = 0;
    uint8 Throttle = 0;
    uint8 Brake = 0;
    uint8 Handbrake = 0;
    int8 Gear = 0;
    uint16 EngineRpm = 0;

    std::array<uint8, Size> Encode() const;
    // Nothing unless the magic and type match and every field is there (longer datagrams are read
    // up to the last field).
    static std::optional<FVQCarStateDatagram> Decode(std::span<const uint8> Datagram);
};

// Where the token sits in the datagram (the relay blanks it, see the server).
inline constexpr size_t CarStateTokenOffset = 4;

struct FVQServerQuery
{
    static constexpr size_t Size = 64;

    static std::array<uint8, Size> Encode(uint32 Nonce);
    // The nonce of a query datagram (magic, type 16 and a nonce; the zero bytes after it are not
    // checked), nothing for any other datagram.
    static std::optional<uint32> Decode(std::span<const uint8> Datagram);
};

// What a server says about itself in the query reply.
struct FVQServerDescription
{
    // The game port.
    int32 Port = 0;
    FString Id;
    FString Name;
    FString Map;
    FString Motd;
    FString Version;
    int32 Players = 0;
    int32 MaxPlayers = 0;
    bool bPassword = false;

    // The reply's JSON object with the keys "port", "id", "name", "map", "motd", "version",
    // "players", "maxPlayers", "password".
    FString ToJson() const;
    // A missing key reads as empty, 0 or false; false when the text is not a JSON object.
    bool FromJson(FStringView Json);
};

struct FVQServerReply
{
    // The client reads at most this much of a reply.
    static constexpr size_t MaxSize = 4096;

    uint32 Nonce = 0;
    FVQServerDescription Server;

    std::vector<uint8> Encode() const;
    static std::optional<FVQServerReply> Decode(std::span<const uint8> Datagram);
};
