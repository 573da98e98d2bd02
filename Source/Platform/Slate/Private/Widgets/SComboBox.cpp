/*
 * Shows a button that opens a list of options in a menu, and passes on the option picked. The base
 * class takes a snapshot of the options and builds one row for each; a row holds the combo box
 * weakly and hands picks and arrow steps back to it by index. MenuContent, MenuRows and Rows
 * belong to the open list, and OnMenuDismissed, the callback given along with the menu, drops all
 * three. Picking closes the list first and selects afterwards. Painting draws the button and then
 * the arrow above it.
 */
#include "Widgets/Input/SComboBox.h"

#include "Framework/Application/SlateApplication.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Layout/SBorder.h"
#include "Widgets/Layout/SScrollBox.h"
#include "Widgets/Views/STableRow.h"

#include <algorithm>

namespace
{
// One option of the open list.
class SComboRow : public SCompoundWidget
{
public:
    // The reference is weak because the combo box owns its rows, and a strong one back would form
    // a cycle. The combo box must already be held by a shared pointer.
    SComboRow(SComboBoxBase& InCombo, int32 InIndex) : Combo(InCombo.weak_from_this()), Index(InIndex) {}

    void Construct(const TSharedRef<SWidget>& Content, const FMargin& Padding)
    {
        ChildSlot.Widget = Content;
        ChildSlot.SlotPadding = Padding;
    }

    bool SupportsKeyboardFocus() const override { return true; }
    FReply OnMouseButtonDown(const FGeometry&, const FPointerEvent& MouseEvent) override
    {
        if (MouseEvent.GetEffectingButton() != SlateKeys::LeftMouseButton)
        {
            return FReply::Unhandled();
        }
        bPressed = true;
        return FReply::Handled().CaptureMouse(shared_from_this());
    }
    FReply OnMouseButtonUp(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent) override
    {
        // A release counts just when the press began on this row, so dragging in from elsewhere
        // picks nothing.
        if (MouseEvent.GetEffectingButton() != SlateKeys::LeftMouseButton || !bPressed)
        {
            return FReply::Unhandled();
        }
        // Cleared before Pick, which closes the list and so may release this row; no member is
        // read after it.
        bPressed = false;
        if (MyGeometry.IsUnderLocation(MouseEvent.GetScreenSpacePosition()))
        {
            Pick(ESelectInfo::OnMouseClick);
        }
        return FReply::Handled().ReleaseMouseCapture();
    }
    // Without this, a press that lost its capture would leave the row armed for a later release.
    void OnMouseCaptureLost() override { bPressed = false; }
    FReply OnKeyDown(const FGeometry&, const FKeyEvent& InKeyEvent) override
    {
        const TSharedPtr<SWidget> Owner = Combo.lock();
        if (!Owner)
        {
            return FReply::Unhandled();
        }
        if (SlateKeys::IsActivationKey(InKeyEvent.GetKey()))
        {
            // The key that opened the list may still be held when the row gets the focus. Its
            // repeats are swallowed here, so they don't pick that row at once.
            if (!InKeyEvent.bRepeat)
            {
                Pick(ESelectInfo::OnKeyPress);
            }
            return FReply::Handled();
        }
        // A zero step means the key doesn't move between rows, and it falls through to Unhandled.
        if (const int32 Step = SlateKeys::VerticalStep(InKeyEvent.GetKey()))
        {
            static_cast<SComboBoxBase&>(*Owner).MoveRowFocus(Index, Step);
            return FReply::Handled();
        }
        return FReply::Unhandled();
    }

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override
    {
        const TSharedPtr<SWidget> Owner = Combo.lock();
        if (!Owner)
        {
            // The styles live in the combo box, so without it nothing is drawn and the layer stays
            // as it was.
            return LayerId;
        }
        const SComboBoxBase& Base = static_cast<const SComboBoxBase&>(*Owner);
        const FTableRowStyle& Style = Base.GetItemStyle();
        const bool bSelected = Base.IsRowSelected(Index);
        // Keyboard focus looks the same as hovering, so the arrow keys show which row they have
        // reached.
        const bool bHot = IsHovered() || HasKeyboardFocus();
        const bool bOdd = Index % 2 == 1;
        // The open list has the focus: a chosen row is an active one.
        const FSlateBrush* Brush = GetTableRowBrush(Style, bSelected, true, bHot, bOdd);
        FSlateDrawElement::MakeBox(OutDrawElements, LayerId, AllottedGeometry.ToPaintGeometry(), Brush,
                                   ESlateDrawEffect::None, InWidgetStyle.GetColorAndOpacityTint());
        FWidgetStyle Content = InWidgetStyle;
        Content.BlendColorAndOpacityTint(bSelected ? Style.SelectedTextColor : Style.TextColor);
        return PaintArrangedChildren(Args, AllottedGeometry, MyCullingRect, OutDrawElements, LayerId + 1,
                                     Content, bParentEnabled);
    }

private:
    void Pick(ESelectInfo::Type How)
    {
        // The lock keeps the combo box alive through PickRow; if it has already gone, the pick is
        // dropped.
        if (const TSharedPtr<SWidget> Owner = Combo.lock())
        {
            static_cast<SComboBoxBase&>(*Owner).PickRow(Index, How);
        }
    }

