/*
 * Makes a fresh P-256 key with OpenSSL and signs text with it. The constructor exports the public
 * point as two hexadecimal strings, and Sign hashes the text, signs the digest and repacks the DER
 * result as fixed-width r and s in Base64.
 */
#include "VQTestSigningKey.h"

#include "Online/Crypto.h"
#include "Online/Hmac.h"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <array>
#include <vector>

struct FVQTestSigningKey::FImpl
{
    EVP_PKEY* Key = nullptr;
};

FVQTestSigningKey::FVQTestSigningKey() : Impl(std::make_unique<FImpl>())
{
    Impl->Key = EVP_EC_gen("P-256");
    std::array<uint8, 65> Point{};
    size_t Length = 0;
    EVP_PKEY_get_octet_string_param(Impl->Key, OSSL_PKEY_PARAM_PUB_KEY, Point.data(), Point.size(), &Length);
    // The uncompressed point is one format byte, then X in bytes 1 to 32 and Y in 33 to 64.
    XHex = FHmacSha256::ToHex(std::span(Point).subspan(1, 32));
    YHex = FHmacSha256::ToHex(std::span(Point).subspan(33, 32));
}

FVQTestSigningKey::~FVQTestSigningKey()
{
    EVP_PKEY_free(Impl->Key);
}

FString FVQTestSigningKey::Sign(FStringView Text) const
{
    const FSha256::FDigest Digest = *FSha256::Hash(Text);
    EVP_PKEY_CTX* Context = EVP_PKEY_CTX_new(Impl->Key, nullptr);
    EVP_PKEY_sign_init(Context);
    std::vector<uint8> Der(128);
    // Goes in as the buffer's capacity and comes back as the signature's real length, which varies
    // with DER.
    size_t DerLength = Der.size();
    EVP_PKEY_sign(Context, Der.data(), &DerLength, Digest.data(), Digest.size());
    EVP_PKEY_CTX_free(Context);
    const uint8* Cursor = Der.data();
    ECDSA_SIG* Signature = d2i_ECDSA_SIG(nullptr, &Cursor, static_cast<long>(DerLength));
    std::array<uint8, 64> Raw{};
    // DER drops leading zeros, so each number is padded to 32 bytes to keep s at offset 32.
    BN_bn2binpad(ECDSA_SIG_get0_r(Signature), Raw.data(), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(Signature), Raw.data() + 32, 32);
    ECDSA_SIG_free(Signature);
    // 64 bytes become 88 characters and a terminating zero, which fits in 96.
    std::array<unsigned char, 96> Base64{};
    const int Written = EVP_EncodeBlock(Base64.data(), Raw.data(), static_cast<int>(Raw.size()));
    return FString(reinterpret_cast<const char*>(Base64.data()), static_cast<size_t>(Written));
}
