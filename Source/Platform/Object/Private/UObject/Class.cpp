/*
 * Creates the runtime descriptions of classes, structs and enums, owns them until the process
 * ends, and finds them again by name or script path. Three registries built on first use hold
 * them, and lookups walk these in order of creation, so the first match wins. A class is normally
 * made as soon as its registrar runs; a deferred one waits in a queue until
 * RegisterDeferredClasses. Questions about inherited things climb from the derived type to its
 * base. The registries take no lock, so creation must not overlap with other use of them.
 */
#include "UObject/Class.h"

#include "Misc/StringUtil.h"
#include "UObject/Object.h"
#include "UObject/UObjectGlobals.h"

#include <deque>
#include <memory>

DEFINE_LOG_CATEGORY_STATIC(LogClass, Log);

namespace
{
// "UStaticMeshComponent" -> "StaticMeshComponent": the engine drops the type letter of classes and
// structs in script paths.
FString StripTypeLetter(FStringView CppName)
{
    // The second letter must be upper case, so "AActor" becomes "Actor" while "Actor" itself stays
    // whole, its 'c' being lower case.
    if (CppName.size() > 1 && (CppName[0] == 'U' || CppName[0] == 'A' || CppName[0] == 'F') &&
        CppName[1] >= 'A' && CppName[1] <= 'Z')
    {
        return FString(CppName.substr(1));
    }
    return FString(CppName);
}

struct FClassRegistry
{
    // Each class has its own allocation, so the raw pointers in Registered and in child classes
    // stay valid as this container grows.
    std::deque<std::unique_ptr<UClass>> Owned;
    std::vector<UClass*> Registered;
    // StaticClass functions of classes whose registration waits for the explicit call.
    std::vector<UClass* (*)()> Deferred;

    static FClassRegistry& Get()
    {
        // Registrars can run during static initialisation, whose order across source files is not
        // fixed. A static local exists by the time the first of them needs it.
        static FClassRegistry Registry;
        return Registry;
    }
};

struct FStructRegistry
{
    std::deque<std::unique_ptr<UScriptStruct>> Owned;
    static FStructRegistry& Get()
    {
        static FStructRegistry Registry;
        return Registry;
    }
};

struct FEnumRegistry
{
    std::deque<std::unique_ptr<UEnum>> Owned;
    static FEnumRegistry& Get()
    {
        static FEnumRegistry Registry;
        return Registry;
    }
};
} // namespace

UStruct::UStruct(FStringView InName, FStringView InPackage, UStruct* InSuper)
    : Name(StripTypeLetter(InName)), NameText(StripTypeLetter(InName)), Package(InPackage),
      SuperStruct(InSuper)
{
    // "AActor" in package "Engine" gives "/Script/Engine.Actor", the form that path lookups and
    // config sections use.
    PathName = "/Script/" + Package + "." + NameText;
}

// Recursion puts the fields of the root type first and this type's own last. The pointers lead
// into the Properties containers, so properties must not be added while a caller holds the result.
std::vector<const FProperty*> UStruct::GetAllProperties() const
{
    std::vector<const FProperty*> Result;
    if (SuperStruct)
    {
        Result = SuperStruct->GetAllProperties();
    }
    for (const FProperty& Property : Properties)
    {
        Result.push_back(&Property);
    }
    return Result;
}

const FProperty* UStruct::FindPropertyByName(FName PropertyName) const
{
    // The search starts at the most derived type, so a property there hides one of the same name
    // in a base, although GetAllProperties lists both.
    for (const UStruct* It = this; It; It = It->SuperStruct)
    {
        for (const FProperty& Property : It->Properties)
        {
            if (Property.Name == PropertyName)
            {
                return &Property;
            }
        }
    }
    return nullptr;
}

UScriptStruct* UScriptStruct::CreateStruct(FStringView CppName, FStringView Package,
                                           void (*DeclareProperties)(UScriptStruct&))
{
    auto& Registry = FStructRegistry::Get();
    // The parent is null, so a struct made here has just the fields its callback adds.
    Registry.Owned.push_back(std::unique_ptr<UScriptStruct>(new UScriptStruct(CppName, Package, nullptr)));
    UScriptStruct* Result = Registry.Owned.back().get();
    if (DeclareProperties)
    {
        DeclareProperties(*Result);
    }
    return Result;
}