    TWeakPtr<SWidget> Combo;
    int32 Index = 0;
    bool bPressed = false;
};

// The open list: its border around the rows, no taller than the combo box allows.
class SComboMenu : public SCompoundWidget
{
public:
    void Construct(const TSharedRef<SWidget>& Content, float InMaxHeight)
    {
        ChildSlot.Widget = Content;
        MaxHeight = InMaxHeight;
    }
    FVector2f ComputeDesiredSize(float Scale) const override
    {
        FVector2f Size = SCompoundWidget::ComputeDesiredSize(Scale);
        // Just the height is capped: rows 600 high under a limit of 450 ask for 450, and the
        // scroll box inside gives access to the rest.
        Size.Y = std::min(Size.Y, MaxHeight);
        return Size;
    }

private:
    float MaxHeight = 450.f;
};
} // namespace

void SComboBoxBase::ConstructBase(const FComboBoxStyle* InStyle, const FTableRowStyle* InItemStyle,
                                  float InMaxListHeight, bool bInIsFocusable, TSharedPtr<SWidget> InContent)
{
    Style = InStyle ? InStyle : &DefaultStyle;
    ItemStyle = InItemStyle ? InItemStyle : &DefaultItemStyle;
    // A zero or negative height selects the default instead of a list with no height.
    MaxListHeight = InMaxListHeight > 0.f ? InMaxListHeight : 450.f;
    // The arrow sits in the button's right padding, beside the content.
    FMargin Padding = Style->ContentPadding;
    // The sum is made on a copy, so the shared style stays unchanged. With a content padding of 8,
    // arrow paddings of 2 and 4 and an arrow 10 wide, the right padding becomes 24.
    Padding.Right += Style->ComboButtonStyle.DownArrowPadding.Left + DownArrowSize +
                     Style->ComboButtonStyle.DownArrowPadding.Right;
    // Button is also kept as a member, because painting asks it for its state and OnMenuDismissed
    // gives it the focus back.
    ChildSlot.Widget = Button = SNew(SButton)
                                    .ButtonStyle(&Style->ComboButtonStyle.ButtonStyle)
                                    .IsFocusable(bInIsFocusable)
                                    .ContentPadding(Padding)
                                    .VAlign(VAlign_Center)
                                    .OnClicked(
                                        [this]
                                        {
                                            // The list takes the focus the way the button got it (the ring
                                            // shows after keys).
                                            SetIsOpen(!IsOpen(), FSlateApplication::Get().GetFocusCause());
                                            return FReply::Handled();
                                        })[InContent ? InContent : SNullWidget::NullWidget()];
}

