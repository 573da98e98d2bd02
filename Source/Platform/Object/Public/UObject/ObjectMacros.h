#pragma once

// Object flags and the macros that give a class its reflection data. There is no code generator:
// a class declares its plumbing with DECLARE_CLASS inside its body and registers itself (and its
// reflected properties) with IMPLEMENT_CLASS in its .cpp. The UCLASS/UPROPERTY/... markers are
// accepted and ignored, so headers can document what is reflected in the engine's usual way.

#include "CoreTypes.h"

#include <type_traits>

class UClass;
class UScriptStruct;
class UEnum;

enum EObjectFlags : uint32
{
    RF_NoFlags = 0,
    RF_Public = 1u << 0,
    // Not saved with its level (spawned at run time).
    RF_Transient = 1u << 1,
    // The class default object: exists for every instantiated class, never iterated.
    RF_ClassDefaultObject = 1u << 2,
    // Created by CreateDefaultSubobject inside its outer's constructor.
    RF_DefaultSubObject = 1u << 3,
    // An asset (mesh, material) that lives in the asset cache.
    RF_Standalone = 1u << 4,
    // Made inside a class default object (a template, not part of any world); never iterated.
    RF_ArchetypeObject = 1u << 5,
};

constexpr EObjectFlags operator|(EObjectFlags A, EObjectFlags B)
{
    return static_cast<EObjectFlags>(static_cast<uint32>(A) | static_cast<uint32>(B));
}
constexpr EObjectFlags operator&(EObjectFlags A, EObjectFlags B)
{
    return static_cast<EObjectFlags>(static_cast<uint32>(A) & static_cast<uint32>(B));
}

inline constexpr int32 INDEX_NONE = -1;

#define UCLASS(...)
#define USTRUCT(...)
#define UENUM(...)
#define UPROPERTY(...)
#define UFUNCTION(...)
#define UMETA(...)
#define GENERATED_BODY()

// Gives every specialisation access to the members of the class it describes.
template <typename T> struct TReflectionStatics;

// Inside a class body: DECLARE_CLASS(UMyComponent, USceneComponent)
#define DECLARE_CLASS(TClass, TSuperClass)                                                                   \
public:                                                                                                      \
    using ThisClass = TClass;                                                                                \
    using Super = TSuperClass;                                                                               \
    static UClass* StaticClass();                                                                            \
    template <typename> friend struct TReflectionStatics;                                                    \
                                                                                                             \
public:

// In the class's .cpp, followed by a block that declares its reflected properties (may be empty):
//   IMPLEMENT_CLASS(UMyComponent, "Blechballett") { Class.AddProperty("Speed", &UMyComponent::Speed); }
// The package gives the script path "/Script/<Package>.<Name>", where Name drops the type letter.
//
// Engine classes register while the program starts (a static registrar). A module built with
// VQ_DEFERRED_CLASS_REGISTRATION (the game) registers its classes from one explicit call in a fixed
// order instead; its registrars only note the class, and UClass::RegisterDeferredClasses makes any
// noted class that the explicit call did not name, so every implemented class is still found.
#if defined(VQ_DEFERRED_CLASS_REGISTRATION)
#define VQ_CLASS_REGISTRATION_MODE EClassRegistration::Deferred
#else
#define VQ_CLASS_REGISTRATION_MODE EClassRegistration::AtStartup
#endif

#define IMPLEMENT_CLASS(TClass, Package)                                                                     \
    template <> struct TReflectionStatics<TClass>                                                            \
    {                                                                                                        \
        static void DeclareProperties(UClass& Class);                                                        \
    };                                                                                                       \
    UClass* TClass::StaticClass()                                                                            \
    {                                                                                                        \
        static UClass* const Result =                                                                        \
            UClass::CreateClass<TClass>(#TClass, Package, &TReflectionStatics<TClass>::DeclareProperties);   \
        return Result;                                                                                       \
    }                                                                                                        \
    static const FClassRegistrar TClass##_Registrar(&TClass::StaticClass, VQ_CLASS_REGISTRATION_MODE);       \
    void TReflectionStatics<TClass>::DeclareProperties([[maybe_unused]] UClass& Class)

// Structs with reflected members (used as struct properties, e.g. FBodyInstance).
#define DECLARE_STRUCT(TStruct)                                                                              \
public:                                                                                                      \
    static UScriptStruct* StaticStruct();                                                                    \
    template <typename> friend struct TReflectionStatics;                                                    \
                                                                                                             \
public:

#define IMPLEMENT_STRUCT(TStruct, Package)                                                                   \
    template <> struct TReflectionStatics<TStruct>                                                           \
    {                                                                                                        \
        static void DeclareProperties(UScriptStruct& Struct);                                                \
    };                                                                                                       \
    UScriptStruct* TStruct::StaticStruct()                                                                   \
    {                                                                                                        \
        static UScriptStruct* const Result = UScriptStruct::CreateStructFor<TStruct>(                        \
            #TStruct, Package, &TReflectionStatics<TStruct>::DeclareProperties);                             \
        return Result;                                                                                       \
    }                                                                                                        \
    void TReflectionStatics<TStruct>::DeclareProperties([[maybe_unused]] UScriptStruct& Struct)

// Enums: declare beside the enum in its header, implement with the value names in one .cpp:
//   DECLARE_ENUM(ECollisionEnabled::Type)
//   IMPLEMENT_ENUM(ECollisionEnabled::Type, "ECollisionEnabled", {{"NoCollision", 0}, ...})
template <typename TEnum> UEnum* StaticEnum();

#define DECLARE_ENUM(TEnum) template <> UEnum* StaticEnum<TEnum>();
#define IMPLEMENT_ENUM(TEnum, EnumName, ...)                                                                 \
    template <> UEnum* StaticEnum<TEnum>()                                                                   \
    {                                                                                                        \
        static UEnum* const Result = UEnum::CreateEnum(EnumName, __VA_ARGS__);                               \
        return Result;                                                                                       \
    }
// An enum class of a script package, found by "/Script/<Package>.<EnumName>"; its qualified names
// are "<EnumName>::<Entry>":
//   IMPLEMENT_PACKAGE_ENUM(EVQRoadClass, "EVQRoadClass", "Blechballett", {{"Highway", 0}, ...})
#define IMPLEMENT_PACKAGE_ENUM(TEnum, EnumName, Package, ...)                                                \
    template <> UEnum* StaticEnum<TEnum>()                                                                   \
    {                                                                                                        \
        static UEnum* const Result = UEnum::CreateEnum(EnumName, __VA_ARGS__, Package);                      \
        return Result;                                                                                       \
    }

enum class EClassRegistration : uint8
{
    // Made while the program starts.
    AtStartup,
    // Noted now, made by the module's explicit registration (UClass::RegisterDeferredClasses).
    Deferred,
};

// Registers a class by its script path as soon as the translation unit that implements it is linked
// (or notes it for the explicit registration).
struct FClassRegistrar
{
    explicit FClassRegistrar(UClass* (*StaticClassFunction)(),
                             EClassRegistration Mode = EClassRegistration::AtStartup);
};
