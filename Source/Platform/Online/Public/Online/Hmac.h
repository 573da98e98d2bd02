#pragma once

// SHA-256 message authentication (RFC 2104 HMAC over SHA-256) through OpenSSL.

#include "CoreTypes.h"

#include <array>
#include <optional>
#include <span>

struct FHmacSha256
{
    using FDigest = std::array<uint8, 32>;

    // Nothing when the library fails.
    static std::optional<FDigest> Compute(std::span<const uint8> Key, std::span<const uint8> Message);
    // Lower-case hexadecimal digits, two per byte.
    static FString ToHex(std::span<const uint8> Bytes);
    // Equal length and bytes, compared in time that does not depend on where they differ.
    static bool ConstantTimeEquals(FStringView A, FStringView B);
};