// Needs MenuRows, so it runs just after SetIsOpen has created it or while the list is open. A
// second call replaces all the rows.
void SComboBoxBase::BuildRows()
{
    // The snapshot comes first, since its count bounds the indices passed to MakeShownOptionWidget
    // below.
    const int32 Count = SnapshotOptions();
    MenuRows->ClearChildren();
    Rows.clear();
    const TSharedRef<SWidget> Self = shared_from_this();
    for (int32 I = 0; I < Count; ++I)
    {
        TSharedRef<SComboRow> Row = MakeShared<SComboRow>(*this, I);
        Row->Construct(MakeShownOptionWidget(I), Style->MenuRowPadding);
        // The slot and the entry in Rows are added together, so one index means the same row in
        // both. Focusing and scrolling rely on that.
        MenuRows->AddSlot().Widget = Row;
        Rows.push_back(Row);
    }
}

void SComboBoxBase::SetIsOpen(bool bOpen, EFocusCause Cause)
{
    FSlateApplication& App = FSlateApplication::Get();
    // Asking for the present state does nothing. Opening twice would otherwise replace MenuContent
    // while the first menu is still up.
    if (bOpen == IsOpen())
    {
        return;
    }
    if (!bOpen)
    {
        // The members aren't reset here; that is left to OnMenuDismissed, so a menu closed from
        // elsewhere goes through the same steps.
        App.DismissMenu(MenuContent);
        return;
    }
    MenuRows = SNew(SScrollBox);
    MenuContent = MakeShared<SComboMenu>();
    static_cast<SComboMenu&>(*MenuContent)
        .Construct(SNew(SBorder)
                       .BorderImage(&Style->ComboButtonStyle.MenuBorderBrush)
                       .Padding(Style->ComboButtonStyle.MenuBorderPadding)[MenuRows],
                   MaxListHeight);
    BuildRows();
    const FGeometry& Geometry = GetCachedGeometry();
    const FVector2f Pos = Geometry.GetAbsolutePosition();
    const FVector2f Size = Geometry.GetAbsoluteSize();
    const TWeakPtr<SWidget> Weak = weak_from_this();
    // The menu is placed against the combo box's rectangle in absolute coordinates: a position of
    // 100, 50 and a size of 200 by 30 give the corners 100, 50 and 300, 80. The callback holds the
    // combo box weakly, so an open menu doesn't keep it alive.
    App.PushMenu(shared_from_this(), MenuContent, FSlateRect(Pos.X, Pos.Y, Pos.X + Size.X, Pos.Y + Size.Y),
                 [Weak]
                 {
                     if (const TSharedPtr<SWidget> Self = Weak.lock())
                     {
                         static_cast<SComboBoxBase&>(*Self).OnMenuDismissed();
                     }
                 });
    // The focus goes to the chosen option (or the first), so the keys work in the list at once.
    int32 Focus = 0;
    // The loop runs to the end, so the last selected option wins; with none selected, Focus stays
    // 0.
    for (int32 I = 0; I < static_cast<int32>(Rows.size()); ++I)
    {
        if (IsShownOptionSelected(I))
        {
            Focus = I;
        }
    }
    // An empty list still opens, but has no row to take the focus.
    if (!Rows.empty())
    {
        App.SetKeyboardFocus(Rows[Focus], Cause);
        MenuRows->ScrollSlotIntoView(Focus);
    }
}

void SComboBoxBase::OnMenuDismissed()
{
    FSlateApplication& App = FSlateApplication::Get();
    // Must be read before the resets below, which drop the content being asked. Having no focused
    // widget at all counts too, since the focus may have vanished together with the row that held
    // it.
    const bool bHadFocus =
        MenuContent && (MenuContent->HasFocusedDescendants() || !App.GetKeyboardFocusedWidget());
    MenuContent.reset();
    MenuRows.reset();
    Rows.clear();
    // If the focus has already gone to another widget, it stays there. A button that wasn't
    // painted in the last frame gets none either, so the focus doesn't land on something out of
    // sight.
    if (bHadFocus && Button->SupportsKeyboardFocus() && WasPaintedLastFrame())
    {
        App.SetKeyboardFocus(Button, App.GetFocusCause());
    }
}

