/*
 * Edits a line of UTF-8 text with a caret, a selection, clipboard keys and an optional password
 * display. Edited holds the text; Caret and Anchor are byte offsets into it, and the selection is
 * the span between them. Typed and pasted text goes through InsertText, which, like SetText, has
 * CleanText filter it and cut it to MaxLength. Measuring and painting work on ShownText, which may
 * be bullets, so an offset has to pass through ShownOffset first. Enter, Escape and losing the
 * focus each end in Commit.
 */
#include "Widgets/Input/SEditableTextBox.h"

#include "Fonts/FontMeasure.h"
#include "Framework/Application/SlateApplication.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace
{
// Continuation bytes have 10 as their top two bits: 0xA9 masks to 0x80 and matches, while the lead
// byte 0xC3 masks to 0xC0 and doesn't.
bool IsContinuation(char C)
{
    return (static_cast<unsigned char>(C) & 0xC0) == 0x80;
}

// Counts the bytes that begin a code point: an "a" followed by a two-byte "é" is three bytes and
// counts as 2.
int32 CountCodePoints(FStringView Text)
{
    return static_cast<int32>(
        std::count_if(Text.begin(), Text.end(), [](char C) { return !IsContinuation(C); }));
}

// The text without control characters (below U+0020 and U+007F), cut after MaxCodePoints code points
// (no limit when negative); malformed bytes are dropped.
FString CleanText(FStringView Text, int32 MaxCodePoints)
{
    FString Out;
    int32 Count = 0;
    size_t I = 0;
    while (I < Text.size() && (MaxCodePoints < 0 || Count < MaxCodePoints))
    {
        const unsigned char Lead = static_cast<unsigned char>(Text[I]);
        // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4
        // is 14, so three; 0xF0 >> 3 is 30, so four. A continuation byte in this place gives 0 and
        // is rejected.
        const size_t Length = Lead < 0x80         ? 1
                              : (Lead >> 5) == 6  ? 2
                              : (Lead >> 4) == 14 ? 3
                              : (Lead >> 3) == 30 ? 4
                                                  : 0;
        // The length is checked before the loop reads on, so a sequence cut off at the end of the
        // text isn't read past it.
        bool bValid = Length > 0 && I + Length <= Text.size();
        for (size_t K = 1; bValid && K < Length; ++K)
        {
            bValid = IsContinuation(Text[I + K]);
        }
        if (!bValid)
        {
            // Skips one byte and not the whole expected length, so a good character after a broken
            // lead byte survives: 0xC3 followed by "a" keeps the "a".
            ++I;
            continue;
        }
        // A dropped control character doesn't count towards the limit.
        if (Length > 1 || (Lead >= 0x20 && Lead != 0x7F))
        {
            Out.append(Text.substr(I, Length));
            ++Count;
        }
        I += Length;
    }
    return Out;
}
} // namespace

void SEditableTextBox::Construct(const FArguments& InArgs)
{
    Style = InArgs._Style ? InArgs._Style : &DefaultStyle;
    // Style may already point at DefaultStyle, so a font set now still reaches it.
    if (!DefaultStyle.Font.HasValidFont())
    {
        DefaultStyle.Font = FSlateFontInfo(FStringView(), 12.f);
    }
    HintText = InArgs._HintText;
    IsPassword = InArgs._IsPassword;
    OnTextCommitted = InArgs._OnTextCommitted;
    OnTextChanged = InArgs._OnTextChanged;
    MaxLength = InArgs._MaxLength;
    // Has to follow the setting of MaxLength, which SetText uses to cut the initial text.
    if (InArgs._Text.IsSet())
    {
        SetText(InArgs._Text.Get());
    }
    SetCursor(EMouseCursor::TextEditBeam);
    // OnPaint shifts long text out past the left edge to keep the caret in view; clipping hides
    // what lies outside the box.
    SetClipping(EWidgetClipping::ClipToBounds);
}

