#pragma once

// One JSON value. Values are made with the Make* functions and shared (std::shared_ptr); their kind
// never changes after construction.
//
// The readers convert leniently between scalar kinds, as game data written by hand mixes them:
// - a number reads as a string (its shortest round-trip text, integers without a fraction) and as a
//   bool (true when non-zero);
// - a bool reads as a number (1 or 0) and as a string ("true" or "false");
// - a string reads as a number only when the whole text is a decimal number ("12", "-0.5", "1e3";
//   no spaces, no hex, no inf/nan), and as a bool when it is "true"/"false" in any case or a number;
// - arrays, objects, null and None convert to nothing else.
// TryGet* return false and leave Out untouched when the value cannot be read as the type; As* give
// 0, "", false, an empty array or a new empty object instead.

#include "Json/JsonTypes.h"

#include <variant>

class FJsonValue
{
    struct FPrivateToken
    {
        explicit FPrivateToken() = default;
    };
    using FPayload =
        std::variant<std::monostate, double, bool, FString, FJsonValueArray, std::shared_ptr<FJsonObject>>;

public:
    static std::shared_ptr<FJsonValue> MakeNone();
    static std::shared_ptr<FJsonValue> MakeNull();
    static std::shared_ptr<FJsonValue> MakeString(FString Value);
    static std::shared_ptr<FJsonValue> MakeNumber(double Value);
    static std::shared_ptr<FJsonValue> MakeBool(bool Value);
    static std::shared_ptr<FJsonValue> MakeArray(FJsonValueArray Values);
    // A null object pointer makes a null value.
    static std::shared_ptr<FJsonValue> MakeObject(std::shared_ptr<FJsonObject> Object);

    // Only callable through the Make* functions (the token is private); public for std::make_shared.
    FJsonValue(FPrivateToken, EJson InType, FPayload InPayload) : Type(InType), Payload(std::move(InPayload))
    {
    }

    const EJson Type;

    bool TryGetNumber(double& Out) const;
    bool TryGetNumber(float& Out) const;
    bool TryGetString(FString& Out) const;
    bool TryGetBool(bool& Out) const;
    // Out points into this value and stays valid while the value lives.
    bool TryGetArray(const FJsonValueArray*& Out) const;
    bool TryGetObject(const std::shared_ptr<FJsonObject>*& Out) const;

    double AsNumber() const;
    FString AsString() const;
    bool AsBool() const;
    // An empty array when this is not an array.
    const FJsonValueArray& AsArray() const;
    // When this is not an object: a new empty object (never null; changing it changes nothing else).
    std::shared_ptr<FJsonObject> AsObject() const;
    // True for JSON null and for None.
    bool IsNull() const { return Type == EJson::Null || Type == EJson::None; }

private:
    FPayload Payload;
};
