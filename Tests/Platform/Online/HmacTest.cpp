// HMAC-SHA256 against RFC 4231's test cases 1 and 2.

#include "Online/Hmac.h"

#include <gtest/gtest.h>

namespace
{
// The span only points at the text, so the text must outlive it. The string literals passed here
// last for the whole program.
std::span<const uint8> Bytes(FStringView Text)
{
    return {reinterpret_cast<const uint8*>(Text.data()), Text.size()};
}
} // namespace

TEST(HmacSha256, Rfc4231Vectors)
{
    const auto Jefe = FHmacSha256::Compute(Bytes("Jefe"), Bytes("what do ya want for nothing?"));
    ASSERT_TRUE(Jefe);
    EXPECT_EQ(FHmacSha256::ToHex(*Jefe), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");

    const std::vector<uint8> Key(20, 0x0B);
    const auto Case1 = FHmacSha256::Compute(Key, Bytes("Hi There"));
    ASSERT_TRUE(Case1);
    EXPECT_EQ(FHmacSha256::ToHex(*Case1), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");

    EXPECT_TRUE(FHmacSha256::ConstantTimeEquals("abc", "abc"));
    EXPECT_FALSE(FHmacSha256::ConstantTimeEquals("abc", "abd"));
    // Texts of different length are unequal even when one is the beginning of the other.
    EXPECT_FALSE(FHmacSha256::ConstantTimeEquals("abc", "ab"));
}
