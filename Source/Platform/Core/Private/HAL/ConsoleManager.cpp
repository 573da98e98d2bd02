/*
 * Keeps the console variables: a registry maps lower-cased names to variables, and each variable
 * stores its value as text that is parsed anew on every numeric read. The typed setters turn their
 * number into text and go through the same string setter, so the priority check there covers all
 * writes. Variables are never freed while the registry lives, which keeps pointers handed out by
 * registration or lookup usable.
 */
#include "HAL/IConsoleManager.h"

#include "Misc/StringUtil.h"

#include <charconv>
#include <cmath>
#include <deque>
#include <memory>
#include <unordered_map>

namespace
{
// Numbers in the C locale whatever the process locale; text that does not start with a number
// reads as 0, as the engine's console does.
double ParseNumber(FStringView Text)
{
    Text = FStringUtil::TrimStartAndEnd(Text);
    if (FStringUtil::EqualsIgnoreCase(Text, "true") || FStringUtil::EqualsIgnoreCase(Text, "on"))
    {
        return 1.0;
    }
    double Value = 0.0;
    const char* Begin = Text.data();
    // from_chars does not accept a leading plus sign, so it is stepped over.
    if (!Text.empty() && Text.front() == '+')
    {
        ++Begin;
    }
    const auto Result = std::from_chars(Begin, Text.data() + Text.size(), Value);
    // Trailing text is ignored, so "12abc" reads as 12; "off", "inf" and "1e999" all give 0.
    return Result.ec == std::errc() && std::isfinite(Value) ? Value : 0.0;
}

class FConsoleVariable final : public IConsoleVariable
{
public:
    FConsoleVariable(FStringView Default, FStringView InHelp) : Value(Default), Help(InHelp) {}

    bool Set(FStringView NewValue, EConsoleVariableFlags SetBy) override
    {
        // A weaker source cannot replace a stronger one's value; an equal one can, so the latest
        // write wins within a priority.
        if (SetBy < LastSetBy)
        {
            return false;
        }
        Value.assign(NewValue);
        LastSetBy = SetBy;
        return true;
    }
    int32 GetInt() const override
    {
        const double Number = ParseNumber(Value);
        // Clamped first because converting an out-of-range double to int is undefined: "3e9" gives
        // 2147483647, while "-3.9" is cut toward zero to -3.
        return Number >= 2147483647.0    ? 2147483647
               : Number <= -2147483648.0 ? (-2147483647 - 1)
                                         : int32(Number);
    }
    float GetFloat() const override { return float(ParseNumber(Value)); }
    FString GetString() const override { return Value; }
    EConsoleVariableFlags GetSetBy() const override { return LastSetBy; }
    const FString& GetHelp() const override { return Help; }

private:
    FString Value;
    FString Help;
    EConsoleVariableFlags LastSetBy = ECVF_SetByConstructor;
};

class FConsoleManager final : public IConsoleManager
{
public:
    IConsoleVariable* RegisterConsoleVariable(FStringView Name, FStringView DefaultValue,
                                              FStringView Help) override
    {
        const FString Key = FStringUtil::ToLower(Name);
        // A name registered before, in any letter case, yields the existing variable; the new
        // default and help text are ignored.
        if (const auto It = ByName.find(Key); It != ByName.end())
        {
            return It->second;
        }
        Variables.push_back(std::make_unique<FConsoleVariable>(DefaultValue, Help));
        Names.emplace_back(Name);
        ByName.emplace(Key, Variables.back().get());
        return Variables.back().get();
    }
    void UnregisterConsoleObject(FStringView Name) override
    {
        // The variable itself stays allocated: callers may still hold its pointer.
        const FString Key = FStringUtil::ToLower(Name);
        // Registering the name again later creates a fresh variable, and pointers to the old one
        // do not see its values.
        if (ByName.erase(Key) > 0)
        {
            std::erase_if(Names,
                          [&](const FString& Each) { return FStringUtil::EqualsIgnoreCase(Each, Name); });
        }
    }
    IConsoleVariable* FindConsoleVariable(FStringView Name) const override
    {
        const auto It = ByName.find(FStringUtil::ToLower(Name));
        return It == ByName.end() ? nullptr : It->second;
    }
    std::vector<FString> GetVariableNames() const override { return Names; }

private:
    std::deque<std::unique_ptr<FConsoleVariable>> Variables;
    std::vector<FString> Names;
    std::unordered_map<FString, FConsoleVariable*> ByName;
};
} // namespace

bool IConsoleVariable::Set(int32 Value, EConsoleVariableFlags SetBy)
{
    return Set(FStringView(std::to_string(Value)), SetBy);
}

bool IConsoleVariable::Set(float Value, EConsoleVariableFlags SetBy)
{
    char Buffer[32];
    // Writes the shortest text that reads back as the same float, whatever the locale.
    const auto Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value);
    return Set(FStringView(Buffer, size_t(Result.ptr - Buffer)), SetBy);
}

IConsoleManager& IConsoleManager::Get()
{
    static FConsoleManager Manager;
    return Manager;
}
