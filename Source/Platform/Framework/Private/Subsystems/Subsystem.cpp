/*
 * Creates one instance of each eligible subsystem class for an outer object and tears them down
 * again. Initialize walks the class list and hands each concrete class to InitializeDependency,
 * which a subsystem can also reach from its own Initialize through the collection it is passed.
 * Subsystems therefore holds finished instances with dependencies first, and Deinitialize walks it
 * backwards.
 */
#include "Subsystems/Subsystem.h"

#include "Engine/World.h"
#include "Subsystems/WorldSubsystem.h"
#include "UObject/UObjectGlobals.h"

#include <algorithm>

IMPLEMENT_CLASS(USubsystem, "Engine")
{
    Class.SetConfigName("Engine");
}

IMPLEMENT_CLASS(UWorldSubsystem, "Engine") {}

USubsystem::USubsystem() = default;

USubsystem::~USubsystem() = default;

UWorldSubsystem::UWorldSubsystem() = default;

UWorldSubsystem::~UWorldSubsystem() = default;

bool UWorldSubsystem::ShouldCreateSubsystem(UObject* Outer) const
{
    const UWorld* World = Cast<UWorld>(Outer);
    // An outer that is not a world fails the cast and gets no subsystem.
    return World && DoesSupportWorldType(World->WorldType);
}

bool UWorldSubsystem::DoesSupportWorldType(EWorldType::Type WorldType) const
{
    return WorldType == EWorldType::Game || WorldType == EWorldType::Editor || WorldType == EWorldType::PIE;
}

UWorld* UWorldSubsystem::GetWorld() const
{
    return Cast<UWorld>(GetOuter());
}

USubsystem* FSubsystemCollectionBase::GetSubsystemInternal(const UClass* SubsystemClass) const
{
    for (USubsystem* Subsystem : Subsystems)
    {
        // IsA also accepts derived classes, so a base class yields the first match in order of
        // completed initialisation.
        if (Subsystem->IsA(SubsystemClass))
        {
            return Subsystem;
        }
    }
    return nullptr;
}

USubsystem* FSubsystemCollectionBase::InitializeDependency(UClass* SubsystemClass)
{
    if (!Outer || !SubsystemClass || !SubsystemClass->IsChildOf(BaseClass) || SubsystemClass->IsAbstract())
    {
        return nullptr;
    }
    for (USubsystem* Subsystem : Subsystems)
    {
        // Exact class match, unlike GetSubsystemInternal: an existing derived subsystem does not
        // stand in for its base.
        if (Subsystem->GetClass() == SubsystemClass)
        {
            return Subsystem;
        }
    }
    // A subsystem that (indirectly) depends on itself gets nothing.
    if (std::find(Initializing.begin(), Initializing.end(), SubsystemClass) != Initializing.end())
    {
        return nullptr;
    }
    // The class default object answers, so a refusal costs no instance.
    const USubsystem* Default = SubsystemClass->GetDefaultObject<USubsystem>();
    if (!Default || !Default->ShouldCreateSubsystem(Outer))
    {
        return nullptr;
    }
    USubsystem* Subsystem = NewObject<USubsystem>(Outer, SubsystemClass, NAME_None, RF_Transient);
    if (!Subsystem)
    {
        return nullptr;
    }
    Initializing.push_back(SubsystemClass);
    Subsystem->Initialize(*this);
    Initializing.pop_back();
    // Appended only after Initialize returns: if X requests Y while initialising, the order is Y,
    // X, and X is deinitialised first.
    Subsystems.push_back(Subsystem);
    return Subsystem;
}

void FSubsystemCollectionBase::Initialize(UObject* InOuter, UClass* InBaseClass)
{
    Outer = InOuter;
    BaseClass = InBaseClass;
    for (UClass* Class : UClass::GetAllClasses())
    {
        if (Class->IsChildOf(BaseClass) && !Class->IsAbstract())
        {
            // Classes already created as dependencies are found and not created twice.
            InitializeDependency(Class);
        }
    }
}

void FSubsystemCollectionBase::Deinitialize()
{
    // All stay findable until every one has been deinitialised.
    const std::vector<USubsystem*> Current = Subsystems;
    for (auto It = Current.rbegin(); It != Current.rend(); ++It)
    {
        (*It)->Deinitialize();
    }
    Subsystems.clear();
    for (USubsystem* Subsystem : Current)
    {
        Subsystem->MarkAsGarbage();
    }
    // With no outer, InitializeDependency returns null until Initialize runs again.
    Outer = nullptr;
}
