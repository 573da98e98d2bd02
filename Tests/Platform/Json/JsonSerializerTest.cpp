/*
 * Exercises the JSON reader and writer, from text to objects and back. Small helpers build towers
 * of brackets and compact text, and the tests pass these through Deserialize and Serialize.
 * Failure cases check the false result and, in most tests, what is left in the output argument.
 * Success cases compare exact text or read written text back in, so a change in spacing, escapes
 * or number format shows up here.
 */
#include "Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// With Depth 3 and Inner "7" this gives [[[7]]]. Depth must not be negative, as the cast to size_t
// would make it a huge length.
FString Nested(int32 Depth, const FString& Inner = "")
{
    return FString(static_cast<size_t>(Depth), '[') + Inner + FString(static_cast<size_t>(Depth), ']');
}

// ASSERT_TRUE only works in functions returning void, so a failed write is recorded with
// EXPECT_TRUE and the caller still gets whatever Text holds.
FString Compact(const std::shared_ptr<FJsonObject>& Object)
{
    FString Text;
    EXPECT_TRUE(FJsonSerializer::Serialize(Object, Text, false));
    return Text;
}
} // namespace

TEST(JsonSerializer, RejectsInvalidTextAndResetsOut)
{
    // The nested case is one level too deep because the object around the JsonMaxDepth arrays
    // counts as a level too. The runs of 100000 opening brackets must be refused without using up
    // the stack.
    const FString Cases[] = {
        "",
        "   ",
        "{",
        "{\"a\": 1",
        "{\"a\": 1}x",
        "{\"a\": 1,}",
        "{'a': 1}",
        "{\"a\": 01}",
        "{\"a\": 1e999}",
        "{\"a\": NaN}",
        "// comment\n{}",
        "{\"a\": \"\xff\"}",
        "{\"a\": \"\\ud800\"}",
        "[1, 2]",
        "3",
        "\"text\"",
        "null",
        "{\"a\": " + Nested(JsonMaxDepth) + "}",
        FString(100000, '['),
        FString(100000, '{'),
    };
    for (const FString& Text : Cases)
    {
        SCOPED_TRACE(Text.substr(0, 40));
        // Starts non-null so that the nullptr check below proves the failed read cleared it.
        std::shared_ptr<FJsonObject> Object = std::make_shared<FJsonObject>();
        EXPECT_FALSE(FJsonSerializer::Deserialize(Text, Object));
        EXPECT_EQ(Object, nullptr);
    }
}

// A modder's broken file is found by its line and column.
TEST(JsonSerializer, ReadErrorsSayWhereAndWhy)
{
    // The place is that of the byte at which the reader gave up.
    struct FCase
    {
        FString Text;
        // Line and Column count from 1. Both are 0 where the text is refused as a whole, as for a
        // top-level array or too deep nesting.
        int32 Line;
        int32 Column;
        const char* MessagePart;
    };
    const FCase Cases[] = {
        {"{ not json", 1, 4, "syntax error"},
        {"{\n  \"a\": 1,\n  \"b\": tru\n}", 3, 11, "invalid literal"},
        {"{\"a\": [1, 2,]}", 1, 13, "syntax error"},
        {"{\"a\": 1", 1, 7, "end of input"},
        {"[1, 2]", 0, 0, "not an object"},
        {"{\"a\": " + Nested(JsonMaxDepth) + "}", 0, 0, "nesting deeper"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Text.substr(0, 40));
        std::shared_ptr<FJsonObject> Object;
        FJsonReadError Error;
        EXPECT_FALSE(FJsonSerializer::Deserialize(Case.Text, Object, Error));
        EXPECT_EQ(Object, nullptr);
        EXPECT_EQ(Error.Line, Case.Line) << Error.ToString();
        EXPECT_EQ(Error.Column, Case.Column) << Error.ToString();
        EXPECT_NE(Error.Message.find(Case.MessagePart), FString::npos) << Error.ToString();
    }
    std::shared_ptr<FJsonObject> Object;
    FJsonReadError Error;
    EXPECT_TRUE(FJsonSerializer::Deserialize("{\"a\": 1}", Object, Error));
    EXPECT_EQ(Object->GetNumberField("a"), 1.0);
}

TEST(JsonSerializer, ValueOverloadTakesAnyTopLevelUpToTheDepthLimit)
{
    std::shared_ptr<FJsonValue> Value;
    ASSERT_TRUE(FJsonSerializer::Deserialize(" [1, \"a\"] ", Value));
    EXPECT_EQ(Value->AsArray().size(), 2u);
    // The literal is split after the byte order mark because the \xBF escape would otherwise
    // swallow the digits 1 and 2.
    ASSERT_TRUE(FJsonSerializer::Deserialize("\xEF\xBB\xBF"
                                             "12.5",
                                             Value));
    EXPECT_EQ(Value->AsNumber(), 12.5);

    // Exactly JsonMaxDepth arrays are accepted; the 7 inside them adds no level.
    ASSERT_TRUE(FJsonSerializer::Deserialize(Nested(JsonMaxDepth, "7"), Value));
    FString Text;
    EXPECT_TRUE(FJsonSerializer::Serialize(Value, Text, false));
    EXPECT_EQ(Text, Nested(JsonMaxDepth, "7"));

    // Value still holds the previous result, so the null check that follows proves the reset.
    EXPECT_FALSE(FJsonSerializer::Deserialize(Nested(JsonMaxDepth + 1), Value));
    EXPECT_EQ(Value, nullptr);
    EXPECT_FALSE(FJsonSerializer::Deserialize("[1] [2]", Value));
}

