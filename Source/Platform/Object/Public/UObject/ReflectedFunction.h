#pragma once

// Reflected functions: member functions a class declares by name, so that a tool or script can call
// them on an object without knowing its C++ type:
//   IMPLEMENT_CLASS(AVQWorldBuilder, "Blechballett") { Class.AddFunction("BuildFromJson",
//       &AVQWorldBuilder::BuildFromJson); }
//   CallFunctionByNameWithArguments(Builder, "BuildFromJson \"/tmp/City.json\" /Game/World", Result, Error);
// Arguments are given as text in the reflected text form of their types (numbers, True/False,
// quoted or bare strings, "(X=1,Y=2,Z=3)"). Out parameters (non-const references) and the return
// value come back in Result, in the same text form, separated by spaces.

#include "CoreMinimal.h"
#include "UObject/Class.h"
#include "UObject/PropertyText.h"

#include <tuple>
#include <type_traits>

// Splits a command into words at white space outside quotes and brackets; quoted words are
// unquoted. False for an unterminated quote.
bool SplitFunctionArguments(FStringView Command, std::vector<FString>& OutWords);

// Calls the object's reflected function named by the first word with the other words as its
// arguments. False with OutError set for an unknown function, a wrong argument count or an
// argument its parameter cannot read; the function is then not called.
bool CallFunctionByNameWithArguments(UObject* Object, FStringView Command, FString& OutResult,
                                     FString& OutError);

namespace ReflectedFunctionDetail
{
template <typename T> using TValue = std::remove_cvref_t<T>;
template <typename T>
constexpr bool IsOut = std::is_lvalue_reference_v<T> && !std::is_const_v<std::remove_reference_t<T>>;

template <typename T> bool Import(const FString& Text, TValue<T>& Value, FString& OutError)
{
    if constexpr (IsOut<T>)
    {
        return true;
    }
    else
    {
        return FPropertyText::ImportText(FProperty::MakeForType<TValue<T>>("Argument"), &Value, Text,
                                         OutError);
    }
}

template <typename T> void ExportOut(const TValue<T>& Value, FString& OutResult)
{
    if constexpr (IsOut<T>)
    {
        if (!OutResult.empty())
        {
            OutResult += ' ';
        }
        OutResult += FPropertyText::ExportText(FProperty::MakeForType<TValue<T>>("Argument"), &Value);
    }
}

template <typename T> constexpr int32 CountIn()
{
    return IsOut<T> ? 0 : 1;
}

template <typename TClass, typename TMethod, typename TRet, typename... TArgs>
UClass::FNativeFunction Bind(TMethod Method)
{
    return [Method](UObject* Object, const std::vector<FString>& Words, FString& OutResult, FString& OutError)
    {
        constexpr int32 NumIn = (0 + ... + CountIn<TArgs>());
        if (int32(Words.size()) != NumIn)
        {
            OutError =
                "expects " + std::to_string(NumIn) + " argument(s), got " + std::to_string(Words.size());
            return false;
        }
        std::tuple<TValue<TArgs>...> Values;
        bool bRead = true;
        size_t Word = 0;
        std::apply(
            [&](auto&... Value)
            { ((bRead = bRead && (IsOut<TArgs> || Import<TArgs>(Words[Word++], Value, OutError))), ...); },
            Values);
        if (!bRead)
        {
            return false;
        }
        auto* Target = static_cast<TClass*>(Object);
        FString Result;
        if constexpr (std::is_void_v<TRet>)
        {
            std::apply([&](auto&... Value) { (Target->*Method)(Value...); }, Values);
        }
        else
        {
            const TValue<TRet> Returned =
                std::apply([&](auto&... Value) { return (Target->*Method)(Value...); }, Values);
            Result =
                FPropertyText::ExportText(FProperty::MakeForType<TValue<TRet>>("ReturnValue"), &Returned);
        }
        std::apply([&](const auto&... Value) { (ExportOut<TArgs>(Value, Result), ...); }, Values);
        OutResult = std::move(Result);
        return true;
    };
}
} // namespace ReflectedFunctionDetail

template <typename TClass, typename TRet, typename... TArgs>
void UClass::AddFunction(FName FunctionName, TRet (TClass::*Method)(TArgs...))
{
    AddNativeFunction(FunctionName,
                      ReflectedFunctionDetail::Bind<TClass, decltype(Method), TRet, TArgs...>(Method));
}

template <typename TClass, typename TRet, typename... TArgs>
void UClass::AddFunction(FName FunctionName, TRet (TClass::*Method)(TArgs...) const)
{
    AddNativeFunction(FunctionName,
                      ReflectedFunctionDetail::Bind<TClass, decltype(Method), TRet, TArgs...>(Method));
}