UScriptStruct* UScriptStruct::FindStruct(FStringView PathOrName)
{
    const FStringView Wanted = FStringUtil::TrimStartAndEnd(PathOrName);
    const bool bPath = !Wanted.empty() && Wanted.front() == '/';
    for (const auto& Struct : FStructRegistry::Get().Owned)
    {
        // Without a leading slash the text is compared as a name, first whole and then without its
        // F. "Vector2D", "FVector2D" and "fvector2d" all find the same struct.
        if (bPath ? FStringUtil::EqualsIgnoreCase(Struct->GetPathName(), Wanted)
                  : (FStringUtil::EqualsIgnoreCase(Struct->GetName(), Wanted) ||
                     (Wanted.size() > 1 && (Wanted[0] == 'F' || Wanted[0] == 'f') &&
                      FStringUtil::EqualsIgnoreCase(Struct->GetName(), Wanted.substr(1)))))
        {
            return Struct.get();
        }
    }
    return nullptr;
}

// A class counts as a child of itself, and a null Other gives false because the loop ends before
// comparing null.
bool UClass::IsChildOf(const UClass* Other) const
{
    for (const UClass* It = this; It; It = It->GetSuperClass())
    {
        if (It == Other)
        {
            return true;
        }
    }
    return false;
}

UObject* UClass::GetDefaultObject() const
{
    // The default object is made on first request. A class without a factory yields null, so
    // callers must check.
    if (!DefaultObject && Factory)
    {
        FString DefaultName = "Default__" + GetName();
        // DefaultObject is set after construction returns, so a constructor must not ask for the
        // default object of its own class: that would enter construction again.
        DefaultObject = StaticConstructObject(const_cast<UClass*>(this), nullptr, FName(DefaultName),
                                              RF_ClassDefaultObject);
    }
    return DefaultObject;
}

UClass* UClass::CreateClassInternal(FStringView CppName, FStringView Package, UClass* Super, FFactory Factory,
                                    void (*DeclareProperties)(UClass&))
{
    auto& Registry = FClassRegistry::Get();
    Registry.Owned.push_back(std::unique_ptr<UClass>(new UClass(CppName, Package, Super, Factory)));
    UClass* Result = Registry.Owned.back().get();
    // The class is listed before its properties are declared, so the callback can already find it
    // by name. Super was passed in ready-made, which puts parents ahead of their children in this
    // list.
    Registry.Registered.push_back(Result);
    if (DeclareProperties)
    {
        DeclareProperties(*Result);
    }
    return Result;
}

UClass* UClass::FindClass(FStringView PathOrName)
{
    FStringView Wanted = FStringUtil::TrimStartAndEnd(PathOrName);
    // A class reference may be written as Class'/Script/Engine.Actor' in engine texts.
    const bool bPath = !Wanted.empty() && Wanted.front() == '/';
    // A bare name shared by classes of two packages finds the one registered first; a path tells
    // them apart. Here the letters U and A may be left on, but not F.
    for (UClass* Class : FClassRegistry::Get().Registered)
    {
        if (bPath)
        {
            if (FStringUtil::EqualsIgnoreCase(Class->GetPathName(), Wanted))
            {
                return Class;
            }
        }
        else if (FStringUtil::EqualsIgnoreCase(Class->GetName(), Wanted) ||
                 (Wanted.size() > 1 && FStringUtil::EqualsIgnoreCase(Class->GetName(), Wanted.substr(1)) &&
                  (Wanted[0] == 'U' || Wanted[0] == 'A' || Wanted[0] == 'u' || Wanted[0] == 'a')))
        {
            return Class;
        }
    }
    return nullptr;
}

std::vector<UClass*> UClass::GetAllClasses()
{
    return FClassRegistry::Get().Registered;
}

FClassRegistrar::FClassRegistrar(UClass* (*StaticClassFunction)(), EClassRegistration Mode)
{
    if (Mode == EClassRegistration::Deferred)
    {
        FClassRegistry::Get().Deferred.push_back(StaticClassFunction);
        return;
    }
    // Making the class registers it (and its parents).
    StaticClassFunction();
}

int32 UClass::RegisterDeferredClasses()
{
    auto& Registry = FClassRegistry::Get();
    // The queue is taken out before the loop. A registrar that runs during one of the calls then
    // adds to the registry's own list, not to the one being walked, and waits for the next call.
    const std::vector<UClass* (*)()> Pending = std::move(Registry.Deferred);
    // A moved-from vector is valid but its content is unspecified, so it is emptied explicitly.
    Registry.Deferred.clear();
    int32 Made = 0;
    for (UClass* (*StaticClassFunction)() : Pending)
    {
        const size_t Before = Registry.Registered.size();
        UClass* Class = StaticClassFunction();
        // A class may exist already because a child or another caller asked for it. If a child and
        // its unregistered parent are both pending, the child's call adds two classes but counts
        // once, and the parent's later call adds none, so Made is 1.
        if (Registry.Registered.size() != Before)
        {
            ++Made;
            UE_LOG(LogClass, Log, "{} was registered after the module's type list", Class->GetPathName());
        }
    }
    return Made;
}

