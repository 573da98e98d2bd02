/*
 * Registers the material interface class under "Engine" with no properties.
 */
#include "Materials/MaterialInterface.h"

IMPLEMENT_CLASS(UMaterialInterface, "Engine") {}
