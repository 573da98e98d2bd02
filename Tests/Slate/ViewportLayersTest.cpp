/*
 * Checks that a viewport's widgets tick and paint through the application with no window, using
 * probe widgets whose boxes can be told apart by tint. Each probe takes its layer count and tint
 * from its arguments, records its ticks and emits one box per layer. The test adds three of them
 * with different Z orders, runs a frame, then reads the application's draw list in paint order.
 * Later frames check that the list is rebuilt and not appended to.
 */
#include "Framework/Application/SlateApplication.h"

#include "UObject/UObjectGlobals.h"
#include "Widgets/SLeafWidget.h"

#include <gtest/gtest.h>

namespace
{
// Paints one box over its whole geometry on each of its layers, and remembers its ticks.
class SLayerProbe : public SLeafWidget
{
public:
    SLATE_BEGIN_ARGS(SLayerProbe) {}
    SLATE_ARGUMENT(int32, Layers)
    SLATE_ARGUMENT(float, Tint)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs)
    {
        Layers = InArgs._Layers;
        Tint = InArgs._Tint;
    }
    void Tick(const FGeometry& Geometry, const double, const float Delta) override
    {
        ++Ticks;
        TickSize = Geometry.GetLocalSize();
    }
    FVector2f ComputeDesiredSize(float) const override { return {1.f, 1.f}; }

    int32 Layers = 1;
    float Tint = 0.f;
    int32 Ticks = 0;
    FVector2f TickSize;

protected:
    int32 OnPaint(const FPaintArgs&, const FGeometry& Geometry, const FSlateRect&,
                  FSlateWindowElementList& Out, int32 LayerId, const FWidgetStyle&, bool) const override
    {
        for (int32 L = 0; L < Layers; ++L)
        {
            FSlateDrawElement::MakeBox(Out, LayerId + L, Geometry.ToPaintGeometry(),
                                       FCoreStyle::GetBrush("GenericWhiteBox"), ESlateDrawEffect::None,
                                       FLinearColor(Tint, 0.f, 0.f, 1.f));
        }
        // The result is the highest layer used, not the next free one: 16 layers from LayerId 0
        // fill 0 to 15 and return 15.
        return LayerId + Layers - 1;
    }
};

TEST(ViewportLayers, LayersTickAndPaintBottomToTopWithoutAWindow)
{
    UGameViewportClient* Viewport = NewObject<UGameViewportClient>();
    TSharedRef<SLayerProbe> Menu = SNew(SLayerProbe).Layers(2).Tint(0.1f);
    TSharedRef<SLayerProbe> Hud = SNew(SLayerProbe).Layers(16).Tint(0.2f);
    TSharedRef<SLayerProbe> Hidden = SNew(SLayerProbe).Layers(1).Tint(0.3f);
    Hidden->SetVisibility(EVisibility::Collapsed);
    // The Z orders are added as 10, 5, 7, so painting in order of adding would put the menu first
    // and fail below.
    Viewport->AddViewportWidgetContent(Menu, 10);
    Viewport->AddViewportWidgetContent(Hud, 5);
    Viewport->AddViewportWidgetContent(Hidden, 7);

    FSlateApplication& App = FSlateApplication::Get();
    App.TickAndPaintViewport(Viewport, 0.02f);
    EXPECT_EQ(Hud->Ticks, 1);
    EXPECT_EQ(Menu->Ticks, 1);
    EXPECT_EQ(Hidden->Ticks, 0);
    EXPECT_TRUE(Hud->TickSize.Equals({FSlateApplication::HeadlessWidth, FSlateApplication::HeadlessHeight}));

    const FSlateWindowElementList& List = App.GetDrawElements();
    // 16 boxes from the HUD and 2 from the menu; the collapsed probe adds none. It must be an
    // assertion, because the checks below index up to Order[16].
    ASSERT_EQ(List.Num(), 18);
    std::vector<int32> Order;
    List.GetPaintOrder(Order);
    // The HUD (Z 5) uses layers 0..15, the menu (Z 10) starts above it.
    for (int32 I = 0; I < 16; ++I)
    {
        EXPECT_FLOAT_EQ(List[Order[I]].GetTint().R, 0.2f) << I;
    }
    EXPECT_FLOAT_EQ(List[Order[16]].GetTint().R, 0.1f);
    EXPECT_GT(List[Order[16]].GetLayer(), 15);

    // The next frame starts from an empty list; without a viewport it stays empty.
    App.TickAndPaintViewport(Viewport, 0.02f);
    EXPECT_EQ(App.GetDrawElements().Num(), 18);
    App.TickAndPaintViewport(nullptr, 0.02f);
    EXPECT_EQ(App.GetDrawElements().Num(), 0);
    Viewport->RemoveAllViewportWidgets();
    Viewport->MarkAsGarbage();
}
} // namespace