FName UClass::GetConfigName() const
{
    // The nearest class with a config name decides, so a child without one shares its parent's
    // file. NAME_None means the class has no config.
    for (const UClass* It = this; It; It = It->GetSuperClass())
    {
        if (!It->ConfigName.IsNone())
        {
            return It->ConfigName;
        }
    }
    return NAME_None;
}

UEnum* UEnum::CreateEnum(FStringView EnumName, std::initializer_list<std::pair<const char*, int64>> Entries,
                         FStringView Package)
{
    auto& Registry = FEnumRegistry::Get();
    Registry.Owned.push_back(std::make_unique<UEnum>());
    UEnum* Result = Registry.Owned.back().get();
    Result->Name = FString(EnumName);
    Result->Package = FString(Package);
    for (const auto& [EntryName, Value] : Entries)
    {
        // The order of the entries matters: lookups by value and by name both return the first
        // match.
        Result->Entries.emplace_back(EntryName, Value);
    }
    return Result;
}

UEnum* UEnum::FindEnum(FStringView PathOrName)
{
    const FStringView Wanted = FStringUtil::TrimStartAndEnd(PathOrName);
    for (const auto& Enum : FEnumRegistry::Get().Owned)
    {
        if (FStringUtil::EqualsIgnoreCase(Enum->GetName(), Wanted) ||
            (!Enum->Package.empty() && FStringUtil::EqualsIgnoreCase(Enum->GetPathName(), Wanted)))
        {
            return Enum.get();
        }
    }
    return nullptr;
}

FString UEnum::GetQualifiedNameStringByIndex(int32 Index) const
{
    const FString& Entry = GetNameStringByIndex(Index);
    // An enum without a package gives the plain entry name; otherwise the result has the form
    // "Enum::Entry".
    return Package.empty() ? Entry : Name + "::" + Entry;
}

FString UEnum::GetNameStringByValue(int64 Value) const
{
    // When two entries share a value, the first one's name is returned, so a value read by its
    // second name is written back under the first. An empty result means that no entry has the
    // value.
    for (const auto& [EntryName, EntryValue] : Entries)
    {
        if (EntryValue == Value)
        {
            return EntryName;
        }
    }
    return {};
}

namespace
{
// "ECC_Vehicle" -> "Vehicle" for entries with an upper-case prefix such as ECC_, ECR_, CTF_.
FStringView WithoutEntryPrefix(FStringView EntryName)
{
    // Just the first underscore counts, so "ECC_Game_One" becomes "Game_One".
    const size_t Underscore = EntryName.find('_');
    if (Underscore == FStringView::npos || Underscore == 0)
    {
        return EntryName;
    }
    // Everything before the underscore must be A to Z. "Block_All" is kept whole because of its
    // lower-case letters.
    for (size_t I = 0; I < Underscore; ++I)
    {
        if (EntryName[I] < 'A' || EntryName[I] > 'Z')
        {
            return EntryName;
        }
    }
    return EntryName.substr(Underscore + 1);
}
} // namespace

bool UEnum::TryGetValueByName(FStringView EntryName, int64& OutValue) const
{
    FStringView Wanted = FStringUtil::TrimStartAndEnd(EntryName);
    // Text after the last "::" is taken as the entry name; the scope before it is dropped without
    // being compared.
    const size_t Scope = Wanted.rfind("::");
    if (Scope != FStringView::npos)
    {
        Wanted = Wanted.substr(Scope + 2);
    }
    for (const auto& [Name, Value] : Entries)
    {
        // Both spellings of an entry are tried before the next entry, so an early entry that
        // matches without its prefix wins over a later one that matches in full. OutValue is left
        // alone when nothing matches.
        if (FStringUtil::EqualsIgnoreCase(Name, Wanted) ||
            FStringUtil::EqualsIgnoreCase(WithoutEntryPrefix(Name), Wanted))
        {
            OutValue = Value;
            return true;
        }
    }
    return false;
}

void UClass::AddNativeFunction(FName FunctionName, FNativeFunction Function)
{
    Functions.emplace_back(FunctionName, std::move(Function));
}

const UClass::FNativeFunction* UClass::FindFunctionByName(FName FunctionName) const
{
    // A function on a derived class hides one of the same name on its base. The result points into
    // that class's Functions, so do not keep it across a later AddNativeFunction.
    for (const UClass* Class = this; Class; Class = Class->GetSuperClass())
    {
        for (const auto& [Name, Function] : Class->Functions)
        {
            if (Name == FunctionName)
            {
                return &Function;
            }
        }
    }
    return nullptr;
}
