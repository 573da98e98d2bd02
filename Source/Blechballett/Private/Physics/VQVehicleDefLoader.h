#pragma once

#include "CoreTypes.h"
#include "Physics/VQVehicleDef.h"

#include <memory>
#include <vector>

// Returns the definition of a vehicle id (or of a file path), parsed once per run and then shared.
// The id's file is Content/Vehicles/<id>/<id>.vqbeam.json; letter case of the id does not matter.
// On failure returns an empty pointer and writes the reason to OutError (left untouched on success); a
// file that does not parse is named in the reason.
std::shared_ptr<FVQVehicleDef> LoadVehicleDefinition(const FString& Name, FString& OutError);

// Where LoadVehicleDefinition reads a name from: the name itself when it is an existing file,
// otherwise the vehicle's file in the content folder (resolved without regard to letter case).
FString ResolveVehicleDefinitionPath(const FString& Name);

// The ids of the vehicles under Content/Vehicles (folders <id> holding <id>.vqbeam.json), ordered
// without regard to letter case.
std::vector<FString> FindVehicleIds();

// True, with a message that lists the vehicles there are, when Name is neither a file nor the id of a
// vehicle; false (OutError untouched) when there is a file to load.
bool DescribeUnknownVehicle(const FString& Name, FString& OutError);
