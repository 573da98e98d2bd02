/*
 * Computes HMAC-SHA-256 through OpenSSL, writes bytes as lower case hex, and compares texts
 * without revealing through timing where they differ.
 */
#include "Online/Hmac.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

std::optional<FHmacSha256::FDigest> FHmacSha256::Compute(std::span<const uint8> Key,
                                                         std::span<const uint8> Message)
{
    FDigest Digest{};
    unsigned int Length = 0;
    // HMAC() wants a non-null key pointer even for an empty key.
    static const uint8 EmptyKey = 0;
    const uint8* KeyData = Key.empty() ? &EmptyKey : Key.data();
    if (!HMAC(EVP_sha256(), KeyData, static_cast<int>(Key.size()), Message.data(), Message.size(),
              Digest.data(), &Length) ||
        Length != Digest.size())
    {
        return std::nullopt;
    }
    return Digest;
}

FString FHmacSha256::ToHex(std::span<const uint8> Bytes)
{
    static constexpr char Digits[] = "0123456789abcdef";
    FString Text;
    Text.reserve(Bytes.size() * 2);
    for (const uint8 Byte : Bytes)
    {
        // High half first, so 0x4f becomes "4f", the order FHex::Decode reads.
        Text.push_back(Digits[Byte >> 4]);
        Text.push_back(Digits[Byte & 15]);
    }
    return Text;
}

bool FHmacSha256::ConstantTimeEquals(FStringView A, FStringView B)
{
    if (A.size() != B.size())
    {
        return false;
    }
    uint8 Difference = 0;
    for (size_t Index = 0; Index < A.size(); ++Index)
    {
        // Gathers differing bits instead of returning at the first mismatch, so the time depends
        // on the length alone. An early exit would show how many leading characters match. Texts
        // of unequal length are refused at once.
        Difference |= static_cast<uint8>(A[Index] ^ B[Index]);
    }
    return Difference == 0;
}
