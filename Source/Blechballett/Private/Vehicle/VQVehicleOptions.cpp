/*
 * Gathers the car's options from two independent sources, the user settings object and the process
 * command line. Nothing here merges them; a caller gets both and decides which wins.
 */
#include "Vehicle/VQVehicleOptions.h"

#include "Misc/Parse.h"
#include "VQUserSettings.h"

int32 ParseVehicleOption(FStringView CommandLine, FStringView Key)
{
    int32 Value = -1;
    // An explicit negative such as VQSusp=-3 ends up like a missing key, so callers need only one
    // test.
    if (!FParse::Value(CommandLine, Key, Value) || Value < 0)
    {
        return -1;
    }
    return Value;
}

FVQVehicleSettings GetVehicleSettings()
{
    FVQVehicleSettings Out;
    const UVQUserSettings* Settings = UVQUserSettings::Get();
    if (!Settings)
    {
        // bFromSettings is still false here, which tells the caller these are defaults.
        return Out;
    }
    Out.bFromSettings = true;
    Out.SuspensionStyle = Settings->SuspensionStyle;
    Out.DamageModel = Settings->DamageModel;
    Out.FieldOfView = Settings->FieldOfView;
    Out.CockpitFieldOfView = Settings->CockpitFieldOfView;
    Out.ChaseDistance = Settings->ChaseDistance;
    Out.ChaseHeight = Settings->ChaseHeight;
    Out.bHeadMovement = Settings->bHeadMovement;
    Out.HeadMovementStrength = Settings->HeadMovementStrength;
    Out.bImpactShake = Settings->bImpactShake;
    return Out;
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
