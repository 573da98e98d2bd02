/*
 * Registers the class with the type system, adding no properties.
 */
#include "Components/HierarchicalInstancedStaticMeshComponent.h"

IMPLEMENT_CLASS(UHierarchicalInstancedStaticMeshComponent, "Engine") {}
