#pragma once

// A JSON object: fields in the order they were added (or written in the text), looked up without
// regard to case. Adding a key that is already there (in any case) replaces its value in place; the
// field keeps its position and its first spelling.
//
// Plain getters give 0, "", false, an empty array or a new empty object when the key is missing or
// its value cannot be read as the type; try-getters return false then and leave Out untouched. The
// conversions between kinds are those of FJsonValue.

#include "Containers/OrderedMap.h"
#include "Json/JsonValue.h"

class FJsonObject
{
public:
    // Never holds a null pointer when filled through the setters or the reader.
    TStringMap<std::shared_ptr<FJsonValue>> Values;

    // Null when the key is missing.
    std::shared_ptr<FJsonValue> TryGetField(const FString& Key) const;
    bool HasField(const FString& Key) const { return Values.Contains(Key); }
    // True when the field exists and holds exactly that kind (no conversion).
    bool HasTypedField(EJson Type, const FString& Key) const;

    double GetNumberField(const FString& Key) const;
    FString GetStringField(const FString& Key) const;
    bool GetBoolField(const FString& Key) const;
    const FJsonValueArray& GetArrayField(const FString& Key) const;
    std::shared_ptr<FJsonObject> GetObjectField(const FString& Key) const;

    bool TryGetNumberField(const FString& Key, double& Out) const;
    bool TryGetNumberField(const FString& Key, float& Out) const;
    bool TryGetStringField(const FString& Key, FString& Out) const;
    bool TryGetBoolField(const FString& Key, bool& Out) const;
    bool TryGetArrayField(const FString& Key, const FJsonValueArray*& Out) const;
    bool TryGetObjectField(const FString& Key, const std::shared_ptr<FJsonObject>*& Out) const;

    // A null Value (or a null Object) is stored as JSON null.
    void SetField(const FString& Key, std::shared_ptr<FJsonValue> Value);
    void SetNumberField(const FString& Key, double Value);
    void SetStringField(const FString& Key, FString Value);
    void SetBoolField(const FString& Key, bool Value);
    void SetArrayField(const FString& Key, FJsonValueArray Value);
    void SetObjectField(const FString& Key, std::shared_ptr<FJsonObject> Value);
    void RemoveField(const FString& Key) { Values.Remove(Key); }

private:
    const FJsonValue* FindValue(const FString& Key) const;
};
