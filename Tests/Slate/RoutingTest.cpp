// Layout of the containers, and events along the hit-test path: bubbling, capture, hover, focus by
// Tab and by direction, modal widgets, the editable text box, clipping.

#include "Support/VQSlateDriver.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Input/SEditableTextBox.h"
#include "Widgets/Layout/SBorder.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/Layout/SScrollBox.h"
#include "Widgets/SPanel.h"
#include "Widgets/Text/STextBlock.h"

#include <gtest/gtest.h>

namespace
{
// The overrides fix the size a box asks for, but a slot that fills can still stretch it.
TSharedRef<SWidget> Sized(float W, float H, FName Tag = FName())
{
    return SNew(SBox).Tag(Tag).WidthOverride(W).HeightOverride(H);
}

// The click handler keeps a reference to the counter, so the counter must outlive the button. It
// replies Handled, which ends the bubbling there.
TSharedRef<SButton> Button(FName Tag, int32& Clicks)
{
    return SNew(SButton).Tag(Tag).OnClicked(
        [&Clicks]
        {
            ++Clicks;
            return FReply::Handled();
        })[Sized(100.f, 40.f)];
}

TEST(SlateLayout, BoxesShareFreeSpaceByWeightAfterAutoSlots)
{
    FVQSlateDriver Driver;
    // The automatic slot takes 100 plus 10 of padding on each side, 120 in all. The other 1800 of
    // the 1920 are split 1 : 3 into 450 and 1350, and the width of 5 those two boxes ask for plays
    // no part.
    Driver.Add(SNew(SHorizontalBox) +
               SHorizontalBox::Slot().AutoWidth().Padding(10.f)[Sized(100.f, 20.f, "Auto")] +
               SHorizontalBox::Slot().FillWidth(1.f)[Sized(5.f, 20.f, "One")] +
               SHorizontalBox::Slot().FillWidth(3.f).VAlign(VAlign_Bottom)[Sized(5.f, 20.f, "Three")]);
    Driver.Tick();
    const FGeometry& Auto = Driver.Find("Auto")->GetCachedGeometry();
    const FGeometry& One = Driver.Find("One")->GetCachedGeometry();
    const FGeometry& Three = Driver.Find("Three")->GetCachedGeometry();
    EXPECT_EQ(Auto.GetAbsolutePosition(), FVector2f(10.f, 10.f));
    EXPECT_FLOAT_EQ(One.GetAbsolutePosition().X, 120.f);
    EXPECT_FLOAT_EQ(One.GetLocalSize().X, (1920.f - 120.f) * 0.25f);
    EXPECT_FLOAT_EQ(Three.GetLocalSize().X, (1920.f - 120.f) * 0.75f);
    // Aligned to the bottom, the box keeps its height of 20 and starts at 1060 in the 1080 high
    // view.
    EXPECT_FLOAT_EQ(Three.GetAbsolutePosition().Y, 1080.f - 20.f);
}

TEST(SlateLayout, TextWrapsAtItsWidthAndWrapBoxesBreakRows)
{
    FVQSlateDriver Driver;
    // Fake measure: 10 units per character at size 20.
    TSharedRef<STextBlock> Text = SNew(STextBlock)
                                      .Text(FText::FromString("aaaa bbbb cccc"))
                                      .Font(FSlateFontInfo(FStringView(), 20.f))
                                      .AutoWrapText(true);
    TSharedRef<SWrapBox> Wrap = SNew(SWrapBox).UseAllottedSize(true).InnerSlotPadding(FVector2f(10.f, 5.f)) +
                                SWrapBox::Slot()[Sized(60.f, 10.f)] + SWrapBox::Slot()[Sized(60.f, 10.f)] +
                                SWrapBox::Slot()[Sized(60.f, 10.f, "Third")];
    Driver.Add(SNew(SVerticalBox) +
               SVerticalBox::Slot().AutoHeight().HAlign(HAlign_Left)[SNew(SBox).WidthOverride(80.f)[Text]] +
               SVerticalBox::Slot().AutoHeight().HAlign(HAlign_Left)[SNew(SBox).WidthOverride(140.f)[Wrap]]);
    // Wrapping depends on the width a widget is given, which is known only once it has been
    // arranged; the second tick lays out with that width.
    Driver.Tick(2);
    // Two words with their space need 9 * 10 = 90 units, more than the 80 there are, so each word
    // gets its own line.
    EXPECT_FLOAT_EQ(Text->GetDesiredSize().Y, 60.f) << "three lines of 20";
    EXPECT_TRUE(Driver.HasText("bbbb"));
    const FGeometry& Third = Driver.Find("Third")->GetCachedGeometry();
    EXPECT_FLOAT_EQ(Third.GetAbsolutePosition().X, 0.f) << "the third does not fit beside two";
    // Two boxes and the gap need 60 + 10 + 60 = 130 of the 140, and a third would need 200. It
    // goes to the second row, which starts 10 + 5 = 15 below the wrap box's top, itself under 60
    // of text.
    EXPECT_FLOAT_EQ(Third.GetAbsolutePosition().Y, 60.f + 15.f);
    EXPECT_FLOAT_EQ(Wrap->GetDesiredSize().Y, 25.f);
}

TEST(SlateRouting, ClicksBubbleToTheFirstHandlerAndCaptureHoldsThePress)
{
    FVQSlateDriver Driver;
    int32 Clicks = 0;
    TSharedRef<SButton> B = Button("Button", Clicks);
    // The later overlay slot lies on top and covers the button completely, so the click arrives
    // only if hit testing skips that box.
    Driver.Add(
        SNew(SOverlay) + SOverlay::Slot().HAlign(HAlign_Left).VAlign(VAlign_Top)[B] +
        SOverlay::Slot()
            .HAlign(HAlign_Left)
            .VAlign(VAlign_Top)[SNew(SBox).Visibility(EVisibility::HitTestInvisible)[Sized(300.f, 300.f)]]);
    Driver.Tick();
    ASSERT_TRUE(Driver.Click("Button")) << "the box above lets the pointer through";
    EXPECT_EQ(Clicks, 1);
    // Pressed inside, released outside: no click, and the capture ends.
    FSlateApplication& App = FSlateApplication::Get();
    App.ProcessMouseButtonDown({50.f, 20.f}, SlateKeys::LeftMouseButton);
    EXPECT_TRUE(B->IsPressed());
    EXPECT_EQ(App.GetMouseCaptor(), B);
    // The release is far outside the button. It still reaches the button because of the capture,
    // and this lets it drop its pressed state without counting a click.
    App.ProcessMouseButtonUp({900.f, 900.f}, SlateKeys::LeftMouseButton);
    EXPECT_EQ(Clicks, 1);
    EXPECT_FALSE(B->IsPressed());
    EXPECT_EQ(App.GetMouseCaptor(), nullptr);
    App.ProcessMouseMove({50.f, 20.f});
    EXPECT_TRUE(B->IsHovered());
    App.ProcessMouseMove({500.f, 500.f});
    EXPECT_FALSE(B->IsHovered());
}

TEST(SlateRouting, AHandlerMayRemoveItsOwnWidget)
{
    FVQSlateDriver Driver;
    TSharedPtr<SWidget> Root;
    int32 Clicks = 0;
    // The handler gives up both the layer and the test's own pointer while the button is still
    // handling the event. The routing has to hold the widget until the reply is returned, since
    // the running lambda belongs to it.
    Root = SNew(SButton).Tag("Self").OnClicked(
        [&]
        {
            ++Clicks;
            Driver.Viewport->RemoveViewportWidgetContent(Root);
            Root.reset();
            return FReply::Handled();
        })[Sized(100.f, 40.f)];
    Driver.Add(Root);
    Driver.Tick();
    ASSERT_TRUE(Driver.Click("Self"));
    EXPECT_EQ(Clicks, 1);
    EXPECT_EQ(Driver.Viewport->GetWidgetLayers().size(), 0u);
}

TEST(SlateFocus, TabAndDirectionsVisitFocusableWidgetsAndModalsKeepTheFocus)
{
    FVQSlateDriver Driver;
    int32 A = 0, B = 0, C = 0;
    // Collapsed at first, so "C" takes no part in the focus order until the overlay is shown.
    TSharedRef<SOverlay> Modal = SNew(SOverlay).Visibility(EVisibility::Collapsed) +
                                 SOverlay::Slot().HAlign(HAlign_Center).VAlign(VAlign_Center)[Button("C", C)];
    Modal->SetModal(true);
    Driver.Add(SNew(SOverlay) +
               SOverlay::Slot()[SNew(SVerticalBox) + SVerticalBox::Slot().AutoHeight()[Button("A", A)] +
                                SVerticalBox::Slot().AutoHeight()[Button("B", B)]] +
               SOverlay::Slot()[Modal]);
    Driver.Tick();
    Driver.Tab();
    EXPECT_EQ(Driver.Focused().get(), Driver.Find("A"));
    Driver.Key(SlateKeys::Down);
    EXPECT_EQ(Driver.Focused().get(), Driver.Find("B"));
    Driver.Key(SlateKeys::Gamepad_DPad_Up);
    EXPECT_EQ(Driver.Focused().get(), Driver.Find("A"));
    // From "A" backwards the order wraps to "B", the last focusable widget, as "C" is still
    // collapsed.
    Driver.Tab(true);
    EXPECT_EQ(Driver.Focused().get(), Driver.Find("B")) << "Shift+Tab wraps backwards";
    Driver.Key(SlateKeys::Enter);
    EXPECT_EQ(B, 1);

    // While the modal overlay is shown, keys and the pad reach only what is on it.
    Modal->SetVisibility(EVisibility::Visible);
    Driver.Tick();
    // The test sets no focus after showing the overlay. "B" had it, so the press counts for "C"
    // only if the modal overlay takes the focus over.
    Driver.Key(SlateKeys::Gamepad_FaceButton_Bottom);
    EXPECT_EQ(B, 1) << "the button under the overlay is not pressed";
    EXPECT_EQ(C, 1);
    Driver.Tab();
    EXPECT_EQ(Driver.Focused().get(), Driver.Find("C"));
    // This point lies on "A", underneath the overlay, which must keep the click from it.
    Driver.ClickAt({50.f, 20.f});
    EXPECT_EQ(A, 0);
}

TEST(SlateText, EditsUtf8AtCodePointsAndCommitsOnce)
{
    FVQSlateDriver Driver;
    int32 Commits = 0;
    ETextCommit::Type Last = ETextCommit::Default;
    FString Committed;
    TSharedRef<SEditableTextBox> Box = SNew(SEditableTextBox)
                                           .Tag("Box")
                                           .MaxLength(6)
                                           .OnTextCommitted(
                                               [&](const FText& Text, ETextCommit::Type Kind)
                                               {
                                                   ++Commits;
                                                   Last = Kind;
                                                   Committed = Text.ToString();
                                                   // The commit moves the focus away; that must not commit a
                                                   // second time.
                                                   FSlateApplication::Get().ClearKeyboardFocus();
                                               });
    Driver.Add(SNew(SVerticalBox) + SVerticalBox::Slot().AutoHeight()[Box]);
    Driver.Tick();
    Driver.Focus(Box);
    // Without the control character eight code points are left, and MaxLength cuts them to the
    // first six, ending with the space. The space also ends the \x escape, which would otherwise
    // take in any hex digits that follow.
    Driver.Type("Grüße\x01 !!");
    EXPECT_EQ(Box->GetString(), "Grüße ") << "control characters dropped, six code points at most";
    Driver.Key(SlateKeys::BackSpace);
    Driver.Key(SlateKeys::Left);
    // Backspace removed the space and the first Left put the caret before "e", so moving left with
    // Shift held selects the "ß".
    Driver.Key(SlateKeys::Left, true);
    int32 Start = 0, End = 0;
    Box->GetSelection(Start, End);
    // The offsets count bytes, as substr does. "G" and "r" take one byte each and "ü" two, so "ß"
    // runs from 4 to 6.
    EXPECT_EQ(Box->GetString().substr(Start, End - Start), "ß") << "a selection of one whole code point";
    Driver.Key(SlateKeys::BackSpace);
    EXPECT_EQ(Box->GetString(), "Grüe");
    Driver.Key(SlateKeys::Enter);
    EXPECT_EQ(Commits, 1);
    EXPECT_EQ(Last, ETextCommit::OnEnter);
    EXPECT_EQ(Committed, "Grüe");

    // The commit handler cleared the focus, so the box needs it again before a click elsewhere can
    // end an edit.
    Driver.Focus(Box);
    Driver.ClickAt({1500.f, 900.f});
    EXPECT_EQ(Commits, 2) << "a click elsewhere ends the editing";
    EXPECT_EQ(Last, ETextCommit::OnUserMovedFocus);
}

TEST(SlateClipping, AScrollBoxClipsAndScrollsItsContent)
{
    FVQSlateDriver Driver;
    TSharedRef<SScrollBox> Scroll = SNew(SScrollBox) + SScrollBox::Slot()[Sized(100.f, 500.f, "Tall")];
    Driver.Add(
        SNew(SOverlay) +
        SOverlay::Slot().HAlign(HAlign_Left).VAlign(VAlign_Top)[SNew(SBox).HeightOverride(200.f)[Scroll]]);
    Driver.Tick(2);
    EXPECT_FLOAT_EQ(Scroll->GetContentHeight(), 500.f);
    FSlateApplication::Get().ProcessMouseWheel({50.f, 50.f}, -2.f);
    Driver.Tick();
    EXPECT_FLOAT_EQ(Scroll->GetScrollOffset(), 2.f * SScrollBox::WheelStep);
    EXPECT_FLOAT_EQ(Driver.Find("Tall")->GetCachedGeometry().GetAbsolutePosition().Y,
                    -2.f * SScrollBox::WheelStep);
    // The content is 500 high and the box 200, so the offset stops at 300 however far the wheel
    // turns. It is read without a tick, so the limit must already hold when the event returns.
    FSlateApplication::Get().ProcessMouseWheel({50.f, 50.f}, -100.f);
    EXPECT_FLOAT_EQ(Scroll->GetScrollOffset(), 300.f) << "never beyond the end";
    // The bar's thumb is drawn clipped to the box.
    bool bClipped = false;
    const FSlateWindowElementList& List = Driver.Elements();
    for (const FSlateDrawElement& E : List.GetElements())
    {
        if (const FSlateRect* Clip = E.GetClipRect(List))
        {
            // Each clipped element overwrites the flag, so the last one in the list decides. Its
            // clip must end at 200, the height of the box.
            bClipped = Clip->Bottom == 200.f;
        }
    }
    EXPECT_TRUE(bClipped);
}
} // namespace
