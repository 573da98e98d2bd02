#pragma once

// Widgets with many children in slots: the overlay (children on top of each other, each on its own
// layers), the horizontal and vertical boxes (children side by side, each slot auto-sized or sharing
// the free space by its fill weight), the widget switcher (one child at a time), the wrap box
// (children in rows that break at the allotted width).

#include "Widgets/SCompoundWidget.h"

#include <vector>

// What every slot has: its widget, padding and alignment.
template <typename Derived> struct TSlotBase
{
    TSharedPtr<SWidget> Widget;
    FMargin SlotPadding;
    EHorizontalAlignment HAlignment = HAlign_Fill;
    EVerticalAlignment VAlignment = VAlign_Fill;

    Derived& Padding(const FMargin& In)
    {
        SlotPadding = In;
        return static_cast<Derived&>(*this);
    }
    Derived& Padding(float L, float T, float R, float B) { return Padding(FMargin(L, T, R, B)); }
    Derived& HAlign(EHorizontalAlignment In)
    {
        HAlignment = In;
        return static_cast<Derived&>(*this);
    }
    Derived& VAlign(EVerticalAlignment In)
    {
        VAlignment = In;
        return static_cast<Derived&>(*this);
    }
    Derived& operator[](TSharedPtr<SWidget> InWidget)
    {
        Widget = std::move(InWidget);
        return static_cast<Derived&>(*this);
    }
};

template <typename SlotType> class TPanel : public SWidget
{
public:
    int32 GetNumChildren() const override { return static_cast<int32>(Children.size()); }
    SWidget* GetChildAt(int32 Index) const override { return Children[Index].Widget.get(); }
    int32 NumSlots() const { return GetNumChildren(); }
    // A new last slot (a reference that holds until the next AddSlot).
    SlotType& AddSlot() { return Children.emplace_back(); }
    // Drops every slot (a list rebuilt as a whole); not from inside a child's own event handler.
    void ClearChildren() { Children.clear(); }

protected:
    std::vector<SlotType> Children;
};

struct FOverlaySlot : TSlotBase<FOverlaySlot>
{
};

class SOverlay : public TPanel<FOverlaySlot>
{
public:
    using FSlot = FOverlaySlot;
    static FSlot Slot() { return FSlot(); }

    SLATE_BEGIN_ARGS(SOverlay) {}
    SLATE_SLOTS(FOverlaySlot)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    FVector2f ComputeDesiredSize(float) const override;
    void OnArrangeChildren(const FGeometry& AllottedGeometry,
                           FArrangedChildren& ArrangedChildren) const override;

protected:
    // Each slot is painted above everything the slots before it painted.
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;
};

enum class ESizeRule : uint8
{
    Auto,
    Fill,
};

struct FBoxPanelSlot : TSlotBase<FBoxPanelSlot>
{
    ESizeRule SizeRule = ESizeRule::Fill;
    float FillWeight = 1.f;

    FBoxPanelSlot& AutoWidth()
    {
        SizeRule = ESizeRule::Auto;
        return *this;
    }
    FBoxPanelSlot& AutoHeight() { return AutoWidth(); }
    FBoxPanelSlot& FillWidth(float Weight)
    {
        SizeRule = ESizeRule::Fill;
        FillWeight = Weight;
        return *this;
    }
    FBoxPanelSlot& FillHeight(float Weight) { return FillWidth(Weight); }
};

class SBoxPanel : public TPanel<FBoxPanelSlot>
{
public:
    using FSlot = FBoxPanelSlot;
    static FSlot Slot() { return FSlot(); }

    FVector2f ComputeDesiredSize(float) const override;
    void OnArrangeChildren(const FGeometry& AllottedGeometry,
                           FArrangedChildren& ArrangedChildren) const override;

protected:
    explicit SBoxPanel(bool bInHorizontal) : bHorizontal(bInHorizontal) {}
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

    bool bHorizontal;
};

class SHorizontalBox : public SBoxPanel
{
public:
    SHorizontalBox() : SBoxPanel(true) {}
    SLATE_BEGIN_ARGS(SHorizontalBox) {}
    SLATE_SLOTS(FBoxPanelSlot)
    SLATE_END_ARGS()
    void Construct(const FArguments& InArgs) { Children = InArgs.Slots; }
};

class SVerticalBox : public SBoxPanel
{
public:
    SVerticalBox() : SBoxPanel(false) {}
    SLATE_BEGIN_ARGS(SVerticalBox) {}
    SLATE_SLOTS(FBoxPanelSlot)
    SLATE_END_ARGS()
    void Construct(const FArguments& InArgs) { Children = InArgs.Slots; }
};

struct FSwitcherSlot : TSlotBase<FSwitcherSlot>
{
};

class SWidgetSwitcher : public TPanel<FSwitcherSlot>
{
public:
    using FSlot = FSwitcherSlot;
    static FSlot Slot() { return FSlot(); }

    SLATE_BEGIN_ARGS(SWidgetSwitcher) : _WidgetIndex(0) {}
    SLATE_ATTRIBUTE(int32, WidgetIndex)
    SLATE_SLOTS(FSwitcherSlot)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    void SetActiveWidgetIndex(int32 Index) { WidgetIndex.Set(Index); }
    // The shown index; an index outside the slots shows nothing.
    int32 GetActiveWidgetIndex() const { return WidgetIndex.Get(); }
    int32 GetNumWidgets() const { return GetNumChildren(); }
    SWidget* GetActiveWidget() const;
    FVector2f ComputeDesiredSize(float) const override;
    void OnArrangeChildren(const FGeometry& AllottedGeometry,
                           FArrangedChildren& ArrangedChildren) const override;

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    TAttribute<int32> WidgetIndex;
};

struct FWrapSlot : TSlotBase<FWrapSlot>
{
};

class SWrapBox : public TPanel<FWrapSlot>
{
public:
    using FSlot = FWrapSlot;
    static FSlot Slot() { return FSlot(); }

    SLATE_BEGIN_ARGS(SWrapBox) : _PreferredSize(400.f), _UseAllottedSize(false) {}
    // The width rows break at, unless the allotted width is used.
    SLATE_ARGUMENT(float, PreferredSize)
    // Space between neighbours (x) and rows (y).
    SLATE_ARGUMENT(FVector2f, InnerSlotPadding)
    SLATE_ARGUMENT(bool, UseAllottedSize)
    SLATE_SLOTS(FWrapSlot)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    FVector2f ComputeDesiredSize(float) const override;
    void OnArrangeChildren(const FGeometry& AllottedGeometry,
                           FArrangedChildren& ArrangedChildren) const override;
    void Tick(const FGeometry& AllottedGeometry, const double, const float) override;

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    // Lays the children out in rows no wider than Width; calls Place for each and returns the size.
    template <typename F> FVector2f Flow(float Width, F&& Place) const;

    float PreferredSize = 400.f;
    FVector2f InnerSlotPadding;
    bool bUseAllottedSize = false;
};
