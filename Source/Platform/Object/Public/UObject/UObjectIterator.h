#pragma once

// Iteration over live objects of a class and its subclasses, in creation order. Class default
// objects (and the objects made inside them) and objects marked as garbage are skipped. Objects made during
// the iteration are visited too; collecting garbage during an iteration is not allowed.

#include "UObject/Object.h"
#include "UObject/UObjectArray.h"

class FObjectIterator
{
public:
    explicit FObjectIterator(UClass* InClass = UObject::StaticClass(), bool bIncludeDefaults = false)
        : Class(InClass), bDefaults(bIncludeDefaults)
    {
        Advance();
    }

    explicit operator bool() const { return Current != nullptr; }
    UObject* operator*() const { return Current; }
    UObject* operator->() const { return Current; }
    FObjectIterator& operator++()
    {
        Advance();
        return *this;
    }

private:
    void Advance()
    {
        const FUObjectArray& Array = FUObjectArray::Get();
        Current = nullptr;
        while (++Position < Array.GetCreationOrderNum())
        {
            UObject* Object = Array.GetCreationOrderObject(Position);
            if (Object && !Object->IsGarbage() &&
                (bDefaults || !Object->HasAnyFlags(RF_ClassDefaultObject | RF_ArchetypeObject)) &&
                Object->IsA(Class))
            {
                Current = Object;
                return;
            }
        }
    }

    UClass* Class;
    bool bDefaults;
    int32 Position = -1;
    UObject* Current = nullptr;
};

template <typename T> class TObjectIterator
{
public:
    explicit TObjectIterator(bool bIncludeDefaults = false) : It(T::StaticClass(), bIncludeDefaults) {}

    explicit operator bool() const { return static_cast<bool>(It); }
    T* operator*() const { return static_cast<T*>(*It); }
    T* operator->() const { return static_cast<T*>(*It); }
    TObjectIterator& operator++()
    {
        ++It;
        return *this;
    }

private:
    FObjectIterator It;
};
