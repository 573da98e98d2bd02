/*
 * Checks the text form in which property values are written and read back. Small templates build a
 * property for a C++ type and pass the value's address to the exporter or importer, so scalars,
 * strings, enums and nested structs take the same route. A round trip must give back the same
 * value, and a failed import must leave the target as it was. The enum and structs below are
 * registered for these tests alone.
 */
#include "UObject/Class.h"
#include "UObject/PropertyText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Count is registered by name and number like the real modes, which gives the importer a bound it
// has to recognise and refuse.
enum class ETestMode : uint8
{
    Off,
    Slow,
    Fast,
    Count
};

struct FTestInner
{
    DECLARE_STRUCT(FTestInner)
    int32 Number = 7;
    std::vector<FString> Words;
};

// The defaults are mostly neither zero nor empty, so a field that kept its value can be told from
// one that was reset.
struct FTestRecord
{
    DECLARE_STRUCT(FTestRecord)
    ETestMode Mode = ETestMode::Slow;
    FString Label = "label";
    float Ratio = 0.5f;
    bool bOn = false;
    FLinearColor Tint = FLinearColor(1.f, 0.5f, 0.25f, 1.f);
    FTestInner Inner;
};
} // namespace

IMPLEMENT_PACKAGE_ENUM(ETestMode, "ETestMode", "PropertyTests",
                       {{"Off", 0}, {"Slow", 1}, {"Fast", 2}, {"Count", 3}})
IMPLEMENT_STRUCT(FTestInner, "PropertyTests")
{
    Struct.AddProperty("Number", &FTestInner::Number);
    Struct.AddProperty("Words", &FTestInner::Words);
}
// The fields are exported in the order they are added here. The literal text expected by the
// struct test depends on it.
IMPLEMENT_STRUCT(FTestRecord, "PropertyTests")
{
    Struct.AddProperty("Mode", &FTestRecord::Mode);
    Struct.AddProperty("Label", &FTestRecord::Label);
    Struct.AddProperty("Ratio", &FTestRecord::Ratio);
    Struct.AddProperty("bOn", &FTestRecord::bOn);
    Struct.AddProperty("Tint", &FTestRecord::Tint);
    Struct.AddProperty("Inner", &FTestRecord::Inner);
}

namespace
{
// The property's name is needed to build it but does not appear in the exported text.
template <typename T> FString Export(const T& Value)
{
    const FProperty Property = FProperty::MakeForType<T>("Value");
    return FPropertyText::ExportText(Property, &Value);
}

// The importer writes straight into the caller's value, so callers can check that a failure left
// it alone. The error text is dropped because the tests look only at the result.
template <typename T> bool Import(T& Value, FStringView Text)
{
    const FProperty Property = FProperty::MakeForType<T>("Value");
    FString Error;
    return FPropertyText::ImportText(Property, &Value, Text, Error);
}

template <typename T> T RoundTrip(const T& Value)
{
    T Read{};
    EXPECT_TRUE(Import(Read, Export(Value))) << Export(Value);
    return Read;
}
} // namespace

TEST(PropertyText, FloatsAreTheShortestTextThatReadsBackExactly)
{
    // A whole number has no decimal point, and very small values switch to an exponent, as 1e-8
    // becomes "1e-08".
    const std::pair<float, const char*> Cases[] = {
        {2.2f, "2.2"},   {0.8f, "0.8"},    {0.02f, "0.02"}, {75.f, "75"},
        {-0.5f, "-0.5"}, {1e-8f, "1e-08"}, {0.f, "0"},
    };
    for (const auto& [Value, Text] : Cases)
    {
        EXPECT_EQ(FPropertyText::FloatToText(Value), Text);
    }
    // These have no short decimal form or sit at the ends of the float range. They are compared
    // exactly, since a near match would let stored settings drift with repeated saves.
    for (const float Value : {0.1f, 1.f / 3.f, 123456.789f, std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::denorm_min()})
    {
        EXPECT_EQ(RoundTrip(Value), Value);
    }
    EXPECT_EQ(RoundTrip(0.1), 0.1);
    EXPECT_EQ(RoundTrip(1.0 / 3.0), 1.0 / 3.0);
}

TEST(PropertyText, ScalarsReadTheEnginesFormsAndRejectTheRest)
{
    struct FCase
    {
        const char* Text;
        bool bReads;
        float Expected;
    };
    // Surrounding spaces, a plus sign, padding zeros and a trailing f are accepted. A decimal
    // comma, nan, inf and a number too large for a float are refused.
    const FCase Floats[] = {{"1.5", true, 1.5f}, {" 2 ", true, 2.f},  {"75.000000", true, 75.f},
                            {"1.0f", true, 1.f}, {"+3", true, 3.f},   {"1,5", false, 0.f},
                            {"nan", false, 0.f}, {"inf", false, 0.f}, {"1e999", false, 0.f},
                            {"", false, 0.f},    {"zwei", false, 0.f}};
    for (const FCase& Case : Floats)
    {
        // -1 is not the value of any row, so finding it afterwards proves that a refused text
        // wrote nothing.
        float Value = -1.f;
        EXPECT_EQ(Import(Value, Case.Text), Case.bReads) << Case.Text;
        EXPECT_EQ(Value, Case.bReads ? Case.Expected : -1.f) << Case.Text;
    }
    int32 Number = -1;
    // A number beyond int32 is refused rather than clamped, and a fraction is refused rather than
    // cut to 1.
    EXPECT_FALSE(Import(Number, "99999999999"));
    EXPECT_FALSE(Import(Number, "12abc"));
    EXPECT_FALSE(Import(Number, "1.5"));
    EXPECT_EQ(Number, -1);
    bool bValue = false;
    for (const char* Yes : {"True", "true", "1", "yes"})
    {
        // Reset before each word, so that true can only come from this import.
        bValue = false;
        EXPECT_TRUE(Import(bValue, Yes) && bValue) << Yes;
    }
    EXPECT_FALSE(Import(bValue, "vielleicht"));
    EXPECT_EQ(Export(true), "True");
    EXPECT_EQ(Export(false), "False");
}