// Puts the caret at the end with nothing selected. OnTextChanged isn't called, so a change handler
// can set the text without calling itself again. A MaxLength of zero or less means no limit.
void SEditableTextBox::SetText(const FText& InText)
{
    Edited = CleanText(InText.ToString(), MaxLength > 0 ? MaxLength : -1);
    Caret = Anchor = static_cast<int32>(Edited.size());
}

// Anchor stays where the selection began while Caret moves, so either can be the smaller: Anchor 5
// and Caret 2 give 2 to 5.
void SEditableTextBox::GetSelection(int32& OutStart, int32& OutEnd) const
{
    OutStart = std::min(Caret, Anchor);
    OutEnd = std::max(Caret, Anchor);
}

// Steps back over continuation bytes to the start of the character before Offset. With "a" at byte
// 0 and a two-byte "é" at 1, offset 3 tries 2 and settles on 1; offset 0 stays 0.
int32 SEditableTextBox::PrevBoundary(int32 Offset) const
{
    int32 I = std::max(Offset - 1, 0);
    while (I > 0 && IsContinuation(Edited[I]))
    {
        --I;
    }
    return I;
}

// The counterpart of PrevBoundary: in the same text, offset 1 tries 2, a continuation byte, and
// ends at 3. At the end of the text it returns the size again, which loops over it must allow for.
int32 SEditableTextBox::NextBoundary(int32 Offset) const
{
    const int32 Size = static_cast<int32>(Edited.size());
    int32 I = std::min(Offset + 1, Size);
    while (I < Size && IsContinuation(Edited[I]))
    {
        ++I;
    }
    return I;
}

// With bExtend the anchor stays and the selection follows the caret; without it the selection
// collapses. To is clamped to the text but not moved to a character start, so callers pass a
// boundary.
void SEditableTextBox::MoveCaret(int32 To, bool bExtend)
{
    Caret = std::clamp(To, 0, static_cast<int32>(Edited.size()));
    if (!bExtend)
    {
        Anchor = Caret;
    }
}

void SEditableTextBox::Changed()
{
    if (OnTextChanged)
    {
        OnTextChanged(GetText());
    }
}

// Leaves the call of Changed to its callers, so that replacing a selection with new text reports
// one change and not two. With nothing selected it erases nothing.
void SEditableTextBox::DeleteSelection()
{
    int32 Start = 0, End = 0;
    GetSelection(Start, End);
    Edited.erase(static_cast<size_t>(Start), static_cast<size_t>(End - Start));
    Caret = Anchor = Start;
}

void SEditableTextBox::InsertText(FStringView Text)
{
    DeleteSelection();
    // Counted after the deletion, so the replaced characters free their places: a full box of 10
    // with 3 selected has room for 3. A room of 0 lets nothing in, while -1 means no limit.
    const int32 Room = MaxLength > 0 ? std::max(MaxLength - CountCodePoints(Edited), 0) : -1;
    const FString Clean = CleanText(Text, Room);
    if (Clean.empty())
    {
        return;
    }
    Edited.insert(static_cast<size_t>(Caret), Clean);
    Caret = Anchor = Caret + static_cast<int32>(Clean.size());
    Changed();
}

// The view points into Edited or into Bullets, so it is valid until the text changes or the next
// call refills Bullets. Use it at once and don't store it.
FStringView SEditableTextBox::ShownText() const
{
    if (!IsPassword.Get())
    {
        return Edited;
    }
    Bullets.clear();
    for (int32 I = CountCodePoints(Edited); I > 0; --I)
    {
        Bullets.append("\u2022");
    }
    return Bullets;
}

// Maps a byte offset in Edited to one in ShownText. For a password of "a" and a two-byte "é",
// offset 3 covers two code points and becomes 6.
int32 SEditableTextBox::ShownOffset(int32 Offset) const
{
    if (!IsPassword.Get())
    {
        return Offset;
    }
    // Every bullet is three bytes.
    return 3 * CountCodePoints(FStringView(Edited).substr(0, static_cast<size_t>(Offset)));
}

void SEditableTextBox::Commit(ETextCommit::Type Kind)
{
    // A handler that moves the focus away makes OnFocusLost commit again while the first commit is
    // still running; that inner call is dropped.
    if (bCommitting)
    {
        return;
    }
    bCommitting = true;
    if (OnTextCommitted)
    {
        OnTextCommitted(GetText(), Kind);
    }
    bCommitting = false;
}