TEST(JsonSerializer, WritesCompactAndPrettyTextThatReadsBack)
{
    const char* const Source = R"({"name": "Vortice", "Mass": 1250.5, "int": 42, "neg": -7, "small": 1e-7,
        "big": 1e300, "exact": 9007199254740992, "t": true, "f": false, "n": null,
        "arr": [1, [2, []], {}], "obj": {"k": "v"},
        "esc": "q\" b\\ s/ \n\t\u0001 \u00e9 \ud83d\ude00"})";
    const FString ExpectedCompact =
        R"({"name":"Vortice","Mass":1250.5,"int":42,"neg":-7,"small":1e-07,"big":1e+300,)"
        R"("exact":9007199254740992,"t":true,"f":false,"n":null,"arr":[1,[2,[]],{}],"obj":{"k":"v"},)"
        "\"esc\":\"q\\\" b\\\\ s/ \\n\\t\\u0001 \xC3\xA9 \xF0\x9F\x98\x80\"}";

    std::shared_ptr<FJsonObject> Object;
    ASSERT_TRUE(FJsonSerializer::Deserialize(Source, Object));
    const FString Text = Compact(Object);
    EXPECT_EQ(Text, ExpectedCompact);

    FString Pretty;
    ASSERT_TRUE(FJsonSerializer::Serialize(Object, Pretty));
    std::shared_ptr<FJsonObject> Reread;
    ASSERT_TRUE(FJsonSerializer::Deserialize(Pretty, Reread));
    EXPECT_EQ(Compact(Reread), ExpectedCompact);

    ASSERT_TRUE(FJsonSerializer::Deserialize(R"({"a":[1,2],"b":{"c":true},"d":[],"e":{}})", Object));
    ASSERT_TRUE(FJsonSerializer::Serialize(Object, Pretty, true));
    // Each element gets its own line and one tab per level, but empty containers stay on one line.
    EXPECT_EQ(Pretty, "{\n\t\"a\": [\n\t\t1,\n\t\t2\n\t],\n\t\"b\": {\n\t\t\"c\": true\n\t},\n\t\"d\": "
                      "[],\n\t\"e\": {}\n}");
}

TEST(JsonSerializer, NumbersReadBackBitForBit)
{
    // 0.1 + 0.2 is 0.30000000000000004 as a double, so writing it with too few digits would read
    // back as a different number.
    const double Numbers[] = {
        0.1 + 0.2,          1.0 / 3.0,          -123456.789, 5e-324, 1.7976931348623157e308,
        4503599627370496.5, 9007199254740994.0, 1e21,        -0.0};
    for (const double Number : Numbers)
    {
        FString Text;
        ASSERT_TRUE(FJsonSerializer::Serialize(FJsonValue::MakeNumber(Number), Text));
        std::shared_ptr<FJsonValue> Value;
        ASSERT_TRUE(FJsonSerializer::Deserialize(Text, Value)) << Text;
        EXPECT_EQ(Value->AsNumber(), Number) << Text;
    }
}

TEST(JsonSerializer, UnwritableContentFailsOrIsReplacedSafely)
{
    auto Object = std::make_shared<FJsonObject>();
    Object->SetNumberField("inf", std::numeric_limits<double>::infinity());
    Object->SetNumberField("nan", std::nan(""));
    // The stray \xff and the cut-off \xC3 each become one replacement character, EF BF BD. The
    // literal is split so that the b is not read as a hex digit.
    Object->SetStringField("bad", "a\xff"
                                  "b\xC3");
    // Put straight into Values to get a null pointer in, which is written as null.
    Object->Values.Add("hole", nullptr);
    EXPECT_EQ(Compact(Object), "{\"inf\":null,\"nan\":null,\"bad\":\"a\xEF\xBF\xBD"
                               "b\xEF\xBF\xBD\",\"hole\":null}");

    // An object that contains itself must fail, not recurse until the stack runs out.
    auto Loop = std::make_shared<FJsonObject>();
    Loop->SetObjectField("self", Loop);
    // Old content makes the check below prove that a failed write empties the text.
    FString Text = "stale";
    EXPECT_FALSE(FJsonSerializer::Serialize(Loop, Text));
    EXPECT_TRUE(Text.empty());
    Loop->RemoveField("self"); // break the cycle so the test does not leak

    EXPECT_FALSE(FJsonSerializer::Serialize(std::shared_ptr<FJsonObject>(), Text));
    EXPECT_FALSE(FJsonSerializer::Serialize(std::shared_ptr<FJsonValue>(), Text));
}
