/*
 * Keeps a process-wide list of overlays, sorted by order, and paints them from lowest to highest,
 * so higher ones land on top. The list holds plain pointers and does not own them: an overlay must
 * be unregistered before it is destroyed.
 */
#include "Rendering/RenderOverlay.h"

#include <algorithm>

namespace
{
struct FOverlayEntry
{
    IRenderOverlay* Overlay = nullptr;
    int32 Order = 0;
};

std::vector<FOverlayEntry>& OverlayList()
{
    static std::vector<FOverlayEntry> List;
    return List;
}
} // namespace

void FRenderOverlays::Register(IRenderOverlay* Overlay, int32 Order)
{
    std::vector<FOverlayEntry>& List = OverlayList();
    // Null is ignored, and so is a second registration, which leaves the first order in force.
    if (!Overlay || std::any_of(List.begin(), List.end(),
                                [Overlay](const FOverlayEntry& E) { return E.Overlay == Overlay; }))
    {
        return;
    }
    // upper_bound places equal orders in registration sequence: adding 10 to 0, 10, 20 inserts it
    // after the existing 10.
    const auto Where = std::upper_bound(List.begin(), List.end(), Order,
                                        [](int32 O, const FOverlayEntry& E) { return O < E.Order; });
    List.insert(Where, FOverlayEntry{Overlay, Order});
}

void FRenderOverlays::Unregister(IRenderOverlay* Overlay)
{
    std::vector<FOverlayEntry>& List = OverlayList();
    List.erase(std::remove_if(List.begin(), List.end(),
                              [Overlay](const FOverlayEntry& E) { return E.Overlay == Overlay; }),
               List.end());
}

std::vector<IRenderOverlay*> FRenderOverlays::GetOverlays()
{
    std::vector<IRenderOverlay*> Result;
    for (const FOverlayEntry& Entry : OverlayList())
    {
        Result.push_back(Entry.Overlay);
    }
    return Result;
}

void FRenderOverlays::PaintAll(int32 DrawableWidth, int32 DrawableHeight)
{
    // A copy: an overlay may unregister itself (or another) while painting.
    for (IRenderOverlay* Overlay : GetOverlays())
    {
        Overlay->PaintOverlay(DrawableWidth, DrawableHeight);
    }
}
