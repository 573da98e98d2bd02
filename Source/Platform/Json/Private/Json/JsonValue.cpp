/*
 * Creates JSON values and reads them back, converting between the scalar kinds. Each Make function
 * pairs a kind with the one payload alternative that belongs to it, and nothing here changes
 * either afterwards, so the readers can switch on Type and take the payload without a further
 * check. The scalar As functions are the TryGet functions with a default for failure.
 */
#include "Json/JsonValue.h"

#include "Json/JsonNumberText.h"
#include "Json/JsonObject.h"
#include "Misc/StringUtil.h"

// None and Null carry the same empty payload; only Type tells them apart.
std::shared_ptr<FJsonValue> FJsonValue::MakeNone()
{
    return std::make_shared<FJsonValue>(FPrivateToken{}, EJson::None, FPayload{});
}

std::shared_ptr<FJsonValue> FJsonValue::MakeNull()
{
    return std::make_shared<FJsonValue>(FPrivateToken{}, EJson::Null, FPayload{});
}

std::shared_ptr<FJsonValue> FJsonValue::MakeString(FString Value)
{
    return std::make_shared<FJsonValue>(FPrivateToken{}, EJson::String, FPayload(std::move(Value)));
}

std::shared_ptr<FJsonValue> FJsonValue::MakeNumber(double Value)
{
    return std::make_shared<FJsonValue>(FPrivateToken{}, EJson::Number, FPayload(Value));
}

// The argument must stay a bool: the variant then picks its bool alternative, which is the one the
// readers ask for when Type is Boolean.
std::shared_ptr<FJsonValue> FJsonValue::MakeBool(bool Value)
{
    return std::make_shared<FJsonValue>(FPrivateToken{}, EJson::Boolean, FPayload(Value));
}

std::shared_ptr<FJsonValue> FJsonValue::MakeArray(FJsonValueArray Values)
{
    return std::make_shared<FJsonValue>(FPrivateToken{}, EJson::Array, FPayload(std::move(Values)));
}

// Keeps the rule that a value of kind Object has a non-null pointer; the writer dereferences it
// without a test.
std::shared_ptr<FJsonValue> FJsonValue::MakeObject(std::shared_ptr<FJsonObject> Object)
{
    if (!Object)
    {
        return MakeNull();
    }
    return std::make_shared<FJsonValue>(FPrivateToken{}, EJson::Object, FPayload(std::move(Object)));
}

bool FJsonValue::TryGetNumber(double& Out) const
{
    switch (Type)
    {
    case EJson::Number:
        Out = std::get<double>(Payload);
        return true;
    case EJson::Boolean:
        Out = std::get<bool>(Payload) ? 1.0 : 0.0;
        return true;
    case EJson::String:
        return JsonNumberText::Parse(std::get<FString>(Payload), Out);
    default:
        return false;
    }
}

// Reads into a local double first, so Out keeps its value when the read fails.
bool FJsonValue::TryGetNumber(float& Out) const
{
    double Value = 0.0;
    if (!TryGetNumber(Value))
    {
        return false;
    }
    Out = static_cast<float>(Value);
    return true;
}

bool FJsonValue::TryGetString(FString& Out) const
{
    switch (Type)
    {
    case EJson::String:
        Out = std::get<FString>(Payload);
        return true;
    case EJson::Number:
        // Append adds to the string, so whatever the caller had in Out must go first.
        Out.clear();
        JsonNumberText::Append(Out, std::get<double>(Payload));
        return true;
    case EJson::Boolean:
        Out = std::get<bool>(Payload) ? "true" : "false";
        return true;
    default:
        return false;
    }
}

// A string is compared with the two words before it is parsed as a number: "TRUE" gives true, "0"
// gives false, "2" gives true, and "yes" fails.
bool FJsonValue::TryGetBool(bool& Out) const
{
    switch (Type)
    {
    case EJson::Boolean:
        Out = std::get<bool>(Payload);
        return true;
    case EJson::Number:
        Out = std::get<double>(Payload) != 0.0;
        return true;
    case EJson::String:
    {
        const FString& Text = std::get<FString>(Payload);
        if (FStringUtil::EqualsIgnoreCase(Text, "true"))
        {
            Out = true;
            return true;
        }
        if (FStringUtil::EqualsIgnoreCase(Text, "false"))
        {
            Out = false;
            return true;
        }
        double Number = 0.0;
        if (JsonNumberText::Parse(Text, Number))
        {
            Out = Number != 0.0;
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

bool FJsonValue::TryGetArray(const FJsonValueArray*& Out) const
{
    if (Type != EJson::Array)
    {
        return false;
    }
    Out = &std::get<FJsonValueArray>(Payload);
    return true;
}

bool FJsonValue::TryGetObject(const std::shared_ptr<FJsonObject>*& Out) const
{
    if (Type != EJson::Object)
    {
        return false;
    }
    // Out points at the shared pointer inside this value; copy it to keep the object longer than
    // the value.
    Out = &std::get<std::shared_ptr<FJsonObject>>(Payload);
    return true;
}

double FJsonValue::AsNumber() const
{
    double Value = 0.0;
    return TryGetNumber(Value) ? Value : 0.0;
}

FString FJsonValue::AsString() const
{
    FString Value;
    return TryGetString(Value) ? Value : FString();
}

// False may mean either a value that reads as false or one that cannot be read as a bool;
// TryGetBool tells the two apart.
bool FJsonValue::AsBool() const
{
    bool Value = false;
    return TryGetBool(Value) && Value;
}

const FJsonValueArray& FJsonValue::AsArray() const
{
    // Static, so that the returned reference outlives the call.
    static const FJsonValueArray EmptyArray;
    return Type == EJson::Array ? std::get<FJsonValueArray>(Payload) : EmptyArray;
}

std::shared_ptr<FJsonObject> FJsonValue::AsObject() const
{
    if (Type == EJson::Object)
    {
        // This is the object in the tree itself, so changes made through it show up in the tree.
        return std::get<std::shared_ptr<FJsonObject>>(Payload);
    }
    // A fresh object each time: a shared one could be filled by one caller and seen by the next.
    return std::make_shared<FJsonObject>();
}
