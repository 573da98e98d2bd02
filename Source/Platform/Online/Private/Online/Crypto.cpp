/*
 * Wraps OpenSSL for SHA-256 digests, P-256 signature checks and random numbers, and decodes Base64
 * and hex text with its own loops. Failure comes back as an empty optional, an empty string or
 * false, so callers have to test the result. The signature check takes raw coordinates and a raw
 * signature and converts both to the encodings OpenSSL expects.
 */
#include "Online/Crypto.h"

#include "Online/Hmac.h"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <memory>

namespace
{
// The free function is a template argument, so the deleter has no state and each early return
// still releases its handle.
template <typename T, void (*Free)(T*)> struct FDeleter
{
    void operator()(T* Pointer) const { Free(Pointer); }
};
using FPkey = std::unique_ptr<EVP_PKEY, FDeleter<EVP_PKEY, EVP_PKEY_free>>;
using FPkeyContext = std::unique_ptr<EVP_PKEY_CTX, FDeleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using FParamBuild = std::unique_ptr<OSSL_PARAM_BLD, FDeleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using FParams = std::unique_ptr<OSSL_PARAM, FDeleter<OSSL_PARAM, OSSL_PARAM_free>>;
using FSignature = std::unique_ptr<ECDSA_SIG, FDeleter<ECDSA_SIG, ECDSA_SIG_free>>;

int HexValue(char C)
{
    if (C >= '0' && C <= '9')
    {
        return C - '0';
    }
    if (C >= 'a' && C <= 'f')
    {
        return C - 'a' + 10;
    }
    if (C >= 'A' && C <= 'F')
    {
        return C - 'A' + 10;
    }
    return -1;
}

// Gives -1 outside the standard alphabet. That includes '=', so padding in the middle of a text
// makes Decode fail.
int Base64Value(char C)
{
    if (C >= 'A' && C <= 'Z')
    {
        return C - 'A';
    }
    if (C >= 'a' && C <= 'z')
    {
        return C - 'a' + 26;
    }
    if (C >= '0' && C <= '9')
    {
        return C - '0' + 52;
    }
    return C == '+' ? 62 : C == '/' ? 63 : -1;
}
} // namespace

std::optional<FSha256::FDigest> FSha256::Hash(std::span<const uint8> Bytes)
{
    FDigest Digest{};
    unsigned int Length = 0;
    if (!EVP_Digest(Bytes.data(), Bytes.size(), Digest.data(), &Length, EVP_sha256(), nullptr) ||
        Length != Digest.size())
    {
        return std::nullopt;
    }
    return Digest;
}

std::optional<FSha256::FDigest> FSha256::Hash(FStringView Text)
{
    return Hash(std::span(reinterpret_cast<const uint8*>(Text.data()), Text.size()));
}

FString FSha256::HashToHex(std::span<const uint8> Bytes)
{
    const std::optional<FDigest> Digest = Hash(Bytes);
    return Digest ? FHmacSha256::ToHex(*Digest) : FString();
}

