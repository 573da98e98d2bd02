#pragma once

// The game's style kit: its colours, two font families, the brushes every menu, panel and the drive
// HUD paints with, two paint primitives, restyled copies of the engine's widget styles, three layout
// pieces (a frosted glass panel, a page title, a section header), and the kit widgets: push and
// navigation buttons, chips, tabs, toggles, sliders, swatches, cards, pictures, rows and gradients.
//
// Fonts are Barlow (weights 0 Regular, 1 Medium, 2 SemiBold) and Barlow Condensed (0 Medium,
// 1 SemiBold, 2 Bold) from Content/Slate/Fonts; a file that is missing gives the engine's default
// font at the size rounded to a whole number. Fonts, brushes and styles are made on first use and
// kept for the rest of the run, so the pointers stay valid and painting every frame finds them
// without making new ones (game thread only).
//
// The kit widgets never hold the value a player picks: the owner passes the state in through an
// attribute and gets the choice through a delegate. They ease their hover, press and selection
// amounts once per frame with Approach and paint from them, always multiplied by the opacity their
// parents hand down, so a page that fades fades every shape on it.

#include "CoreMinimal.h"
#include "Fonts/SlateFontInfo.h"
#include "Internationalization/Text.h"
#include "Styling/SlateBrush.h"
#include "Styling/SlateTypes.h"
#include "Widgets/SCompoundWidget.h"
#include "Widgets/SLeafWidget.h"

#include <functional>
#include <memory>
#include <vector>

class SButton;
class STextBlock;

class FVQStyle
{
public:
    // ---- Colours (linear) ----
    static constexpr FLinearColor Accent{1.0f, 0.42f, 0.08f, 1.0f};
    static constexpr FLinearColor AccentHover{1.0f, 0.53f, 0.17f, 1.0f};
    static constexpr FLinearColor TextPrimary{0.93f, 0.94f, 0.96f, 1.0f};
    static constexpr FLinearColor TextMuted{0.52f, 0.55f, 0.60f, 1.0f};
    static constexpr FLinearColor TextOnAccent{0.01f, 0.01f, 0.012f, 1.0f};
    static constexpr FLinearColor Hairline{1.0f, 1.0f, 1.0f, 0.08f};
    static constexpr FLinearColor GlassFallback{0.01f, 0.012f, 0.018f, 0.9f};
    static constexpr FLinearColor MenuFill{0.022f, 0.025f, 0.033f, 0.985f};
    static constexpr FLinearColor GlassFill(float Alpha)
    {
        return FLinearColor(0.008f, 0.010f, 0.015f, Alpha);
    }
    static constexpr FLinearColor ScaleAlpha(const FLinearColor& Color, float Factor)
    {
        return FLinearColor(Color.R, Color.G, Color.B, Color.A * Factor);
    }

    // ---- Fonts ----
    // Weights below 0 count as 0, above 2 as 2.
    static FSlateFontInfo Font(float Size, int32 Weight);
    static FSlateFontInfo CondensedFont(float Size, int32 Weight);
    // The regular family at 1.08 times the size, SemiBold when bold.
    static FSlateFontInfo FontScaled(int32 Size, bool bBold);
    // Barlow SemiBold with letter spacing 200: the small capitals of labels.
    static FSlateFontInfo LabelFont(float Size);
    static FSlateFontInfo WithLetterSpacing(const FSlateFontInfo& Font, int32 Spacing);
    static FSlateFontInfo LoadFont(FStringView FileName, float Size, FName TypefaceName);
    // Where the font files are looked for (the content folder's "Slate/Fonts/").
    static FString GetFontDir();

    // ---- Brushes ----
    static const FSlateBrush* GetRoundedBrush(const FLinearColor& Fill, float CornerRadius);
    // Colours to 1/64, the radius to 0.5 and the width to 0.25, so animated outlines share brushes.
    static const FSlateBrush* GetRoundedOutlineBrush(const FLinearColor& Fill, float CornerRadius,
                                                     const FLinearColor& Outline, float Width);
    static const FSlateBrush* GetColorBrush(const FLinearColor& Color);

