#pragma once

// A growable array that keeps its first N elements inside the object itself. The collision queries
// append their results to arrays of this kind, so that the usual handful of candidates costs no heap
// allocation; once an array has spilled to the heap, Reset keeps that buffer, so a reused array
// reaches a steady state without allocating either.
//
// Only for trivially copyable element types (primitive references, indices): elements are moved with
// memcpy and never destroyed.

#include "CoreTypes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>

template <typename T, int32 N> class TVQInlineArray
{
    static_assert(N > 0, "TVQInlineArray needs an inline capacity");
    static_assert(std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T>,
                  "TVQInlineArray holds trivially copyable elements only");

public:
    TVQInlineArray() = default;
    TVQInlineArray(const TVQInlineArray& Other) { *this = Other; }
    TVQInlineArray(TVQInlineArray&& Other) noexcept { *this = std::move(Other); }

    TVQInlineArray& operator=(const TVQInlineArray& Other)
    {
        if (this != &Other)
        {
            Size = 0;
            Reserve(Other.Size);
            std::memcpy(static_cast<void*>(Data()), static_cast<const void*>(Other.Data()),
                        sizeof(T) * static_cast<size_t>(Other.Size));
            Size = Other.Size;
        }
        return *this;
    }

    TVQInlineArray& operator=(TVQInlineArray&& Other) noexcept
    {
        if (this != &Other)
        {
            if (Other.Heap)
            {
                Heap = std::move(Other.Heap);
                Capacity = Other.Capacity;
                Size = Other.Size;
            }
            else
            {
                Size = Other.Size;
                std::memcpy(static_cast<void*>(Data()), static_cast<const void*>(Other.Inline),
                            sizeof(T) * static_cast<size_t>(Size));
            }
            Other.Capacity = N;
            Other.Size = 0;
        }
        return *this;
    }

    int32 Num() const { return Size; }
    bool IsEmpty() const { return Size == 0; }
    int32 Max() const { return Capacity; }
    // True while the elements live inside the object (no heap buffer has been taken yet).
    bool IsInline() const { return !Heap; }

    T* Data() { return Heap ? Heap.get() : Inline; }
    const T* Data() const { return Heap ? Heap.get() : Inline; }

    T& operator[](int32 Index)
    {
        assert(Index >= 0 && Index < Size);
        return Data()[Index];
    }
    const T& operator[](int32 Index) const
    {
        assert(Index >= 0 && Index < Size);
        return Data()[Index];
    }

    T* begin() { return Data(); }
    T* end() { return Data() + Size; }
    const T* begin() const { return Data(); }
    const T* end() const { return Data() + Size; }

    void Add(const T& Item)
    {
        if (Size == Capacity)
        {
            // Copy first: Item may refer to an element of this array.
            const T Copy = Item;
            Reserve(Capacity * 2);
            Data()[Size++] = Copy;
            return;
        }
        Data()[Size++] = Item;
    }

    // Empties the array and keeps whatever buffer it has.
    void Reset() { Size = 0; }

    // Shrinks to NewNum elements (a larger NewNum is ignored); the buffer stays.
    void SetNumUnsafeShrink(int32 NewNum)
    {
        if (NewNum >= 0 && NewNum < Size)
        {
            Size = NewNum;
        }
    }

    void Reserve(int32 Wanted)
    {
        if (Wanted <= Capacity)
        {
            return;
        }
        std::unique_ptr<T[]> NewHeap(new T[static_cast<size_t>(Wanted)]);
        std::memcpy(static_cast<void*>(NewHeap.get()), static_cast<const void*>(Data()),
                    sizeof(T) * static_cast<size_t>(Size));
        Heap = std::move(NewHeap);
        Capacity = Wanted;
    }

private:
    T Inline[N]{};
    std::unique_ptr<T[]> Heap;
    int32 Capacity = N;
    int32 Size = 0;
};
