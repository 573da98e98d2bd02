/*
 * Converts reflected property values to and from JSON and compares them, by switching on the
 * property type and treating the value as raw memory of that type. ReadValue and ApplyProperties
 * call each other for nested structs, while WriteValue and Identical recurse into fields and
 * elements themselves. The innermost read that fails words the error, and the levels around it put
 * their key or index in front. Reading changes the target as it goes, so after a failure the
 * fields read before it keep their new values. A new property type needs a case in each of the
 * three switches.
 */
#include "PropertyJson.h"

#include "Json/JsonValue.h"
#include "Logging/LogMacros.h"
#include "Materials/MaterialInterface.h"
#include "Misc/StringUtil.h"
#include "UObject/Object.h"
#include "UObject/UObjectGlobals.h"

#include <cmath>

DEFINE_LOG_CATEGORY_STATIC(LogPropertyJson, Log);

namespace
{
// Gives the words for the "found ..." half of an error message; the return after the switch covers
// a value outside the enum.
const char* KindName(EJson Type)
{
    switch (Type)
    {
    case EJson::None:
    case EJson::Null:
        return "null";
    case EJson::String:
        return "a string";
    case EJson::Number:
        return "a number";
    case EJson::Boolean:
        return "a boolean";
    case EJson::Array:
        return "an array";
    case EJson::Object:
        return "an object";
    }
    return "a value";
}

// Callers run this before they use a typed accessor. The match is strict, with no conversion: the
// string "1" is refused as a number with "expected a number, found a string". OutError is left
// alone on success.
bool Expect(const FJsonValue& Json, EJson Type, const char* Wanted, FString& OutError)
{
    if (Json.Type != Type)
    {
        OutError = FString("expected ") + Wanted + ", found " + KindName(Json.Type);
        return false;
    }
    return true;
}

// Out is already overwritten when a number that is not finite is refused, so callers read into a
// local and store it only on success.
bool ReadNumber(const FJsonValue& Json, double& Out, FString& OutError)
{
    if (!Expect(Json, EJson::Number, "a number", OutError))
    {
        return false;
    }
    Out = Json.AsNumber();
    if (!std::isfinite(Out))
    {
        OutError = "the number is not finite";
        return false;
    }
    return true;
}

// Out is both input and output. The object form may leave names out, and those components keep
// what the caller put in, so Out must hold the current value beforehand: {"Z": 50} applied to 10,
// 20, 30 gives 10, 20, 50. The array form has no such gaps and needs exactly three numbers.
bool ReadTriple(const FJsonValue& Json, double Out[3], FString& OutError, const char* Names[3])
{
    if (Json.Type == EJson::Object)
    {
        const auto& Object = *Json.AsObject();
        for (int I = 0; I < 3; ++I)
        {
            if (const auto Field = Object.TryGetField(Names[I]))
            {
                if (!ReadNumber(*Field, Out[I], OutError))
                {
                    // Puts the component in front of the message, as in "Y: expected a number,
                    // found a string".
                    OutError = FString(Names[I]) + ": " + OutError;
                    return false;
                }
            }
        }
        return true;
    }
    if (Json.Type != EJson::Array || Json.AsArray().size() != 3)
    {
        OutError = FString("expected [") + Names[0] + ", " + Names[1] + ", " + Names[2] + "]";
        return false;
    }
    for (int I = 0; I < 3; ++I)
    {
        if (!ReadNumber(*Json.AsArray()[size_t(I)], Out[I], OutError))
        {
            return false;
        }
    }
    return true;
}

// The order of the names must match the order in which callers fill and unpack their three
// doubles; swapping two would swap components in the object form only.
const char* VectorNames[3] = {"X", "Y", "Z"};
const char* RotatorNames[3] = {"Pitch", "Yaw", "Roll"};
} // namespace