    // ---- Paint ----
    // A box at Offset with Size in the geometry's local space; its colour is the brush's tint times Tint.
    static void DrawBox(FSlateWindowElementList& List, int32 Layer, const FGeometry& Geometry,
                        const FVector2f& Offset, const FVector2f& Size, const FSlateBrush* Brush,
                        const FLinearColor& Tint);
    // A disc of diameter floor(2 Radius + 0.5) centred on Centre.
    static void DrawCircle(FSlateWindowElementList& List, int32 Layer, const FGeometry& Geometry,
                           const FVector2f& Centre, float Radius, const FLinearColor& Tint);
    // The kit's easing: Value moves by min(Rate x DeltaTime, 1) of the gap to Target and snaps to it
    // once the squared gap is below 1e-8.
    static float Approach(float Value, float Target, float Rate, float DeltaTime);
    // The accent ring kit widgets show while their button has the focus from keyboard or pad.
    static void DrawFocusRing(FSlateWindowElementList& List, int32 Layer, const FGeometry& Geometry,
                              float Radius, const SWidget* FocusHolder, const FWidgetStyle& Style);

    // ---- Restyled engine styles ----
    static const FButtonStyle& GetBareButtonStyle();
    static const FComboBoxStyle& GetComboBoxStyle();
    static const FTableRowStyle& GetComboRowStyle();
    static const FHeaderRowStyle& GetHeaderRowStyle();
    static const FTableRowStyle& GetTableRowStyle();
    static const FScrollBarStyle& GetScrollBarStyle();
    static const FEditableTextBoxStyle& GetTextBoxStyle();

    // ---- Layout pieces ----
    static TSharedRef<SWidget> MakeGlassPanel(TSharedRef<SWidget> Content, const FMargin& Padding,
                                              float Radius, float Alpha, float BlurStrength);
    static TSharedRef<SWidget> MakePageTitle(const FText& Title, const FText& Subtitle);
    static TSharedRef<SWidget> MakeSectionHeader(const FText& Label,
                                                 TAttribute<FText> RightText = TAttribute<FText>());

    // The path of a file of the content folder, or empty when it is not there.
    static FString ContentFile(FStringView RelativePath);
};

// The localizable upper-case transform of a text (German letters included; ß becomes SS).
FText ToUpperText(const FText& Text);

// Writes a uniform-scale render transform only when the value moved noticeably since it was last
// written, or reached its resting value: an idle widget is left alone, and the last write is always
// the settled one.
struct FVQSettledTransform
{
    float Written = 0.f;
    bool bTranslate = false;

    void Update(SWidget& Widget, float Value, float Scale);
};

// ---- Kit buttons ----

class SVQButton : public SCompoundWidget
{
public:
    SLATE_BEGIN_ARGS(SVQButton) : _Variant(1), _FontSize(13.f), _Padding(FMargin(20.f, 10.f, 20.f, 10.f)) {}
    SLATE_ATTRIBUTE(FText, Text)
    SLATE_ARGUMENT(uint8, Variant)
    SLATE_ARGUMENT(float, FontSize)
    SLATE_ARGUMENT(FMargin, Padding)
    SLATE_EVENT(FOnClicked, OnClicked)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    void Tick(const FGeometry& AllottedGeometry, const double InCurrentTime,
              const float InDeltaTime) override;
    float GetHover() const { return Hover; }
    float GetPress() const { return Press; }
    TSharedPtr<SButton> Button;

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    uint8 Variant = 1;
    float Hover = 0.f;
    float Press = 0.f;
    FVQSettledTransform PressScale;
};

class SVQNavButton : public SCompoundWidget
{
public:
    SLATE_BEGIN_ARGS(SVQNavButton) : _FontSize(22), _bCompact(false) {}
    SLATE_ATTRIBUTE(FText, Label)
    SLATE_ATTRIBUTE(FText, Description)
    SLATE_ARGUMENT(FString, Number)
    SLATE_ARGUMENT(int32, FontSize)
    SLATE_ARGUMENT(bool, bCompact)
    SLATE_ATTRIBUTE(bool, IsSelected)
    SLATE_EVENT(FOnClicked, OnClicked)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    void Tick(const FGeometry& AllottedGeometry, const double InCurrentTime,
              const float InDeltaTime) override;
    float GetHover() const { return Hover; }
    float GetSelected() const { return Selected; }
    TSharedPtr<SButton> Button;
    TSharedPtr<SWidget> Content;

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    TAttribute<bool> IsSelected;
    float Hover = 0.f;
    float Selected = 0.f;
    float Press = 0.f;
    bool bCompact = false;
    FVQSettledTransform Motion;
};

// ---- Kit choice widgets ----