// X and Y are big-endian and Signature is R followed by S, 32 bytes each. Digest must already be
// the hash of the message; nothing is hashed here.
bool FEcdsaP256::VerifyDigest(std::span<const uint8> X, std::span<const uint8> Y,
                              std::span<const uint8> Digest, std::span<const uint8> Signature)
{
    if (X.size() != 32 || Y.size() != 32 || Digest.size() != 32 || Signature.size() != 64)
    {
        return false;
    }
    // The uncompressed point encoding: 0x04, X, Y.
    std::array<uint8, 65> Point{};
    Point[0] = 0x04;
    std::copy(X.begin(), X.end(), Point.begin() + 1);
    std::copy(Y.begin(), Y.end(), Point.begin() + 33);

    FParamBuild Build(OSSL_PARAM_BLD_new());
    if (!Build ||
        !OSSL_PARAM_BLD_push_utf8_string(Build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
        !OSSL_PARAM_BLD_push_octet_string(Build.get(), OSSL_PKEY_PARAM_PUB_KEY, Point.data(), Point.size()))
    {
        return false;
    }
    FParams Params(OSSL_PARAM_BLD_to_param(Build.get()));
    FPkeyContext FromData(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* RawKey = nullptr;
    if (!Params || !FromData || EVP_PKEY_fromdata_init(FromData.get()) <= 0 ||
        EVP_PKEY_fromdata(FromData.get(), &RawKey, EVP_PKEY_PUBLIC_KEY, Params.get()) <= 0)
    {
        return false;
    }
    FPkey Key(RawKey);
    // fromdata does not prove the point lies on the curve; the public check does.
    FPkeyContext Check(EVP_PKEY_CTX_new_from_pkey(nullptr, Key.get(), nullptr));
    if (!Check || EVP_PKEY_public_check(Check.get()) != 1)
    {
        return false;
    }

    FSignature Sig(ECDSA_SIG_new());
    BIGNUM* R = BN_bin2bn(Signature.data(), 32, nullptr);
    BIGNUM* S = BN_bin2bn(Signature.data() + 32, 32, nullptr);
    // On success Sig owns R and S and frees them. Only when this condition fails are they still
    // ours, and BN_free accepts null.
    if (!Sig || !R || !S || !ECDSA_SIG_set0(Sig.get(), R, S))
    {
        BN_free(R);
        BN_free(S);
        return false;
    }
    unsigned char* Der = nullptr;
    // EVP_PKEY_verify wants the signature in DER form, not as R and S side by side. With Der null,
    // OpenSSL allocates the buffer, which is why it is released with OPENSSL_free below.
    const int DerLength = i2d_ECDSA_SIG(Sig.get(), &Der);
    if (DerLength <= 0)
    {
        return false;
    }
    FPkeyContext Verify(EVP_PKEY_CTX_new_from_pkey(nullptr, Key.get(), nullptr));
    // Verification can return a negative error as well as 0 for a mismatch, so only exactly 1
    // counts as valid.
    const bool bValid =
        Verify && EVP_PKEY_verify_init(Verify.get()) > 0 &&
        EVP_PKEY_verify(Verify.get(), Der, static_cast<size_t>(DerLength), Digest.data(), Digest.size()) == 1;
    OPENSSL_free(Der);
    return bValid;
}

bool FSecureRandom::Fill(std::span<uint8> Out)
{
    return Out.empty() || RAND_bytes(Out.data(), static_cast<int>(Out.size())) == 1;
}

// Gives an unbiased number from 0 to Bound - 1, or nothing when Bound is 0 or the generator fails.
std::optional<uint32> FSecureRandom::Below(uint32 Bound)
{
    if (Bound == 0)
    {
        return std::nullopt;
    }
    // The largest multiple of Bound that fits: draws at or above it are repeated.
    const uint64 Limit = (uint64(1) << 32) - ((uint64(1) << 32) % Bound);
    for (;;)
    {
        std::array<uint8, 4> Bytes{};
        if (!Fill(Bytes))
        {
            return std::nullopt;
        }
        const uint32 Draw =
            uint32(Bytes[0]) | uint32(Bytes[1]) << 8 | uint32(Bytes[2]) << 16 | uint32(Bytes[3]) << 24;
        // For Bound 10 the limit is 4294967290, so the six draws from there to 4294967295 are
        // repeated; keeping them would favour the remainders 0 to 5. For a power of two the limit
        // is 2^32 itself, which needs the 64 bit type, and no draw is repeated.
        if (Draw < Limit)
        {
            return Draw % Bound;
        }
    }
}

bool FBase64::Decode(FStringView Text, std::vector<uint8>& Out)
{
    Out.clear();
    size_t Length = Text.size();
    size_t Padding = 0;
    // Strips at most two '='. A third one stays in the text and makes the decoding fail.
    while (Length > 0 && Text[Length - 1] == '=' && Padding < 2)
    {
        --Length;
        ++Padding;
    }
    // With padding the whole text comes in groups of four; without it a group of one is impossible.
    if ((Padding > 0 && (Length + Padding) % 4 != 0) || Length % 4 == 1)
    {
        return false;
    }
    uint32 Buffer = 0;
    int32 Bits = 0;
    for (size_t Index = 0; Index < Length; ++Index)
    {
        const int Value = Base64Value(Text[Index]);
        if (Value < 0)
        {
            Out.clear();
            return false;
        }
        // Each character adds six bits, and a byte leaves from the top once eight are there. "TW"
        // is 19 and 22: 19 * 64 + 22 = 1238 with 12 bits, and 1238 >> 4 = 77, the letter 'M'. Four
        // bits stay for the next character; bits left over at the end are dropped. Older bits
        // shifted out of Buffer were already written.
        Buffer = (Buffer << 6) | uint32(Value);
        Bits += 6;
        if (Bits >= 8)
        {
            Bits -= 8;
            Out.push_back(static_cast<uint8>(Buffer >> Bits));
        }
    }
    return true;
}

bool FHex::Decode(FStringView Text, std::vector<uint8>& Out)
{
    Out.clear();
    // An even length also keeps Index + 1 inside the text in the loop below.
    if (Text.size() % 2 != 0)
    {
        return false;
    }
    for (size_t Index = 0; Index < Text.size(); Index += 2)
    {
        const int High = HexValue(Text[Index]);
        const int Low = HexValue(Text[Index + 1]);
        if (High < 0 || Low < 0)
        {
            Out.clear();
            return false;
        }
        // The first digit is the high half: "4f" gives 4 << 4 | 15 = 79.
        Out.push_back(static_cast<uint8>(High << 4 | Low));
    }
    return true;
}
