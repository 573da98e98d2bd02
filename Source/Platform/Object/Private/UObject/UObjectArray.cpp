#include "UObject/UObjectArray.h"

#include "UObject/Object.h"

FUObjectArray& FUObjectArray::Get()
{
    // Never destroyed: objects still alive at exit (class defaults, cached assets) stay owned by the
    // table instead of being torn down in an unknown order with the other statics.
    static FUObjectArray* Array = new FUObjectArray;
    return *Array;
}

UObject* FUObjectArray::IndexToObject(int32 Index, int32 SerialNumber, bool bEvenIfGarbage) const
{
    if (Index < 0 || Index >= static_cast<int32>(Items.size()))
    {
        return nullptr;
    }
    const FItem& Item = Items[static_cast<size_t>(Index)];
    if (!Item.Object || Item.SerialNumber != SerialNumber || (Item.bGarbage && !bEvenIfGarbage))
    {
        return nullptr;
    }
    return Item.Object;
}

int32 FUObjectArray::GetSerialNumber(int32 Index) const
{
    return Index >= 0 && Index < static_cast<int32>(Items.size())
               ? Items[static_cast<size_t>(Index)].SerialNumber
               : 0;
}

bool FUObjectArray::IsGarbage(int32 Index) const
{
    return Index >= 0 && Index < static_cast<int32>(Items.size()) &&
           Items[static_cast<size_t>(Index)].bGarbage;
}

UObject* FUObjectArray::GetCreationOrderObject(int32 Position) const
{
    const int32 Index = CreationOrder[static_cast<size_t>(Position)];
    return Index == INDEX_NONE ? nullptr : Items[static_cast<size_t>(Index)].Object;
}

void FUObjectArray::AllocateIndex(UObject* Object)
{
    int32 Index;
    if (!FreeIndices.empty())
    {
        Index = FreeIndices.back();
        FreeIndices.pop_back();
    }
    else
    {
        Index = static_cast<int32>(Items.size());
        Items.emplace_back();
    }
    FItem& Item = Items[static_cast<size_t>(Index)];
    Item.Object = Object;
    Item.SerialNumber = NextSerial++;
    Item.bGarbage = false;
    Item.CreationPosition = static_cast<int32>(CreationOrder.size());
    CreationOrder.push_back(Index);
    Object->InternalIndex = Index;
    ++LiveCount;
}

void FUObjectArray::FreeIndex(UObject* Object)
{
    const int32 Index = Object->InternalIndex;
    if (Index < 0 || Index >= static_cast<int32>(Items.size()) ||
        Items[static_cast<size_t>(Index)].Object != Object)
    {
        return;
    }
    FItem& Item = Items[static_cast<size_t>(Index)];
    CreationOrder[static_cast<size_t>(Item.CreationPosition)] = INDEX_NONE;
    ++DeletedInCreationOrder;
    Item = FItem{};
    Item.SerialNumber = 0;
    FreeIndices.push_back(Index);
    Object->InternalIndex = INDEX_NONE;
    --LiveCount;
}

void FUObjectArray::MarkGarbage(UObject* Object)
{
    const int32 Index = Object->InternalIndex;
    if (Index >= 0 && Index < static_cast<int32>(Items.size()))
    {
        Items[static_cast<size_t>(Index)].bGarbage = true;
    }
}

int32 FUObjectArray::CollectGarbage()
{
    // An object made inside one that is gone goes with it (a component made in a destroyed world would
    // otherwise outlive it and, once the world's memory is reused, look like part of a new world). An
    // outer always exists before the objects made inside it, so one pass in creation order reaches
    // every level of nesting.
    for (size_t Position = 0; Position < CreationOrder.size(); ++Position)
    {
        const int32 Index = CreationOrder[Position];
        if (Index == INDEX_NONE || Items[static_cast<size_t>(Index)].bGarbage)
        {
            continue;
        }
        UObject* Object = Items[static_cast<size_t>(Index)].Object;
        const UObject* Outer = Object ? Object->GetOuter() : nullptr;
        if (Outer && Outer->IsGarbage())
        {
            Object->MarkAsGarbage();
        }
    }

    std::vector<UObject*> Doomed;
    for (const FItem& Item : Items)
    {
        if (Item.Object && Item.bGarbage)
        {
            Doomed.push_back(Item.Object);
        }
    }
    for (UObject* Object : Doomed)
    {
        delete Object;
    }
    // Drop the holes of deleted objects from the creation order once they dominate it.
    if (DeletedInCreationOrder > 1024 &&
        DeletedInCreationOrder * 2 > static_cast<int32>(CreationOrder.size()))
    {
        std::vector<int32> Compact;
        Compact.reserve(CreationOrder.size() - static_cast<size_t>(DeletedInCreationOrder));
        for (const int32 Index : CreationOrder)
        {
            if (Index != INDEX_NONE)
            {
                Items[static_cast<size_t>(Index)].CreationPosition = static_cast<int32>(Compact.size());
                Compact.push_back(Index);
            }
        }
        CreationOrder = std::move(Compact);
        DeletedInCreationOrder = 0;
    }
    return static_cast<int32>(Doomed.size());
}

int32 CollectGarbage()
{
    return FUObjectArray::Get().CollectGarbage();
}
