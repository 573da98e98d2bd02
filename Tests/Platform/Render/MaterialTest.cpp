/*
 * Checks how materials resolve their parameters and how mesh components hold them in slots. The
 * first test reads materials from the game content; the others build theirs in memory. A dynamic
 * instance looks for a value in itself and then up its chain of parents, and a component can put
 * such an instance in place of the material in a slot.
 */
#include "Components/StaticMeshComponent.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "Engine/Texture2D.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

TEST(Material, ContentMaterialsLoadWithProgramAndDefaults)
{
    UMaterial* Paint = LoadObject<UMaterial>(nullptr, "/Game/Materials/M_CarPaint.M_CarPaint");
    ASSERT_NE(Paint, nullptr);
    EXPECT_EQ(Paint->ShaderName, "CarPaint");
    FLinearColor Color;
    EXPECT_TRUE(Paint->GetVectorParameterValue("BaseColor", Color));
    EXPECT_FALSE(Paint->GetVectorParameterValue("NoSuchParameter", Color));

    UMaterial* Glass = LoadObject<UMaterial>(nullptr, "/Game/Materials/M_Glass");
    ASSERT_NE(Glass, nullptr);
    EXPECT_EQ(Glass->BlendMode, BLEND_Translucent);
}

TEST(Material, DynamicInstancesOverrideTheirParentChain)
{
    UMaterial* Base = NewObject<UMaterial>();
    Base->ScalarParameterValues.push_back({"Emissive", 2.f});
    Base->VectorParameterValues.push_back({"BaseColor", FLinearColor(0.1f, 0.2f, 0.3f)});
    UMaterialInstanceDynamic* First = UMaterialInstanceDynamic::Create(Base, nullptr);
    // The chain is Second -> First -> Base, and GetMaterial follows it to the material at its end.
    UMaterialInstanceDynamic* Second = UMaterialInstanceDynamic::Create(First, nullptr);
    ASSERT_NE(Second, nullptr);
    EXPECT_EQ(Second->GetMaterial(), Base);

    First->SetScalarParameterValue("Emissive", 25.f);
    // Second has no Emissive of its own, so it shows the 25 set on First after Second was created:
    // values are looked up on request, not copied at creation.
    EXPECT_FLOAT_EQ(Second->K2_GetScalarParameterValue("Emissive"), 25.f);
    Second->SetScalarParameterValue("Emissive", 40.f);
    Second->SetScalarParameterValue("Emissive", 4.5f);
    EXPECT_EQ(Second->ScalarParameterValues.size(), 1u) << "setting again replaces";
    // Parameter names match whatever their case.
    EXPECT_FLOAT_EQ(Second->K2_GetScalarParameterValue("emissive"), 4.5f);
    EXPECT_FLOAT_EQ(First->K2_GetScalarParameterValue("Emissive"), 25.f);
    EXPECT_TRUE(Second->K2_GetVectorParameterValue("BaseColor").Equals(FLinearColor(0.1f, 0.2f, 0.3f)));
    EXPECT_FLOAT_EQ(Second->K2_GetScalarParameterValue("Missing"), 0.f);

    UTexture2D* Texture = UTexture2D::CreateTransient(4, 4);
    Second->SetTextureParameterValue("DamageTex", Texture);
    EXPECT_EQ(Second->K2_GetTextureParameterValue("DamageTex"), Texture);
    Second->ClearParameterValues();
    // With its own 4.5 gone, Second falls back to the nearest parent's 25, not to Base's 2.
    EXPECT_FLOAT_EQ(Second->K2_GetScalarParameterValue("Emissive"), 25.f);

    EXPECT_EQ(UMaterialInstanceDynamic::Create(nullptr, nullptr), nullptr);
    // A chain that loops ends instead of hanging.
    First->Parent = Second;
    // First and Second now name each other as parent, so no base material can be reached.
    EXPECT_EQ(Second->GetMaterial(), nullptr);
    float Value = 0.f;
    // Second is empty but First still holds 25, so the lookup may well succeed. What must not come
    // back is 2, because Base is cut off from the chain.
    EXPECT_FALSE(Second->GetScalarParameterValue("Emissive", Value) && Value == 2.f);
}

TEST(Material, MeshComponentSlotsTakeOverridesAndDynamicInstances)
{
    UWorld* World = UWorld::CreateWorld(EWorldType::Game, "MaterialWorld");
    AActor* Actor = World->SpawnActor<AActor>();
    UStaticMeshComponent* Component = NewObject<UStaticMeshComponent>(Actor, "Mesh");
    Actor->SetRootComponent(Component);
    Component->RegisterComponent();

    EXPECT_EQ(Component->GetMaterial(0), nullptr);
    EXPECT_EQ(Component->CreateDynamicMaterialInstance(0), nullptr) << "no slot yet";
    UMaterial* Base = NewObject<UMaterial>();
    // Setting slot 2 stretches the list to three entries and leaves slots 0 and 1 empty.
    Component->SetMaterial(2, Base);
    EXPECT_EQ(Component->GetNumMaterials(), 3);
    EXPECT_EQ(Component->GetMaterial(1), nullptr);
    UMaterialInstanceDynamic* Instance = Component->CreateDynamicMaterialInstance(2);
    ASSERT_NE(Instance, nullptr);
    EXPECT_EQ(Instance->Parent, Base);
    // Creating the instance also puts it in the slot in place of Base, which remains its parent.
    EXPECT_EQ(Component->GetMaterial(2), Instance);
    // Asking again gives the same instance, so changes made through either pointer show.
    EXPECT_EQ(Component->CreateDynamicMaterialInstance(2), Instance);
    // An empty slot is instanced from the default material.
    UMaterialInstanceDynamic* Default = Component->CreateDynamicMaterialInstance(0);
    // Slot 0 exists by now because setting slot 2 made the list longer; at the start the same call
    // gave null.
    ASSERT_NE(Default, nullptr);
    EXPECT_EQ(Default->GetMaterial(), UMaterial::GetDefaultMaterial());
    World->DestroyWorld();
}
