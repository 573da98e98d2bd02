// SHA-256, ECDSA P-256 signature checks, unbiased random draws and the Base64 and hexadecimal readers.

#include "Online/Crypto.h"
#include "Online/Hmac.h"
#include "Support/VQTestSigningKey.h"

#include <gtest/gtest.h>

#include <set>

TEST(Crypto, Sha256MatchesKnownDigests)
{
    EXPECT_EQ(FSha256::HashToHex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const FString Abc = "abc";
    EXPECT_EQ(FHmacSha256::ToHex(*FSha256::Hash(Abc)),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Crypto, EcdsaAcceptsOnlyTheSignedDigestUnderItsOwnKey)
{
    const FVQTestSigningKey Key;
    const FVQTestSigningKey Other;
    std::vector<uint8> X, Y, OtherX, OtherY, Signature;
    ASSERT_TRUE(FHex::Decode(Key.XHex, X) && FHex::Decode(Key.YHex, Y));
    ASSERT_TRUE(FHex::Decode(Other.XHex, OtherX) && FHex::Decode(Other.YHex, OtherY));
    ASSERT_TRUE(FBase64::Decode(Key.Sign("signed text"), Signature));
    // The signature is r followed by s, 32 bytes each, so the byte at index 40 that is changed
    // below lies in s.
    ASSERT_EQ(Signature.size(), 64u);
    const FSha256::FDigest Digest = *FSha256::Hash(FString("signed text"));

    EXPECT_TRUE(FEcdsaP256::VerifyDigest(X, Y, Digest, Signature));
    EXPECT_FALSE(FEcdsaP256::VerifyDigest(OtherX, OtherY, Digest, Signature)) << "another key";
    EXPECT_FALSE(FEcdsaP256::VerifyDigest(X, Y, *FSha256::Hash(FString("signed texT")), Signature));
    std::vector<uint8> Flipped = Signature;
    Flipped[40] ^= 1;
    EXPECT_FALSE(FEcdsaP256::VerifyDigest(X, Y, Digest, Flipped));
    // A public key must satisfy the curve equation. Changing the lowest bit of Y breaks that, and
    // the check has to answer false.
    std::vector<uint8> OffCurve = Y;
    OffCurve[31] ^= 1;
    EXPECT_FALSE(FEcdsaP256::VerifyDigest(X, OffCurve, Digest, Signature)) << "a point not on the curve";
    EXPECT_FALSE(FEcdsaP256::VerifyDigest(X, Y, Digest, std::span(Signature).first(63)));
    // ECDSA requires r and s to be at least 1, so zeros are refused whatever the key and digest.
    EXPECT_FALSE(FEcdsaP256::VerifyDigest(X, Y, Digest, std::vector<uint8>(64, 0))) << "r = s = 0";
}

TEST(Crypto, RandomDrawsBelowABoundReachEveryValue)
{
    std::set<uint32> Seen;
    // The chance that 2000 draws miss one given value is (30/31)^2000, about 3e-29, so a fair
    // generator will not fail this test by bad luck.
    for (int32 Draw = 0; Draw < 2000; ++Draw)
    {
        const std::optional<uint32> Value = FSecureRandom::Below(31);
        ASSERT_TRUE(Value.has_value());
        ASSERT_LT(*Value, 31u);
        Seen.insert(*Value);
    }
    EXPECT_EQ(Seen.size(), 31u);
    // No unsigned number lies below 0, so there is nothing to draw.
    EXPECT_FALSE(FSecureRandom::Below(0).has_value());
}

TEST(Crypto, Base64AndHexReaders)
{
    struct FCase
    {
        const char* Text;
        bool bValid;
        const char* Hex;
    };
    // Padding may be left out entirely, as in "Zg", but not in part, as in "Zg=". A single symbol
    // carries 6 bits, too few for a byte. A pad inside the text, too many pads and a space are
    // refused as well.
    const FCase Cases[] = {
        {"", true, ""},           {"Zg==", true, "66"},     {"Zg", true, "66"},   {"Zm8=", true, "666f"},
        {"Zm9v", true, "666f6f"}, {"+/+/", true, "fbffbf"}, {"Zg=", false, ""},   {"Z", false, ""},
        {"Zm9v-", false, ""},     {"Zm=v", false, ""},      {"Zg===", false, ""}, {"Zm 9v", false, ""},
    };
    for (const FCase& Case : Cases)
    {
        std::vector<uint8> Bytes;
        EXPECT_EQ(FBase64::Decode(Case.Text, Bytes), Case.bValid) << Case.Text;
        if (Case.bValid)
        {
            EXPECT_EQ(FHmacSha256::ToHex(Bytes), Case.Hex) << Case.Text;
        }
    }
    std::vector<uint8> Bytes;
    // Digits of either case are read, while ToHex writes lower case. Two digits make a byte, so
    // the odd count in "abc" is refused.
    EXPECT_TRUE(FHex::Decode("00aBfF", Bytes));
    EXPECT_EQ(FHmacSha256::ToHex(Bytes), "00abff");
    EXPECT_FALSE(FHex::Decode("abc", Bytes));
    EXPECT_FALSE(FHex::Decode("zz", Bytes));
}
