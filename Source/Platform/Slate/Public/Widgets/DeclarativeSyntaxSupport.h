/*
 * Turns one chained expression into a constructed widget. The macros open an FArguments struct
 * inside the widget class and give it a field and a chainable setter per argument, while the
 * setters common to all widgets are inherited from TSlateBaseNamedArgs. SNew packs any extra
 * values into a TSlateDecl, whose operator<<= receives the filled FArguments and builds the widget
 * from it. The macros must stand in the order begin, arguments, end, since the first leaves the
 * struct open and the last closes it.
 */
#pragma once

// Building widgets the engine's way:
//
//   class SMyWidget : public SLeafWidget
//   {
//   public:
//       SLATE_BEGIN_ARGS(SMyWidget) {}
//           SLATE_ARGUMENT(float, Speed)
//           SLATE_ATTRIBUTE(FText, Label)
//           SLATE_EVENT(FOnClicked, OnClicked)
//       SLATE_END_ARGS()
//       void Construct(const FArguments& InArgs);
//   };
//
//   TSharedRef<SMyWidget> W = SNew(SMyWidget).Speed(3.f).Visibility(EVisibility::Collapsed);
//
// SNew makes the widget with MakeShared, applies the arguments every widget has (visibility,
// enabled state, tag, tool tip, cursor, render opacity) and calls Construct; SAssignNew also stores
// the result in a variable. Compound widgets take their content with [ ... ]; panels take slots
// with + SPanel::Slot() [ ... ].

#include "Input/Events.h"
#include "Internationalization/Text.h"
#include "Layout/Visibility.h"
#include "Misc/Attribute.h"
#include "Templates/SharedPointer.h"

#include <tuple>
#include <type_traits>
#include <utility>

class SWidget;

// The arguments every widget takes, whatever its own.
struct FSlateBaseNamedArgs
{
    // The underscore keeps each field apart from the setter of the same name, as in _Cursor and
    // Cursor(). These initialisers are what ApplyBaseNamedArgs receives when the caller leaves an
    // argument out.
    TAttribute<EVisibility> _Visibility = EVisibility::Visible;
    TAttribute<bool> _IsEnabled = true;
    TAttribute<FText> _ToolTipText;
    FName _Tag;
    EMouseCursor _Cursor = EMouseCursor::Default;
    float _RenderOpacity = 1.f;
};

// Derived must be the struct that inherits from this one, or the casts below are invalid.
// Returning Derived& instead of the base keeps the widget's own setters reachable, so
// Visibility(...).Speed(3.f) compiles in either order. An argument that a widget declares under
// one of these names hides the setter here, and the base field then keeps its default.
template <typename Derived> struct TSlateBaseNamedArgs : FSlateBaseNamedArgs
{
    Derived& Visibility(TAttribute<EVisibility> In)
    {
        _Visibility = std::move(In);
        return static_cast<Derived&>(*this);
    }
    Derived& IsEnabled(TAttribute<bool> In)
    {
        _IsEnabled = std::move(In);
        return static_cast<Derived&>(*this);
    }
    Derived& ToolTipText(TAttribute<FText> In)
    {
        _ToolTipText = std::move(In);
        return static_cast<Derived&>(*this);
    }
    Derived& Tag(FName In)
    {
        _Tag = In;
        return static_cast<Derived&>(*this);
    }
    Derived& Cursor(EMouseCursor In)
    {
        _Cursor = In;
        return static_cast<Derived&>(*this);
    }
    // Stored as given, with no clamping at this point.
    Derived& RenderOpacity(float In)
    {
        _RenderOpacity = In;
        return static_cast<Derived&>(*this);
    }
};

