#pragma once

// A single line of editable UTF-8 text on a style's background: caret, selection (Shift with the
// arrows, Home and End, Ctrl+A, or a drag), the clipboard (Ctrl+C, Ctrl+X, Ctrl+V), a hint shown
// while it is empty, and a commit when editing ends: Enter (OnEnter), leaving the focus
// (OnUserMovedFocus) or Escape, which empties it (OnCleared). The caret and selection are byte
// offsets that always sit on code-point boundaries.
//
// A password box (IsPassword) draws one bullet per code point instead of the text and lets nothing
// be copied or cut out of it; its text value stays the real text.

#include "Fonts/SlateFontInfo.h"
#include "Internationalization/Text.h"
#include "Widgets/SLeafWidget.h"

#include <functional>

namespace ETextCommit
{
enum Type : uint8
{
    Default,
    OnEnter,
    OnUserMovedFocus,
    OnCleared,
};
} // namespace ETextCommit

struct FEditableTextBoxStyle
{
    FSlateBrush BackgroundImageNormal =
        FSlateBrush(ESlateBrushDrawType::RoundedBox, FLinearColor(1.f, 1.f, 1.f, 0.06f), 6.f);
    FSlateBrush BackgroundImageHovered =
        FSlateBrush(ESlateBrushDrawType::RoundedBox, FLinearColor(1.f, 1.f, 1.f, 0.09f), 6.f);
    FSlateBrush BackgroundImageFocused =
        FSlateBrush(ESlateBrushDrawType::RoundedBox, FLinearColor(1.f, 1.f, 1.f, 0.1f), 6.f);
    FSlateBrush BackgroundImageReadOnly =
        FSlateBrush(ESlateBrushDrawType::RoundedBox, FLinearColor(1.f, 1.f, 1.f, 0.03f), 6.f);
    FLinearColor ForegroundColor = FLinearColor::White;
    FLinearColor FocusedForegroundColor = FLinearColor::White;
    FSlateFontInfo Font;
    FMargin Padding = FMargin(8.f, 6.f);
};

using FOnTextCommitted = std::function<void(const FText&, ETextCommit::Type)>;
using FOnTextChanged = std::function<void(const FText&)>;

class SEditableTextBox : public SLeafWidget
{
public:
    SLATE_BEGIN_ARGS(SEditableTextBox) : _MaxLength(0) {}
    SLATE_ARGUMENT(const FEditableTextBoxStyle*, Style)
    SLATE_ATTRIBUTE(FText, Text)
    SLATE_ATTRIBUTE(FText, HintText)
    SLATE_ATTRIBUTE(bool, IsPassword)
    // Code points the text may hold (0: no limit).
    SLATE_ARGUMENT(int32, MaxLength)
    SLATE_EVENT(FOnTextCommitted, OnTextCommitted)
    SLATE_EVENT(FOnTextChanged, OnTextChanged)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);

    const FString& GetString() const { return Edited; }
    FText GetText() const { return FText::FromString(Edited); }
    void SetText(const FText& InText);
    void SetIsPassword(TAttribute<bool> InIsPassword) { IsPassword = std::move(InIsPassword); }
    int32 GetCaret() const { return Caret; }
    // The selected bytes [Start, End), empty when nothing is selected.
    void GetSelection(int32& OutStart, int32& OutEnd) const;

    // Inserts text at the caret (replacing the selection); control characters are dropped and the
    // length limit holds.
    void InsertText(FStringView Text);

    FVector2f ComputeDesiredSize(float) const override;
    bool SupportsKeyboardFocus() const override { return true; }
    FReply OnMouseButtonDown(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent) override;
    FReply OnMouseButtonUp(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent) override;
    FReply OnMouseMove(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent) override;
    FReply OnKeyDown(const FGeometry& MyGeometry, const FKeyEvent& InKeyEvent) override;
    FReply OnKeyChar(const FGeometry& MyGeometry, const FCharacterEvent& InCharacterEvent) override;
    void OnFocusReceived(const FFocusEvent& InFocusEvent) override;
    void OnFocusLost(const FFocusEvent& InFocusEvent) override;

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    void Commit(ETextCommit::Type Kind);
    void DeleteSelection();
    void MoveCaret(int32 To, bool bExtend);
    int32 PrevBoundary(int32 Offset) const;
    int32 NextBoundary(int32 Offset) const;
    int32 OffsetAtX(const FGeometry& Geometry, float AbsoluteX) const;
    void Changed();
    // The text as drawn (bullets in a password box), and where a byte offset of the text lies in it.
    FStringView ShownText() const;
    int32 ShownOffset(int32 Offset) const;

    const FEditableTextBoxStyle* Style = nullptr;
    FEditableTextBoxStyle DefaultStyle;
    TAttribute<FText> HintText;
    TAttribute<bool> IsPassword;
    mutable FString Bullets;
    FOnTextCommitted OnTextCommitted;
    FOnTextChanged OnTextChanged;
    int32 MaxLength = 0;
    FString Edited;
    int32 Caret = 0;
    int32 Anchor = 0;
    bool bSelecting = false;
    // A commit is running: the focus change it may cause does not commit again.
    bool bCommitting = false;
    double FocusTime = 0.0;
};
