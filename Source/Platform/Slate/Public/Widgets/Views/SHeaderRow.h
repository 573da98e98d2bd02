#pragma once

// The header row of a list view: one header per column, in order, each with its content (or its
// default label as a text) and padding. A column is sized by a fixed width or by a fill weight:
// fixed columns get their width first and fill columns share what is left by weight. The rows of a
// multi-column list lay their cells out with the same arithmetic (ComputeColumnLayout), so every
// cell sits under its column's header.

#include "Internationalization/Text.h"
#include "Styling/SlateTypes.h"
#include "Widgets/SPanel.h"

#include <vector>

class SHeaderRow : public SWidget
{
public:
    struct FColumn
    {
        FName ColumnId;
        FText DefaultLabelText;
        bool bFixedWidth = false;
        // The fixed width, or the fill weight.
        float Width = 1.f;
        FMargin HeaderPadding = FMargin(0.f);
        EHorizontalAlignment HeaderHAlign = HAlign_Fill;
        EVerticalAlignment HeaderVAlign = VAlign_Center;
        EHorizontalAlignment CellHAlign = HAlign_Fill;
        EVerticalAlignment CellVAlign = VAlign_Fill;
        TSharedPtr<SWidget> HeaderContent;

        FColumn& FillWidth(float Weight)
        {
            bFixedWidth = false;
            Width = Weight;
            return *this;
        }
        FColumn& FixedWidth(float InWidth)
        {
            bFixedWidth = true;
            Width = InWidth;
            return *this;
        }
        FColumn& DefaultLabel(const FText& Label)
        {
            DefaultLabelText = Label;
            return *this;
        }
        FColumn& HeaderContentPadding(const FMargin& Padding)
        {
            HeaderPadding = Padding;
            return *this;
        }
        FColumn& HAlignHeader(EHorizontalAlignment Align)
        {
            HeaderHAlign = Align;
            return *this;
        }
        FColumn& VAlignHeader(EVerticalAlignment Align)
        {
            HeaderVAlign = Align;
            return *this;
        }
        FColumn& HAlignCell(EHorizontalAlignment Align)
        {
            CellHAlign = Align;
            return *this;
        }
        FColumn& VAlignCell(EVerticalAlignment Align)
        {
            CellVAlign = Align;
            return *this;
        }
        FColumn& operator[](TSharedPtr<SWidget> Content)
        {
            HeaderContent = std::move(Content);
            return *this;
        }
    };

    static FColumn Column(FName ColumnId)
    {
        FColumn Result;
        Result.ColumnId = ColumnId;
        return Result;
    }

    SLATE_BEGIN_ARGS(SHeaderRow) : _Style(nullptr) {}
    SLATE_ARGUMENT(const FHeaderRowStyle*, Style)
    SLATE_SLOTS(FColumn)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);

    // A column after the others (for headers built in a loop).
    void AddColumn(const FColumn& Column);
    const std::vector<FColumn>& GetColumns() const { return Columns; }
    // The column's index, or -1.
    int32 FindColumn(FName ColumnId) const;
    // Left edges and widths of the columns in a row Width wide.
    void ComputeColumnLayout(float Width, std::vector<float>& OutOffsets,
                             std::vector<float>& OutWidths) const;

    FVector2f ComputeDesiredSize(float) const override;
    int32 GetNumChildren() const override { return static_cast<int32>(Headers.size()); }
    SWidget* GetChildAt(int32 Index) const override { return Headers[Index].get(); }
    void OnArrangeChildren(const FGeometry& AllottedGeometry,
                           FArrangedChildren& ArrangedChildren) const override;

protected:
    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    const FHeaderRowStyle* Style = nullptr;
    FHeaderRowStyle DefaultStyle;
    std::vector<FColumn> Columns;
    // One header widget per column (its brush, padding and content).
    std::vector<TSharedPtr<SWidget>> Headers;
    mutable std::vector<float> OffsetScratch;
    mutable std::vector<float> WidthScratch;
};
