#pragma once

// Reflection data of classes, structs and enums. Classes are found by their script path
// ("/Script/Engine.StaticMeshComponent", "/Script/Blechballett.VQGameMode") or by their short name.

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"
#include "UObject/UnrealType.h"

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

class UObject;

// The shared part of classes and structs: a name, a package, a parent and reflected properties.
class UStruct
{
public:
    virtual ~UStruct() = default;

    // "StaticMeshComponent" (without the type letter).
    const FString& GetName() const { return NameText; }
    FName GetFName() const { return Name; }
    const FString& GetPackageName() const { return Package; }
    // "/Script/Engine.StaticMeshComponent".
    const FString& GetPathName() const { return PathName; }
    UStruct* GetSuperStruct() const { return SuperStruct; }

    // Properties declared on this type only, in declaration order.
    const std::vector<FProperty>& GetOwnProperties() const { return Properties; }
    // Own and inherited properties, the parent's first.
    std::vector<const FProperty*> GetAllProperties() const;
    // Searches this type and its parents; names compare without regard to case.
    const FProperty* FindPropertyByName(FName PropertyName) const;

    template <typename TContainer, typename TMember>
    FProperty& AddProperty(FName PropertyName, TMember TContainer::*Member)
    {
        Properties.push_back(FProperty::Make(PropertyName, Member));
        return Properties.back();
    }
    FProperty& AddProperty(FProperty Property)
    {
        Properties.push_back(std::move(Property));
        return Properties.back();
    }

protected:
    UStruct(FStringView InName, FStringView InPackage, UStruct* InSuper);

    FName Name;
    FString NameText;
    FString Package;
    FString PathName;
    UStruct* SuperStruct = nullptr;
    std::vector<FProperty> Properties;
};

class UScriptStruct : public UStruct
{
public:
    static UScriptStruct* CreateStruct(FStringView CppName, FStringView Package,
                                       void (*DeclareProperties)(UScriptStruct&));
    // The same with the struct's construct, destruct and copy operations (IMPLEMENT_STRUCT).
    template <typename T>
    static UScriptStruct* CreateStructFor(FStringView CppName, FStringView Package,
                                          void (*DeclareProperties)(UScriptStruct&))
    {
        UScriptStruct* Result = CreateStruct(CppName, Package, DeclareProperties);
        Result->NewFunction = []() -> void* { return new T(); };
        Result->DeleteFunction = [](void* Value) { delete static_cast<T*>(Value); };
        Result->CopyFunction = [](void* Dest, const void* Source)
        { *static_cast<T*>(Dest) = *static_cast<const T*>(Source); };
        return Result;
    }

    // A default-constructed value on the heap (free it with DestroyValue), and a copy; false
    // (nothing done) for structs made without their operations.
    bool HasStructOps() const { return NewFunction != nullptr; }
    void* NewValue() const { return NewFunction ? NewFunction() : nullptr; }
    void DestroyValue(void* Value) const
    {
        if (DeleteFunction && Value)
        {
            DeleteFunction(Value);
        }
    }
    bool CopyValue(void* Dest, const void* Source) const
    {
        if (!CopyFunction)
        {
            return false;
        }
        CopyFunction(Dest, Source);
        return true;
    }
    // Finds a made struct by script path ("/Script/Blechballett.VQKeyBinding") or name with or
    // without its type letter, without regard to case. Null when unknown.
    static UScriptStruct* FindStruct(FStringView PathOrName);

    // A struct whose text form is not its fields (a key is written as its name, "SpaceBar") gives
    // its own conversion; config files use it in place of "(Field=Value,...)".
    using FExportTextFunction = void (*)(const void* Value, FString& OutText);
    using FImportTextFunction = bool (*)(void* Value, FStringView Text);
    void SetTextFunctions(FExportTextFunction Export, FImportTextFunction Import)
    {
        ExportTextFunction = Export;
        ImportTextFunction = Import;
    }
    bool HasTextFunctions() const { return ExportTextFunction && ImportTextFunction; }
    void ExportText(const void* Value, FString& OutText) const { ExportTextFunction(Value, OutText); }
    // False (value untouched) when the text is not one of the struct's.
    bool ImportText(void* Value, FStringView Text) const { return ImportTextFunction(Value, Text); }

private:
    using UStruct::UStruct;

    FExportTextFunction ExportTextFunction = nullptr;
    FImportTextFunction ImportTextFunction = nullptr;
    void* (*NewFunction)() = nullptr;
    void (*DeleteFunction)(void*) = nullptr;
    void (*CopyFunction)(void*, const void*) = nullptr;
};

class UClass : public UStruct
{
public:
    using FFactory = UObject* (*)();

    UClass* GetSuperClass() const { return static_cast<UClass*>(SuperStruct); }
    bool IsChildOf(const UClass* Other) const;
    template <typename T> bool IsChildOf() const { return IsChildOf(T::StaticClass()); }
    // Abstract classes cannot be instantiated (NewObject returns null for them).
    bool IsAbstract() const { return Factory == nullptr; }

