/*
 * Describes four plain value types to the reflection system, one Get for each type. The first call
 * of a Get has CreateStructFor make the description and fill it through a callback that names each
 * member and gives its offset as a member pointer; later calls return the same pointer. The names
 * given here are the keys by which struct text is matched to members, so a changed string no
 * longer matches text that was already written.
 */
#include "UObject/Class.h"
#include "UObject/UnrealType.h"

// The layouts of the engine's plain value types, so that they can be reflected members (config
// files write them as "(R=...,G=...,B=...,A=...)", level files as objects of their fields).

UScriptStruct* TBaseStructure<FLinearColor>::Get()
{
    // A static local is initialised once, even when several threads get here together, so callers
    // share one description and can compare pointers.
    static UScriptStruct* const Struct =
        UScriptStruct::CreateStructFor<FLinearColor>("FLinearColor", "CoreUObject",
                                                     [](UScriptStruct& S)
                                                     {
                                                         S.AddProperty("R", &FLinearColor::R);
                                                         S.AddProperty("G", &FLinearColor::G);
                                                         S.AddProperty("B", &FLinearColor::B);
                                                         S.AddProperty("A", &FLinearColor::A);
                                                     });
    return Struct;
}

UScriptStruct* TBaseStructure<FVector2D>::Get()
{
    static UScriptStruct* const Struct =
        UScriptStruct::CreateStructFor<FVector2D>("FVector2D", "CoreUObject",
                                                  [](UScriptStruct& S)
                                                  {
                                                      S.AddProperty("X", &FVector2D::X);
                                                      S.AddProperty("Y", &FVector2D::Y);
                                                  });
    return Struct;
}

UScriptStruct* TBaseStructure<FBox2D>::Get()
{
    static UScriptStruct* const Struct =
        UScriptStruct::CreateStructFor<FBox2D>("FBox2D", "CoreUObject",
                                               [](UScriptStruct& S)
                                               {
                                                   S.AddProperty("Min", &FBox2D::Min);
                                                   S.AddProperty("Max", &FBox2D::Max);
                                                   // This is an ordinary field to the text reader.
                                                   // Where the box is read field by field, text giving
                                                   // just Min and Max leaves the flag as it was.
                                                   S.AddProperty("bIsValid", &FBox2D::bIsValid);
                                               });
    return Struct;
}

UScriptStruct* TBaseStructure<FIntPoint>::Get()
{
    static UScriptStruct* const Struct =
        UScriptStruct::CreateStructFor<FIntPoint>("FIntPoint", "CoreUObject",
                                                  [](UScriptStruct& S)
                                                  {
                                                      // The keys are the same as those of FVector2D, so
                                                      // "(X=1,Y=2)" does not show which type it belongs
                                                      // to; the property being read decides that.
                                                      S.AddProperty("X", &FIntPoint::X);
                                                      S.AddProperty("Y", &FIntPoint::Y);
                                                  });
    return Struct;
}