// Measures ever longer prefixes of the shown text and keeps the last boundary whose width is
// within a quarter of the font size beyond X, which is 3 units at size 12. The result is an offset
// into Edited, even when bullets are shown.
int32 SEditableTextBox::OffsetAtX(const FGeometry& Geometry, float AbsoluteX) const
{
    const float X = Geometry.AbsoluteToLocal(FVector2f(AbsoluteX, 0.f)).X - Style->Padding.Left;
    const FStringView Shown = ShownText();
    int32 Best = 0;
    for (int32 I = 0; I <= static_cast<int32>(Edited.size()); I = NextBoundary(I))
    {
        const float W =
            FSlateFontMeasure::Measure(Shown.substr(0, static_cast<size_t>(ShownOffset(I))), Style->Font).X;
        if (W <= X + 0.5f * Style->Font.Size * 0.5f)
        {
            Best = I;
        }
        // NextBoundary returns the size again at the end, so without this break the loop would
        // never finish.
        if (I == static_cast<int32>(Edited.size()))
        {
            break;
        }
    }
    return Best;
}

FVector2f SEditableTextBox::ComputeDesiredSize(float) const
{
    // The width doesn't depend on the text, so typing doesn't resize the box.
    return FVector2f(Style->Padding.Left + Style->Padding.Right + 120.f,
                     Style->Padding.Top + Style->Padding.Bottom +
                         FSlateFontMeasure::GetMaxCharacterHeight(Style->Font));
}

FReply SEditableTextBox::OnMouseButtonDown(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent)
{
    if (MouseEvent.GetEffectingButton() != SlateKeys::LeftMouseButton)
    {
        return FReply::Unhandled();
    }
    // Collapsing the selection also sets the anchor from which a drag in OnMouseMove extends.
    MoveCaret(OffsetAtX(MyGeometry, MouseEvent.GetScreenSpacePosition().X), false);
    bSelecting = true;
    return FReply::Handled()
        .CaptureMouse(shared_from_this())
        .SetUserFocus(shared_from_this(), EFocusCause::Mouse);
}

FReply SEditableTextBox::OnMouseMove(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent)
{
    // The capture is checked as well, because it can be lost without a button release clearing
    // bSelecting.
    if (!bSelecting || !HasMouseCapture())
    {
        return FReply::Unhandled();
    }
    MoveCaret(OffsetAtX(MyGeometry, MouseEvent.GetScreenSpacePosition().X), true);
    return FReply::Handled();
}

FReply SEditableTextBox::OnMouseButtonUp(const FGeometry&, const FPointerEvent& MouseEvent)
{
    if (!bSelecting)
    {
        return FReply::Unhandled();
    }
    bSelecting = false;
    return FReply::Handled().ReleaseMouseCapture();
}

