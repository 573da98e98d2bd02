#pragma once

// Building widgets the engine's way:
//
//   class SMyWidget : public SLeafWidget
//   {
//   public:
//       SLATE_BEGIN_ARGS(SMyWidget) {}
//           SLATE_ARGUMENT(float, Speed)
//       SLATE_END_ARGS()
//       void Construct(const FArguments& InArgs);
//   };
//
//   TSharedRef<SMyWidget> W = SNew(SMyWidget).Speed(3.f);
//
// SNew makes the widget with MakeShared and calls Construct with the arguments; SAssignNew also
// stores the result in a variable.

#include "Templates/SharedPointer.h"

#include <utility>

#define SLATE_BEGIN_ARGS(WidgetType)                                                                         \
public:                                                                                                      \
    struct FArguments                                                                                        \
    {                                                                                                        \
        using WidgetArgsType = FArguments;                                                                   \
        FArguments()

#define SLATE_ARGUMENT(ArgType, ArgName)                                                                     \
    ArgType _##ArgName{};                                                                                    \
    WidgetArgsType& ArgName(ArgType InArg)                                                                   \
    {                                                                                                        \
        _##ArgName = std::move(InArg);                                                                       \
        return *this;                                                                                        \
    }

#define SLATE_END_ARGS()                                                                                     \
    }                                                                                                        \
    ;

template <typename WidgetType> struct TSlateDecl
{
    TSharedRef<WidgetType> operator<<=(const typename WidgetType::FArguments& Args) const
    {
        TSharedRef<WidgetType> Widget = MakeShared<WidgetType>();
        Widget->Construct(Args);
        return Widget;
    }
};

// '<<=' binds looser than the argument calls, so SNew(W).A(1).B(2) hands all arguments over.
#define SNew(WidgetType) TSlateDecl<WidgetType>() <<= typename WidgetType::FArguments()
#define SAssignNew(Variable, WidgetType) Variable = SNew(WidgetType)
