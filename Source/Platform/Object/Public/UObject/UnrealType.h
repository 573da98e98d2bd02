#pragma once

// Reflected properties: a name, a value type and a way to reach the value inside its container (an
// object or a struct). Enough for the level files to set and read component and actor properties by
// name, and for a writer to walk them back out.

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"

#include <functional>
#include <memory>
#include <vector>

class UObject;

enum class EPropertyType : uint8
{
    Bool,
    Int32,
    Float,
    Double,
    Enum,
    Name,
    String,
    Vector,
    Rotator,
    Transform,
    // A UObject pointer; PropertyClass says what it may point to. Level files store asset paths.
    Object,
    Struct,
    Array,
};

class FProperty
{
public:
    FName Name;
    EPropertyType Type = EPropertyType::Int32;
    // Object: the class of the object pointed to.
    UClass* PropertyClass = nullptr;
    // Struct: its layout.
    UScriptStruct* Struct = nullptr;
    // Enum: its value names.
    UEnum* Enum = nullptr;
    // Array: the element property (its address function is the identity).
    std::shared_ptr<FProperty> Inner;

    // Container is the object (as UObject*) or the struct the property was declared on.
    void* ContainerPtrToValuePtr(void* Container) const { return Access(Container); }
    const void* ContainerPtrToValuePtr(const void* Container) const
    {
        return Access(const_cast<void*>(Container));
    }

    // Enum values of any underlying size.
    int64 GetEnumValue(const void* Value) const { return EnumGet(Value); }
    void SetEnumValue(void* Value, int64 NewValue) const { EnumSet(Value, NewValue); }

    // Array values (std::vector of the inner type).
    int32 GetArrayNum(const void* Value) const { return ArrayNum(Value); }
    void ResizeArray(void* Value, int32 Num) const { ArrayResize(Value, Num); }
    void* GetArrayElement(void* Value, int32 Index) const { return ArrayElement(Value, Index); }

    // Builds a property for a data member; the value type is deduced from the member's type.
    template <typename TContainer, typename TMember>
    static FProperty Make(FName InName, TMember TContainer::*Member)
    {
        FProperty Result = MakeForType<TMember>(InName);
        Result.Access = [Member](void* Container) -> void*
        {
            if constexpr (std::is_base_of_v<UObject, TContainer>)
            {
                return &(static_cast<TContainer*>(static_cast<UObject*>(Container))->*Member);
            }
            else
            {
                return &(static_cast<TContainer*>(Container)->*Member);
            }
        };
        return Result;
    }

    // A property of type TValue reached through a function (for values that are not plain members,
    // such as one channel of a response table).
    template <typename TValue> static FProperty MakeCustom(FName InName, std::function<void*(void*)> Accessor)
    {
        FProperty Result = MakeForType<TValue>(InName);
        Result.Access = std::move(Accessor);
        return Result;
    }

    template <typename TValue> static FProperty MakeForType(FName InName);

private:
    std::function<void*(void*)> Access;
    int64 (*EnumGet)(const void*) = nullptr;
    void (*EnumSet)(void*, int64) = nullptr;
    int32 (*ArrayNum)(const void*) = nullptr;
    void (*ArrayResize)(void*, int32) = nullptr;
    void* (*ArrayElement)(void*, int32) = nullptr;
};

namespace PropertyTypeTraits
{
template <typename T> struct TIsVector : std::false_type
{
};
template <typename T, typename A> struct TIsVector<std::vector<T, A>> : std::true_type
{
    using Element = T;
};
template <typename T>
concept CHasStaticStruct = requires
{
    T::StaticStruct();
};
} // namespace PropertyTypeTraits

template <typename TValue> FProperty FProperty::MakeForType(FName InName)
{
    FProperty Result;
    Result.Name = InName;
    Result.Access = [](void* Value) { return Value; };
    if constexpr (std::is_same_v<TValue, bool>)
    {
        Result.Type = EPropertyType::Bool;
    }
    else if constexpr (std::is_same_v<TValue, int32>)
    {
        Result.Type = EPropertyType::Int32;
    }
    else if constexpr (std::is_same_v<TValue, float>)
    {
        Result.Type = EPropertyType::Float;
    }
    else if constexpr (std::is_same_v<TValue, double>)
    {
        Result.Type = EPropertyType::Double;
    }
    else if constexpr (std::is_enum_v<TValue>)
    {
        Result.Type = EPropertyType::Enum;
        Result.Enum = StaticEnum<TValue>();
        Result.EnumGet = [](const void* Value) -> int64
        { return static_cast<int64>(*static_cast<const TValue*>(Value)); };
        Result.EnumSet = [](void* Value, int64 NewValue)
        { *static_cast<TValue*>(Value) = static_cast<TValue>(NewValue); };
    }
    else if constexpr (std::is_same_v<TValue, FName>)
    {
        Result.Type = EPropertyType::Name;
    }
    else if constexpr (std::is_same_v<TValue, FString>)
    {
        Result.Type = EPropertyType::String;
    }
    else if constexpr (std::is_same_v<TValue, FVector>)
    {
        Result.Type = EPropertyType::Vector;
    }
    else if constexpr (std::is_same_v<TValue, FRotator>)
    {
        Result.Type = EPropertyType::Rotator;
    }
    else if constexpr (std::is_same_v<TValue, FTransform>)
    {
        Result.Type = EPropertyType::Transform;
    }
    else if constexpr (std::is_pointer_v<TValue>)
    {
        using TPointee = std::remove_cv_t<std::remove_pointer_t<TValue>>;
        static_assert(std::is_base_of_v<UObject, TPointee>, "object properties point to UObjects");
        Result.Type = EPropertyType::Object;
        Result.PropertyClass = TPointee::StaticClass();
    }
    else if constexpr (PropertyTypeTraits::TIsVector<TValue>::value)
    {
        using TElement = typename PropertyTypeTraits::TIsVector<TValue>::Element;
        Result.Type = EPropertyType::Array;
        Result.Inner = std::make_shared<FProperty>(MakeForType<TElement>(InName));
        Result.ArrayNum = [](const void* Value)
        { return static_cast<int32>(static_cast<const TValue*>(Value)->size()); };
        Result.ArrayResize = [](void* Value, int32 Num)
        { static_cast<TValue*>(Value)->resize(static_cast<size_t>(Num)); };
        Result.ArrayElement = [](void* Value, int32 Index) -> void*
        { return &(*static_cast<TValue*>(Value))[static_cast<size_t>(Index)]; };
    }
    else if constexpr (PropertyTypeTraits::CHasStaticStruct<TValue>)
    {
        Result.Type = EPropertyType::Struct;
        Result.Struct = TValue::StaticStruct();
    }
    else
    {
        static_assert(sizeof(TValue) == 0, "this member type cannot be reflected");
    }
    return Result;
}
