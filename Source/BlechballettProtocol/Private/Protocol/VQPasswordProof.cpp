/*
 * Turns a password and a challenge into a hex HMAC-SHA256 digest, with an empty string standing
 * for no proof.
 */
#include "Protocol/VQPasswordProof.h"

#include "Online/Hmac.h"

FString MakePasswordProof(FStringView Password, std::span<const uint8> Challenge)
{
    if (Password.empty())
    {
        return FString();
    }
    const auto Digest = FHmacSha256::Compute(
        std::span<const uint8>(reinterpret_cast<const uint8*>(Password.data()), Password.size()), Challenge);
    return Digest ? FHmacSha256::ToHex(*Digest) : FString();
}