// Value points at the property's own storage, not at its container, and must really hold the type
// that Property names, since nothing here can check the casts. A single number, name or vector is
// stored only after its checks, so a failed read leaves it as it was; transforms, structs and
// arrays may be left partly changed.
bool FPropertyJson::ReadValue(const FProperty& Property, void* Value, const FJsonValue& Json,
                              FString& OutError)
{
    switch (Property.Type)
    {
    case EPropertyType::Bool:
        if (!Expect(Json, EJson::Boolean, "true or false", OutError))
        {
            return false;
        }
        *static_cast<bool*>(Value) = Json.AsBool();
        return true;
    case EPropertyType::Int32:
    {
        double Number = 0.0;
        if (!ReadNumber(Json, Number, OutError))
        {
            return false;
        }
        // The range is tested while the number is still a double, because converting an
        // out-of-range double to an integer is undefined. 2.0 passes; 2.5 and 3000000000 are
        // refused.
        if (Number != std::floor(Number) || Number < -2147483648.0 || Number > 2147483647.0)
        {
            OutError = "expected a whole number";
            return false;
        }
        *static_cast<int32*>(Value) = static_cast<int32>(Number);
        return true;
    }
    case EPropertyType::Byte:
    {
        double Number = 0.0;
        if (!ReadNumber(Json, Number, OutError))
        {
            return false;
        }
        // Same order as for int32, test first and cast after: 255 passes, 256 and -1 are refused.
        if (Number != std::floor(Number) || Number < 0.0 || Number > 255.0)
        {
            OutError = "expected a whole number from 0 to 255";
            return false;
        }
        *static_cast<uint8*>(Value) = static_cast<uint8>(Number);
        return true;
    }
    case EPropertyType::Float:
    case EPropertyType::Double:
    {
        double Number = 0.0;
        if (!ReadNumber(Json, Number, OutError))
        {
            return false;
        }
        // The cast has to follow the property's real width; storing a double in a float's place
        // would write over the memory behind it.
        if (Property.Type == EPropertyType::Float)
        {
            *static_cast<float*>(Value) = static_cast<float>(Number);
        }
        else
        {
            *static_cast<double*>(Value) = Number;
        }
        return true;
    }
    case EPropertyType::Enum:
    {
        if (!Expect(Json, EJson::String, "an enum name", OutError))
        {
            return false;
        }
        int64 EnumValue = 0;
        // A property with no enum attached refuses each name, and the test for it must come first
        // because the lookup goes through that pointer.
        if (!Property.Enum || !Property.Enum->TryGetValueByName(Json.AsString(), EnumValue))
        {
            OutError = "\"" + Json.AsString() + "\" is not a value of " +
                       (Property.Enum ? Property.Enum->GetName() : "");
            return false;
        }
        Property.SetEnumValue(Value, EnumValue);
        return true;
    }
    case EPropertyType::Name:
    case EPropertyType::String:
        if (!Expect(Json, EJson::String, "a string", OutError))
        {
            return false;
        }
        if (Property.Type == EPropertyType::Name)
        {
            *static_cast<FName*>(Value) = FName(Json.AsString());
        }
        else
        {
            *static_cast<FString*>(Value) = Json.AsString();
        }
        return true;
    case EPropertyType::Vector:
    {
        double V[3] = {0, 0, 0};
        FVector& Target = *static_cast<FVector*>(Value);
        // Starts from the current vector so that components missing from the object form survive.
        // Target itself is assigned only after the whole triple was read.
        V[0] = Target.X, V[1] = Target.Y, V[2] = Target.Z;
        if (!ReadTriple(Json, V, OutError, VectorNames))
        {
            return false;
        }
        Target = FVector(V[0], V[1], V[2]);
        return true;
    }
    case EPropertyType::Rotator:
    {
        FRotator& Target = *static_cast<FRotator*>(Value);
        // Pitch, yaw, roll is the order of RotatorNames and of the constructor call below; the
        // three have to stay in step.
        double V[3] = {Target.Pitch, Target.Yaw, Target.Roll};
        if (!ReadTriple(Json, V, OutError, RotatorNames))
        {
            return false;
        }
        Target = FRotator(V[0], V[1], V[2]);
        return true;
    }
    case EPropertyType::Transform:
    {
        if (!Expect(Json, EJson::Object, "an object with Location, Rotation and Scale", OutError))
        {
            return false;
        }
        FTransform& Target = *static_cast<FTransform*>(Value);
        const FJsonObject& Object = *Json.AsObject();
        // Fields are applied one by one in the order of iteration, and those not present keep
        // their current value. If both "Rotation" and "Quat" are given, the one visited last wins.
        for (const auto& [Key, Field] : Object.Values)
        {
            // Location and scale share a branch since both are X, Y, Z triples; bLocation picks
            // which one is read and written back.
            if (FStringUtil::EqualsIgnoreCase(Key, "Location") || FStringUtil::EqualsIgnoreCase(Key, "Scale"))
            {
                const bool bLocation = FStringUtil::EqualsIgnoreCase(Key, "Location");
                const FVector Old = bLocation ? Target.GetLocation() : Target.GetScale3D();
                double V[3] = {Old.X, Old.Y, Old.Z};
                if (!ReadTriple(*Field, V, OutError, VectorNames))
                {
                    OutError = Key + ": " + OutError;
                    return false;
                }
                bLocation ? Target.SetLocation(FVector(V[0], V[1], V[2]))
                          : Target.SetScale3D(FVector(V[0], V[1], V[2]));
            }
            else if (FStringUtil::EqualsIgnoreCase(Key, "Rotation"))
            {
                // The current rotation is turned into angles first, so that {"Yaw": 90} changes
                // the yaw and keeps the pitch and roll it had.
                const FRotator Old = Target.Rotator();
                double V[3] = {Old.Pitch, Old.Yaw, Old.Roll};
                if (!ReadTriple(*Field, V, OutError, RotatorNames))
                {
                    OutError = Key + ": " + OutError;
                    return false;
                }
                Target.SetRotation(FRotator(V[0], V[1], V[2]).Quaternion());
            }
            else if (FStringUtil::EqualsIgnoreCase(Key, "Quat"))
            {
                // The rotation exactly as stored; written by levels for rotations a rotator would
                // round.
                double Q[4] = {0, 0, 0, 1};
                // A quaternion has no partial form: its four numbers only mean something together,
                // so anything but an array of four is refused.
                if (Field->Type != EJson::Array || Field->AsArray().size() != 4)
                {
                    OutError = Key + ": expected [X, Y, Z, W]";
                    return false;
                }
                for (int I = 0; I < 4; ++I)
                {
                    if (!ReadNumber(*Field->AsArray()[size_t(I)], Q[I], OutError))
                    {
                        OutError = Key + ": " + OutError;
                        return false;
                    }
                }
                // The numbers are handed over as read, with no detour through angles and no
                // normalizing in this code.
                Target.SetRotation(FQuat(Q[0], Q[1], Q[2], Q[3]));
            }
            else
            {
                OutError = "unknown transform field \"" + Key + "\"";
                return false;
            }
        }
        return true;
    }
    case EPropertyType::Object:
    {
        UObject*& Target = *static_cast<UObject**>(Value);
        // Null has to be handled before the string check below, which would refuse it. It clears
        // the reference and counts as success.
        if (Json.IsNull())
        {
            Target = nullptr;
            return true;
        }
        if (!Expect(Json, EJson::String, "an asset path or null", OutError))
        {
            return false;
        }
        // The property's class goes along with the path as the type of object wanted.
        UObject* Loaded = StaticLoadObject(Property.PropertyClass, nullptr, Json.AsString());
        // A missing or broken material costs its looks only: the plain lit material stands in, and
        // the level or mesh that names it loads on.
        if (!Loaded && Property.PropertyClass && Property.PropertyClass->IsChildOf<UMaterialInterface>())
        {
            UE_LOG(LogPropertyJson, Warning, "{}: no material at \"{}\"; the plain material stands in",
                   Property.Name.ToString(), Json.AsString());
            // The reference becomes null and the path is not kept, so a later WriteValue of this
            // property gives null. Other asset classes fall through to the error below.
            Target = nullptr;
            return true;
        }
        if (!Loaded)
        {
            OutError = "no " +
                       (Property.PropertyClass ? Property.PropertyClass->GetName() : FString("asset")) +
                       " at \"" + Json.AsString() + "\"";
            return false;
        }
        Target = Loaded;
        return true;
    }
    case EPropertyType::Struct:
        if (!Expect(Json, EJson::Object, "an object", OutError))
        {
            return false;
        }
        // The struct's own start serves as the container, because its fields are located relative
        // to it and not to the outer object.
        return Property.Struct && ApplyProperties(*Property.Struct, Value, *Json.AsObject(), OutError);
    case EPropertyType::Array:
    {
        if (!Expect(Json, EJson::Array, "an array", OutError))
        {
            return false;
        }
        const FJsonValueArray& Items = Json.AsArray();
        // Emptying the array first drops the old elements. Without it, an item that sets only some
        // fields of a struct would mix with leftovers of the element that stood at the same index.
        Property.ResizeArray(Value, 0);
        Property.ResizeArray(Value, static_cast<int32>(Items.size()));
        for (size_t I = 0; I < Items.size(); ++I)
        {
            // Element addresses are taken only after the final resize, since growing the array
            // could move its storage.
            if (!ReadValue(*Property.Inner, Property.GetArrayElement(Value, int32(I)), *Items[I], OutError))
            {
                // Together with the keys added by ApplyProperties this builds a path such as
                // "Points: [2]: Y: expected a number, found null".
                OutError = "[" + std::to_string(I) + "]: " + OutError;
                return false;
            }
        }
        return true;
    }
    }
    // Each case above returns, so this is reached only for a type that has none.
    OutError = "unsupported property type";
    return false;
}

