#pragma once

// The process-wide table of live objects. Each slot has a serial number that changes whenever a new
// object takes the slot, so a weak pointer (index, serial) to a deleted object stays stale even when
// its slot is reused. The table also keeps the objects' creation order, which object iteration uses.
// Game thread only.

#include "CoreTypes.h"
#include "UObject/ObjectMacros.h"

#include <vector>

class UObject;

class FUObjectArray
{
public:
    static FUObjectArray& Get();

    // The object at Index if its serial matches and (unless bEvenIfGarbage) it is not garbage.
    UObject* IndexToObject(int32 Index, int32 SerialNumber, bool bEvenIfGarbage = false) const;
    int32 GetSerialNumber(int32 Index) const;
    bool IsGarbage(int32 Index) const;

    // Creation-ordered positions for iteration; entries may be null after deletion.
    int32 GetCreationOrderNum() const { return static_cast<int32>(CreationOrder.size()); }
    UObject* GetCreationOrderObject(int32 Position) const;

    // Number of objects alive (garbage included until collected).
    int32 GetObjectCount() const { return LiveCount; }

    // Called by UObject's constructor and destructor and by MarkAsGarbage.
    void AllocateIndex(UObject* Object);
    void FreeIndex(UObject* Object);
    void MarkGarbage(UObject* Object);

    // Deletes every object marked as garbage; returns how many were deleted.
    int32 CollectGarbage();

private:
    struct FItem
    {
        UObject* Object = nullptr;
        int32 SerialNumber = 0;
        int32 CreationPosition = INDEX_NONE;
        bool bGarbage = false;
    };

    std::vector<FItem> Items;
    std::vector<int32> FreeIndices;
    // Object table indices in creation order; INDEX_NONE where an object was deleted.
    std::vector<int32> CreationOrder;
    int32 NextSerial = 1;
    int32 LiveCount = 0;
    int32 DeletedInCreationOrder = 0;
};

// Deletes all objects marked as garbage (the engine calls this between frames).
int32 CollectGarbage();
