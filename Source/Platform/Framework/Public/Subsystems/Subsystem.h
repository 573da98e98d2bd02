#pragma once

// Subsystems: objects that live exactly as long as the object that holds them (a world), made for
// every concrete subclass of the holder's subsystem base whose class default object agrees
// (ShouldCreateSubsystem), and found by class from the holder.

#include "CoreMinimal.h"
#include "UObject/Object.h"

#include <vector>

class USubsystem;

// The subsystems of one holder, handed to Initialize so that a subsystem can ask for the ones it
// needs to be initialised first.
class FSubsystemCollectionBase
{
public:
    // Creates and initialises the subsystem of that class now, unless it already exists; null when
    // the class is not one of the collection's kind or declines to be created.
    USubsystem* InitializeDependency(UClass* SubsystemClass);
    template <typename T> T* InitializeDependency()
    {
        return static_cast<T*>(InitializeDependency(T::StaticClass()));
    }

    USubsystem* GetSubsystemInternal(const UClass* SubsystemClass) const;
    const std::vector<USubsystem*>& GetSubsystems() const { return Subsystems; }

    // Makes every subsystem of BaseClass's concrete subclasses for Outer, in class registration order.
    void Initialize(UObject* InOuter, UClass* InBaseClass);
    // Deinitialises in reverse creation order and lets the subsystems go.
    void Deinitialize();

private:
    UObject* Outer = nullptr;
    UClass* BaseClass = nullptr;
    std::vector<USubsystem*> Subsystems;
    std::vector<UClass*> Initializing;
};

class USubsystem : public UObject
{
    DECLARE_CLASS(USubsystem, UObject)

public:
    USubsystem();
    // Pure, so only concrete subsystems are made.
    ~USubsystem() override = 0;

    // Asked of the class default object with the would-be holder.
    virtual bool ShouldCreateSubsystem(UObject* Outer) const { return true; }
    virtual void Initialize(FSubsystemCollectionBase& Collection) {}
    virtual void Deinitialize() {}
};
