#pragma once

// The frame's hit-test path: every widget painted, in paint order, with the geometry and clipping it
// was painted with and its parent's entry. The application routes the next frame's pointer events
// along it (the last hit-testable entry under the pointer is the topmost widget) and finds the
// widgets keyboard navigation may visit in it. Entries hold widgets weakly.

#include "CoreMinimal.h"
#include "Layout/Geometry.h"
#include "Layout/SlateRect.h"
#include "Templates/SharedPointer.h"

#include <vector>

class SWidget;

class FSlateHitTestGrid
{
public:
    struct FEntry
    {
        TWeakPtr<SWidget> Widget;
        FGeometry Geometry;
        FSlateRect Clip;
        int32 Parent = -1;
        // The nearest modal widget around (or at) this entry.
        int32 ModalEntry = -1;
        bool bHitTestable = false;
        bool bFocusable = false;
    };

    FSlateHitTestGrid() { Entries.reserve(1024); }

    void Clear() { Entries.clear(); }
    int32 Add(const SWidget& Widget, const FGeometry& Geometry, const FSlateRect& Clip, int32 Parent,
              bool bHitTestable, bool bFocusable, bool bModal);
    const std::vector<FEntry>& GetEntries() const { return Entries; }

    // The topmost hit-testable entry under an absolute point, or -1.
    int32 FindTopmost(const FVector2f& Point) const;
    // The live widgets from an entry up to its root (leaf first).
    void GetPath(int32 Entry, std::vector<TSharedPtr<SWidget>>& OutPath) const;
    // The topmost modal entry painted, or -1.
    int32 FindTopModal() const;
    bool IsInside(int32 Entry, int32 Ancestor) const;
    int32 FindEntry(const SWidget* Widget) const;

private:
    std::vector<FEntry> Entries;
};
