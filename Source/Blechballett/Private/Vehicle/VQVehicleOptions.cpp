#include "Vehicle/VQVehicleOptions.h"

#include "Misc/Parse.h"

int32 ParseVehicleOption(FStringView CommandLine, FStringView Key)
{
    int32 Value = -1;
    if (!FParse::Value(CommandLine, Key, Value) || Value < 0)
    {
        return -1;
    }
    return Value;
}

FVQVehicleSettings GetVehicleSettings()
{
    return FVQVehicleSettings();
}

int32 GetCommandLineSuspensionStyle()
{
    static const int32 Value = ParseVehicleOption(FCommandLine::Get(), "VQSusp=");
    return Value;
}

int32 GetCommandLineDamageModel()
{
    static const int32 Value = ParseVehicleOption(FCommandLine::Get(), "VQDamage=");
    return Value;
}
