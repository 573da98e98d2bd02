#pragma once

// Reading reflected property values from the JSON of level and asset files:
//   bool true/false; int32, float, double numbers; enums by entry name ("QueryAndPhysics",
//   "ECC_Vehicle" or "Vehicle"); names and strings as strings; vectors [X, Y, Z]; rotators
//   [Pitch, Yaw, Roll]; transforms {"Location": [...], "Rotation": [...], "Scale": [...]};
//   object references as asset paths ("/Game/...", "/Engine/...") or null; structs as objects of
//   their properties (fields left out keep their values); arrays as JSON arrays (replacing the
//   whole array).

#include "CoreMinimal.h"
#include "Json/JsonObject.h"
#include "UObject/Class.h"

struct FPropertyJson
{
    // Container is the object (as UObject*) or the struct the properties belong to. Unknown property
    // names are errors. OutError names the property path.
    static bool ApplyProperties(const UStruct& Type, void* Container, const FJsonObject& Properties,
                                FString& OutError);
    static bool ReadValue(const FProperty& Property, void* Value, const FJsonValue& Json, FString& OutError);
    // The JSON that ReadValue turns back into the same value: numbers in their shortest exact form,
    // transforms with their quaternion ("Quat"), object references by the asset path they were
    // loaded from (null for an object that no path loads).
    static std::shared_ptr<FJsonValue> WriteValue(const FProperty& Property, const void* Value);
    // Exact equality of two values of the property's type.
    static bool Identical(const FProperty& Property, const void* A, const void* B);
};