class SVQChip : public SCompoundWidget
{
public:
    SLATE_BEGIN_ARGS(SVQChip) : _FontSize(12.5f), _Padding(FMargin(16.f, 8.f, 16.f, 8.f)), _Radius(7.f) {}
    SLATE_ATTRIBUTE(FText, Text)
    SLATE_ATTRIBUTE(bool, IsSelected)
    SLATE_ARGUMENT(float, FontSize)
    SLATE_ARGUMENT(FMargin, Padding)
    SLATE_ARGUMENT(float, Radius)
    SLATE_EVENT(FOnClicked, OnClicked)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    void Tick(const FGeometry& AllottedGeometry, const double InCurrentTime,
              const float InDeltaTime) override;
    float GetSelected() const { return Selected; }
    TSharedPtr<SButton> Button;
    TSharedPtr<STextBlock> Label;

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    TAttribute<bool> IsSelected;
    float Hover = 0.f;
    float Selected = 0.f;
    float Press = 0.f;
    float Radius = 7.f;
    FVQSettledTransform PressScale;
};

class SVQTab : public SCompoundWidget
{
public:
    SLATE_BEGIN_ARGS(SVQTab) {}
    SLATE_ATTRIBUTE(FText, Label)
    SLATE_ATTRIBUTE(bool, IsSelected)
    SLATE_EVENT(FOnClicked, OnClicked)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    void Tick(const FGeometry& AllottedGeometry, const double InCurrentTime,
              const float InDeltaTime) override;
    float GetSelected() const { return Selected; }
    TSharedPtr<SButton> Button;

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    TAttribute<FText> Label;
    TAttribute<bool> IsSelected;
    float Hover = 0.f;
    float Selected = 0.f;
    // The upper-case label of the last label seen, so the transform runs only when it changes.
    mutable FText LastLabel;
    mutable FText UpperLabel;
};

class SVQToggle : public SLeafWidget
{
public:
    using FOnToggled = std::function<void(bool)>;
    SLATE_BEGIN_ARGS(SVQToggle) : _IsOn(false) {}
    SLATE_ATTRIBUTE(bool, IsOn)
    SLATE_EVENT(FOnToggled, OnToggled)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    void Tick(const FGeometry& AllottedGeometry, const double InCurrentTime,
              const float InDeltaTime) override;
    FVector2f ComputeDesiredSize(float) const override { return {48.f, 26.f}; }
    FReply OnMouseButtonDown(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent) override;
    float GetOn() const { return On; }

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    TAttribute<bool> IsOn;
    FOnToggled OnToggled;
    float On = 0.f;
    float Hover = 0.f;
};

class SVQSlider : public SLeafWidget
{
public:
    using FOnValueChanged = std::function<void(float)>;
    SLATE_BEGIN_ARGS(SVQSlider) : _Min(0.f), _Max(1.f), _Step(0.f) {}
    SLATE_ATTRIBUTE(float, Value)
    SLATE_ARGUMENT(float, Min)
    SLATE_ARGUMENT(float, Max)
    SLATE_ARGUMENT(float, Step)
    SLATE_EVENT(FOnValueChanged, OnValueChanged)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    void Tick(const FGeometry& AllottedGeometry, const double InCurrentTime,
              const float InDeltaTime) override;
    FVector2f ComputeDesiredSize(float) const override { return {200.f, 26.f}; }
    FReply OnMouseButtonDown(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent) override;
    FReply OnMouseMove(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent) override;
    FReply OnMouseButtonUp(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent) override;
    float GetMax() const { return Max; }
    // The value a press at local x of a widget Width wide sends.
    float ValueAt(float LocalX, float Width) const;

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    void SetFromMouse(const FGeometry& Geometry, const FPointerEvent& MouseEvent);

    TAttribute<float> Value;
    float Min = 0.f;
    float Max = 1.f;
    float Step = 0.f;
    FOnValueChanged OnValueChanged;
    float Hover = 0.f;
    float Drag = 0.f;
};

class SVQSwatch : public SLeafWidget
{
public:
    SLATE_BEGIN_ARGS(SVQSwatch) : _Size(40.f) {}
    SLATE_ARGUMENT(FLinearColor, Color)
    SLATE_ARGUMENT(float, Size)
    SLATE_ATTRIBUTE(bool, IsSelected)
    SLATE_EVENT(FSimpleDelegate, OnClicked)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    void Tick(const FGeometry& AllottedGeometry, const double InCurrentTime,
              const float InDeltaTime) override;
    FVector2f ComputeDesiredSize(float) const override { return {Size + 10.f, Size + 10.f}; }
    FReply OnMouseButtonDown(const FGeometry& MyGeometry, const FPointerEvent& MouseEvent) override;

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    FLinearColor Color;
    float Size = 40.f;
    TAttribute<bool> IsSelected;
    FSimpleDelegate OnClicked;
    float Hover = 0.f;
    float Selected = 0.f;
};