FReply SEditableTextBox::OnKeyDown(const FGeometry&, const FKeyEvent& InKeyEvent)
{
    const FName Key = InKeyEvent.GetKey();
    const bool bShift = InKeyEvent.IsShiftDown();
    const bool bControl = InKeyEvent.IsControlDown();
    int32 Start = 0, End = 0;
    GetSelection(Start, End);
    if (Key == SlateKeys::Enter)
    {
        Commit(ETextCommit::OnEnter);
    }
    else if (Key == SlateKeys::Escape)
    {
        Edited.clear();
        Caret = Anchor = 0;
        Commit(ETextCommit::OnCleared);
    }
    else if (Key == SlateKeys::Left)
    {
        // Without Shift, a selection collapses to its edge in place of a one-character step: with
        // 2 to 5 selected, Left goes to 2 and Right goes to 5.
        MoveCaret(!bShift && Start != End ? Start : PrevBoundary(Caret), bShift);
    }
    else if (Key == SlateKeys::Right)
    {
        MoveCaret(!bShift && Start != End ? End : NextBoundary(Caret), bShift);
    }
    else if (Key == SlateKeys::Home)
    {
        MoveCaret(0, bShift);
    }
    else if (Key == SlateKeys::End)
    {
        MoveCaret(static_cast<int32>(Edited.size()), bShift);
    }
    else if (Key == SlateKeys::BackSpace || Key == SlateKeys::Delete)
    {
        if (Start == End)
        {
            // With nothing selected, the anchor moves one character away to form a selection, so a
            // single deletion path serves both cases.
            Anchor = Key == SlateKeys::BackSpace ? PrevBoundary(Caret) : NextBoundary(Caret);
        }
        DeleteSelection();
        Changed();
    }
    else if (bControl && Key == SlateKeys::A)
    {
        Anchor = 0;
        Caret = static_cast<int32>(Edited.size());
    }
    else if (bControl && (Key == SlateKeys::C || Key == SlateKeys::X))
    {
        // Nothing leaves a password box through the clipboard.
        if (Start != End && !IsPassword.Get())
        {
            // SDL needs a null-terminated string, which a view into the middle of Edited wouldn't
            // give.
            const FString Selected =
                Edited.substr(static_cast<size_t>(Start), static_cast<size_t>(End - Start));
            SDL_SetClipboardText(Selected.c_str());
            if (Key == SlateKeys::X)
            {
                DeleteSelection();
                Changed();
            }
        }
    }
    else if (bControl && Key == SlateKeys::V)
    {
        // SDL hands over a buffer that the caller must free; InsertText has copied what it needs
        // by then.
        if (char* Clip = SDL_GetClipboardText())
        {
            InsertText(Clip);
            SDL_free(Clip);
        }
    }
    else if (Key == SlateKeys::Tab || Key == SlateKeys::Up || Key == SlateKeys::Down)
    {
        // Focus navigation stays the application's.
        return FReply::Unhandled();
    }
    // Keys with no action here count as handled too, among them plain letters, whose text arrives
    // through OnKeyChar.
    return FReply::Handled();
}

FReply SEditableTextBox::OnKeyChar(const FGeometry&, const FCharacterEvent& InCharacterEvent)
{
    // Encodes the code point as UTF-8, the form Edited is kept in. U+00E9 takes the two-byte
    // branch: 0xC0 | 3 gives 0xC3, and 0x80 | 0x29 gives 0xA9.
    const uint32 C = InCharacterEvent.GetCharacter();
    char Bytes[4];
    int32 N = 0;
    if (C < 0x80)
    {
        Bytes[N++] = static_cast<char>(C);
    }
    else if (C < 0x800)
    {
        Bytes[N++] = static_cast<char>(0xC0 | (C >> 6));
        Bytes[N++] = static_cast<char>(0x80 | (C & 0x3F));
    }
    else if (C < 0x10000)
    {
        Bytes[N++] = static_cast<char>(0xE0 | (C >> 12));
        Bytes[N++] = static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Bytes[N++] = static_cast<char>(0x80 | (C & 0x3F));
    }
    else if (C < 0x110000)
    {
        Bytes[N++] = static_cast<char>(0xF0 | (C >> 18));
        Bytes[N++] = static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        Bytes[N++] = static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Bytes[N++] = static_cast<char>(0x80 | (C & 0x3F));
    }
    InsertText(FStringView(Bytes, static_cast<size_t>(N)));
    return FReply::Handled();
}

void SEditableTextBox::OnFocusReceived(const FFocusEvent&)
{
    // Sets the start of the blink cycle, so OnPaint shows the caret as soon as the focus arrives.
    FocusTime = FSlateApplication::Get().GetCurrentTime();
}

void SEditableTextBox::OnFocusLost(const FFocusEvent& InFocusEvent)
{
    bSelecting = false;
    // Runs whether or not the text has changed, so a handler can receive the same text again, for
    // example after Enter.
    Commit(ETextCommit::OnUserMovedFocus);
}

