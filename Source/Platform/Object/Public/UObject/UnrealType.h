#pragma once

// Reflected properties: a name, a value type and a way to reach the value inside its container (an
// object or a struct). Enough for the level files to set and read component and actor properties by
// name, and for a writer to walk them back out.

#include "CoreMinimal.h"
#include "Math/Box2D.h"
#include "Math/IntPoint.h"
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
    // uint8 (flags and small codes kept per element, such as lamp states).
    Byte,
};

// What a property is reflected for (the engine's specifier words).
enum EPropertyFlags : uint64
{
    CPF_None = 0,
    // Saved to and loaded from the class's configuration file.
    CPF_Config = 1ull << 0,
    // Editable in the editor (details panel).
    CPF_Edit = 1ull << 1,
    // Shown read-only in the editor.
    CPF_EditConst = 1ull << 2,
    // Script access.
    CPF_BlueprintVisible = 1ull << 3,
    CPF_BlueprintReadOnly = 1ull << 4,
    // A component subobject the owner makes itself.
    CPF_InstancedReference = 1ull << 5,
};
constexpr EPropertyFlags operator|(EPropertyFlags A, EPropertyFlags B)
{
    return static_cast<EPropertyFlags>(static_cast<uint64>(A) | static_cast<uint64>(B));
}

// Engine value types with a fixed layout that are reflected as structs without declaring
// themselves (FLinearColor, FVector2D, FBox2D): TBaseStructure<T>::Get() gives the layout.
template <typename T> struct TBaseStructure;
template <> struct TBaseStructure<FLinearColor>
{
    static UScriptStruct* Get();
};
template <> struct TBaseStructure<FVector2D>
{
    static UScriptStruct* Get();
};
template <> struct TBaseStructure<FBox2D>
{
    static UScriptStruct* Get();
};
template <> struct TBaseStructure<FIntPoint>
{
    static UScriptStruct* Get();
};

class FProperty
{
public:
    FName Name;
    EPropertyFlags PropertyFlags = CPF_None;
    EPropertyType Type = EPropertyType::Int32;
    // Object: the class of the object pointed to.
    UClass* PropertyClass = nullptr;
    // Struct: its layout.
    UScriptStruct* Struct = nullptr;
    // Enum: its value names.
    UEnum* Enum = nullptr;
    // Array: the element property (its address function is the identity).
    std::shared_ptr<FProperty> Inner;

    bool HasAnyPropertyFlags(EPropertyFlags Mask) const { return (PropertyFlags & Mask) != 0; }
    FProperty& SetPropertyFlags(EPropertyFlags Mask)
    {
        PropertyFlags = PropertyFlags | Mask;
        return *this;
    }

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
template <typename T>
concept CHasBaseStructure = requires
{
    TBaseStructure<T>::Get();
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
    else if constexpr (std::is_same_v<TValue, uint8>)
    {
        Result.Type = EPropertyType::Byte;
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
    else if constexpr (PropertyTypeTraits::CHasBaseStructure<TValue>)
    {
        Result.Type = EPropertyType::Struct;
        Result.Struct = TBaseStructure<TValue>::Get();
    }
    else
    {
        static_assert(sizeof(TValue) == 0, "this member type cannot be reflected");
    }
    return Result;
}