TEST(PropertyText, StringsAreQuotedSoNoValueCanEndItsLine)
{
    // Unescaped, a line break could end the entry and start a false section, and a trailing
    // backslash could swallow the closing quote. The export must keep the value on one line and
    // still return it unchanged.
    const FString Tricky[] = {
        "plain",     "",          "with \"quotes\"", "back\\slash", "line\nbreak\r\n[Section]",
        "; comment", "tab\there", "Ümläut – ✓",      "a,b=(c)",     "trailing\\"};
    for (const FString& Value : Tricky)
    {
        const FString Text = Export(Value);
        EXPECT_EQ(Text.find_first_of("\r\n"), FString::npos) << Text;
        EXPECT_EQ(Text.front(), '"');
        EXPECT_EQ(RoundTrip(Value), Value);
    }
    FString Value = "kept";
    EXPECT_FALSE(Import(Value, "\"unterminated"));
    EXPECT_FALSE(Import(Value, "\"closed\" and more"));
    EXPECT_EQ(Value, "kept");
    // Unquoted text is accepted too, but loses the spaces around it; spaces that matter need
    // quotes.
    EXPECT_TRUE(Import(Value, "  unquoted text "));
    EXPECT_EQ(Value, "unquoted text");
}

TEST(PropertyText, EnumsByNameQualifiedOrNumberButNotTheirBound)
{
    EXPECT_EQ(Export(ETestMode::Fast), "Fast");
    ETestMode Mode = ETestMode::Off;
    EXPECT_TRUE(Import(Mode, "ETestMode::Slow"));
    EXPECT_EQ(Mode, ETestMode::Slow);
    EXPECT_TRUE(Import(Mode, "fast"));
    EXPECT_EQ(Mode, ETestMode::Fast);
    EXPECT_TRUE(Import(Mode, "0"));
    EXPECT_EQ(Mode, ETestMode::Off);
    // "Count" and "3" are the same bound, once by name and once by number. Mode is set to Slow
    // before each attempt to show that a refusal leaves it alone.
    for (const char* Bad : {"Count", "3", "Turbo", "9", ""})
    {
        Mode = ETestMode::Slow;
        EXPECT_FALSE(Import(Mode, Bad)) << Bad;
        EXPECT_EQ(Mode, ETestMode::Slow) << Bad;
    }
}

TEST(PropertyText, StructsNestAndABrokenValueLeavesTheWholeStruct)
{
    FTestRecord Record;
    Record.Mode = ETestMode::Fast;
    Record.Label = "a \"b\", (c)";
    Record.Ratio = 0.25f;
    Record.bOn = true;
    Record.Tint = FLinearColor(0.42f, 0.02f, 0.015f, 1.f);
    Record.Inner.Number = -4;
    Record.Inner.Words = {"x", "y,z", ""};
    const FString Text = Export(Record);
    // Commas and brackets inside quotes stay as they are, because the quotes already keep them
    // from acting as separators. Just the inner quotes need a backslash.
    EXPECT_EQ(Text,
              "(Mode=Fast,Label=\"a \\\"b\\\", (c)\",Ratio=0.25,bOn=True,Tint=(R=0.42,G=0.02,B=0.015,A=1),"
              "Inner=(Number=-4,Words=(\"x\",\"y,z\",\"\")))");
    const FTestRecord Read = RoundTrip(Record);
    EXPECT_EQ(Export(Read), Text);

    // Fields in any order, some missing (they keep their values), unknown ones passed over.
    FTestRecord Partial;
    EXPECT_TRUE(Import(Partial, "(bOn=True, Future=1, Mode=Off)"));
    EXPECT_EQ(Partial.Mode, ETestMode::Off);
    EXPECT_TRUE(Partial.bOn);
    EXPECT_EQ(Partial.Label, "label");

    for (const char* Broken : {"(Mode=Fast,Ratio=zwei)", "(Mode=Fast,Label=\"open)", "(Mode=Fast",
                               "Mode=Fast", "(Mode=Fast,Tint=(R=1,G=)", "()", "(garbage)", "(Mode=Count)"})
    {
        // Several of these texts begin with a valid Mode=Fast, so an importer that wrote fields as
        // it read them would leave Mode changed. Comparing the exports covers each registered
        // field at once. An empty pair of brackets counts as broken too.
        FTestRecord Kept;
        EXPECT_FALSE(Import(Kept, Broken)) << Broken;
        EXPECT_EQ(Export(Kept), Export(FTestRecord())) << Broken;
    }
}