// Stops at the first unknown name or bad value and does not roll back what it has already applied.
// An empty object succeeds and changes nothing.
bool FPropertyJson::ApplyProperties(const UStruct& Type, void* Container, const FJsonObject& Properties,
                                    FString& OutError)
{
    for (const auto& [Key, Json] : Properties.Values)
    {
        const FProperty* Property = Type.FindPropertyByName(FName(Key));
        if (!Property)
        {
            OutError = "\"" + Key + "\" is not a property of " + Type.GetName();
            return false;
        }
        // The nested message goes into a local first, so that the key can be put in front of it.
        FString Inner;
        if (!ReadValue(*Property, Property->ContainerPtrToValuePtr(Container), *Json, Inner))
        {
            OutError = Key + ": " + Inner;
            return false;
        }
    }
    return true;
}

namespace
{
std::shared_ptr<FJsonValue> Numbers(std::initializer_list<double> Values)
{
    FJsonValueArray Items;
    Items.reserve(Values.size());
    for (const double Value : Values)
    {
        Items.push_back(FJsonValue::MakeNumber(Value));
    }
    return FJsonValue::MakeArray(std::move(Items));
}
} // namespace

// The counterpart of ReadValue. It returns a value object on each path, so callers use the result
// without a null check.
std::shared_ptr<FJsonValue> FPropertyJson::WriteValue(const FProperty& Property, const void* Value)
{
    switch (Property.Type)
    {
    case EPropertyType::Bool:
        return FJsonValue::MakeBool(*static_cast<const bool*>(Value));
    case EPropertyType::Int32:
        return FJsonValue::MakeNumber(*static_cast<const int32*>(Value));
    case EPropertyType::Byte:
        return FJsonValue::MakeNumber(*static_cast<const uint8*>(Value));
    case EPropertyType::Float:
        return FJsonValue::MakeNumber(*static_cast<const float*>(Value));
    case EPropertyType::Double:
        return FJsonValue::MakeNumber(*static_cast<const double*>(Value));
    case EPropertyType::Enum:
    {
        const int64 Number = Property.GetEnumValue(Value);
        const FString Name = Property.Enum ? Property.Enum->GetNameStringByValue(Number) : FString();
        return Name.empty() ? FJsonValue::MakeNumber(double(Number)) : FJsonValue::MakeString(Name);
    }
    case EPropertyType::Name:
        return FJsonValue::MakeString(static_cast<const FName*>(Value)->ToString());
    case EPropertyType::String:
        return FJsonValue::MakeString(*static_cast<const FString*>(Value));
    case EPropertyType::Vector:
    {
        const FVector& V = *static_cast<const FVector*>(Value);
        return Numbers({V.X, V.Y, V.Z});
    }
    case EPropertyType::Rotator:
    {
        const FRotator& R = *static_cast<const FRotator*>(Value);
        return Numbers({R.Pitch, R.Yaw, R.Roll});
    }
    case EPropertyType::Transform:
    {
        const FTransform& T = *static_cast<const FTransform*>(Value);
        auto Object = std::make_shared<FJsonObject>();
        const FVector L = T.GetLocation();
        const FQuat Q = T.GetRotation();
        const FVector S = T.GetScale3D();
        // The location is written even when it is zero, so a transform never becomes an empty
        // object.
        Object->SetField("Location", Numbers({L.X, L.Y, L.Z}));
        // Only a rotation other than none is written, and then exactly.
        if (!(Q.X == 0.0 && Q.Y == 0.0 && Q.Z == 0.0 && Q.W == 1.0))
        {
            Object->SetField("Quat", Numbers({Q.X, Q.Y, Q.Z, Q.W}));
        }
        // The comparison is exact: a scale of 1.0001 on one axis is enough to write all three.
        if (!(S.X == 1.0 && S.Y == 1.0 && S.Z == 1.0))
        {
            Object->SetField("Scale", Numbers({S.X, S.Y, S.Z}));
        }
        return FJsonValue::MakeObject(Object);
    }
    case EPropertyType::Object:
    {
        const UObject* Object = *static_cast<const UObject* const*>(Value);
        FString Path;
        // An object without a known path gives the same null as an empty reference, so the two
        // look alike in the JSON.
        return Object && FindAssetPath(Object, Path) ? FJsonValue::MakeString(Path) : FJsonValue::MakeNull();
    }
    case EPropertyType::Struct:
    {
        auto Object = std::make_shared<FJsonObject>();
        if (Property.Struct)
        {
            // Writes each field, changed or not. As the level writer compares a struct property as
            // a whole, one differing field brings the complete struct into the file.
            for (const FProperty* Field : Property.Struct->GetAllProperties())
            {
                Object->SetField(Field->Name.ToString(),
                                 WriteValue(*Field, Field->ContainerPtrToValuePtr(Value)));
            }
        }
        return FJsonValue::MakeObject(Object);
    }
    case EPropertyType::Array:
    {
        FJsonValueArray Items;
        const int32 Num = Property.GetArrayNum(Value);
        Items.reserve(size_t(Num));
        for (int32 I = 0; I < Num; ++I)
        {
            // The const_cast is there because GetArrayElement takes a non-const pointer; the
            // element is only read.
            Items.push_back(
                WriteValue(*Property.Inner, Property.GetArrayElement(const_cast<void*>(Value), I)));
        }
        return FJsonValue::MakeArray(std::move(Items));
    }
    }
    // Reached only for a property type without a case, which is written as null.
    return FJsonValue::MakeNull();
}

