/*
 * Gives typed access to the fields of a JSON object, stored by key as shared values. Readers look
 * the key up through FindValue or directly in the map, then leave any conversion to the value
 * itself. The Get functions answer a missing key with a default, the TryGet functions with false
 * or a null pointer, and the setters wrap their argument in a new value before storing it.
 */
#include "Json/JsonObject.h"

// The pointer is borrowed from the map's shared pointer, so it must not be kept across changes to
// the object.
const FJsonValue* FJsonObject::FindValue(const FString& Key) const
{
    const std::shared_ptr<FJsonValue>* Found = Values.Find(Key);
    return Found ? Found->get() : nullptr;
}

// Unlike FindValue this shares ownership: the value stays alive even if the field is later
// replaced. Null means the key is missing, while a JSON null stored by SetField comes back as a
// real value.
std::shared_ptr<FJsonValue> FJsonObject::TryGetField(const FString& Key) const
{
    const std::shared_ptr<FJsonValue>* Found = Values.Find(Key);
    return Found ? *Found : nullptr;
}

// Compares the stored type exactly, with no conversion.
bool FJsonObject::HasTypedField(EJson Type, const FString& Key) const
{
    const FJsonValue* Value = FindValue(Key);
    return Value && Value->Type == Type;
}

double FJsonObject::GetNumberField(const FString& Key) const
{
    const FJsonValue* Value = FindValue(Key);
    return Value ? Value->AsNumber() : 0.0;
}

FString FJsonObject::GetStringField(const FString& Key) const
{
    const FJsonValue* Value = FindValue(Key);
    return Value ? Value->AsString() : FString();
}

bool FJsonObject::GetBoolField(const FString& Key) const
{
    const FJsonValue* Value = FindValue(Key);
    return Value && Value->AsBool();
}

const FJsonValueArray& FJsonObject::GetArrayField(const FString& Key) const
{
    // The function returns a reference, so a missing key needs an array that outlives the call;
    // all such calls share this one.
    static const FJsonValueArray EmptyArray;
    const FJsonValue* Value = FindValue(Key);
    return Value ? Value->AsArray() : EmptyArray;
}

std::shared_ptr<FJsonObject> FJsonObject::GetObjectField(const FString& Key) const
{
    const FJsonValue* Value = FindValue(Key);
    // A missing key gives a fresh empty object, never null. It is not stored here, so fields set
    // on it do not reach this object.
    return Value ? Value->AsObject() : std::make_shared<FJsonObject>();
}

bool FJsonObject::TryGetNumberField(const FString& Key, double& Out) const
{
    const FJsonValue* Value = FindValue(Key);
    return Value && Value->TryGetNumber(Out);
}

bool FJsonObject::TryGetNumberField(const FString& Key, float& Out) const
{
    const FJsonValue* Value = FindValue(Key);
    return Value && Value->TryGetNumber(Out);
}

bool FJsonObject::TryGetStringField(const FString& Key, FString& Out) const
{
    const FJsonValue* Value = FindValue(Key);
    return Value && Value->TryGetString(Out);
}

bool FJsonObject::TryGetBoolField(const FString& Key, bool& Out) const
{
    const FJsonValue* Value = FindValue(Key);
    return Value && Value->TryGetBool(Out);
}

// Out receives a pointer, not a copy, and is left untouched when the key is missing.
bool FJsonObject::TryGetArrayField(const FString& Key, const FJsonValueArray*& Out) const
{
    const FJsonValue* Value = FindValue(Key);
    return Value && Value->TryGetArray(Out);
}

bool FJsonObject::TryGetObjectField(const FString& Key, const std::shared_ptr<FJsonObject>*& Out) const
{
    const FJsonValue* Value = FindValue(Key);
    return Value && Value->TryGetObject(Out);
}

void FJsonObject::SetField(const FString& Key, std::shared_ptr<FJsonValue> Value)
{
    // A null pointer is stored as a JSON null, so the field still exists and readers have a value
    // to call.
    Values.Add(Key, Value ? std::move(Value) : FJsonValue::MakeNull());
}

void FJsonObject::SetNumberField(const FString& Key, double Value)
{
    Values.Add(Key, FJsonValue::MakeNumber(Value));
}

void FJsonObject::SetStringField(const FString& Key, FString Value)
{
    Values.Add(Key, FJsonValue::MakeString(std::move(Value)));
}

void FJsonObject::SetBoolField(const FString& Key, bool Value)
{
    Values.Add(Key, FJsonValue::MakeBool(Value));
}

void FJsonObject::SetArrayField(const FString& Key, FJsonValueArray Value)
{
    Values.Add(Key, FJsonValue::MakeArray(std::move(Value)));
}

// A null pointer goes to MakeObject as it is; the replacement by a JSON null happens in SetField
// alone.
void FJsonObject::SetObjectField(const FString& Key, std::shared_ptr<FJsonObject> Value)
{
    Values.Add(Key, FJsonValue::MakeObject(std::move(Value)));
}
