/*
 * Checks that the hierarchical instanced mesh component can be found by its script path, is a kind
 * of instanced mesh component, and keeps custom floats per instance.
 */
#include "Components/HierarchicalInstancedStaticMeshComponent.h"
#include "Engine/FrameworkModule.h"
#include "UObject/Class.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

TEST(HierarchicalInstancedMesh, IsAnInstancedMeshByScriptPathWithCustomData)
{
    FFrameworkModule::Startup();
    UClass* Class = UClass::FindClass("/Script/Engine.HierarchicalInstancedStaticMeshComponent");
    ASSERT_EQ(Class, UHierarchicalInstancedStaticMeshComponent::StaticClass());
    EXPECT_TRUE(Class->IsChildOf(UInstancedStaticMeshComponent::StaticClass()));

    auto* Mesh = NewObject<UHierarchicalInstancedStaticMeshComponent>();
    Mesh->SetNumCustomDataFloats(2);
    EXPECT_EQ(Mesh->AddInstance(FTransform(FVector(100, 0, 0))), 0);
    EXPECT_EQ(Mesh->AddInstance(FTransform(FVector(200, 0, 0))), 1);
    EXPECT_TRUE(Mesh->SetCustomDataValue(1, 1, 0.75f));
    EXPECT_FLOAT_EQ(Mesh->GetCustomDataValue(1, 1), 0.75f);
    EXPECT_FLOAT_EQ(Mesh->GetCustomDataValue(0, 1), 0.f);
    // Two instances with two floats each make 2 * 2 = 4 entries, counting the slots that were
    // never set.
    EXPECT_EQ(Mesh->PerInstanceSMCustomData.size(), 4u);
}