// The level writer leaves out what this calls identical, so a wrong "true" would lose a value on
// saving, while a wrong "false" only makes the file longer. That is why no tolerance is used on
// numbers.
bool FPropertyJson::Identical(const FProperty& Property, const void* A, const void* B)
{
    switch (Property.Type)
    {
    case EPropertyType::Bool:
        return *static_cast<const bool*>(A) == *static_cast<const bool*>(B);
    case EPropertyType::Int32:
        return *static_cast<const int32*>(A) == *static_cast<const int32*>(B);
    case EPropertyType::Byte:
        return *static_cast<const uint8*>(A) == *static_cast<const uint8*>(B);
    case EPropertyType::Float:
        return *static_cast<const float*>(A) == *static_cast<const float*>(B);
    case EPropertyType::Double:
        return *static_cast<const double*>(A) == *static_cast<const double*>(B);
    case EPropertyType::Enum:
        return Property.GetEnumValue(A) == Property.GetEnumValue(B);
    case EPropertyType::Name:
        // Compares the same text that WriteValue writes, so a difference that would show in the
        // file counts as a change.
        return static_cast<const FName*>(A)->ToString() == static_cast<const FName*>(B)->ToString();
    case EPropertyType::String:
        return *static_cast<const FString*>(A) == *static_cast<const FString*>(B);
    case EPropertyType::Vector:
        return *static_cast<const FVector*>(A) == *static_cast<const FVector*>(B);
    case EPropertyType::Rotator:
    {
        const FRotator& RA = *static_cast<const FRotator*>(A);
        const FRotator& RB = *static_cast<const FRotator*>(B);
        // Angles are compared as stored: yaws of 0 and 360 differ, although they describe the same
        // direction.
        return RA.Pitch == RB.Pitch && RA.Yaw == RB.Yaw && RA.Roll == RB.Roll;
    }
    case EPropertyType::Transform:
    {
        const FTransform& TA = *static_cast<const FTransform*>(A);
        const FTransform& TB = *static_cast<const FTransform*>(B);
        const FQuat QA = TA.GetRotation();
        const FQuat QB = TB.GetRotation();
        // The quaternions are compared by component as well, so Q and its negation count as
        // different even though they rotate alike.
        return TA.GetLocation() == TB.GetLocation() && TA.GetScale3D() == TB.GetScale3D() && QA.X == QB.X &&
               QA.Y == QB.Y && QA.Z == QB.Z && QA.W == QB.W;
    }
    case EPropertyType::Object:
        // This compares which object is referenced, not its contents; two separate objects with
        // equal properties differ.
        return *static_cast<const UObject* const*>(A) == *static_cast<const UObject* const*>(B);
    case EPropertyType::Struct:
        // Fields are compared one by one, not as a block of memory, so padding bytes have no say.
        // A property without a struct type has nothing to compare and counts as equal.
        if (Property.Struct)
        {
            for (const FProperty* Field : Property.Struct->GetAllProperties())
            {
                if (!Identical(*Field, Field->ContainerPtrToValuePtr(A), Field->ContainerPtrToValuePtr(B)))
                {
                    return false;
                }
            }
        }
        return true;
    case EPropertyType::Array:
    {
        const int32 Num = Property.GetArrayNum(A);
        // Equal lengths are required first, which also makes each index below valid in both
        // arrays.
        if (Num != Property.GetArrayNum(B))
        {
            return false;
        }
        for (int32 I = 0; I < Num; ++I)
        {
            if (!Identical(*Property.Inner, Property.GetArrayElement(const_cast<void*>(A), I),
                           Property.GetArrayElement(const_cast<void*>(B), I)))
            {
                return false;
            }
        }
        return true;
    }
    }
    return false;
}
