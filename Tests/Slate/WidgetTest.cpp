/*
 * Checks two basics of a leaf widget: that declared arguments reach Construct, and that visibility
 * decides both painting and hit testing. The test leaf draws one box at an offset above the
 * incoming layer, so the layer returned by Paint and the size of the draw list together show
 * whether OnPaint ran.
 */
#include "Widgets/SLeafWidget.h"

#include <gtest/gtest.h>

namespace
{
class STestLeaf : public SLeafWidget
{
public:
    // The argument defaults to 2 while the member starts at 0, so reading 2 proves that Construct
    // copied the argument.
    SLATE_BEGIN_ARGS(STestLeaf) : _Layers(2) {}
    SLATE_ARGUMENT(int32, Layers)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs) { Layers = InArgs._Layers; }
    FVector2f ComputeDesiredSize(float) const override { return {64.f, 64.f}; }

    int32 Layers = 0;
    // Mutable because OnPaint is const.
    mutable int32 Paints = 0;

protected:
    int32 OnPaint(const FPaintArgs&, const FGeometry& Geometry, const FSlateRect&,
                  FSlateWindowElementList& Out, int32 LayerId, const FWidgetStyle&, bool) const override
    {
        ++Paints;
        FSlateDrawElement::MakeBox(Out, LayerId + Layers, Geometry.ToPaintGeometry(),
                                   FCoreStyle::GetBrush("GenericWhiteBox"));
        return LayerId + Layers;
    }
};

TEST(Widget, DeclarativeArgumentsReachConstruct)
{
    TSharedRef<STestLeaf> Default = SNew(STestLeaf);
    EXPECT_EQ(Default->Layers, 2);
    TSharedPtr<STestLeaf> Leaf;
    SAssignNew(Leaf, STestLeaf).Layers(7);
    ASSERT_TRUE(Leaf);
    EXPECT_EQ(Leaf->Layers, 7);
}

TEST(Widget, VisibilityDecidesPaintingAndHitTesting)
{
    struct FCase
    {
        EVisibility Visibility;
        bool bPainted;
        bool bHitTestable;
    };
    const FCase Cases[] = {
        {EVisibility::Visible, true, true},
        {EVisibility::HitTestInvisible, true, false},
        {EVisibility::SelfHitTestInvisible, true, false},
        {EVisibility::Hidden, false, false},
        {EVisibility::Collapsed, false, false},
    };
    // Each case gets a new leaf and a new list, so no box carries over.
    for (const FCase& C : Cases)
    {
        TSharedRef<STestLeaf> Leaf = SNew(STestLeaf).Layers(3);
        Leaf->SetVisibility(C.Visibility);
        FSlateWindowElementList List;
        const int32 Result = Leaf->Paint({}, FGeometry::MakeRoot({64.f, 64.f}), {}, List, 10, {}, true);
        // A painted leaf returns 10 + 3 = 13; one that is not painted hands back the incoming
        // layer 10.
        EXPECT_EQ(Result, C.bPainted ? 13 : 10) << static_cast<int>(C.Visibility);
        EXPECT_EQ(List.Num(), C.bPainted ? 1 : 0);
        EXPECT_EQ(Leaf->IsHitTestVisible(), C.bHitTestable);
    }
}
} // namespace