// Ends right after the constructor's name, so the widget writes the rest itself: an optional
// initialiser list for defaults, then a body, as in SLATE_BEGIN_ARGS(SMyWidget) : _Speed(1.f) {}.
// WidgetArgsType gives the other macros a name for the struct being built.
#define SLATE_BEGIN_ARGS(WidgetType)                                                                         \
public:                                                                                                      \
    struct FArguments : public TSlateBaseNamedArgs<FArguments>                                               \
    {                                                                                                        \
        using WidgetArgsType = FArguments;                                                                   \
        FArguments()

// The {} makes an argument that is not given zero or null for numbers and pointers, unless the
// constructor's initialiser list sets it. A type with a comma outside parentheses, such as a
// two-parameter template, would be split into two macro arguments and needs an alias.
#define SLATE_ARGUMENT(ArgType, ArgName)                                                                     \
    ArgType _##ArgName{};                                                                                    \
    WidgetArgsType& ArgName(ArgType InArg)                                                                   \
    {                                                                                                        \
        _##ArgName = std::move(InArg);                                                                       \
        return *this;                                                                                        \
    }

// The setter takes a TAttribute, to which a plain value converts implicitly. There is no {} here,
// so an attribute left out is whatever TAttribute's default constructor makes; give a default in
// the initialiser list where that does not suit.
#define SLATE_ATTRIBUTE(AttrType, AttrName)                                                                  \
    TAttribute<AttrType> _##AttrName;                                                                        \
    WidgetArgsType& AttrName(TAttribute<AttrType> InAttribute)                                               \
    {                                                                                                        \
        _##AttrName = std::move(InAttribute);                                                                \
        return *this;                                                                                        \
    }

#define SLATE_EVENT(DelegateType, EventName)                                                                 \
    DelegateType _##EventName;                                                                               \
    WidgetArgsType& EventName(DelegateType InDelegate)                                                       \
    {                                                                                                        \
        _##EventName = std::move(InDelegate);                                                                \
        return *this;                                                                                        \
    }

// The content of a compound widget: SNew(SBox)[ SNew(STextBlock) ].
#define SLATE_DEFAULT_SLOT(DeclarationType, SlotName)                                                        \
    TSharedPtr<SWidget> _##SlotName;                                                                         \
    DeclarationType& operator[](TSharedPtr<SWidget> InChild)                                                 \
    {                                                                                                        \
        _##SlotName = std::move(InChild);                                                                    \
        return *this;                                                                                        \
    }

// Panels: SNew(SVerticalBox) + SVerticalBox::Slot()[ ... ] + ...
#define SLATE_SLOTS(SlotType)                                                                                \
    std::vector<SlotType> Slots;                                                                             \
    WidgetArgsType& operator+(SlotType& InSlot)                                                              \
    {                                                                                                        \
        Slots.push_back(InSlot);                                                                             \
        return *this;                                                                                        \
    }                                                                                                        \
    WidgetArgsType& operator+(SlotType&& InSlot)                                                             \
    {                                                                                                        \
        Slots.push_back(std::move(InSlot));                                                                  \
        return *this;                                                                                        \
    }

// Brings its own semicolon, so none is needed after it. The public section opened by
// SLATE_BEGIN_ARGS is still in force, so members that follow are public until another access
// specifier.
#define SLATE_END_ARGS()                                                                                     \
    }                                                                                                        \
    ;

void ApplyBaseNamedArgs(SWidget& Widget, const FSlateBaseNamedArgs& Args);

// Arguments after the widget type are handed to Construct after the named arguments:
// SNew(SMyRow, OwnerTable).Item(Item) calls Construct(Args, OwnerTable).
template <typename WidgetType, typename... ExtraTypes> struct TSlateDecl
{
    // Decayed copies of the extra values, so the caller's variables are not referenced unless
    // wrapped with std::ref.
    std::tuple<ExtraTypes...> Extra;

    // Args usually refers to a temporary that dies at the end of the SNew expression, so Construct
    // must copy what the widget keeps.
    TSharedRef<WidgetType> operator<<=(const typename WidgetType::FArguments& Args) const
    {
        // Needs a default constructor. A shared reference already owns the widget when Construct
        // runs.
        TSharedRef<WidgetType> Widget = MakeShared<WidgetType>();
        // Comes before Construct, so a value that Construct sets for one of these properties
        // replaces the caller's.
        ApplyBaseNamedArgs(*Widget, Args);
        // The values arrive as const lvalues, so Construct cannot take them by plain non-const
        // reference.
        std::apply([&](const ExtraTypes&... Values) { Widget->Construct(Args, Values...); }, Extra);
        return Widget;
    }
};

// WidgetType is named by the macro and the extra types are deduced; with no extra values the tuple
// is empty and Construct gets Args alone.
template <typename WidgetType, typename... ExtraTypes>
TSlateDecl<WidgetType, std::decay_t<ExtraTypes>...> MakeSlateDecl(ExtraTypes&&... Values)
{
    return {std::tuple<std::decay_t<ExtraTypes>...>(std::forward<ExtraTypes>(Values)...)};
}

// '<<=' binds looser than the argument calls, so SNew(W).A(1).B(2) hands all arguments over.
#define SNew(WidgetType, ...) MakeSlateDecl<WidgetType>(__VA_ARGS__) <<= typename WidgetType::FArguments()
// '=' and '<<=' group from the right, so the widget is built first and then assigned; during
// Construct the variable still holds its old value. __VA_OPT__ adds the comma only when there are
// extra values.
#define SAssignNew(Variable, WidgetType, ...) Variable = SNew(WidgetType __VA_OPT__(, ) __VA_ARGS__)
