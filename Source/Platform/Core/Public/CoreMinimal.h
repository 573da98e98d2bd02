#pragma once

// What nearly every file of the game needs: integer and string types, names, math, logging.

#include "CoreTypes.h"
#include "Containers/OrderedMap.h"
#include "Logging/LogMacros.h"
#include "Math/MathTypes.h"
#include "Misc/StringUtil.h"
#include "UObject/NameTypes.h"