void SComboBoxBase::RefreshOptions()
{
    // A closed list needs no work, because opening it takes a new snapshot.
    if (IsOpen())
    {
        BuildRows();
    }
}

SWidget* SComboBoxBase::GetMenuRow(int32 Index) const
{
    // Rows is emptied on dismissal, so a closed list gives null for every index, as does an index
    // out of range.
    return Index >= 0 && Index < static_cast<int32>(Rows.size()) ? Rows[Index].get() : nullptr;
}

void SComboBoxBase::PickRow(int32 Index, ESelectInfo::Type How)
{
    // Closed first: the delegate may rebuild the widgets around this combo box.
    const TSharedRef<SWidget> KeepAlive = shared_from_this();
    // KeepAlive holds this object across both calls, since the selection below still needs it if
    // the delegate drops the last other reference.
    SetIsOpen(false);
    SelectShownOption(Index, How);
}

bool SComboBoxBase::MoveRowFocus(int32 From, int32 Delta)
{
    if (Rows.empty())
    {
        return false;
    }
    // The focus stops at the ends and doesn't wrap: with 5 rows, a step of 1 from row 4 stays on
    // row 4, and a step of -1 from row 0 stays on row 0.
    const int32 To = std::clamp(From + Delta, 0, static_cast<int32>(Rows.size()) - 1);
    FSlateApplication::Get().SetKeyboardFocus(Rows[To], EFocusCause::Navigation);
    MenuRows->ScrollSlotIntoView(To);
    return true;
}

int32 SComboBoxBase::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                             const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                             int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    const int32 Layer = PaintArrangedChildren(Args, AllottedGeometry, MyCullingRect, OutDrawElements, LayerId,
                                              InWidgetStyle, bParentEnabled);
    const FButtonStyle& ButtonStyle = Style->ComboButtonStyle.ButtonStyle;
    FWidgetStyle Content = InWidgetStyle;
    // An open list counts as pressed, so the arrow keeps that colour after the mouse button has
    // been released.
    Content.BlendColorAndOpacityTint(Button->IsPressed() || IsOpen() ? ButtonStyle.PressedForeground
                                     : Button->IsHovered()           ? ButtonStyle.HoveredForeground
                                                                     : ButtonStyle.NormalForeground);
    // The down arrow: a chevron in the right padding, aligned as the style says.
    const FVector2f Size = AllottedGeometry.GetLocalSize();
    const FMargin& ArrowPad = Style->ComboButtonStyle.DownArrowPadding;
    // Measured from the right edge: a width of 200, a right padding of 4 and an arrow 10 wide put
    // the chevron between 186 and 196.
    const float Left = Size.X - ArrowPad.Right - DownArrowSize;
    const float Height = DownArrowSize * 0.5f;
    const EVerticalAlignment Align = Style->ComboButtonStyle.DownArrowAlign;
    // Top and bottom alignment add the content padding to the arrow's own; other values centre it.
    // In a box 30 high, an arrow 10 wide is 5 high and starts at 12.5.
    const float Top = Align == VAlign_Top ? ArrowPad.Top + Style->ContentPadding.Top
                      : Align == VAlign_Bottom
                          ? Size.Y - ArrowPad.Bottom - Style->ContentPadding.Bottom - Height
                          : (Size.Y - Height) * 0.5f;
    const FVector2f Chevron[3] = {
        {Left, Top}, {Left + DownArrowSize * 0.5f, Top + Height}, {Left + DownArrowSize, Top}};
    FSlateDrawElement::MakeLines(OutDrawElements, Layer + 1, AllottedGeometry.ToPaintGeometry(), Chevron,
                                 ESlateDrawEffect::None, Content.GetColorAndOpacityTint(), true, 1.5f);
    // The arrow lies above the highest layer the children used, and that layer is returned so that
    // later drawing can go over it.
    return Layer + 1;
}
