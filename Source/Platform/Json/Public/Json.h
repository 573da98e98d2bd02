#pragma once

// Everything of the JSON module.

#include "Json/JsonTypes.h"
#include "Json/JsonValue.h"
#include "Json/JsonObject.h"
#include "Json/JsonSerializer.h"
