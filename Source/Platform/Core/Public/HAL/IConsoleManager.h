#pragma once

// Console variables: named engine settings ("r.ScreenPercentage") that code reads and that several
// sources set. Each value remembers who set it last; a set from a source of lower priority than that
// is ignored, so a value typed at the console is not undone by the next settings apply. Names compare
// without regard to case. Values are kept as text and read as int, float or string.
//
// Variables live for the whole process; whoever owns a setting registers it once at start-up (the
// engine's built-in ones are registered by the framework). Game thread only.

#include "CoreTypes.h"

#include <functional>
#include <vector>

// Who set a value, in rising priority.
enum EConsoleVariableFlags : uint32
{
    ECVF_Default = 0,
    ECVF_SetByConstructor = 1,
    ECVF_SetByScalability = 2,
    ECVF_SetByGameSetting = 3,
    ECVF_SetByProjectSetting = 4,
    ECVF_SetBySystemSettingsIni = 5,
    ECVF_SetByDeviceProfile = 6,
    ECVF_SetByGameOverride = 7,
    ECVF_SetByConsoleVariablesIni = 8,
    ECVF_SetByCommandline = 9,
    ECVF_SetByCode = 10,
    ECVF_SetByConsole = 11,
};

class IConsoleVariable
{
public:
    virtual ~IConsoleVariable() = default;

    // Ignored (returns false) when SetBy ranks below the source of the current value.
    virtual bool Set(FStringView Value, EConsoleVariableFlags SetBy = ECVF_SetByCode) = 0;
    bool Set(const char* Value, EConsoleVariableFlags SetBy = ECVF_SetByCode)
    {
        return Set(FStringView(Value ? Value : ""), SetBy);
    }
    bool Set(int32 Value, EConsoleVariableFlags SetBy = ECVF_SetByCode);
    bool Set(float Value, EConsoleVariableFlags SetBy = ECVF_SetByCode);

    virtual int32 GetInt() const = 0;
    virtual float GetFloat() const = 0;
    virtual FString GetString() const = 0;
    // The source of the current value.
    virtual EConsoleVariableFlags GetSetBy() const = 0;
    virtual const FString& GetHelp() const = 0;
};

class IConsoleManager
{
public:
    virtual ~IConsoleManager() = default;
    static IConsoleManager& Get();

    // Registers a variable with its default (set by the constructor); a second registration of the
    // same name returns the existing variable unchanged.
    virtual IConsoleVariable* RegisterConsoleVariable(FStringView Name, FStringView DefaultValue,
                                                      FStringView Help) = 0;
    // Removes a variable (a service that registered it is going away); lookups then find nothing.
    virtual void UnregisterConsoleObject(FStringView Name) = 0;
    // Null when no variable has that name.
    virtual IConsoleVariable* FindConsoleVariable(FStringView Name) const = 0;
    // Every registered name, in registration order.
    virtual std::vector<FString> GetVariableNames() const = 0;
};