// ---- Kit cards, pictures, rows and gradients ----

class SVQCard : public SCompoundWidget
{
public:
    SLATE_BEGIN_ARGS(SVQCard) : _Radius(12.f) {}
    SLATE_DEFAULT_SLOT(FArguments, Content)
    SLATE_ATTRIBUTE(bool, IsSelected)
    SLATE_ARGUMENT(float, Radius)
    SLATE_ARGUMENT(FMargin, Padding)
    SLATE_ARGUMENT(std::shared_ptr<float>, HoverValue)
    SLATE_EVENT(FOnClicked, OnClicked)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    void Tick(const FGeometry& AllottedGeometry, const double InCurrentTime,
              const float InDeltaTime) override;
    float GetSelected() const { return Selected; }
    float GetHover() const { return Hover; }
    TSharedPtr<SButton> Button;

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    TAttribute<bool> IsSelected;
    std::shared_ptr<float> HoverValue;
    float Hover = 0.f;
    float Selected = 0.f;
    float Press = 0.f;
    float Radius = 12.f;
    FVQSettledTransform PressScale;
};

class SVQPicture : public SLeafWidget
{
public:
    SLATE_BEGIN_ARGS(SVQPicture)
        : _Radius(10.f), _bUseCornerRadii(false), _Shade(0.f), _FocusX(0.5f), _FocusY(0.5f)
    {
    }
    SLATE_ARGUMENT(FString, Path)
    SLATE_ARGUMENT(float, Radius)
    SLATE_ARGUMENT(FVector4f, CornerRadii)
    SLATE_ARGUMENT(bool, bUseCornerRadii)
    SLATE_ARGUMENT(float, Shade)
    SLATE_ARGUMENT(float, FocusX)
    SLATE_ARGUMENT(float, FocusY)
    SLATE_ATTRIBUTE(float, Zoom)
    SLATE_ARGUMENT(FText, Placeholder)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);
    FVector2f ComputeDesiredSize(float) const override { return {320.f, 180.f}; }
    // The image size read from the file's header (1920 x 1080 when it cannot be read).
    static void ReadImageSize(const FString& Path, int32& OutWidth, int32& OutHeight);
    // The part of the image shown in a W x H widget.
    FSlateUVRegion GetCrop(float W, float H) const;

    std::shared_ptr<FSlateBrush> Brush;
    int32 ImageWidth = 16;
    int32 ImageHeight = 9;

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    FVector4f CornerRadii = FVector4f(10.f, 10.f, 10.f, 10.f);
    float Shade = 0.f;
    float FocusX = 0.5f;
    float FocusY = 0.5f;
    TAttribute<float> Zoom;
    FText Placeholder;
};

class SVQRow : public SCompoundWidget
{
public:
    SLATE_BEGIN_ARGS(SVQRow) {}
    SLATE_DEFAULT_SLOT(FArguments, Content)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs)
    {
        ChildSlot.SlotPadding = FMargin(14.f, 0.f, 14.f, 0.f);
        ChildSlot.Widget = InArgs._Content ? InArgs._Content : SNullWidget::NullWidget();
    }
    void Tick(const FGeometry& AllottedGeometry, const double InCurrentTime,
              const float InDeltaTime) override;

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    float Hover = 0.f;
};

class SVQGradient : public SLeafWidget
{
public:
    SLATE_BEGIN_ARGS(SVQGradient) : _bHorizontal(true) {}
    SLATE_ARGUMENT(std::vector<FLinearColor>, Colors)
    SLATE_ARGUMENT(bool, bHorizontal)
    SLATE_ATTRIBUTE(float, Opacity)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs)
    {
        Colors = InArgs._Colors;
        bHorizontal = InArgs._bHorizontal;
        Opacity = InArgs._Opacity.IsSet() ? InArgs._Opacity : TAttribute<float>(1.f);
        Stops.resize(Colors.size());
        SetVisibility(EVisibility::HitTestInvisible);
    }
    FVector2f ComputeDesiredSize(float) const override { return {8.f, 8.f}; }

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    std::vector<FLinearColor> Colors;
    bool bHorizontal = true;
    TAttribute<float> Opacity;
    mutable std::vector<FSlateGradientStop> Stops;
};
