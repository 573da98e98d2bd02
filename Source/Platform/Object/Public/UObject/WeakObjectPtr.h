/*
 * Remembers a UObject without holding its address. Assignment records the table index and the
 * serial number the slot has at that moment, and each Get() hands both back to FUObjectArray for a
 * fresh lookup. The typed template holds one untyped pointer and adds compile-time conversion
 * checks and casts. The hash at the end lets typed pointers serve as keys in unordered containers.
 */
#pragma once

// Weak object pointers: an object table index plus the slot's serial number. Get() gives null once
// the object was marked as garbage or deleted, also when another object now uses the same slot.

#include "CoreTypes.h"
#include "UObject/Object.h"
#include "UObject/UObjectArray.h"

#include <functional>
#include <type_traits>

struct FWeakObjectPtr
{
    FWeakObjectPtr() = default;
    FWeakObjectPtr(const UObject* Object) { operator=(Object); }

    // An object whose id is INDEX_NONE is treated like null: the pointer becomes unset, so
    // IsStale() is false afterwards.
    FWeakObjectPtr& operator=(const UObject* Object)
    {
        if (Object && Object->GetUniqueID() != INDEX_NONE)
        {
            ObjectIndex = Object->GetUniqueID();
            ObjectSerialNumber = FUObjectArray::Get().GetSerialNumber(ObjectIndex);
        }
        else
        {
            Reset();
        }
        return *this;
    }

    UObject* Get(bool bEvenIfGarbage = false) const
    {
        return ObjectIndex == INDEX_NONE
                   ? nullptr
                   : FUObjectArray::Get().IndexToObject(ObjectIndex, ObjectSerialNumber, bEvenIfGarbage);
    }
    bool IsValid() const { return Get() != nullptr; }
    // Was set once and the object is gone now.
    bool IsStale() const { return ObjectIndex != INDEX_NONE && Get() == nullptr; }
    void Reset()
    {
        ObjectIndex = INDEX_NONE;
        ObjectSerialNumber = 0;
    }

    // Compares the recorded pair, not live objects. Two pointers to the same deleted object stay
    // equal, while a stale pointer differs from an unset one although Get() is null for both.
    bool operator==(const FWeakObjectPtr& Other) const
    {
        return ObjectIndex == Other.ObjectIndex && ObjectSerialNumber == Other.ObjectSerialNumber;
    }
    bool operator!=(const FWeakObjectPtr& Other) const { return !(*this == Other); }

    int32 ObjectIndex = INDEX_NONE;
    int32 ObjectSerialNumber = 0;
};

template <typename T> class TWeakObjectPtr
{
public:
    TWeakObjectPtr() = default;
    TWeakObjectPtr(std::nullptr_t) {}
    template <typename U>
    requires std::is_convertible_v<U*, T*> TWeakObjectPtr(U* Object)
        : Weak(static_cast<const UObject*>(static_cast<T*>(Object)))
    {
    }
    template <typename U>
    requires std::is_convertible_v<U*, T*> TWeakObjectPtr(const TWeakObjectPtr<U>& Other)
        : Weak(Other.GetWeakPtr())
    {
    }

    template <typename U>
    requires std::is_convertible_v<U*, T*> TWeakObjectPtr& operator=(U* Object)
    {
        Weak = static_cast<const UObject*>(static_cast<T*>(Object));
        return *this;
    }

    T* Get(bool bEvenIfGarbage = false) const { return static_cast<T*>(Weak.Get(bEvenIfGarbage)); }
    // Every access repeats the table lookup and nothing checks for null here, so test the pointer
    // first or keep the result of Get() in a local.
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    bool IsValid() const { return Weak.IsValid(); }
    bool IsStale() const { return Weak.IsStale(); }
    explicit operator bool() const { return IsValid(); }
    void Reset() { Weak.Reset(); }

    bool operator==(const TWeakObjectPtr& Other) const { return Weak == Other.Weak; }
    bool operator!=(const TWeakObjectPtr& Other) const { return Weak != Other.Weak; }
    // Compares the live object, so null matches an unset pointer and a stale one alike.
    bool operator==(const T* Object) const { return Get() == Object; }

    const FWeakObjectPtr& GetWeakPtr() const { return Weak; }

private:
    FWeakObjectPtr Weak;
};

template <typename T> struct std::hash<TWeakObjectPtr<T>>
{
    size_t operator()(const TWeakObjectPtr<T>& Ptr) const noexcept
    {
        const FWeakObjectPtr& W = Ptr.GetWeakPtr();
        // Index in the upper half, serial number in the lower: index 3 with serial 5 gives
        // 0x300000005. The uint32 cast keeps a negative serial from spreading its sign over the
        // index bits. Both numbers outlive the object, so a key's hash does not change when it
        // dies.
        return std::hash<int64>{}((int64(W.ObjectIndex) << 32) ^ int64(uint32(W.ObjectSerialNumber)));
    }
};