    // The configuration file the class's config properties live in ("Game", "Engine",
    // "GameUserSettings"): its own when set, else its parent's. None for classes without one.
    FName GetConfigName() const;
    void SetConfigName(FName InConfigName) { ConfigName = InConfigName; }

    // The class default object, made on first request; it carries RF_ClassDefaultObject and is
    // skipped by object iteration. Null for abstract classes.
    UObject* GetDefaultObject() const;
    template <typename T> T* GetDefaultObject() const { return static_cast<T*>(GetDefaultObject()); }

    // Finds a registered class by script path ("/Script/Engine.PlayerStart"), by its name with or
    // without type letter ("PlayerStart", "APlayerStart"), without regard to case. Null when unknown.
    static UClass* FindClass(FStringView PathOrName);
    // Every registered class, in registration order.
    static std::vector<UClass*> GetAllClasses();
    // Makes the classes whose registration was deferred and that are not made yet, in the order the
    // program noted them; returns how many it made (each is logged, as it was missing from the
    // module's explicit registration).
    static int32 RegisterDeferredClasses();

    // Used by IMPLEMENT_CLASS.
    template <typename T>
    static UClass* CreateClass(FStringView CppName, FStringView Package, void (*DeclareProperties)(UClass&))
    {
        UClass* Super = nullptr;
        if constexpr (!std::is_same_v<typename T::Super, T>)
        {
            Super = T::Super::StaticClass();
        }
        FFactory Factory = nullptr;
        if constexpr (!std::is_abstract_v<T>)
        {
            Factory = []() -> UObject* { return new T(); };
        }
        return CreateClassInternal(CppName, Package, Super, Factory, DeclareProperties);
    }

    // Reflected functions (see UObject/ReflectedFunction.h, which defines AddFunction).
    using FNativeFunction = std::function<bool(UObject* Object, const std::vector<FString>& Arguments,
                                               FString& OutResult, FString& OutError)>;
    template <typename TClass, typename TRet, typename... TArgs>
    void AddFunction(FName FunctionName, TRet (TClass::*Method)(TArgs...));
    template <typename TClass, typename TRet, typename... TArgs>
    void AddFunction(FName FunctionName, TRet (TClass::*Method)(TArgs...) const);
    void AddNativeFunction(FName FunctionName, FNativeFunction Function);
    // Searches this class and its parents; names compare without regard to case. Null when unknown.
    const FNativeFunction* FindFunctionByName(FName FunctionName) const;

    // Makes a new instance; only StaticConstructObject calls this.
    UObject* CreateInstance() const { return Factory ? Factory() : nullptr; }

private:
    UClass(FStringView InName, FStringView InPackage, UClass* InSuper, FFactory InFactory)
        : UStruct(InName, InPackage, InSuper), Factory(InFactory)
    {
    }
    static UClass* CreateClassInternal(FStringView CppName, FStringView Package, UClass* Super,
                                       FFactory Factory, void (*DeclareProperties)(UClass&));

    FFactory Factory = nullptr;
    mutable UObject* DefaultObject = nullptr;
    std::vector<std::pair<FName, FNativeFunction>> Functions;
    FName ConfigName;

    friend struct FClassRegistrar;
};

// The value names of a reflected enum. Names are written without the enum's prefix
// ("QueryAndPhysics"); lookups also accept the prefixed form ("ECollisionEnabled::QueryAndPhysics").
class UEnum
{
public:
    // With a package the enum is an enum class of that script package: found by its path and
    // named "<EnumName>::<Entry>" in qualified form.
    static UEnum* CreateEnum(FStringView EnumName,
                             std::initializer_list<std::pair<const char*, int64>> Entries,
                             FStringView Package = {});
    // By script path ("/Script/Blechballett.EVQAction") or by name, without regard to case.
    static UEnum* FindEnum(FStringView PathOrName);

    const FString& GetName() const { return Name; }
    // Empty for enums outside a script package.
    const FString& GetPackageName() const { return Package; }
    FString GetPathName() const { return Package.empty() ? Name : "/Script/" + Package + "." + Name; }
    // "EVQSessionMode::None" for enum classes of a package, the plain entry name otherwise.
    FString GetQualifiedNameStringByIndex(int32 Index) const;
    int32 NumEnums() const { return static_cast<int32>(Entries.size()); }
    const FString& GetNameStringByIndex(int32 Index) const
    {
        return Entries[static_cast<size_t>(Index)].first;
    }
    int64 GetValueByIndex(int32 Index) const { return Entries[static_cast<size_t>(Index)].second; }
    // Empty when the value has no name.
    FString GetNameStringByValue(int64 Value) const;
    // False when no entry has that name (compared without regard to case).
    bool TryGetValueByName(FStringView EntryName, int64& OutValue) const;

private:
    FString Name;
    FString Package;
    std::vector<std::pair<FString, int64>> Entries;
};
