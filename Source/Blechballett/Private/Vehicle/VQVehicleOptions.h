#pragma once

// The user settings the car reads (suspension, damage model, camera) from UVQUserSettings, with the
// car's own built-in values for a game without a settings object. Stored values come back as
// stored; the car clamps them where it uses them.

#include "CoreTypes.h"

struct FVQVehicleSettings
{
    // False when there is no settings object: every value below is then the car's own default.
    bool bFromSettings = false;
    int32 SuspensionStyle = 1;
    int32 DamageModel = 0;
    float FieldOfView = 75.f;
    float CockpitFieldOfView = 75.f;
    float ChaseDistance = 560.f;
    float ChaseHeight = 175.f;
    bool bHeadMovement = false;
    float HeadMovementStrength = 0.f;
    bool bImpactShake = true;
};

FVQVehicleSettings GetVehicleSettings();

// The whole-number value of Key ("VQSusp=") in CommandLine; -1 when absent, not a number or below 0.
int32 ParseVehicleOption(FStringView CommandLine, FStringView Key);
// "VQSusp=" and "VQDamage=" of the process command line, each parsed once per process.
int32 GetCommandLineSuspensionStyle();
int32 GetCommandLineDamageModel();
