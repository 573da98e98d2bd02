#include "Json.h"

#include <gtest/gtest.h>

namespace
{
std::shared_ptr<FJsonObject> ParseObject(const char* Text)
{
    std::shared_ptr<FJsonObject> Object;
    EXPECT_TRUE(FJsonSerializer::Deserialize(Text, Object)) << Text;
    return Object ? Object : std::make_shared<FJsonObject>();
}

std::vector<FString> Keys(const FJsonObject& Object)
{
    std::vector<FString> Result;
    for (const auto& Entry : Object.Values)
    {
        Result.push_back(Entry.first);
    }
    return Result;
}

const char* const CarText = R"({
    "Name": "car", "mass": "12", "count": 4, "flag": true, "nothing": null,
    "nested": {"X": 1}, "list": [1, 2]
})";
} // namespace

TEST(JsonObject, PlainGettersIgnoreCaseAndFallBackToEmpty)
{
    const std::shared_ptr<FJsonObject> Car = ParseObject(CarText);

    EXPECT_EQ(Car->GetStringField("name"), "car");
    EXPECT_EQ(Car->GetNumberField("MASS"), 12.0);
    EXPECT_EQ(Car->GetStringField("count"), "4");
    EXPECT_TRUE(Car->GetBoolField("FLAG"));
    EXPECT_EQ(Car->GetObjectField("nested")->GetNumberField("x"), 1.0);
    EXPECT_EQ(Car->GetArrayField("List").size(), 2u);

    // Missing keys and unreadable kinds.
    EXPECT_EQ(Car->GetNumberField("missing"), 0.0);
    EXPECT_EQ(Car->GetNumberField("list"), 0.0);
    EXPECT_EQ(Car->GetNumberField("nothing"), 0.0);
    EXPECT_EQ(Car->GetStringField("nested"), "");
    EXPECT_FALSE(Car->GetBoolField("missing"));
    EXPECT_FALSE(Car->GetBoolField("name"));
    EXPECT_TRUE(Car->GetArrayField("missing").empty());
    EXPECT_TRUE(Car->GetArrayField("nested").empty());
    for (const char* Key : {"missing", "list", "name", "nothing"})
    {
        const std::shared_ptr<FJsonObject> Empty = Car->GetObjectField(Key);
        ASSERT_TRUE(Empty) << Key;
        EXPECT_TRUE(Empty->Values.IsEmpty()) << Key;
    }

    EXPECT_EQ(Car->TryGetField("NAME")->AsString(), "car");
    EXPECT_EQ(Car->TryGetField("missing"), nullptr);
    EXPECT_TRUE(Car->HasField("Nothing"));
    EXPECT_TRUE(Car->HasTypedField(EJson::String, "MASS"));
    EXPECT_FALSE(Car->HasTypedField(EJson::Number, "mass"));
    EXPECT_TRUE(Car->HasTypedField(EJson::Null, "nothing"));
    EXPECT_FALSE(Car->HasTypedField(EJson::Number, "missing"));
}

TEST(JsonObject, TryGettersReportAbsenceAndLeaveOutUntouched)
{
    const std::shared_ptr<FJsonObject> Car = ParseObject(CarText);

    double Number = -1.0;
    float Single = -1.f;
    FString String = "keep";
    bool Bool = false;
    const FJsonValueArray* Array = nullptr;
    const std::shared_ptr<FJsonObject>* Object = nullptr;
    for (const char* Key : {"missing", "nothing", "nested"})
    {
        SCOPED_TRACE(Key);
        EXPECT_FALSE(Car->TryGetNumberField(Key, Number));
        EXPECT_FALSE(Car->TryGetNumberField(Key, Single));
        EXPECT_FALSE(Car->TryGetStringField(Key, String));
        EXPECT_FALSE(Car->TryGetBoolField(Key, Bool));
        EXPECT_FALSE(Car->TryGetArrayField(Key, Array));
    }
    EXPECT_FALSE(Car->TryGetObjectField("list", Object));
    EXPECT_FALSE(Car->TryGetObjectField("missing", Object));
    EXPECT_EQ(Number, -1.0);
    EXPECT_EQ(Single, -1.f);
    EXPECT_EQ(String, "keep");
    EXPECT_FALSE(Bool);
    EXPECT_EQ(Array, nullptr);
    EXPECT_EQ(Object, nullptr);

    EXPECT_TRUE(Car->TryGetNumberField("Mass", Single));
    EXPECT_EQ(Single, 12.f);
    EXPECT_TRUE(Car->TryGetBoolField("count", Bool));
    EXPECT_TRUE(Bool);
    ASSERT_TRUE(Car->TryGetArrayField("LIST", Array));
    EXPECT_EQ((*Array)[1]->AsNumber(), 2.0);
    ASSERT_TRUE(Car->TryGetObjectField("Nested", Object));
    EXPECT_EQ((*Object)->GetNumberField("X"), 1.0);
}

TEST(JsonObject, KeepsOrderAndDuplicateKeysKeepFirstPositionWithLastValue)
{
    const std::shared_ptr<FJsonObject> Object = ParseObject(R"({"b": 1, "Spring": 2, "c": 3, "SPRING": 4})");
    EXPECT_EQ(Keys(*Object), (std::vector<FString>{"b", "Spring", "c"}));
    EXPECT_EQ(Object->GetNumberField("spring"), 4.0);

    Object->SetStringField("B", "replaced");
    Object->SetBoolField("d", true);
    Object->RemoveField("C");
    EXPECT_EQ(Keys(*Object), (std::vector<FString>{"b", "Spring", "d"}));
    EXPECT_EQ(Object->GetStringField("b"), "replaced");
}

TEST(JsonObject, NullSettersStoreJsonNull)
{
    FJsonObject Object;
    Object.SetField("value", nullptr);
    Object.SetObjectField("object", nullptr);
    Object.SetArrayField("array", {FJsonValue::MakeNumber(1.0)});
    EXPECT_TRUE(Object.HasTypedField(EJson::Null, "value"));
    EXPECT_TRUE(Object.HasTypedField(EJson::Null, "object"));
    EXPECT_TRUE(Object.GetObjectField("object")->Values.IsEmpty());
    EXPECT_EQ(Object.GetArrayField("array").size(), 1u);
}