int32 SEditableTextBox::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect&,
                                FSlateWindowElementList& OutDrawElements, int32 LayerId,
                                const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    const bool bFocused = HasKeyboardFocus();
    const FSlateBrush* Background = !bParentEnabled ? &Style->BackgroundImageReadOnly
                                    : bFocused      ? &Style->BackgroundImageFocused
                                    : IsHovered()   ? &Style->BackgroundImageHovered
                                                    : &Style->BackgroundImageNormal;
    FSlateDrawElement::MakeBox(OutDrawElements, LayerId, AllottedGeometry.ToPaintGeometry(), Background,
                               ESlateDrawEffect::None, InWidgetStyle.GetColorAndOpacityTint());
    const FMargin& Pad = Style->Padding;
    const FSlateFontInfo& Font = Style->Font;
    const float LineHeight = FSlateFontMeasure::GetMaxCharacterHeight(Font);
    const FVector2f Size = AllottedGeometry.GetLocalSize();
    // Centres the line: a box 30 high and a line of 16 give 7. A box lower than the line starts it
    // at the top.
    const float Top = std::max((Size.Y - LineHeight) * 0.5f, 0.f);
    const FLinearColor Fore =
        InWidgetStyle.Tinted(bFocused ? Style->FocusedForegroundColor : Style->ForegroundColor);
    const FStringView Text = ShownText();
    // Scroll so the caret stays inside the box.
    const float Room = std::max(Size.X - Pad.Left - Pad.Right, 1.f);
    // A caret at 260 in a room of 200 gives a scroll of 60, which draws it at the right end of the
    // room. Up to 200 nothing scrolls.
    const float CaretX =
        FSlateFontMeasure::Measure(Text.substr(0, static_cast<size_t>(ShownOffset(Caret))), Font).X;
    const float Scroll = std::max(CaretX - Room, 0.f);
    const float X0 = Pad.Left - Scroll;
    if (Text.empty())
    {
        const FText Hint = HintText.Get();
        FSlateDrawElement::MakeText(OutDrawElements, LayerId + 1,
                                    AllottedGeometry.ToPaintGeometry({Pad.Left, Top}, {Room, LineHeight}),
                                    Hint.ToString(), Font, ESlateDrawEffect::None,
                                    Fore * FLinearColor(1.f, 1.f, 1.f, 0.45f));
    }
    int32 Start = 0, End = 0;
    GetSelection(Start, End);
    // The selection is kept without the focus, but isn't drawn.
    if (bFocused && Start != End)
    {
        const float S =
            FSlateFontMeasure::Measure(Text.substr(0, static_cast<size_t>(ShownOffset(Start))), Font).X;
        const float E =
            FSlateFontMeasure::Measure(Text.substr(0, static_cast<size_t>(ShownOffset(End))), Font).X;
        FSlateDrawElement::MakeBox(OutDrawElements, LayerId + 1,
                                   AllottedGeometry.ToPaintGeometry({X0 + S, Top}, {E - S, LineHeight}),
                                   FCoreStyle::GetBrush("GenericWhiteBox"), ESlateDrawEffect::None,
                                   InWidgetStyle.Tinted(FLinearColor(1.f, 0.42f, 0.08f, 0.45f)));
    }
    FSlateDrawElement::MakeText(OutDrawElements, LayerId + 2,
                                AllottedGeometry.ToPaintGeometry({X0, Top}, {Room, LineHeight}), Text, Font,
                                ESlateDrawEffect::None, Fore);
    // The caret blinks once a second, shown from the moment the focus arrived.
    if (bFocused && std::fmod(Args.CurrentTime - FocusTime, 1.0) < 0.55)
    {
        // The fraction of a second since the focus came decides: after 1.3 seconds it is 0.3 and
        // the caret shows, after 1.7 it is 0.7 and it doesn't.
        FSlateDrawElement::MakeBox(OutDrawElements, LayerId + 3,
                                   AllottedGeometry.ToPaintGeometry({X0 + CaretX, Top}, {1.5f, LineHeight}),
                                   FCoreStyle::GetBrush("GenericWhiteBox"), ESlateDrawEffect::None, Fore);
    }
    // The selection lies below the text and the caret above it. The top layer is returned even
    // when the caret is hidden, so blinking doesn't shift the layers of what is drawn later.
    return LayerId + 3;
}
