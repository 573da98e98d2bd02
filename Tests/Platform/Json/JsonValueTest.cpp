/*
 * Checks how a parsed value converts to number, string, bool, array and object. A table gives the
 * expected outcome of each scalar conversion, and one loop runs every row through both accessor
 * styles. The TryGet methods report failure and leave the output alone, while the As methods fall
 * back to a default. Containers are tested separately because they do not convert to scalars or to
 * each other.
 */
#include "Json.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// Falls back to a None value when parsing fails, so callers can dereference the result without a
// check while the EXPECT records the failure.
std::shared_ptr<FJsonValue> ParseValue(const char* Text)
{
    std::shared_ptr<FJsonValue> Value;
    EXPECT_TRUE(FJsonSerializer::Deserialize(Text, Value)) << Text;
    return Value ? Value : FJsonValue::MakeNone();
}

// An empty optional means that the conversion must fail for this text.
struct FConversionCase
{
    const char* Json;
    std::optional<double> Number;
    std::optional<FString> String;
    std::optional<bool> Bool;
};

// 9007199254740993 is 2^53 + 1, which no double can hold, so it reads as 2^53. Strings convert to
// a number only if the whole text is one: "+7" and "5." do, " 12" and "12abc" do not. "TRUE" gives
// a bool in any case of letters but no number, unlike the literal true, which gives 1.
const FConversionCase ConversionCases[] = {
    {"3", 3.0, "3", true},
    {"0", 0.0, "0", false},
    {"0.1", 0.1, "0.1", true},
    {"-2.5e-3", -0.0025, "-0.0025", true},
    {"1e300", 1e300, "1e+300", true},
    {"9007199254740993", 9007199254740992.0, "9007199254740992", true},
    {"true", 1.0, "true", true},
    {"false", 0.0, "false", false},
    {"\"12.5\"", 12.5, "12.5", true},
    {"\"+7\"", 7.0, "+7", true},
    {"\".5\"", 0.5, ".5", true},
    {"\"5.\"", 5.0, "5.", true},
    {"\"0\"", 0.0, "0", false},
    {"\"-1E2\"", -100.0, "-1E2", true},
    {"\"TRUE\"", std::nullopt, "TRUE", true},
    {"\"False\"", std::nullopt, "False", false},
    {"\" 12\"", std::nullopt, " 12", std::nullopt},
    {"\"12abc\"", std::nullopt, "12abc", std::nullopt},
    {"\"0x10\"", std::nullopt, "0x10", std::nullopt},
    {"\"inf\"", std::nullopt, "inf", std::nullopt},
    {"\"1e\"", std::nullopt, "1e", std::nullopt},
    {"\"1e999\"", std::nullopt, "1e999", std::nullopt},
    {"\"-\"", std::nullopt, "-", std::nullopt},
    {"\"\"", std::nullopt, "", std::nullopt},
    {"null", std::nullopt, std::nullopt, std::nullopt},
    {"[1]", std::nullopt, std::nullopt, std::nullopt},
    {"{\"a\":1}", std::nullopt, std::nullopt, std::nullopt},
};
} // namespace

TEST(JsonValue, LenientScalarConversions)
{
    for (const FConversionCase& Case : ConversionCases)
    {
        SCOPED_TRACE(Case.Json);
        const std::shared_ptr<FJsonValue> Value = ParseValue(Case.Json);

        // No row expects -99, so finding it afterwards shows that nothing was written.
        double Number = -99.0;
        EXPECT_EQ(Value->TryGetNumber(Number), Case.Number.has_value());
        EXPECT_EQ(Number, Case.Number.value_or(-99.0)); // untouched on failure
        EXPECT_EQ(Value->AsNumber(), Case.Number.value_or(0.0));
        float Single = -99.f;
        EXPECT_EQ(Value->TryGetNumber(Single), Case.Number.has_value());
        EXPECT_EQ(Single, static_cast<float>(Case.Number.value_or(-99.0)));

        FString String = "untouched";
        EXPECT_EQ(Value->TryGetString(String), Case.String.has_value());
        EXPECT_EQ(String, Case.String.value_or("untouched"));
        EXPECT_EQ(Value->AsString(), Case.String.value_or(""));

        // Starts true, so the rows expecting false prove a write. On failure it stays true,
        // whereas AsBool gives false.
        bool Bool = true;
        EXPECT_EQ(Value->TryGetBool(Bool), Case.Bool.has_value());
        EXPECT_EQ(Bool, Case.Bool.value_or(true));
        EXPECT_EQ(Value->AsBool(), Case.Bool.value_or(false));
    }
}

TEST(JsonValue, ContainersOnlyReadAsThemselves)
{
    const std::shared_ptr<FJsonValue> Array = ParseValue("[1, \"x\"]");
    const std::shared_ptr<FJsonValue> Object = ParseValue("{\"k\": 2}");
    const std::shared_ptr<FJsonValue> Null = ParseValue("null");

    const FJsonValueArray* Elements = nullptr;
    // Elements is dereferenced next, so a failure has to end the test here.
    ASSERT_TRUE(Array->TryGetArray(Elements));
    ASSERT_EQ(Elements->size(), 2u);
    EXPECT_EQ(Array->AsArray()[1]->AsString(), "x");
    EXPECT_TRUE(Object->AsArray().empty());
    EXPECT_FALSE(Object->TryGetArray(Elements));

    // TryGetObject hands out a pointer to the shared pointer, hence the double dereference below.
    const std::shared_ptr<FJsonObject>* Fields = nullptr;
    ASSERT_TRUE(Object->TryGetObject(Fields));
    EXPECT_EQ((*Fields)->GetNumberField("k"), 2.0);
    EXPECT_EQ(Object->AsObject(), *Fields);
    EXPECT_FALSE(Array->TryGetObject(Fields));

    EXPECT_TRUE(Null->IsNull());
    EXPECT_EQ(Null->Type, EJson::Null);
    EXPECT_FALSE(Array->IsNull());
    // Not an object: an empty one, never null, and not one shared with later callers.
    const std::shared_ptr<FJsonObject> Empty = Null->AsObject();
    ASSERT_TRUE(Empty);
    Empty->SetNumberField("polluted", 1.0);
    EXPECT_TRUE(Null->AsObject()->Values.IsEmpty());
}
