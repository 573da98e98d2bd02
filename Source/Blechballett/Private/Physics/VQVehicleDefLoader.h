#pragma once

#include "CoreTypes.h"
#include "Physics/VQVehicleDef.h"

#include <memory>

// Returns the definition of a vehicle id (or of a file path), parsed once per run and then shared.
// The id's file is Content/Vehicles/<id>/<id>.vqbeam.json; letter case of the id does not matter.
// On failure returns an empty pointer and writes the reason to OutError (left untouched on success).
std::shared_ptr<FVQVehicleDef> LoadVehicleDefinition(const FString& Name, FString& OutError);

// Where LoadVehicleDefinition reads a name from: the name itself when it is an existing file,
// otherwise the vehicle's file in the content folder (resolved without regard to letter case).
FString ResolveVehicleDefinitionPath(const FString& Name);
