#pragma once

// A button that shows its content (usually the chosen option) and, when clicked (or pressed with
// the keys that press buttons), opens the list of its options as a menu above everything else
// (FSlateApplication::PushMenu). Picking an option with a click, Enter, Space or the gamepad's
// bottom face button selects it and closes the list; a press outside the list, Escape or the
// gamepad's right face button closes it without selecting.
// While the list is open, Up and Down (and the D-pad) move between its rows, scrolling them into
// view when the list is taller than its maximum height.
//
//   SNew(SComboBox<TSharedPtr<FIntPoint>>)
//       .OptionsSource(&Options)
//       .OnGenerateWidget([](TSharedPtr<FIntPoint> Item) { return SNew(STextBlock)...; })
//       .OnSelectionChanged([](TSharedPtr<FIntPoint> Item, ESelectInfo::Type How) { ... })
//       .InitiallySelectedItem(Current)
//       [ SNew(STextBlock).Text(...) ]
//
// The selection-changed delegate runs only when the selection changes (not for picking the option
// already selected), after the list has closed. Options are compared with ==, so shared pointers
// are the same option only when they point to the same object.

#include "Styling/SlateTypes.h"
#include "Types/SlateEnums.h"
#include "Widgets/SCompoundWidget.h"

#include <functional>
#include <vector>

class SButton;
class SScrollBox;

// What every combo box does, whatever its option type.
class SComboBoxBase : public SCompoundWidget
{
public:
    // The list's rows are padded by the style's menu row padding; their brushes are the row style's.
    static constexpr float DownArrowSize = 8.f;

    bool IsOpen() const { return MenuContent != nullptr; }
    // Opens (building the rows from the options) or closes the list.
    void SetIsOpen(bool bOpen, EFocusCause Cause = EFocusCause::SetDirectly);
    // Builds the open list's rows again from the options (nothing while it is closed: the list is
    // built from the options each time it opens).
    void RefreshOptions();
    // The row widget of an option while the list is open (null otherwise).
    SWidget* GetMenuRow(int32 Index) const;

    // The button that opens the list (it takes the keyboard focus, unless not focusable).
    const TSharedPtr<SButton>& GetButton() const { return Button; }

    // ---- Called by the rows of the open list ----
    void PickRow(int32 Index, ESelectInfo::Type How);
    // Moves the focus to the row Delta rows away (kept inside the list); false without rows.
    bool MoveRowFocus(int32 From, int32 Delta);
    bool IsRowSelected(int32 Index) const { return IsShownOptionSelected(Index); }
    const FComboBoxStyle& GetComboStyle() const { return *Style; }
    const FTableRowStyle& GetItemStyle() const { return *ItemStyle; }

protected:
    void ConstructBase(const FComboBoxStyle* InStyle, const FTableRowStyle* InItemStyle,
                       float InMaxListHeight, bool bInIsFocusable, TSharedPtr<SWidget> InContent);

    // The typed half: takes a snapshot of the options for a new list (returns how many), makes the
    // widget of a shown option, and selects one.
    virtual int32 SnapshotOptions() = 0;
    virtual TSharedRef<SWidget> MakeShownOptionWidget(int32 Index) = 0;
    virtual bool IsShownOptionSelected(int32 Index) const = 0;
    virtual void SelectShownOption(int32 Index, ESelectInfo::Type How) = 0;

    int32 OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry, const FSlateRect& MyCullingRect,
                  FSlateWindowElementList& OutDrawElements, int32 LayerId, const FWidgetStyle& InWidgetStyle,
                  bool bParentEnabled) const override;

private:
    void BuildRows();
    void OnMenuDismissed();

    const FComboBoxStyle* Style = nullptr;
    const FTableRowStyle* ItemStyle = nullptr;
    FComboBoxStyle DefaultStyle;
    FTableRowStyle DefaultItemStyle;
    float MaxListHeight = 450.f;
    TSharedPtr<SButton> Button;
    TSharedPtr<SWidget> MenuContent;
    TSharedPtr<SScrollBox> MenuRows;
    std::vector<TSharedPtr<SWidget>> Rows;
};

template <typename OptionType> class SComboBox : public SComboBoxBase
{
public:
    using FOnGenerateWidget = std::function<TSharedRef<SWidget>(OptionType)>;
    using FOnSelectionChanged = std::function<void(OptionType, ESelectInfo::Type)>;

    SLATE_BEGIN_ARGS(SComboBox)
        : _OptionsSource(nullptr), _ComboBoxStyle(nullptr), _ItemStyle(nullptr), _MaxListHeight(450.f),
          _IsFocusable(true)
    {
    }
    SLATE_ARGUMENT(const std::vector<OptionType>*, OptionsSource)
    SLATE_EVENT(FOnGenerateWidget, OnGenerateWidget)
    SLATE_EVENT(FOnSelectionChanged, OnSelectionChanged)
    SLATE_ARGUMENT(OptionType, InitiallySelectedItem)
    SLATE_ARGUMENT(const FComboBoxStyle*, ComboBoxStyle)
    SLATE_ARGUMENT(const FTableRowStyle*, ItemStyle)
    SLATE_ARGUMENT(float, MaxListHeight)
    SLATE_ARGUMENT(bool, IsFocusable)
    SLATE_DEFAULT_SLOT(FArguments, Content)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs)
    {
        OptionsSource = InArgs._OptionsSource;
        OnGenerateWidget = InArgs._OnGenerateWidget;
        OnSelectionChanged = InArgs._OnSelectionChanged;
        SelectedItem = InArgs._InitiallySelectedItem;
        ConstructBase(InArgs._ComboBoxStyle, InArgs._ItemStyle, InArgs._MaxListHeight, InArgs._IsFocusable,
                      InArgs._Content);
    }

    OptionType GetSelectedItem() const { return SelectedItem; }
    // Selects an option as the program chose it (ESelectInfo::Direct).
    void SetSelectedItem(OptionType Item) { Select(std::move(Item), ESelectInfo::Direct); }
    void ClearSelection() { Select(OptionType(), ESelectInfo::Direct); }
    void SetOptionsSource(const std::vector<OptionType>* InSource)
    {
        OptionsSource = InSource;
        RefreshOptions();
    }

protected:
    int32 SnapshotOptions() override
    {
        Shown = OptionsSource ? *OptionsSource : std::vector<OptionType>();
        return static_cast<int32>(Shown.size());
    }
    TSharedRef<SWidget> MakeShownOptionWidget(int32 Index) override
    {
        return OnGenerateWidget ? OnGenerateWidget(Shown[Index]) : SNullWidget::NullWidget();
    }
    bool IsShownOptionSelected(int32 Index) const override
    {
        return Index >= 0 && Index < static_cast<int32>(Shown.size()) && Shown[Index] == SelectedItem;
    }
    void SelectShownOption(int32 Index, ESelectInfo::Type How) override
    {
        if (Index >= 0 && Index < static_cast<int32>(Shown.size()))
        {
            Select(Shown[Index], How);
        }
    }

private:
    void Select(OptionType Item, ESelectInfo::Type How)
    {
        if (Item == SelectedItem)
        {
            return;
        }
        SelectedItem = std::move(Item);
        if (OnSelectionChanged)
        {
            OnSelectionChanged(SelectedItem, How);
        }
    }

    const std::vector<OptionType>* OptionsSource = nullptr;
    // The options the open list shows (the source as it was when the list was built).
    std::vector<OptionType> Shown;
    FOnGenerateWidget OnGenerateWidget;
    FOnSelectionChanged OnSelectionChanged;
    OptionType SelectedItem{};
};
