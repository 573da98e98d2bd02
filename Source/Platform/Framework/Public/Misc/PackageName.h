#pragma once

// Asset paths as packages: whether a path names an asset that a load would find, without loading it.

#include "CoreMinimal.h"

struct FPackageName
{
    // True for a content file under Content/ ("/Game/World/Kit/SM_Kit_LampArm", letter case ignored,
    // a trailing ".ObjectName" allowed) and for the engine's basic shapes ("/Engine/BasicShapes/Cube").
    static bool DoesPackageExist(FStringView LongPackageName);
};
