// Texts from the network are plain text: control and reordering characters go, the length is capped,
// and the chat cut never splits a character outside the basic plane.

#include "Protocol/VQNetText.h"
#include "Protocol/VQPasswordProof.h"

#include <gtest/gtest.h>

TEST(NetText, SanitizeRemovesControlsAndBidiAndCaps)
{
    struct FCase
    {
        const char* In;
        int32 Max;
        const char* Out;
    };
    const FCase Cases[] = {
        {"Anna", 32, "Anna"},
        {"a\nb\rc\x1b[31md", 32, "abc[31md"},
        {"tab\there", 32, "tab here"},
        {"\xE2\x80\xAEgnp.exe", 32, "gnp.exe"},                 // right-to-left override
        {"x\xE2\x81\xA6y\xE2\x81\xA9z\xE2\x80\x8F", 32, "xyz"}, // isolates and a mark
        {"\xC2\x85next", 32, "next"},                           // C1 control
        {"bad\xFF\xC3utf", 32, "badutf"},
        {"Jürgen", 3, "Jür"},
        {"\xF0\x9F\x9A\x97 car", 2, "\xF0\x9F\x9A\x97 "},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(SanitizeNetText(Case.In, Case.Max), Case.Out) << Case.In;
    }
}

TEST(NetText, Utf16CutKeepsSurrogatePairsWhole)
{
    const FString Car = "\xF0\x9F\x9A\x97"; // two UTF-16 units
    EXPECT_EQ(TruncateUtf16(FString(250, 'a'), 200), FString(200, 'a'));
    EXPECT_EQ(TruncateUtf16(FString(199, 'a') + Car, 200), FString(199, 'a'))
        << "the pair would need units 200 and 201";
    EXPECT_EQ(TruncateUtf16(FString(198, 'a') + Car + "b", 200), FString(198, 'a') + Car);
    EXPECT_EQ(TruncateUtf16("ä", 200), "ä");
}

TEST(NetText, PasswordProof)
{
    const std::vector<uint8> Challenge(16, 0x01);
    EXPECT_EQ(MakePasswordProof("", Challenge), "") << "no password, no proof";
    const FString Proof = MakePasswordProof("geheim", Challenge);
    ASSERT_EQ(Proof.size(), 64u);
    EXPECT_EQ(Proof.find_first_not_of("0123456789abcdef"), FString::npos);
    EXPECT_NE(Proof, MakePasswordProof("geheim", std::vector<uint8>(16, 0x02)));
}
