#pragma once

// SHA-256 digests, ECDSA P-256 signature checks and random bytes from the system's generator, all
// through OpenSSL; Base64 and hexadecimal decoding for the texts that carry keys and signatures.
// (HMAC-SHA256 and the hexadecimal writer are in Hmac.h.)

#include "CoreTypes.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

struct FSha256
{
    using FDigest = std::array<uint8, 32>;

    // Nothing when the library fails.
    static std::optional<FDigest> Hash(std::span<const uint8> Bytes);
    static std::optional<FDigest> Hash(FStringView Text);
    // Lower-case hexadecimal digits of the digest; empty when hashing fails.
    static FString HashToHex(std::span<const uint8> Bytes);
};

struct FEcdsaP256
{
    // Checks a signature (r then s, 32 big-endian bytes each) over a 32-byte digest with the public
    // key given by its affine coordinates X and Y (32 big-endian bytes each). False for a key that is
    // not a point of the curve, a malformed signature or any library failure.
    static bool VerifyDigest(std::span<const uint8> X, std::span<const uint8> Y,
                             std::span<const uint8> Digest, std::span<const uint8> Signature);
};

struct FSecureRandom
{
    // Fills Out from the operating system's cryptographic generator; false when it cannot.
    static bool Fill(std::span<uint8> Out);
    // A number in 0..Bound-1 without bias (draws that would favour low numbers are repeated).
    static std::optional<uint32> Below(uint32 Bound);
};

struct FBase64
{
    // Standard alphabet ('+', '/'); '=' padding may be left out. False for any other character, a
    // misplaced '=' or a length no encoder makes.
    static bool Decode(FStringView Text, std::vector<uint8>& Out);
};

struct FHex
{
    // Two digits per byte, either case; false for an odd length or a non-digit.
    static bool Decode(FStringView Text, std::vector<uint8>& Out);
};
